// checkPoint of every volume filter kind over 10,000,000 points on one thread, each beside a
// hand-written loop of the same test over the same points, so the figures show what the filter
// interface costs beside the geometry. The fence is measured on a 12-vertex star lasso (10
// volumes) and on a 200-volume lasso. Points per second; the small CI run uses 100,000 points.
//
// The points are uniform in a box around each volume (about a third to a half inside).

#include "filters/SelectionVolumeTestSupport.h"
#include "support/BenchSupport.h"
#include <tessaline/filters/CircleSpatialFilter.h>
#include <tessaline/filters/FenceSelectFilter.h>
#include <tessaline/filters/MultiPlaneFilter.h>
#include <tessaline/filters/PlaneSelectFilter.h>
#include <tessaline/filters/RectangleSelectFilter.h>
#include <tessaline/filters/SphereSpatialFilter.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::prism;

using Volumes = std::vector<ekTriangleSelectionVolume>;

// x, y, z of each point, interleaved as checkPoint takes them.
std::vector<double> pointsIn(double lo, double hi)
{
    const std::size_t count = tessaline::bench::pick<std::size_t>(10000000, 100000);
    std::vector<double> xyz(count * 3);
    // The fixed seed gives each call with the same bounds the same sequence, so a filter and its
    // hand loop, which build their arrays separately, test identical points.
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> coordinate(lo, hi);
    for (double& v : xyz) {
        v = coordinate(random);
    }
    return xyz;
}

// The prism of a screen triangle (x, y), from z = 1 down to z = -1, wound so its normals face out.
ekTriangleSelectionVolume screenPrism(double x0, double y0, double x1, double y1, double x2, double y2)
{
    // Twice the signed area of the triangle: negative means the corners run clockwise seen from
    // above, and swapping the last two turns them round. For (0,0), (0,1), (1,0) it is 0 * 0 - 1 *
    // 1 = -1, so the order becomes (0,0), (1,0), (0,1) with +1. Without this the point test, which
    // takes the positive side of a plane as outside, would reject the interior.
    if ((x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0) < 0.0) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    return prism({x0, y0, 1}, {x1, y1, 1}, {x2, y2, 1}, {0, 0, -2});
}

// A star of six tips (radius 1) and six inner corners (radius 0.45): the six tip triangles and the
// inner hexagon as a fan of four, ten volumes as a host's triangulation gives them.
Volumes starLasso()
{
    Volumes volumes;
    // Inner corner k lies at k * 60 degrees. k = 6 comes round to corner 0, which the last tip
    // triangle relies on.
    const auto inner = [](int k) {
        const double a = std::numbers::pi / 3.0 * k;
        return std::array<double, 2>{0.45 * std::cos(a), 0.45 * std::sin(a)};
    };
    for (int k = 0; k < 6; ++k) {
        // The half step puts the tip midway between its two inner corners: for k = 0 the corners
        // are at 0 and 60 degrees and the tip at 30.
        const double a = std::numbers::pi / 3.0 * (k + 0.5);
        const auto i0 = inner(k);
        const auto i1 = inner(k + 1);
        volumes.push_back(screenPrism(i0[0], i0[1], std::cos(a), std::sin(a), i1[0], i1[1]));
    }
    // The fan from corner 0 gives (0,1,2), (0,2,3), (0,3,4) and (0,4,5). Another step would use
    // corner 6, which is corner 0 again, and give a triangle without area.
    for (int k = 1; k < 5; ++k) {
        const auto a = inner(0);
        const auto b = inner(k);
        const auto c = inner(k + 1);
        volumes.push_back(screenPrism(a[0], a[1], b[0], b[1], c[0], c[1]));
    }
    return volumes;
}

// A round lasso of 202 corners as a fan of 200 triangles.
Volumes roundLasso()
{
    Volumes volumes;
    const int corners = 202;
    const auto at = [&](int k) {
        const double a = 2.0 * std::numbers::pi * k / corners;
        return std::array<double, 2>{std::cos(a), std::sin(a)};
    };
    // k runs from 1 to 200, so the last triangle takes corners 0, 200 and 201. The closing edge
    // from 201 back to 0 is a side of that triangle.
    for (int k = 1; k + 1 < corners; ++k) {
        const auto a = at(0);
        const auto b = at(k);
        const auto c = at(k + 1);
        volumes.push_back(screenPrism(a[0], a[1], b[0], b[1], c[0], c[1]));
    }
    return volumes;
}

