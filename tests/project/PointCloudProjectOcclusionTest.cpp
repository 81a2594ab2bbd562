// The occlusion culling of the point cloud project without a graphics context: feedback images
// made by hand turned into working-set entries (levels from projected sizes, one entry per
// container and view, the untrusted image cut back), the neighbour lists and their propagation,
// the processor's levels of uncovered containers, and the whole cull through a scripted occluder
// target that hands back one image per view. Scans come from the independent test writer.

#include "project/ScanProjectFixture.h"
#include "project/internal/OcclusionSeam.h"
#include "support/LogCapture.h"
#include <tessaline/core/ekView.h>
#include <tessaline/project/FeedbackPixel.h>
#include <tessaline/project/IOccluderTarget.h>
#include <tessaline/project/PointCloudProject.h>
#include <tessaline/project/VoxelOccluderData.h>
#include <tessaline/scan/UmbrellaOctreeData.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <baseapi/AQBSpatialFilter.h>
#include <common/QBBox.h>
#include <common/QBProjection.h>
#include <common/QBTransform.h>
#include <utility/Time.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using Seam = internal::OcclusionSeam;

// A view with a camera: a fixed level for every sphere, level 1 for every scan's bounds, and the
// camera parameters it is given.
class CameraParamsView : public ekView {
public:
    explicit CameraParamsView(int level, bool hasCamera = true) : m_level(level), m_hasCamera(hasCamera)
    {
        m_params.width = 300;
        m_params.height = 240;
        m_params.pointSize = 5.0f;
        m_params.pixelSize = 2.5;
        m_params.halfCenterDistToNearPlane = 7.0;
    }
    int calcLOD(const QBVector3T<double>&, double) const override { return m_level; }
    int calcLOD(const QBBox&) const override { return 1; }
    bool hasCameraParameters() const override { return m_hasCamera; }
    void getCameraParameters(CameraViewParams& params) const override { params = m_params; }

    CameraViewParams& params() { return m_params; }

private:
    int m_level;
    bool m_hasCamera;
    CameraViewParams m_params;
};

// A feedback image made by hand; every pixel starts as scan 0 (nothing drawn).
struct FeedbackImage {
    FeedbackImage(int w, int h, int padding = 0)
        : width(w), height(h), pitch(w * FeedbackPixel::kBytes + padding),
          bytes(static_cast<std::size_t>(pitch) * static_cast<std::size_t>(h), 0)
    {
    }
    void set(int x, int y, const FeedbackPixel& pixel)
    {
        pixel.write(bytes.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(pitch) +
                    static_cast<std::size_t>(x) * FeedbackPixel::kBytes);
    }
    void fill(const FeedbackPixel& pixel)
    {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                set(x, y, pixel);
            }
        }
    }
    void* data() { return bytes.data(); }

    int width;
    int height;
    int pitch;
    std::vector<unsigned char> bytes;
};

FeedbackPixel rawPixel(int scan, int idLow, int idHigh, int size)
{
    FeedbackPixel pixel;
    pixel.scan = static_cast<std::uint16_t>(scan);
    pixel.idLow = static_cast<std::uint16_t>(idLow);
    pixel.idHigh = static_cast<std::uint16_t>(idHigh);
    pixel.size = static_cast<std::uint16_t>(size);
    return pixel;
}

// What the occlusion program writes for container k of scan s: voxelId = k + 1 in two digits.
FeedbackPixel pixelOf(int scanIndex, int containerIndex, int size)
{
    const int voxelId = containerIndex + 1;
    return rawPixel(scanIndex + 1, voxelId % 65535, voxelId / 65535, size);
}

// `count` cells of 4.096 in a row, `step` apart along x (4.096: touching faces; less: overlapping),
// each with `points` points.
ScanFileDescription rowScan(int count, double step, int points = 8)
{
    ScanFileDescription description = distinctScan(ScanKind::Terrestrial, count, points);
    for (int c = 0; c < count; ++c) {
        description.containers[static_cast<std::size_t>(c)].cellMin = {100.0 + step * c, 200.0, 300.0};
    }
    return description;
}

// The scan's containers below coveredCount are covered by occluders; its occluder data holds one
// triangle.
void coverContainers(VoxelTreeRunTime& scan, int coveredCount)
{
    scan.setOccluderData(std::make_unique<VoxelOccluderData>());
    scan.setNonOccluderStartIndex(coveredCount);
}

std::vector<int> containersOf(const std::vector<ScanContainerID>& ids)
{
    std::vector<int> containers;
    for (const ScanContainerID& entry : ids) {
        containers.push_back(entry.containerIndex);
    }
    return containers;
}

class PointCloudProjectOcclusionTest : public ::testing::Test {
protected:
    PointCloudProject& project() { return m_scans.project(); }
    VoxelContainer& container(int s, int c) { return m_scans.container(s, c); }

    // Registers `count` views, view i wanting level 7 + i of every sphere.
    void addViews(int count)
    {
        for (int i = 0; i < count; ++i) {
            m_views.push_back(std::make_unique<CameraParamsView>(7 + i));
            project().addView(*m_views.back());
        }
    }
    void clearViewIds()
    {
        for (VoxelTreeRunTime* scan : project().getAllScans()) {
            scan->clearAllViewIds();
        }
    }
    // The entry that the container's working-set index names, checked to be its own.
    const ScanContainerID& entryOf(const std::vector<ScanContainerID>& ids, int s, int c)
    {
        const int index = container(s, c).getWorkingSetIndex();
        EXPECT_GE(index, 0);
        EXPECT_LT(index, static_cast<int>(ids.size()));
        static const ScanContainerID none{};
        if (index < 0 || index >= static_cast<int>(ids.size())) {
            return none;
        }
        const ScanContainerID& entry = ids[static_cast<std::size_t>(index)];
        EXPECT_EQ(entry.scanIndex, s);
        EXPECT_EQ(entry.containerIndex, c);
        return entry;
    }

