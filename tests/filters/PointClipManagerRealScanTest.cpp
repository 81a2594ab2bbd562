// The clip manager on a real terrestrial scan: the LAS sample of tests/data converted by the
// tools, clipped by a node of one box-shaped volume.

#include "filters/ClipTestSupport.h"
#include "support/TempDir.h"
#include "support/TestEngineState.h"
#include <tessaline/filters/PointClipManager.h>
#include <tessaline/filters/ekPointSelectionManager.h>
#include <tessaline/project/PointCloudProject.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <utility/Filesystem.h>
#include <utility/QBMutex.h>

#include "scanwriter/LasConversion.h"
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;

// Checks the clip stack against a brute-force recount. A LAS sample is converted, its points are
// loaded, one box node is applied through the project, and each loaded point's world position is
// tested against the same box. The recount must match what the container flags and the point bits
// say together, because neither tells the whole story alone.
TEST(PointClipManager, ClipsARealScanByABoxAsAPlainCountOfItsPointsSays)
{
    const std::filesystem::path las = std::filesystem::path(TESSALINE_TEST_DATA_DIR) / "lone-star.las";
    ASSERT_TRUE(std::filesystem::exists(las)) << las.string() << " is missing from the repository";
    TempDir dir;
    const std::filesystem::path converted = dir.file("lone-star.tsl");
    tools::convertLasToScan(las, converted, {});
    TestEngineState state;
    auto owned = std::make_unique<VoxelTreeRunTime>(&state);
    ASSERT_EQ(owned->loadFromMedium(Filesystem::fromNativePath(converted)), 100);
    ASSERT_FALSE(owned->isLidarData());
    // Taken before release() empties `owned`. From then on this raw pointer is how the test
    // reaches the scan handed to the project.
    VoxelTreeRunTime* scan = owned.get();
    ASSERT_TRUE(state.getPointCloudProject()->addScan(owned.release()));
    // Clip bits sit on loaded points, so the points are brought in before the stack is applied and
    // counted.
    for (VoxelContainer* container : scan->getVoxelContainerList()) {
        container->loadTerrestialLODInternal(31, nullptr, true);
    }

    // The middle third of the scan across x and y, all of its height.
    const QBBox bounds = scan->getTransformedBounds();
    const QBVector3T<double> size = bounds.getSize();
    // An extent of 30 in x keeps 10 to 20 of it. The extra 1.0 below and above keeps rounding at
    // the lowest and highest points from deciding anything.
    const QBBox box(QBVector3T<double>(bounds.getMin().x + size.x / 3.0, bounds.getMin().y + size.y / 3.0,
                                       bounds.getMin().z - 1.0),
                    QBVector3T<double>(bounds.getMax().x - size.x / 3.0, bounds.getMax().y - size.y / 3.0,
                                       bounds.getMax().z + 1.0));
    PointClipManager& clip = *state.getPointSelectionManager()->getPointClipManager();
    clip.addClipNode(clipNodeOf({boxVolume(box, GeometryVolumeFilter::GEO_VOLUME_ADD)}, true));
    clip.applyClipNodeListEffect(*state.getPointCloudProject());
    ASSERT_EQ(scan->getInternalClipFlag(), CLIP_FLAG_PARTIAL);

    // Clipped: every point of a container clipped whole, and the points carrying the bit.
    std::uint64_t clipped = 0;
    std::uint64_t outside = 0;
    std::uint64_t points = 0;
    int partial = 0;
    for (const VoxelContainer* container : scan->getVoxelContainerList()) {
        const std::lock_guard<QBMutex> lock(container->getPointLock());
        const QBVector3T<double>& cell = container->getSVOBound().getMin();
        for (const VoxelTerrestialPoint& point : container->getTerrestialPoints()) {
            int x = 0;
            int y = 0;
            int z = 0;
            point.getWorldCoord(x, y, z);
            // Stored coordinates are whole steps of 0.001 from the cell's minimum corner: x = 1500
            // in a cell starting at 20 is 21.5 before the scan's transform.
            const QBVector3T<double> at =
                scan->getTransform() *
                QBVector3T<double>(cell.x + 0.001 * x, cell.y + 0.001 * y, cell.z + 0.001 * z);
            outside += box.pointInBox(at) ? 0 : 1;
            // The `||` binds before the `?:`, so a point adds at most one, even if both its
            // container and its own bit say clipped.
            clipped += container->isInternalClipFlag(CLIP_FLAG_CLIPPED) || point.isClipped() ? 1 : 0;
            ++points;
        }
        partial += container->isInternalClipFlag(CLIP_FLAG_PARTIAL) ? 1 : 0;
    }
    EXPECT_EQ(points, 518862u);
    EXPECT_EQ(clipped, outside);
    // A third in x times a third in y is about a ninth of the area, so most points should lie
    // outside, yet not all of them.
    EXPECT_GT(outside, points / 2);
    EXPECT_LT(outside, points);
    // Without a partly clipped container the totals could agree with no point bit ever being used.
    EXPECT_GT(partial, 0);
}

} // namespace
} // namespace tessaline::test
