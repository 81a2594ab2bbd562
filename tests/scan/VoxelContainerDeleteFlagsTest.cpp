// Persistent deletion in scan files: the delete bits a container writes into the file and clears
// again (checked byte by byte against the file the test writer made), the shrinking of wholly
// deleted containers and its undoing, the write-back of a loaded prefix with the engine state's
// file streams, and the rebuild of a container without its deleted points into temporary files.

#include "scan/internal/RebuildCancellation.h"
#include "support/LogCapture.h"
#include "support/ScanFileBuilder.h"
#include "support/TempDir.h"
#include "support/TestEngineState.h"
#include <tessaline/core/ekViewport.h>
#include <tessaline/project/PointCloudProject.h>
#include <tessaline/scan/BasicOctreeImportPoint.h>
#include <tessaline/scan/OctreeIntermediateNode.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelNodes.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/QBMemoryMapFile.h>
#include <common/QBString.h>
#include <spatialref/QBSpatialReference.h>
#include <utility/Filesystem.h>
#include <utility/QBMutex.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::BuiltContainer;
using tessaline::test::BuiltScanFile;
using tessaline::test::LogCapture;
using tessaline::test::ScanFileContainer;
using tessaline::test::ScanFileDescription;
using tessaline::test::ScanFilePoint;
using tessaline::test::ScanKind;
using tessaline::test::TempDir;
using tessaline::test::TestEngineState;
using Summary = OctreeIntermediateNode<BasicOctreeImportPoint>;

// The region index that marks a point, a container or a whole scan as deleted in memory. An update
// turns it into delete bits in the file.
constexpr std::uint8_t kDeleted = 61;

// A file that does not exist reads as an empty vector, without an error. readRebuilt relies on
// this when a rebuild wrote no time stamps.
std::vector<unsigned char> readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ViewportEngineState : public TestEngineState {
public:
    // Puts a viewport straight into the member inherited from the engine state. DeleteFlagsScan
    // keeps the viewport alive through its own pointer.
    void installViewport(ekViewport* viewport) { m_activeViewport = viewport; }
};

// Containers of points on a 4-unit lattice of offsets (4i + 1, ...), so no two share a 2 mm cell
// and a rebuild keeps every point it is given; distinct colours, normals, classes, segment ids
// and time stamps.
ScanFileDescription latticeScan(ScanKind kind, int containers, int pointsPerContainer, std::uint64_t seed = 1)
{
    ScanFileDescription description;
    description.kind = kind;
    description.seed = seed;
    // Containers are set side by side along x, one cell size apart: terrestrial container 2 starts
    // at 10 + 2 x 4.096 = 18.192.
    const double cellSize = kind == ScanKind::Lidar ? 262.144 : 4.096;
    std::uint64_t stamp = 5'000'000;
    for (int c = 0; c < containers; ++c) {
        ScanFileContainer container;
        container.cellMin = {10.0 + cellSize * c, 20.0, 30.0};
        container.cellSize = cellSize;
        for (int i = 0; i < pointsPerContainer; ++i) {
            ScanFilePoint p;
            // The index is spread over rows of 97: point 299 is column 8 of row 3 and gets the
            // offsets (33, 13, 1). Since no two points of a container share their offsets, the
            // rebuild test can use them as a key.
            p.x = 4u * static_cast<std::uint32_t>(i % 97) + 1;
            p.y = 4u * static_cast<std::uint32_t>((i / 97) % 97) + 1;
            p.z = 4u * static_cast<std::uint32_t>(i / (97 * 97)) + 1;
            // The colour bytes wrap at 256. The container number goes into some attributes, so
            // equal positions in different containers do not look alike throughout.
            p.red = static_cast<std::uint8_t>(i * 7 + c);
            p.green = static_cast<std::uint8_t>(i * 13);
            p.blue = static_cast<std::uint8_t>(i * 29 + 3);
            p.alpha = static_cast<std::uint8_t>(i * 31 + 1);
            p.normalIndex = static_cast<std::uint16_t>((i * 157 + c) % 16129);
            p.lidarClassification = kind == ScanKind::Lidar ? static_cast<std::uint8_t>(i % 19) : 0;
            p.primitiveClass = static_cast<std::uint8_t>((i + c) % 16);
            p.segmentId = static_cast<std::uint16_t>((i * 3 + c) % 4);
            // The stamp runs on from container to container, so no two points of the scan share
            // one.
            p.timeStamp = stamp++;
            container.points.push_back(p);
        }
        description.containers.push_back(std::move(container));
    }
    return description;
}

// A scan file from the test writer, opened on an engine state that applies no load effects (the
// world is not drawn), so the regions the test gives points stay as given.
class DeleteFlagsScan {
public:
    // Writes the file, keeps its bytes in `original`, sets up the engine state and only then loads
    // the scan, since both settings are meant to be in force during the load. The result goes into
    // openCode because a fatal gtest assertion cannot be used in a constructor; the tests check it
    // first.
    explicit DeleteFlagsScan(const ScanFileDescription& description, bool lightWeight = false)
    {
        built = tessaline::test::writeScanFile(description, dir.file("scan.tsl"));
        original = readFile(built.path);
        path = Filesystem::fromNativePath(built.path);
        state.setCanDrawWorld(false);
        state.getPointCloudProject()->setLightWeight(lightWeight);
        scan = std::make_unique<VoxelTreeRunTime>(&state);
        openCode = scan->loadFromMedium(path);
    }

