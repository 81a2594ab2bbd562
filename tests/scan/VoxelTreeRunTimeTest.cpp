/*
 * Checks how a scan file is opened into a VoxelTreeRunTime and what the scan holds afterwards. A
 * test usually describes a file, has the builder write it, sometimes patches its bytes, opens it
 * with loadFromMedium and compares the scan with what the builder recorded. The main subjects are
 * the result codes, the containers, the placement, the header members and the side chunks,
 * followed by reloading, cache clearing, memory counts and flags. Scans are given a pointer to an
 * engine state, so the state is declared first and outlives them. Settings such as the project
 * file, the lightweight mark and the loaded-from-project mark must be in place before the open,
 * because loading acts on them.
 */
#include "support/CommaLocale.h"
#include "support/ScanFileBuilder.h"
#include "support/TempDir.h"
#include "support/TestEngineState.h"
#include <tessaline/project/PointCloudProject.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/QBMemoryMapFile.h>
#include <utility/Filesystem.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <locale>
#include <string>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::BuiltContainer;
using tessaline::test::BuiltScanFile;
using tessaline::test::ScanFileDescription;
using tessaline::test::ScanKind;
using tessaline::test::TempDir;
using tessaline::test::TestEngineState;

// A host's engine state that names a project file.
class ProjectEngineState : public TestEngineState {
public:
    // Must be called before a scan is opened, since the open derives the scan's project directory
    // and relative file name from this path.
    void setProjectFile(const std::wstring& path) { m_projectFile = path; }
};

std::wstring widePath(const std::filesystem::path& path)
{
    return Filesystem::fromNativePath(path);
}

// Writes bytes built (and perhaps patched) by the test writer.
std::wstring writeBytes(const TempDir& dir, const std::string& name, const std::vector<unsigned char>& bytes)
{
    // The range constructor keeps zero bytes, which a conversion from a C string would stop at.
    return widePath(dir.write(name, std::string(bytes.begin(), bytes.end())));
}

// The header's chunk-table entry `index` gets another id (12 is used by nothing).
void renameChunkEntry(std::vector<unsigned char>& bytes, std::size_t index, std::uint32_t id)
{
    // Entries are 24 bytes long and start at byte 301, so entry 2 is at 301 + 48 = 349. The index
    // is not checked against the table.
    unsigned char* entry = bytes.data() + 301 + 24 * index;
    for (int i = 0; i < 4; ++i) {
        // Low byte first: id 12 is stored as 0C 00 00 00.
        entry[i] = static_cast<unsigned char>(id >> (8 * i));
    }
}

// The size field of chunk-table entry `index`.
void resizeChunkEntry(std::vector<unsigned char>& bytes, std::size_t index, std::uint64_t size)
{
    // The size is the last field, 16 bytes into the entry, behind the id and the offset. For entry
    // 2 that is byte 365.
    unsigned char* entry = bytes.data() + 301 + 24 * index + 16;
    for (int i = 0; i < 8; ++i) {
        entry[i] = static_cast<unsigned char>(size >> (8 * i));
    }
}

// Finds the first entry with the id, so that tests need not assume an order of chunks. When there
// is none, the test is marked as failed and 0 is returned, which lets the caller run on to its
// end.
std::size_t chunkEntryIndex(const BuiltScanFile& built, std::uint32_t id)
{
    for (std::size_t i = 0; i < built.chunks.size(); ++i) {
        if (built.chunks[i].id == id) {
            return i;
        }
    }
    ADD_FAILURE() << "no chunk " << id;
    return 0;
}

QBVector3T<double> vec(const std::array<double, 3>& v)
{
    return {v[0], v[1], v[2]};
}

// The tolerance is there because a rotation by 90 degrees goes through sines and cosines, which
// are not exact in floating point. The three axes are checked separately, so one run reports every
// axis that is off.
void expectNear(const QBVector3T<double>& actual, const QBVector3T<double>& expected, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-9) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-9) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-9) << what;
}

// The container of record i against what the writer wrote for it.
void expectContainerMatches(const VoxelContainer& container, const BuiltContainer& built, int index)
{
    // Adds the container's number to the failure messages below, which would otherwise look alike
    // for every container of a loop.
    SCOPED_TRACE("container " + std::to_string(index));
    EXPECT_EQ(container.getIndex(), index);
    EXPECT_EQ(container.getLevelCount(), built.numLevels);
    EXPECT_EQ(container.getPointCount(), built.numPoints);
    EXPECT_EQ(container.getNodeDataOffset(), built.nodeDataOffset);
    EXPECT_EQ(container.getPointDataOffset(), built.pointDataOffset);
    EXPECT_EQ(container.getVoxelRecordOffset(), built.recordOffset);
    EXPECT_EQ(container.getSegmentIdOffset(), built.segmentIdOffset);
    EXPECT_EQ(container.getTimeStampOffset(), built.timeStampOffset);
    for (int level = 0; level < 32; ++level) {
        const auto k = static_cast<std::size_t>(level);
        // A level's node count is its interior nodes plus its leaves. Levels from numLevels up to
        // 31 must answer 0 rather than whatever a record holds there.
        const std::uint32_t words =
            level < built.numLevels ? built.interiorNodesPerLevel[k] + built.leafNodesPerLevel[k] : 0;
        // A failed ASSERT leaves just this helper. The calling test goes on with its next
        // container.
        ASSERT_EQ(container.getNodesOnLevel(level), words) << "level " << level;
        ASSERT_EQ(container.getPointsOfLevel(level), built.lodPointCounts[k]) << "level " << level;
    }
    EXPECT_EQ(container.getSVOBound(), QBBox(vec(built.cellMin), vec(built.cellMax)));
    EXPECT_EQ(container.getPointsBound(), QBBox(vec(built.pointsMin), vec(built.pointsMax)));
    // An opened container has no level loaded, which is -1, while its drawn level starts at 0.
    // clearCache differs here: it sets both to -1.
    EXPECT_EQ(container.getLoadedLevel(), -1);
    EXPECT_EQ(container.getDrawnLevel(), 0);
}

