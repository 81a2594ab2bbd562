// The rewrite of a scan file without its deleted points, against files from the independent test
// writer: when there is nothing to do, what the new file holds chunk by chunk (read back byte by
// byte and through a fresh scan), and that every failure leaves the scan file as it was.

#include "scan/QBSWriter.h"
#include "scan/internal/RebuildCancellation.h"
#include "support/LogCapture.h"
#include "support/ScanFileBuilder.h"
#include "support/TempDir.h"
#include "support/TestEngineState.h"
#include <tessaline/project/PointCloudProject.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/QBMemoryMapFile.h>
#include <common/QBString.h>
#include <utility/Filesystem.h>
#include <utility/QBMutex.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::BuiltScanFile;
using tessaline::test::LogCapture;
using tessaline::test::ScanFileContainer;
using tessaline::test::ScanFileDescription;
using tessaline::test::ScanFilePoint;
using tessaline::test::ScanKind;
using tessaline::test::TempDir;
using tessaline::test::TestEngineState;

// The region index that stands for deletion. The tests set it at three levels: on the whole scan,
// on a container, or as the layer info of single points.
constexpr std::uint8_t kDeleted = 61;

// Reads the whole file in binary mode, so the tests can compare contents byte by byte. A file that
// does not open gives an empty vector.
std::vector<unsigned char> readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads a little-endian number of up to 8 bytes, highest byte first: the bytes 2C 01 with width 2
// give 1, then 1 x 256 + 44 = 300. An offset past the end throws through at() instead of reading
// foreign memory.
std::uint64_t le(const std::vector<unsigned char>& b, std::uint64_t at, int width)
{
    std::uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i) {
        value = value << 8 | b.at(at + static_cast<std::uint64_t>(i));
    }
    return value;
}

// A scan file's chunk table and the pieces the tests look at, read with the format's offsets.
struct FileChunk {
    std::uint32_t id = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

// The entry count is a 4-byte number at 297 and the 24-byte entries follow from 301, so entry 2
// starts at 349. In an entry the id is at 0, the offset from the start of the file at 8 and the
// size at 16; bytes 4 to 7 are not read.
std::vector<FileChunk> chunkTable(const std::vector<unsigned char>& b)
{
    std::vector<FileChunk> chunks;
    const auto count = static_cast<std::uint32_t>(le(b, 297, 4));
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t at = 301 + 24ull * i;
        chunks.push_back({static_cast<std::uint32_t>(le(b, at, 4)), le(b, at + 8, 8), le(b, at + 16, 8)});
    }
    return chunks;
}

// Gives the first entry with this id, or nothing when the table has none. Most callers dereference
// the result directly, so they must ask for a chunk that is known to be there.
std::optional<FileChunk> chunkOf(const std::vector<unsigned char>& b, std::uint32_t id)
{
    for (const FileChunk& chunk : chunkTable(b)) {
        if (chunk.id == id) {
            return chunk;
        }
    }
    return std::nullopt;
}

std::vector<unsigned char> chunkBytes(const std::vector<unsigned char>& b, const FileChunk& chunk)
{
    // Chunk 13 records a size without its leading 4-byte count, whereas chunk 7 includes its
    // count. With 899 time stamps the size says 7192, but the chunk takes up 7196 bytes.
    const std::uint64_t extent = chunk.id == 13 ? chunk.size + 4 : chunk.size;
    return std::vector<unsigned char>(b.begin() + static_cast<std::ptrdiff_t>(chunk.offset),
                                      b.begin() + static_cast<std::ptrdiff_t>(chunk.offset + extent));
}

// Ids come in table order, not sorted, so the tests can check the order in which the chunks were
// written.
std::vector<std::uint32_t> chunkIds(const std::vector<unsigned char>& b)
{
    std::vector<std::uint32_t> ids;
    for (const FileChunk& chunk : chunkTable(b)) {
        ids.push_back(chunk.id);
    }
    return ids;
}

