#include <common/NormalUtils.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr int kLast = NormalUtils::kGridSize - 1;

double signNotZero(double v)
{
    return v < 0.0 ? -1.0 : 1.0;
}

// The unit normal of grid vertex (i, j), in double precision.
QBVector3T<double> decodeVertex(int i, int j)
{
    const double u = -1.0 + 2.0 * i / kLast;
    const double v = -1.0 + 2.0 * j / kLast;
    const double z = 1.0 - std::abs(u) - std::abs(v);
    QBVector3T<double> n(u, v, z);
    if (z < 0.0) {
        // Unfold a corner back onto the lower half of the octahedron.
        n.x = (1.0 - std::abs(v)) * signNotZero(u);
        n.y = (1.0 - std::abs(u)) * signNotZero(v);
    }
    return n.normalized();
}

using Table = std::array<float, static_cast<std::size_t>(NormalUtils::kIndexCount) * 3>;

const Table& table()
{
    static const Table normals = [] {
        Table t{};
        for (int j = 0; j < NormalUtils::kGridSize; ++j) {
            for (int i = 0; i < NormalUtils::kGridSize; ++i) {
                const QBVector3T<double> n = decodeVertex(i, j);
                const std::size_t at = static_cast<std::size_t>(j * NormalUtils::kGridSize + i) * 3;
                t[at] = static_cast<float>(n.x);
                t[at + 1] = static_cast<float>(n.y);
                t[at + 2] = static_cast<float>(n.z);
            }
        }
        return t;
    }();
    return normals;
}

int encode(double x, double y, double z)
{
    // Only the direction matters: divide by the largest magnitude so no sum can overflow.
    const double largest = std::max({std::abs(x), std::abs(y), std::abs(z)});
    if (!(largest > 0.0) || !std::isfinite(largest)) {
        x = 0.0;
        y = 0.0;
        z = 1.0;
    } else {
        x /= largest;
        y /= largest;
        z /= largest;
    }
    const QBVector3T<double> direction(x, y, z);
    const double norm1 = std::abs(x) + std::abs(y) + std::abs(z);
    double u = x / norm1;
    double v = y / norm1;
    if (z < 0.0) {
        const double foldedU = (1.0 - std::abs(v)) * signNotZero(u);
        const double foldedV = (1.0 - std::abs(u)) * signNotZero(v);
        u = foldedU;
        v = foldedV;
    }
    // Grid coordinates in [0, 126]; try the four surrounding vertices.
    const double fi = std::clamp((u + 1.0) * 0.5 * kLast, 0.0, static_cast<double>(kLast));
    const double fj = std::clamp((v + 1.0) * 0.5 * kLast, 0.0, static_cast<double>(kLast));
    const int i0 = std::min(static_cast<int>(fi), kLast - 1);
    const int j0 = std::min(static_cast<int>(fj), kLast - 1);
    // The nearest normal has the largest dot product with the direction (whatever its length).
    // The candidates are read from the table rather than decoded again: the stored floats are
    // within 1e-7 of the exact normals, far below the grid's spacing.
    const Table& t = table();
    int best = j0 * NormalUtils::kGridSize + i0;
    double bestDot = -2.0;
    for (int dj = 0; dj < 2; ++dj) {
        for (int di = 0; di < 2; ++di) {
            const int index = (j0 + dj) * NormalUtils::kGridSize + i0 + di;
            const std::size_t at = static_cast<std::size_t>(index) * 3;
            const double d = t[at] * direction.x + t[at + 1] * direction.y + t[at + 2] * direction.z;
            if (d > bestDot) {
                bestDot = d;
                best = index;
            }
        }
    }
    return best;
}

} // namespace

const float* NormalUtils::getNormals()
{
    return table().data();
}

QBVector3T<float> NormalUtils::normalForIndex(int index)
{
    const std::size_t at = static_cast<std::size_t>(index & (kIndexCount - 1)) * 3;
    const Table& t = table();
    return {t[at], t[at + 1], t[at + 2]};
}

int NormalUtils::indexForNormal(const QBVector3T<float>& normal)
{
    return encode(normal.x, normal.y, normal.z);
}

int NormalUtils::indexForNormal(const QBVector3T<double>& normal)
{
    return encode(normal.x, normal.y, normal.z);
}
