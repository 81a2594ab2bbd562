#include "support/ScanFileBuilder.h"
#include "support/TempDir.h"
#include "support/TestEngineState.h"
#include <tessaline/filters/PointRegionManager.h>
#include <tessaline/filters/ekLayer.h>
#include <tessaline/filters/ekPointSelectionManager.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/QBOrientedBoundingBox.h>
#include <common/QBProjection.h>
#include <common/QBTransform.h>
#include <utility/Filesystem.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::ScanFileContainer;
using tessaline::test::ScanFileDescription;
using tessaline::test::ScanFilePoint;
using tessaline::test::TempDir;
using tessaline::test::TestEngineState;

// A 4.096 cell at (x, 0, 0) whose octree has `levels` levels: a point at the origin and, for two
// or more levels, one whose x offset first differs from it at depth levels - 2 (the cell's
// offsets have 12 bits, so offset 2^(13 - levels)).
ScanFileContainer cellWithLevels(int levels, double x)
{
    ScanFileContainer container;
    container.cellMin = {x, 0.0, 0.0};
    container.cellSize = 4.096;
    container.points.push_back(ScanFilePoint{});
    if (levels > 1) {
        ScanFilePoint second;
        second.x = 1u << (13 - levels);
        container.points.push_back(second);
    }
    return container;
}

// An opened terrestrial scan of cells with the given level counts, 10 units apart along x.
class OpenedScan {
public:
    explicit OpenedScan(const std::vector<int>& levels) : m_scan(&m_state)
    {
        ScanFileDescription description;
        for (std::size_t i = 0; i < levels.size(); ++i) {
            description.containers.push_back(cellWithLevels(levels[i], 10.0 * static_cast<double>(i)));
        }
        const auto built = tessaline::test::writeScanFile(description, m_dir.file("cells.tsl"));
        EXPECT_EQ(m_scan.loadFromMedium(Filesystem::fromNativePath(built.path)), 100);
        EXPECT_EQ(m_scan.getAmountOfVoxelContainers(), static_cast<int>(levels.size()));
        for (int i = 0; i < m_scan.getAmountOfVoxelContainers(); ++i) {
            EXPECT_EQ(container(i).getLevelCount(), levels[static_cast<std::size_t>(i)]) << "container " << i;
        }
    }

    VoxelTreeRunTime& scan() { return m_scan; }
    VoxelContainer& container(int index) { return *m_scan.getVoxelContainerAt(index); }
    PointRegionManager& regions() { return *m_state.getPointSelectionManager()->getPointRegionManager(); }
    // The sphere getVisibleNodes reads, as updateAll would have left it.
    void place(int index, const QBVector3T<double>& centre, double radius)
    {
        container(index).setTransformedCenter(centre);
        container(index).setTransformedNodeRadius(radius);
    }

private:
    TempDir m_dir;
    TestEngineState m_state;
    VoxelTreeRunTime m_scan;
};

// (container index, level) of each entry.
std::vector<std::pair<int, int>> summary(const std::vector<VoxelRunTimeLod>& visible)
{
    std::vector<std::pair<int, int>> entries;
    for (const VoxelRunTimeLod& entry : visible) {
        entries.emplace_back(entry.container->getIndex(), entry.lod);
    }
    return entries;
}

// Under the identity projection and view the frustum is the cube [-1, 1]^3 (near plane z = -1),
// the side axis is +x, and a radius r spans r x width / 2 pixels: 0.2 on 100 pixels is 10.
TEST(VoxelTreeRunTimeVisibility, VisibleContainersAndTheirLevels)
{
    OpenedScan opened({8, 2, 8, 8, 8, 8, 8, 8, 1});
    opened.place(0, {0.0, 0.0, 0.0}, 0.2);
    opened.place(1, {0.0, 0.0, 0.0}, 0.2);
    // Straddles the near plane: the centre lies 0.1 outside, less than its radius.
    opened.place(2, {0.0, 0.0, -1.1}, 0.2);
    // Lies 0.5 behind the near plane.
    opened.place(3, {0.0, 0.0, -1.5}, 0.2);
    // Clipped away whole.
    opened.place(4, {0.0, 0.0, 0.0}, 0.2);
    opened.container(4).setInternalClipFlag(CLIP_FLAG_CLIPPED);
    // In a hidden layer (the scan's word no longer speaks for its containers).
    opened.place(5, {0.0, 0.0, 0.0}, 0.2);
    auto* hidden = new ekLayer();
    hidden->setLayerIndex(1);
    hidden->setLayerVisible(false);
    opened.regions().addLayer(hidden);
    opened.scan().setRegionFlagInvalid();
    opened.container(5).setRegionIndex(1);
    // Straddles the right plane x = 1.
    opened.place(6, {1.1, 0.0, 0.0}, 0.2);
    // Partly clipped containers are kept.
    opened.place(7, {0.5, 0.5, 0.0}, 0.2);
    opened.container(7).setExternalClipFlag(CLIP_FLAG_PARTIAL);
    opened.place(8, {0.0, 0.0, 0.0}, 0.2);

    const QBProjection projection;
    const QBTransform view;
    using Entries = std::vector<std::pair<int, int>>;
    // 10 px with threshold 2: 10, 5, 2.5, 1.25, so level 3; container 1 is clamped to its 2
    // levels and container 8 to its 1.
    EXPECT_EQ(summary(opened.scan().getVisibleNodes(projection, view, 100, 100, 2.0f)),
              (Entries{{0, 3}, {1, 2}, {2, 3}, {6, 3}, {7, 3}, {8, 1}}));
    // A threshold of 0 or below never stops the halving by itself: the level count does.
    for (float threshold : {0.0f, -1.0f, -std::numeric_limits<float>::infinity()}) {
        EXPECT_EQ(summary(opened.scan().getVisibleNodes(projection, view, 100, 100, threshold)),
                  (Entries{{0, 8}, {1, 2}, {2, 8}, {6, 8}, {7, 8}, {8, 1}}))
            << "threshold " << threshold;
    }
    // A container no larger than the threshold is not needed: level 0.
    EXPECT_EQ(summary(opened.scan().getVisibleNodes(projection, view, 100, 100, 20.0f)),
              (Entries{{0, 0}, {1, 0}, {2, 0}, {6, 0}, {7, 0}, {8, 0}}));
    // Only the width sets the size.
    EXPECT_EQ(summary(opened.scan().getVisibleNodes(projection, view, 200, 7, 2.0f)),
              (Entries{{0, 4}, {1, 2}, {2, 4}, {6, 4}, {7, 4}, {8, 1}}));
    // Nothing was changed on the way.
    EXPECT_EQ(opened.container(0).getTransformedNodeRadius(), 0.2);
    EXPECT_TRUE(opened.container(4).isClipFlag(CLIP_FLAG_CLIPPED));
}