    ScanProject m_scans;
    std::vector<std::unique_ptr<CameraParamsView>> m_views;
};

TEST_F(PointCloudProjectOcclusionTest, APixelRecordsItsContainerAtTheLevelOfItsProjectedSize)
{
    m_scans.addScan(distinctScan(ScanKind::Terrestrial, 10, 200));
    // A second scan reaching the highest container a pixel's two digits name below 65536.
    m_scans.addScan(distinctScan(ScanKind::Terrestrial, 65535, 1));
    addViews(1);

    struct Case {
        FeedbackPixel pixel;
        float threshold;
        int scanIndex;
        int containerIndex;
        int level;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<Case> cases = {
        // 40 -> 20 -> 10 -> 5, which is not above 5.
        {rawPixel(1, 7, 0, 40), 5.0f, 0, 6, 3},
        {rawPixel(2, 0, 1, 1), 1.0f, 1, 65534, 0},
        {rawPixel(2, 65534, 0, 6), 5.0f, 1, 65533, 1},
        {rawPixel(1, 1, 0, 65535), 1.0f, 0, 0, 16},
        // No size is ever at most a threshold of 0 (or of nothing): the halving stops at 31.
        {rawPixel(1, 3, 0, 2), 0.0f, 0, 2, 31},
        {rawPixel(1, 3, 0, 2), -4.0f, 0, 2, 31},
        {rawPixel(1, 3, 0, 2), nan, 0, 2, 31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "container " << c.containerIndex << " threshold " << c.threshold);
        clearViewIds();
        VoxelContainer& recorded = container(c.scanIndex, c.containerIndex);
        recorded.setLastVisibleTime(0.0);
        FeedbackImage image(3, 2);
        image.set(1, 1, c.pixel);
        std::vector<ScanContainerID> ids;
        const double before = Time::getTimeSinceEpochinMilliSec();
        project().processFeedbackImage(image.data(), image.width, image.height, image.pitch, c.threshold, 0,
                                       ids);

        ASSERT_EQ(ids.size(), 1u);
        EXPECT_EQ(ids[0].scanIndex, c.scanIndex);
        EXPECT_EQ(ids[0].containerIndex, c.containerIndex);
        EXPECT_EQ(ids[0].filterResult, AQBSpatialFilter::FILTER_INSIDE);
        ASSERT_EQ(ids[0].lods.size(), 1u);
        EXPECT_EQ(ids[0].lods[0].level, c.level);
        EXPECT_EQ(ids[0].lods[0].pointCount, recorded.getPointsOfLevel(c.level));
        EXPECT_EQ(ids[0].lods[0].handedCount, 0u);
        EXPECT_EQ(recorded.getWorkingSetIndex(), 0);
        EXPECT_EQ(recorded.hasView(0), 1);
        EXPECT_GE(recorded.getLastVisibleTime(), before);
    }
    // The level-3 case holds more than its level-0 count, so the count is the level's own.
    EXPECT_GT(container(0, 6).getPointsOfLevel(3), container(0, 6).getPointsOfLevel(0));
}

TEST_F(PointCloudProjectOcclusionTest, AContainerGetsOneEntryThatEveryViewsImageWritesItsRecordInto)
{
    m_scans.addScan(distinctScan(ScanKind::Terrestrial, 6, 64));
    addViews(2);
    // A partly clipped container takes 2 as its filter result.
    container(0, 4).setInternalClipFlag(CLIP_FLAG_PARTIAL);
    container(0, 4).updateClipFlag();

    // A thousand pixels of container 4; the first says 40 and the others 80, and only the first
    // counts: the view records a container once.
    FeedbackImage first(40, 25);
    first.fill(pixelOf(0, 4, 80));
    first.set(0, 0, pixelOf(0, 4, 40));
    std::vector<ScanContainerID> ids;
    project().processFeedbackImage(first.data(), first.width, first.height, first.pitch, 5.0f, 0, ids);
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids[0].containerIndex, 4);
    EXPECT_EQ(ids[0].filterResult, AQBSpatialFilter::FILTER_PARTIAL);
    ASSERT_EQ(ids[0].lods.size(), 2u);
    EXPECT_EQ(ids[0].lods[0].level, 3);
    EXPECT_EQ(ids[0].lods[1], LodRecord());

    // The second view's image writes its record into the same entry, and a container seen for the
    // first time by it is appended.
    FeedbackImage second(4, 4);
    second.fill(pixelOf(0, 4, 10));
    second.set(3, 3, pixelOf(0, 2, 6));
    project().processFeedbackImage(second.data(), second.width, second.height, second.pitch, 5.0f, 1, ids);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0].lods[0].level, 3);
    EXPECT_EQ(ids[0].lods[1].level, 1);
    EXPECT_EQ(ids[0].lods[1].pointCount, container(0, 4).getPointsOfLevel(1));
    EXPECT_EQ(ids[1].containerIndex, 2);
    EXPECT_EQ(ids[1].lods[0], LodRecord());
    EXPECT_EQ(ids[1].lods[1].level, 1);
    EXPECT_EQ(container(0, 4).getViewBits(), 3u);
    EXPECT_EQ(container(0, 2).getViewBits(), 2u);
    EXPECT_EQ(&entryOf(ids, 0, 2), &ids[1]);

    // A container clipped away whole is never recorded.
    container(0, 5).setExternalClipFlag(CLIP_FLAG_CLIPPED);
    container(0, 5).updateClipFlag();
    FeedbackImage clipped(2, 1);
    clipped.set(0, 0, pixelOf(0, 5, 40));
    project().processFeedbackImage(clipped.data(), clipped.width, clipped.height, clipped.pitch, 5.0f, 0,
                                   ids);
    EXPECT_EQ(ids.size(), 2u);
    EXPECT_EQ(container(0, 5).getViewBits(), 0u);
    EXPECT_EQ(container(0, 5).getWorkingSetIndex(), -1);
}

