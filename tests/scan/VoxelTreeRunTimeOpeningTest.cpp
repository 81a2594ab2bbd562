// Opening keeps to the file: the header's placement as stored, reopening on one object, a damaged
// chunk 11, the occluder data the scan owns, the prefixes of the lines opening logs, a file cut
// in its last blocks, and loads from a file replaced under the open scan.

#include "support/LogCapture.h"
#include "support/ScanFileBuilder.h"
#include "support/TempDir.h"
#include "support/TestEngineState.h"
#include <tessaline/core/ekFrustum.h>
#include <tessaline/project/VoxelOccluderData.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <utility/Filesystem.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::BuiltScanFile;
using tessaline::test::LogCapture;
using tessaline::test::ScanFileDescription;
using tessaline::test::ScanKind;
using tessaline::test::TempDir;
using tessaline::test::TestEngineState;

// The scan takes and logs wide paths, while the builder gives native ones. Expected log texts go
// through this same conversion, so they match the logged path character by character.
std::wstring widePath(const std::filesystem::path& path)
{
    return Filesystem::fromNativePath(path);
}

QBVector3T<double> vec(const std::array<double, 3>& v)
{
    return {v[0], v[1], v[2]};
}

// A lidar scan's chunk 11 with the intensity range min..max and classes 2 and 6.
std::vector<tessaline::test::ScanFileOtherInfoEntry> lidarOtherInfo(float min, float max)
{
    std::array<bool, 256> classes = {};
    classes[2] = classes[6] = true;
    // standardOtherInfo takes the maximum before the minimum, the reverse of this function's own
    // parameters.
    return tessaline::test::standardOtherInfo(true, false, max, min, 640, 480, {1.0, 2.0, 3.0, 4.0}, classes);
}

bool containsStarting(const LogCapture& log, const std::wstring& start)
{
    for (const std::wstring& text : log.texts()) {
        // With 0 as its start position, rfind can match only at the very beginning, so this is a
        // test for a prefix and does not search the rest of the text.
        if (text.rfind(start, 0) == 0) {
            return true;
        }
    }
    return false;
}

