// The loads of a voxel container, against scan files from the independent test writer: which
// records a load reads, what it converts them to, what a failed load leaves, the segment colours,
// the time stamps, the re-projection through a scan's coordinate transformation, the raw and
// whole-prefix loads, the effects and the lock discipline between the loader and another thread.

#include "support/LogCapture.h"
#include "support/ScanFileBuilder.h"
#include "support/TempDir.h"
#include "support/TestEngineState.h"
#include <tessaline/core/QBWorldCoordInfo.h>
#include <tessaline/core/ekViewport.h>
#include <tessaline/filters/PointRegionManager.h>
#include <tessaline/filters/ekLayer.h>
#include <tessaline/filters/ekPointSelectionManager.h>
#include <tessaline/project/PointCloudProject.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/QBMemoryMapFile.h>
#include <spatialref/QBSpatialReference.h>
#include <utility/Filesystem.h>
#include <utility/QBMutex.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::BuiltContainer;
using tessaline::test::BuiltScanFile;
using tessaline::test::LogCapture;
using tessaline::test::ScanFileDescription;
using tessaline::test::ScanFilePoint;
using tessaline::test::ScanKind;
using tessaline::test::TempDir;
using tessaline::test::TestEngineState;

// A host's engine state with an active viewport.
class ViewportEngineState : public TestEngineState {
public:
    // Stores the bare pointer without taking ownership. OpenedScan keeps the viewport in its own
    // unique_ptr, declared after the state, so the viewport is destroyed before the state that
    // points at it.
    void installViewport(ekViewport* viewport) { m_activeViewport = viewport; }
};

// A scan file written by the test writer and opened.
class OpenedScan {
public:
    // Writes the described file, then opens it with the engine's reader. A constructor cannot use
    // the ASSERT macros, which return from the enclosing function, so the result stays in openCode
    // for the test body to check before it touches a container.
    explicit OpenedScan(const ScanFileDescription& description)
    {
        built = tessaline::test::writeScanFile(description, dir.file("scan.tsl"));
        path = Filesystem::fromNativePath(built.path);
        // The scan is handed the address of state. Members are destroyed in reverse order of
        // declaration, so the scan goes first, then the viewport, then the state and last the
        // directory holding the file. Keep the declarations in this order.
        scan = std::make_unique<VoxelTreeRunTime>(&state);
        openCode = scan->loadFromMedium(path);
    }

    // Dereferences the looked-up pointer without a check, so the open must have succeeded and the
    // index must exist. The same index passed to stored() gives the writer's record of that
    // container, and the tests compare the two.
    VoxelContainer& container(int index = 0) { return *scan->getVoxelOrignalVoxelContainerAt(index); }
    const BuiltContainer& stored(int index = 0) const
    {
        return built.containers[static_cast<std::size_t>(index)];
    }

    // Writes the (changed) bytes over the scan file in place: open handles read the new bytes.
    void rewrite(const std::vector<unsigned char>& bytes) const
    {
        // The string is built from an iterator range, so zero bytes in the binary data are kept.
        // The callers pass an edited copy of built.bytes with the same length, which keeps the
        // offsets in the stored description true.
        dir.write("scan.tsl", std::string(bytes.begin(), bytes.end()));
    }
    // Cuts the file at a byte size. Tests derive the size from pointDataOffset and the 16 bytes of
    // a record, so a chosen record becomes the first one that cannot be read whole.
    void truncate(std::uint64_t size) const { std::filesystem::resize_file(built.path, size); }

    // Installs a viewport showing the display type and the show-segment flag.
    void showOnViewport(int displayType, bool showSegments)
    {
        // Has to run before the load whose colours are under test. A second call destroys the
        // earlier viewport before the state is given the new one.
        viewport = std::make_unique<ekViewport>(&state, L"view", 0);
        viewport->setPointCloudDisplayType(displayType);
        viewport->testSetShowSegment(showSegments);
        state.installViewport(viewport.get());
    }

    TempDir dir;
    ViewportEngineState state;
    std::unique_ptr<ekViewport> viewport;
    BuiltScanFile built;
    std::wstring path;
    std::unique_ptr<VoxelTreeRunTime> scan;
    QBCode openCode = 0;
};

// Packs the channels with red in the top byte and alpha in the lowest: red 1, green 2, blue 3,
// alpha 4 give 0x01020304. Without intensity the low byte is 1, whatever alpha is stored. The
// casts come before the shifts because a red of 128 or more, shifted by 24 as an int, would reach
// the sign bit.
std::uint32_t colourWord(const ScanFilePoint& p, bool hasIntensity)
{
    return static_cast<std::uint32_t>(p.red) << 24 | static_cast<std::uint32_t>(p.green) << 16 |
           static_cast<std::uint32_t>(p.blue) << 8 | (hasIntensity ? p.alpha : 1u);
}

// What a loader makes of a stored point, built with the record setters alone.
VoxelTerrestialPoint expectedTerrestrial(const ScanFilePoint& p, bool hasIntensity)
{
    VoxelTerrestialPoint point;
    point.setWorldCoord(p.x, p.y, p.z);
    point.setNormalIndex(p.normalIndex);
    point.setColor(colourWord(p, hasIntensity));
    point.setFiltered(p.deleted);
    return point;
}

// The lidar counterpart narrows the position to float and takes the colour as four separate
// channels instead of one word, with the same rule for alpha: the stored value with intensity,
// otherwise 1. It also carries the lidar classification, which the terrestrial expectation does
// not set.
VoxelLidarPoint expectedLidar(const ScanFilePoint& p, bool hasIntensity)
{
    VoxelLidarPoint point;
    point.setWorldCoord(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z));
    point.setRGBA({p.red, p.green, p.blue, static_cast<std::uint8_t>(hasIntensity ? p.alpha : 1)});
    point.setNormalIndex(p.normalIndex);
    point.setLidarClassification(p.lidarClassification);
    point.setFiltered(p.deleted);
    return point;
}

// Two levels with 0 < count(low) < count(high), the lowest such pair from level 1 on.
struct LevelPair {
    int low = 0;
    int high = 0;
};

// Starts at level 1 because a loaded level 0 is read again from its first record, which would hide
// whether a load appends. With running counts 0, 4, 4, 9 the search skips level 2, which adds
// nothing to level 1, and returns {1, 3}. No such pair gives nullopt, and the tests assert on that
// so that they do not run without an append to look at.
std::optional<LevelPair> growingLevels(const BuiltContainer& container)
{
    for (int low = 1; low + 1 < container.numLevels; ++low) {
        for (int high = low + 1; high < container.numLevels; ++high) {
            if (container.lodPointCounts[static_cast<std::size_t>(low)] > 0 &&
                container.lodPointCounts[static_cast<std::size_t>(high)] >
                    container.lodPointCounts[static_cast<std::size_t>(low)]) {
                return LevelPair{low, high};
            }
        }
    }
    return std::nullopt;
}

// The counts are running totals: a level's count is the number of records from the start of the
// container that make up that level. Going from level low to level high therefore brings
// count(high) - count(low) new records.
std::uint32_t count(const BuiltContainer& container, int level)
{
    return container.lodPointCounts[static_cast<std::size_t>(level)];
}

// Overwrites the colour word of stored records [first, end) of a container in the file's bytes.
void markColours(std::vector<unsigned char>& bytes, const BuiltContainer& container, std::uint32_t first,
                 std::uint32_t end, std::uint32_t colour)
{
    // Works on the copy in memory; the file changes when the bytes go through rewrite(). A record
    // takes 16 bytes and its colour word starts at byte 8, so record 2 is changed at
    // pointDataOffset + 40. The word is stored lowest byte first: 0x01020304 becomes 04 03 02 01.
    // The end index is exclusive.
    for (std::uint32_t i = first; i < end; ++i) {
        unsigned char* word = bytes.data() + container.pointDataOffset + 16ull * i + 8;
        for (int b = 0; b < 4; ++b) {
            word[b] = static_cast<unsigned char>(colour >> (8 * b));
        }
    }
}

// One container keeps the numbers easy to follow: the finest level of a description with 40 points
// loads 40 points, and index 0 of container() and stored() is the container under test.
ScanFileDescription singleContainer(ScanKind kind, int points, std::uint64_t seed = 3)
{
    return ScanFileDescription::grid(kind, 1, points, seed);
}