TEST_F(PointCloudProjectOcclusionTest, AnUntrustedImageLosesEverythingItAppended)
{
    m_scans.addScan(distinctScan(ScanKind::Terrestrial, 8, 16));
    m_scans.addScan(distinctScan(ScanKind::Terrestrial, 3, 16));
    coverContainers(m_scans.scan(0), 8);
    project().buildNeighbourList();
    addViews(2);

    struct Case {
        const char* name;
        FeedbackPixel bad;
    };
    const std::vector<Case> cases = {
        // Scan index 2 = the number of scans.
        {"scan past the list", rawPixel(3, 1, 0, 40)},
        {"container past the scan", pixelOf(1, 3, 40)},
        {"voxel id 0", rawPixel(1, 0, 0, 40)},
        // Container 7's working-set index is set past the list below.
        {"index past the list", pixelOf(0, 7, 40)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearViewIds();
        // The view-0 image made entries for containers 0 and 1 (with the neighbour 2).
        FeedbackImage first(2, 1);
        first.set(0, 0, pixelOf(0, 0, 40));
        first.set(1, 0, pixelOf(0, 1, 40));
        std::vector<ScanContainerID> ids;
        project().processFeedbackImage(first.data(), first.width, first.height, first.pitch, 5.0f, 0, ids);
        ASSERT_EQ(containersOf(ids), (std::vector<int>{0, 1, 2}));
        container(0, 7).setWorkingSetIndex(std::string(c.name) == "index past the list" ? 99 : -1);
        container(0, 5).setLastVisibleTime(0.0);

        // The view-1 image names container 1 (an entry made before), then 5 (new, with its
        // neighbours 4 and 6), and in a later row the bad pixel.
        FeedbackImage second(3, 3);
        second.set(0, 0, pixelOf(0, 1, 20));
        second.set(1, 0, pixelOf(0, 5, 20));
        second.set(2, 2, c.bad);
        project().processFeedbackImage(second.data(), second.width, second.height, second.pitch, 5.0f, 1,
                                       ids);

        // Cut back to the three entries; the change to the older entry stays.
        ASSERT_EQ(containersOf(ids), (std::vector<int>{0, 1, 2}));
        EXPECT_EQ(ids[1].lods[1].level, 2);
        EXPECT_EQ(container(0, 1).getViewBits(), 3u);
        // The dropped containers name no entry and are not recorded for the view; their stamps stay.
        for (const int dropped : {4, 5, 6}) {
            EXPECT_EQ(container(0, dropped).getWorkingSetIndex(), -1) << dropped;
            EXPECT_EQ(container(0, dropped).hasView(1), 0) << dropped;
        }
        EXPECT_GT(container(0, 5).getLastVisibleTime(), 0.0);

        // A later image for the same view records them again, each in an entry of its own.
        container(0, 7).setWorkingSetIndex(-1);
        FeedbackImage again(1, 1);
        again.set(0, 0, pixelOf(0, 5, 20));
        project().processFeedbackImage(again.data(), again.width, again.height, again.pitch, 5.0f, 1, ids);
        // Container 2 now has the view's level too (from 1 in the image before), so 3 comes along
        // with 5's neighbours.
        ASSERT_EQ(containersOf(ids), (std::vector<int>{0, 1, 2, 5, 3, 4, 6}));
        for (const int recorded : {5, 3, 4, 6}) {
            EXPECT_EQ(entryOf(ids, 0, recorded).lods[1].level, 2) << recorded;
        }
    }
}

TEST_F(PointCloudProjectOcclusionTest, ARowCutShortAtABadPixelLeavesTheRestToTheRowsBelow)
{
    m_scans.addScan(distinctScan(ScanKind::Terrestrial, 4, 64));
    addViews(2);
    clearViewIds();
    std::vector<ScanContainerID> ids;
    FeedbackImage first(1, 1);
    first.set(0, 0, pixelOf(0, 2, 40));
    project().processFeedbackImage(first.data(), first.width, first.height, first.pitch, 5.0f, 0, ids);
    ASSERT_EQ(containersOf(ids), (std::vector<int>{2}));

    // Rows 0 and 1 are cut at their bad pixels before container 2 is looked at; row 2 shows 2 in
    // the same column, so 2 is recorded from there (20 pixels: level 2), in the entry made before.
    FeedbackImage second(3, 3);
    for (const int y : {0, 1}) {
        second.set(0, y, rawPixel(2, 1, 0, 40));
    }
    second.set(1, 0, pixelOf(0, 2, 40));
    second.set(2, 0, pixelOf(0, 3, 40));
    second.set(1, 1, pixelOf(0, 2, 10));
    second.set(1, 2, pixelOf(0, 2, 20));
    second.set(2, 2, pixelOf(0, 2, 80));
    project().processFeedbackImage(second.data(), second.width, second.height, second.pitch, 5.0f, 1, ids);
    ASSERT_EQ(containersOf(ids), (std::vector<int>{2}));
    EXPECT_EQ(ids[0].lods[0].level, 3);
    EXPECT_EQ(ids[0].lods[1].level, 2);
    EXPECT_EQ(container(0, 2).getViewBits(), 3u);
    EXPECT_EQ(container(0, 3).getViewBits(), 0u);
}

TEST_F(PointCloudProjectOcclusionTest, AnImageWithoutOccludersAddsNothingButEntriesTakeTheirNeighboursAlong)
{
    m_scans.addScan(rowScan(4, 4.096));
    coverContainers(m_scans.scan(0), 4);
    project().buildNeighbourList();
    addViews(1);
    clearViewIds();
    // An entry the host made for container 1, at level 6.
    std::vector<ScanContainerID> ids;
    ids.emplace_back(0, 1, 0, 1);
    ids[0].lods[0].level = 6;
    container(0, 1).setWorkingSetIndex(0);
    container(0, 1).setView(0);

    FeedbackImage empty(16, 9, 24);
    project().processFeedbackImage(empty.data(), empty.width, empty.height, empty.pitch, 5.0f, 0, ids);
    // Its neighbours in the row, 0 and 2, come along at its level.
    ASSERT_EQ(containersOf(ids), (std::vector<int>{1, 0, 2}));
    for (const int neighbour : {0, 2}) {
        EXPECT_EQ(entryOf(ids, 0, neighbour).lods[0].level, 6);
        EXPECT_EQ(entryOf(ids, 0, neighbour).lods[0].pointCount, container(0, neighbour).getPointsOfLevel(6));
        EXPECT_EQ(container(0, neighbour).hasView(0), 1);
    }
    EXPECT_EQ(container(0, 3).getWorkingSetIndex(), -1);
}

TEST_F(PointCloudProjectOcclusionTest, ProcessFeedbackImageRefusesWhatItCannotRead)
{
    m_scans.addScan(distinctScan(ScanKind::Terrestrial, 3, 8));
    addViews(2);
    FeedbackImage image(4, 4);
    image.fill(pixelOf(0, 1, 40));
    struct Case {
        const char* name;
        void* pixels;
        int width;
        int height;
        int pitch;
        int view;
    };
    const std::vector<Case> cases = {
        {"null image", nullptr, 4, 4, 32, 0},
        {"no width", image.data(), 0, 4, 32, 0},
        {"no height", image.data(), 4, 0, 32, 0},
        {"short pitch", image.data(), 4, 4, 31, 0},
        {"negative view", image.data(), 4, 4, 32, -1},
        {"unregistered view", image.data(), 4, 4, 32, 2},
        {"view past the bits", image.data(), 4, 4, 32, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        std::vector<ScanContainerID> ids;
        project().processFeedbackImage(c.pixels, c.width, c.height, c.pitch, 5.0f, c.view, ids);
        EXPECT_TRUE(ids.empty());
        EXPECT_EQ(container(0, 1).getViewBits(), 0u);
        ASSERT_EQ(log.texts().size(), 1u);
        EXPECT_EQ(log.texts()[0].rfind(L"Error --> PointCloudProject::processFeedbackImage(): expected ", 0),
                  0u);
    }
}

TEST_F(PointCloudProjectOcclusionTest, TouchingContainersListEachOtherNearestFirst)
{
    // Ten cells 0.4 apart overlap one another: each meets the other nine.
    m_scans.addScan(rowScan(10, 0.4));
    // Twelve more, of which the first ten are covered: the last two list nothing and are listed
    // by none.
    m_scans.addScan(rowScan(12, 0.4));
    // A scan without occluders loses the lists it had.
    m_scans.addScan(rowScan(3, 0.4));
    coverContainers(m_scans.scan(0), 10);
    coverContainers(m_scans.scan(1), 10);
    container(2, 0).getNeighbours().push_back({2, 1, 1.0f});

    LogCapture log;
    EXPECT_TRUE(project().buildNeighbourList());
    for (const int s : {0, 1}) {
        for (int a = 0; a < 10; ++a) {
            const std::vector<NeighbourInformation>& list = container(s, a).getNeighbours();
            ASSERT_EQ(list.size(), 9u) << s << " " << a;
            // Nearest first; the two at equal distance in index order.
            std::vector<int> expected;
            for (int b = 0; b < 10; ++b) {
                if (b != a) {
                    expected.push_back(b);
                }
            }
            std::stable_sort(expected.begin(), expected.end(),
                             [a](int l, int r) { return std::abs(l - a) < std::abs(r - a); });
            for (std::size_t i = 0; i < 9; ++i) {
                EXPECT_EQ(list[i].scanIndex, s);
                EXPECT_EQ(list[i].containerIndex, expected[i]);
                const double dx = 0.4 * (expected[i] - a);
                EXPECT_NEAR(list[i].distanceSquared, dx * dx, 1e-5);
            }
        }
    }
    EXPECT_TRUE(container(1, 10).getNeighbours().empty());
    EXPECT_TRUE(container(1, 11).getNeighbours().empty());
    EXPECT_TRUE(container(2, 0).getNeighbours().empty());

    const Seam::NeighbourStatistics statistics = Seam::neighbourStatistics(project());
    EXPECT_EQ(statistics.minimum, 9);
    EXPECT_EQ(statistics.maximum, 9);
    EXPECT_EQ(statistics.average, 9);
    EXPECT_EQ(log.texts(), (std::vector<std::wstring>{L"Min :9 max  9 avg neighbors 9"}));

    // Without covered containers the statistics keep their starting values.
    m_scans.scan(0).setNonOccluderStartIndex(-1);
    m_scans.scan(1).setNonOccluderStartIndex(0);
    log.clear();
    project().buildNeighbourList();
    EXPECT_TRUE(container(0, 0).getNeighbours().empty());
    EXPECT_EQ(log.texts(), (std::vector<std::wstring>{L"Min :66666666 max  -66666666 avg neighbors 0"}));
}

// The lists a direct search over every pair gives, nearest first, equal distances by index.
std::vector<std::vector<NeighbourInformation>> directNeighbourLists(const VoxelTreeRunTime& scan,
                                                                    int scanIndex)
{
    const std::vector<VoxelContainer*>& containers = scan.getVoxelContainerList();
    std::vector<std::vector<NeighbourInformation>> lists(containers.size());
    for (std::size_t a = 0; a < containers.size(); ++a) {
        QBBox grown = containers[a]->getSVOBound();
        grown.expand(0.01);
        for (std::size_t b = 0; b < containers.size(); ++b) {
            if (b != a && grown.intersect(containers[b]->getSVOBound())) {
                const QBVector3T<double> d = containers[b]->getSVOBound().getCenter() - grown.getCenter();
                lists[a].push_back(
                    {scanIndex, static_cast<std::int32_t>(b), static_cast<float>(d.squaredLength())});
            }
        }
        std::sort(lists[a].begin(), lists[a].end(),
                  [](const NeighbourInformation& l, const NeighbourInformation& r) {
                      return l.distanceSquared < r.distanceSquared ||
                             (l.distanceSquared == r.distanceSquared && l.containerIndex < r.containerIndex);
                  });
    }
    return lists;
}

TEST_F(PointCloudProjectOcclusionTest, LargeScansFindTheNeighboursAPairwiseSearchFinds)
{
    // 900 cells of three sizes scattered over a small block: touching, overlapping, nested and
    // apart, too many for the pairwise search the project makes for small scans.
    ScanFileDescription description = distinctScan(ScanKind::Terrestrial, 900, 1);
    std::mt19937 random(11);
    std::uniform_int_distribution<int> place(0, 40);
    const double sizes[3] = {1.024, 2.048, 4.096};
    // The writer takes no two cells with one centre.
    std::set<std::array<long long, 3>> centres;
    for (ScanFileContainer& cell : description.containers) {
        std::array<long long, 3> centre;
        do {
            cell.cellSize = sizes[place(random) % 3];
            cell.cellMin = {100.0 + 0.512 * place(random), 200.0 + 0.512 * place(random),
                            300.0 + 0.512 * place(random)};
            for (std::size_t a = 0; a < 3; ++a) {
                centre[a] = std::llround((cell.cellMin[a] + cell.cellSize / 2) * 1000.0);
            }
        } while (!centres.insert(centre).second);
        cell.points = {ScanFilePoint()};
    }
    m_scans.addScan(description);
    coverContainers(m_scans.scan(0), 900);
    const auto expected = directNeighbourLists(m_scans.scan(0), 0);

    project().buildNeighbourList();
    std::size_t total = 0;
    for (std::size_t a = 0; a < expected.size(); ++a) {
        const std::vector<NeighbourInformation>& list = container(0, static_cast<int>(a)).getNeighbours();
        ASSERT_EQ(list.size(), expected[a].size()) << a;
        for (std::size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i].containerIndex, expected[a][i].containerIndex) << a << " " << i;
            EXPECT_EQ(list[i].distanceSquared, expected[a][i].distanceSquared) << a << " " << i;
        }
        total += list.size();
    }
    // The scene has pairs at all.
    EXPECT_GT(total, 900u);
}

