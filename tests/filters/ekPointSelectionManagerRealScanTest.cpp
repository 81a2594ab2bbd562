// The selection effect on a real airborne scan: the LAS sample of samples/data converted by the
// tools, a star-shaped lasso layer and a sphere deletion; the points of each region must be what
// a plain count over the decoded points gives.

#include "filters/SelectionVolumeTestSupport.h"
#include "support/TempDir.h"
#include "support/TestEngineState.h"
#include <tessaline/filters/OperationTree.h>
#include <tessaline/filters/PointDeletionManager.h>
#include <tessaline/filters/PointRegionManager.h>
#include <tessaline/filters/ekLassoPointSelect.h>
#include <tessaline/filters/ekLayer.h>
#include <tessaline/filters/ekPointSelectionManager.h>
#include <tessaline/filters/ekSphereSelect.h>
#include <tessaline/project/PointCloudProject.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <utility/Filesystem.h>
#include <utility/QBMutex.h>

#include "scanwriter/LasConversion.h"
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;

// The lasso prisms are built from these vertices and contains() tests against the same ones, so a
// difference between the two counts cannot come from two different outlines.
struct Star {
    std::vector<QBVector3T<double>> vertices; // counter-clockwise seen from +z, in the plane z = 0
    QBVector3T<double> centre;

    // Inside the polygon (even-odd rule on x and y).
    bool contains(const QBVector3T<double>& p) const
    {
        // Each edge crossed by the ray from p towards +x flips the answer. j trails i by one and
        // starts at the last vertex, so the closing edge is tested too; with no vertices the loop
        // does not run and the answer is false.
        bool inside = false;
        for (std::size_t i = 0, j = vertices.size() - 1; i < vertices.size(); j = i++) {
            const QBVector3T<double>& a = vertices[i];
            const QBVector3T<double>& b = vertices[j];
            // The two strict comparisons count an edge as crossed only when its ends lie on
            // different sides of p.y. A vertex level with p is therefore not counted twice on a
            // rising or falling outline, and a horizontal edge is skipped before its zero height
            // could become the divisor.
            if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) {
                inside = !inside;
            }
        }
        return inside;
    }
};

// Six points and six notches around the centre: twelve vertices, star-shaped about the centre, so
// the fan of triangles from the centre covers it.
Star starAround(const QBVector3T<double>& centre, double outer, double inner)
{
    Star star;
    star.centre = centre;
    for (int k = 0; k < 12; ++k) {
        // Steps of 30 degrees, turned by 0.1 radian: even k gives a point at the outer radius, odd
        // k a notch at the inner one. The tip for k = 0 lies just above the +x axis, which is the
        // arm the sphere is placed on.
        const double angle = 0.1 + k * 3.14159265358979323846 / 6.0;
        const double r = k % 2 == 0 ? outer : inner;
        star.vertices.emplace_back(centre.x + r * std::cos(angle), centre.y + r * std::sin(angle), 0.0);
    }
    return star;
}