TEST(VoxelContainerLoading, APrefixAppendReadsOnlyTheNewRecordsAndItsEffectsStartThere)
{
    OpenedScan opened(singleContainer(ScanKind::Terrestrial, 300));
    ASSERT_EQ(opened.openCode, QBCodes::SUCCESS);
    const BuiltContainer& stored = opened.stored();
    const std::optional<LevelPair> levels = growingLevels(stored);
    ASSERT_TRUE(levels.has_value());
    const std::uint32_t already = count(stored, levels->low);
    const std::uint32_t total = count(stored, levels->high);
    VoxelContainer& container = opened.container();
    // The test passes its own open handle to both loads. Other tests pass nullptr, which leaves it
    // to the load to open the scan file.
    QBMemoryMapFile file{QBString(opened.path)};
    ASSERT_TRUE(file.createFileHandleOnlyRead());

    container.loadTerrestialLODInternal(levels->low, &file, true);
    ASSERT_EQ(container.getTerrestialPoints().size(), already);
    EXPECT_EQ(container.getFirstNewPoint(), 0u);
    EXPECT_EQ(container.getLoadedLevel(), levels->low);
    EXPECT_EQ(container.getDrawnLevel(), levels->low);

    // The loaded points carry clip bits from a partial clip; the clip stack (empty now) must reset
    // only the points the next load brings.
    container.setInternalClipFlag(CLIP_FLAG_PARTIAL);
    // Sets a clip bit on each held point by hand. After the second load these bits must still be
    // there, while the new points must come out unclipped, which shows where the clip effect
    // began.
    for (VoxelTerrestialPoint& point : container.getTerrestialPoints()) {
        point.setClipped(true);
    }
    // The records already held are changed in the file: a load that read them again would show it.
    std::vector<unsigned char> bytes = opened.built.bytes;
    markColours(bytes, stored, 0, already, 0x01020304u);
    opened.rewrite(bytes);

    // This load must take records already to total - 1 from the file and leave the ones before
    // them alone. With counts of 4 and 9 it reads five records and reports 4 as the first new
    // point.
    container.loadTerrestialLODInternal(levels->high, &file, true);
    EXPECT_EQ(container.getFirstNewPoint(), already);
    EXPECT_EQ(container.getLoadedLevel(), levels->high);
    EXPECT_EQ(container.getDrawnLevel(), levels->high);
    EXPECT_EQ(container.getInternalClipFlag(), CLIP_FLAG_KEPT);
    const std::vector<VoxelTerrestialPoint>& points = container.getTerrestialPoints();
    ASSERT_EQ(points.size(), total);
    ASSERT_EQ(container.getSideBuffer().size(), total);
    for (std::uint32_t i = 0; i < total; ++i) {
        // The expectation comes from the points as first written, not from the changed bytes. A
        // held record read a second time would show the colour 0x01020304 and fail here.
        VoxelTerrestialPoint expected = expectedTerrestrial(stored.storedPoints[i], true);
        expected.setClipped(i < already);
        ASSERT_EQ(points[i], expected) << i;
        // The side buffer grows with the points even when the scan stores no segment ids; the
        // entries then hold kNoSegmentId, so that one index serves both buffers.
        ASSERT_EQ(container.getSideBuffer()[i], VoxelContainer::kNoSegmentId) << i;
    }
}

// Level 0 is the exception to appending: a load that finds level 0 in place starts over at record
// 0. Both a repeat of level 0 and a step up to level 1 are tried. The new points replace the held
// ones, so the size is count(next) and not count(0) + count(next).
TEST(VoxelContainerLoading, ALoadedLevelZeroIsReadAgain)
{
    for (const int next : {0, 1}) {
        SCOPED_TRACE(next);
        OpenedScan opened(singleContainer(ScanKind::Terrestrial, 120));
        ASSERT_EQ(opened.openCode, QBCodes::SUCCESS);
        const BuiltContainer& stored = opened.stored();
        VoxelContainer& container = opened.container();
        container.loadTerrestialLODInternal(0, nullptr, true);
        ASSERT_EQ(container.getTerrestialPoints().size(), count(stored, 0));
        ASSERT_EQ(container.getLoadedLevel(), 0);

        std::vector<unsigned char> bytes = opened.built.bytes;
        markColours(bytes, stored, 0, count(stored, 0), 0x0A0B0C0Du);
        opened.rewrite(bytes);
        // The 99 is a marker no load of this scan would leave. Finding 0 afterwards proves that
        // the second load set the first new point itself.
        container.setFirstNewPoint(99);
        container.loadTerrestialLODInternal(next, nullptr, true);

        EXPECT_EQ(container.getFirstNewPoint(), 0u);
        EXPECT_EQ(container.getLoadedLevel(), next);
        ASSERT_EQ(container.getTerrestialPoints().size(), count(stored, next));
        // The changed colour must appear here, the reverse of the append test: point 0 was already
        // in memory and still had to be fetched from the file again.
        EXPECT_EQ(container.getTerrestialPoints()[0].getColor(), 0x0A0B0C0Du);
    }
}

// Asking for the loaded level or a coarser one reads nothing and drops nothing. The first new
// point moves to the end of the held points, meaning that none is new. If high holds 9 points and
// low holds 4, both requests give 9, not 4.
TEST(VoxelContainerLoading, ALevelAlreadyCoveredOnlyMovesTheFirstNewPoint)
{
    OpenedScan opened(singleContainer(ScanKind::Lidar, 200));
    ASSERT_EQ(opened.openCode, QBCodes::SUCCESS);
    const std::optional<LevelPair> levels = growingLevels(opened.stored());
    ASSERT_TRUE(levels.has_value());
    VoxelContainer& container = opened.container();
    container.loadLidarLODInternal(levels->high, nullptr, true);
    const std::vector<VoxelLidarPoint> before = container.getLidarPoints();

    for (const int level : {levels->high, levels->low}) {
        // Reset to 7 before each request, so that the second pass cannot succeed on the value the
        // first one left behind.
        container.setFirstNewPoint(7);
        container.loadLidarLODInternal(level, nullptr, true);
        EXPECT_EQ(container.getFirstNewPoint(), count(opened.stored(), levels->high)) << level;
        EXPECT_EQ(container.getLoadedLevel(), levels->high);
        EXPECT_EQ(container.getLidarPoints(), before);
    }
}

// Levels run from 0 to 31. A refused level leaves the container as it was: first new point 5,
// loaded level -1, no points. Both ends of the range are tried, with 32 and 40 above it and -1
// below.
TEST(VoxelContainerLoading, ALevelOutsideTheTableIsRefused)
{
    OpenedScan opened(singleContainer(ScanKind::Terrestrial, 50));
    ASSERT_EQ(opened.openCode, QBCodes::SUCCESS);
    VoxelContainer& container = opened.container();
    container.setFirstNewPoint(5);
    // The capture has to exist before the calls whose messages are checked further down.
    LogCapture log;
    container.loadTerrestialLODInternal(32, nullptr, true);
    container.loadLidarLODInternal(-1, nullptr, true);
    // Both outputs start at 1 so that the zeros checked afterwards must have been written by the
    // refused call. A caller that ignores the message then sees an empty block and has nothing to
    // read.
    std::uint64_t offset = 1;
    int size = 1;
    container.getLODInternalLoadInfo(40, offset, size);
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(size, 0);
    EXPECT_TRUE(container.loadLODPointToPointList(32, nullptr).empty());
    EXPECT_EQ(container.getFirstNewPoint(), 5u);
    EXPECT_EQ(container.getLoadedLevel(), -1);
    EXPECT_TRUE(container.getTerrestialPoints().empty());
    EXPECT_TRUE(log.contains(L"Error --> VoxelContainer::loadTerrestialLODInternal(): expected a level of "
                             L"detail from 0 to 31, got 32"));
    EXPECT_TRUE(log.contains(L"Error --> VoxelContainer::loadLidarLODInternal(): expected a level of detail "
                             L"from 0 to 31, got -1"));
    EXPECT_TRUE(log.contains(L"Error --> VoxelContainer::getLODInternalLoadInfo(): expected a level of "
                             L"detail from 0 to 31, got 40"));
}

TEST(VoxelContainerLoading, AContainerWithoutPointsReadsNothing)
{
    // No record: every count is 0, and a load must not even look for a file.
    TestEngineState state;
    // Built directly on a scan that never opened a file, so there is no path a load could use.
    VoxelTreeRunTime scan(&state);
    VoxelContainer container(&scan);
    container.setFirstNewPoint(9);
    container.loadTerrestialLODInternal(3, nullptr, true);
    container.loadLidarLODInternal(3, nullptr, true);
    EXPECT_EQ(container.getFirstNewPoint(), 9u);
    EXPECT_EQ(container.getLoadedLevel(), -1);
    // The drawn level of 0 is the value from construction, while the loaded level starts at -1.
    // The loads with no records to fetch leave both alone.
    EXPECT_EQ(container.getDrawnLevel(), 0);
    // Complete at level 3 although nothing was loaded, because no point is missing. A container
    // that does have points reports false before its first load, as
    // IsCompleteComparesWithTheLoadedLevel checks.
    EXPECT_TRUE(container.isComplete(3));
}