TEST_F(PointCloudProjectOcclusionTest, PropagationTakesTheFiveNearestNeighboursThatAreNotClippedOrRecorded)
{
    m_scans.addScan(rowScan(10, 0.4, 64));
    coverContainers(m_scans.scan(0), 10);
    project().buildNeighbourList();
    addViews(2);
    clearViewIds();
    // Of container 0's five nearest (1 to 5): 2 is clipped away, 4 already recorded for view 1.
    container(0, 2).setExternalClipFlag(CLIP_FLAG_CLIPPED);
    container(0, 2).updateClipFlag();
    container(0, 4).setView(1);

    std::vector<ScanContainerID> ids;
    EXPECT_TRUE(project().updateNeighbours(1234.5, 2, 1, &container(0, 0), 4, ids));
    ASSERT_EQ(containersOf(ids), (std::vector<int>{1, 3, 5}));
    for (const ScanContainerID& entry : ids) {
        ASSERT_EQ(entry.lods.size(), 2u);
        EXPECT_EQ(entry.lods[0], LodRecord());
        EXPECT_EQ(entry.lods[1].level, 4);
        EXPECT_EQ(entry.lods[1].pointCount, container(0, entry.containerIndex).getPointsOfLevel(4));
        EXPECT_EQ(container(0, entry.containerIndex).getLastVisibleTime(), 1234.5);
        EXPECT_EQ(container(0, entry.containerIndex).getViewBits(), 2u);
    }
    // The sixth nearest is not taken, and the recorded ones are not taken twice.
    EXPECT_EQ(container(0, 6).getWorkingSetIndex(), -1);
    EXPECT_TRUE(project().updateNeighbours(2000.0, 2, 1, &container(0, 0), 4, ids));
    EXPECT_EQ(ids.size(), 3u);
    // For view 0 they are new: their entries get its record.
    EXPECT_TRUE(project().updateNeighbours(2000.0, 2, 0, &container(0, 0), 9, ids));
    EXPECT_EQ(containersOf(ids), (std::vector<int>{1, 3, 5, 4}));
    EXPECT_EQ(ids[0].lods[0].level, 9);
    EXPECT_EQ(ids[3].lods[0].level, 9);

    // Arguments it cannot use change nothing.
    LogCapture log;
    EXPECT_TRUE(project().updateNeighbours(1.0, 2, 1, nullptr, 4, ids));
    EXPECT_TRUE(project().updateNeighbours(1.0, 2, 32, &container(0, 9), 4, ids));
    EXPECT_TRUE(project().updateNeighbours(1.0, 3, 1, &container(0, 9), 4, ids));
    EXPECT_TRUE(project().updateNeighbours(1.0, -1, 1, &container(0, 9), 4, ids));
    EXPECT_EQ(ids.size(), 4u);
    EXPECT_EQ(log.texts().size(), 4u);
}