    VoxelContainer& container(int index) { return *scan->getVoxelOrignalVoxelContainerAt(index); }
    int containers() const { return scan->getAmountOfVoxelContainers(); }
    std::vector<unsigned char> bytes() const { return readFile(built.path); }

    // Loads a container up to a level through the call that fits the scan's kind. Level 31, the
    // highest the tests ask for, brings in the whole container.
    void load(int index, int level = 31)
    {
        if (scan->isLidarData()) {
            container(index).loadLidarLODInternal(level, nullptr, true);
        } else {
            container(index).loadTerrestialLODInternal(level, nullptr, true);
        }
    }

    // Loads container `index` whole and gives the points at the stored positions `points` the
    // region 61, as a deletion does (those that are loaded: another thread may have emptied the
    // container since the load).
    void deletePoints(int index, const std::set<std::uint32_t>& points)
    {
        load(index);
        VoxelContainer& c = container(index);
        // The lock spans both the size checks and the writes. The load above ran before it was
        // taken, so each position is compared with the size the vector has now, and a position no
        // longer held is skipped without an error.
        const std::lock_guard<QBMutex> lock(c.getPointLock());
        for (std::uint32_t i : points) {
            if (scan->isLidarData() && i < c.getLidarPoints().size()) {
                c.getLidarPoints()[i].setLayerInfo(kDeleted);
            } else if (!scan->isLidarData() && i < c.getTerrestialPoints().size()) {
                c.getTerrestialPoints()[i].setLayerInfo(kDeleted);
            }
        }
    }

    // Regions per point: the scan's and the container's words say nothing.
    void splitRegions()
    {
        // Words that are valid outrank the regions of single points, so they must be made invalid
        // before marks on points can count. A test that wants one container wholly deleted sets
        // that container's word after this call, which would otherwise invalidate it again.
        scan->setRegionFlagInvalid();
        for (int i = 0; i < containers(); ++i) {
            container(i).setRegionFlagInvalid();
        }
    }

    void showSegmentColours()
    {
        // The viewport is owned here, and the engine state receives a plain pointer to it.
        viewport = std::make_unique<ekViewport>(&state, L"view", 0);
        viewport->setPointCloudDisplayType(5);
        state.installViewport(viewport.get());
    }

    // Members are destroyed in reverse order: the scan first, then the viewport and the engine
    // state it was given, and the folder with the file last.
    TempDir dir;
    ViewportEngineState state;
    std::unique_ptr<ekViewport> viewport;
    BuiltScanFile built;
    // The file as it was before a scan opened it, used as the reference for later comparisons.
    std::vector<unsigned char> original;
    std::wstring path;
    std::unique_ptr<VoxelTreeRunTime> scan;
    QBCode openCode = 0;
};

// Every byte that differs between the two images is the delete bit of a point in `deleted`
// (container, stored position), which is set afterwards, or lies in the numLevels field of a
// container in `shrunk`, which reads 1 afterwards; and every point in `deleted` has its bit.
void expectOnlyDeleteBitsChanged(const BuiltScanFile& built, const std::vector<unsigned char>& before,
                                 const std::vector<unsigned char>& after,
                                 const std::set<std::pair<int, std::uint32_t>>& deleted,
                                 const std::set<int>& shrunk)
{
    // Everything below uses one index for both images, so a difference in length has to end the
    // check here.
    ASSERT_EQ(before.size(), after.size());
    // Both maps lead from a file offset to its owner, so that each changed byte can be traced to a
    // point or to a container record. An offset found in neither map is a failure.
    std::map<std::uint64_t, std::pair<int, std::uint32_t>> deleteByte;
    std::map<std::uint64_t, int> levelByte;
    for (int c = 0; c < static_cast<int>(built.containers.size()); ++c) {
        const BuiltContainer& container = built.containers[static_cast<std::size_t>(c)];
        for (std::uint32_t k = 0; k < container.storedPoints.size(); ++k) {
            // A stored point takes 16 bytes and its delete bit is the top bit of byte 7, so point
            // 5 has it 87 bytes into the container's point data.
            deleteByte[container.pointDataOffset + 16 * k + 7] = {c, k};
        }
        for (std::uint64_t b = 96; b < 100; ++b) {
            levelByte[container.recordOffset + b] = c;
        }
    }
    for (std::uint64_t i = 0; i < before.size(); ++i) {
        if (before[i] == after[i]) {
            continue;
        }
        if (const auto point = deleteByte.find(i); point != deleteByte.end()) {
            // An exclusive-or of exactly 0x80 means that the other seven bits of the byte, which
            // belong to other data, came through unchanged. It does not tell whether the bit was
            // set or cleared; the loop over `deleted` below settles that.
            EXPECT_EQ(before[i] ^ after[i], 0x80) << "byte " << i;
            EXPECT_TRUE(deleted.count(point->second))
                << "container " << point->second.first << " point " << point->second.second;
        } else if (const auto level = levelByte.find(i); level != levelByte.end()) {
            EXPECT_TRUE(shrunk.count(level->second)) << "numLevels of container " << level->second;
        } else {
            ADD_FAILURE() << "byte " << i << " changed";
        }
    }
    // The pass over the bytes sees only what changed. This one finds a point that should have been
    // marked and was not.
    for (const auto& [c, k] : deleted) {
        const BuiltContainer& container = built.containers[static_cast<std::size_t>(c)];
        EXPECT_NE(after[container.pointDataOffset + 16 * k + 7] & 0x80, 0)
            << "container " << c << " point " << k;
    }
    for (int c : shrunk) {
        const std::uint64_t at = built.containers[static_cast<std::size_t>(c)].recordOffset + 96;
        // The four bytes are put together lowest first and must give the level count 1.
        EXPECT_EQ(after[at] | after[at + 1] << 8 | after[at + 2] << 16 | after[at + 3] << 24, 1);
    }
}