TEST(VoxelTreeRunTimeVisibility, ACentreInTheEyePlaneProjectsToTheOrigin)
{
    OpenedScan opened({8});
    // Clip w = x / 2 + 1: 0 at the centre (-2, 0, 0), 1 at the side point (0, 0, 0), whose
    // screen x is width / 2. The centre's screen point is (0, 0), so the size is 20 px on a
    // 40-pixel view: 20, 10, 5, 2.5, 1.25 gives level 4. Dividing by w = 0 instead would make
    // the size infinite and the level 8.
    QBProjection projection;
    projection.submat(3, 0) = 0.5;
    opened.place(0, {-2.0, 0.0, 0.0}, 2.0);
    const std::vector<VoxelRunTimeLod> visible =
        opened.scan().getVisibleNodes(projection, QBTransform(), 40, 40, 2.0f);
    ASSERT_EQ(visible.size(), 1u);
    EXPECT_EQ(visible[0].container, &opened.container(0));
    EXPECT_EQ(visible[0].lod, 4);
}

TEST(VoxelTreeRunTimeVisibility, AScanWithoutContainers)
{
    TestEngineState state;
    VoxelTreeRunTime scan(&state);
    EXPECT_TRUE(scan.getVisibleNodes(QBProjection(), QBTransform(), 100, 100, 2.0f).empty());
    EXPECT_EQ(scan.computeMinVoxelFinestBoundLength(), 1.7976931348623157e308);
    EXPECT_EQ(scan.computeMinVoxelFinestBoundLength(), DBL_MAX);
    EXPECT_TRUE(scan.getOrientedBoundingBox().isEmpty());
}

TEST(VoxelTreeRunTimeVisibility, FinestBoundLengthIsTheSmallestOverTheContainers)
{
    OpenedScan opened({2, 8, 5});
    // 4.096 / 2^(8 - 1).
    EXPECT_DOUBLE_EQ(opened.scan().computeMinVoxelFinestBoundLength(), 0.032);
}

TEST(VoxelTreeRunTimeVisibility, OrientedBoxLeavesOutOnlyContainersDeletedInTheirOwnWord)
{
    struct Case {
        const char* what;
        void (*apply)(OpenedScan&);
        bool containsLast;
    };
    const std::vector<Case> cases = {
        {"nothing deleted", [](OpenedScan&) {}, true},
        {"the last container deleted", [](OpenedScan& o) { o.container(2).setRegionIndex(61); }, false},
        {"its region 61 no longer valid",
         [](OpenedScan& o) {
             o.container(2).setRegionIndex(61);
             o.container(2).setRegionFlagInvalid();
         },
         true},
        {"another region", [](OpenedScan& o) { o.container(2).setRegionIndex(60); }, true},
        {"deleted through the scan's word only", [](OpenedScan& o) { o.scan().setRegionIndex(61); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cells at x = 0, 10 and 20 along a line: the box is long in x and thin across.
        OpenedScan opened({3, 3, 3});
        c.apply(opened);
        const QBOrientedBoundingBox box = opened.scan().getOrientedBoundingBox();
        ASSERT_FALSE(box.isEmpty());
        for (int i = 0; i < 3; ++i) {
            QBVector3T<double> corners[8];
            opened.container(i).getTransformedSVOBound().getCorners(corners);
            const bool expected = i < 2 || c.containsLast;
            for (const QBVector3T<double>& corner : corners) {
                EXPECT_EQ(box.contains(corner, 1e-9), expected) << "container " << i;
            }
        }
    }
}

} // namespace