// A filter over the x coordinate: inside below `inside`, outside above `outside`, partly between.
class SlabFilter : public AQBSpatialFilter {
public:
    SlabFilter(double inside, double outside) : m_inside(inside), m_outside(outside) {}
    FilterResult checkVoxel(const double* min, const double* max) const override
    {
        if (max[0] <= m_inside) {
            return FILTER_INSIDE;
        }
        return min[0] >= m_outside ? FILTER_OUTSIDE : FILTER_PARTIAL;
    }
    FilterResult checkPoint(const double* point) const override
    {
        return point[0] <= m_inside ? FILTER_INSIDE : FILTER_OUTSIDE;
    }
    AQBSpatialFilter* transformFilter(const QBTransform&) const override { return clone(); }
    AQBSpatialFilter* clone() const override { return new SlabFilter(m_inside, m_outside); }
    void free() override { delete this; }

private:
    double m_inside;
    double m_outside;
};

TEST_F(PointCloudProjectOcclusionTest, TheProcessorListsAContainerSomeViewWantsWithTheFiltersAnswer)
{
    m_scans.addScan(rowScan(4, 4.096, 64));
    addViews(2);
    // Cells start at x = 100, 104.096, 108.192, 112.288: the first inside, the second partly,
    // the others outside.
    const SlabFilter filter(104.096, 108.0);
    m_scans.scan(0).addSpatialFilter(&filter);
    container(0, 0).setLoadedLevel(1);

    std::vector<ScanContainerID> ids;
    const double before = Time::getTimeSinceEpochinMilliSec();
    for (int c = 0; c < 4; ++c) {
        project().calcLodForVoxelContainer(0, c, ids);
    }
    ASSERT_EQ(containersOf(ids), (std::vector<int>{0, 1}));
    EXPECT_EQ(ids[0].filterResult, AQBSpatialFilter::FILTER_INSIDE);
    EXPECT_EQ(ids[1].filterResult, AQBSpatialFilter::FILTER_PARTIAL);
    // Each view's own level; the counts by the loaded level (loaded to 1: its count; not loaded: 0).
    EXPECT_EQ(ids[0].lods[0].level, 7);
    EXPECT_EQ(ids[0].lods[1].level, 8);
    EXPECT_EQ(ids[0].lods[0].pointCount, container(0, 0).getPointsOfLevel(1));
    EXPECT_EQ(ids[1].lods[1].pointCount, 0u);
    EXPECT_EQ(container(0, 1).getWorkingSetIndex(), 1);
    EXPECT_GE(container(0, 1).getLastVisibleTime(), before);
    EXPECT_EQ(container(0, 2).getLastVisibleTime(), 0.0);
    m_scans.scan(0).removeSpatialFilter(&filter);

    // Not wanted by any view, or clipped away: nothing.
    container(0, 3).setExternalClipFlag(CLIP_FLAG_CLIPPED);
    container(0, 3).updateClipFlag();
    project().calcLodForVoxelContainer(0, 3, ids);
    EXPECT_EQ(ids.size(), 2u);
    CameraParamsView blind(0);
    PointCloudProject& p = project();
    p.removeView(*m_views[0]);
    p.removeView(*m_views[1]);
    p.addView(blind);
    project().calcLodForVoxelContainer(0, 2, ids);
    EXPECT_EQ(ids.size(), 2u);
    p.removeView(blind);

    LogCapture log;
    project().calcLodForVoxelContainer(1, 0, ids);
    project().calcLodForVoxelContainer(0, 4, ids);
    project().calcLodForVoxelContainer(0, -1, ids);
    EXPECT_EQ(ids.size(), 2u);
    EXPECT_EQ(log.texts().size(), 3u);
}