// Covers a scan that has not opened a file. Other tests build on these values, since a damaged or
// absent chunk leaves them in place.
TEST(VoxelTreeRunTime, ConstructorDefaults)
{
    TestEngineState state;
    VoxelTreeRunTime scan(&state);
    VoxelTreeRunTime other(&state);
    EXPECT_EQ(scan.getNodeClassName(), L"VoxelTreeRunTime");
    EXPECT_EQ(scan.getSelectionType(), 2);
    EXPECT_EQ(scan.getScale(), QBVector3T<double>(1.0, 1.0, 1.0));
    const QBVector4T<float>& colour = scan.getNodeColor();
    // The colour itself is not fixed. The test holds its channels to the range from 0.5 up to but
    // excluding 1.0, and alpha to exactly 1.
    for (float channel : {colour.x, colour.y, colour.z}) {
        EXPECT_GE(channel, 0.5f);
        EXPECT_LT(channel, 1.0f);
    }
    EXPECT_EQ(colour.w, 1.0f);
    // Two braces around a 36-character GUID make 38, the same length an id read from a file header
    // is given.
    ASSERT_EQ(scan.getId().size(), 38u);
    EXPECT_EQ(scan.getId().front(), L'{');
    EXPECT_EQ(scan.getId().back(), L'}');
    EXPECT_NE(scan.getId(), other.getId());
    EXPECT_EQ(scan.getWorld(), &state);
    EXPECT_TRUE(scan.getFileName().empty());
    EXPECT_EQ(scan.getAmountOfVoxelContainers(), 0);
    // Asking for a container of an empty scan gives null, so callers can probe an index without
    // checking the count first.
    EXPECT_EQ(scan.getVoxelContainerAt(0), nullptr);
    EXPECT_EQ(scan.getVoxelOrignalVoxelContainerAt(0), nullptr);
    EXPECT_EQ(scan.getNonOccluderStartIndex(), -1);
    EXPECT_EQ(scan.getOccluderData(), nullptr);
    // The value 5 is bits 0 and 2 with a region index of 0. The index sits above these low bits,
    // from bit 3 on.
    EXPECT_EQ(scan.getRegionWord(), 5);
    EXPECT_TRUE(scan.isClipFlag(CLIP_FLAG_KEPT));
    EXPECT_FALSE(scan.isLidarData());
    EXPECT_TRUE(scan.getNormalizeIntensity());
    EXPECT_EQ(scan.getMaxIntensity(), 255.0f);
    EXPECT_EQ(scan.getMinIntensity(), 0.0f);
    EXPECT_FALSE(scan.hasSegmentInfo());
    EXPECT_FALSE(scan.getLoadedFromProject());
    EXPECT_EQ(scan.getAllocatedMemory(), 0u);
    EXPECT_EQ(scan.onCopy(), nullptr);
    EXPECT_EQ(scan.onDrawViewport(nullptr, nullptr, 0), 0);
    EXPECT_EQ(scan.onDrawRender(nullptr, nullptr, 2), 0);
}

// Segments and time stamps are switched on so that the containers' offsets into those chunks are
// compared as well.
TEST(VoxelTreeRunTime, OpensAFileWithTheContainersTheWriterWrote)
{
    TempDir dir;
    ScanFileDescription description = ScanFileDescription::grid(ScanKind::Terrestrial, 3, 40, 7);
    description.segments = true;
    description.segmentCount = 9;
    description.timeStamps = true;
    const BuiltScanFile built = writeScanFile(description, dir.file("site-03.tsl"));
    const std::wstring path = widePath(built.path);

    TestEngineState state;
    VoxelTreeRunTime scan(&state);
    ASSERT_EQ(scan.loadFromMedium(path), 100);
    ASSERT_EQ(scan.getAmountOfVoxelContainers(), 3);
    ASSERT_EQ(scan.getVoxelContainerList().size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const VoxelContainer* container = scan.getVoxelContainerAt(i);
        ASSERT_NE(container, nullptr);
        // Both accessors lead to the same object after an open, not to a copy.
        EXPECT_EQ(scan.getVoxelOrignalVoxelContainerAt(i), container);
        EXPECT_EQ(container->getOwner(), &scan);
        expectContainerMatches(*container, built.containers[static_cast<std::size_t>(i)], i);
    }
    // An index one past the end and a negative one both give null.
    EXPECT_EQ(scan.getVoxelContainerAt(3), nullptr);
    EXPECT_EQ(scan.getVoxelContainerAt(-1), nullptr);
    EXPECT_EQ(scan.getVoxelOrignalVoxelContainerAt(3), nullptr);

    EXPECT_EQ(scan.getFileName(), path);
    // The node name is the file name without its folder and extension. The mirror ball path is the
    // scan's path with the extension replaced by .llt.
    EXPECT_EQ(scan.getNodeName(), L"site-03");
    EXPECT_EQ(scan.getMirrorBallTextureFilePath(), widePath(dir.file("site-03.llt")));
    EXPECT_EQ(scan.getTotalAmountOfPoints(), built.totalPoints);
    EXPECT_EQ(scan.getHeaderPointCount(), built.totalPoints);
    EXPECT_TRUE(scan.hasSegmentInfo());
    EXPECT_EQ(scan.getAmountOfSegments(), 9);
    EXPECT_TRUE(scan.hasTimeStamp());
    EXPECT_EQ(scan.getChunkCount(), static_cast<int>(built.chunks.size()));
    ASSERT_EQ(scan.getChunks().size(), built.chunks.size());
    for (std::size_t i = 0; i < built.chunks.size(); ++i) {
        // The chunk list keeps the order of the table in the file, so it can be compared entry by
        // entry.
        EXPECT_EQ(scan.getChunks()[i],
                  OctreeFileChunk(built.chunks[i].id, built.chunks[i].offset, built.chunks[i].size));
    }
    OctreeFileChunk entry;
    ASSERT_TRUE(scan.getFileChunk(CHUNK_POINT_DATA, entry));
    EXPECT_EQ(entry.offset, built.chunk(1)->offset);
    EXPECT_FALSE(scan.getFileChunk(CHUNK_PREVIEW_IMAGE, entry));
    // A lookup that fails leaves the caller's entry alone, so it still holds chunk 1 from the call
    // before. The return value has to be checked before the entry is used.
    EXPECT_EQ(entry.offset, built.chunk(1)->offset);
}