// Two triangles sharing the diagonal from (-0.8, -0.5) to (0.8, 0.5), which together cover a
// rectangle of 1.6 by 1. A point on the diagonal belongs to both, but a test that stops at the
// first hit counts it once.
Volumes rectangleVolumes()
{
    return {screenPrism(-0.8, -0.5, 0.8, -0.5, 0.8, 0.5), screenPrism(-0.8, -0.5, 0.8, 0.5, -0.8, 0.5)};
}

// Takes the filter through its base class, so checkPoint is called through the interface for each
// point, which is the cost to be compared with runHandLoop. The points are made before the timed
// loop and stay out of the figures.
void runFilter(benchmark::State& state, const AQBSpatialFilter& filter)
{
    const std::vector<double> xyz = pointsIn(-1.2, 1.2);
    const std::size_t count = xyz.size() / 3;
    std::uint64_t inside = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < count; ++i) {
            inside += filter.checkPoint(&xyz[3 * i]) == AQBSpatialFilter::FILTER_INSIDE ? 1 : 0;
        }
        // Makes the count observable, so the compiler can't drop the point loop as unused work.
        benchmark::DoNotOptimize(inside);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
    // The count runs on over all iterations, so it is divided by iterations times points. The
    // share should agree with that of the paired hand loop; a difference means the two no longer
    // test the same shape.
    state.counters["inside_share"] =
        static_cast<double>(inside) / static_cast<double>(state.iterations() * count);
}

// The test is a template parameter, so the compiler sees its body and can inline it into the loop.
// Apart from that the loop, the points and the counters match runFilter; keep the two in step or
// the pairs stop being comparable.
template <typename Test>
void runHandLoop(benchmark::State& state, Test test)
{
    const std::vector<double> xyz = pointsIn(-1.2, 1.2);
    const std::size_t count = xyz.size() / 3;
    std::uint64_t inside = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < count; ++i) {
            inside += test(xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]) ? 1 : 0;
        }
        benchmark::DoNotOptimize(inside);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
    state.counters["inside_share"] =
        static_cast<double>(inside) / static_cast<double>(state.iterations() * count);
}

// The same point test as the rectangle and fence filters: some volume has the point within 0.0001
// of the inner side of all five planes.
bool inAnyVolume(const Volumes& volumes, double x, double y, double z)
{
    // Both loops stop early: a volume is given up at the first plane that has the point outside,
    // and the search ends at the first volume that holds it. A point outside the lasso therefore
    // costs at least one plane test per volume, 200 or more for the round lasso. An empty list
    // holds no point.
    for (const ekTriangleSelectionVolume& volume : volumes) {
        bool in = true;
        for (const QBPlane& plane : volume.planes) {
            const QBVector3T<double>& n = plane.getNormal();
            if (n.x * x + n.y * y + n.z * z + plane.getDistance() > 0.0001) {
                in = false;
                break;
            }
        }
        if (in) {
            return true;
        }
    }
    return false;
}

constexpr double kSphereCentre[3] = {0.1, -0.1, 0.2};
constexpr double kCircleCentre[3] = {0.0, 0.1, 0.0};
// Must have length 1 (0.36 + 0.64 = 1), because the hand loop projects onto it without dividing by
// its length.
constexpr double kCircleAxis[3] = {0.0, 0.6, 0.8};

void BM_SphereFilter(benchmark::State& state)
{
    runFilter(state, SphereSpatialFilter(kSphereCentre, 0.9));
}
void BM_SphereHandLoop(benchmark::State& state)
{
    runHandLoop(state, [](double x, double y, double z) {
        const double dx = kSphereCentre[0] - x;
        const double dy = kSphereCentre[1] - y;
        const double dz = kSphereCentre[2] - z;
        // Compares squares to save the root: 0.81 is the square of the radius 0.9 given to the
        // filter, so change both together. A point exactly on the surface counts as inside.
        return !(dx * dx + dy * dy + dz * dz > 0.81);
    });
}

void BM_CircleFilter(benchmark::State& state)
{
    runFilter(state, CircleSpatialFilter(kCircleCentre, kCircleAxis, 0.7));
}
void BM_CircleHandLoop(benchmark::State& state)
{
    runHandLoop(state, [](double x, double y, double z) {
        const double ex = kCircleCentre[0] - x;
        const double ey = kCircleCentre[1] - y;
        const double ez = kCircleCentre[2] - z;
        // t is how far the offset reaches along the axis; taking that part away leaves the
        // perpendicular from the axis line, so the shape is a cylinder without ends. For the point
        // (0, 0.1, 1) the offset is (0, 0, -1), t = -0.8 and the rest (0, 0.48, -0.36), whose
        // square 0.36 is below 0.49, the square of the radius 0.7: inside.
        const double t = kCircleAxis[0] * ex + kCircleAxis[1] * ey + kCircleAxis[2] * ez;
        const double rx = ex - kCircleAxis[0] * t;
        const double ry = ey - kCircleAxis[1] * t;
        const double rz = ez - kCircleAxis[2] * t;
        return !(rx * rx + ry * ry + rz * rz > 0.49);
    });
}