// An occluder target that draws nothing and hands back, per Map, the next of the images it was
// given (null once they run out); it notes what it was asked. The test owns it: Delete only notes.
class ScriptedOccluderTarget final : public IOccluderTarget {
public:
    void SetDevice(void*) override {}
    bool AcquireTarget(int width, int height) override
    {
        acquired.push_back({width, height});
        return acquireAnswers.empty() || acquireAnswers[(acquired.size() - 1) % acquireAnswers.size()];
    }
    void ReleaseTarget() override {}
    bool LoadTexture(int, int, int, const void*) override { return false; }
    bool SetShaderParams(int treeIndex, float pixelSize, float pointSize, float distanceNearPlane,
                         const float* nearPlaneEq) override
    {
        shaderCalls.push_back({treeIndex,
                               pixelSize,
                               pointSize,
                               distanceNearPlane,
                               {nearPlaneEq[0], nearPlaneEq[1], nearPlaneEq[2], nearPlaneEq[3]}});
        return std::find(texturedScans.begin(), texturedScans.end(), treeIndex) != texturedScans.end();
    }
    void Begin() override { ++begins; }
    void End() override { ++ends; }
    void ModelViewMatrix(const QBTransform&) override {}
    void ProjMatrix(const QBProjection&) override {}
    void DrawTriangles(const float*, const float*, const float*, int vertexCount) override
    {
        drawnVertices.push_back(vertexCount);
    }
    void* Map(int& pitch, int& reserved, int& width, int& height) override
    {
        reserved = 0;
        const std::size_t index = maps++;
        if (index >= images.size() || images[index].bytes.empty()) {
            return nullptr;
        }
        pitch = images[index].pitch;
        width = images[index].width;
        height = images[index].height;
        return images[index].data();
    }
    void UnMap() override {}
    void Delete() override { ++deletes; }
    void Clear() override {}

