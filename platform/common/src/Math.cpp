/*
 * Draws random numbers and places points on circles and arcs, beside two small bit helpers. The
 * free random functions and seedRandom share one Random per thread, so seeding changes the
 * sequence of the calling thread only. Both circle overloads go through one template, which builds
 * a frame across the axis and steps round it.
 */
#include <common/Math.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

namespace Math {

bool isPowerOfTwo(int value)
{
    // The sign test matters: the smallest int has a single bit set once it is unsigned.
    return value > 0 && std::has_single_bit(static_cast<unsigned>(value));
}

int bitCount(std::uint32_t value)
{
    return std::popcount(value);
}

Random::Random()
{
    std::random_device device;
    // Two draws fill the 64-bit seed, the first in its upper half.
    seed((static_cast<std::uint64_t>(device()) << 32) ^ device());
}

Random::Random(std::uint64_t seedValue)
{
    seed(seedValue);
}

void Random::seed(std::uint64_t seedValue)
{
    m_engine.seed(seedValue);
}

double Random::uniform(double low, double high)
{
    if (low > high) {
        std::swap(low, high);
    }
    // Catches equal bounds and NaN, which the distribution must not be given.
    if (!(low < high)) {
        return low;
    }
    const double value = std::uniform_real_distribution<double>(low, high)(m_engine);
    // The distribution may round up to `high` itself; keep the interval half-open.
    return value < high ? value : low;
}

float Random::uniform(float low, float high)
{
    if (low > high) {
        std::swap(low, high);
    }
    if (!(low < high)) {
        return low;
    }
    const float value = std::uniform_real_distribution<float>(low, high)(m_engine);
    return value < high ? value : low;
}

int Random::uniform(int low, int high)
{
    if (low > high) {
        std::swap(low, high);
    }
    // Both ends can come up, unlike the floating-point overloads: uniform(1, 6) may return 6.
    // Equal bounds are valid here and need no early return.
    return std::uniform_int_distribution<int>(low, high)(m_engine);
}

namespace {

Random& threadGenerator()
{
    thread_local Random generator;
    return generator;
}

template <typename T>
void circlePoints(const QBVector3T<T>& axis, T radius, QBVector3T<T>* out, int count)
{
    if (out == nullptr || count < 1) {
        return;
    }
    QBVector3T<T> n = axis.normalized();
    // normalized() gives zero for a zero or non-finite axis; the circle then lies in the xy plane.
    if (n.squaredLength() == T(0)) {
        n = {0, 0, 1};
    }
    // u: the in-plane direction from the axis component of smallest magnitude, so the cross
    // product is never near zero; v = n x u completes a right-handed frame (u, v, n).
    const T ax = std::abs(n.x), ay = std::abs(n.y), az = std::abs(n.z);
    const QBVector3T<T> helper = ax <= ay && ax <= az ? QBVector3T<T>(1, 0, 0)
                                 : ay <= az           ? QBVector3T<T>(0, 1, 0)
                                                      : QBVector3T<T>(0, 0, 1);
    const QBVector3T<T> u = helper.cross(n).normalized();
    const QBVector3T<T> v = n.cross(u);
    for (int i = 0; i < count; ++i) {
        // Dividing by count leaves the closing point out. With axis (0, 0, 1), radius 1 and count
        // 4 the points are, up to rounding, (0, -1, 0), (1, 0, 0), (0, 1, 0), (-1, 0, 0).
        const double angle = 2.0 * PI * i / count;
        out[i] = u * static_cast<T>(radius * std::cos(angle)) + v * static_cast<T>(radius * std::sin(angle));
    }
}

} // namespace

void seedRandom(std::uint64_t seedValue)
{
    threadGenerator().seed(seedValue);
}

double random(double low, double high)
{
    return threadGenerator().uniform(low, high);
}

float random(float low, float high)
{
    return threadGenerator().uniform(low, high);
}

int random(int low, int high)
{
    return threadGenerator().uniform(low, high);
}

void generateCircle(const QBVector3T<float>& axis, float radius, QBVector3T<float>* out, int count)
{
    circlePoints(axis, radius, out, count);
}

void generateCircle(const QBVector3T<double>& axis, double radius, QBVector3T<double>* out, int count)
{
    circlePoints(axis, radius, out, count);
}

void generateArc(const QBVector2T<float>& centre, float radius, float startRadians, float endRadians,
                 QBVector2T<float>* out, int segments)
{
    if (out == nullptr || segments < 0) {
        return;
    }
    // Both ends are included, so out needs room for segments + 1 points.
    for (int i = 0; i <= segments; ++i) {
        // Zero segments would divide by zero, so that case gives the start point alone. An end
        // below the start runs the arc backwards.
        const double angle =
            segments == 0 ? startRadians
                          : startRadians + (static_cast<double>(endRadians) - startRadians) * i / segments;
        out[i] = {static_cast<float>(centre.x + radius * std::cos(angle)),
                  static_cast<float>(centre.y + radius * std::sin(angle))};
    }
}

} // namespace Math
