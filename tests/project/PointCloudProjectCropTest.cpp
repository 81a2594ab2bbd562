#include "support/LogCapture.h"
#include <tessaline/filters/PointRegionManager.h>
#include <tessaline/filters/ekLayer.h>
#include <tessaline/filters/ekPointSelectionManager.h>
#include <tessaline/project/PointCloudProject.h>
#include <tessaline/scan/ClipFlag.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <baseapi/AQBSpatialFilter.h>
#include <common/QBBox.h>
#include <common/QBRotationMatrix.h>
#include <common/QBTransform.h>
#include <common/QBVector3T.h>

#include "ScanProjectFixture.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::LogCapture;
using tessaline::test::ScanKind;
using tessaline::test::ScanProject;
using V3 = QBVector3T<double>;

// An axis-aligned world box, carried through transforms: a copy's frame takes a point p to
// fromCopyFrame x p in the world. Boxes are tested by the world box around their corners (exact
// while the transforms only translate). Every copy remembers the transform that made it, and the
// live count shows which copies were destroyed.
class BoxFilter : public AQBSpatialFilter {
public:
    BoxFilter(const QBBox& worldBox, std::shared_ptr<int> live,
              const QBTransform& fromCopyFrame = QBTransform())
        : m_worldBox(worldBox), m_fromCopyFrame(fromCopyFrame), m_live(std::move(live))
    {
        ++*m_live;
    }
    ~BoxFilter() override { --*m_live; }

    FilterResult checkVoxel(const double* min, const double* max) const override
    {
        const QBBox world =
            QBBox(V3(min[0], min[1], min[2]), V3(max[0], max[1], max[2])).getTransformed(m_fromCopyFrame);
        if (m_worldBox.contains(world)) {
            return FILTER_INSIDE;
        }
        return m_worldBox.intersect(world) ? FILTER_PARTIAL : FILTER_OUTSIDE;
    }
    FilterResult checkPoint(const double* point) const override
    {
        return m_worldBox.pointInBox(m_fromCopyFrame * V3(point[0], point[1], point[2])) ? FILTER_INSIDE
                                                                                         : FILTER_OUTSIDE;
    }
    AQBSpatialFilter* transformFilter(const QBTransform& transform) const override
    {
        return new BoxFilter(m_worldBox, m_live, m_fromCopyFrame * transform.getInverse());
    }
    AQBSpatialFilter* clone() const override { return new BoxFilter(m_worldBox, m_live, m_fromCopyFrame); }
    void free() override { delete this; }

    const QBTransform& fromCopyFrame() const { return m_fromCopyFrame; }

private:
    QBBox m_worldBox;
    QBTransform m_fromCopyFrame;
    std::shared_ptr<int> m_live;
};

// A box that spans y and z of every test scan and x from `low` to `high`.
QBBox xSlab(double low, double high)
{
    return QBBox(V3(low, -1e6, -1e6), V3(high, 1e6, 1e6));
}

// Three terrestrial containers in a row along x: cells [100, 104.096], [104.096, 108.192] and
// [108.192, 112.288] (y from 200, z from 300), each with points spread over the whole cell.
constexpr int kContainers = 3;