    struct ShaderCall {
        int treeIndex;
        float pixelSize;
        float pointSize;
        float distanceNearPlane;
        std::array<float, 4> nearPlane;
    };
    std::vector<FeedbackImage> images;
    std::vector<bool> acquireAnswers;
    std::vector<int> texturedScans;
    std::vector<std::array<int, 2>> acquired;
    std::vector<ShaderCall> shaderCalls;
    std::vector<int> drawnVertices;
    int begins = 0;
    int ends = 0;
    std::size_t maps = 0;
    int deletes = 0;
};

// The cull through a scripted target. The target outlives the project, which Deletes it.
class PointCloudProjectOcclusionCullTest : public PointCloudProjectOcclusionTest {
protected:
    void SetUp() override { Seam::setOccluderTarget(project(), &m_target); }
    void TearDown() override { Seam::setOccluderTarget(project(), nullptr); }

    std::vector<ScanContainerID> cull()
    {
        std::vector<PointCloudInformation> infos;
        project().doPerformFrustumCulling(infos);
        std::vector<ScanContainerID> ids;
        EXPECT_TRUE(project().cullUsingOccluderData(infos, ids));
        return ids;
    }

    FeedbackImage imageOf(const std::vector<FeedbackPixel>& pixels)
    {
        FeedbackImage image(static_cast<int>(pixels.size()), 1);
        for (std::size_t x = 0; x < pixels.size(); ++x) {
            image.set(static_cast<int>(x), 0, pixels[x]);
        }
        return image;
    }

    ScriptedOccluderTarget m_target;
};

TEST_F(PointCloudProjectOcclusionCullTest, EntriesComeByViewThenTheUncoveredContainersOnceWithEveryViewsLevel)
{
    // Eight cells in a row, touching: the first six covered by occluders, 6 and 7 not.
    m_scans.addScan(rowScan(8, 4.096, 64));
    coverContainers(m_scans.scan(0), 6);
    project().buildNeighbourList();
    project().setSortVisibleNodes(false);
    addViews(2);
    m_views[1]->params().width = 200;
    m_views[1]->params().height = 101;
    m_target.texturedScans = {0};
    // View 0 sees container 1 at 40 pixels (level 3 at point size 5); view 1 sees 4 at 20 (level 2)
    // and 1 at 10 (level 1).
    m_target.images.push_back(imageOf({pixelOf(0, 1, 40)}));
    m_target.images.push_back(imageOf({pixelOf(0, 4, 20), pixelOf(0, 1, 10)}));
    container(0, 1).loadTerrestialLODInternal(2, nullptr, true);
    ASSERT_EQ(container(0, 1).getLoadedLevel(), 2);

    const std::vector<ScanContainerID> ids = cull();
    // View 0: 1 and its neighbours 0 and 2. View 1: 4 and its neighbours 3 and 5 (1, 0 and 2 have
    // entries). Then the uncovered 6 and 7, once each.
    ASSERT_EQ(containersOf(ids), (std::vector<int>{1, 0, 2, 4, 3, 5, 6, 7}));
    const std::vector<std::array<int, 2>> levels = {{3, 1}, {3, 1}, {3, 1}, {0, 2},
                                                    {0, 2}, {0, 2}, {7, 8}, {7, 8}};
    for (std::size_t i = 0; i < ids.size(); ++i) {
        ASSERT_EQ(ids[i].lods.size(), 2u);
        EXPECT_EQ(ids[i].lods[0].level, levels[i][0]) << ids[i].containerIndex;
        EXPECT_EQ(ids[i].lods[1].level, levels[i][1]) << ids[i].containerIndex;
        EXPECT_EQ(container(0, ids[i].containerIndex).getWorkingSetIndex(), static_cast<int>(i));
    }
    // The counts follow the loaded level: container 1 holds level 2, the others nothing.
    EXPECT_EQ(ids[0].lods[0].pointCount, container(0, 1).getPointsOfLevel(2));
    EXPECT_EQ(ids[0].lods[1].pointCount, container(0, 1).getPointsOfLevel(1));
    for (std::size_t i = 1; i < ids.size(); ++i) {
        EXPECT_EQ(ids[i].lods[0].pointCount, 0u);
        EXPECT_EQ(ids[i].lods[1].pointCount, 0u);
    }

    // One pass per view at a third of its size, the scan drawn with the view's camera values.
    EXPECT_EQ(m_target.acquired, (std::vector<std::array<int, 2>>{{100, 80}, {66, 33}}));
    EXPECT_EQ(m_target.begins, 2);
    EXPECT_EQ(m_target.ends, 2);
    EXPECT_EQ(m_target.maps, 2u);
    ASSERT_EQ(m_target.shaderCalls.size(), 2u);
    EXPECT_EQ(m_target.shaderCalls[0].treeIndex, 0);
    EXPECT_EQ(m_target.shaderCalls[0].pixelSize, 2.5f);
    EXPECT_EQ(m_target.shaderCalls[0].pointSize, 5.0f);
    EXPECT_EQ(m_target.shaderCalls[0].distanceNearPlane, 7.0f);
    EXPECT_EQ(m_target.drawnVertices, (std::vector<int>{0, 0}));
}