// Containers of points on a lattice of 4-unit offsets, one point per 2 mm cell, so a rebuild
// keeps every point it is given; every point has a distinct segment id and time stamp.
ScanFileDescription latticeScan(ScanKind kind, int containers, int pointsPerContainer)
{
    ScanFileDescription description;
    description.kind = kind;
    // At 0.001 per unit these edges are 262144 and 4096 units long, far more than the lattice
    // needs.
    const double cellSize = kind == ScanKind::Lidar ? 262.144 : 4.096;
    // Runs on across containers, so ids stay distinct over the whole scan as long as it has no
    // more than 65536 points, the range of the 16-bit segment id.
    std::uint32_t serial = 0;
    // The low three bits of c choose the x, y and z step, so container 3 sits one cell along x and
    // y. Container 8 would land on the cell of container 0, which limits a scan to 8 containers.
    for (int c = 0; c < containers; ++c) {
        ScanFileContainer container;
        // Cells in the order the umbrella octree's leaves number them (x, y, z bits interleaved).
        container.cellMin = {100.0 + cellSize * (c & 1), 200.0 + cellSize * ((c >> 1) & 1),
                             300.0 + cellSize * ((c >> 2) & 1)};
        container.cellSize = cellSize;
        for (int i = 0; i < pointsPerContainer; ++i) {
            ScanFilePoint p;
            // Points fill rows of 31 along x, then y, then z. For i = 100 that gives column 7 and
            // row 3, so x = 29, y = 13 and z = 1.
            p.x = 4u * static_cast<std::uint32_t>(i % 31) + 1;
            p.y = 4u * static_cast<std::uint32_t>((i / 31) % 31) + 1;
            p.z = 4u * static_cast<std::uint32_t>(i / (31 * 31)) + 1;
            // Red and green carry the low and high byte of the serial number and blue tells the
            // containers apart, so a point that gets another point's colour is noticed.
            p.red = static_cast<std::uint8_t>(serial);
            p.green = static_cast<std::uint8_t>(serial >> 8);
            p.blue = static_cast<std::uint8_t>(c * 40);
            p.alpha = 77;
            p.normalIndex = static_cast<std::uint16_t>(serial % 16129);
            p.lidarClassification = kind == ScanKind::Lidar ? static_cast<std::uint8_t>(serial % 7) : 0;
            p.primitiveClass = static_cast<std::uint8_t>(serial % 16);
            p.segmentId = static_cast<std::uint16_t>(serial);
            // The base is larger than 32 bits can hold, so a time stamp cut to 4 bytes on the way
            // would not compare equal.
            p.timeStamp = 9'000'000'000ull + serial;
            ++serial;
            container.points.push_back(p);
        }
        description.containers.push_back(std::move(container));
    }
    return description;
}