// The spare vector is set to values of its own to show that it is stored but has no part in the
// placement.
TEST(VoxelTreeRunTime, OpeningPlacesTheScanAndItsContainers)
{
    TempDir dir;
    ScanFileDescription description = ScanFileDescription::grid(ScanKind::Terrestrial, 2, 10, 3);
    description.translation = {10.0, 20.0, 30.0};
    description.rotation = {0.0, 0.0, 90.0};
    description.scale = {2.0, 2.0, 2.0};
    description.spareVector = {7.0, 8.0, 9.0};
    const BuiltScanFile built = writeScanFile(description, dir.file("placed.tsl"));

    TestEngineState state;
    VoxelTreeRunTime scan(&state);
    ASSERT_EQ(scan.loadFromMedium(widePath(built.path)), 100);
    EXPECT_EQ(scan.getPosition(), QBVector3T<double>(10.0, 20.0, 30.0));
    EXPECT_EQ(scan.getScale(), QBVector3T<double>(2.0, 2.0, 2.0));
    EXPECT_EQ(scan.getRotation(), QBVector3T<double>(0.0, 0.0, 90.0));
    EXPECT_EQ(scan.getOriginalTranslation(), QBVector3T<double>(10.0, 20.0, 30.0));
    EXPECT_EQ(scan.getOriginalScale(), QBVector3T<double>(2.0, 2.0, 2.0));
    EXPECT_EQ(scan.getOriginalRotation(), QBVector3T<double>(0.0, 0.0, 90.0));
    EXPECT_EQ(scan.getSpareVector(), QBVector3T<double>(7.0, 8.0, 9.0));

    // Rotating 90 degrees about z takes (x, y) to (-y, x); then scale 2 and the translation.
    const auto place = [](const QBVector3T<double>& p) {
        // The point (1, 2, 3) becomes (-4 + 10, 2 + 20, 6 + 30) = (6, 22, 36).
        return QBVector3T<double>(-2.0 * p.y + 10.0, 2.0 * p.x + 20.0, 2.0 * p.z + 30.0);
    };
    const auto placedBox = [&](const QBBox& box) {
        // Rotation can swap which corner is the smaller one, so the box is built up again from the
        // placed points. With (0, 0, 0) and (1, 1, 1) the corners land at (10, 20, 30) and (8, 22,
        // 32), and the minimum becomes (8, 20, 30). Two corners are enough because the turn is a
        // right angle. Another angle would need all eight.
        QBBox out;
        out.updateBounds(place(box.getMin()));
        out.updateBounds(place(box.getMax()));
        return out;
    };
    // The scan's own bounding box is still in file coordinates, so placing it by hand gives the
    // value expected for the transformed bounds.
    const QBBox expectedBounds = placedBox(scan.getBoundingBox());
    expectNear(scan.getTransformedBounds().getMin(), expectedBounds.getMin(), "bounds min");
    expectNear(scan.getTransformedBounds().getMax(), expectedBounds.getMax(), "bounds max");
    expectNear(scan.getScanOriginalWorldBounds().getMin(), expectedBounds.getMin(), "original min");
    for (int i = 0; i < 2; ++i) {
        const VoxelContainer& container = *scan.getVoxelContainerAt(i);
        const BuiltContainer& c = built.containers[static_cast<std::size_t>(i)];
        const QBBox expected = placedBox(QBBox(vec(c.cellMin), vec(c.cellMax)));
        expectNear(container.getTransformedSVOBound().getMin(), expected.getMin(), "cell min");
        expectNear(container.getTransformedSVOBound().getMax(), expected.getMax(), "cell max");
        expectNear(container.getTransformedCenter(), expected.getCenter(), "centre");
        // The full x extent of the placed cell: 2 x 4.096.
        EXPECT_NEAR(container.getTransformedNodeRadius(), 8.192, 1e-9);
    }

    // Moving the scan moves its transformed bounds, not its original world bounds.
    scan.setPosition(QBVector3T<double>(110.0, 20.0, 30.0));
    // setPosition is followed by updateAll before the bounds are read, so that the derived boxes
    // reflect the move. x goes from 10 to 110, hence the 100 in the checks below.
    scan.updateAll();
    EXPECT_NEAR(scan.getTransformedBounds().getMin().x, expectedBounds.getMin().x + 100.0, 1e-9);
    EXPECT_NEAR(scan.getScanOriginalWorldBounds().getMin().x, expectedBounds.getMin().x, 1e-9);
    EXPECT_NEAR(scan.getVoxelContainerAt(0)->getTransformedCenter().x,
                placedBox(scan.getVoxelContainerAt(0)->getSVOBound()).getCenter().x + 100.0, 1e-9);
}

// The file has a placement of its own that differs from the node's in position and scale, so a
// value taken from the wrong side would show.
TEST(VoxelTreeRunTime, AScanLoadedFromAProjectKeepsItsPlacement)
{
    TempDir dir;
    ScanFileDescription description = ScanFileDescription::grid(ScanKind::Terrestrial, 1, 5);
    description.translation = {10.0, 20.0, 30.0};
    description.scale = {3.0, 3.0, 3.0};
    description.spareVector = {7.0, 8.0, 9.0};
    const BuiltScanFile built = writeScanFile(description, dir.file("kept.tsl"));

    TestEngineState state;
    VoxelTreeRunTime scan(&state);
    // Has to come before the open, because the mark decides there whether the header's placement
    // replaces the node's.
    scan.setLoadedFromProject(true);
    scan.setPosition(QBVector3T<double>(-1.0, -2.0, -3.0));
    scan.setRotation(QBVector3T<double>(0.0, 45.0, 0.0));
    ASSERT_EQ(scan.loadFromMedium(widePath(built.path)), 100);
    EXPECT_EQ(scan.getPosition(), QBVector3T<double>(-1.0, -2.0, -3.0));
    EXPECT_EQ(scan.getRotation(), QBVector3T<double>(0.0, 45.0, 0.0));
    // The file says 3 and (7, 8, 9). The node keeps its default scale and a zero spare vector, so
    // these two are skipped along with position and rotation.
    EXPECT_EQ(scan.getScale(), QBVector3T<double>(1.0, 1.0, 1.0));
    EXPECT_EQ(scan.getSpareVector(), QBVector3T<double>(0.0, 0.0, 0.0));
    // The original placement is the node's, as the project put it.
    EXPECT_EQ(scan.getOriginalTranslation(), QBVector3T<double>(-1.0, -2.0, -3.0));
    EXPECT_EQ(scan.getOriginalRotation(), QBVector3T<double>(0.0, 45.0, 0.0));
    // The origin maps to the node's position although the test never calls updateAll, so the open
    // itself has brought the transform up to date.
    EXPECT_EQ(scan.getTransform() * QBVector3T<double>(0.0, 0.0, 0.0), QBVector3T<double>(-1.0, -2.0, -3.0));
}