TEST_F(PointCloudProjectOcclusionCullTest, ViewsWithoutACameraOrATargetGiveNothingAndTheResultIsSortedByScan)
{
    // Scan 0 has no occluders, so all of its containers are the processor's; scan 1 is covered.
    m_scans.addScan(rowScan(3, 4.096));
    m_scans.addScan(rowScan(3, 4.096));
    coverContainers(m_scans.scan(1), 3);
    m_target.texturedScans = {1};

    // No view with a camera: no pass, and nothing computed.
    CameraParamsView noCamera(5, false);
    project().addView(noCamera);
    EXPECT_TRUE(cull().empty());
    EXPECT_TRUE(m_target.acquired.empty());

    // A view whose target cannot be had gives nothing either.
    addViews(1);
    m_target.acquireAnswers = {false};
    EXPECT_TRUE(cull().empty());
    EXPECT_EQ(m_target.acquired.size(), 1u);
    EXPECT_EQ(m_target.begins, 0);

    // With the target, scan 1's image entries come before scan 0's processor entries, and the
    // sort puts them after; each container's working-set index follows its entry.
    m_target.acquireAnswers = {true};
    m_target.images.push_back(imageOf({pixelOf(1, 2, 40), pixelOf(1, 0, 40)}));
    const std::vector<ScanContainerID> ids = cull();
    ASSERT_EQ(ids.size(), 5u);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(ids[i].scanIndex, i < 3 ? 0 : 1);
        EXPECT_EQ(container(ids[i].scanIndex, ids[i].containerIndex).getWorkingSetIndex(),
                  static_cast<int>(i));
        // Record 0 belongs to the view without a camera: the processor asks it too.
        EXPECT_EQ(ids[i].lods[0].level, i < 3 ? 5 : 0);
    }

    // A Map that answers nothing skips its view's image; the uncovered containers still come.
    m_target.images.clear();
    m_target.maps = 0;
    EXPECT_EQ(cull().size(), 3u);
}

TEST_F(PointCloudProjectOcclusionCullTest, TheFramesCullingTakesTheOccluderPathOnlyWithATarget)
{
    m_scans.addScan(rowScan(3, 4.096));
    coverContainers(m_scans.scan(0), 3);
    addViews(1);
    m_target.texturedScans = {0};
    m_target.images.push_back(imageOf({pixelOf(0, 2, 40)}));
    project().setCullMethod(PointCloudProject::POINTCLOUD_CULL_OCCLUDER);

    std::vector<ScanContainerID> ids;
    project().doFrustumCullingAndLODDetermination(ids);
    EXPECT_EQ(containersOf(ids), (std::vector<int>{2}));
    EXPECT_EQ(m_target.maps, 1u);

    // Without a target the method adds nothing; setOccluderTarget still takes none.
    Seam::setOccluderTarget(project(), nullptr);
    EXPECT_EQ(m_target.deletes, 1);
    project().setOccluderTarget(&m_target);
    EXPECT_EQ(project().getOccluderTarget(), nullptr);
    ids.clear();
    project().doFrustumCullingAndLODDetermination(ids);
    EXPECT_TRUE(ids.empty());
    EXPECT_EQ(m_target.maps, 1u);
}

TEST_F(PointCloudProjectOcclusionTest, TheOctreeWalkReachesTheLeavesWhoseBoxesMeetTheContainer)
{
    m_scans.addScan(rowScan(2, 4.096));
    VoxelContainer& probe = container(0, 0);
    probe.setTransformedSVOBound(QBBox(QBVector3T<double>(0, 0, 0), QBVector3T<double>(1, 1, 1)));
    const auto node = [](double low, double high, std::uint16_t mask, std::uint32_t first,
                         std::uint32_t leaf) {
        UmbrellaOctreeData n;
        n.box = QBBox(QBVector3T<double>(low, low, low), QBVector3T<double>(high, high, high));
        n.childMask = mask;
        n.firstChildIndex = first;
        n.containerIndex = leaf;
        return n;
    };
    constexpr std::uint32_t inner = UmbrellaOctreeData::kNoContainer;
    // Root (children in octants 0, 3 and 7 at 1, 2, 3): a leaf that meets the box, an inner node
    // that meets it (children in octants 1 and 2 at 4 and 5), a leaf apart from it.
    std::vector<UmbrellaOctreeData> nodes = {
        node(-10, 10, 0b10001001, 1, inner),
        node(0.5, 2, 0, 0, 41),
        node(-1, 0.5, 0b110, 4, inner),
        node(5, 6, 0, 0, 43),
        node(0, 0.2, 0, 0, 44),
        node(0.9, 3, 0, 0, 45),
    };
    // The last node pushed is walked first.
    EXPECT_EQ(Seam::getIntersectionContainers(project(), nodes.data(), 6, &probe),
              (std::vector<int>{45, 44, 41}));

    // A child index outside the table is not followed; a table whose children lead back to the
    // root ends.
    LogCapture log;
    nodes[2].firstChildIndex = 5;
    EXPECT_EQ(Seam::getIntersectionContainers(project(), nodes.data(), 6, &probe),
              (std::vector<int>{45, 41}));
    EXPECT_EQ(log.texts().size(), 1u);
    nodes[2].firstChildIndex = 0;
    nodes[2].childMask = 0b1;
    EXPECT_EQ(Seam::getIntersectionContainers(project(), nodes.data(), 6, &probe), (std::vector<int>{41}));
    // Nothing met, or nothing to walk.
    probe.setTransformedSVOBound(QBBox(QBVector3T<double>(20, 20, 20), QBVector3T<double>(21, 21, 21)));
    EXPECT_TRUE(Seam::getIntersectionContainers(project(), nodes.data(), 6, &probe).empty());
    EXPECT_TRUE(Seam::getIntersectionContainers(project(), nullptr, 6, &probe).empty());
    EXPECT_TRUE(Seam::getIntersectionContainers(project(), nodes.data(), 0, &probe).empty());
}

} // namespace
} // namespace tessaline::test