// TMPDIR points into the test's own folder while the object lives, so the rewrite's temporary
// folders (which stay after a failure) go with the test.
class PrivateTemp {
public:
    // The old value is copied into a string before setenv runs, because the pointer from getenv
    // may no longer be valid afterwards. An unset variable is kept apart from an empty one, so the
    // destructor can restore either.
    PrivateTemp()
    {
        const char* old = std::getenv("TMPDIR");
        m_old = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("TMPDIR", m_dir.path().c_str(), 1);
    }
    // Runs before m_dir is destroyed, so TMPDIR stops pointing to the folder before the folder
    // goes.
    ~PrivateTemp()
    {
        if (m_old) {
            ::setenv("TMPDIR", m_old->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }
    // A copy would restore TMPDIR a second time, possibly while the first object is still in use,
    // so copying is ruled out.
    PrivateTemp(const PrivateTemp&) = delete;
    PrivateTemp& operator=(const PrivateTemp&) = delete;
    const std::filesystem::path& path() const { return m_dir.path(); }

private:
    TempDir m_dir;
    std::optional<std::string> m_old;
};

// A scan file of the test writer, opened on an engine state that draws the world: its loads run
// the selection effect, which (with no selection made) gives a container with no region of its
// own the uniform region 0; a test marks deletions after loading.
class RewriteScan {
public:
    // The original bytes are read before the scan opens the file, and the project's lightweight
    // setting is made before the load that it is meant to affect. The load result is kept in
    // openCode, since a constructor cannot use ASSERT; the tests check it.
    explicit RewriteScan(const ScanFileDescription& description, bool lightWeight = false)
    {
        built = tessaline::test::writeScanFile(description, dir.file("scan.tsl"));
        original = readFile(built.path);
        path = Filesystem::fromNativePath(built.path);
        state.getPointCloudProject()->setLightWeight(lightWeight);
        scan = std::make_unique<VoxelTreeRunTime>(&state);
        openCode = scan->loadFromMedium(path);
    }

    VoxelContainer& container(int index) { return *scan->getVoxelOrignalVoxelContainerAt(index); }
    // Reads from disk on each call, so it shows what the rewrite left there, while `original`
    // keeps the state before it.
    std::vector<unsigned char> bytes() const { return readFile(built.path); }

    // Regions per point: neither the scan's word nor the containers' say anything.
    void splitRegions()
    {
        // Both levels have to give way: a valid region on the scan or on a container would hide
        // the marks on the points below it.
        scan->setRegionFlagInvalid();
        for (int i = 0; i < scan->getAmountOfVoxelContainers(); ++i) {
            container(i).setRegionFlagInvalid();
        }
    }

    // Loads container `index`, leaves its region to its points and gives those at the stored
    // positions `points` region 61, as a deletion that cuts through the container does.
    void deletePoints(int index, const std::set<std::uint32_t>& points)
    {
        // Depth 31 loads the container's full set of points, so the stored positions can be used
        // as indices.
        VoxelContainer& c = container(index);
        const bool lidar = scan->isLidarData();
        if (lidar) {
            c.loadLidarLODInternal(31, nullptr, true);
        } else {
            c.loadTerrestialLODInternal(31, nullptr, true);
        }
        // These calls follow the load because loading runs the selection effect, which can give
        // the container a valid uniform region again and so hide the marks set below.
        scan->setRegionFlagInvalid();
        c.setRegionFlagInvalid();
        // The point lock is held while the layer info changes. A position beyond the loaded points
        // throws through at().
        const std::lock_guard<QBMutex> lock(c.getPointLock());
        for (std::uint32_t i : points) {
            if (lidar) {
                c.getLidarPoints().at(i).setLayerInfo(kDeleted);
            } else {
                c.getTerrestialPoints().at(i).setLayerInfo(kDeleted);
            }
        }
    }

    // The wholeScanDeleted member receives the rewrite's second result, so tests can read it after
    // the call.
    QBCode rewrite(bool keepBackup = false)
    {
        return scan->removeDeletedPoints(wholeScanDeleted, keepBackup);
    }

    // The member order matters. temp comes first, so TMPDIR is redirected before the other members
    // exist and restored after they are gone; state comes before scan, because the scan uses it
    // until its own destruction.
    PrivateTemp temp;
    TempDir dir;
    TestEngineState state;
    BuiltScanFile built;
    std::vector<unsigned char> original;
    std::wstring path;
    std::unique_ptr<VoxelTreeRunTime> scan;
    QBCode openCode = 0;
    bool wholeScanDeleted = false;
};

// Four ways to have nothing to remove, three of them reached with real points in the file. In each
// the rewrite must report so, leave the bytes alone and create no backup.
TEST(VoxelTreeRunTimeRewrite, NothingToRemoveWritesNothing)
{
    struct Case {
        const char* name;
        int containers;
        // Applied before the rewrite.
        void (*prepare)(RewriteScan&);
    };
    const std::vector<Case> cases = {
        {"a header point count of 0", 2,
         [](RewriteScan& s) {
             // The header says the file holds no point.
             std::vector<unsigned char> bytes = s.original;
             // The header keeps the point count in 8 bytes at 216. Zeroing it makes the count
             // disagree with the points that are stored.
             std::fill(bytes.begin() + 216, bytes.begin() + 224, 0);
             s.dir.write("scan.tsl", std::string(bytes.begin(), bytes.end()));
             // The altered file is now the reference, since the final check compares the bytes on
             // disk with `original`.
             s.original = bytes;
             ASSERT_EQ(s.scan->loadFromMedium(s.path), QBCodes::SUCCESS);
             s.splitRegions();
             // A point is marked as deleted, so it is the count of 0 that ends the rewrite, not a
             // lack of deletions.
             s.deletePoints(0, {1});
         }},
        {"no containers", 0, [](RewriteScan& s) { s.scan->setRegionIndex(kDeleted); }},
        {"a whole-scan region other than 61 and no stored deletions", 2,
         [](RewriteScan& s) {
             // The order matters: deletePoints invalidates the scan's region, so index 3 has to be
             // set afterwards. Being valid for the whole scan, it then overrides the mark on point
             // 1.
             s.deletePoints(0, {1});
             s.scan->setRegionIndex(3);
         }},
        {"every container unchanged", 2,
         [](RewriteScan& s) {
             // With the scan's word invalid the containers decide, and neither 0 nor 4 means
             // deleted, so both would be kept as they are.
             s.scan->setRegionFlagInvalid();
             s.container(0).setRegionIndex(0);
             s.container(1).setRegionIndex(4);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RewriteScan opened(latticeScan(ScanKind::Terrestrial, c.containers, 50));
        ASSERT_EQ(opened.openCode, QBCodes::SUCCESS);
        c.prepare(opened);
        EXPECT_EQ(opened.rewrite(), QBCodes::NOTHING_TO_REMOVE);
        EXPECT_EQ(opened.bytes(), opened.original);
        EXPECT_FALSE(opened.wholeScanDeleted);
        EXPECT_FALSE(std::filesystem::exists(opened.built.path.string() + ".orig"));
    }
}

// Deleting the whole scan still produces a valid file: the source's chunks remain, those for
// points and containers shrink to empty, and the result can be opened again.
TEST(VoxelTreeRunTimeRewrite, EveryPointDeletedLeavesAnEmptyScanWithTheSourcesChunks)
{
    ScanFileDescription description = latticeScan(ScanKind::Terrestrial, 3, 40);
    description.umbrellaOctree = true;
    description.segments = true;
    description.timeStamps = true;
    RewriteScan opened(description);
    ASSERT_EQ(opened.openCode, QBCodes::SUCCESS);
    opened.scan->setRegionIndex(kDeleted);
    ASSERT_EQ(opened.rewrite(), QBCodes::SUCCESS);
    EXPECT_TRUE(opened.wholeScanDeleted);

    const std::vector<unsigned char> after = opened.bytes();
    EXPECT_EQ(le(after, 216, 8), 0u);
    // Each box is six doubles, the minimum corner followed by the maximum. For the box at 112,
    // corner 1 and axis 2 lie at 112 + 24 + 16 = 152. With no points left, both boxes become a
    // tiny cube around the origin.
    for (const std::uint64_t box : {112u, 160u}) {
        for (int corner = 0; corner < 2; ++corner) {
            for (int axis = 0; axis < 3; ++axis) {
                EXPECT_EQ(std::bit_cast<double>(le(after, box + 24 * corner + 8 * axis, 8)),
                          corner == 0 ? -0.001 : 0.001);
            }
        }
    }
    EXPECT_EQ(chunkIds(after), (std::vector<std::uint32_t>{2, 3, 1, 6, 7, 13}));
    EXPECT_EQ(le(after, chunkOf(after, 2)->offset, 8), 0u);
    EXPECT_EQ(chunkOf(after, 1)->size, 0u);
    // Both lists are empty, yet the sizes differ: chunk 7 counts its 4-byte count field and chunk
    // 13 does not.
    EXPECT_EQ(chunkOf(after, 7)->size, 4u);
    EXPECT_EQ(chunkOf(after, 13)->size, 0u);
    EXPECT_EQ(chunkBytes(after, *chunkOf(after, 3)),
              chunkBytes(opened.original, *chunkOf(opened.original, 3)));

    // A second engine state and scan read the result from disk, so nothing held in memory by the
    // first scan can make the check pass.
    TestEngineState state;
    VoxelTreeRunTime reopened(&state);
    EXPECT_EQ(reopened.loadFromMedium(opened.path), QBCodes::SUCCESS);
    EXPECT_EQ(reopened.getAmountOfVoxelContainers(), 0);
}

TEST(VoxelTreeRunTimeRewrite, AWhollyDeletedContainerIsDroppedAndTheOthersCopiedByteForByte)
{
    ScanFileDescription description = latticeScan(ScanKind::Terrestrial, 3, 60);
    description.umbrellaOctree = true;
    RewriteScan opened(description);
    ASSERT_EQ(opened.openCode, QBCodes::SUCCESS);
    // The scan's own region has to be invalid, or it would decide for all three containers and the
    // mark on container 1 would have no effect.
    opened.scan->setRegionFlagInvalid();
    opened.container(1).setRegionIndex(kDeleted);
    ASSERT_EQ(opened.rewrite(), QBCodes::SUCCESS);
    EXPECT_FALSE(opened.wholeScanDeleted);

    const std::vector<unsigned char> before = opened.original;
    const std::vector<unsigned char> after = opened.bytes();
    const FileChunk table = *chunkOf(after, 2);
    ASSERT_EQ(le(after, table.offset, 8), 2u);
    // Walks through chunk 1 of the new file. The kept blocks lie there back to back, so it
    // advances by each block's size with no gap for the dropped container.
    std::uint64_t block = chunkOf(after, 1)->offset;
    int kept = 0;
    for (int c : {0, 2}) {
        const auto& source = opened.built.containers[static_cast<std::size_t>(c)];
        // Cuts out one 368-byte entry of the voxel table. Entries follow the 8-byte container
        // count, so the second kept one starts at 8 + 368 = 376 within the chunk.
        const auto record = [&](const std::vector<unsigned char>& b, std::uint64_t at) {
            return std::vector<unsigned char>(b.begin() + static_cast<std::ptrdiff_t>(at),
                                              b.begin() + static_cast<std::ptrdiff_t>(at + 368));
        };
        // The entry of container 2 must match byte for byte, although both the entry and its data
        // block have moved forward in the file.
        EXPECT_EQ(record(after, table.offset + 8 + 368ull * kept), record(before, source.recordOffset)) << c;
        const auto from = before.begin() + static_cast<std::ptrdiff_t>(source.nodeDataOffset);
        EXPECT_TRUE(std::equal(from, from + static_cast<std::ptrdiff_t>(source.blockSize),
                               after.begin() + static_cast<std::ptrdiff_t>(block)))
            << c;
        block += source.blockSize;
        ++kept;
    }
    EXPECT_EQ(chunkOf(after, 1)->size,
              opened.built.containers[0].blockSize + opened.built.containers[2].blockSize);
    // Two kept containers of 60 points each.
    EXPECT_EQ(le(after, 216, 8), 120u);
    EXPECT_EQ(chunkBytes(after, *chunkOf(after, 3)), chunkBytes(before, *chunkOf(before, 3)));
}

// Every chunk kind in the source, one point deleted: the new file's chunk order and sizes, and
// every point but the deleted one with its segment id and time stamp.
TEST(VoxelTreeRunTimeRewrite, OnePointDeletedKeepsEveryOtherPointWithItsIdAndStamp)
{
    // Both kinds of project must lead to the same file, so the checks below do not depend on
    // lightWeight.
    for (const bool lightWeight : {false, true}) {
        SCOPED_TRACE(lightWeight ? "opened by a lightweight project" : "opened by a full project");
        ScanFileDescription description = latticeScan(ScanKind::Lidar, 3, 300);
        description.umbrellaOctree = true;
        description.segments = true;
        description.timeStamps = true;
        std::array<bool, 256> classes = {};
        classes[2] = classes[5] = true;
        description.otherInfo =
            tessaline::test::standardOtherInfo(true, true, 250.0f, 3.0f, 0, 0, {0.0, 0.0, 0.0, 0.0}, classes);
        description.scanInfo = tessaline::test::ScanFileScanInfo{};
        // Ids 4, 8 and 9 are expected in the new file with their bytes unchanged. Id 42 is not in
        // the expected list below, so a chunk of that kind is dropped.
        description.extraChunks = {{4, std::string(1234, 'a')},
                                   {8, std::string(777, 'b')},
                                   {9, std::string(20000, 'c')},
                                   {42, std::string(10, 'x')}};
        RewriteScan opened(description, lightWeight);
        ASSERT_EQ(opened.openCode, QBCodes::SUCCESS);
        opened.splitRegions();
        opened.deletePoints(1, {123});
        // deletePoints counts positions in stored order, so the deleted point is looked up in
        // storedPoints and not in the order in which latticeScan made the points.
        const ScanFilePoint deletedPoint = opened.built.containers[1].storedPoints[123];
        ASSERT_EQ(opened.rewrite(), QBCodes::SUCCESS);

        const std::vector<unsigned char> after = opened.bytes();
        EXPECT_EQ(chunkIds(after), (std::vector<std::uint32_t>{2, 3, 1, 6, 7, 13, 4, 8, 9, 11}));
        // Of 3 x 300 points, 899 remain. Chunk 7 holds a 4-byte count and 2 bytes per point, 1802
        // in total; chunk 13 holds 8 bytes per point, 7192, with its count left out of the size.
        EXPECT_EQ(chunkOf(after, 7)->size, 4u + 2u * 899u);
        EXPECT_EQ(chunkOf(after, 13)->size, 8u * 899u);
        EXPECT_EQ(le(after, chunkOf(after, 13)->offset, 4), 899u);
        EXPECT_EQ(le(after, 216, 8), 899u);
        for (const std::uint32_t id : {4u, 8u, 9u}) {
            EXPECT_EQ(chunkBytes(after, *chunkOf(after, id)),
                      chunkBytes(opened.original, *chunkOf(opened.original, id)))
                << id;
        }
        EXPECT_EQ(chunkBytes(after, *chunkOf(after, 6)),
                  chunkBytes(opened.original, *chunkOf(opened.original, 6)));

        // Reopened: every stored point but the deleted one, each once, with its id and stamp from
        // chunks 7 and 13 at the offsets of its container.
        TestEngineState state;
        VoxelTreeRunTime reopened(&state);
        ASSERT_EQ(reopened.loadFromMedium(opened.path), QBCodes::SUCCESS);
        ASSERT_EQ(reopened.getAmountOfVoxelContainers(), 3);
        // The key is the exact position, so it must be computed as the reader does it: cell
        // minimum plus 0.001 per unit. Doubles are compared without tolerance here, and another
        // formula could miss by the last bit.
        std::map<std::tuple<double, double, double>, ScanFilePoint> expected;
        for (const auto& container : opened.built.containers) {
            for (const ScanFilePoint& p : container.storedPoints) {
                expected[{container.cellMin[0] + 0.001 * p.x, container.cellMin[1] + 0.001 * p.y,
                          container.cellMin[2] + 0.001 * p.z}] = p;
            }
        }
        const FileChunk ids = *chunkOf(after, 7);
        const FileChunk stamps = *chunkOf(after, 13);
        // Chunks 7 and 13 are flat lists over the whole scan, in container order. If the first two
        // containers hold 300 and 299 points, point 5 of the third has index 604 and its id lies
        // at 4 + 2 x 604 = 1212 in chunk 7.
        std::uint64_t earlier = 0;
        std::size_t seen = 0;
        QBMemoryMapFile file{QBString(opened.path)};
        ASSERT_TRUE(file.createFileHandleOnlyRead());
        for (int c = 0; c < 3; ++c) {
            VoxelContainer& container = *reopened.getVoxelOrignalVoxelContainerAt(c);
            const std::vector<VoxelLeafNode> records = container.loadLODPointToPointList(31, &file);
            ASSERT_EQ(records.size(), static_cast<std::size_t>(container.getPointCount()));
            for (std::size_t k = 0; k < records.size(); ++k) {
                const QBVector3T<double> at = records[k].getPositionInCell(container.getSVOBound().getMin());
                const auto found = expected.find({at.x, at.y, at.z});
                ASSERT_NE(found, expected.end()) << c << " " << k;
                const ScanFilePoint& p = found->second;
                EXPECT_FALSE(p == deletedPoint);
                EXPECT_EQ(records[k].getRGBA(), QBVector4T<std::uint8_t>(p.red, p.green, p.blue, p.alpha));
                EXPECT_EQ(records[k].getLidarClassification(), p.lidarClassification);
                EXPECT_EQ(records[k].getPrimitiveClassification(), p.primitiveClass);
                EXPECT_EQ(le(after, ids.offset + 4 + 2 * (earlier + k), 2), p.segmentId);
                EXPECT_EQ(le(after, stamps.offset + 4 + 8 * (earlier + k), 8), p.timeStamp);
                // Found points are removed, so a point written twice fails the lookup the second
                // time, and what is left at the end is exactly what the new file lacks.
                expected.erase(found);
                ++seen;
            }
            earlier += records.size();
        }
        EXPECT_EQ(seen, 899u);
        ASSERT_EQ(expected.size(), 1u);
        EXPECT_EQ(expected.begin()->second, deletedPoint);
        EXPECT_TRUE(reopened.isLidarData());
        EXPECT_EQ(reopened.getMaxIntensity(), 250.0f);
        EXPECT_EQ(reopened.getLidarClassificationTypes(), (std::vector<unsigned short>{2, 5}));
    }
}

TEST(VoxelTreeRunTimeRewrite, SideChunksCarriedOrDropped)
{
    ScanFileDescription description = latticeScan(ScanKind::Terrestrial, 2, 50);
    std::string image8(25000, '\0');
    // The bytes repeat only after 256 positions, so a copy shifted by a few bytes, or one with a
    // lost piece, would not match.
    for (std::size_t i = 0; i < image8.size(); ++i) {
        image8[i] = static_cast<char>(i * 7 + 3);
    }
    description.extraChunks = {{8, image8}};
    // A terrestrial source without key 301, and an entry of a tag nobody knows.
    std::vector<tessaline::test::ScanFileOtherInfoEntry> info =
        tessaline::test::standardOtherInfo(false, false, 100.0f, 1.0f, 5000, 2000, {0.1, 0.2, 0.3, 0.4}, {});
    // Without this key the rewrite has to supply the lidar flag itself, from what the loaded scan
    // says.
    info.erase(std::remove_if(info.begin(), info.end(), [](const auto& e) { return e.key == 301; }),
               info.end());
    info.push_back({777, 3, "zzz"});
    description.otherInfo = info;
    RewriteScan opened(description);
    ASSERT_EQ(opened.openCode, QBCodes::SUCCESS);
    ASSERT_FALSE(opened.scan->isLidarData());
    opened.splitRegions();
    opened.deletePoints(0, {0});
    ASSERT_EQ(opened.rewrite(), QBCodes::SUCCESS);

    const std::vector<unsigned char> after = opened.bytes();
    const std::optional<FileChunk> chunk8 = chunkOf(after, 8);
    ASSERT_TRUE(chunk8.has_value());
    EXPECT_EQ(chunk8->size, 25000u);
    const std::vector<unsigned char> written = chunkBytes(after, *chunk8);
    EXPECT_TRUE(std::equal(written.begin(), written.end(), image8.begin(), image8.end(),
                           [](unsigned char a, char b) { return a == static_cast<unsigned char>(b); }));
    // Chunk 11: the ten known entries (no 302 for terrestrial data), 301 false, the unknown tag gone.
    const std::vector<unsigned char> other = chunkBytes(after, *chunkOf(after, 11));
    ASSERT_EQ(le(other, 0, 4), 10u);
    std::vector<std::int32_t> keys;
    // An entry is a 4-byte key, a 4-byte size and then the value, so a one-byte value makes the
    // step 9 bytes. The loop runs to the chunk's end, which also shows that the entries fill it
    // exactly.
    for (std::uint64_t at = 4; at < other.size();) {
        keys.push_back(static_cast<std::int32_t>(le(other, at, 4)));
        const std::uint64_t size = le(other, at + 4, 4);
        // The source had no such entry, so the 0 must come from the rewrite: not lidar data.
        if (keys.back() == 301) {
            EXPECT_EQ(other.at(at + 8), 0);
        }
        at += 8 + size;
    }
    EXPECT_EQ(keys, (std::vector<std::int32_t>{100, 101, 102, 201, 202, 203, 204, 205, 206, 301}));
    TestEngineState state;
    VoxelTreeRunTime reopened(&state);
    ASSERT_EQ(reopened.loadFromMedium(opened.path), QBCodes::SUCCESS);
    EXPECT_FALSE(reopened.isLidarData());
    EXPECT_EQ(reopened.getRangeImageWidth(), 5000);
    EXPECT_EQ(reopened.getMaxIntensity(), 100.0f);
}

TEST(VoxelTreeRunTimeRewrite, EveryFailureLeavesTheScanFileAsItWas)
{
    // Builds a fresh scan for each failure, with one container of each kind: 0 loses a point and
    // is rebuilt, 1 is copied and 2 is dropped. Container 2 is marked last, since splitRegions
    // would invalidate its region.
    const auto prepared = [] {
        ScanFileDescription description = latticeScan(ScanKind::Terrestrial, 3, 80);
        description.umbrellaOctree = true;
        description.segments = true;
        description.timeStamps = true;
        description.extraChunks = {{4, std::string(30, 'i')}};
        auto opened = std::make_unique<RewriteScan>(description);
        opened->splitRegions();
        opened->deletePoints(0, {5});
        opened->container(2).setRegionIndex(kDeleted);
        return opened;
    };
    {
        SCOPED_TRACE("no temporary folder");
        // TMPDIR is redirected after the setup, to a folder that does not exist. PrivateTemp still
        // restores the value from before the test.
        auto opened = prepared();
        ::setenv("TMPDIR", (opened->temp.path() / "missing").c_str(), 1);
        EXPECT_EQ(opened->rewrite(), QBCodes::CANNOT_OPEN);
        EXPECT_EQ(opened->bytes(), opened->original);
    }
    {
        SCOPED_TRACE("a scan file that does not open");
        auto opened = prepared();
        // Only the scan's idea of its path changes. The real file stays where it was, and bytes()
        // goes on reading it there.
        opened->scan->setFileName(Filesystem::fromNativePath(opened->dir.file("moved.tsl")));
        EXPECT_EQ(opened->rewrite(), QBCodes::CANNOT_OPEN);
        EXPECT_EQ(opened->bytes(), opened->original);
    }
    {
        SCOPED_TRACE("an unreadable voxel table");
        auto opened = prepared();
        // The scan was loaded from the intact file, so the damage comes to light when the rewrite
        // reads the table from disk again. The overwritten 8 bytes are the container count, which
        // becomes impossibly large.
        std::vector<unsigned char> damaged = opened->original;
        const std::uint64_t table = opened->built.chunk(2)->offset;
        std::fill(damaged.begin() + static_cast<std::ptrdiff_t>(table),
                  damaged.begin() + static_cast<std::ptrdiff_t>(table + 8), 0xFF);
        opened->dir.write("scan.tsl", std::string(damaged.begin(), damaged.end()));
        EXPECT_EQ(opened->rewrite(), QBCodes::UNREADABLE_DATA);
        // The comparison is with the damaged bytes, since that is the file the rewrite found.
        EXPECT_EQ(opened->bytes(), damaged);
    }
    {
        SCOPED_TRACE("a rebuild that fails");
        auto opened = prepared();
        const LogCapture log;
        // The cancellation hook is global. It is cleared straight after the rewrite, before the
        // checks, so later rebuilds are not cancelled too.
        RebuildCancellation::set([] { return true; });
        const QBCode code = opened->rewrite();
        RebuildCancellation::set({});
        EXPECT_EQ(code, QBCodes::REBUILD_FAILED);
        EXPECT_EQ(log.count(L"Fail to re-create octree\n"), 1u);
        EXPECT_EQ(opened->bytes(), opened->original);
    }
    // A writer failing at each of its writes in turn, until the rewrite gets through.
    int write = 1;
    // Write 1 fails in the first round, write 2 in the next, and so on, each on a fresh scan. The
    // first round that succeeds means the rewrite needs fewer writes than that number, so all its
    // writes have been tried.
    for (;; ++write) {
        SCOPED_TRACE("the writer fails at write " + std::to_string(write));
        auto opened = prepared();
        QBSWriter::failWriteForTesting(write);
        // A backup is requested here, so the loop can also show that a failed rewrite leaves no
        // .orig file behind.
        const QBCode code = opened->rewrite(true);
        // 0 switches the failure off again, so it cannot reach the writes of the next round or of
        // another test.
        QBSWriter::failWriteForTesting(0);
        if (code == QBCodes::SUCCESS) {
            EXPECT_NE(opened->bytes(), opened->original);
            break;
        }
        EXPECT_EQ(code, QBCodes::FAILED);
        EXPECT_EQ(opened->bytes(), opened->original);
        EXPECT_FALSE(std::filesystem::exists(opened->built.path.string() + ".orig"));
        // Stops the loop if the rewrite keeps failing for some other reason, which would otherwise
        // run forever.
        ASSERT_LT(write, 100);
    }
    // Header, voxel table, chunk 3, two appends per kept container and one for the rebuilt
    // container's node file, chunk 6 (two), 7 and 13 with their appends, chunk 4, the table.
    EXPECT_GT(write, 12);
}

TEST(VoxelTreeRunTimeRewrite, BackupReplacesAnOlderOneAndAFailedBackupIsOnlyLogged)
{
    {
        RewriteScan opened(latticeScan(ScanKind::Terrestrial, 2, 40));
        opened.splitRegions();
        opened.deletePoints(1, {7});
        const std::filesystem::path backup = opened.built.path.string() + ".orig";
        // Its content differs from the scan file, so the check below can tell a replaced backup
        // from one left in place.
        opened.dir.write("scan.tsl.orig", "an older backup");
        ASSERT_EQ(opened.rewrite(true), QBCodes::SUCCESS);
        EXPECT_EQ(readFile(backup), opened.original);
        EXPECT_NE(opened.bytes(), opened.original);
    }
    {
        RewriteScan opened(latticeScan(ScanKind::Terrestrial, 2, 40));
        opened.splitRegions();
        opened.deletePoints(1, {7});
        // A folder where the backup would go: the copy cannot replace it.
        std::filesystem::create_directory(opened.built.path.string() + ".orig");
        const LogCapture log;
        // The backup is a convenience: when it cannot be made, the rewrite logs that and still
        // replaces the scan file.
        ASSERT_EQ(opened.rewrite(true), QBCodes::SUCCESS);
        EXPECT_EQ(log.count(L"Fail to back up original file\n"), 1u);
        EXPECT_NE(opened.bytes(), opened.original);
    }
}

TEST(VoxelTreeRunTimeRewrite, TheChunkTableIsLogged)
{
    RewriteScan opened(latticeScan(ScanKind::Terrestrial, 2, 40));
    opened.splitRegions();
    opened.deletePoints(0, {3});
    // Started after the load and the marking, so the captured text comes from the rewrite.
    const LogCapture log;
    ASSERT_EQ(opened.rewrite(), QBCodes::SUCCESS);
    const std::vector<unsigned char> after = opened.bytes();
    // The log is expected to hold a heading and then one line per chunk in table order. The
    // expected lines are built from the new file's own table, so the two must agree on ids, sizes
    // and offsets.
    std::vector<std::wstring> expected = {L"===== CHUNK INFO===="};
    for (const FileChunk& chunk : chunkTable(after)) {
        expected.push_back(L"Chunk ID: " + std::to_wstring(chunk.id) + L", Chunk Size: " +
                           std::to_wstring(chunk.size) + L", offset start: " + std::to_wstring(chunk.offset));
    }
    std::vector<std::wstring> logged = log.texts();
    const auto start = std::find(logged.begin(), logged.end(), expected.front());
    ASSERT_NE(start, logged.end());
    // The length is limited to what was logged. With too few lines the vectors differ and the test
    // fails, instead of reading past the end.
    EXPECT_EQ(std::vector<std::wstring>(start, start + static_cast<std::ptrdiff_t>(std::min<std::size_t>(
                                                           expected.size(), logged.end() - start))),
              expected);
    // Each chunk starts where the one before it ends.
    const std::vector<FileChunk> chunks = chunkTable(after);
    // The first chunk starts at 98605, which is 301 + 4096 x 24, well past the few entries in use,
    // so adding an entry does not move the data.
    std::uint64_t end = 98605;
    for (const FileChunk& chunk : chunks) {
        EXPECT_EQ(chunk.offset, end) << chunk.id;
        end = chunk.offset + (chunk.id == 13 ? chunk.size + 4 : chunk.size);
    }
    // Nothing may follow the last chunk, so its end must be the size of the file.
    EXPECT_EQ(end, after.size());
}

} // namespace
