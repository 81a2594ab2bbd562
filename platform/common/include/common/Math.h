#pragma once

// Numeric helpers of the common library: angle constants, tolerant comparisons, interpolation,
// bit tests, random numbers and circle and arc generation.
//
// Random numbers come from a Mersenne twister per thread (no state is shared between threads),
// seeded from std::random_device on its first use unless seedRandom fixes its sequence.
// Math::Random is the same generator as an object of its own, for code that wants a sequence
// no other caller disturbs.

#include <common/QBVector2T.h>
#include <common/QBVector3T.h>

#include <cstdint>
#include <random>
#include <type_traits>

namespace Math {

inline constexpr double PI = 3.14159265358979323846;
inline constexpr double DEG2RAD = 0.017453292519943295;
inline constexpr double RAD2DEG = 57.29577951308232;

// |a - b| <= tolerance, computed in the widest of the three types, so float and double
// arguments mix without ambiguity (a tolerance of 0 asks for exact equality; NaN is never
// equal).
template <typename A, typename B, typename T>
requires std::is_floating_point_v<std::common_type_t<A, B, T>>
constexpr bool equals(A a, B b, T tolerance)
{
    using C = std::common_type_t<A, B, T>;
    const C difference = static_cast<C>(a) - static_cast<C>(b);
    return (difference < 0 ? -difference : difference) <= static_cast<C>(tolerance);
}

// |value| <= tolerance.
template <typename V, typename T>
requires std::is_floating_point_v<std::common_type_t<V, T>>
constexpr bool zero(V value, T tolerance)
{
    return equals(value, V(0), tolerance);
}

// value limited to [low, high] in the widest of the three types; when low > high the answer is
// high.
template <typename V, typename L, typename H>
requires std::is_arithmetic_v<std::common_type_t<V, L, H>>
constexpr std::common_type_t<V, L, H> clamp(V value, L low, H high)
{
    using C = std::common_type_t<V, L, H>;
    const C v = static_cast<C>(value);
    const C lo = static_cast<C>(low);
    const C hi = static_cast<C>(high);
    const C atLeastLow = v < lo ? lo : v;
    return atLeastLow > hi ? hi : atLeastLow;
}

// a + (b - a) t, for every t, in the widest of the three types (a double centre mixes with a
// float fraction).
template <typename A, typename B, typename T>
requires std::is_floating_point_v<std::common_type_t<A, B, T>>
constexpr std::common_type_t<A, B, T> lerp(A a, B b, T t)
{
    using C = std::common_type_t<A, B, T>;
    return static_cast<C>(a) + (static_cast<C>(b) - static_cast<C>(a)) * static_cast<C>(t);
}

// True for 1, 2, 4, ...; false for 0 and negative values.
bool isPowerOfTwo(int value);
// The number of set bits.
int bitCount(std::uint32_t value);

class Random {
public:
    // Seeded from std::random_device.
    Random();
    explicit Random(std::uint64_t seed);
    void seed(std::uint64_t seed);
    // Uniform in [low, high) for real numbers (low when they are equal) and in [low, high] for
    // integers; the bounds may come in either order.
    double uniform(double low, double high);
    float uniform(float low, float high);
    int uniform(int low, int high);

private:
    std::mt19937_64 m_engine;
};

// The calling thread's generator (see above).
void seedRandom(std::uint64_t seed);
double random(double low, double high);
float random(float low, float high);
int random(int low, int high);

// `count` points of the circle of `radius` about the origin in the plane through the origin
// normal to `axis` (a zero axis counts as (0, 0, 1)): point i lies at the angle 2 pi i / count
// from the first in-plane direction, turning counter-clockwise seen from the tip of the axis.
// Nothing is written for a null `out` or a count below 1.
void generateCircle(const QBVector3T<float>& axis, float radius, QBVector3T<float>* out, int count);
void generateCircle(const QBVector3T<double>& axis, double radius, QBVector3T<double>* out, int count);

// `segments` + 1 points of the arc of `radius` about `centre` from `startRadians` to
// `endRadians` (counter-clockwise when end > start): point i at the angle
// start + (end - start) i / segments, both ends included. Nothing is written for a null `out`
// or a negative count; a count of 0 writes the start point.
void generateArc(const QBVector2T<float>& centre, float radius, float startRadians, float endRadians,
                 QBVector2T<float>* out, int segments);

} // namespace Math
