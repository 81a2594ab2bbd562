// checkPoint of a multi-filter holding three clip nodes of 20 rectangle volumes each (a 5 x 4 grid
// of screen rectangles, each cut by the node's limit box) over 10,000,000 points on one thread,
// beside a hand-written loop of the same volumes and limit boxes over the same points: a node
// keeps a point when some volume holds it (within 0.0001 of the inner side of its five planes)
// and the volume's limit box holds it too; the points pass when all three nodes keep them.
// Points per second; the small CI run uses 100,000 points.
//
// The three grids are shifted a little against each other and the points are uniform in a box a
// little larger than the grids, so most points are asked of all three nodes.

#include "filters/SelectionVolumeTestSupport.h"
#include "support/BenchSupport.h"
#include <tessaline/filters/EngineMultiSpatialFilter.h>
#include <tessaline/filters/MultiPlaneFilter.h>
#include <tessaline/filters/PointClipNode.h>
#include <tessaline/filters/RectangleSelectFilter.h>

#include <common/QBTransform.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::prism;

constexpr int kNodes = 3;
constexpr int kColumns = 5;
constexpr int kRows = 4;

struct RectangleVolume {
    // The two prisms of the rectangle.
    std::array<ekTriangleSelectionVolume, 2> prisms;
    // The six outward planes of the limit box.
    std::vector<QBPlane> limitBox;
};

// The rectangles of node k: a grid over [-1, 1] x [-1, 1] shifted by 0.05 k, from z = 1 to z = -1,
// each cut to |z| <= 0.6 by its limit box.
std::vector<RectangleVolume> gridOf(int k)
{
    std::vector<RectangleVolume> volumes;
    const double shift = 0.05 * k;
    const double width = 2.0 / kColumns;
    const double height = 2.0 / kRows;
    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            const double x0 = -1.0 + column * width + shift;
            const double y0 = -1.0 + row * height + shift;
            const double x1 = x0 + width;
            const double y1 = y0 + height;
            RectangleVolume volume;
            volume.prisms = {prism({x0, y0, 1}, {x1, y0, 1}, {x1, y1, 1}, {0, 0, -2}),
                             prism({x0, y0, 1}, {x1, y1, 1}, {x0, y1, 1}, {0, 0, -2})};
            volume.limitBox = {QBPlane(1, 0, 0, -(x1 + 0.01)), QBPlane(-1, 0, 0, x0 - 0.01),
                               QBPlane(0, 1, 0, -(y1 + 0.01)), QBPlane(0, -1, 0, y0 - 0.01),
                               QBPlane(0, 0, 1, -0.6),         QBPlane(0, 0, -1, -0.6)};
            volumes.push_back(volume);
        }
    }
    return volumes;
}

std::vector<QBVector3T<double>> benchPoints()
{
    const std::size_t count = tessaline::bench::pick<std::size_t>(10000000, 100000);
    std::vector<QBVector3T<double>> points(count);
    std::mt19937_64 random(45);
    std::uniform_real_distribution<double> planar(-1.1, 1.2);
    std::uniform_real_distribution<double> depth(-0.7, 0.7);
    for (QBVector3T<double>& p : points) {
        p = QBVector3T<double>(planar(random), planar(random), depth(random));
    }
    return points;
}

void report(benchmark::State& state, std::uint64_t kept, std::size_t count)
{
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
    state.counters["kept_share"] =
        static_cast<double>(kept) / static_cast<double>(state.iterations() * count);
}

void BM_ClipNodesMultiFilter(benchmark::State& state)
{
    EngineMultiSpatialFilter multi(EngineMultiSpatialFilter::OPERATION_INTERSECT);
    for (int k = 0; k < kNodes; ++k) {
        std::vector<std::unique_ptr<RectangleSelectFilter>> filters;
        std::vector<std::unique_ptr<MultiPlaneFilter>> limitBoxes;
        std::vector<const GeometryVolumeFilter*> volumes;
        std::vector<const MultiPlaneFilter*> boxes;
        for (const RectangleVolume& volume : gridOf(k)) {
            filters.push_back(std::make_unique<RectangleSelectFilter>(volume.prisms.data(),
                                                                      GeometryVolumeFilter::GEO_VOLUME_ADD));
            limitBoxes.push_back(
                std::make_unique<MultiPlaneFilter>(volume.limitBox, GeometryVolumeFilter::GEO_VOLUME_ADD));
            volumes.push_back(filters.back().get());
            boxes.push_back(limitBoxes.back().get());
        }
        multi.addFilter(
            PointClipNode(volumes.data(), boxes.data(), volumes.size(), true, nullptr, 0, QBTransform()));
    }
    const std::vector<QBVector3T<double>> points = benchPoints();
    std::uint64_t kept = 0;
    for (auto _ : state) {
        for (const QBVector3T<double>& p : points) {
            kept += multi.checkPoint(p, nullptr) == EngineSpatialFilter::FILTER_INSIDE ? 1 : 0;
        }
        benchmark::DoNotOptimize(kept);
    }
    report(state, kept, points.size());
}

bool behindAll(const QBPlane* planes, std::size_t count, const QBVector3T<double>& p, double tolerance)
{
    for (std::size_t i = 0; i < count; ++i) {
        const QBVector3T<double>& n = planes[i].getNormal();
        if (n.x * p.x + n.y * p.y + n.z * p.z + planes[i].getDistance() > tolerance) {
            return false;
        }
    }
    return true;
}

void BM_ClipNodesHandLoop(benchmark::State& state)
{
    std::vector<std::vector<RectangleVolume>> nodes;
    for (int k = 0; k < kNodes; ++k) {
        nodes.push_back(gridOf(k));
    }
    const std::vector<QBVector3T<double>> points = benchPoints();
    std::uint64_t kept = 0;
    for (auto _ : state) {
        for (const QBVector3T<double>& p : points) {
            bool all = true;
            for (const std::vector<RectangleVolume>& node : nodes) {
                bool region = false;
                for (const RectangleVolume& volume : node) {
                    const bool inVolume = behindAll(volume.prisms[0].planes.data(), 5, p, 0.0001) ||
                                          behindAll(volume.prisms[1].planes.data(), 5, p, 0.0001);
                    if (inVolume && behindAll(volume.limitBox.data(), volume.limitBox.size(), p, 0.0)) {
                        region = true;
                        break;
                    }
                }
                if (!region) {
                    all = false;
                    break;
                }
            }
            kept += all ? 1 : 0;
        }
        benchmark::DoNotOptimize(kept);
    }
    report(state, kept, points.size());
}

} // namespace

BENCHMARK(BM_ClipNodesMultiFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClipNodesHandLoop)->Unit(benchmark::kMillisecond);