void BM_RectangleFilter(benchmark::State& state)
{
    const Volumes volumes = rectangleVolumes();
    runFilter(state, RectangleSelectFilter(volumes.data(), GeometryVolumeFilter::GEO_VOLUME_ADD));
}
void BM_RectangleHandLoop(benchmark::State& state)
{
    const Volumes volumes = rectangleVolumes();
    runHandLoop(state, [&](double x, double y, double z) { return inAnyVolume(volumes, x, y, z); });
}

void BM_FenceStarFilter(benchmark::State& state)
{
    const Volumes volumes = starLasso();
    runFilter(state, FenceSelectFilter(volumes.data(), static_cast<int>(volumes.size()),
                                       GeometryVolumeFilter::GEO_VOLUME_ADD));
}
void BM_FenceStarHandLoop(benchmark::State& state)
{
    const Volumes volumes = starLasso();
    runHandLoop(state, [&](double x, double y, double z) { return inAnyVolume(volumes, x, y, z); });
}

void BM_Fence200Filter(benchmark::State& state)
{
    const Volumes volumes = roundLasso();
    runFilter(state, FenceSelectFilter(volumes.data(), static_cast<int>(volumes.size()),
                                       GeometryVolumeFilter::GEO_VOLUME_ADD));
}
void BM_Fence200HandLoop(benchmark::State& state)
{
    const Volumes volumes = roundLasso();
    runHandLoop(state, [&](double x, double y, double z) { return inAnyVolume(volumes, x, y, z); });
}

// A plane through the origin. The normal given has a squared length of 0.98, not 1, so the hand
// loop reads normal and distance back from this object instead of repeating the literals.
const QBPlane kSlabPlane(QBVector3T<double>(0.3, -0.5, 0.8), QBVector3T<double>(0.0, 0.0, 0.0));

void BM_PlaneFilter(benchmark::State& state)
{
    runFilter(state, PlaneSelectFilter(kSlabPlane, 0.4, GeometryVolumeFilter::GEO_VOLUME_ADD));
}
void BM_PlaneHandLoop(benchmark::State& state)
{
    const QBVector3T<double> n = kSlabPlane.getNormal();
    const double d = kSlabPlane.getDistance();
    // The absolute value makes a band on both sides of the plane. The comparison is strict, so a
    // point at exactly 0.4 is outside.
    runHandLoop(
        state, [=](double x, double y, double z) { return 0.4 > std::abs(n.x * x + n.y * y + n.z * z + d); });
}

std::vector<QBPlane> cubePlanes()
{
    // A point is inside where normal * point + distance is at most 0: the first plane gives x - 1
    // <= 0 and the second -x - 1 <= 0, so x lies from -1 to 1, and likewise y and z.
    return {QBPlane(1, 0, 0, -1),  QBPlane(-1, 0, 0, -1), QBPlane(0, 1, 0, -1),
            QBPlane(0, -1, 0, -1), QBPlane(0, 0, 1, -1),  QBPlane(0, 0, -1, -1)};
}

void BM_MultiPlaneFilter(benchmark::State& state)
{
    runFilter(state, MultiPlaneFilter(cubePlanes(), GeometryVolumeFilter::GEO_VOLUME_ADD));
}
void BM_MultiPlaneHandLoop(benchmark::State& state)
{
    const std::vector<QBPlane> planes = cubePlanes();
    runHandLoop(state, [&](double x, double y, double z) {
        for (const QBPlane& plane : planes) {
            const QBVector3T<double>& n = plane.getNormal();
            // The limit here is exactly 0, without the 0.0001 allowance of inAnyVolume; a point on
            // a face still counts as inside.
            if (n.x * x + n.y * y + n.z * z + plane.getDistance() > 0.0) {
                return false;
            }
        }
        return true;
    });
}

// Each filter is registered directly before its hand loop, so the two figures to compare stand
// next to each other in the output.
BENCHMARK(BM_SphereFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SphereHandLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CircleFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CircleHandLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RectangleFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RectangleHandLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FenceStarFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FenceStarHandLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fence200Filter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fence200HandLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaneFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaneHandLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MultiPlaneFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MultiPlaneHandLoop)->Unit(benchmark::kMillisecond);

} // namespace