TEST(PointCloudProject, CropTurnsFilterVerdictsIntoExternalClipFlags)
{
    ScanProject fixture;
    ASSERT_EQ(fixture.addScan(tessaline::test::distinctScan(ScanKind::Terrestrial, kContainers, 300)), 0);
    PointCloudProject& project = fixture.project();
    VoxelTreeRunTime& scan = fixture.scan(0);
    ASSERT_EQ(scan.getAmountOfVoxelContainers(), kContainers);
    // The scan's bounds reach into the first and the last cell, so a slab through the middle
    // cuts the scan.
    ASSERT_LT(scan.getBoundingBox().getMin().x, 104.0);
    ASSERT_GT(scan.getBoundingBox().getMax().x, 108.3);

    const auto live = std::make_shared<int>(0);
    constexpr ClipFlag K = CLIP_FLAG_KEPT;
    constexpr ClipFlag C = CLIP_FLAG_CLIPPED;
    constexpr ClipFlag P = CLIP_FLAG_PARTIAL;
    struct Case {
        const char* name;
        std::vector<QBBox> filters;
        ClipFlag scanInternal;
        std::array<ClipFlag, kContainers> internal;
        ClipFlag scanExternal;
        ClipFlag scanCombined;
        std::array<ClipFlag, kContainers> external;
        std::array<ClipFlag, kContainers> combined;
    };
    const Case cases[] = {
        // No filter keeps everything: the combined flags are the internal ones.
        {"no filter", {}, K, {C, K, P}, K, K, {K, K, K}, {C, K, P}},
        // Inside every filter: external 1 everywhere, combined = internal.
        {"inside both", {xSlab(90, 120), xSlab(99, 113)}, K, {C, K, P}, K, K, {K, K, K}, {C, K, P}},
        {"inside, scan partly clipped inside", {xSlab(90, 120)}, P, {P, K, C}, K, P, {K, K, K}, {P, K, C}},
        // Outside one filter clips the scan and all its containers, whatever the internal flags.
        {"outside one", {xSlab(90, 120), xSlab(500, 600)}, K, {K, P, K}, C, C, {C, C, C}, {C, C, C}},
        {"outside, partly kept inside", {xSlab(500, 600)}, P, {P, P, K}, C, C, {C, C, C}, {C, C, C}},
        // Partly inside: each container by its own cell. Inside with internal 2 gives 2, partly
        // with internal 0 gives 0, outside gives 0/0.
        {"partly", {xSlab(99, 106)}, K, {P, C, K}, P, P, {K, P, C}, {P, C, C}},
        {"partly, kept whole inside", {xSlab(99, 106)}, K, {K, K, P}, P, P, {K, P, C}, {K, P, C}},
        // Partly inside while the clip manager clipped the scan whole: its combination is 0.
        {"partly, clipped inside", {xSlab(99, 106)}, C, {K, K, K}, P, C, {K, P, C}, {K, P, C}},
        // The tightest verdict of two filters counts for each container.
        {"partly by two", {xSlab(99, 200), xSlab(0, 108.0)}, K, {K, K, K}, P, P, {K, P, C}, {K, P, C}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<BoxFilter>> filters;
        for (const QBBox& box : c.filters) {
            filters.push_back(std::make_unique<BoxFilter>(box, live));
            project.addSpatialFilter(filters.back().get());
        }
        scan.setInternalClipFlag(c.scanInternal);
        for (int i = 0; i < kContainers; ++i) {
            fixture.container(0, i).setInternalClipFlag(c.internal[static_cast<std::size_t>(i)]);
        }

        project.doCropFilterInScanAndVoxelLevel();

        EXPECT_EQ(scan.getClipFlag(), c.scanCombined);
        for (int i = 0; i < kContainers; ++i) {
            SCOPED_TRACE(i);
            const VoxelContainer& container = fixture.container(0, i);
            EXPECT_EQ(container.getExternalClipFlag(), c.external[static_cast<std::size_t>(i)]);
            EXPECT_EQ(container.getClipFlag(), c.combined[static_cast<std::size_t>(i)]);
            EXPECT_EQ(container.getInternalClipFlag(), c.internal[static_cast<std::size_t>(i)]);
        }
        // With the scan's internal flag 1 its combined flag shows its external one.
        scan.setInternalClipFlag(K);
        EXPECT_EQ(scan.getClipFlag(), c.scanExternal);

        for (const auto& filter : filters) {
            project.removeSpatialFilter(filter.get());
        }
    }
    EXPECT_EQ(*live, 0);
}

TEST(PointCloudProject, ResetExternalClipFlagSetsTheScanAndEveryContainer)
{
    ScanProject fixture;
    ASSERT_EQ(fixture.addScan(tessaline::test::distinctScan(ScanKind::Terrestrial, kContainers, 20)), 0);
    VoxelTreeRunTime& scan = fixture.scan(0);
    const std::array<ClipFlag, kContainers> internal = {CLIP_FLAG_CLIPPED, CLIP_FLAG_KEPT, CLIP_FLAG_PARTIAL};
    for (int i = 0; i < kContainers; ++i) {
        fixture.container(0, i).setInternalClipFlag(internal[static_cast<std::size_t>(i)]);
    }
    for (const ClipFlag flag : {CLIP_FLAG_PARTIAL, CLIP_FLAG_CLIPPED, CLIP_FLAG_KEPT}) {
        SCOPED_TRACE(static_cast<int>(flag));
        fixture.project().resetExternalClipFlag(&scan, flag);
        EXPECT_EQ(scan.getClipFlag(), flag);
        for (int i = 0; i < kContainers; ++i) {
            const VoxelContainer& container = fixture.container(0, i);
            EXPECT_EQ(container.getExternalClipFlag(), flag);
            EXPECT_EQ(container.getClipFlag(), combineClipFlags(flag, internal[static_cast<std::size_t>(i)]));
        }
    }
    LogCapture log;
    fixture.project().resetExternalClipFlag(nullptr, CLIP_FLAG_CLIPPED);
    EXPECT_EQ(log.count(L"Error --> PointCloudProject::resetExternalClipFlag(): expected a scan, got null"),
              1u);
}

TEST(PointCloudProject, ConcurrencyCropAndClipWritesNeverLeaveAStaleCombinedFlag)
{
    ScanProject fixture;
    ASSERT_EQ(fixture.addScan(tessaline::test::distinctScan(ScanKind::Terrestrial, kContainers, 20)), 0);
    PointCloudProject& project = fixture.project();
    VoxelTreeRunTime& scan = fixture.scan(0);
    const auto live = std::make_shared<int>(0);
    const BoxFilter cut(xSlab(99, 106), live);
    project.addSpatialFilter(&cut);
    const ClipFlag flags[3] = {CLIP_FLAG_CLIPPED, CLIP_FLAG_KEPT, CLIP_FLAG_PARTIAL};
    for (int round = 0; round < 100; ++round) {
        std::atomic<bool> go{false};
        // The clip manager's side: internal flags of the scan and its containers.
        std::thread clip([&] {
            while (!go) {
            }
            for (int k = 0; k < 30; ++k) {
                scan.setInternalClipFlag(flags[(k + round) % 3]);
                for (int i = 0; i < kContainers; ++i) {
                    fixture.container(0, i).setInternalClipFlag(flags[(2 * k + i + round) % 3]);
                }
            }
        });
        go = true;
        for (int k = 0; k < 30; ++k) {
            if (k % 2 == 0) {
                project.doCropFilterInScanAndVoxelLevel();
            } else {
                project.resetExternalClipFlag(&scan, flags[(k + round) % 3]);
            }
        }
        clip.join();
        ASSERT_EQ(scan.getClipFlag(),
                  combineClipFlags(scan.getExternalClipFlag(), scan.getInternalClipFlag()));
        for (int i = 0; i < kContainers; ++i) {
            const VoxelContainer& container = fixture.container(0, i);
            ASSERT_EQ(container.getClipFlag(),
                      combineClipFlags(container.getExternalClipFlag(), container.getInternalClipFlag()))
                << i;
        }
    }
    project.removeSpatialFilter(&cut);
}

TEST(PointCloudProject, FilterCopiesFollowThePlacementOfTheScans)
{
    ScanProject fixture;
    PointCloudProject& project = fixture.project();
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(fixture.addScan(tessaline::test::distinctScan(ScanKind::Terrestrial, 2, 20)), i);
    }
    const auto live = std::make_shared<int>(0);
    const BoxFilter near(xSlab(90, 106), live);
    const BoxFilter far(xSlab(300, 400), live);
    project.addSpatialFilter(&near);
    project.addSpatialFilter(&far);

    // Each scan holds exactly one copy of each filter, the table's element for it, made with the
    // inverse of the scan's current transform; every older copy is gone.
    const auto expectOneCopyPerScanAndFilter = [&](const char* when) {
        SCOPED_TRACE(when);
        for (int i = 0; i < project.getAmountOfScans(); ++i) {
            SCOPED_TRACE(i);
            const VoxelTreeRunTime& scan = *project.getScanAt(i);
            const std::vector<const AQBSpatialFilter*> registered = scan.getSpatialFilters();
            ASSERT_EQ(registered.size(), 2u);
            for (const BoxFilter* filter : {&near, &far}) {
                const AQBSpatialFilter* copy =
                    project.getSpatialFilters().at(filter).at(static_cast<std::size_t>(i));
                EXPECT_EQ(std::count(registered.begin(), registered.end(), copy), 1);
                const auto* box = dynamic_cast<const BoxFilter*>(copy);
                ASSERT_NE(box, nullptr);
                // The copy takes the scan's frame to the world as the scan's transform does.
                const V3 probe(1.5, -2.0, 7.25);
                const V3 expected = scan.getTransform() * probe;
                const V3 got = box->fromCopyFrame() * probe;
                EXPECT_NEAR(got.x, expected.x, 1e-9);
                EXPECT_NEAR(got.y, expected.y, 1e-9);
                EXPECT_NEAR(got.z, expected.z, 1e-9);
            }
        }
        EXPECT_EQ(*live, 2 + 2 * project.getAmountOfScans());
    };
    expectOneCopyPerScanAndFilter("added");

    // A geo reference moves every scan 100 units towards -x.
    project.setGeoReference(V3(100, 0, 0));
    EXPECT_EQ(project.getScanAt(1)->getTranslation(), V3(-100, 0, 0));
    expectOneCopyPerScanAndFilter("geo reference");

    // A turned and moved global transform: translation := t x position, bounds follow.
    const QBTransform toGlobal(QBRotationMatrix::rotZ(std::numbers::pi / 2), V3(10, 20, 30));
    project.setToGlobalFromWorldTransform(toGlobal);
    EXPECT_EQ(project.getToGlobalFromWorldTransform().getTranslation(), toGlobal.getTranslation());
    QBBox scansBounds;
    for (int i = 0; i < project.getAmountOfScans(); ++i) {
        const VoxelTreeRunTime& scan = *project.getScanAt(i);
        const V3 expected = toGlobal * scan.getPosition();
        EXPECT_NEAR(scan.getTranslation().x, expected.x, 1e-9);
        EXPECT_NEAR(scan.getTranslation().y, expected.y, 1e-9);
        EXPECT_NEAR(scan.getTranslation().z, expected.z, 1e-9);
        scansBounds.updateBounds(scan.getTransformedBounds());
    }
    EXPECT_EQ(project.getFullBoundingBox(), scansBounds);
    expectOneCopyPerScanAndFilter("global transform");

    // Adding a filter again replaces its copies instead of adding a second set: the entry stays
    // consistent, so removing it then takes every copy out of every scan.
    LogCapture log;
    project.addSpatialFilter(&near);
    expectOneCopyPerScanAndFilter("added again");
    project.removeSpatialFilter(&near);
    project.removeSpatialFilter(&far);
    EXPECT_TRUE(log.texts().empty());
    EXPECT_EQ(*live, 2);
    EXPECT_TRUE(project.getSpatialFilters().empty());
    for (int i = 0; i < project.getAmountOfScans(); ++i) {
        EXPECT_TRUE(project.getScanAt(i)->getSpatialFilters().empty()) << i;
    }
}