// A coordinate transformation that moves every world position 10 m along x.
class ShiftingReference : public QBSpatialReference {
public:
    int setCoordinateSystem(const std::wstring&, const std::wstring&, bool) override { return kSuccess; }
    bool isValid() const override { return true; }
    bool transform(QBVector3T<double>& point) const override
    {
        // With this shift the positions in memory no longer match those stored in the file, so a
        // delete bit that lands on the right record cannot depend on the two being equal.
        point.x += 10.0;
        return true;
    }
    bool transformBounds(const QBBox& box, QBBox& transformed) const override
    {
        transformed = box;
        // The bounds move by the same 10 m as the points, which keeps the transformed containers
        // around their contents.
        transformed.translate(QBVector3T<double>(10.0, 0.0, 0.0));
        return true;
    }
};

TEST(VoxelContainerDeleteFlags, UpdateChangesOnlyTheDeleteBitsOfDeletedPoints)
{
    struct Case {
        const char* name;
        ScanKind kind;
        bool segmentColours;
        bool reprojected;
    };
    const std::vector<Case> cases = {
        {"terrestrial", ScanKind::Terrestrial, false, false},
        {"terrestrial shown in segment colours", ScanKind::Terrestrial, true, false},
        {"lidar re-projected through a coordinate transformation", ScanKind::Lidar, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScanFileDescription description = latticeScan(c.kind, 3, 300);
        description.segments = true;
        description.timeStamps = c.kind == ScanKind::Lidar;
        description.umbrellaOctree = true;
        DeleteFlagsScan opened(description);
        ASSERT_EQ(opened.openCode, QBCodes::SUCCESS);
        if (c.segmentColours) {
            opened.showSegmentColours();
        }
        if (c.reprojected) {
            // Installed before deletePoints loads the containers, so their points are loaded with
            // the transformation in place.
            opened.scan->setCorventTransformation(std::make_unique<ShiftingReference>());
        }
        opened.splitRegions();
        // Container 1 is wholly deleted; containers 0 and 2 lose some points.
        opened.container(1).setRegionIndex(kDeleted);
        // The first, an inner and the last stored position of the container.
        opened.deletePoints(0, {0, 5, 299});
        opened.deletePoints(2, {17});
        // Read after the marking and directly before the update, so the comparison shows what this
        // one call wrote.
        const std::vector<unsigned char> before = opened.bytes();

        opened.scan->updatePersistentDeleteFlags();

        std::set<std::pair<int, std::uint32_t>> deleted = {{0, 0}, {0, 5}, {0, 299}, {2, 17}};
        // The test itself never loads container 1 or marks its points. All 300 bits must follow
        // from its region word alone.
        for (std::uint32_t k = 0; k < 300; ++k) {
            deleted.insert({1, k});
        }
        expectOnlyDeleteBitsChanged(opened.built, before, opened.bytes(), deleted, {1});
        EXPECT_TRUE(opened.scan->getHasPeristentDeletedPts());
        EXPECT_TRUE(opened.container(0).getHasPeristentDeletedPts());
        EXPECT_TRUE(opened.container(1).getHasPeristentDeletedPts());
        // The shrunk container holds nothing and says one level of count(0) points.
        EXPECT_EQ(opened.container(1).getLevelCount(), 1);
        // The sum over both point kinds lets one check serve the terrestrial and the lidar cases.
        EXPECT_EQ(opened.container(1).getHeldTerrestrialPointCount() +
                      opened.container(1).getHeldLidarPointCount(),
                  0u);
        // With a single level left, asking for level 31 must give the same count as level 0.
        EXPECT_EQ(opened.container(1).getPointsOfLevel(31), opened.container(1).getPointsOfLevel(0));
    }
}

// Which points end up deleted in the file for the region words of a scan and its containers.
TEST(VoxelContainerDeleteFlags, RegionWordsDecideWhatIsDeleted)
{
    struct Case {
        const char* name;
        // Applied after loading and marking points 0 and 1 of every container with region 61.
        void (*regions)(DeleteFlagsScan&);
        // True when every point of every container should end up deleted and every container
        // shrunk to one level. When false, only points 0 and 1 of each container are expected.
        bool wholeScan;
        // When false, the file must stay identical to the original, byte for byte.
        bool anythingWritten;
    };
    const std::vector<Case> cases = {
        {"a container word valid with region 4 writes nothing",
         [](DeleteFlagsScan& s) {
             s.splitRegions();
             // The points marked 61 are still there, but a valid container word speaks for the
             // whole container, and region 4 is not a deletion.
             s.container(0).setRegionIndex(4);
             s.container(1).setRegionIndex(4);
         },
         false, false},
        {"a scan word valid with 61 deletes every container",
         [](DeleteFlagsScan& s) {
             s.splitRegions();
             // Only the scan's word is valid here; the container words stay invalid and do not
             // restrict it.
             s.scan->setRegionIndex(kDeleted);
         },
         true, true},
        {"a stale 61 without its valid bit deletes only the points marked 61",
         [](DeleteFlagsScan& s) {
             s.splitRegions();
             for (int i = 0; i < s.containers(); ++i) {
                 // Setting the index also makes the word valid. The next call takes the validity
                 // away and leaves the 61 behind, so code that compared the number alone would
                 // delete the whole container.
                 s.container(i).setRegionIndex(kDeleted);
                 s.container(i).setRegionFlagInvalid();
             }
             s.scan->setRegionIndex(kDeleted);
             s.scan->setRegionFlagInvalid();
         },
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFlagsScan opened(latticeScan(ScanKind::Terrestrial, 2, 200));
        ASSERT_EQ(opened.openCode, QBCodes::SUCCESS);
        opened.splitRegions();
        // The marks are the same in every case, so the outcomes differ only through the region
        // words set afterwards.
        for (int i = 0; i < opened.containers(); ++i) {
            opened.deletePoints(i, {0, 1});
        }
        c.regions(opened);
        opened.scan->updatePersistentDeleteFlags();
        const std::vector<unsigned char> after = opened.bytes();
        if (!c.anythingWritten) {
            EXPECT_EQ(after, opened.original);
            continue;
        }
        std::set<std::pair<int, std::uint32_t>> deleted;
        std::set<int> shrunk;
        for (int i = 0; i < opened.containers(); ++i) {
            for (std::uint32_t k = 0; k < 200; ++k) {
                if (c.wholeScan || k < 2) {
                    deleted.insert({i, k});
                }
            }
            if (c.wholeScan) {
                shrunk.insert(i);
            }
        }
        expectOnlyDeleteBitsChanged(opened.built, opened.original, after, deleted, shrunk);

        if (c.wholeScan) {
            // Reopened, no container shows a point at any level.
            TestEngineState state;
            // A second scan object on its own engine state takes everything from the file, so what
            // `opened` still holds in memory cannot stand in for a bit that was not written.
            VoxelTreeRunTime reopened(&state);
            ASSERT_EQ(reopened.loadFromMedium(opened.path), QBCodes::SUCCESS);
            for (int i = 0; i < reopened.getAmountOfVoxelContainers(); ++i) {
                VoxelContainer& container = *reopened.getVoxelOrignalVoxelContainerAt(i);
                EXPECT_EQ(container.getLevelCount(), 1);
                // Goes through all levels from 0 to 31, although the container says it has one: a
                // level beyond its count must not bring points back either.
                for (int level = 0; level < 32; ++level) {
                    container.loadTerrestialLODInternal(level, nullptr, true);
                    EXPECT_TRUE(container.getVisibleNodeIndices().empty())
                        << "container " << i << " level " << level;
                }
            }
        }
    }
}

TEST(VoxelContainerDeleteFlags, ClearingUndoesTheShrinkAndEveryBit)
{
    DeleteFlagsScan opened(latticeScan(ScanKind::Terrestrial, 2, 500));
    ASSERT_EQ(opened.openCode, QBCodes::SUCCESS);
    // The level counts are noted before the update shrinks container 0, to be compared after the
    // clearing.
    std::vector<int> levels;
    for (int i = 0; i < opened.containers(); ++i) {
        levels.push_back(opened.container(i).getLevelCount());
    }
    // With only one level to begin with, the shrink could not be seen and its undoing could not be
    // tested.
    ASSERT_GT(levels[0], 1);
    opened.splitRegions();
    opened.container(0).setRegionIndex(kDeleted);
    opened.deletePoints(1, {3, 4});
    // Container 0 is in memory when the update shrinks it, unlike the wholly deleted container of
    // the first test, which that test never loads.
    opened.load(0);
    opened.scan->updatePersistentDeleteFlags();
    ASSERT_EQ(opened.container(0).getLevelCount(), 1);
    // Proves that the update wrote something. Without this, the comparison with the original after
    // the clearing would also pass if neither call did anything.
    ASSERT_NE(opened.bytes(), opened.original);

    // The deletion is undone in memory, then in the file.
    opened.container(0).setRegionIndex(0);
    opened.scan->clearPersistentDeleteFlags();

    // Equality of the whole file covers the delete bits of both containers and the level count of
    // the shrunk one.
    EXPECT_EQ(opened.bytes(), opened.original);
    EXPECT_FALSE(opened.scan->getHasPeristentDeletedPts());
    for (int i = 0; i < opened.containers(); ++i) {
        EXPECT_FALSE(opened.container(i).getHasPeristentDeletedPts());
    }
    VoxelContainer& restored = opened.container(0);
    EXPECT_EQ(restored.getLevelCount(), levels[0]);
    // The restored container counts as not loaded: level -1 and no points held. Its points come
    // back with the next load, which must begin at point 0 and not continue from an earlier state.
    EXPECT_EQ(restored.getLoadedLevel(), -1);
    EXPECT_EQ(restored.getHeldTerrestrialPointCount(), 0u);
    EXPECT_EQ(restored.getPointsOfLevel(31), 500u);
    restored.loadTerrestialLODInternal(31, nullptr, true);
    EXPECT_EQ(restored.getFirstNewPoint(), 0u);
    ASSERT_EQ(restored.getTerrestialPoints().size(), 500u);
    // The fresh load must find no delete bit left in the file, so that none of the 500 points is
    // filtered.
    EXPECT_TRUE(std::none_of(restored.getTerrestialPoints().begin(), restored.getTerrestialPoints().end(),
                             [](const VoxelTerrestialPoint& p) { return p.isFiltered(); }));
    // The partly deleted container stays loaded, its points no longer filtered.
    ASSERT_EQ(opened.container(1).getTerrestialPoints().size(), 500u);
    EXPECT_FALSE(opened.container(1).getTerrestialPoints()[3].isFiltered());
}

TEST(VoxelContainerDeleteFlags, UnopenableFileWritesNothingAndResetsTheTraversal)
{
    // Makes the traversal setter callable from the test and takes over the base class
    // constructors.
    class TraversingScan : public VoxelTreeRunTime {
    public:
        using VoxelTreeRunTime::setTraversalPosition;
        using VoxelTreeRunTime::VoxelTreeRunTime;
    };
    // This object only supplies the file on disk. The operations run on a separate scan, because
    // they need the derived type.
    DeleteFlagsScan opened(latticeScan(ScanKind::Terrestrial, 1, 50));
    TestEngineState state;
    TraversingScan scan(&state);
    ASSERT_EQ(scan.loadFromMedium(opened.path), QBCodes::SUCCESS);
    // The scan's file is gone (a moved or deleted file): it cannot be opened for writing.
    scan.setFileName(Filesystem::fromNativePath(opened.dir.file("moved.tsl")));
    for (const bool clear : {false, true}) {
        // Both cursors start away from zero, so that a reset can be told from a value that was
        // never touched.
        scan.setTraversalPosition(1, 7);
        // A new capture for each operation: the failed open has to be logged exactly once each
        // time.
        const LogCapture log;
        if (clear) {
            scan.clearPersistentDeleteFlags();
        } else {
            scan.updatePersistentDeleteFlags();
        }
        EXPECT_EQ(scan.getTraversalContainerCursor(), 0);
        EXPECT_EQ(scan.getTraversalPointCursor(), 0);
        EXPECT_EQ(log.texts().size(), 1u);
    }
    EXPECT_EQ(opened.bytes(), opened.original);
}

// The open descriptors of the process on `file`.
int openDescriptorsOn(const std::filesystem::path& file)
{
    // Linux shows every open descriptor as a symbolic link to the full path of its file, so the
    // path has to be resolved before the two can be compared.
    const std::filesystem::path target = std::filesystem::weakly_canonical(file);
    int count = 0;
    std::error_code error;
    // The error code variant yields an empty range when the folder cannot be read, instead of
    // throwing.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code linkError;
        if (std::filesystem::read_symlink(entry.path(), linkError) == target && !linkError) {
            ++count;
        }
    }
    return count;
}

TEST(VoxelContainerDeleteFlags, WriteToDiskWritesTheLoadedPrefixAndReopensTheFileStream)
{
    ScanFileDescription description = latticeScan(ScanKind::Terrestrial, 1, 400);
    // Stored deletions that memory no longer marks with region 61.
    for (std::size_t i = 0; i < 400; i += 50) {
        // Every fiftieth point, eight in all, carries its delete bit in the file from the start.
        // Positions in the description need not be those in the file, which is why the checks
        // below ask storedPoints.
        description.containers[0].points[i].deleted = true;
    }
    DeleteFlagsScan opened(description);
    ASSERT_EQ(opened.openCode, QBCodes::SUCCESS);
    const std::filesystem::path other = opened.dir.write("other.tsl", "other");
    const std::wstring& id = opened.scan->getId();
    // The stream registered under the scan's id is put on a different file on purpose. If
    // writeToDisk closes it and opens it again, a descriptor disappears from other.tsl and one
    // appears on the scan's file, which can be counted.
    ASSERT_TRUE(opened.state.openFileStream(id, Filesystem::fromNativePath(other)));
    VoxelContainer& container = opened.container(0);

    // Nothing loaded: nothing written, the entry left as it was.
    EXPECT_FALSE(container.writeToDisk());
    EXPECT_EQ(opened.bytes(), opened.original);
    // A call that had nothing to write must not have touched the stream.
    EXPECT_EQ(openDescriptorsOn(other), 1);

    // Makes the marks on single points count before some are set below.
    opened.splitRegions();
    const BuiltContainer& stored = opened.built.containers[0];
    int level = 1;
    // Looks for the lowest level that holds at least 100 points. The counts are running totals, so
    // the count of a level is also the length of the prefix that loading it brings in.
    while (stored.lodPointCounts[static_cast<std::size_t>(level)] < 100) {
        ++level;
    }
    opened.load(0, level);
    const std::uint32_t prefix = stored.lodPointCounts[static_cast<std::size_t>(level)];
    // Points must remain beyond the prefix; otherwise nothing would show that the write stops at
    // its end.
    ASSERT_LT(prefix, 400u);
    std::set<std::pair<int, std::uint32_t>> marked;
    {
        // The inner block releases the lock before writeToDisk is called.
        const std::lock_guard<QBMutex> lock(container.getPointLock());
        // Marks positions 1, 8, 15 and so on up to the end of the prefix. Some may coincide with
        // points the file already stores as deleted.
        for (std::uint32_t k = 1; k < prefix; k += 7) {
            container.getTerrestialPoints()[k].setLayerInfo(kDeleted);
            marked.insert({0, k});
        }
    }
    EXPECT_TRUE(container.writeToDisk());

    // Bits of the prefix: the marked points and the stored deletions; nothing past the prefix.
    std::set<std::pair<int, std::uint32_t>> expected = marked;
    // A marked point whose bit was already stored is taken out of the set, so a change to its byte
    // counts as a failure.
    for (std::uint32_t k = 0; k < prefix; ++k) {
        if (stored.storedPoints[k].deleted) {
            expected.erase({0, k});
        }
    }
    const std::vector<unsigned char> after = opened.bytes();
    expectOnlyDeleteBitsChanged(opened.built, opened.original, after, expected, {});
    // Checks all 400 bits for their final state, whereas the comparison above looked at changes. A
    // stored deletion must survive even though its point has no region 61 in memory, and beyond
    // the prefix only stored deletions may be set.
    for (std::uint32_t k = 0; k < 400; ++k) {
        const bool set = (after[stored.pointDataOffset + 16 * k + 7] & 0x80) != 0;
        EXPECT_EQ(set, stored.storedPoints[k].deleted || marked.count({0, k}) > 0) << k;
    }
    // The entry was closed and opened again, on the scan's own file.
    EXPECT_EQ(openDescriptorsOn(other), 0);
    EXPECT_EQ(openDescriptorsOn(opened.built.path), 1);
    EXPECT_TRUE(container.getHasPeristentDeletedPts());
}

// The records, segment ids and time stamps one rebuild wrote, decoded.
struct RebuiltFiles {
    // The three lists run in parallel: entry r of the segment ids and of the time stamps belongs
    // to record r.
    std::vector<VoxelLeafNode> records;
    std::vector<std::uint16_t> segmentIds;
    std::vector<std::uint64_t> timeStamps;
    // Tells whether the time stamp file exists, which an empty list alone would not show.
    bool hasTimeStamps = false;
};

// Decodes the files of a rebuild named box_0. The node file holds one 4-byte word for each
// interior and leaf node of all levels, followed by 16 bytes for each point, so the summary is
// needed to find where the records start. Wrong sizes are reported without ending the test,
// because a function that returns a value cannot use a fatal assertion.
RebuiltFiles readRebuilt(const TempDir& folder, const Summary& summary)
{
    RebuiltFiles files;
    const std::vector<unsigned char> nodes = readFile(folder.file("box_0.temp07"));
    std::uint64_t words = 0;
    for (std::uint32_t d = 0; d < summary.levelCount; ++d) {
        words += summary.interiorNodesPerLevel[d] + summary.leafNodesPerLevel[d];
    }
    EXPECT_EQ(nodes.size(), 4 * words + 16 * summary.pointCount);
    // The end of each record is compared with the file size, so a file that is too short gives
    // fewer records and is not read past its end.
    for (std::uint64_t i = 0; 4 * words + 16 * (i + 1) <= nodes.size(); ++i) {
        files.records.push_back(VoxelLeafNode::deserialize(nodes.data() + 4 * words + 16 * i));
    }
    const std::vector<unsigned char> ids = readFile(folder.file("box_0.temp06"));
    // Two bytes for each id, the lower one first; an odd byte at the end is ignored.
    for (std::size_t i = 0; i + 1 < ids.size(); i += 2) {
        files.segmentIds.push_back(static_cast<std::uint16_t>(ids[i] | ids[i + 1] << 8));
    }
    files.hasTimeStamps = std::filesystem::exists(folder.file("box_0.temp013"));
    const std::vector<unsigned char> stamps = readFile(folder.file("box_0.temp013"));
    for (std::size_t i = 0; i + 7 < stamps.size(); i += 8) {
        std::uint64_t stamp = 0;
        // The stamps are stored lowest byte first, so the value is built up from byte 7 down to
        // byte 0.
        for (int b = 7; b >= 0; --b) {
            stamp = stamp << 8 | stamps[i + static_cast<std::size_t>(b)];
        }
        files.timeStamps.push_back(stamp);
    }
    return files;
}

TEST(VoxelContainerDeleteFlags, GenerateVoxelTempFilesSortsContainersByWhatIsDeleted)
{
    struct Case {
        const char* name;
        ScanKind kind;
        // Stored deletions (point positions in the description) and a whole-container region.
        std::set<std::size_t> storedDeleted;
        bool wholeContainer;
        // Unchanged and removed containers need no files; only a rebuilt one, which has lost some
        // but not all of its points, writes them.
        VoxelContainerStatus status;
        bool lightWeight;
    };
    const std::vector<Case> cases = {
        {"nothing deleted", ScanKind::Terrestrial, {}, false, VOXEL_CONTAINER_UNCHANGED, false},
        {"everything deleted", ScanKind::Terrestrial, {}, true, VOXEL_CONTAINER_REMOVED, false},
        {"one of 1,000 deleted, shown in segment colours",
         ScanKind::Terrestrial,
         {417},
         false,
         VOXEL_CONTAINER_REBUILT,
         false},
        {"one of 1,000 deleted, opened by a lightweight project",
         ScanKind::Terrestrial,
         {3},
         false,
         VOXEL_CONTAINER_REBUILT,
         true},
        {"lidar with time stamps", ScanKind::Lidar, {0, 999}, false, VOXEL_CONTAINER_REBUILT, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScanFileDescription description = latticeScan(c.kind, 2, 1000);
        description.segments = true;
        description.timeStamps = c.kind == ScanKind::Lidar;
        for (std::size_t i : c.storedDeleted) {
            description.containers[0].points[i].deleted = true;
        }
        DeleteFlagsScan opened(description, c.lightWeight);
        ASSERT_EQ(opened.openCode, QBCodes::SUCCESS);
        opened.showSegmentColours();
        // Stored deletions count once a load has met them (the project has drawn the scan).
        opened.load(0);
        // The scan's word is made invalid first, so that the word of container 0 decides.
        if (c.wholeContainer) {
            opened.scan->setRegionFlagInvalid();
            opened.container(0).setRegionIndex(kDeleted);
        }
        // A folder of its own, apart from the one with the scan, so that it is empty unless the
        // rebuild wrote something.
        const TempDir folder;
        QBMemoryMapFile file{QBString(opened.path)};
        ASSERT_TRUE(file.createFileHandleOnlyRead());
        // Starts with the value for a rebuild, so the unchanged and removed cases pass only if the
        // call really sets the status.
        VoxelContainerStatus status = VOXEL_CONTAINER_REBUILT;
        Summary summary;
        // The call returns true for all three outcomes; the status tells them apart. The folder is
        // passed with a slash at its end, and the files then lie in it under the name box_0.
        ASSERT_TRUE(opened.container(0).generateVoxelTempFiles(
            &file, L"box_0", Filesystem::fromNativePath(folder.path()) + L"/", status, summary));
        EXPECT_EQ(status, c.status);
        if (status != VOXEL_CONTAINER_REBUILT) {
            EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
            continue;
        }
        // 999 points are left when one is deleted and 998 in the lidar case, which loses the first
        // and the last.
        ASSERT_EQ(summary.pointCount, 1000 - c.storedDeleted.size());
        EXPECT_EQ(summary.cellBox, opened.container(0).getSVOBound());
        EXPECT_EQ(summary.name, L"box_0");
        EXPECT_EQ(summary.addedPoints, summary.pointCount);
        const RebuiltFiles files = readRebuilt(folder, summary);
        ASSERT_EQ(files.records.size(), summary.pointCount);
        ASSERT_EQ(files.segmentIds.size(), summary.pointCount);
        EXPECT_EQ(files.hasTimeStamps, c.kind == ScanKind::Lidar);
        // Every kept point is in the files once, exactly as stored (colour, normal, classes), with
        // its segment id and time stamp.
        std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>, std::size_t> byOffset;
        // A rebuild may order the points differently, so each record is traced back to its source
        // by its offsets and not by its place in the file.
        for (std::size_t i = 0; i < description.containers[0].points.size(); ++i) {
            const ScanFilePoint& p = description.containers[0].points[i];
            byOffset[{p.x, p.y, p.z}] = i;
        }
        std::set<std::size_t> seen;
        for (std::size_t r = 0; r < files.records.size(); ++r) {
            const VoxelLeafNode& record = files.records[r];
            const auto found = byOffset.find({record.getOffsetX(), record.getOffsetY(), record.getOffsetZ()});
            ASSERT_NE(found, byOffset.end());
            const ScanFilePoint& p = description.containers[0].points[found->second];
            EXPECT_FALSE(p.deleted);
            // Every record must lead to a point not seen before and not deleted. As the number of
            // records equals the number of points kept, no kept point can be missing.
            EXPECT_TRUE(seen.insert(found->second).second);
            EXPECT_EQ(record.getRGBA(), QBVector4T<std::uint8_t>(p.red, p.green, p.blue, p.alpha));
            EXPECT_EQ(record.getNormal(), p.normalIndex);
            EXPECT_EQ(record.getPrimitiveClassification(), p.primitiveClass);
            EXPECT_EQ(record.getLidarClassification(), p.lidarClassification);
            EXPECT_FALSE(record.getDeleteFlag());
            // Segment id and time stamp are looked up with the index of the record, so this also
            // proves that the separate files follow the order of the records.
            EXPECT_EQ(files.segmentIds[r], p.segmentId);
            if (files.hasTimeStamps) {
                ASSERT_EQ(files.timeStamps.size(), files.records.size());
                EXPECT_EQ(files.timeStamps[r], p.timeStamp);
            }
        }
    }
}

TEST(VoxelContainerDeleteFlags, ACancelledRebuildFails)
{
    ScanFileDescription description = latticeScan(ScanKind::Terrestrial, 1, 100);
    // Without a deletion the container would count as unchanged, and there would be no rebuild to
    // cancel.
    description.containers[0].points[10].deleted = true;
    DeleteFlagsScan opened(description);
    ASSERT_EQ(opened.openCode, QBCodes::SUCCESS);
    // The stored deletion only counts once the point has been loaded.
    opened.load(0);
    const TempDir folder;
    QBMemoryMapFile file{QBString(opened.path)};
    ASSERT_TRUE(file.createFileHandleOnlyRead());
    // Answers yes whenever it is asked, so the rebuild is cancelled at its first check.
    RebuildCancellation::set([] { return true; });
    VoxelContainerStatus status = VOXEL_CONTAINER_UNCHANGED;
    Summary summary;
    const bool built = opened.container(0).generateVoxelTempFiles(
        &file, L"box_0", Filesystem::fromNativePath(folder.path()) + L"/", status, summary);
    // The hook is set through the class and not on this container, so it is taken out before the
    // result is checked; left in place, it could cancel a later rebuild.
    RebuildCancellation::set({});
    EXPECT_FALSE(built);
    EXPECT_FALSE(std::filesystem::exists(folder.file("box_0.temp07")));
}

// The operations run while another thread try-locks the containers and reads their points, and
// a third empties them as the loader's eviction does. Afterwards a quiet update and clear leave
// the file as the writer made it.
TEST(VoxelContainerDeleteFlagsConcurrency, OperationsRunBesideReadersAndEviction)
{
    ScanFileDescription description = latticeScan(ScanKind::Terrestrial, 4, 300);
    DeleteFlagsScan opened(description);
    ASSERT_EQ(opened.openCode, QBCodes::SUCCESS);
    opened.splitRegions();
    // This container stays wholly deleted through all rounds, so the updates and clearings also
    // shrink and restore a container while the other threads run.
    opened.container(3).setRegionIndex(kDeleted);
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> reads{0};
    std::atomic<std::uint64_t> colourSum{0};
    // No fatal assertion may stand between the start of the threads and their joins: it would
    // leave the function early, and destroying a thread that was not joined ends the process.
    std::thread reader([&] {
        while (!stop) {
            for (int i = 0; i < opened.containers(); ++i) {
                VoxelContainer& c = opened.container(i);
                // Only a lock that is free is taken, so the reader never waits for the operations;
                // a container that is busy is passed over until the next turn.
                if (c.getPointLock().tryLock()) {
                    std::uint64_t sum = 0;
                    for (const VoxelTerrestialPoint& p : c.getTerrestialPoints()) {
                        sum += p.getColor();
                    }
                    // Storing the sum gives the reading of the points a visible result.
                    colourSum = sum;
                    ++reads;
                    c.getPointLock().unlock();
                }
            }
        }
    });
    std::thread evictor([&] {
        while (!stop) {
            // Empties containers at any moment, also between a load and the marking that follows
            // it, which is the case the size checks in deletePoints are there for.
            opened.scan->clearCache();
            std::this_thread::yield();
        }
    });
    const TempDir folder;
    // Twenty rounds at least, and on until the reader has been through the lock while they ran (a
    // loaded machine may not schedule it at first).
    reads = 0;
    // The limit of 5000 rounds keeps the test from running for ever if the reader never gets a
    // lock; the last check then fails.
    for (int round = 0; round < 20 || (reads.load() == 0 && round < 5000); ++round) {
        for (int i = 0; i < 3; ++i) {
            // Containers 0 to 2 get two marks each round, one of them moving from point 0 to point
            // 19.
            opened.deletePoints(i, {static_cast<std::uint32_t>(round % 20), 100});
        }
        opened.scan->updatePersistentDeleteFlags();
        // The result is not checked, since the evictor may have emptied the container and then
        // there is nothing to write.
        opened.container(0).writeToDisk();
        QBMemoryMapFile file{QBString(opened.path)};
        if (file.createFileHandleOnlyRead()) {
            VoxelContainerStatus status = VOXEL_CONTAINER_UNCHANGED;
            Summary summary;
            // The round number in the name keeps the files of different rounds apart. The result
            // is ignored here too, because it depends on what the evictor left in memory.
            opened.container(1).generateVoxelTempFiles(&file, L"box_" + std::to_wstring(round),
                                                       Filesystem::fromNativePath(folder.path()) + L"/",
                                                       status, summary);
        }
        opened.scan->clearPersistentDeleteFlags();
    }
    // Both loops end only on this flag, so it has to be set before the joins.
    stop = true;
    reader.join();
    evictor.join();
    // Takes back the deletion of the whole container; otherwise the update that follows would
    // shrink it again.
    opened.container(3).setRegionIndex(0);
    // The threads have ended, so this pair runs undisturbed. The update may still write marks that
    // points in memory carry, and the clearing then has to remove every bit and restore the level
    // counts.
    opened.scan->updatePersistentDeleteFlags();
    opened.scan->clearPersistentDeleteFlags();
    EXPECT_EQ(opened.bytes(), opened.original);
    EXPECT_GT(reads.load(), 0u);
}

} // namespace