// Ids always come out 38 characters long, filled up with null characters, so a short id does not
// compare equal to its bare text. Coordinate system names, in contrast, end at their text and lose
// the blanks and tabs around it.
TEST(VoxelTreeRunTime, HeaderDerivedMembers)
{
    struct Case {
        const char* what;
        std::string id;
        std::string coordinateSystem;
        std::wstring expectedId;
        std::wstring expectedCoordinateSystem;
    };
    // Both strings fill their header field to the last byte and leave no room for a terminating
    // zero. The reader must stop at the field's width.
    const std::string id38 = "{ABCDEFGH-1234-5678-9ABC-DEF012345678}";
    const std::string cs32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
    // The filling up counts decoded characters and not bytes. The id with the umlaut has 8 bytes
    // but 7 characters, so 31 null characters follow to make 38.
    const std::vector<Case> cases = {
        {"short id, plain name", "abc", "EPSG:32610", std::wstring(L"abc") + std::wstring(35, L'\0'),
         L"EPSG:32610"},
        {"38-character unterminated id", id38, "", std::wstring(id38.begin(), id38.end()), L""},
        {"32-character unterminated name", "x", cs32, std::wstring(L"x") + std::wstring(37, L'\0'),
         std::wstring(cs32.begin(), cs32.end())},
        {"name trimmed", "x", "  \tEPSG:4326 \t ", std::wstring(L"x") + std::wstring(37, L'\0'),
         L"EPSG:4326"},
        // UTF-8 decodes; a byte that is not UTF-8 is kept as its Latin-1 character.
        {"UTF-8 and stray bytes", "Z\xC3\xBCrich\xFF", "Gau\xC3\x9F-Kr\xFCger",
         std::wstring(L"Z\u00FCrich\u00FF") + std::wstring(31, L'\0'), L"Gau\u00DF-Kr\u00FCger"},
        // A first byte with the high bit set means "no name": a new scan keeps its empty one.
        {"non-ASCII first byte", "x", "\xC3\xA9tendu", std::wstring(L"x") + std::wstring(37, L'\0'), L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ScanFileDescription description = ScanFileDescription::grid(ScanKind::Terrestrial, 1, 4);
        description.id = c.id;
        description.coordinateSystem = c.coordinateSystem;
        const BuiltScanFile built = writeScanFile(description, dir.file("header.tsl"));
        // Each case starts with a new state and scan, because an unnamed header keeps the name a
        // new scan already has.
        TestEngineState state;
        VoxelTreeRunTime scan(&state);
        ASSERT_EQ(scan.loadFromMedium(widePath(built.path)), 100);
        EXPECT_EQ(scan.getId().size(), 38u);
        EXPECT_EQ(scan.getId(), c.expectedId);
        EXPECT_EQ(scan.getOriginalCoordinateSystem(), c.expectedCoordinateSystem);
    }
}

// The same unnamed file gives two different results. A name set by the host before the first open
// survives, while one that came from an earlier file is dropped on the next open.
TEST(VoxelTreeRunTime, ANonAsciiCoordinateSystemLeavesTheOldName)
{
    TempDir dir;
    ScanFileDescription named = ScanFileDescription::grid(ScanKind::Terrestrial, 1, 4);
    named.coordinateSystem = "EPSG:25832";
    ScanFileDescription unnamed = named;
    unnamed.coordinateSystem = "\xC3\xA9";
    const BuiltScanFile first = writeScanFile(named, dir.file("named.tsl"));
    const BuiltScanFile second = writeScanFile(unnamed, dir.file("unnamed.tsl"));
    TestEngineState state;
    // The name the host gave a new scan stays.
    VoxelTreeRunTime scan(&state);
    ASSERT_EQ(scan.setOriginalCoordinateSystem(L"EPSG:4326"), 100);
    ASSERT_EQ(scan.loadFromMedium(widePath(second.path)), 100);
    EXPECT_EQ(scan.getOriginalCoordinateSystem(), L"EPSG:4326");
    // Reopening starts from a fresh scan: the first file's name does not carry over.
    VoxelTreeRunTime reopened(&state);
    ASSERT_EQ(reopened.loadFromMedium(widePath(first.path)), 100);
    ASSERT_EQ(reopened.getOriginalCoordinateSystem(), L"EPSG:25832");
    ASSERT_EQ(reopened.loadFromMedium(widePath(second.path)), 100);
    EXPECT_EQ(reopened.getOriginalCoordinateSystem(), L"");
}

// An offset of 0 in a container means that it has no such data. The checks at the end rely on this
// for time stamps and segment ids.
TEST(VoxelTreeRunTime, FileFlagsAndKind)
{
    TempDir dir;
    ScanFileDescription description = ScanFileDescription::grid(ScanKind::Lidar, 2, 6);
    description.hasRGB = true;
    description.hasNormals = false;
    description.hasIntensity = true;
    // The time-stamp flag without the chunk is not a scan with time stamps.
    description.flags = 0x100;
    const BuiltScanFile built = writeScanFile(description, dir.file("lidar.tsl"));
    TestEngineState state;
    VoxelTreeRunTime scan(&state);
    ASSERT_EQ(scan.loadFromMedium(widePath(built.path)), 100);
    // The provider value 1 is enough to make the scan lidar data. A scan with provider 0 can also
    // be lidar when chunk 11 says so, as other tests here show.
    EXPECT_EQ(scan.getPointCloudProvider(), 1u);
    EXPECT_TRUE(scan.isLidarData());
    EXPECT_TRUE(scan.hasRGB());
    EXPECT_FALSE(scan.hasNormals());
    EXPECT_TRUE(scan.hasIntensity());
    EXPECT_EQ(scan.getFileFlags(), 0x100u);
    EXPECT_FALSE(scan.hasTimeStamp());
    EXPECT_EQ(scan.getVoxelContainerAt(0)->getTimeStampOffset(), 0u);
    EXPECT_FALSE(scan.hasSegmentInfo());
    EXPECT_EQ(scan.getVoxelContainerAt(0)->getSegmentIdOffset(), 0u);
}

// 100003 is a success with a remark: the containers are there. A caller that compares with 100
// alone would take an opened scan for a failed one. Version 3.1 is still legacy, 3.2 no longer.
TEST(VoxelTreeRunTime, LegacyVersionOpensWith100003)
{
    TempDir dir;
    ScanFileDescription description = ScanFileDescription::grid(ScanKind::Terrestrial, 2, 5);
    description.minorVersion = 1;
    const BuiltScanFile built = writeScanFile(description, dir.file("legacy.tsl"));
    TestEngineState state;
    VoxelTreeRunTime scan(&state);
    EXPECT_EQ(scan.loadFromMedium(widePath(built.path)), 100003);
    EXPECT_EQ(scan.getAmountOfVoxelContainers(), 2);
    EXPECT_TRUE(VoxelTreeRunTime::isLegacyFileFormat(3, 1));
    EXPECT_FALSE(VoxelTreeRunTime::isLegacyFileFormat(3, 2));
}

// The path is tested before anything is reset. That is why an earlier scan survives this failure,
// whereas a file that opens and then proves bad does change the scan.
TEST(VoxelTreeRunTime, AMissingPathGives101AndChangesNothing)
{
    TempDir dir;
    TestEngineState state;
    VoxelTreeRunTime scan(&state);
    const std::wstring id = scan.getId();
    EXPECT_EQ(scan.loadFromMedium(widePath(dir.file("absent.tsl"))), 101);
    EXPECT_EQ(scan.getId(), id);
    EXPECT_TRUE(scan.getFileName().empty());
    EXPECT_TRUE(scan.getNodeName().empty());
    EXPECT_EQ(scan.getAmountOfVoxelContainers(), 0);

    // An opened scan keeps its containers too.
    const BuiltScanFile built =
        writeScanFile(ScanFileDescription::grid(ScanKind::Terrestrial, 2, 5), dir.file("present.tsl"));
    ASSERT_EQ(scan.loadFromMedium(widePath(built.path)), 100);
    // Keeps the address, so that the comparison after the failed open looks at the object and not
    // just at the number of containers.
    VoxelContainer* first = scan.getVoxelContainerAt(0);
    EXPECT_EQ(scan.loadFromMedium(widePath(dir.file("absent.tsl"))), 101);
    EXPECT_EQ(scan.getAmountOfVoxelContainers(), 2);
    EXPECT_EQ(scan.getVoxelContainerAt(0), first);
    EXPECT_EQ(scan.getFileName(), widePath(built.path));
}

// Damaged and unusual files: the code, and no container of a file that failed.
TEST(VoxelTreeRunTime, FailureTable)
{
    // A case can interfere at two points: describe changes the description before the file is
    // built, and patch changes the finished bytes. The last two fields are the code and the number
    // of containers expected.
    struct Case {
        const char* what;
        std::function<void(ScanFileDescription&)> describe;
        std::function<void(const BuiltScanFile&, std::vector<unsigned char>&)> patch;
        QBCode code;
        int containers;
    };
    // Stand for "change nothing", so that a case can fill in just the step it needs.
    const auto none = [](ScanFileDescription&) {};
    const auto unpatched = [](const BuiltScanFile&, std::vector<unsigned char>&) {};
    // Zero containers is a valid file, while -1, a count beyond the records and one of two billion
    // are refused. The cut at 98605 + 8 + 3 * 368 + 40 = 99757 keeps the header, the count and
    // three records of 368 bytes, and loses point data after 40 bytes. Such a file still opens,
    // because opening needs the table and not the points.
    const std::vector<Case> cases = {
        {"no chunk 2", none,
         [](const BuiltScanFile& built, std::vector<unsigned char>& bytes) {
             // Taking the id away hides the chunk from a lookup while its bytes stay in the file.
             renameChunkEntry(bytes, chunkEntryIndex(built, 2), 12);
         },
         1003, 0},
        {"no chunk 1", none,
         [](const BuiltScanFile& built, std::vector<unsigned char>& bytes) {
             // Without point data the sound voxel table is of no use, so the code is the same as
             // for a missing table.
             renameChunkEntry(bytes, chunkEntryIndex(built, 1), 12);
         },
         1003, 0},
        {"empty chunk table", [](ScanFileDescription& d) { d.corruption.numChunks = 0; }, unpatched, 1003, 0},
        {"count 0", [](ScanFileDescription& d) { d.corruption.voxelTableCount = 0; }, unpatched, 100, 0},
        {"count -1", [](ScanFileDescription& d) { d.corruption.voxelTableCount = 0xFFFFFFFFull; }, unpatched,
         1003, 0},
        {"count past chunk 2", [](ScanFileDescription& d) { d.corruption.voxelTableCount = 4; }, unpatched,
         1003, 0},
        {"count of two billion", [](ScanFileDescription& d) { d.corruption.voxelTableCount = 2'000'000'000; },
         unpatched, 1003, 0},
        {"numLevels 0",
         [](ScanFileDescription& d) {
             // A container needs at least one level, so 0 is just below the valid range.
             d.corruption.levelsContainer = 1;
             d.corruption.levels = 0;
         },
         unpatched, 1003, 0},
        {"numLevels 33",
         [](ScanFileDescription& d) {
             // The per-level counts have 32 places, so 33 is the first value that would run past
             // them.
             d.corruption.levelsContainer = 2;
             d.corruption.levels = 33;
         },
         unpatched, 1003, 0},
        // A sound table whose last blocks run past the end of the file opens; see
        // VoxelTreeRunTimeOpening for which containers load.
        {"block past the end of the file",
         [](ScanFileDescription& d) { d.corruption.blockPastEndOfFile = true; }, unpatched, 100, 3},
        {"point chunk too small", [](ScanFileDescription& d) { d.corruption.pointChunkTooSmall = true; },
         unpatched, 1003, 0},
        {"cut inside the point chunk",
         [](ScanFileDescription& d) { d.corruption.truncateTo = 98605 + 8 + 3 * 368 + 40; }, unpatched, 100,
         3},
        {"header only", [](ScanFileDescription& d) { d.corruption.truncateTo = 98605; }, unpatched, 100001,
         0},
        {"wrong magic", [](ScanFileDescription& d) { d.magic = "MVOCX"; }, unpatched, 100001, 0},
        {"version 4.0",
         [](ScanFileDescription& d) {
             // A higher major version has a code of its own, 100005. Version 3.7 in the next case
             // answers 100004 instead.
             d.majorVersion = 4;
             d.minorVersion = 0;
         },
         unpatched, 100005, 0},
        {"version 3.7", [](ScanFileDescription& d) { d.minorVersion = 7; }, unpatched, 100004, 0},
        {"sound", none, unpatched, 100, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ScanFileDescription description = ScanFileDescription::grid(ScanKind::Terrestrial, 3, 12, 5);
        // Must run before the file is built, since the builder works from the description.
        c.describe(description);
        const BuiltScanFile built = buildScanFile(description);
        // The patch goes into a copy. The builder's own record stays as written and serves for the
        // expected values below.
        std::vector<unsigned char> bytes = built.bytes;
        c.patch(built, bytes);
        const std::wstring path = writeBytes(dir, "damaged.tsl", bytes);
        TestEngineState state;
        VoxelTreeRunTime scan(&state);
        EXPECT_EQ(scan.loadFromMedium(path), c.code);
        EXPECT_EQ(scan.getAmountOfVoxelContainers(), c.containers);
        // The count, the list and the first container must agree, so a failed open may not leave a
        // half-filled list behind.
        EXPECT_EQ(scan.getVoxelContainerList().size(), static_cast<std::size_t>(c.containers));
        EXPECT_EQ(scan.getVoxelOrignalVoxelContainerAt(0) != nullptr, c.containers > 0);
        // The records' point counts as stored (a damaged one included).
        std::uint64_t storedPoints = 0;
        for (const auto& written : built.containers) {
            // For the sound file this is 3 * 12 = 36 points. The total comes from the records, so
            // it does not shrink when the file is cut.
            storedPoints += static_cast<std::uint64_t>(written.numPoints);
        }
        EXPECT_EQ(scan.getTotalAmountOfPoints(), c.containers > 0 ? storedPoints : 0u);
    }
}

// Header members are taken over before the voxel table is looked for. After 1003 the scan
// therefore carries the new file's name, id and position but has no containers, unlike after 101,
// where nothing changes.
TEST(VoxelTreeRunTime, AFileWithoutAVoxelTableStillSetsTheHeaderMembers)
{
    TempDir dir;
    ScanFileDescription description = ScanFileDescription::grid(ScanKind::Terrestrial, 2, 5);
    description.id = "abc";
    description.translation = {1.0, 2.0, 3.0};
    const BuiltScanFile built = buildScanFile(description);
    std::vector<unsigned char> bytes = built.bytes;
    // Chunk 2 is the voxel table. The rest of the file, the header included, stays sound.
    renameChunkEntry(bytes, chunkEntryIndex(built, 2), 12);
    const std::wstring path = writeBytes(dir, "notable.tsl", bytes);
    TestEngineState state;
    VoxelTreeRunTime scan(&state);
    EXPECT_EQ(scan.loadFromMedium(path), 1003);
    EXPECT_EQ(scan.getFileName(), path);
    EXPECT_EQ(scan.getId(), std::wstring(L"abc") + std::wstring(35, L'\0'));
    EXPECT_EQ(scan.getPosition(), QBVector3T<double>(1.0, 2.0, 3.0));
    EXPECT_EQ(scan.getAmountOfVoxelContainers(), 0);
}

// The relative name is worked out from the folder of the state's project file, not from the
// working directory.
TEST(VoxelTreeRunTime, RelativePathAgainstTheProjectFilesFolder)
{
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "project" / "scans");
    const std::filesystem::path projectFile = dir.write("project/site.tpj", "project");
    const BuiltScanFile built = writeScanFile(ScanFileDescription::grid(ScanKind::Terrestrial, 1, 4),
                                              dir.path() / "project" / "scans" / "north.tsl");
    ProjectEngineState state;
    state.setProjectFile(widePath(projectFile));
    VoxelTreeRunTime scan(&state);
    ASSERT_EQ(scan.loadFromMedium(widePath(built.path)), 100);
    EXPECT_EQ(scan.getProjectDirectory(), widePath(dir.path() / "project"));
    // The expected name is written with a forward slash, which holds whatever separator the
    // platform's own paths use.
    EXPECT_EQ(scan.getRelativeFileName(), L"scans/north.tsl");

    // The relative path is set even when the header is refused.
    ScanFileDescription refused = ScanFileDescription::grid(ScanKind::Terrestrial, 1, 4);
    refused.majorVersion = 2;
    const BuiltScanFile old = writeScanFile(refused, dir.path() / "project" / "old.tsl");
    VoxelTreeRunTime oldScan(&state);
    // Major version 2 is refused, yet the relative name is already there, so it must be set before
    // the version is checked.
    EXPECT_EQ(oldScan.loadFromMedium(widePath(old.path)), 100004);
    EXPECT_EQ(oldScan.getRelativeFileName(), L"old.tsl");

    // A project directory given as a folder is taken as it is.
    scan.setProjectDirectory(widePath(dir.path()));
    EXPECT_EQ(scan.getProjectDirectory(), widePath(dir.path()));
}

// The two files differ in the number of containers, in points and in segments, so anything left
// over from the first would show.
TEST(VoxelTreeRunTime, ASecondOpenReplacesTheContainers)
{
    TempDir dir;
    const BuiltScanFile three =
        writeScanFile(ScanFileDescription::grid(ScanKind::Terrestrial, 3, 8, 1), dir.file("three.tsl"));
    ScanFileDescription twoDescription = ScanFileDescription::grid(ScanKind::Terrestrial, 2, 9, 2);
    twoDescription.segments = true;
    const BuiltScanFile two = writeScanFile(twoDescription, dir.file("two.tsl"));
    TestEngineState state;
    VoxelTreeRunTime scan(&state);
    ASSERT_EQ(scan.loadFromMedium(widePath(three.path)), 100);
    // Opening the same file again must give 3 containers and not 6.
    ASSERT_EQ(scan.loadFromMedium(widePath(three.path)), 100);
    EXPECT_EQ(scan.getAmountOfVoxelContainers(), 3);
    EXPECT_FALSE(scan.hasSegmentInfo());

    ASSERT_EQ(scan.loadFromMedium(widePath(two.path)), 100);
    ASSERT_EQ(scan.getAmountOfVoxelContainers(), 2);
    for (int i = 0; i < 2; ++i) {
        // Compares with the second file's records, which also shows that the indices start again
        // at 0.
        expectContainerMatches(*scan.getVoxelOrignalVoxelContainerAt(i),
                               two.containers[static_cast<std::size_t>(i)], i);
    }
    EXPECT_EQ(scan.getTotalAmountOfPoints(), two.totalPoints);
    // The segment check looked at the new file.
    EXPECT_TRUE(scan.hasSegmentInfo());
    EXPECT_EQ(scan.getNodeName(), L"two");
}

// Marks that a fresh container never carries.
void dirty(VoxelContainer& container)
{
    // Fills the container to its full point count, as if its points had been loaded.
    container.getTerrestialPoints().resize(static_cast<std::size_t>(container.getPointCount()));
    // Has to follow the resize, because the scan's memory figure is based on these held counts.
    container.updateHeldPointCounts();
    container.setLoadedLevel(2);
    container.setDrawnLevel(2);
    container.setClipIndex(4);
    container.setView(3);
    // A region index beyond the default 0. It changes the container's flags word, which the reload
    // test expects back at 5.
    container.setRegionIndex(61);
}

// Every container is given marks first, so a container that was merely cleaned in part would be
// found out.
TEST(VoxelTreeRunTime, ReloadScanGivesNewContainersWithNothingLoaded)
{
    TempDir dir;
    const BuiltScanFile built =
        writeScanFile(ScanFileDescription::grid(ScanKind::Terrestrial, 3, 20, 4), dir.file("reload.tsl"));
    TestEngineState state;
    VoxelTreeRunTime scan(&state);
    ASSERT_EQ(scan.loadFromMedium(widePath(built.path)), 100);
    for (VoxelContainer* container : scan.getVoxelContainerList()) {
        dirty(*container);
    }
    scan.setHasPeristentDeletedPts(true);
    // Guards the check after the reload: without memory in use beforehand, the 0 there would prove
    // nothing.
    ASSERT_GT(scan.getAllocatedMemory(), 0u);

    // Takes no path and reads the file opened before. The old containers are replaced, so pointers
    // taken earlier must not be used from here on.
    ASSERT_EQ(scan.reloadScan(), 100);
    ASSERT_EQ(scan.getAmountOfVoxelContainers(), 3);
    EXPECT_EQ(scan.getAllocatedMemory(), 0u);
    EXPECT_FALSE(scan.getHasPeristentDeletedPts());
    for (int i = 0; i < 3; ++i) {
        // Fetched anew from the scan, because the containers seen before the reload are gone.
        const VoxelContainer& container = *scan.getVoxelOrignalVoxelContainerAt(i);
        expectContainerMatches(container, built.containers[static_cast<std::size_t>(i)], i);
        EXPECT_TRUE(container.getTerrestialPoints().empty());
        EXPECT_EQ(container.getViewBits(), 0u);
        EXPECT_EQ(container.getFlagsWord(), 5);
        EXPECT_EQ(container.clipIndex(), 0);
    }
}

// The same steps run on two files, one terrestrial and one marked as lidar, and the expectations
// are mirrored.
TEST(VoxelTreeRunTime, ClearCacheDropsThePointsOfTheScansKind)
{
    TempDir dir;
    const BuiltScanFile terrestrialFile =
        writeScanFile(ScanFileDescription::grid(ScanKind::Terrestrial, 2, 30), dir.file("t.tsl"));
    ScanFileDescription lidarDescription = ScanFileDescription::grid(ScanKind::Terrestrial, 2, 30);
    // Provider 0, marked as lidar data in chunk 11.
    std::array<bool, 256> classes = {};
    lidarDescription.otherInfo =
        tessaline::test::standardOtherInfo(true, true, 255.0f, 0.0f, 0, 0, {}, classes);
    const BuiltScanFile lidarFile = writeScanFile(lidarDescription, dir.file("l.tsl"));

    TestEngineState state;
    for (const BuiltScanFile* file : {&terrestrialFile, &lidarFile}) {
        VoxelTreeRunTime scan(&state);
        ASSERT_EQ(scan.loadFromMedium(widePath(file->path)), 100);
        const bool lidar = file == &lidarFile;
        ASSERT_EQ(scan.isLidarData(), lidar);
        VoxelContainer& container = *scan.getVoxelContainerAt(0);
        dirty(container);
        // The container now holds points of both kinds. This makes it visible that just the array
        // belonging to the scan's kind is emptied.
        container.getLidarPoints().resize(10);
        const std::size_t terrestrialCapacity = container.getTerrestialPoints().capacity();

        scan.clearCache();
        EXPECT_EQ(container.getLidarPoints().empty(), lidar);
        EXPECT_EQ(container.getTerrestialPoints().empty(), !lidar);
        if (!lidar) {
            // The array is emptied but keeps its memory, so the next load can fill it without a
            // new allocation.
            EXPECT_EQ(container.getTerrestialPoints().capacity(), terrestrialCapacity);
        }
        EXPECT_EQ(container.getLoadedLevel(), -1);
        // Not the 0 a newly opened container has, so a cleared container can be told from a fresh
        // one.
        EXPECT_EQ(container.getDrawnLevel(), -1);
        EXPECT_EQ(container.clipIndex(), 0);
        // Everything else stays.
        EXPECT_EQ(container.getViewBits(), 1u << 3);
        EXPECT_EQ(container.getRegionIndex(), 61);
        // The point count comes from the file's record and does not follow the number of points
        // held in memory.
        EXPECT_EQ(container.getPointCount(), 30);
    }
}

// Works out the bytes from the numbers of points held. A terrestrial point counts 12 bytes and a
// lidar point 20.
TEST(VoxelTreeRunTime, AllocatedMemoryCountsThePointsHeld)
{
    TempDir dir;
    const BuiltScanFile built =
        writeScanFile(ScanFileDescription::grid(ScanKind::Terrestrial, 2, 600), dir.file("memory.tsl"));
    TestEngineState state;
    VoxelTreeRunTime scan(&state);
    ASSERT_EQ(scan.loadFromMedium(widePath(built.path)), 100);
    scan.getVoxelContainerAt(0)->getTerrestialPoints().resize(400);
    scan.getVoxelContainerAt(1)->getTerrestialPoints().resize(600);
    // Capacity is not counted.
    scan.getVoxelContainerAt(1)->getTerrestialPoints().reserve(5000);
    for (VoxelContainer* container : scan.getVoxelContainerList()) {
        container->updateHeldPointCounts();
    }
    // (400 + 600) * 12 = 12000.
    EXPECT_EQ(scan.getAllocatedMemory(), 12'000u);
    // Three lidar points add 3 * 20 = 60, although the scan is terrestrial. Both arrays of a
    // container enter the sum.
    scan.getVoxelContainerAt(1)->getLidarPoints().resize(3);
    // Without this call the figure would still be based on the counts taken before the resize.
    scan.getVoxelContainerAt(1)->updateHeldPointCounts();
    EXPECT_EQ(scan.getAllocatedMemory(), 12'060u);
}

// The limits belong to the smaller unit: 1000 is still written out, and 1001 is the first with a
// K. K has one decimal, M and B have two. Rounding can reach the next step without changing the
// unit, so 999,999 is 999.999K and reads 1000.0K. The last case is the largest 64-bit value.
TEST(VoxelTreeRunTime, FormatAmountPoints)
{
    const std::vector<std::pair<unsigned long long, std::wstring>> cases = {
        {0, L"0"},
        {999, L"999"},
        {1000, L"1000"},
        {1001, L"1.0K"},
        {1500, L"1.5K"},
        {999'999, L"1000.0K"},
        {1'000'000, L"1000.0K"},
        {1'000'001, L"1.00M"},
        {2'500'000, L"2.50M"},
        {1'000'000'000, L"1000.00M"},
        {3'000'000'000, L"3.00B"},
        {18'446'744'073'709'551'615ull, L"18446744073.71B"},
    };
    // Run once under the locale in force and once under one with a decimal comma. The text must
    // have a point both times.
    const auto check = [&] {
        for (const auto& [count, text] : cases) {
            EXPECT_EQ(VoxelTreeRunTime::formatAmountPoints(count), text) << count;
        }
    };
    check();
    std::string whyMissing;
    const std::optional<std::locale> comma = tessaline::test::commaDecimalLocale(whyMissing);
    if (!comma) {
        // A machine without such a locale skips the second half. The first check has already run
        // by then.
        GTEST_SKIP() << "no comma-decimal locale: " << whyMissing;
    }
    // The global locale belongs to the whole process, so the previous one is kept and put back for
    // later tests. The checks are EXPECTs, which do not return early, so the line that restores it
    // is reached.
    const std::locale previous = std::locale::global(*comma);
    check();
    std::locale::global(previous);
}

TEST(VoxelTreeRunTime, OtherScanInformationFromChunk11)
{
    TempDir dir;
    ScanFileDescription description = ScanFileDescription::grid(ScanKind::Terrestrial, 1, 5);
    std::array<bool, 256> classes = {};
    // The table of 256 marks comes back as an ascending list of the marked indices. 255 is the
    // last possible one.
    classes[2] = classes[6] = classes[255] = true;
    description.otherInfo = tessaline::test::standardOtherInfo(true, false, 1800.0f, -12.5f, 1024, 512,
                                                               {1.0, 2.0, 3.0, 4.0}, classes);
    // An unknown key is skipped by its size.
    description.otherInfo->insert(description.otherInfo->begin() + 3,
                                  tessaline::test::ScanFileOtherInfoEntry{777, 5, std::string(5, '\x7F')});
    const BuiltScanFile built = writeScanFile(description, dir.file("other.tsl"));
    TestEngineState state;
    VoxelTreeRunTime scan(&state);
    ASSERT_EQ(scan.loadFromMedium(widePath(built.path)), 100);
    // The provider is 0 here, so the lidar mark can come from chunk 11 alone.
    EXPECT_TRUE(scan.isLidarData());
    EXPECT_EQ(scan.getPointCloudProvider(), 0u);
    EXPECT_FALSE(scan.getNormalizeIntensity());
    EXPECT_EQ(scan.getMaxIntensity(), 1800.0f);
    EXPECT_EQ(scan.getMinIntensity(), -12.5f);
    EXPECT_EQ(scan.getRangeImageWidth(), 1024);
    EXPECT_EQ(scan.getRangeImageHeight(), 512);
    EXPECT_EQ(scan.getRangeImageHorizontalStartAngle(), 1.0);
    EXPECT_EQ(scan.getRangeImageHorizontalEndAngle(), 2.0);
    EXPECT_EQ(scan.getRangeImageVerticalStartAngle(), 3.0);
    EXPECT_EQ(scan.getRangeImageVerticalEndAngle(), 4.0);
    EXPECT_EQ(scan.getLidarClassificationTypes(), (std::vector<unsigned short>{2, 6, 255}));
}

// Side chunks are extras: damage in them costs their own values but never the open, which still
// answers 100 with both containers.
TEST(VoxelTreeRunTime, DamagedSideChunksLeaveTheirMembersAndStillOpen)
{
    TempDir dir;
    ScanFileDescription description = ScanFileDescription::grid(ScanKind::Terrestrial, 2, 5);
    description.segments = true;
    description.timeStamps = true;
    // The entry claims more than the chunk holds.
    description.otherInfo = std::vector<tessaline::test::ScanFileOtherInfoEntry>{
        {100, 1, std::string(1, '\0')}, {101, 4, std::string(2, '\0')}};
    const BuiltScanFile built = buildScanFile(description);
    std::vector<unsigned char> bytes = built.bytes;
    // Chunk 7 and chunk 13 a value short of one per point.
    resizeChunkEntry(bytes, chunkEntryIndex(built, 7), built.chunk(7)->size - 2);
    // A time stamp takes 8 bytes, so this too removes exactly one value.
    resizeChunkEntry(bytes, chunkEntryIndex(built, 13), built.chunk(13)->size - 8);
    const std::wstring path = writeBytes(dir, "sides.tsl", bytes);
    TestEngineState state;
    VoxelTreeRunTime scan(&state);
    ASSERT_EQ(scan.loadFromMedium(path), 100);
    EXPECT_EQ(scan.getAmountOfVoxelContainers(), 2);
    // The whole entry before the damaged one counts; the damaged one leaves its member.
    EXPECT_FALSE(scan.getNormalizeIntensity());
    EXPECT_EQ(scan.getMaxIntensity(), 255.0f);
    // The segment count drops to 0 although the entry of chunk 6 was left alone. The two chunks
    // are used together or not at all.
    EXPECT_EQ(scan.getAmountOfSegments(), 0);
    for (const VoxelContainer* container : scan.getVoxelContainerList()) {
        EXPECT_EQ(container->getSegmentIdOffset(), 0u);
        EXPECT_EQ(container->getTimeStampOffset(), 0u);
    }
}

TEST(VoxelTreeRunTime, ALightweightProjectSkipsSegmentInformation)
{
    TempDir dir;
    ScanFileDescription description = ScanFileDescription::grid(ScanKind::Terrestrial, 2, 5);
    description.segments = true;
    const BuiltScanFile built = writeScanFile(description, dir.file("light.tsl"));
    TestEngineState state;
    // Set before the open, because the segment check is part of opening.
    state.getPointCloudProject()->setLightWeight(true);
    VoxelTreeRunTime scan(&state);
    ASSERT_EQ(scan.loadFromMedium(widePath(built.path)), 100);
    EXPECT_FALSE(scan.hasSegmentInfo());
    EXPECT_EQ(scan.getAmountOfSegments(), 0);
    EXPECT_EQ(scan.getVoxelContainerAt(0)->getSegmentIdOffset(), 0u);
    // Checked on demand, it sees chunks 6 and 7.
    scan.checkSegmentInfo();
    EXPECT_TRUE(scan.hasSegmentInfo());
}

// The caller supplies the open file, but where the table lies comes from the chunk list of the
// scan, so that scan must have been opened first.
TEST(VoxelTreeRunTime, ReadVoxelTableForTheRewrite)
{
    TempDir dir;
    const BuiltScanFile built =
        writeScanFile(ScanFileDescription::grid(ScanKind::Terrestrial, 3, 25, 9), dir.file("table.tsl"));
    ScanFileDescription emptyDescription = ScanFileDescription::grid(ScanKind::Terrestrial, 1, 5);
    emptyDescription.corruption.voxelTableCount = 0;
    const BuiltScanFile empty = writeScanFile(emptyDescription, dir.file("empty.tsl"));
    TestEngineState state;

    VoxelTreeRunTime unopened(&state);
    // The braces keep this line from being read as a function declaration.
    QBMemoryMapFile builtFile{QBString(widePath(built.path))};
    ASSERT_TRUE(builtFile.createFileHandleOnlyRead());
    // One element is put in so that a refused call can be seen to leave the vector alone.
    std::vector<OctreeLeafSaveData> records(1);
    // A scan without a chunk table has no voxel table to read.
    EXPECT_FALSE(unopened.readVoxelTable(builtFile, records));
    EXPECT_EQ(records.size(), 1u);

    VoxelTreeRunTime scan(&state);
    ASSERT_EQ(scan.loadFromMedium(widePath(built.path)), 100);
    // The vector held one record and now has three, so the call replaces its content and does not
    // append to it.
    ASSERT_TRUE(scan.readVoxelTable(builtFile, records));
    ASSERT_EQ(records.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const BuiltContainer& c = built.containers[i];
        EXPECT_EQ(records[i].numLevels, c.numLevels);
        EXPECT_EQ(records[i].numPoints, c.numPoints);
        // The record's size has another integer type than the builder's, hence the cast before
        // comparing.
        EXPECT_EQ(static_cast<std::uint64_t>(records[i].containerDataSize), c.blockSize);
        EXPECT_EQ(records[i].svoBound, QBBox(vec(c.cellMin), vec(c.cellMax)));
        for (std::size_t k = 0; k < 32; ++k) {
            EXPECT_EQ(records[i].interiorNodesPerLevel[k], c.interiorNodesPerLevel[k]);
            EXPECT_EQ(records[i].leafNodesPerLevel[k], c.leafNodesPerLevel[k]);
        }
    }

    VoxelTreeRunTime emptyScan(&state);
    ASSERT_EQ(emptyScan.loadFromMedium(widePath(empty.path)), 100);
    QBMemoryMapFile emptyFile{QBString(widePath(empty.path))};
    ASSERT_TRUE(emptyFile.createFileHandleOnlyRead());
    // An empty table counts as success and leaves the vector untouched, here with the three
    // records of the other file. A caller must not take the vector's size for the number of
    // containers in this case.
    EXPECT_TRUE(emptyScan.readVoxelTable(emptyFile, records));
    EXPECT_EQ(records.size(), 3u);
}

TEST(VoxelTreeRunTime, RegionWordAndClipFlags)
{
    TestEngineState state;
    VoxelTreeRunTime scan(&state);
    scan.setRegionIndex(61);
    // 5 | 61 << 3 is 5 + 488 = 493. The low bits stay as they were when the index is set.
    EXPECT_EQ(scan.getRegionWord(), 5 | 61 << 3);
    scan.setRegionFlagInvalid();
    EXPECT_FALSE(scan.isRegionFlagValid());
    // Marking the region as invalid clears a flag and not the index, which can still be read.
    EXPECT_EQ(scan.getRegionIndex(), 61);
    scan.setIsInTempSelection(true);
    // 1 + 2 + 488 = 491. Compared with 493, the 4 went with the region's valid flag and the 2 came
    // with the selection.
    EXPECT_EQ(scan.getRegionWord(), 1 | 2 | 61 << 3);
    scan.setInTempSelectionFlagInvalid();
    EXPECT_FALSE(scan.isInTempSelectionFlagValid());
    // As with the region, the stored answer survives when its flag is made invalid, so callers
    // have to ask for the flag first.
    EXPECT_TRUE(scan.getIsInTempSelection());

    scan.setInternalClipFlag(CLIP_FLAG_PARTIAL);
    EXPECT_TRUE(scan.isClipFlag(CLIP_FLAG_PARTIAL));
    // The internal and the external flag are stored apart. Setting the external one changes what
    // isClipFlag answers and leaves the internal one at partial.
    scan.setExternalClipFlag(CLIP_FLAG_CLIPPED);
    EXPECT_TRUE(scan.isClipFlag(CLIP_FLAG_CLIPPED));
    EXPECT_TRUE(scan.isInternalClipFlag(CLIP_FLAG_PARTIAL));
}

TEST(VoxelTreeRunTime, ClearAllViewIds)
{
    TempDir dir;
    const BuiltScanFile built =
        writeScanFile(ScanFileDescription::grid(ScanKind::Terrestrial, 2, 5), dir.file("views.tsl"));
    TestEngineState state;
    VoxelTreeRunTime scan(&state);
    ASSERT_EQ(scan.loadFromMedium(widePath(built.path)), 100);
    for (VoxelContainer* container : scan.getVoxelContainerList()) {
        container->setView(0);
        // Views 0 and 31 are the lowest and highest bits of a 32-bit word, so clearing must cover
        // its full width.
        container->setView(31);
        container->setWorkingSetIndex(7);
    }
    scan.clearAllViewIds();
    for (const VoxelContainer* container : scan.getVoxelContainerList()) {
        EXPECT_EQ(container->getViewBits(), 0u);
        // -1 stands for no working set. 0 would be a valid index.
        EXPECT_EQ(container->getWorkingSetIndex(), -1);
    }
}

} // namespace