TEST(ekPointSelectionManager, ARealScanSplitsIntoRegionsAsAPlainCountOfItsPointsSays)
{
    const std::filesystem::path las = std::filesystem::path(TESSALINE_SAMPLE_DATA_DIR) / "autzen_trim.las";
    ASSERT_TRUE(std::filesystem::exists(las)) << las.string() << " is missing from the repository";
    TempDir dir;
    const std::filesystem::path converted = dir.file("autzen_trim.tsl");
    const tools::LasConversionSummary summary = tools::convertLasToScan(las, converted, {});
    TestEngineState state;
    auto owned = std::make_unique<VoxelTreeRunTime>(&state);
    ASSERT_EQ(owned->loadFromMedium(Filesystem::fromNativePath(converted)), 100);
    ASSERT_TRUE(owned->isLidarData());
    // Taken before release(), which leaves owned empty; the rest of the test reaches the scan
    // through this pointer.
    VoxelTreeRunTime* scan = owned.get();
    ASSERT_TRUE(state.getPointCloudProject()->addScan(owned.release()));
    for (VoxelContainer* container : scan->getVoxelContainerList()) {
        container->loadLidarLODInternal(31, nullptr, true);
    }

    const QBBox bounds = scan->getTransformedBounds();
    const QBVector3T<double> size = bounds.getSize();
    const QBVector3T<double> middle = bounds.getCenter();
    // Half the shorter horizontal side, so a star of outer radius 0.8 * reach stays inside the
    // bounds and leaves the corners to region 0.
    const double reach = 0.5 * std::min(size.x, size.y);
    const Star star = starAround(middle, 0.8 * reach, 0.37 * reach);
    // One unit beyond the bounds at either end, so the height of a point does not decide whether
    // it is in the layer.
    const double top = bounds.getMax().z + 1.0;
    const double bottom = bounds.getMin().z - 1.0;
    std::vector<ekTriangleSelectionVolume> volumes;
    // One prism per edge, twelve in all, each with the centre as its third corner and extruded
    // downwards from top to bottom. The modulo joins the last vertex to the first; without it the
    // fan would lack one wedge.
    for (std::size_t k = 0; k < star.vertices.size(); ++k) {
        const QBVector3T<double>& a = star.vertices[k];
        const QBVector3T<double>& b = star.vertices[(k + 1) % star.vertices.size()];
        volumes.push_back(prism({middle.x, middle.y, top}, {a.x, a.y, top}, {b.x, b.y, top},
                                QBVector3T<double>(0, 0, bottom - top)));
    }
    ekLassoPointSelect lasso;
    lasso.setVolumes(volumes);
    lasso.addTree(scan);
    // The deletion: a sphere about a point of the star's east arm.
    const QBVector3T<double> sphereCentre(middle.x + 0.55 * reach, middle.y + 0.05 * reach, middle.z);
    // Large enough to reach past the tip of the arm, so the sphere takes points from inside the
    // star as well as from outside it.
    const double radius = 0.3131 * reach;
    ekSphereSelect sphere;
    sphere.setSphereVolumes({{sphereCentre, radius}});
    sphere.addTree(scan);

    ekPointSelectionManager& manager = *state.getPointSelectionManager();
    auto* layer = new ekLayer();
    layer->setLayerIndex(1);
    layer->getOperationTree().setRootNode(lasso);
    manager.getPointRegionManager()->addLayer(layer);
    manager.getPointDeleteRegionManager()->getImpOperationTree().setRootNode(sphere);
    manager.applySelectionEffect(*state.getPointCloudProject(), nullptr, nullptr, true);

    std::array<std::uint64_t, 3> counted{};  // by the region the engine wrote: 0, 1, 61
    std::array<std::uint64_t, 3> expected{}; // by the plain tests
    int split = 0;
    for (const VoxelContainer* container : scan->getVoxelContainerList()) {
        const std::lock_guard<QBMutex> lock(container->getPointLock());
        const QBVector3T<double>& cell = container->getSVOBound().getMin();
        // A container without a valid region flag has no single region for all its points; these
        // are the ones counted as split.
        split += container->isInheritRegionFlagValid() ? 0 : 1;
        for (const VoxelLidarPoint& point : container->getLidarPoints()) {
            if (point.isFiltered() || point.isClipped()) {
                continue;
            }
            const QBVector3T<float> offset = point.getWorldCoord();
            // The stored offset is in thousandths, measured from the container's minimum corner:
            // an offset of 2500 lies 2.5 units from it. The scan's transform comes last, because
            // the star and the sphere were placed using the transformed bounds.
            const QBVector3T<double> at =
                scan->getTransform() * QBVector3T<double>(cell.x + 0.001 * static_cast<double>(offset.x),
                                                          cell.y + 0.001 * static_cast<double>(offset.y),
                                                          cell.z + 0.001 * static_cast<double>(offset.z));
            const bool deleted = (at - sphereCentre).length() <= radius;
            const bool inLayer = star.contains(at) && at.z >= bottom && at.z <= top;
            // Deletion is asked first, so a point in both the star and the sphere belongs in slot
            // 2, not in slot 1.
            expected[deleted ? 2 : (inLayer ? 1 : 0)] += 1;
            const std::uint8_t region = point.getInheritRegionIndex(container);
            // This also guards the next line: any other region would index past the three slots.
            ASSERT_TRUE(region == 0 || region == 1 || region == 61) << static_cast<int>(region);
            counted[region == 61 ? 2 : region] += 1;
        }
    }
    EXPECT_EQ(counted, expected);
    // Skipped points are missing from the sum, so equality with the stored total also shows that
    // none was filtered, clipped or lost in loading.
    EXPECT_EQ(counted[0] + counted[1] + counted[2], summary.scan.storedPoints);
    // Every region holds points, and some containers were decided point by point.
    EXPECT_GT(counted[0], 0u);
    EXPECT_GT(counted[1], 0u);
    EXPECT_GT(counted[2], 0u);
    EXPECT_GT(split, 0);
}

} // namespace
} // namespace tessaline::test