// Each case loads a coarse level with success, breaks one source of data, then asks for a finer
// level. The points, segment ids and time stamps belong together, so a failure in one of them must
// leave all the buffers and both levels as the first load left them.
TEST(VoxelContainerLoading, AFailedReadAppendsNothing)
{
    struct Case {
        // Shown through SCOPED_TRACE, so a failed check names the case it belongs to.
        const char* what;
        ScanKind kind;
        bool segments;
        bool timeStamps;
        // Breaks the file or the container after the first load.
        void (*breakIt)(OpenedScan&, std::uint32_t already, std::uint32_t total);
        // True passes an already open handle to both loads; false passes nullptr and makes each
        // load open the file itself.
        bool givenFile;
    };
    // The breakIt entries are lambdas without captures, which is what lets them convert to the
    // plain function pointer in Case. Whatever they need comes in through the arguments.
    const std::vector<Case> cases = {
        {"points cut short", ScanKind::Terrestrial, true, false,
         [](OpenedScan& o, std::uint32_t, std::uint32_t total) {
             // The last record wanted loses its final byte. The records before it are still whole,
             // yet none of them may be appended.
             o.truncate(o.stored().pointDataOffset + 16ull * total - 1);
         },
         true},
        {"segment ids past the end", ScanKind::Terrestrial, true, false,
         [](OpenedScan& o, std::uint32_t, std::uint32_t) {
             // Four bytes are left behind this offset, room for two 16-bit ids. The points
             // themselves can still be read, so the case shows that points without their ids are
             // not kept.
             o.container().setSegmentIdOffset(o.built.bytes.size() - 4);
         },
         true},
        {"lidar points cut short", ScanKind::Lidar, false, true,
         [](OpenedScan& o, std::uint32_t already, std::uint32_t) {
             // The held records stay whole and the first new one is cut in half, at 8 of its 16
             // bytes.
             o.truncate(o.stored().pointDataOffset + 16ull * already + 8);
         },
         false},
        {"time stamps past the end", ScanKind::Lidar, false, true,
         [](OpenedScan& o, std::uint32_t, std::uint32_t) {
             // One 8-byte stamp fits behind this offset. As with the segment ids, readable points
             // must be dropped when their stamps cannot be read.
             o.container().setTimeStampOffset(o.built.bytes.size() - 8);
         },
         true},
        {"scan file gone", ScanKind::Lidar, false, true,
         [](OpenedScan& o, std::uint32_t, std::uint32_t) { std::filesystem::remove(o.built.path); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScanFileDescription description = singleContainer(c.kind, 250);
        description.segments = c.segments;
        description.timeStamps = c.timeStamps;
        OpenedScan opened(description);
        ASSERT_EQ(opened.openCode, QBCodes::SUCCESS);
        const std::optional<LevelPair> levels = growingLevels(opened.stored());
        ASSERT_TRUE(levels.has_value());
        const std::uint32_t already = count(opened.stored(), levels->low);
        const std::uint32_t total = count(opened.stored(), levels->high);
        VoxelContainer& container = opened.container();
        const bool lidar = c.kind == ScanKind::Lidar;
        // Picks the loader for the kind of the case, so that the steps below are written once for
        // both.
        const auto load = [&](int level, QBMemoryMapFile* file) {
            if (lidar) {
                container.loadLidarLODInternal(level, file, true);
            } else {
                container.loadTerrestialLODInternal(level, file, true);
            }
        };
        // Stays empty when the case gives no file, and file.get() then passes a null pointer to
        // the loads.
        std::unique_ptr<QBMemoryMapFile> file;
        if (c.givenFile) {
            file = std::make_unique<QBMemoryMapFile>(QBString(opened.path));
            ASSERT_TRUE(file->createFileHandleOnlyRead());
        }
        load(levels->low, file.get());
        ASSERT_EQ(container.getLoadedLevel(), levels->low);
        // Copies of all four buffers, taken by value before anything is broken. The buffers the
        // kind does not use are compared as well, so a stray write into them would show.
        const std::vector<VoxelTerrestialPoint> terrestrial = container.getTerrestialPoints();
        const std::vector<VoxelLidarPoint> lidarPoints = container.getLidarPoints();
        const std::vector<std::uint16_t> side = container.getSideBuffer();
        const std::vector<std::uint64_t> stamps = container.getTimeStamps();
        ASSERT_EQ(lidar ? lidarPoints.size() : terrestrial.size(), already);

        c.breakIt(opened, already, total);
        load(levels->high, file.get());

        // The first load left 0 here. After the failed one the value must be the end of the held
        // points, so that a caller handling new points from that index finds none.
        EXPECT_EQ(container.getFirstNewPoint(), already);
        EXPECT_EQ(container.getLoadedLevel(), levels->low);
        EXPECT_EQ(container.getDrawnLevel(), levels->low);
        EXPECT_EQ(container.getTerrestialPoints(), terrestrial);
        EXPECT_EQ(container.getLidarPoints(), lidarPoints);
        EXPECT_EQ(container.getSideBuffer(), side);
        EXPECT_EQ(container.getTimeStamps(), stamps);
        // Neither lock is left held.
        ASSERT_TRUE(container.getPointLock().tryLock());
        container.getPointLock().unlock();
        ASSERT_TRUE(container.getFileLock().tryLock());
        container.getFileLock().unlock();
    }
}

// While segments are shown, each load replaces the whole buffer, because the colour of a held
// point may depend on a setting that has changed since. Appending would leave old colours in front
// of new ones.
TEST(VoxelContainerLoading, ShowingSegmentsReloadsWholeAndColoursBySegment)
{
    // Ids chosen for the palette: entry ((id + 1) x 3) mod 255, so 0 and 85 share entry 3, 84 gets
    // entry 0 (white).
    const std::vector<std::uint16_t> ids = {0, 84, 85, 1, 254, 65535, 7};
    struct Case {
        int displayType;
        bool showSegments;
        bool hasIntensity;
        bool segments;
    };
    // Segment colouring is reached in two ways: display type 5 with the flag off, or display type
    // 2 with the flag on. Each is tried with and without intensity, since that decides the alpha.
    const std::vector<Case> cases = {
        {5, false, true, true},
        {5, false, false, true},
        {2, true, true, true},
        {2, true, false, true},
        // Whole reloads without segment ids keep the stored colours.
        {5, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.displayType << " " << c.showSegments << " " << c.hasIntensity << " " << c.segments);
        ScanFileDescription description = singleContainer(ScanKind::Terrestrial, 200);
        description.hasIntensity = c.hasIntensity;
        description.segments = c.segments;
        // Deals the seven ids out in turn, so points 0, 7 and 14 share id 0. The checks below take
        // each id from storedPoints, which is in file order, and not from this index.
        for (std::size_t i = 0; i < description.containers[0].points.size(); ++i) {
            description.containers[0].points[i].segmentId = ids[i % ids.size()];
        }
        OpenedScan opened(description);
        ASSERT_EQ(opened.openCode, QBCodes::SUCCESS);
        // The viewport is installed after the scan is opened and before the first load, which is
        // when the setting matters.
        opened.showOnViewport(c.displayType, c.showSegments);
        const BuiltContainer& stored = opened.stored();
        const std::optional<LevelPair> levels = growingLevels(stored);
        ASSERT_TRUE(levels.has_value());
        VoxelContainer& container = opened.container();

        // Goes up and then down again. The step back to low must shrink the buffer and lower the
        // loaded level, unlike the plain case, where a covered level leaves the finer points in
        // place.
        for (const int level : {levels->low, levels->high, levels->low}) {
            container.loadTerrestialLODInternal(level, nullptr, true);
            EXPECT_EQ(container.getFirstNewPoint(), 0u) << level;
            EXPECT_EQ(container.getLoadedLevel(), level);
            const std::uint32_t total = count(stored, level);
            ASSERT_EQ(container.getTerrestialPoints().size(), total);
            ASSERT_EQ(container.getSideBuffer().size(), total);
            for (std::uint32_t i = 0; i < total; ++i) {
                const ScanFilePoint& p = stored.storedPoints[i];
                // A point coloured by its segment does not keep its stored alpha: it gets 255 when
                // the scan has intensity and 1 when it has not. The stored alpha is used in the
                // case without segment ids, through colourWord.
                const std::uint32_t alpha = c.hasIntensity ? 255u : 1u;
                std::uint32_t expected = colourWord(p, c.hasIntensity);
                if (c.segments) {
                    // The 1u makes the sum a 32-bit unsigned value, so the largest id does not
                    // wrap. For id 7 the entry is 8 x 3 = 24.
                    const QBVector3T<float> rgb = PointRegionManager::getDefaultRegionColorForIndex(
                        static_cast<int>(((p.segmentId + 1u) * 3u) % 255u));
                    expected = static_cast<std::uint32_t>(rgb.x) << 24 |
                               static_cast<std::uint32_t>(rgb.y) << 16 |
                               static_cast<std::uint32_t>(rgb.z) << 8 | alpha;
                }
                ASSERT_EQ(container.getTerrestialPoints()[i].getColor(), expected) << i;
                ASSERT_EQ(container.getSideBuffer()[i],
                          c.segments ? p.segmentId : VoxelContainer::kNoSegmentId);
            }
        }
        // The palette entries named above, whatever the table's other rows hold.
        if (c.segments) {
            // The loop above takes its colours from the same palette function, so a changed table
            // would pass there. Here two entries are pinned to literal values: entry 3 is red 0,
            // green 255, blue 255, and entry 0 is white.
            const std::uint32_t alpha = c.hasIntensity ? 255u : 1u;
            // The bound is the count of the low level because the last load above went back to it,
            // and the buffer holds no more points than that.
            for (std::uint32_t i = 0; i < count(stored, levels->low); ++i) {
                const std::uint16_t id = stored.storedPoints[i].segmentId;
                const std::uint32_t colour = container.getTerrestialPoints()[i].getColor();
                if (id == 0 || id == 85) {
                    EXPECT_EQ(colour, 0x00FFFF00u | alpha) << id;
                } else if (id == 84) {
                    EXPECT_EQ(colour, 0xFFFFFF00u | alpha) << id;
                }
            }
        }
    }
}

// The alpha byte carries the intensity. A scan without intensity gets 1 from both loaders, even
// though its records store 200.
TEST(VoxelContainerLoading, AlphaIsOneWithoutIntensity)
{
    for (const ScanKind kind : {ScanKind::Terrestrial, ScanKind::Lidar}) {
        for (const bool hasIntensity : {true, false}) {
            SCOPED_TRACE(::testing::Message() << (kind == ScanKind::Lidar) << " " << hasIntensity);
            ScanFileDescription description = singleContainer(kind, 40);
            description.hasIntensity = hasIntensity;
            for (ScanFilePoint& p : description.containers[0].points) {
                p.alpha = 200;
            }
            OpenedScan opened(description);
            ASSERT_EQ(opened.openCode, QBCodes::SUCCESS);
            VoxelContainer& container = opened.container();
            // Levels count from 0, so the finest is numLevels - 1, and its running total covers
            // all 40 points.
            const int finest = opened.stored().numLevels - 1;
            const std::uint8_t alpha = hasIntensity ? 200 : 1;
            if (kind == ScanKind::Lidar) {
                container.loadLidarLODInternal(finest, nullptr, true);
                ASSERT_EQ(container.getLidarPoints().size(), 40u);
                for (const VoxelLidarPoint& point : container.getLidarPoints()) {
                    ASSERT_EQ(point.getRGBA().w, alpha);
                }
            } else {
                container.loadTerrestialLODInternal(finest, nullptr, true);
                ASSERT_EQ(container.getTerrestialPoints().size(), 40u);
                for (const VoxelTerrestialPoint& point : container.getTerrestialPoints()) {
                    ASSERT_EQ(point.getRGBA().w, alpha);
                }
            }
        }
    }
}

// A deletion stored in the file must show in three places: the filtered bit of the point, the flag
// of the container and the flag of the scan. Every third point is deleted, 20 of the 60, so kept
// and deleted points sit side by side.
TEST(VoxelContainerLoading, ADeletedRecordIsFilteredAndMarksContainerAndScan)
{
    for (const ScanKind kind : {ScanKind::Terrestrial, ScanKind::Lidar}) {
        ScanFileDescription description = singleContainer(kind, 60);
        for (std::size_t i = 0; i < description.containers[0].points.size(); i += 3) {
            description.containers[0].points[i].deleted = true;
        }
        OpenedScan opened(description);
        ASSERT_EQ(opened.openCode, QBCodes::SUCCESS);
        VoxelContainer& container = opened.container();
        const BuiltContainer& stored = opened.stored();
        const int finest = stored.numLevels - 1;
        if (kind == ScanKind::Lidar) {
            container.loadLidarLODInternal(finest, nullptr, true);
        } else {
            container.loadTerrestialLODInternal(finest, nullptr, true);
        }
        for (std::size_t i = 0; i < stored.storedPoints.size(); ++i) {
            const bool filtered = kind == ScanKind::Lidar ? container.getLidarPoints()[i].isFiltered()
                                                          : container.getTerrestialPoints()[i].isFiltered();
            // The writer's deleted flag is compared in file order, so a flag landing on a
            // neighbouring point fails here, not just a wrong total.
            ASSERT_EQ(filtered, stored.storedPoints[i].deleted) << i;
        }
        EXPECT_TRUE(container.getHasPeristentDeletedPts());
        EXPECT_TRUE(opened.scan->getHasPeristentDeletedPts());
    }
}

// Time stamps live in a block of their own, 8 bytes each, and must grow in step with the points.
// The second load has to start at timeStampOffset + 8 x already; with 4 stamps held that is 32
// bytes into the block.
TEST(VoxelContainerLoading, LidarTimeStampsAppendFromTheirOffset)
{
    ScanFileDescription description = singleContainer(ScanKind::Lidar, 300);
    description.timeStamps = true;
    OpenedScan opened(description);
    ASSERT_EQ(opened.openCode, QBCodes::SUCCESS);
    const BuiltContainer& stored = opened.stored();
    // An offset of 0 would mean that the writer stored no stamps, and the rest of the test would
    // have nothing to compare.
    ASSERT_NE(stored.timeStampOffset, 0u);
    const std::optional<LevelPair> levels = growingLevels(stored);
    ASSERT_TRUE(levels.has_value());
    const std::uint32_t already = count(stored, levels->low);
    const std::uint32_t total = count(stored, levels->high);
    VoxelContainer& container = opened.container();
    EXPECT_EQ(container.getTimeStampOffset(), stored.timeStampOffset);

    container.loadLidarLODInternal(levels->low, nullptr, true);
    ASSERT_EQ(container.getTimeStamps().size(), already);
    // The stamps already held change in the file; the next load must read from entry `already`.
    std::vector<unsigned char> bytes = opened.built.bytes;
    for (std::uint32_t i = 0; i < already; ++i) {
        // XOR with 0xFF changes the byte whatever its value, so each held stamp is sure to differ
        // from the file.
        bytes[stored.timeStampOffset + 8ull * i] ^= 0xFF;
    }
    opened.rewrite(bytes);

    container.loadLidarLODInternal(levels->high, nullptr, true);
    ASSERT_EQ(container.getTimeStamps().size(), total);
    ASSERT_EQ(container.getLidarPoints().size(), total);
    for (std::uint32_t i = 0; i < total; ++i) {
        // Compared with the stamps as first written. A load that read the held ones again would
        // bring in the altered bytes.
        ASSERT_EQ(container.getTimeStamps()[i], stored.storedPoints[i].timeStamp) << i;
        ASSERT_EQ(container.getLidarPoints()[i], expectedLidar(stored.storedPoints[i], true)) << i;
    }
}

// A coordinate transformation that moves every world position 10 m along x, and fails (when
// asked) for positions beyond a given x.
class ShiftingReference : public QBSpatialReference {
public:
    // By default the reference is valid and does not fail. Passing false for valid makes a
    // reference that must be ignored; passing an x limit makes some points fail while others
    // succeed.
    explicit ShiftingReference(bool valid = true, std::optional<double> failBeyondX = std::nullopt)
        : m_valid(valid), m_failBeyondX(failBeyondX)
    {
    }
    int setCoordinateSystem(const std::wstring&, const std::wstring&, bool) override { return kSuccess; }
    bool isValid() const override { return m_valid; }
    bool transform(QBVector3T<double>& point) const override
    {
        // Returns before the shift, so a point that fails is left as it came in. The comparison is
        // strict: a point exactly at the limit is still moved.
        if (m_failBeyondX && point.x > *m_failBeyondX) {
            return false;
        }
        point.x += 10.0;
        return true;
    }
    // Moves the box by the same 10 m and does not look at the x limit, so a box is shifted even
    // where single points would fail.
    bool transformBounds(const QBBox& box, QBBox& transformed) const override
    {
        transformed = box;
        transformed.translate(QBVector3T<double>(10.0, 0.0, 0.0));
        return true;
    }

private:
    bool m_valid;
    std::optional<double> m_failBeyondX;
};

// A lidar scan turned 90 degrees about z and moved, with a to-global transform turned 90 degrees
// about y and a geo reference: the world shift (10, 0, 0) becomes (0, 0, +-10) in the global
// frame and stays along z in the scan's frame. Leaving out the world steps would shift along y.
struct ReprojectedLidarScan {
    // The scan is opened first; the geo reference and the to-global transform are set on the state
    // afterwards, before a test loads points or asks for a transformed box.
    ReprojectedLidarScan() : opened(makeDescription())
    {
        opened.state.getWorldCoordInfo()->setGeoReference(QBVector3T<double>(500.0, -300.0, 20.0));
        opened.state.getWorldCoordInfo()->setToGlobalFromWorld(
            QBTransform(QBRotationMatrix::rotY(std::numbers::pi / 2), QBVector3T<double>(3.0, 4.0, 5.0)));
    }

    static ScanFileDescription makeDescription()
    {
        // Two containers, so that a test can check what happens across a whole scan, such as a
        // warning that must appear once.
        ScanFileDescription description = ScanFileDescription::grid(ScanKind::Lidar, 2, 150, 5);
        description.translation = {1000.0, 2000.0, 30.0};
        description.rotation = {0.0, 0.0, 90.0};
        return description;
    }

    // The offset a re-projected point must get: its stored offset moved by the world shift taken
    // back through the to-global transform and the scan's transform, in millimetres.
    QBVector3T<double> expectedShiftMillimetres() const
    {
        // The shift is a direction, not a position, so just the rotations apply and the
        // translations of both transforms stay out. World (10, 0, 0) turns to 10 m along z in the
        // global frame; undoing the scan's turn about z leaves it there, and the factor 1000 makes
        // it 10000 mm.
        const QBVector3T<double> worldShift(10.0, 0.0, 0.0);
        const QBVector3T<double> globalShift =
            opened.state.getToGlobalFromWorldTransform().rotateOnly(worldShift);
        QBTransform scanInverse;
        // EXPECT and not ASSERT, because an ASSERT macro cannot be used in a function that returns
        // a value.
        EXPECT_TRUE(opened.scan->getTransform().tryGetInverse(scanInverse));
        return scanInverse.rotateOnly(globalShift) * 1000.0;
    }

    OpenedScan opened;
};

// Compares offsets in millimetres, measured from the corner of the container's cell. The tolerance
// is a little above one float step of 1/32 = 0.03125 mm at this size, so a rounding by one step
// passes and a wrong frame does not.
void expectShifted(const VoxelLidarPoint& point, const ScanFilePoint& stored, const QBVector3T<double>& shift)
{
    const QBVector3T<float> offset = point.getWorldCoord();
    // Floats near 2^18 hold steps of 1/32 mm.
    EXPECT_NEAR(offset.x, stored.x + shift.x, 0.05);
    EXPECT_NEAR(offset.y, stored.y + shift.y, 0.05);
    EXPECT_NEAR(offset.z, stored.z + shift.z, 0.05);
}

TEST(VoxelContainerLoading, LidarPointsAreReprojectedThroughTheScansTransformation)
{
    ReprojectedLidarScan fixture;
    OpenedScan& opened = fixture.opened;
    ASSERT_EQ(opened.openCode, QBCodes::SUCCESS);
    // The scan takes ownership of the reference. It is set before the first load because the
    // points are converted while they are loaded.
    opened.scan->setCorventTransformation(std::make_unique<ShiftingReference>());
    const QBVector3T<double> shift = fixture.expectedShiftMillimetres();
    // The shift left x: the world steps were taken.
    ASSERT_NEAR(std::abs(shift.z), 10000.0, 1e-6);
    ASSERT_NEAR(shift.x, 0.0, 1e-6);
    ASSERT_NEAR(shift.y, 0.0, 1e-6);

    const std::optional<LevelPair> levels = growingLevels(opened.stored());
    ASSERT_TRUE(levels.has_value());
    VoxelContainer& container = opened.container();
    LogCapture log;
    // Two loads, so that both the first points and the appended ones go through the conversion.
    // Points converted twice would end up shifted by 20 m.
    container.loadLidarLODInternal(levels->low, nullptr, true);
    container.loadLidarLODInternal(levels->high, nullptr, true);
    const std::uint32_t total = count(opened.stored(), levels->high);
    ASSERT_EQ(container.getLidarPoints().size(), total);
    for (std::uint32_t i = 0; i < total; ++i) {
        SCOPED_TRACE(i);
        expectShifted(container.getLidarPoints()[i], opened.stored().storedPoints[i], shift);
        // Everything but the position is the stored record's.
        VoxelLidarPoint withStoredPosition = container.getLidarPoints()[i];
        const ScanFilePoint& p = opened.stored().storedPoints[i];
        withStoredPosition.setWorldCoord(static_cast<float>(p.x), static_cast<float>(p.y),
                                         static_cast<float>(p.z));
        ASSERT_EQ(withStoredPosition, expectedLidar(p, true));
    }
    EXPECT_TRUE(log.texts().empty());

    // The box and the centre go the same way: the world shift, in the global frame.
    const QBBox box = container.getTransformedSVOBound();
    const QBBox corrected = container.getCorventTransformedSVOBound();
    // In metres and not turned back into the scan's frame, because the transformed box is already
    // in the global frame. The points above need both further steps, as they are offsets inside
    // the scan.
    const QBVector3T<double> globalShift =
        opened.state.getToGlobalFromWorldTransform().rotateOnly(QBVector3T<double>(10.0, 0.0, 0.0));
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_NEAR(corrected.getMin()[axis], box.getMin()[axis] + globalShift[axis], 1e-6) << axis;
        EXPECT_NEAR(corrected.getMax()[axis], box.getMax()[axis] + globalShift[axis], 1e-6) << axis;
        EXPECT_NEAR(container.getTransformedCenter()[axis], box.getCenter()[axis] + globalShift[axis], 1e-6);
    }
}

// A reference that reports itself as not valid must act as if none were set: the points equal the
// stored ones exactly, and the corrected box equals the plain one.
TEST(VoxelContainerLoading, ATransformationThatIsNotValidIsNotUsed)
{
    ReprojectedLidarScan fixture;
    OpenedScan& opened = fixture.opened;
    ASSERT_EQ(opened.openCode, QBCodes::SUCCESS);
    opened.scan->setCorventTransformation(std::make_unique<ShiftingReference>(false));
    VoxelContainer& container = opened.container();
    const int finest = opened.stored().numLevels - 1;
    container.loadLidarLODInternal(finest, nullptr, true);
    for (std::size_t i = 0; i < container.getLidarPoints().size(); ++i) {
        ASSERT_EQ(container.getLidarPoints()[i], expectedLidar(opened.stored().storedPoints[i], true)) << i;
    }
    EXPECT_EQ(container.getCorventTransformedSVOBound(), container.getTransformedSVOBound());
}

// A failed point is kept, not dropped: it stays at its stored position while its neighbours move.
// However many points fail in the two containers, a single warning is logged.
TEST(VoxelContainerLoading, APointThatFailsToReprojectKeepsItsStoredPositionAndIsReportedOnce)
{
    ReprojectedLidarScan fixture;
    OpenedScan& opened = fixture.opened;
    ASSERT_EQ(opened.openCode, QBCodes::SUCCESS);
    // World positions beyond the middle of the first container's cell fail.
    const VoxelContainer& first = opened.container(0);
    // The limit is taken from the world x of the box centre, the frame in which transform() sees
    // its points. The aim is a container with points on both sides.
    const QBVector3T<double> middle = opened.state.globalToWorld(first.getTransformedSVOBound().getCenter());
    opened.scan->setCorventTransformation(std::make_unique<ShiftingReference>(true, middle.x));
    const QBVector3T<double> shift = fixture.expectedShiftMillimetres();

    LogCapture log;
    std::uint32_t failed = 0;
    for (int c = 0; c < 2; ++c) {
        VoxelContainer& container = opened.container(c);
        container.loadLidarLODInternal(opened.stored(c).numLevels - 1, nullptr, true);
        const QBTransform& scanTransform = opened.scan->getTransform();
        const QBVector3T<double>& cellMin = container.getSVOBound().getMin();
        for (std::size_t i = 0; i < container.getLidarPoints().size(); ++i) {
            const ScanFilePoint& p = opened.stored(c).storedPoints[i];
            // Rebuilds the world position the loader hands to the reference: millimetre offset to
            // metres, plus the cell corner, then the scan's transform, then global to world. An
            // offset of 1500 lies 1.5 m from the corner.
            const QBVector3T<double> world = opened.state.globalToWorld(
                scanTransform * QBVector3T<double>(cellMin.x + 0.001 * p.x, cellMin.y + 0.001 * p.y,
                                                   cellMin.z + 0.001 * p.z));
            // The same strict comparison as in ShiftingReference, so that test and reference sort
            // each point to the same side.
            if (world.x > middle.x) {
                ++failed;
                ASSERT_EQ(container.getLidarPoints()[i], expectedLidar(p, true)) << c << " " << i;
            } else {
                expectShifted(container.getLidarPoints()[i], p, shift);
            }
        }
    }
    // Without a failed point the count of warnings below would say nothing.
    ASSERT_GT(failed, 0u);
    const std::vector<std::wstring> lines = log.texts();
    ASSERT_EQ(lines.size(), 1u);
    // Searching backwards from position 0 can match there and nowhere else, which makes this a
    // test of how the line starts. The rest of the wording is left free.
    EXPECT_EQ(lines[0].rfind(L"Warning --> VoxelContainer::loadLidarLODInternal(): ", 0), 0u) << lines[0];
}

// The two kinds differ here: a terrestrial container keeps its box when a transformation is set,
// but its centre moves by the 10 m along x.
TEST(VoxelContainerLoading, TerrestrialBoxesStayButCentresFollowTheTransformation)
{
    OpenedScan opened(singleContainer(ScanKind::Terrestrial, 20));
    ASSERT_EQ(opened.openCode, QBCodes::SUCCESS);
    VoxelContainer& container = opened.container();
    const QBVector3T<double> centre = container.getTransformedCenter();
    opened.scan->setCorventTransformation(std::make_unique<ShiftingReference>());
    EXPECT_EQ(container.getCorventTransformedSVOBound(), container.getTransformedSVOBound());
    EXPECT_NEAR(container.getTransformedCenter().x, centre.x + 10.0, 1e-9);
    EXPECT_NEAR(container.getTransformedCenter().y, centre.y, 1e-9);
    // A null pointer takes the transformation away. The centre must then be exactly the earlier
    // one, without a tolerance, which shows that the shift is worked out on request and not
    // written into the container.
    opened.scan->setCorventTransformation(nullptr);
    EXPECT_EQ(container.getTransformedCenter(), centre);
}

// The raw path splits the work: getLODInternalLoadInfo says which bytes are missing, the caller
// fetches them, and loadLODInternalFromRawData converts them. The answer depends on the loaded
// level, so the caller has to ask again before each block.
TEST(VoxelContainerLoading, RawDataLoadsTheMissingBlock)
{
    ScanFileDescription description = singleContainer(ScanKind::Terrestrial, 200);
    description.hasIntensity = false;
    description.containers[0].points[5].deleted = true;
    OpenedScan opened(description);
    ASSERT_EQ(opened.openCode, QBCodes::SUCCESS);
    const BuiltContainer& stored = opened.stored();
    const std::optional<LevelPair> levels = growingLevels(stored);
    ASSERT_TRUE(levels.has_value());
    VoxelContainer& container = opened.container();

    std::uint64_t offset = 0;
    int size = 0;
    // Nothing is loaded yet, so the block starts at the first record and is 16 bytes times the
    // level's count long.
    container.getLODInternalLoadInfo(levels->low, offset, size);
    EXPECT_EQ(offset, stored.pointDataOffset);
    ASSERT_EQ(size, static_cast<int>(16 * count(stored, levels->low)));
    std::vector<unsigned char> block(opened.built.bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                                     opened.built.bytes.begin() + static_cast<std::ptrdiff_t>(offset) + size);
    // A block of the wrong size is ignored.
    container.loadLODInternalFromRawData(levels->low, block.data(), size - 16);
    EXPECT_EQ(container.getLoadedLevel(), -1);
    EXPECT_TRUE(container.getTerrestialPoints().empty());
    container.loadLODInternalFromRawData(levels->low, block.data(), size);
    EXPECT_EQ(container.getLoadedLevel(), levels->low);
    EXPECT_EQ(container.getDrawnLevel(), levels->low);

    // With the low level in place, the same question now skips the held records. For counts of 4
    // and 9 the offset moves on by 64 bytes and the size is 80.
    container.getLODInternalLoadInfo(levels->high, offset, size);
    const std::uint32_t already = count(stored, levels->low);
    const std::uint32_t total = count(stored, levels->high);
    EXPECT_EQ(offset, stored.pointDataOffset + 16ull * already);
    ASSERT_EQ(size, static_cast<int>(16 * (total - already)));
    block.assign(opened.built.bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                 opened.built.bytes.begin() + static_cast<std::ptrdiff_t>(offset) + size);
    container.loadLODInternalFromRawData(levels->high, block.data(), size);
    ASSERT_EQ(container.getTerrestialPoints().size(), total);
    bool sawDeleted = false;
    for (std::uint32_t i = 0; i < total; ++i) {
        // Expected without intensity, so alpha is 1: the raw path applies the same conversion as
        // the loaders that read the file.
        ASSERT_EQ(container.getTerrestialPoints()[i], expectedTerrestrial(stored.storedPoints[i], false))
            << i;
        // Point 5 of the description may land anywhere in file order, perhaps behind the loaded
        // prefix. The flag is therefore expected only if a deleted record was among the loaded
        // ones.
        sawDeleted = sawDeleted || stored.storedPoints[i].deleted;
    }
    EXPECT_EQ(container.getHasPeristentDeletedPts(), sawDeleted);
    // The side buffer is the caller's business here.
    EXPECT_TRUE(container.getSideBuffer().empty());

    // A loaded level 0 counts as loaded for the raw loads.
    OpenedScan again(description);
    // This second scan is written from the same description, which is why the offsets of the first
    // one serve for it too.
    VoxelContainer& fresh = again.container();
    fresh.loadTerrestialLODInternal(0, nullptr, true);
    fresh.getLODInternalLoadInfo(levels->high, offset, size);
    // Here the two paths differ: after level 0 the incremental loader would start at record 0
    // again, while the raw path goes on behind the records of level 0.
    EXPECT_EQ(offset, stored.pointDataOffset + 16ull * count(stored, 0));
}

// Two scans from the same description, one loaded from the file and one from a block of bytes,
// must give identical points. The equality is exact, so both paths have to round in the same way.
TEST(VoxelContainerLoading, RawAndIncrementalLoadsReprojectAlike)
{
    ReprojectedLidarScan incremental;
    ReprojectedLidarScan raw;
    ASSERT_EQ(incremental.opened.openCode, QBCodes::SUCCESS);
    ASSERT_EQ(raw.opened.openCode, QBCodes::SUCCESS);
    incremental.opened.scan->setCorventTransformation(std::make_unique<ShiftingReference>());
    raw.opened.scan->setCorventTransformation(std::make_unique<ShiftingReference>());
    const int finest = incremental.opened.stored().numLevels - 1;

    incremental.opened.container().loadLidarLODInternal(finest, nullptr, true);
    VoxelContainer& container = raw.opened.container();
    std::uint64_t offset = 0;
    int size = 0;
    container.getLODInternalLoadInfo(finest, offset, size);
    ASSERT_GT(size, 0);
    std::vector<unsigned char> block(raw.opened.built.bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                                     raw.opened.built.bytes.begin() + static_cast<std::ptrdiff_t>(offset) +
                                         size);
    container.loadLODInternalFromRawData(finest, block.data(), size);
    EXPECT_EQ(container.getLidarPoints(), incremental.opened.container().getLidarPoints());
    ASSERT_FALSE(container.getLidarPoints().empty());
    // Equality alone would also hold if neither path moved the points. Checking one of them
    // against the expected shift rules that out.
    expectShifted(container.getLidarPoints()[0], raw.opened.stored().storedPoints[0],
                  raw.expectedShiftMillimetres());
}

// The NoSelection loaders read from the first record and convert it with less treatment: the
// stored alpha is kept even without intensity, a deleted record is not filtered, and the
// persistent-deletion flags, the side buffer and the drawn level stay untouched.
TEST(VoxelContainerLoading, WholePrefixLoadsConvertTheRecordsAsStored)
{
    ScanFileDescription description = singleContainer(ScanKind::Terrestrial, 90);
    description.hasIntensity = false;
    description.containers[0].points[0].deleted = true;
    description.containers[0].points[1].deleted = true;
    OpenedScan opened(description);
    ASSERT_EQ(opened.openCode, QBCodes::SUCCESS);
    const BuiltContainer& stored = opened.stored();
    VoxelContainer& container = opened.container();
    const int finest = stored.numLevels - 1;
    container.loadTerrestialLODInternalNoSelection(finest, nullptr);
    EXPECT_EQ(container.getLoadedLevel(), finest);
    EXPECT_EQ(container.getDrawnLevel(), 0);
    ASSERT_EQ(container.getTerrestialPoints().size(), stored.storedPoints.size());
    for (std::size_t i = 0; i < stored.storedPoints.size(); ++i) {
        // The true asks for the stored alpha although the scan has no intensity, and the filtered
        // bit is then cleared, because the helper follows the rules of the other loaders.
        VoxelTerrestialPoint expected = expectedTerrestrial(stored.storedPoints[i], true);
        expected.setFiltered(false);
        ASSERT_EQ(container.getTerrestialPoints()[i], expected) << i;
    }
    EXPECT_FALSE(container.getHasPeristentDeletedPts());
    EXPECT_TRUE(container.getSideBuffer().empty());

    // A read that fails changes nothing.
    const std::vector<VoxelTerrestialPoint> before = container.getTerrestialPoints();
    // Leaves half of the first record, so even level 0 cannot be read. The finest level must stay
    // loaded with its points.
    opened.truncate(stored.pointDataOffset + 8);
    container.loadTerrestialLODInternalNoSelection(0, nullptr);
    EXPECT_EQ(container.getLoadedLevel(), finest);
    EXPECT_EQ(container.getTerrestialPoints(), before);
}

// The reference is valid and set, yet the points must equal the stored ones. A caller that
// switches to this loader gets positions without the scan's transformation, and no time stamps.
TEST(VoxelContainerLoading, WholePrefixLidarLoadsDoNotReproject)
{
    ReprojectedLidarScan fixture;
    OpenedScan& opened = fixture.opened;
    ASSERT_EQ(opened.openCode, QBCodes::SUCCESS);
    opened.scan->setCorventTransformation(std::make_unique<ShiftingReference>());
    VoxelContainer& container = opened.container();
    const int finest = opened.stored().numLevels - 1;
    QBMemoryMapFile file{QBString(opened.path)};
    ASSERT_TRUE(file.createFileHandleOnlyRead());
    container.loadLidarLODInternalNoSelection(finest, &file);
    EXPECT_EQ(container.getLoadedLevel(), finest);
    ASSERT_EQ(container.getLidarPoints().size(), opened.stored().storedPoints.size());
    for (std::size_t i = 0; i < container.getLidarPoints().size(); ++i) {
        ASSERT_EQ(container.getLidarPoints()[i], expectedLidar(opened.stored().storedPoints[i], true)) << i;
    }
    EXPECT_TRUE(container.getTimeStamps().empty());
}

TEST(VoxelContainerLoading, StoredRecordsOfAPrefix)
{
    OpenedScan opened(singleContainer(ScanKind::Lidar, 80));
    ASSERT_EQ(opened.openCode, QBCodes::SUCCESS);
    const BuiltContainer& stored = opened.stored();
    const VoxelContainer& container = opened.container();
    // Compares with records decoded from the bytes the test writer produces for each point. The
    // ASSERT macros return from the lambda alone, so after a failure in here the test body goes
    // on.
    const auto matches = [&](const std::vector<VoxelLeafNode>& records, std::size_t n) {
        ASSERT_EQ(records.size(), n);
        for (std::size_t i = 0; i < n; ++i) {
            const std::array<unsigned char, 16> bytes =
                tessaline::test::storedPointBytes(stored.storedPoints[i]);
            ASSERT_EQ(records[i], VoxelLeafNode::deserialize(bytes.data())) << i;
        }
    };
    const int level = stored.numLevels / 2;
    matches(container.loadLODPointToPointList(level, nullptr), count(stored, level));

    // Three placeholder records make it visible whether a call touched the output. A count of 0 or
    // of 81, one more than the container holds, must leave them in place.
    std::vector<VoxelLeafNode> out(3);
    const std::vector<VoxelLeafNode> untouched = out;
    container.loadRawPoints(0, nullptr, out);
    EXPECT_EQ(out, untouched);
    container.loadRawPoints(81, nullptr, out);
    EXPECT_EQ(out, untouched);
    // The largest count allowed. The vector is replaced, not extended: it ends with 80 records and
    // not 83. The argument is a number of points, not a level.
    container.loadRawPoints(80, nullptr, out);
    matches(out, 80);
    QBMemoryMapFile file{QBString(opened.path)};
    ASSERT_TRUE(file.createFileHandleOnlyRead());
    container.loadRawPoints(17, &file, out);
    matches(out, 17);

    // Records that cannot be read give none.
    opened.truncate(stored.pointDataOffset + 16 * 10);
    EXPECT_TRUE(container.loadLODPointToPointList(stored.numLevels - 1, nullptr).empty());
    container.loadRawPoints(17, &file, out);
    EXPECT_TRUE(out.empty());
}

// The table follows two rules. The selection effect runs when the project is not lightweight and
// the world can be drawn. The clip effect needs the same and, for a load from the file, also that
// clips are not ignored; a raw load runs it in spite of that setting.
TEST(VoxelContainerLoading, EffectsFollowTheProjectAndTheWorldFlag)
{
    struct Case {
        const char* what;
        bool lightWeight;
        bool canDrawWorld;
        bool ignoreClip;
        bool rawLoad;
        bool selectionRuns;
        bool clipRuns;
    };
    const std::vector<Case> cases = {
        {"plain", false, true, false, false, true, true},
        {"lightweight", true, true, false, false, false, false},
        {"world not drawn", false, false, false, false, false, false},
        {"ignore clip", false, true, true, false, true, false},
        {"raw load ignoring clip", false, true, true, true, true, true},
        {"raw load, lightweight", true, true, false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenedScan opened(singleContainer(ScanKind::Terrestrial, 30));
        ASSERT_EQ(opened.openCode, QBCodes::SUCCESS);
        // The settings have to be in place before the load, because the effects run as part of it.
        opened.state.getPointCloudProject()->setLightWeight(c.lightWeight);
        opened.state.getPointCloudProject()->setIgnoreClip(c.ignoreClip);
        opened.state.setCanDrawWorld(c.canDrawWorld);
        VoxelContainer& container = opened.container();
        // Words the effects would make uniform, and a partial clip they would reset.
        opened.scan->setRegionFlagInvalid();
        opened.scan->setInTempSelectionFlagInvalid();
        container.setRegionFlagInvalid();
        container.setInTempSelectionFlagInvalid();
        container.setInternalClipFlag(CLIP_FLAG_PARTIAL);
        const int finest = opened.stored().numLevels - 1;
        if (c.rawLoad) {
            std::uint64_t offset = 0;
            int size = 0;
            container.getLODInternalLoadInfo(finest, offset, size);
            std::vector<unsigned char> block(opened.built.bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                                             opened.built.bytes.begin() +
                                                 static_cast<std::ptrdiff_t>(offset) + size);
            container.loadLODInternalFromRawData(finest, block.data(), size);
        } else {
            container.loadTerrestialLODInternal(finest, nullptr, true);
        }
        ASSERT_EQ(container.getLoadedLevel(), finest);
        EXPECT_EQ(container.isRegionFlagValid(), c.selectionRuns);
        EXPECT_EQ(container.isInTempSelectionFlagValid(), c.selectionRuns);
        if (c.selectionRuns) {
            // With no region and no temporary selection set up, the effect finds the points
            // uniform: region 0 and not selected.
            EXPECT_EQ(container.getRegionIndex(), 0);
            EXPECT_FALSE(container.getIsInTempSelection());
        }
        // The flag was set to partial before the load. With no clip present the effect resets it
        // to kept; if it is skipped, partial remains.
        EXPECT_EQ(container.getInternalClipFlag(), c.clipRuns ? CLIP_FLAG_KEPT : CLIP_FLAG_PARTIAL);
    }
}

// The layer and clip hooks can be called apart from a load. Both do nothing while the world cannot
// be drawn, and each changes its own state: the layer hook restores the region word and leaves the
// clip flag for the clip hook.
TEST(VoxelContainerLoading, RefinementHooksNeedTheWorldFlag)
{
    OpenedScan opened(singleContainer(ScanKind::Terrestrial, 30));
    ASSERT_EQ(opened.openCode, QBCodes::SUCCESS);
    VoxelContainer& container = opened.container();
    container.setRegionFlagInvalid();
    container.setInternalClipFlag(CLIP_FLAG_PARTIAL);
    opened.scan->setRegionFlagInvalid();
    opened.state.setCanDrawWorld(false);
    container.updateLayerEffectWhenRefinePoints(0);
    container.updateClipEffectWhenRefinePoints(0);
    EXPECT_FALSE(container.isRegionFlagValid());
    EXPECT_EQ(container.getInternalClipFlag(), CLIP_FLAG_PARTIAL);
    opened.state.setCanDrawWorld(true);
    container.updateLayerEffectWhenRefinePoints(0);
    EXPECT_TRUE(container.isRegionFlagValid());
    EXPECT_EQ(container.getInternalClipFlag(), CLIP_FLAG_PARTIAL);
    container.updateClipEffectWhenRefinePoints(0);
    EXPECT_EQ(container.getInternalClipFlag(), CLIP_FLAG_KEPT);
}

// A loaded level also completes the coarser ones, since their records are a prefix of it. Before
// the first load not even level 0 is complete, as the container does have points.
TEST(VoxelContainerLoading, IsCompleteComparesWithTheLoadedLevel)
{
    OpenedScan opened(singleContainer(ScanKind::Terrestrial, 200));
    ASSERT_EQ(opened.openCode, QBCodes::SUCCESS);
    const std::optional<LevelPair> levels = growingLevels(opened.stored());
    ASSERT_TRUE(levels.has_value());
    VoxelContainer& container = opened.container();
    EXPECT_FALSE(container.isComplete(0));
    container.loadTerrestialLODInternal(levels->low, nullptr, true);
    EXPECT_TRUE(container.isComplete(0));
    EXPECT_TRUE(container.isComplete(levels->low));
    EXPECT_FALSE(container.isComplete(levels->high));
}

// Shown points: one table row per point, its own bits and the layers of the region manager.
TEST(VoxelContainerLoading, VisibleNodeIndices)
{
    // The first three fields are set on a point, and shown is the answer expected for it. The
    // place of a row in the table is also the index the container must return.
    struct PointCase {
        bool clipped;
        bool filtered;
        std::uint8_t ownRegion;
        bool shown;
    };
    // Layers at positions 0 .. 3 (regions 1 .. 4): 1 visible, 2 hidden, 3 hidden but removed,
    // 4 visible.
    const std::vector<PointCase> points = {
        {false, false, 0, true},
        {true, false, 0, false},
        {false, true, 0, false},
        {false, false, 61, false},
        {false, false, 1, true},
        {false, false, 2, false},
        {false, false, 3, true},
        {false, false, 4, true},
        // Past the list: no layer, shown.
        {false, false, 9, true},
    };
    for (const ScanKind kind : {ScanKind::Terrestrial, ScanKind::Lidar}) {
        SCOPED_TRACE(kind == ScanKind::Lidar);
        OpenedScan opened(singleContainer(kind, 10));
        ASSERT_EQ(opened.openCode, QBCodes::SUCCESS);
        PointRegionManager* regions = opened.state.getPointSelectionManager()->getPointRegionManager();
        for (int index = 1; index <= 4; ++index) {
            auto* layer = new ekLayer();
            // Layer indices start at 1 and positions in the manager at 0, so layer 3 is found at
            // position 2 below. Removing it lifts its hiding, and a point in region 3 is shown
            // again.
            layer->setLayerIndex(index);
            layer->setLayerVisible(index == 1 || index == 4);
            regions->addLayer(layer);
        }
        regions->getLayerAt(2)->setLayerRemoved(true);
        VoxelContainer& container = opened.container();
        // With the container's and the scan's words both invalid, the region stored in each point
        // decides. A valid word would hide the differences between the rows.
        container.setRegionFlagInvalid();
        opened.scan->setRegionFlagInvalid();
        std::vector<int> expected;
        // The points are put straight into the buffers without a load, so no effect changes the
        // bits set here.
        for (std::size_t i = 0; i < points.size(); ++i) {
            const PointCase& p = points[i];
            if (kind == ScanKind::Lidar) {
                VoxelLidarPoint point;
                point.setClipped(p.clipped);
                point.setFiltered(p.filtered);
                point.setLayerInfo(p.ownRegion);
                container.getLidarPoints().push_back(point);
            } else {
                VoxelTerrestialPoint point;
                point.setClipped(p.clipped);
                point.setFiltered(p.filtered);
                point.setLayerInfo(p.ownRegion);
                container.getTerrestialPoints().push_back(point);
            }
            if (p.shown) {
                expected.push_back(static_cast<int>(i));
            }
        }
        EXPECT_EQ(container.getVisibleNodeIndices(), expected);

        // A uniform word above the points speaks for them: the container wholly in hidden layer 2,
        // then the scan wholly deleted. Clipped and filtered points stay out either way.
        container.setRegionIndex(2);
        EXPECT_TRUE(container.getVisibleNodeIndices().empty());
        container.setRegionIndex(4);
        // Layer 4 is visible, so only row 1 (clipped) and row 2 (filtered) are missing. Rows 3 and
        // 5, hidden by their own regions 61 and 2 before, are now shown.
        EXPECT_EQ(container.getVisibleNodeIndices(), (std::vector<int>{0, 3, 4, 5, 6, 7, 8}));
        // The container's word still says visible layer 4. The empty result shows that the scan's
        // word is asked first.
        opened.scan->setRegionIndex(61);
        EXPECT_TRUE(container.getVisibleNodeIndices().empty());
    }
}

// A lidar point is tested by the region drawing shows it in, as a terrestrial one is: the scan's
// valid region word (5 at construction: region 0, valid) speaks for its points, so a point whose
// own layer 3 is hidden is still shown; with neither word valid, its own layer decides.
TEST(VoxelContainerLoading, VisibleNodeIndicesOfBothKindsFollowTheRegionDrawingUses)
{
    for (const ScanKind kind : {ScanKind::Terrestrial, ScanKind::Lidar}) {
        SCOPED_TRACE(kind == ScanKind::Lidar);
        OpenedScan opened(singleContainer(kind, 10));
        ASSERT_EQ(opened.openCode, QBCodes::SUCCESS);
        PointRegionManager* regions = opened.state.getPointSelectionManager()->getPointRegionManager();
        for (int index = 1; index <= 3; ++index) {
            auto* layer = new ekLayer();
            layer->setLayerIndex(index);
            // Layer 3 is the hidden one, and the single point below belongs to it. The two
            // expectations therefore differ just in whether a word above the point is valid.
            layer->setLayerVisible(index != 3);
            regions->addLayer(layer);
        }
        VoxelContainer& container = opened.container();
        // Pins the starting state the first expectation rests on. If the scan began with an
        // invalid word, the point's own layer would decide at once.
        ASSERT_EQ(opened.scan->getRegionWord(), 5);
        if (kind == ScanKind::Lidar) {
            VoxelLidarPoint point;
            point.setLayerInfo(3);
            container.getLidarPoints().push_back(point);
        } else {
            VoxelTerrestialPoint point;
            point.setLayerInfo(3);
            container.getTerrestialPoints().push_back(point);
        }
        EXPECT_EQ(container.getVisibleNodeIndices(), std::vector<int>{0});
        // Both words must go. If one stayed valid it would still speak for the point.
        opened.scan->setRegionFlagInvalid();
        container.setRegionFlagInvalid();
        EXPECT_TRUE(container.getVisibleNodeIndices().empty());
    }
}

// Waits until the lock can be taken with tryLock, for at most the deadline.
bool tryLockWithin(QBMutex& mutex, std::chrono::steady_clock::duration deadline)
{
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (!mutex.tryLock()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

// A loader thread loads level after level (and evicts, as the project does) while this thread
// takes the container's locks. Under the point lock the buffer must always hold count(loaded
// level) whole points as the file stores them. And the loader never holds both locks: this thread
// holds one of them for a moment, long enough for the loader to reach the other, and then the
// other must be free. A loader that kept the file lock while it waited for the point lock, or the
// point lock while it waited for the file lock, would hold it until this thread gave up.
TEST(VoxelContainerLoadingConcurrency, AnotherThreadSeesWholePrefixesAndNeverBothLocksHeld)
{
    for (const ScanKind kind : {ScanKind::Terrestrial, ScanKind::Lidar}) {
        SCOPED_TRACE(kind == ScanKind::Lidar);
        ScanFileDescription description = singleContainer(kind, 3000, 9);
        // Each kind brings a second block of data, stamps for lidar and ids for terrestrial. A
        // load then has more than one read to do, and more than one buffer to publish under the
        // point lock.
        description.timeStamps = kind == ScanKind::Lidar;
        description.segments = kind == ScanKind::Terrestrial;
        OpenedScan opened(description);
        ASSERT_EQ(opened.openCode, QBCodes::SUCCESS);
        const BuiltContainer& stored = opened.stored();
        VoxelContainer& container = opened.container();
        const bool lidar = kind == ScanKind::Lidar;
        constexpr int kRounds = 20;
        std::atomic<bool> loaderDone{false};

        // The loader uses a file handle of its own and runs through the levels in rising order, so
        // most rounds contain a fresh load from level 0 and several appends.
        std::thread loader([&] {
            QBMemoryMapFile file{QBString(opened.path)};
            if (file.createFileHandleOnlyRead()) {
                for (int round = 0; round < kRounds; ++round) {
                    for (int level = 0; level < stored.numLevels; ++level) {
                        if (lidar) {
                            container.loadLidarLODInternal(level, &file, true);
                        } else {
                            container.loadTerrestialLODInternal(level, &file, true);
                        }
                    }
                    // The buffers and both levels change under one hold of the point lock.
                    // Splitting them would let the other thread see a loaded level without its
                    // points. The guard ends with the round, before the next load needs the lock.
                    const std::lock_guard<QBMutex> evict(container.getPointLock());
                    container.getTerrestialPoints().clear();
                    container.getLidarPoints().clear();
                    container.getTimeStamps().clear();
                    container.setLoadedLevel(-1);
                    container.setDrawnLevel(-1);
                }
            }
            loaderDone = true;
        });

        // Under the point lock: count(loaded level) points, each as the file stores it.
        const auto holdsWholePrefix = [&] {
            const int loaded = container.getLoadedLevel();
            const std::size_t expected = loaded < 0 ? 0 : count(stored, loaded);
            const std::size_t size =
                lidar ? container.getLidarPoints().size() : container.getTerrestialPoints().size();
            // The drawn level is checked just while something is loaded. The side buffer may be
            // longer than the points because the eviction above does not clear it, hence the >=
            // where the time stamps need an exact match.
            bool ok = size == expected && (loaded < 0 || container.getDrawnLevel() == loaded) &&
                      (!lidar || container.getTimeStamps().size() == size) &&
                      (lidar || container.getSideBuffer().size() >= size);
            for (std::size_t i = 0; ok && i < size; ++i) {
                const ScanFilePoint& p = stored.storedPoints[i];
                ok = lidar ? container.getLidarPoints()[i] == expectedLidar(p, true) &&
                                 container.getTimeStamps()[i] == p.timeStamp
                           : container.getTerrestialPoints()[i] == expectedTerrestrial(p, true) &&
                                 container.getSideBuffer()[i] == p.segmentId;
            }
            return ok;
        };
        // Plain bools are enough: the loader does not touch them, and they are read and written on
        // this thread. loaderDone is shared and therefore atomic.
        bool bothFreed = true;
        bool whole = true;
        // Far above any one read or conversion, even under the sanitizers.
        constexpr auto kDeadline = std::chrono::seconds(5);
        constexpr auto kPause = std::chrono::milliseconds(1);
        // At least one round, however quickly the loader finishes: each round takes the point lock
        // once by blocking, so the prefix is always looked at whatever the scheduler does.
        do {
            // Drawing's way: try the point lock and look whenever it is free.
            const auto until = std::chrono::steady_clock::now() + 2 * kPause;
            // Stops as soon as a check has failed, so a later good look cannot overwrite a false
            // result.
            while (whole && std::chrono::steady_clock::now() < until) {
                if (container.getPointLock().tryLock()) {
                    whole = holdsWholePrefix();
                    container.getPointLock().unlock();
                }
            }
            {
                // Holds the point lock and asks for the file lock. The pause gives the loader time
                // to arrive at its next lock. A read in progress ends and frees the file lock, but
                // a loader waiting for the point lock with the file lock in hand would keep it
                // until the deadline.
                const std::lock_guard<QBMutex> pointLock(container.getPointLock());
                whole = whole && holdsWholePrefix();
                std::this_thread::sleep_for(kPause);
                if (tryLockWithin(container.getFileLock(), kDeadline)) {
                    container.getFileLock().unlock();
                } else {
                    bothFreed = false;
                }
            }
            {
                // The same question the other way round. This thread takes the two locks in both
                // orders, so the second one must be a timed try: a blocking lock would hang the
                // test in just the case it is meant to report.
                const std::lock_guard<QBMutex> fileLock(container.getFileLock());
                std::this_thread::sleep_for(kPause);
                if (tryLockWithin(container.getPointLock(), kDeadline)) {
                    container.getPointLock().unlock();
                } else {
                    bothFreed = false;
                }
            }
        } while (!loaderDone.load() && bothFreed && whole);
        // No ASSERT stands between the start of the thread and this join, because leaving the
        // scope with a joinable std::thread ends the program. That is why the checks above are
        // gathered in flags and reported afterwards.
        loader.join();
        EXPECT_TRUE(whole);
        EXPECT_TRUE(bothFreed);
        // Each round of the loader ends with an eviction, so -1 is what the last one leaves. After
        // the join no lock is needed to read it.
        EXPECT_EQ(container.getLoadedLevel(), -1);
    }
}

} // namespace