TEST(VoxelTreeRunTimeOpening, TheHeadersPlacementIsStoredAsItStands)
{
    struct Case {
        const char* what;
        std::array<double, 3> rotation;
        std::array<double, 3> scale;
    };
    // None of these values may be brought into a usual range: 400 stays 400 and is not reduced to
    // 40, -90 does not become 270, and a scale of -1 keeps its sign.
    const std::vector<Case> cases = {
        {"mirrored in x", {0.0, 0.0, 0.0}, {-1.0, 1.0, 1.0}},
        {"a turn and 40 degrees", {400.0, 0.0, 0.0}, {1.0, 1.0, 1.0}},
        {"negative angle", {0.0, -90.0, 0.0}, {1.0, 1.0, 1.0}},
        {"just below a turn", {0.0, 0.0, 350.0}, {2.0, 0.5, 3.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ScanFileDescription description = ScanFileDescription::grid(ScanKind::Terrestrial, 1, 4);
        description.translation = {5.0, -6.0, 7.0};
        description.rotation = c.rotation;
        description.scale = c.scale;
        const BuiltScanFile built = writeScanFile(description, dir.file("placed.tsl"));
        TestEngineState state;
        VoxelTreeRunTime scan(&state);
        // A successful open returns 100 throughout these tests.
        ASSERT_EQ(scan.loadFromMedium(widePath(built.path)), 100);
        EXPECT_EQ(scan.getScale(), vec(c.scale));
        EXPECT_EQ(scan.getRotation(), vec(c.rotation));
        EXPECT_EQ(scan.getPosition(), QBVector3T<double>(5.0, -6.0, 7.0));
        // The original placement is kept beside the current one, and right after an open both must
        // equal what the header holds.
        EXPECT_EQ(scan.getOriginalScale(), vec(c.scale));
        EXPECT_EQ(scan.getOriginalRotation(), vec(c.rotation));
        EXPECT_EQ(scan.getOriginalTranslation(), QBVector3T<double>(5.0, -6.0, 7.0));
    }

    // The negative scale mirrors: +x goes to -x; and a later setRotation counts on from the turn
    // the file held (400 is one turn and 40 degrees, so 45 is one turn and 45).
    TempDir dir;
    ScanFileDescription description = ScanFileDescription::grid(ScanKind::Terrestrial, 1, 4);
    description.scale = {-1.0, 1.0, 1.0};
    const BuiltScanFile mirrored = writeScanFile(description, dir.file("mirrored.tsl"));
    // The description is used for a second file, so the mirroring is undone before the turn is
    // set. Each of the two files then shows one effect alone.
    description.scale = {1.0, 1.0, 1.0};
    description.rotation = {400.0, 0.0, 0.0};
    const BuiltScanFile turned = writeScanFile(description, dir.file("turned.tsl"));
    TestEngineState state;
    VoxelTreeRunTime scan(&state);
    ASSERT_EQ(scan.loadFromMedium(widePath(mirrored.path)), 100);
    const QBVector3T<double> placed = scan.getTransform() * QBVector3T<double>(2.0, 3.0, 4.0);
    EXPECT_NEAR(placed.x, -2.0, 1e-12);
    EXPECT_NEAR(placed.y, 3.0, 1e-12);
    EXPECT_NEAR(placed.z, 4.0, 1e-12);
    // The grid has no points below x = 0, so once mirrored it may have none above 0. The small
    // margin leaves room for rounding.
    EXPECT_LT(scan.getTransformedBounds().getMax().x, 0.0 + 1e-12);
    VoxelTreeRunTime turnedScan(&state);
    ASSERT_EQ(turnedScan.loadFromMedium(widePath(turned.path)), 100);
    EXPECT_EQ(turnedScan.getRevolutionX(), 1);
    // The one revolution counted from the file is kept and the new angle is added to it: 360 + 45
    // = 405.
    turnedScan.setRotation(QBVector3T<double>(45.0, 0.0, 0.0));
    EXPECT_EQ(turnedScan.getRotation().x, 405.0);
}

TEST(VoxelTreeRunTimeOpening, OnlyUnusablePlacementValuesAreReplacedWithAWarning)
{
    TempDir dir;
    ScanFileDescription description = ScanFileDescription::grid(ScanKind::Terrestrial, 1, 4);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each vector mixes usable and unusable numbers to show that they are replaced one by one:
    // {nan, 1, 2} becomes {0, 1, 2}. A bad shift or angle turns into 0 and a bad scale into 1. The
    // scale of -2 stays, since a negative scale is usable while 0 and NaN are not.
    description.translation = {nan, 1.0, 2.0};
    description.rotation = {0.0, std::numeric_limits<double>::infinity(), 30.0};
    description.scale = {0.0, -2.0, nan};
    const BuiltScanFile built = writeScanFile(description, dir.file("bad.tsl"));
    TestEngineState state;
    VoxelTreeRunTime scan(&state);
    // Has to exist before the open, because the warnings are logged while the header is read.
    LogCapture log;
    ASSERT_EQ(scan.loadFromMedium(widePath(built.path)), 100);
    EXPECT_EQ(scan.getPosition(), QBVector3T<double>(0.0, 1.0, 2.0));
    EXPECT_EQ(scan.getRotation(), QBVector3T<double>(0.0, 0.0, 30.0));
    EXPECT_EQ(scan.getScale(), QBVector3T<double>(1.0, -2.0, 1.0));
    EXPECT_TRUE(containsStarting(log, L"Warning --> VoxelTreeRunTime::readFileHeader(): expected a usable "
                                      L"translation in "));
    EXPECT_TRUE(containsStarting(log, L"Warning --> VoxelTreeRunTime::readFileHeader(): expected a usable "
                                      L"rotation in "));
    EXPECT_TRUE(containsStarting(
        log, L"Warning --> VoxelTreeRunTime::readFileHeader(): expected a usable scale in "));
}

// Every member a file sets, as getters show them.
void expectSameFileMembers(const VoxelTreeRunTime& actual, const VoxelTreeRunTime& expected)
{
    // These are EXPECT and not ASSERT checks, so one run names every member that differs and not
    // just the first.
    EXPECT_EQ(actual.getFileName(), expected.getFileName());
    EXPECT_EQ(actual.getRelativeFileName(), expected.getRelativeFileName());
    EXPECT_EQ(actual.getId(), expected.getId());
    EXPECT_EQ(actual.getNodeName(), expected.getNodeName());
    EXPECT_EQ(actual.getOriginalCoordinateSystem(), expected.getOriginalCoordinateSystem());
    EXPECT_EQ(actual.getPointCloudProvider(), expected.getPointCloudProvider());
    EXPECT_EQ(actual.getFileFlags(), expected.getFileFlags());
    EXPECT_EQ(actual.getHeaderPointCount(), expected.getHeaderPointCount());
    EXPECT_EQ(actual.getSvoBounds(), expected.getSvoBounds());
    EXPECT_EQ(actual.getBoundingBox(), expected.getBoundingBox());
    EXPECT_EQ(actual.getSpareVector(), expected.getSpareVector());
    EXPECT_EQ(actual.getPosition(), expected.getPosition());
    EXPECT_EQ(actual.getRotation(), expected.getRotation());
    EXPECT_EQ(actual.getScale(), expected.getScale());
    EXPECT_EQ(actual.getOriginalTranslation(), expected.getOriginalTranslation());
    EXPECT_EQ(actual.getOriginalRotation(), expected.getOriginalRotation());
    EXPECT_EQ(actual.getOriginalScale(), expected.getOriginalScale());
    EXPECT_EQ(actual.hasRGB(), expected.hasRGB());
    EXPECT_EQ(actual.hasNormals(), expected.hasNormals());
    EXPECT_EQ(actual.hasIntensity(), expected.hasIntensity());
    EXPECT_EQ(actual.hasTimeStamp(), expected.hasTimeStamp());
    EXPECT_EQ(actual.getChunkCount(), expected.getChunkCount());
    EXPECT_EQ(actual.getChunks(), expected.getChunks());
    EXPECT_EQ(actual.isLidarData(), expected.isLidarData());
    EXPECT_EQ(actual.getNormalizeIntensity(), expected.getNormalizeIntensity());
    EXPECT_EQ(actual.getMaxIntensity(), expected.getMaxIntensity());
    EXPECT_EQ(actual.getMinIntensity(), expected.getMinIntensity());
    EXPECT_EQ(actual.getRangeImageWidth(), expected.getRangeImageWidth());
    EXPECT_EQ(actual.getRangeImageHeight(), expected.getRangeImageHeight());
    EXPECT_EQ(actual.getRangeImageHorizontalStartAngle(), expected.getRangeImageHorizontalStartAngle());
    EXPECT_EQ(actual.getRangeImageVerticalEndAngle(), expected.getRangeImageVerticalEndAngle());
    EXPECT_EQ(actual.getLidarClassificationTypes(), expected.getLidarClassificationTypes());
    EXPECT_EQ(actual.hasSegmentInfo(), expected.hasSegmentInfo());
    EXPECT_EQ(actual.getAmountOfSegments(), expected.getAmountOfSegments());
    EXPECT_EQ(actual.getMirrorBallTextureFilePath(), expected.getMirrorBallTextureFilePath());
    EXPECT_EQ(actual.getScanOriginalWorldBounds(), expected.getScanOriginalWorldBounds());
    EXPECT_EQ(actual.getTransformedBounds(), expected.getTransformedBounds());
    EXPECT_EQ(actual.getAmountOfVoxelContainers(), expected.getAmountOfVoxelContainers());
    EXPECT_EQ(actual.getTotalAmountOfPoints(), expected.getTotalAmountOfPoints());
    EXPECT_EQ(actual.getHasPeristentDeletedPts(), expected.getHasPeristentDeletedPts());
    // The containers know where their data lies in the file, so offsets left over from a file
    // opened earlier on the same object would show here.
    for (int i = 0; i < expected.getAmountOfVoxelContainers(); ++i) {
        const VoxelContainer& a = *actual.getVoxelOrignalVoxelContainerAt(i);
        const VoxelContainer& e = *expected.getVoxelOrignalVoxelContainerAt(i);
        EXPECT_EQ(a.getPointDataOffset(), e.getPointDataOffset()) << "container " << i;
        EXPECT_EQ(a.getSegmentIdOffset(), e.getSegmentIdOffset()) << "container " << i;
        EXPECT_EQ(a.getTimeStampOffset(), e.getTimeStampOffset()) << "container " << i;
        EXPECT_EQ(a.getTransformedSVOBound(), e.getTransformedSVOBound()) << "container " << i;
    }
}

TEST(VoxelTreeRunTimeOpening, ReopeningGivesWhatAFreshOpenGives)
{
    TempDir dir;
    // The first file sets a lot: lidar kind, intensity range, segments, time stamps, a coordinate
    // system and more than a full turn. The second sets none of these, so a member that reopening
    // forgets to reset keeps a value from the first and differs from a fresh open.
    ScanFileDescription a = ScanFileDescription::grid(ScanKind::Lidar, 3, 20, 4);
    a.otherInfo = lidarOtherInfo(5.0f, 1000.0f);
    a.segments = true;
    a.timeStamps = true;
    a.coordinateSystem = "EPSG:32610";
    a.translation = {100.0, 200.0, 300.0};
    a.rotation = {0.0, 0.0, 400.0};
    a.id = "{AAAAAAAA-0000-0000-0000-000000000001}";
    const BuiltScanFile builtA = writeScanFile(a, dir.file("a.tsl"));
    ScanFileDescription b = ScanFileDescription::grid(ScanKind::Terrestrial, 2, 10, 9);
    b.id = "{BBBBBBBB-0000-0000-0000-000000000002}";
    b.hasRGB = false;
    const BuiltScanFile builtB = writeScanFile(b, dir.file("b.tsl"));

    TestEngineState state;
    VoxelTreeRunTime reopened(&state);
    ASSERT_EQ(reopened.loadFromMedium(widePath(builtA.path)), 100);
    // Shows that the first file did set these values. Otherwise the comparison at the end could
    // pass without anything having been cleared.
    ASSERT_TRUE(reopened.isLidarData());
    ASSERT_EQ(reopened.getMinIntensity(), 5.0f);
    ASSERT_TRUE(reopened.hasSegmentInfo());
    // Occluder data and loaded points do not come from opening a file, so they are added by hand
    // to see that a reopen drops them as well.
    reopened.setOccluderData(std::make_unique<VoxelOccluderData>());
    reopened.getVoxelContainerAt(0)->loadLidarLODInternalNoSelection(1, nullptr);
    ASSERT_GT(reopened.getAllocatedMemory(), 0u);

    ASSERT_EQ(reopened.loadFromMedium(widePath(builtB.path)), 100);
    // A new object that has opened the second file alone gives the values to compare with.
    VoxelTreeRunTime fresh(&state);
    ASSERT_EQ(fresh.loadFromMedium(widePath(builtB.path)), 100);
    expectSameFileMembers(reopened, fresh);
    EXPECT_FALSE(reopened.isLidarData());
    EXPECT_EQ(reopened.getOccluderData(), nullptr);
    // What the first file's loaded level took must have been given back, and the new containers
    // have loaded nothing yet.
    EXPECT_EQ(reopened.getAllocatedMemory(), 0u);
}

TEST(VoxelTreeRunTimeOpening, ARefusedSecondHeaderLeavesTheOpenedScanWhole)
{
    TempDir dir;
    ScanFileDescription a = ScanFileDescription::grid(ScanKind::Terrestrial, 3, 12, 2);
    a.otherInfo = lidarOtherInfo(5.0f, 1000.0f);
    const BuiltScanFile builtA = writeScanFile(a, dir.file("a.tsl"));
    ScanFileDescription refused = ScanFileDescription::grid(ScanKind::Terrestrial, 1, 4);
    // Version 4.0 is one the scan refuses, so this file is turned away although it is otherwise a
    // complete scan.
    refused.majorVersion = 4;
    refused.minorVersion = 0;
    const BuiltScanFile builtRefused = writeScanFile(refused, dir.file("refused.tsl"));
    // The lambda runs at once, which keeps the description with the cut local to it and lets the
    // result be const.
    const BuiltScanFile shortFile = [&] {
        ScanFileDescription d = ScanFileDescription::grid(ScanKind::Terrestrial, 1, 4);
        d.corruption.truncateTo = 98605;
        return writeScanFile(d, dir.file("short.tsl"));
    }();

    TestEngineState state;
    VoxelTreeRunTime scan(&state);
    ASSERT_EQ(scan.loadFromMedium(widePath(builtA.path)), 100);
    // Opens the same file but is never given a refused one, so it shows what the other scan must
    // still look like.
    VoxelTreeRunTime untouched(&state);
    ASSERT_EQ(untouched.loadFromMedium(widePath(builtA.path)), 100);
    // Both refusals have to come before the scan lets go of what it holds. They carry different
    // codes, 100005 for the version and 100001 for the cut file, and neither may change a member.
    EXPECT_EQ(scan.loadFromMedium(widePath(builtRefused.path)), 100005);
    EXPECT_EQ(scan.loadFromMedium(widePath(shortFile.path)), 100001);
    expectSameFileMembers(scan, untouched);
    // The containers are the first file's and still load from it.
    VoxelContainer& container = *scan.getVoxelContainerAt(1);
    container.loadTerrestialLODInternal(2, nullptr, true);
    EXPECT_EQ(container.getLoadedLevel(), 2);
    EXPECT_EQ(container.getTerrestialPoints().size(), builtA.containers[1].lodPointCounts[2]);
    // A reload opens the path the scan has kept, so it would fail if one of the refused paths had
    // taken its place.
    EXPECT_EQ(scan.reloadScan(), 100);
    EXPECT_EQ(scan.getFileName(), widePath(builtA.path));
}

TEST(VoxelTreeRunTimeOpening, ACutChunk11KeepsItsWholeEntriesAndLogsTheDamage)
{
    TempDir dir;
    ScanFileDescription description = ScanFileDescription::grid(ScanKind::Terrestrial, 2, 8);
    description.otherInfo = lidarOtherInfo(5.0f, 1000.0f);
    const BuiltScanFile whole = buildScanFile(description);
    // Chunk 11 is the file's last chunk here: cutting the file cuts into its class table (302).
    ASSERT_EQ(whole.chunk(11)->offset + whole.chunk(11)->size, whole.bytes.size());
    // The cut position is taken from the size of the uncut build, so the file has to be built
    // whole once before it is written damaged. Ten bytes off the end leave the entries before the
    // class table whole, which is why the intensity range and the image width below can still be
    // read.
    description.corruption.truncateTo = whole.bytes.size() - 10;
    const BuiltScanFile cut = writeScanFile(description, dir.file("cut.tsl"));

    TestEngineState state;
    VoxelTreeRunTime scan(&state);
    LogCapture log;
    // Damage in this chunk does not fail the open: it still returns 100, and the loss is told by a
    // warning.
    ASSERT_EQ(scan.loadFromMedium(widePath(cut.path)), 100);
    EXPECT_TRUE(scan.isLidarData());
    EXPECT_EQ(scan.getPointCloudProvider(), 0u);
    EXPECT_EQ(scan.getMinIntensity(), 5.0f);
    EXPECT_EQ(scan.getMaxIntensity(), 1000.0f);
    EXPECT_FALSE(scan.getNormalizeIntensity());
    EXPECT_EQ(scan.getRangeImageWidth(), 640);
    // The cut class table is not read.
    EXPECT_TRUE(scan.getLidarClassificationTypes().empty());
    EXPECT_TRUE(
        containsStarting(log, L"Warning --> VoxelTreeRunTime::parseOtherData(): expected whole entries "
                              L"in chunk 11 of " +
                                  widePath(cut.path)));
    // The containers come from another part of the file, so the cut does not cost any of them.
    EXPECT_EQ(scan.getAmountOfVoxelContainers(), 2);
}

TEST(VoxelTreeRunTimeOpening, TheScanOwnsItsOccluderData)
{
    TempDir dir;
    const BuiltScanFile built =
        writeScanFile(ScanFileDescription::grid(ScanKind::Terrestrial, 1, 4), dir.file("occluded.tsl"));
    TestEngineState state;
    auto scan = std::make_unique<VoxelTreeRunTime>(&state);
    ASSERT_EQ(scan->loadFromMedium(widePath(built.path)), 100);
    EXPECT_EQ(scan->getOccluderData(), nullptr);
    auto data = std::make_unique<VoxelOccluderData>();
    // The address is taken before the move below leaves data empty, so the getter can be compared
    // with the very object handed over.
    VoxelOccluderData* handed = data.get();
    scan->setOccluderData(std::move(data));
    EXPECT_EQ(scan->getOccluderData(), handed);
    // A reload drops the occluder data just as opening another file does, so handed is not to be
    // used after this line.
    ASSERT_EQ(scan->reloadScan(), 100);
    EXPECT_EQ(scan->getOccluderData(), nullptr);
    // Deleted with the scan: the sanitizer lanes report a leak otherwise.
    scan->setOccluderData(std::make_unique<VoxelOccluderData>());
    scan.reset();
}

TEST(VoxelTreeRunTimeOpening, EachKindOfLogLineCarriesItsPrefix)
{
    TempDir dir;
    ScanFileDescription description = ScanFileDescription::grid(ScanKind::Terrestrial, 2, 5);
    // An entry with only two bytes of content is enough to damage chunk 11: the scan still opens
    // but logs a parseOtherData warning.
    description.otherInfo =
        std::vector<tessaline::test::ScanFileOtherInfoEntry>{{101, 4, std::string(2, '\0')}};
    const BuiltScanFile damaged = writeScanFile(description, dir.file("damaged.tsl"));
    ScanFileDescription noTable = ScanFileDescription::grid(ScanKind::Terrestrial, 2, 5);
    // This damage lies in the voxel data and not in the header, so the file gets past the header
    // and is refused later, with code 1003.
    noTable.corruption.pointChunkTooSmall = true;
    const BuiltScanFile refused = writeScanFile(noTable, dir.file("refused.tsl"));

    struct Case {
        const char* what;
        // Kept as a function so that it runs in the loop below, under a capture of its own. A line
        // logged by one case can then not satisfy the next.
        std::function<void()> act;
        std::wstring start;
    };
    TestEngineState state;
    VoxelTreeRunTime scan(&state);
    VoxelTreeRunTime other(&state);
    // The order matters: the container case loads from scan, which the case before it has opened.
    // The refused file goes to other, so scan is not involved in that failure.
    const std::vector<Case> cases = {
        {"opening refuses the voxel table",
         [&] { EXPECT_EQ(other.loadFromMedium(widePath(refused.path)), 1003); },
         L"Error --> VoxelTreeRunTime::loadFromMedium(): "},
        {"opening steps over damage", [&] { EXPECT_EQ(scan.loadFromMedium(widePath(damaged.path)), 100); },
         L"Warning --> VoxelTreeRunTime::parseOtherData(): "},
        {"container loading",
         [&] { scan.getVoxelContainerAt(0)->loadTerrestialLODInternal(40, nullptr, true); },
         L"Error --> VoxelContainer::loadTerrestialLODInternal(): "},
        {"core", [&] { ekFrustum().getPlaneAt(9); }, L"Error --> ekFrustum::getPlaneAt(): "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        c.act();
        EXPECT_TRUE(containsStarting(log, c.start));
    }
}

} // namespace

namespace {

void writeFileBytes(const std::filesystem::path& path, const std::vector<unsigned char>& bytes)
{
    // Truncating removes what a longer file left at the same path. The stream is closed on return,
    // so the file can be opened or renamed at once.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Levels count from 0, so the finest is the level count less one: with 3 levels it is 2. The kind
// of scan decides which of the two loading methods applies. The null argument stands for no file
// handed over, so the container's load has to open the scan's file itself.
void loadFinest(VoxelTreeRunTime& scan, VoxelContainer& container)
{
    if (scan.isLidarData()) {
        container.loadLidarLODInternal(container.getLevelCount() - 1, nullptr, true);
    } else {
        container.loadTerrestialLODInternal(container.getLevelCount() - 1, nullptr, true);
    }
}

// The offsets of the container's held points are those the writer stored, in stored order.
::testing::AssertionResult holdsStoredPoints(const VoxelTreeRunTime& scan, const VoxelContainer& container,
                                             const tessaline::test::BuiltContainer& written)
{
    // The two kinds keep their points in separate lists, so the kind picks the list to count. The
    // count is settled first because the loop below indexes both the held and the written points
    // with it.
    const std::size_t count =
        scan.isLidarData() ? container.getLidarPoints().size() : container.getTerrestialPoints().size();
    if (count != written.storedPoints.size()) {
        return ::testing::AssertionFailure() << "holds " << count << " of " << written.storedPoints.size();
    }
    for (std::size_t i = 0; i < count; ++i) {
        const tessaline::test::ScanFilePoint& p = written.storedPoints[i];
        QBVector3T<float> at;
        if (scan.isLidarData()) {
            at = container.getLidarPoints()[i].getWorldCoord();
        } else {
            // Terrestrial points give whole numbers through out parameters, lidar points give
            // floats. Both end up in the same float vector, so a single comparison serves either
            // kind.
            int x = 0;
            int y = 0;
            int z = 0;
            container.getTerrestialPoints()[i].getWorldCoord(x, y, z);
            at = QBVector3T<float>(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
        }
        // Compared without a tolerance: no target coordinate system is set in the tests that use
        // this, so the offsets must come back just as they were written.
        if (at.x != static_cast<float>(p.x) || at.y != static_cast<float>(p.y) ||
            at.z != static_cast<float>(p.z)) {
            return ::testing::AssertionFailure() << "point " << i << " is not the stored one";
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace

// A file cut in its last blocks opens: every container whose block lies within the file loads
// its stored points, the others read nothing, and the opening says how many once.
TEST(VoxelTreeRunTimeOpening, AFileCutInItsLastBlocksOpensAndTheContainersWithinItLoad)
{
    for (const ScanKind kind : {ScanKind::Terrestrial, ScanKind::Lidar}) {
        TempDir dir;
        const ScanFileDescription description = ScanFileDescription::grid(kind, 5, 40, 3);
        // Built in memory and never written itself; each case below writes the first part of these
        // bytes as its own file.
        const BuiltScanFile whole = tessaline::test::buildScanFile(description);
        // The point chunk is the file's last: a cut shortens the blocks and nothing else.
        ASSERT_EQ(whole.chunk(1)->offset + whole.chunk(1)->size, whole.bytes.size());
        // Gives the position just past the last byte of container c's block, which is also the
        // smallest file size that still holds that block whole.
        const auto blockEnd = [&](int c) {
            return whole.containers[static_cast<std::size_t>(c)].nodeDataOffset +
                   whole.containers[static_cast<std::size_t>(c)].blockSize;
        };
        // The blocks follow one another, so within is both the number of whole blocks and the
        // index of the first cut one. A cut 20 bytes into the third block leaves 2. A cut at the
        // very end of the second leaves 2 as well, which shows that a block ending exactly where
        // the file ends counts as within it.
        const struct {
            const char* what;
            std::uint64_t size;
            int within;
        } cases[] = {
            {"300 bytes short", whole.bytes.size() - 300, 4},
            {"inside the third block", whole.containers[2].nodeDataOffset + 20, 2},
            {"at the end of the second block", blockEnd(1), 2},
            {"one byte into the first block", whole.containers[0].nodeDataOffset + 1, 0},
            {"whole", whole.bytes.size(), 5},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            std::vector<unsigned char> bytes(whole.bytes.begin(),
                                             whole.bytes.begin() + static_cast<std::ptrdiff_t>(c.size));
            const std::filesystem::path path = dir.file("cut.tsl");
            writeFileBytes(path, bytes);
            TestEngineState state;
            VoxelTreeRunTime scan(&state);
            LogCapture log;
            ASSERT_EQ(scan.loadFromMedium(widePath(path)), 100);
            // The number of containers and the total of points are read from parts before the
            // blocks, so they stay the same however much is cut.
            ASSERT_EQ(scan.getAmountOfVoxelContainers(), 5);
            EXPECT_EQ(scan.getTotalAmountOfPoints(), whole.totalPoints);
            if (c.within < 5) {
                // The warning counts the blocks that are lost, with one wording for a single
                // container and another for several: 4 within gives 1 container, 2 within gives 3
                // containers.
                EXPECT_EQ(
                    log.count(L"Warning --> VoxelTreeRunTime::parseVoxelData(): expected the point blocks "
                              L"of all 5 containers within " +
                              widePath(path) + L" (" + std::to_wstring(c.size) + L" bytes), got " +
                              std::to_wstring(5 - c.within) +
                              (c.within == 4 ? L" container whose block runs past the end of the file; it is "
                                               L"not loaded"
                                             : L" containers whose blocks run past the end of the file; they "
                                               L"are not loaded")),
                    1u);
            }
            // One line in all for a cut file, not one for each lost container, and none for the
            // whole file.
            EXPECT_EQ(log.messages().size(), c.within < 5 ? 1u : 0u);
            // Removes the opening's warning, so the check after the loop sees only what the loads
            // log.
            log.clear();
            for (int i = 0; i < 5; ++i) {
                VoxelContainer& container = *scan.getVoxelOrignalVoxelContainerAt(i);
                EXPECT_EQ(container.isBlockWithinFile(), i < c.within) << i;
                // Called for the cut containers too, because a load has to turn back by itself
                // when its block is not all there.
                loadFinest(scan, container);
                if (i < c.within) {
                    EXPECT_EQ(container.getLoadedLevel(), container.getLevelCount() - 1) << i;
                    EXPECT_TRUE(
                        holdsStoredPoints(scan, container, whole.containers[static_cast<std::size_t>(i)]))
                        << i;
                } else {
                    // A level of -1 means that nothing is loaded.
                    EXPECT_EQ(container.getLoadedLevel(), -1) << i;
                    // The containers are loaded in order, so those within the file already hold
                    // their points when the first cut one is reached. Memory is therefore in use
                    // exactly when at least one block was whole.
                    EXPECT_EQ(scan.getAllocatedMemory() > 0, c.within > 0);
                    // Starts at 1, as size does, so that the size of 0 expected below must have
                    // been written by the call and is not just left over.
                    std::uint64_t offset = 1;
                    int size = 1;
                    container.getLODInternalLoadInfo(1, offset, size);
                    EXPECT_EQ(size, 0);
                }
            }
            // Nothing more is logged by the loads.
            EXPECT_TRUE(log.messages().empty());
        }
    }
}

// A load handed no file opens the scan's file itself: when that is no longer the file the scan
// opened (other magic, other id, cut below its blocks), nothing is read and the scan logs once;
// a file that only grew, or was written again as it was, loads.
TEST(VoxelTreeRunTimeOpening, ALoadHandedNoFileReadsNothingFromAFileReplacedUnderTheScan)
{
    TempDir dir;
    ScanFileDescription description = ScanFileDescription::grid(ScanKind::Terrestrial, 4, 30, 7);
    description.id = "{AAAAAAAA-0000-0000-0000-000000000001}";
    const BuiltScanFile original = tessaline::test::buildScanFile(description);
    // Only the id is changed, so neither the layout nor the kind of file can give the replacement
    // away; the scan has to compare ids.
    ScanFileDescription other = description;
    other.id = "{BBBBBBBB-0000-0000-0000-000000000002}";
    const std::vector<unsigned char> otherScan = tessaline::test::buildScanFile(other).bytes;
    // The smallest size at which the file still holds all its point blocks. The expected log line
    // names it as the lower limit.
    const std::uint64_t blocksEnd = original.chunk(1)->offset + original.chunk(1)->size;

    using Bytes = std::vector<unsigned char>;
    const struct {
        const char* what;
        // Gets the original bytes by value, so what one case changes cannot reach the next.
        std::function<Bytes(Bytes)> change;
        std::wstring found; // empty: the file is still the scan's
    } cases[] = {
        {"replaced by a scan of the same layout and another id", [&](Bytes) { return otherScan; },
         L"the scan of id \"{BBBBBBBB-0000-0000-0000-000000000002}\""},
        {"cut below the end of its blocks",
         [&](Bytes b) {
             // One byte below the limit is the smallest cut that has to be noticed.
             b.resize(blocksEnd - 1);
             return b;
         },
         std::to_wstring(blocksEnd - 1) + L" bytes"},
        {"replaced by a file of another kind",
         [](Bytes b) {
             // Byte 4 belongs to the magic, so changing it alone makes this a file of another
             // kind.
             b[4] = 'X';
             return b;
         },
         L"a file of another kind (its magic differs)"},
        {"grown by bytes appended",
         [](Bytes b) {
             // More bytes than at opening are allowed, since the blocks still lie where the scan
             // expects them.
             b.resize(b.size() + 1000, 7);
             return b;
         },
         L""},
        {"written again as it was", [](Bytes b) { return b; }, L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path path = dir.file("scan.tsl");
        writeFileBytes(path, original.bytes);
        TestEngineState state;
        VoxelTreeRunTime scan(&state);
        ASSERT_EQ(scan.loadFromMedium(widePath(path)), 100);
        // Loaded before the file is replaced, so that it can be checked later that a refused load
        // elsewhere leaves these points alone.
        loadFinest(scan, *scan.getVoxelOrignalVoxelContainerAt(0));
        ASSERT_TRUE(
            holdsStoredPoints(scan, *scan.getVoxelOrignalVoxelContainerAt(0), original.containers[0]));

        // Replaced by rename, as a writer that never shows a half-written file replaces it.
        writeFileBytes(dir.file("new.tsl"), c.change(original.bytes));
        std::filesystem::rename(dir.file("new.tsl"), path);
        // Starts after the replacement, so it holds only what the loads from here on log.
        LogCapture log;
        for (int i = 1; i < 4; ++i) {
            loadFinest(scan, *scan.getVoxelOrignalVoxelContainerAt(i));
        }
        // The text names what the scan expected and then what it met; found is the only part that
        // differs from case to case.
        const std::wstring line =
            L"Error --> VoxelTreeRunTime::isOpenedScanFile(): expected the scan file \"" + widePath(path) +
            L"\" to be the file the scan opened (the scan of id \"{AAAAAAAA-0000-0000-0000-000000000001}\", "
            L"at least " +
            std::to_wstring(blocksEnd) + L" bytes), got " + c.found +
            L"; nothing is loaded from it until it is that file again or the scan is reloaded";
        // For a file that is still the scan's own, the three loads must succeed in silence. The
        // rest of the loop deals with replaced files only, so these cases stop here.
        if (c.found.empty()) {
            EXPECT_TRUE(log.messages().empty());
            for (int i = 1; i < 4; ++i) {
                EXPECT_TRUE(holdsStoredPoints(scan, *scan.getVoxelOrignalVoxelContainerAt(i),
                                              original.containers[i]));
            }
            continue;
        }
        // One line for the three loads; the first container keeps what it held.
        EXPECT_EQ(log.count(line), 1u);
        EXPECT_EQ(log.messages().size(), 1u);
        EXPECT_TRUE(
            holdsStoredPoints(scan, *scan.getVoxelOrignalVoxelContainerAt(0), original.containers[0]));
        // Containers 1 to 3 were refused and must show that nothing was loaded, not a level with
        // no points behind it.
        for (int i = 1; i < 4; ++i) {
            EXPECT_EQ(scan.getVoxelOrignalVoxelContainerAt(i)->getLoadedLevel(), -1) << i;
        }

        // The scan's own file again: the loads read it, and a later change is logged anew.
        writeFileBytes(path, original.bytes);
        // Container 1 was refused above and now loads without a reload of the scan. This load also
        // matters for the count below: it meets the right file again, and only after that does
        // another mismatch earn a second line.
        loadFinest(scan, *scan.getVoxelOrignalVoxelContainerAt(1));
        EXPECT_TRUE(
            holdsStoredPoints(scan, *scan.getVoxelOrignalVoxelContainerAt(1), original.containers[1]));
        writeFileBytes(dir.file("new.tsl"), c.change(original.bytes));
        std::filesystem::rename(dir.file("new.tsl"), path);
        // Container 2 has loaded nothing so far, so -1 afterwards shows the refusal. Container 1
        // would still show the level it has just loaded.
        loadFinest(scan, *scan.getVoxelOrignalVoxelContainerAt(2));
        EXPECT_EQ(scan.getVoxelOrignalVoxelContainerAt(2)->getLoadedLevel(), -1);
        EXPECT_EQ(log.count(line), 2u);

        // Reloading opens what the file now is.
        if (c.found.rfind(L"the scan of id", 0) == 0) {
            // Of the three replacements only the other scan is a whole file of the right kind, so
            // just this case goes on to a reload. The scan then takes over the new id and the
            // loads are measured against it.
            ASSERT_EQ(scan.reloadScan(), 100);
            loadFinest(scan, *scan.getVoxelOrignalVoxelContainerAt(2));
            EXPECT_EQ(scan.getVoxelOrignalVoxelContainerAt(2)->getLoadedLevel(),
                      scan.getVoxelOrignalVoxelContainerAt(2)->getLevelCount() - 1);
            // Still the two lines from before: neither the reload nor the load after it logs
            // anything, since the file now matches what the scan opened.
            EXPECT_EQ(log.messages().size(), 2u);
        }
    }
}