TEST(PointCloudProject, VisibleVoxelExtentsAreTheVisibleContainerPartsInsideTheScanBounds)
{
    ScanProject fixture;
    PointCloudProject& project = fixture.project();
    EXPECT_TRUE(project.getVisibleVoxelExtents().isEmpty());

    // Three scans in a row along x (the files place each one's cells 20 units further on):
    // x from 100, 120 and 140, each three cells long.
    for (int i = 0; i < 3; ++i) {
        tessaline::test::ScanFileDescription description =
            tessaline::test::distinctScan(ScanKind::Terrestrial, kContainers, 40);
        description.translation = {20.0 * i, 0.0, 0.0};
        ASSERT_EQ(fixture.addScan(description), i);
    }
    PointRegionManager& regions = *fixture.state().getPointSelectionManager()->getPointRegionManager();
    auto* hidden = new ekLayer();
    hidden->setLayerIndex(1);
    hidden->setLayerVisible(false);
    auto* removed = new ekLayer();
    removed->setLayerIndex(2);
    removed->setLayerRemoved(true);
    auto* shown = new ekLayer();
    shown->setLayerIndex(3);
    regions.addLayer(hidden);
    regions.addLayer(removed);
    regions.addLayer(shown);
    // The first two scans stay in a shown layer throughout, so hiding the unassigned region below
    // leaves them.
    fixture.scan(1).setRegionIndex(3);

    // A scan's part: its containers' world cells cut to its transformed bounds.
    const auto partOf = [&](int s, std::vector<int> containers) {
        QBBox box;
        const QBBox bounds = fixture.scan(s).getTransformedBounds();
        for (int c : containers) {
            QBBox cut;
            if (bounds.intersect(fixture.container(s, c).getTransformedSVOBound(), cut)) {
                box.updateBounds(cut);
            }
        }
        return box;
    };
    const auto unionOf = [](std::initializer_list<QBBox> boxes) {
        QBBox box;
        for (const QBBox& b : boxes) {
            box.updateBounds(b);
        }
        return box;
    };
    const QBBox whole = unionOf({partOf(0, {0, 1, 2}), partOf(1, {0, 1, 2}), partOf(2, {0, 1, 2})});
    EXPECT_EQ(project.getVisibleVoxelExtents(), whole);
    // The points lie inside their cells, so the cut cells give back the scans' bounds.
    EXPECT_EQ(whole, project.getFullBoundingBox());

    // A container clipped away, or in a hidden layer, drops out of its scan's part: the first
    // cell of the first scan and the last cell of the last. (A scan's own region word, valid
    // and unassigned at first, speaks for its containers until it is made invalid.)
    fixture.scan(0).setRegionFlagInvalid();
    fixture.container(0, 0).setRegionIndex(1);
    fixture.container(0, 1).setRegionIndex(3);
    fixture.container(0, 2).setRegionIndex(3);
    fixture.container(2, 2).setInternalClipFlag(CLIP_FLAG_CLIPPED);
    const QBBox trimmed = unionOf({partOf(0, {1, 2}), partOf(1, {0, 1, 2}), partOf(2, {0, 1})});
    EXPECT_EQ(project.getVisibleVoxelExtents(), trimmed);
    EXPECT_GT(trimmed.getMin().x, whole.getMin().x + 2.0);
    EXPECT_LT(trimmed.getMax().x, whole.getMax().x - 2.0);

    struct Case {
        const char* name;
        std::function<void()> leaveOut;
        std::function<void()> restore;
    };
    VoxelTreeRunTime& last = fixture.scan(2);
    const Case cases[] = {
        {"deleted region", [&] { last.setRegionIndex(61); }, [&] { last.setRegionIndex(0); }},
        {"hidden layer", [&] { last.setRegionIndex(1); }, [&] { last.setRegionIndex(0); }},
        {"removed layer while the unassigned region is hidden",
         [&] {
             last.setRegionIndex(2);
             regions.setUnassignedRegionVisible(false);
         },
         [&] {
             last.setRegionIndex(0);
             regions.setUnassignedRegionVisible(true);
         }},
        {"hidden scan", [&] { last.setVisible(false); }, [&] { last.setVisible(true); }},
        {"clipped scan", [&] { last.setInternalClipFlag(CLIP_FLAG_CLIPPED); },
         [&] { last.setInternalClipFlag(CLIP_FLAG_KEPT); }},
    };
    const QBBox withoutLast = unionOf({partOf(0, {1, 2}), partOf(1, {0, 1, 2})});
    ASSERT_LT(withoutLast.getMax().x, trimmed.getMax().x - 4.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.leaveOut();
        EXPECT_EQ(project.getVisibleVoxelExtents(), withoutLast);
        c.restore();
        EXPECT_EQ(project.getVisibleVoxelExtents(), trimmed);
    }
    // A removed layer while the unassigned region is visible, the unassigned region itself and a
    // region past the layers keep the scan.
    for (const std::uint8_t region : {2, 0, 9}) {
        last.setRegionIndex(region);
        EXPECT_EQ(project.getVisibleVoxelExtents(), trimmed) << int(region);
    }
}

} // namespace
