// The octree builder of a voxel container: the thinning and placement rules on small point sets,
// the structure of the written ".temp07" on real laser scans (decoded with the format's own
// readers), the summary node and its voxel record, createOctree's files against those of the
// passes made node by node (also with builders on several threads at once), and the failures (too
// deep, cancelled, too many points, no folder).

#include "support/LogCapture.h"
#include "support/TempDir.h"
#include <tessaline/scan/BasicOctreeImportPoint.h>
#include <tessaline/scan/OctreeIntermediateNode.h>
#include <tessaline/scan/OctreeLeafSaveData.h>
#include <tessaline/scan/VoxelHelperNode.h>
#include <tessaline/scan/VoxelNodes.h>
#include <tessaline/scan/VoxelOctreeCreator.h>

#include <common/Math.h>
#include <common/NormalUtils.h>
#include <utility/Filesystem.h>

#include "las/LasReader.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::LogCapture;
using tessaline::test::TempDir;
using Creator = VoxelOctreeCreator<BasicOctreeImportPoint>;
using Summary = OctreeIntermediateNode<BasicOctreeImportPoint>;

// The stem of the files a build leaves in its folder. readWritten and buildFiles spell it out
// again in their "scan_0.temp..." names, so changing it here means changing those too.
const std::wstring kName = L"scan_0";

BasicOctreeImportPoint pointAt(double x, double y, double z)
{
    BasicOctreeImportPoint point;
    point.x = x;
    point.y = y;
    point.z = z;
    return point;
}

// The upper corner is a rounded sum, so an edge such as 4.095 from 1000.001 need not come back
// exactly when the corners are subtracted. Some cases below depend on that rounding.
QBBox cube(double minimum, double edge)
{
    return QBBox({minimum, minimum, minimum}, {minimum + edge, minimum + edge, minimum + edge});
}

// A file that can't be opened gives an empty vector, the same as an empty file. Callers that need
// the file to exist must check for it or for its size.
std::vector<unsigned char> readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The temporary folder as the rewrite hands it over: ending with its separator.
std::wstring folderOf(const TempDir& dir)
{
    return Filesystem::fromNativePath(dir.path()) + L"/";
}

// What one build wrote, decoded with the format's readers.
struct WrittenContainer {
    // One word per tree node, interior and leaf mixed, level after level from the root.
    std::vector<VoxelInteriorNode> words;
    // A leaf's word names its record by position in this list.
    std::vector<VoxelLeafNode> records;
    // Parallel to the records: entry i belongs to record i.
    std::vector<std::uint16_t> segmentIds;
    // Parallel to the records too, but left empty when the build wrote no ".temp013".
    std::vector<std::uint64_t> timeStamps;
};

// Cuts the node file by the counts in `summary`: the words of all levels come first, then one
// record per point. It therefore needs a summary that a successful writeTempFiles has filled in.
WrittenContainer readWritten(const TempDir& dir, const Summary& summary)
{
    WrittenContainer written;
    const std::vector<unsigned char> nodes = readFile(dir.file("scan_0.temp07"));
    std::uint64_t wordCount = 0;
    for (std::uint32_t d = 0; d < summary.levelCount; ++d) {
        wordCount += summary.interiorNodesPerLevel[d] + summary.leafNodesPerLevel[d];
    }
    // A word takes 4 bytes and a record 16, so a tree of one point is one word and one record, 20
    // bytes.
    EXPECT_EQ(nodes.size(), 4 * wordCount + 16 * summary.pointCount);
    // The expectation above reports a wrong size but doesn't stop, and a function that returns a
    // value can't use the ASSERT macros. Returning here keeps the loops below from reading past
    // the buffer.
    if (nodes.size() != 4 * wordCount + 16 * summary.pointCount) {
        return written;
    }
    for (std::uint64_t i = 0; i < wordCount; ++i) {
        written.words.push_back(VoxelInteriorNode::deserialize(nodes.data() + 4 * i));
    }
    for (std::uint32_t i = 0; i < summary.pointCount; ++i) {
        written.records.push_back(VoxelLeafNode::deserialize(nodes.data() + 4 * wordCount + 16 * i));
    }
    const std::vector<unsigned char> ids = readFile(dir.file("scan_0.temp06"));
    // Ids are two bytes, low byte first: 0x2C 0x01 gives 0x2C | 0x01 << 8 = 300. The bound i + 1
    // leaves out an odd last byte.
    for (std::size_t i = 0; i + 1 < ids.size(); i += 2) {
        written.segmentIds.push_back(static_cast<std::uint16_t>(ids[i] | ids[i + 1] << 8));
    }
    if (std::filesystem::exists(dir.file("scan_0.temp013"))) {
        const std::vector<unsigned char> stamps = readFile(dir.file("scan_0.temp013"));
        for (std::size_t i = 0; i + 7 < stamps.size(); i += 8) {
            std::uint64_t stamp = 0;
            // The stamp is stored low byte first, so the loop starts at the highest byte and
            // shifts it up. For 1000 the bytes are E8 03 and six zeros, and the last two steps
            // give 3 << 8 | 0xE8.
            for (int b = 7; b >= 0; --b) {
                stamp = stamp << 8 | stamps[i + static_cast<std::size_t>(b)];
            }
            written.timeStamps.push_back(stamp);
        }
    }
    return written;
}

// Builds the points with the rewrite's sizes (leaf 2 mm) and writes the files. With `inOrder`
// the points are added as given (no shuffle), so the first of equally near points is known.
struct Build {
    // Tells a failed tree build apart from a failed write; `written` can be true only if this is.
    bool built = false;
    bool written = false;
    // Filled from two sides: the points' values by addPoint, the level counts and sizes by
    // writeTempFiles.
    Summary summary;
    // The builder works on this list in place. After a successful build it holds just the kept
    // points, in the order of the written records.
    std::vector<BasicOctreeImportPoint> points;
};

// Runs one build and collects its results in `out`. The points are moved into `out` first because
// the builder keeps a pointer to the list, which must stay put and alive until the files are
// written.
void build(Build& out, const TempDir& dir, std::vector<BasicOctreeImportPoint> points, const QBBox& cell,
           bool inOrder, std::vector<std::uint64_t>* stamps = nullptr)
{
    out.points = std::move(points);
    Creator creator(
        &out.points, kName, folderOf(dir), cell, [] { return false; }, 0.001, 0.002);
    creator.setKeepStoredNormals(true);
    if (stamps != nullptr) {
        creator.setTimeStamps(stamps);
    }
    // The passes called one by one, in the order they depend on each other: all adds, then
    // splitting and thinning, then merging, and last the numbering of the levels. createOctree in
    // the other branch does the same work after shuffling the points.
    if (inOrder) {
        for (int i = 0; i < static_cast<int>(out.points.size()); ++i) {
            creator.addPoint(i);
        }
        creator.splitNodes();
        creator.mergeNodes();
        out.built = creator.buildLevels();
    } else {
        out.built = creator.createOctree();
    }
    // Run after the build so that the summary covers the kept points and not those dropped by
    // thinning.
    for (const BasicOctreeImportPoint& point : out.points) {
        out.summary.addPoint(point);
    }
    // Set by hand from the cell the builder was given. checkWrittenTree starts from this box at
    // the root, and the voxel record is expected to carry it as svoBound.
    out.summary.cellBox = cell;
    // The && keeps a failed build from trying to write.
    out.written = out.built && creator.writeTempFiles(out.summary);
}

// Records stand in tree order, not in input order, so the offsets (millimetres from the cell's
// minimum) are sorted before they are compared.
std::vector<std::uint32_t> sortedXOffsets(const WrittenContainer& written)
{
    std::vector<std::uint32_t> xs;
    for (const VoxelLeafNode& record : written.records) {
        xs.push_back(record.getOffsetX());
    }
    std::sort(xs.begin(), xs.end());
    return xs;
}

// The builder's rules on small point sets. Cells of 4.096 m reach 2 mm cells at depth 11; cells
// of 4 m have binary-exact centres, so equal distances are equal.
struct RuleCase {
    // The optional fields are checks that a case can leave out: std::nullopt means the value isn't
    // looked at.
    const char* name;
    QBBox cell;
    std::vector<BasicOctreeImportPoint> points; // added in this order
    std::vector<std::uint32_t> keptXOffsets;    // sorted
    std::optional<std::uint32_t> levels;
    std::optional<std::uint32_t> rootWord;
    // The x of the one point a thinned cell keeps.
    std::optional<double> keptX;
};

TEST(VoxelOctreeCreator, RulesOnSmallPointSets)
{
    // Centre of the 2 mm cell [0, 4 / 2048] of a 4 m cube, and a quarter of that cell.
    const double centre = 4.0 / 4096;
    // Built from powers of two, so the points at centre plus and minus this offset, 0.001220703125
    // and 0.000732421875, are exact doubles and lie equally far from the centre to the last bit.
    // Only then does the order of adding decide which one stays.
    const double quarter = 4.0 / 16384;
    // In the first case 4.096 / 2048 gives 2 mm cells: 0.0016 falls in the first and 0.0026 in the
    // second, so both stay, at depth 11, which makes 12 levels. In the second both points lie in
    // [0, 0.002] with centre 0.001; 0.0012 is 0.2 mm away and 0.0002 is 0.8 mm away, so 0.0012
    // stays. In the octant case the points fall in octants 7 and 0, giving the child mask 0x81,
    // which sits in the word from bit 19 up.
    const std::vector<RuleCase> cases = {
        {"a pair 1 mm apart across a 2 mm cell boundary keeps both",
         cube(0.0, 4.096),
         {pointAt(0.0016, 0.0011, 0.0011), pointAt(0.0026, 0.0011, 0.0011)},
         {2, 3},
         12,
         std::nullopt,
         std::nullopt},
        {"a pair 1 mm apart inside one 2 mm cell keeps the one nearer its centre",
         cube(0.0, 4.096),
         {pointAt(0.0002, 0.001, 0.001), pointAt(0.0012, 0.001, 0.001)},
         {1},
         1,
         VoxelInteriorNode::kLeafBit,
         0.0012},
        {"one point gives one level and the word 1 << 27",
         cube(10.0, 4.096),
         {pointAt(11.0, 12.0, 13.0)},
         {1000},
         1,
         1u << 27,
         std::nullopt},
        {"equally near points keep the first",
         cube(0.0, 4.0),
         {pointAt(centre + quarter, centre, centre), pointAt(centre - quarter, centre, centre)},
         {static_cast<std::uint32_t>(std::trunc((centre + quarter) * 1000 + 0.5))},
         1,
         VoxelInteriorNode::kLeafBit,
         centre + quarter},
        {"the cell's centre goes to octant 7",
         cube(0.0, 2.0),
         {pointAt(1.0, 1.0, 1.0), pointAt(0.5, 0.5, 0.5)},
         {500, 1000},
         2,
         0x81u << 19,
         std::nullopt},
        {"cell minimum + 1.0006 m is written as 1001 mm",
         cube(-3.0, 4.096),
         {pointAt(-3.0 + 1.0006, -3.0, -3.0)},
         {1001},
         1,
         VoxelInteriorNode::kLeafBit,
         std::nullopt},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every build uses the same file names, so each case gets a folder of its own.
        const TempDir dir;
        Build result;
        build(result, dir, c.points, c.cell, true);
        ASSERT_TRUE(result.built);
        ASSERT_TRUE(result.written);
        const WrittenContainer written = readWritten(dir, result.summary);
        // Offsets are rounded by adding a half and cutting: 1.0006 m is 1000.6 + 0.5 = 1001.1,
        // stored as 1001.
        EXPECT_EQ(sortedXOffsets(written), c.keptXOffsets);
        if (c.levels) {
            EXPECT_EQ(result.summary.levelCount, *c.levels);
        }
        // A point left alone in the tree is merged all the way up, so the root itself becomes the
        // leaf and its word has the leaf bit, no child mask and point index 0.
        if (c.rootWord) {
            ASSERT_FALSE(written.words.empty());
            EXPECT_EQ(written.words.front().getWord(), *c.rootWord);
        }
        if (c.keptX) {
            // The exact comparison is intended: the kept point must be one of the inputs
            // unchanged, not an average or a rounded copy.
            ASSERT_EQ(result.points.size(), 1u);
            EXPECT_EQ(result.points.front().x, *c.keptX);
        }
    }
}

// childBox returns the octant and writes that octant's box into its last argument. Each axis adds
// its bit when the coordinate is at or above the centre: 1 for x, 2 for y, 4 for z.
TEST(VoxelHelperNode, ChildBoxPutsCentrePlanesInTheUpperHalf)
{
    const QBBox box({0, 0, 0}, {2, 2, 2});
    QBBox child;
    EXPECT_EQ(VoxelHelperNode::childBox(box, {1, 1, 1}, child), 7);
    EXPECT_EQ(child, QBBox({1, 1, 1}, {2, 2, 2}));
    // x = 1.5 is in the upper half (1), y = 0.2 in the lower (0), and z = 1.0 lies on the centre
    // plane and counts as upper (4), which gives 5.
    EXPECT_EQ(VoxelHelperNode::childBox(box, {1.5, 0.2, 1.0}, child), 5);
    EXPECT_EQ(child, QBBox({1, 0, 1}, {2, 1, 2}));
    EXPECT_EQ(VoxelHelperNode::childBox(box, {0.999, 0.999, 0.999}, child), 0);
    EXPECT_EQ(child, QBBox({0, 0, 0}, {1, 1, 1}));
}

// Each new colour is averaged with the result so far, not with a sum over all points, so the order
// of the points matters and later points weigh more.
TEST(OctreeIntermediateNode, AddPointAveragesColoursPairwiseAndKeepsTheLastWords)
{
    Summary summary;
    const std::array<std::uint8_t, 3> reds = {100, 200, 0};
    for (std::size_t i = 0; i < reds.size(); ++i) {
        // x rises from 0 to 2, y falls from 0 to -2 and z stays at 2, so the box has to grow at
        // both ends and may be flat on one axis.
        BasicOctreeImportPoint point = pointAt(static_cast<double>(i), -static_cast<double>(i), 2.0);
        point.rgba[0] = reds[i];
        point.rgba[3] = 255;
        point.normalIndex = static_cast<std::uint16_t>(10 + i);
        point.segmentId = static_cast<std::uint16_t>(20 + i);
        point.lidarClassification = static_cast<std::uint8_t>(30 + i);
        point.primitiveClass = 5;
        summary.addPoint(point);
    }
    // (100 + 200) / 2 = 150, then (150 + 0) / 2 = 75.
    EXPECT_EQ(summary.colour.x, 75);
    EXPECT_EQ(summary.colour.w, 255);
    EXPECT_EQ(summary.addedPoints, 3u);
    // The last point (i = 2) wins: normal 10 + 2 in the low half, segment 20 + 2 in the high half.
    EXPECT_EQ(summary.normalAndSegment, 12u | 22u << 16);
    // Again from the last point: classification 30 + 2 in the low byte, primitive class 5 in the
    // top byte.
    EXPECT_EQ(summary.classificationWord, 32u | 5u << 24);
    EXPECT_EQ(summary.pointsBox, QBBox({0, -2, 2}, {2, 0, 2}));
}

// ---- Real laser scans, binned into cells as a converter would.

// tests/data, or the sample host's bundled scan in samples/data.
std::filesystem::path realSample(const char* name)
{
    // Only the first folder is checked. If the file is in neither, the path into the second is
    // returned and the reader has to deal with it.
    const std::filesystem::path testData = std::filesystem::path(TESSALINE_TEST_DATA_DIR) / name;
    return std::filesystem::exists(testData) ? testData
                                             : std::filesystem::path(TESSALINE_SAMPLE_DATA_DIR) / name;
}

// One cubic cell of a scan with the points that fall in it, ready to be handed to a builder as its
// box and input.
struct Cell {
    QBBox box;
    std::vector<BasicOctreeImportPoint> points;
};

// The points of a LAS file in cubic cells of `edge` units from the file's minimum; the `count`
// most populous cells.
std::vector<Cell> binnedCells(const char* file, double edge, std::size_t count)
{
    tessaline::tools::LasHeader header;
    const std::vector<tessaline::tools::LasPoint> las =
        tessaline::tools::readLasFile(realSample(file), &header);
    // The search for the minimum starts from the first point, so the file must hold at least one.
    std::array<double, 3> low = {las.front().x, las.front().y, las.front().z};
    for (const auto& p : las) {
        low = {std::min(low[0], p.x), std::min(low[1], p.y), std::min(low[2], p.z)};
    }
    // An ordered map, so the cells are visited in the same order on every run.
    std::map<std::tuple<long, long, long>, Cell> cells;
    for (const auto& p : las) {
        // Measured from the file's minimum, so no index is negative. With an edge of 4.095, a
        // point 10 units above the minimum gets floor(2.44) = 2.
        const auto key = std::make_tuple(static_cast<long>(std::floor((p.x - low[0]) / edge)),
                                         static_cast<long>(std::floor((p.y - low[1]) / edge)),
                                         static_cast<long>(std::floor((p.z - low[2]) / edge)));
        Cell& cell = cells[key];
        // The first point to reach a cell also fixes its box; later points find it set.
        if (cell.points.empty()) {
            const QBVector3T<double> minimum(low[0] + edge * static_cast<double>(std::get<0>(key)),
                                             low[1] + edge * static_cast<double>(std::get<1>(key)),
                                             low[2] + edge * static_cast<double>(std::get<2>(key)));
            cell.box = QBBox(minimum, minimum + QBVector3T<double>(edge, edge, edge));
        }
        BasicOctreeImportPoint point = pointAt(p.x, p.y, p.z);
        // The file's colours have 16 bits and the point's have 8, so the high byte is kept: 65280
        // becomes 255.
        point.rgba[0] = static_cast<std::uint8_t>(p.red >> 8);
        point.rgba[1] = static_cast<std::uint8_t>(p.green >> 8);
        point.rgba[2] = static_cast<std::uint8_t>(p.blue >> 8);
        // Intensity is clamped, not scaled: 300 and 4000 both become 255, and the line below turns
        // that into 1.0.
        point.rgba[3] = static_cast<std::uint8_t>(std::min<int>(p.intensity, 255));
        point.intensity = static_cast<float>(point.rgba[3] / 255.0);
        point.lidarClassification = p.classification;
        // The size before the push is the point's index in its cell, so the id shows where a
        // written record came from. It wraps after 65535.
        point.segmentId = static_cast<std::uint16_t>(cell.points.size());
        cell.points.push_back(point);
    }
    std::vector<Cell> sorted;
    for (auto& [key, cell] : cells) {
        sorted.push_back(std::move(cell));
    }
    // Cells with equally many points may come out in either order, as std::sort isn't stable.
    std::sort(sorted.begin(), sorted.end(),
              [](const Cell& a, const Cell& b) { return a.points.size() > b.points.size(); });
    // Fewer than `count` cells come back when the file fills fewer, so a caller that needs the
    // number has to check it.
    sorted.resize(std::min(sorted.size(), count));
    return sorted;
}

// The written tree read back from its words: every level's interior nodes name consecutive runs
// of the next level's words as long as their child masks, each node's cell follows from its
// parent's by its octant, every point is named by exactly one leaf and lies in that leaf's cell,
// and count(d) = interior(d) + the leaves down to d.
void checkWrittenTree(const WrittenContainer& written, const Summary& summary)
{
    // This function returns nothing so that it can use the ASSERT macros, which leave it before a
    // bad count or index is used. Its caller goes on afterwards.
    const std::uint32_t levels = summary.levelCount;
    // The boxes of the current level's nodes in the order of their words. The file stores no
    // boxes; they are worked out level by level from the root's.
    std::vector<QBBox> cells{summary.cellBox};
    // For each point the position of the word that named it, or -1 while none has.
    std::vector<int> pointNamedBy(summary.pointCount, -1);
    std::size_t levelStart = 0;
    std::uint32_t leavesSoFar = 0;
    for (std::uint32_t d = 0; d < levels; ++d) {
        const std::size_t levelSize = summary.interiorNodesPerLevel[d] + summary.leafNodesPerLevel[d];
        // `cells` was filled from the child masks of the level above, so its size is the number of
        // nodes those masks promise. At the root it is 1.
        ASSERT_EQ(levelSize, cells.size()) << "level " << d;
        std::vector<QBBox> nextCells;
        std::uint32_t interior = 0;
        std::uint32_t leaves = 0;
        for (std::size_t n = 0; n < levelSize; ++n) {
            const VoxelInteriorNode& word = written.words[levelStart + n];
            if (word.getLeafInfo() != 0) {
                ++leaves;
                EXPECT_EQ(word.getChildInfo(), 0u);
                const std::uint32_t index = word.getChildIndex();
                // Must stop here: the index is used on two arrays right below.
                ASSERT_LT(index, summary.pointCount);
                EXPECT_EQ(pointNamedBy[index], -1) << "point " << index << " named twice";
                pointNamedBy[index] = static_cast<int>(levelStart + n);
                QBBox cell = cells[n];
                // Half a millimetre is the most that rounding to whole millimetres moves a
                // coordinate; the 1e-9 covers the error of the double arithmetic.
                cell.expand(0.0005 + 1e-9); // stored offsets are rounded to 1 mm
                const VoxelLeafNode& record = written.records[index];
                EXPECT_TRUE(cell.pointInBox(record.getPositionInCell(summary.cellBox.getMin())))
                    << "point " << index << " outside its leaf's cell";
            } else {
                ++interior;
                // Child indices count from the start of the next level, not of the file. If the
                // first interior node has three children, the second one must say 3.
                EXPECT_EQ(word.getChildIndex(), nextCells.size()) << "level " << d << " node " << n;
                // Children are stored in rising octant order, so the boxes have to be appended in
                // that order to line up with the words.
                for (int octant = 0; octant < 8; ++octant) {
                    if ((word.getChildInfo() >> octant) & 1u) {
                        nextCells.push_back(boundsForId(cells[n], octant));
                    }
                }
            }
        }
        EXPECT_EQ(interior, summary.interiorNodesPerLevel[d]);
        EXPECT_EQ(leaves, summary.leafNodesPerLevel[d]);
        leavesSoFar += leaves;
        // Each interior node has at least one point of its own below it, and the leaves counted so
        // far hold other points, so together they can't exceed the number of points.
        EXPECT_LE(summary.interiorNodesPerLevel[d] + leavesSoFar, summary.pointCount);
        levelStart += levelSize;
        cells = std::move(nextCells);
    }
    // Boxes still waiting here would be children that the last level's masks name but no level
    // holds.
    EXPECT_TRUE(cells.empty()) << "the deepest level has interior nodes";
    EXPECT_EQ(leavesSoFar, summary.pointCount) << "count of the deepest level";
    EXPECT_EQ(levelStart, written.words.size());
    EXPECT_EQ(std::count(pointNamedBy.begin(), pointNamedBy.end(), -1), 0);
}

struct RealSample {
    const char* file;
    double cellEdge;
    std::size_t cells;
};

// Builds real cells through createOctree and checks the result three ways: the tree against its
// own counts, the records against the builder's final points, and the voxel record against the
// summary.
TEST(VoxelOctreeCreator, RealScansBuildOnePointPerLeafWithConsistentLevels)
{
    // Lone Star in metres, Autzen in feet, the LAS 1.4 tile (every 34th point) in metres: each
    // file's two most populous cells.
    const std::vector<RealSample> samples = {
        {"lone-star.las", 8.192, 2},
        {"autzen_trim.las", 65.536, 2},
        {"las_extra_bytes_every34th.las", 131.072, 2},
    };
    // Fixes the shuffles inside createOctree, so a failure can be repeated.
    Math::seedRandom(37);
    for (const RealSample& sample : samples) {
        SCOPED_TRACE(sample.file);
        const std::vector<Cell> cells = binnedCells(sample.file, sample.cellEdge, sample.cells);
        ASSERT_EQ(cells.size(), sample.cells);
        for (const Cell& cell : cells) {
            const TempDir dir;
            Build result;
            build(result, dir, cell.points, cell.box, false);
            ASSERT_TRUE(result.built);
            ASSERT_TRUE(result.written);
            const Summary& summary = result.summary;
            EXPECT_LE(summary.pointCount, cell.points.size());

            // Guards against a build that drops most of the points and is still consistent in
            // itself.
            EXPECT_GT(summary.pointCount, cell.points.size() / 2);
            std::uint64_t words = 0;
            // Runs over all 32 entries, not just the used ones, so that leftover counts below the
            // deepest level are found as well.
            for (int d = 0; d < 32; ++d) {
                words += summary.interiorNodesPerLevel[d] + summary.leafNodesPerLevel[d];
                if (d >= static_cast<int>(summary.levelCount)) {
                    EXPECT_EQ(summary.interiorNodesPerLevel[d] + summary.leafNodesPerLevel[d], 0u);
                }
            }
            EXPECT_EQ(summary.dataSize, 4 * words + 16 * summary.pointCount);
            const WrittenContainer written = readWritten(dir, summary);
            ASSERT_EQ(written.words.size(), words);
            checkWrittenTree(written, summary);
            // The summary's points (the builder's final list) are the written records, in order.
            ASSERT_EQ(result.points.size(), summary.pointCount);
            // Takes every 97th point, which keeps the comparison short on large cells.
            for (std::size_t i = 0; i < result.points.size(); i += 97) {
                const QBVector3T<double> p = written.records[i].getPositionInCell(cell.box.getMin());
                EXPECT_NEAR(p.x, result.points[i].x, 0.0005 + 1e-9);
                EXPECT_NEAR(p.z, result.points[i].z, 0.0005 + 1e-9);
                EXPECT_EQ(written.records[i].getLidarClassification(), result.points[i].lidarClassification);
                EXPECT_EQ(written.segmentIds[i], result.points[i].segmentId);
            }

            OctreeLeafSaveData record;
            makeVoxelFileRecord(record, summary);
            EXPECT_EQ(record.svoBound, cell.box);
            EXPECT_EQ(record.pointsBound, summary.pointsBox);
            EXPECT_EQ(record.numLevels, static_cast<std::int32_t>(summary.levelCount));
            EXPECT_EQ(record.numPoints, static_cast<std::int32_t>(summary.pointCount));
            EXPECT_EQ(record.containerDataSize, static_cast<std::int32_t>(summary.dataSize));
            EXPECT_TRUE(std::equal(std::begin(record.interiorNodesPerLevel),
                                   std::end(record.interiorNodesPerLevel),
                                   std::begin(summary.interiorNodesPerLevel)));
            EXPECT_TRUE(std::equal(std::begin(record.leafNodesPerLevel), std::end(record.leafNodesPerLevel),
                                   std::begin(summary.leafNodesPerLevel)));
        }
    }
}

// ---- The passes against a plain reference: the same rules written as the rounds describe them
// (adds in index order, each split round and each merge round collecting its nodes breadth-first
// over the whole tree), compared node by node.

struct ReferenceNode {
    // A leaf has points and no children, an interior node has children and no points. The points
    // are indices into the input list.
    QBBox box;
    std::uint32_t depth = 0;
    bool leaf = false;
    std::vector<std::uint32_t> points;
    std::array<std::unique_ptr<ReferenceNode>, 8> children;
};

struct ReferenceTree {
    ReferenceNode root;
    // Counts the rounds that found work. The polls of the builder are checked against these
    // numbers.
    int splitRounds = 0;
    int mergeRounds = 0;
};

// The list is its own queue: children are appended while `head` moves through it, which gives
// level order, the same order as the words in the file. It is walked by index because push_back
// may move the list's storage.
std::vector<ReferenceNode*> referenceWalk(ReferenceNode& root)
{
    std::vector<ReferenceNode*> nodes{&root};
    for (std::size_t head = 0; head < nodes.size(); ++head) {
        for (auto& child : nodes[head]->children) {
            if (child) {
                nodes.push_back(child.get());
            }
        }
    }
    return nodes;
}

// Expects a fresh tree. It takes the three phases one after the other, and each round collects its
// nodes anew from the whole tree before it changes any.
void referenceBuild(ReferenceTree& tree, const std::vector<BasicOctreeImportPoint>& points, const QBBox& cell,
                    double leafSize)
{
    tree.root.box = cell;
    const auto at = [&](std::uint32_t i) {
        return QBVector3T<double>(points[i].x, points[i].y, points[i].z);
    };
    // Cells are cubes, so the x extent stands for all three.
    const auto extent = [](const QBBox& b) { return b.getMax().x - b.getMin().x; };
    // Each point goes down from the root and creates missing nodes on its way, until it reaches a
    // leaf.
    for (std::uint32_t i = 0; i < points.size(); ++i) {
        ReferenceNode* node = &tree.root;
        while (!node->leaf) {
            QBBox box;
            const int octant = VoxelHelperNode::childBox(node->box, at(i), box);
            auto& child = node->children[static_cast<std::size_t>(octant)];
            if (!child) {
                child = std::make_unique<ReferenceNode>();
                child->box = box;
                child->depth = node->depth + 1;
                // Adding stops at depth 8 even when cells are still larger than the leaf size: a
                // 4.096 m cube has 16 mm cells there. The rounds below split these further where
                // more than one point landed.
                child->leaf = child->depth == 8 || leafSize >= extent(box);
            }
            node = child.get();
        }
        node->points.push_back(i);
    }
    for (;;) {
        std::vector<ReferenceNode*> crowded;
        for (ReferenceNode* n : referenceWalk(tree.root)) {
            // One point or none needs no work, so the loop ends when every leaf is down to at most
            // one.
            if (n->leaf && n->points.size() > 1) {
                crowded.push_back(n);
            }
        }
        if (crowded.empty()) {
            break;
        }
        ++tree.splitRounds;
        for (ReferenceNode* n : crowded) {
            // Must be strictly greater, to match the test in the adds, where a cell equal to the
            // leaf size is already small enough. In the 4 m cube, depth 10 (3.9 mm) is still split
            // and depth 11 (1.95 mm) is thinned.
            if (extent(n->box) > leafSize) {
                for (std::uint32_t i : n->points) {
                    QBBox box;
                    const int octant = VoxelHelperNode::childBox(n->box, at(i), box);
                    auto& child = n->children[static_cast<std::size_t>(octant)];
                    if (!child) {
                        child = std::make_unique<ReferenceNode>();
                        child->box = box;
                        child->depth = n->depth + 1;
                        child->leaf = true;
                    }
                    // If several points meet again in one child, that child is picked up in the
                    // next round, not in this one.
                    child->points.push_back(i);
                }
                n->points.clear();
                n->leaf = false;
            } else {
                const QBVector3T<double> c = n->box.getCenter();
                // A squared distance larger than any that can occur in the small cells thinned
                // here, so the first point always replaces it.
                double best = 9999.0;
                std::uint32_t kept = n->points.front();
                for (std::uint32_t i : n->points) {
                    const QBVector3T<double> d = at(i) - c;
                    // Strictly less, so of equally near points the first one in the leaf's list
                    // stays.
                    if (d.dot(d) < best) {
                        best = d.dot(d);
                        kept = i;
                    }
                }
                // Leaves one point, so this leaf isn't crowded any more and the splitting can end.
                n->points = {kept};
            }
        }
    }
    for (;;) {
        std::vector<ReferenceNode*> parents;
        for (ReferenceNode* n : referenceWalk(tree.root)) {
            bool any = false;
            // A leaf can't be merged. An interior node qualifies only if all its children are
            // leaves with at most one point between them.
            bool allLeaves = !n->leaf;
            std::size_t held = 0;
            for (auto& child : n->children) {
                if (child) {
                    any = true;
                    allLeaves = allLeaves && child->leaf;
                    held += child->points.size();
                }
            }
            if (any && allLeaves && held <= 1) {
                parents.push_back(n);
            }
        }
        if (parents.empty()) {
            break;
        }
        ++tree.mergeRounds;
        // All children of a collected node are leaves, so no node in this list is the child of
        // another, and destroying children can't leave a dangling entry.
        for (ReferenceNode* n : parents) {
            std::vector<std::uint32_t> gathered;
            for (auto& child : n->children) {
                if (child) {
                    gathered.insert(gathered.end(), child->points.begin(), child->points.end());
                    child.reset();
                }
            }
            n->points = gathered;
            // The node is a leaf only from now on, so its own parent can qualify in the next round
            // at the earliest. A chain of single nodes thus shrinks by one level per round, and
            // its length shows in mergeRounds.
            n->leaf = true;
        }
    }
}

// Each node in level order as (child mask, leaf, the point's input index for a leaf).
using NodeShape = std::tuple<std::uint32_t, bool, std::uint32_t>;

std::vector<NodeShape> referenceShapes(ReferenceTree& tree)
{
    std::vector<NodeShape> shapes;
    for (ReferenceNode* n : referenceWalk(tree.root)) {
        std::uint32_t mask = 0;
        for (std::size_t o = 0; o < 8; ++o) {
            mask |= n->children[o] ? 1u << o : 0u;
        }
        // front() needs a point in every leaf. That holds because leaves are created only to
        // receive a point and thinning leaves one behind.
        shapes.emplace_back(mask, n->leaf, n->leaf ? n->points.front() : 0u);
    }
    return shapes;
}

// Compares the builder's separate passes with referenceBuild in two respects: the shape of the
// tree, word by word, and the number of times the cancel callback is asked.
TEST(VoxelOctreeCreator, PassesBuildTheTreeTheRoundsDescribe)
{
    // Clusters of points at several scales (chains of single-point nodes of many lengths),
    // points on a lattice of quarter cells (equally near points in one thinning cell) and
    // duplicates, in an exact 4 m cube and in a 4.096 m one whose boxes round.
    Math::Random random(11);
    for (const double edge : {4.0, 4.096}) {
        SCOPED_TRACE("cell edge " + std::to_string(edge));
        std::vector<BasicOctreeImportPoint> points;
        // The edge of a cell at depth 11, where thinning happens in the 4 m cube.
        const double h = edge / 2048;
        for (int cluster = 0; cluster < 40; ++cluster) {
            const double spread = std::ldexp(edge, -random.uniform(2, 11));
            const double cx = random.uniform(0.0, edge - spread);
            const double cy = random.uniform(0.0, edge - spread);
            const double cz = random.uniform(0.0, edge - spread);
            const int count = random.uniform(1, 60);
            for (int i = 0; i < count; ++i) {
                if (random.uniform(0, 3) == 0) {
                    // On the quarter-cell lattice near the cluster.
                    const double qx = std::floor(cx / h) * h + 0.25 * h * random.uniform(0, 7);
                    // y and z are at the cell's centre, so x alone decides the distance: 0.25 h
                    // and 0.75 h are both a quarter cell away from 0.5 h, and the order of adding
                    // has to settle it.
                    points.push_back(
                        pointAt(qx, std::floor(cy / h) * h + 0.5 * h, std::floor(cz / h) * h + 0.5 * h));
                } else {
                    points.push_back(pointAt(cx + random.uniform(0.0, spread),
                                             cy + random.uniform(0.0, spread),
                                             cz + random.uniform(0.0, spread)));
                }
                if (random.uniform(0, 9) == 0) {
                    // An exact duplicate can't be separated by any split and has to go in the
                    // thinning.
                    points.push_back(points.back());
                }
            }
        }
        for (std::size_t i = 0; i < points.size(); ++i) {
            // The input index, which travels with the point into ".temp06" and identifies it after
            // the build. At most 40 x 60 x 2 = 4800 points arise, so it fits in 16 bits.
            points[i].segmentId = static_cast<std::uint16_t>(i);
        }
        const QBBox cell = cube(0.0, edge);
        ReferenceTree reference;
        referenceBuild(reference, points, cell, 0.002);
        // Makes sure the random set really needs several rounds; with a shallow tree the
        // comparison would show little.
        ASSERT_GT(reference.splitRounds, 1);
        ASSERT_GT(reference.mergeRounds, 2);

        const TempDir dir;
        // The builder changes its list, so it gets a copy and the reference keeps the input.
        std::vector<BasicOctreeImportPoint> built = points;
        int polls = 0;
        Creator creator(
            &built, kName, folderOf(dir), cell,
            [&] {
                ++polls;
                return false;
            },
            0.001, 0.002);
        // Adds in index order without shuffling, as the reference does. Otherwise ties between
        // equally near points could be settled differently.
        ASSERT_TRUE(creator.addPoints());
        creator.splitNodes();
        creator.mergeNodes();
        ASSERT_TRUE(creator.buildLevels());
        Summary summary;
        summary.cellBox = cell;
        ASSERT_TRUE(creator.writeTempFiles(summary));
        // One poll per add, one per round, and one more in each phase for the round that finds
        // nothing. 1000 points with 5 split and 7 merge rounds would give 1000 + 6 + 8 = 1014.
        EXPECT_EQ(polls,
                  static_cast<int>(points.size()) + reference.splitRounds + 1 + reference.mergeRounds + 1);

        const WrittenContainer written = readWritten(dir, summary);
        std::vector<NodeShape> shapes;
        for (const VoxelInteriorNode& word : written.words) {
            const bool leaf = word.getLeafInfo() != 0;
            // Leaves are compared by the input index of their point, because the position in the
            // records isn't known to the reference.
            shapes.emplace_back(word.getChildInfo(), leaf,
                                leaf ? written.segmentIds[word.getChildIndex()] : 0u);
        }
        EXPECT_EQ(shapes, referenceShapes(reference));
    }
}

// Clusters of several spreads, duplicates and points on the cell's centre planes, in `cell`.
std::vector<BasicOctreeImportPoint> clusteredPoints(const QBBox& cell, std::uint64_t seed)
{
    Math::Random random(seed);
    const QBVector3T<double> low = cell.getMin();
    const double edge = cell.getMax().x - low.x;
    std::vector<BasicOctreeImportPoint> points;
    for (int cluster = 0; cluster < 30; ++cluster) {
        const double spread = std::ldexp(edge, -random.uniform(2, 12));
        const QBVector3T<double> at(low.x + random.uniform(0.0, edge - spread),
                                    low.y + random.uniform(0.0, edge - spread),
                                    low.z + random.uniform(0.0, edge - spread));
        const int count = random.uniform(1, 80);
        for (int i = 0; i < count; ++i) {
            points.push_back(pointAt(at.x + random.uniform(0.0, spread), at.y + random.uniform(0.0, spread),
                                     at.z + random.uniform(0.0, spread)));
            if (random.uniform(0, 7) == 0) {
                points.push_back(points.back());
            }
        }
    }
    const QBVector3T<double> centre = (cell.getMin() + cell.getMax()) * 0.5;
    // The centre itself lies on all three dividing planes; the next point lies on two of them and
    // on the cell's lower face in y.
    points.push_back(pointAt(centre.x, centre.y, centre.z));
    points.push_back(pointAt(centre.x, low.y, centre.z));
    for (std::size_t i = 0; i < points.size(); ++i) {
        points[i].segmentId = static_cast<std::uint16_t>(i);
        // Wraps every 256 points, so neighbours in the input differ in colour as well as in id.
        points[i].rgba[0] = static_cast<std::uint8_t>(i);
    }
    return points;
}

struct BuiltFiles {
    bool ok = false;
    // How often the builder asked whether to stop, which shows whether both ways of building go
    // through the same rounds.
    int polls = 0;
    std::vector<unsigned char> nodes;
    std::vector<unsigned char> segmentIds;
    std::vector<unsigned char> timeStamps;
};

// One build with the shuffles seeded: createOctree (which works on a fresh builder without making
// nodes), or each pass called on its own with the points added one by one (node by node).
BuiltFiles buildFiles(std::vector<BasicOctreeImportPoint> points, const QBBox& cell, double leafSize,
                      bool wholeJob)
{
    const TempDir dir;
    // Parallel to the points. The builder keeps a pointer to this list as well, so it has to
    // outlive the writing.
    std::vector<std::uint64_t> stamps(points.size());
    for (std::size_t i = 0; i < stamps.size(); ++i) {
        stamps[i] = 1000 + i;
    }
    BuiltFiles built;
    Creator creator(
        &points, kName, folderOf(dir), cell,
        [&] {
            ++built.polls;
            return false;
        },
        leafSize, leafSize);
    creator.setTimeStamps(&stamps);
    // Seeded right before the build, so that both ways draw the same shuffles. The threaded test
    // also needs this: a build's result must depend only on its own seeding.
    Math::seedRandom(77);
    if (wholeJob) {
        built.ok = creator.createOctree();
    } else {
        // createOctree shuffles before it adds, so the single passes must do so too or the files
        // would differ in ties and order.
        creator.shufflePoints();
        for (int i = 0; i < static_cast<int>(points.size()); ++i) {
            creator.addPoint(i);
        }
        creator.splitNodes();
        creator.mergeNodes();
        built.ok = creator.buildLevels();
    }
    Summary summary;
    summary.cellBox = cell;
    built.ok = built.ok && creator.writeTempFiles(summary);
    built.nodes = readFile(dir.file("scan_0.temp07"));
    built.segmentIds = readFile(dir.file("scan_0.temp06"));
    built.timeStamps = readFile(dir.file("scan_0.temp013"));
    return built;
}

TEST(VoxelOctreeCreator, CreateOctreeWritesWhatThePassesNodeByNodeWrite)
{
    // createOctree on a fresh builder takes a shortcut (no nodes, one move of the points); its
    // files must be those of the passes made node by node, whichever way the keys are found: one
    // thinning depth for every cell of the tree (the 4.095 cells, real scans: the centre tables),
    // cells of one depth either side of the leaf size (a 4.096 cell's 2 mm cells round both
    // ways; 4.095 / 2048 between the depth-11 cells of [0.1, 4.195]) and a tree deeper than the
    // tables (both: the descent point by point).
    struct Case {
        const char* name;
        QBBox cell;
        double leafSize;
        std::vector<BasicOctreeImportPoint> points;
    };
    std::vector<Case> cases;
    cases.push_back({"4.096 cell", cube(0.0, 4.096), 0.002, clusteredPoints(cube(0.0, 4.096), 1)});
    cases.push_back(
        {"rounding cell", cube(1000.001, 4.095), 0.002, clusteredPoints(cube(1000.001, 4.095), 2)});
    // This leaf size is 4.095 / 2048, the nominal edge at depth 11. Rounding in the boxes decides
    // for each cell whether it counts as small enough or is split once more.
    cases.push_back(
        {"two thinning depths", cube(0.1, 4.095), 0.00199951171875, clusteredPoints(cube(0.1, 4.095), 3)});
    // 4.096 / 32768 is 0.125 mm, reached after 15 halvings.
    cases.push_back(
        {"deeper than the tables", cube(0.0, 4.096), 4.096 / 32768, clusteredPoints(cube(0.0, 4.096), 4)});
    cases.push_back({"one point", cube(0.0, 4.096), 0.002, {pointAt(1.0, 2.0, 3.0)}});
    for (Cell& cell : binnedCells("lone-star.las", 4.095, 2)) {
        cases.push_back({"lone-star.las", cell.box, 0.002, std::move(cell.points)});
    }
    for (Cell& cell : binnedCells("las_extra_bytes_every34th.las", 4.095, 2)) {
        cases.push_back({"las_extra_bytes_every34th.las", cell.box, 0.002, std::move(cell.points)});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.points.size()) + " points");
        const BuiltFiles whole = buildFiles(c.points, c.cell, c.leafSize, true);
        const BuiltFiles passes = buildFiles(c.points, c.cell, c.leafSize, false);
        ASSERT_TRUE(whole.ok);
        ASSERT_TRUE(passes.ok);
        // Two missing files would compare equal, as both read as empty.
        EXPECT_FALSE(whole.nodes.empty());
        EXPECT_EQ(whole.nodes, passes.nodes);
        EXPECT_EQ(whole.segmentIds, passes.segmentIds);
        EXPECT_EQ(whole.timeStamps, passes.timeStamps);
        // The same split and merge polls; createOctree polls once more for each add.
        EXPECT_EQ(whole.polls, passes.polls + static_cast<int>(c.points.size()));
    }
}

TEST(VoxelOctreeCreatorConcurrency, BuildersOnSeveralThreadsWriteWhatOneThreadWrites)
{
    // Builders on several threads at once (as the converter runs them) share no scratch: each
    // writes the files it writes alone, cell sizes and thinning depths mixed between the threads.
    struct Job {
        QBBox cell;
        double leafSize;
        std::vector<BasicOctreeImportPoint> points;
    };
    std::vector<Job> jobs;
    // Even jobs use 4.096 cells at the origin and odd ones 4.095 cells at 10 k; jobs 0, 3 and 6
    // have the finer leaf size. Neighbouring jobs therefore differ in at least one of the two.
    for (std::uint64_t k = 0; k < 8; ++k) {
        const QBBox cell = k % 2 == 0 ? cube(0.0, 4.096) : cube(10.0 * static_cast<double>(k), 4.095);
        jobs.push_back({cell, k % 3 == 0 ? 0.001 : 0.002, clusteredPoints(cell, 100 + k)});
    }
    // Built on this thread before any other starts, as the results to compare with.
    std::vector<BuiltFiles> alone;
    for (const Job& job : jobs) {
        alone.push_back(buildFiles(job.points, job.cell, job.leafSize, true));
    }
    constexpr std::size_t kThreads = 4;
    constexpr std::size_t kRounds = 3;
    // Sized before the threads start. Each thread appends only to its own entry, so no lock is
    // needed.
    std::vector<std::vector<BuiltFiles>> together(kThreads);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (std::size_t r = 0; r < kRounds; ++r) {
                for (std::size_t j = t; j < jobs.size(); j += kThreads) {
                    // Shifts the jobs by one each round, so a thread meets different cells in
                    // turn: thread 1 builds jobs 1 and 5, then 2 and 6, then 3 and 7.
                    const Job& job = jobs[(j + r) % jobs.size()];
                    together[t].push_back(buildFiles(job.points, job.cell, job.leafSize, true));
                }
            }
        });
    }
    // The results may be read only once all threads are done.
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (std::size_t t = 0; t < kThreads; ++t) {
        std::size_t n = 0;
        for (std::size_t r = 0; r < kRounds; ++r) {
            for (std::size_t j = t; j < jobs.size(); j += kThreads) {
                const std::size_t job = (j + r) % jobs.size();
                SCOPED_TRACE("thread " + std::to_string(t) + ", job " + std::to_string(job));
                // The loops repeat the order in which the thread stored its builds, so the running
                // number n finds the right one. Changing one pair of loops means changing the
                // other.
                const BuiltFiles& built = together[t][n++];
                ASSERT_TRUE(built.ok);
                EXPECT_EQ(built.nodes, alone[job].nodes);
                EXPECT_EQ(built.segmentIds, alone[job].segmentIds);
                EXPECT_EQ(built.timeStamps, alone[job].timeStamps);
            }
        }
    }
}

// ---- Failures.

TEST(VoxelOctreeCreator, TreeOf32LevelsFailsTheLevelBuild)
{
    const TempDir dir;
    const LogCapture log;
    // The points are 1e-11 apart, while a cell at depth 31 of this unit cube is still about
    // 4.7e-10 wide. They share a cell that far down, and the tiny leaf size keeps thinning from
    // stepping in.
    std::vector<BasicOctreeImportPoint> points = {pointAt(0.3, 0.3, 0.3), pointAt(0.3 + 1e-11, 0.3, 0.3)};
    Creator creator(
        &points, kName, folderOf(dir), cube(0.0, 1.0), [] { return false; }, 1e-13, 1e-13);
    EXPECT_FALSE(creator.createOctree());
    EXPECT_EQ(log.count(L"Voxel tree depth is deeper than max level"), 1u);
    Summary summary;
    // After a failed build the writing must refuse and leave no file behind.
    EXPECT_FALSE(creator.writeTempFiles(summary));
    EXPECT_FALSE(std::filesystem::exists(dir.file("scan_0.temp07")));
}

TEST(VoxelOctreeCreator, CoincidentPointsWithNoLeafSizeEndInTheDepthFailure)
{
    const TempDir dir;
    const LogCapture log;
    // Identical points can't be separated, and with a leaf size of -1 no cell is ever small enough
    // to be thinned. Splitting alone would go on for good, so the depth limit has to end it.
    std::vector<BasicOctreeImportPoint> points = {pointAt(0.5, 0.5, 0.5), pointAt(0.5, 0.5, 0.5)};
    Creator creator(
        &points, kName, folderOf(dir), cube(0.0, 1.0), [] { return false; }, -1.0, -1.0);
    EXPECT_FALSE(creator.createOctree());
    EXPECT_EQ(log.count(L"Voxel tree depth is deeper than max level"), 1u);
}

TEST(VoxelOctreeCreator, CancellationStopsAtThePollThatAnswersTrue)
{
    // Six points of distinct 2 mm cells: six polls before the adds, then the split rounds, then
    // the merge rounds. Stopping at each kind of poll ends the build there.
    std::vector<BasicOctreeImportPoint> base;
    for (int i = 0; i < 6; ++i) {
        base.push_back(pointAt(0.01 + 0.5 * i, 0.02 * i, 0.5));
    }
    // Found by a run that is never cancelled, because the number of split and merge rounds depends
    // on the tree.
    int total = 0;
    {
        const TempDir dir;
        std::vector<BasicOctreeImportPoint> points = base;
        Creator counting(
            &points, kName, folderOf(dir), cube(0.0, 4.096),
            [&] {
                ++total;
                return false;
            },
            0.001, 0.002);
        ASSERT_TRUE(counting.createOctree());
    }
    // Six adds and the two closing rounds alone make 8 polls, so more than 8 means that at least
    // one round had work to do.
    ASSERT_GT(total, 8);
    // Stops at the first add, the last add, the first split round and the last two merge polls;
    // `total` is the very last chance to cancel.
    for (int k : {1, 6, 7, total - 1, total}) {
        SCOPED_TRACE("stop at poll " + std::to_string(k));
        const TempDir dir;
        std::vector<BasicOctreeImportPoint> points = base;
        int calls = 0;
        Creator creator(
            &points, kName, folderOf(dir), cube(0.0, 4.096), [&] { return ++calls == k; }, 0.001, 0.002);
        EXPECT_FALSE(creator.createOctree());
        // The callback answers true only once. A builder that went on after it would poll again
        // and push the count past k.
        EXPECT_EQ(calls, k);
        Summary summary;
        EXPECT_FALSE(creator.writeTempFiles(summary));
        EXPECT_FALSE(std::filesystem::exists(dir.file("scan_0.temp07")));
    }
}

TEST(VoxelOctreeCreator, MoreThan524288KeptPointsFailTheLevelBuild)
{
    // 524,289 points on a 4 mm grid (81 x 81 x 80 + 1), each alone in its 2 mm cell.
    std::vector<BasicOctreeImportPoint> points;
    // One more than 524288 = 2^19, which is as many point indices as fit below the child mask
    // starting at bit 19 of a word.
    points.reserve(524289);
    // The grid has room for 81 x 81 x 81 = 531441 points. The size check stands in all three loops
    // so that filling stops at the exact number: 79 full layers of 6561 and 5970 points of the
    // next.
    for (int i = 0; i < 81 && points.size() < 524289; ++i) {
        for (int j = 0; j < 81 && points.size() < 524289; ++j) {
            for (int k = 0; k < 81 && points.size() < 524289; ++k) {
                points.push_back(pointAt(0.001 + 0.004 * i, 0.001 + 0.004 * j, 0.001 + 0.004 * k));
            }
        }
    }
    ASSERT_EQ(points.size(), 524289u);
    const TempDir dir;
    const LogCapture log;
    Creator creator(
        &points, kName, folderOf(dir), cube(0.0, 4.096), [] { return false; }, 0.001, 0.002);
    EXPECT_FALSE(creator.createOctree());
    EXPECT_EQ(log.count(L"Error --> VoxelOctreeCreator::buildLevels(): expected at most 524288 kept points, "
                        L"got 524289"),
              1u);
    Summary summary;
    EXPECT_FALSE(creator.writeTempFiles(summary));
}

TEST(VoxelOctreeCreator, TimeStampsFollowTheirPointsThroughShufflesAndThinning)
{
    // Pairs of points share thinning cells (a 4 m cube halves exactly, into cells of h = 4 / 2048
    // at depth 11), so thinning drops one of each pair (the one off the centre) and the second
    // shuffle runs. Each point's stamp and segment id encode its place in the input.
    const double h = 4.0 / 2048;
    std::vector<BasicOctreeImportPoint> points;
    std::vector<std::uint64_t> stamps;
    for (int i = 0; i < 400; ++i) {
        // Points i and i + 200 share a cell: 37 and 237 both land in column 85, row 5. The first
        // sits at the centre, the second a quarter cell beside it. Columns and rows are five cells
        // apart, so pairs never mix.
        const double x = (5 * (i % 20) + 0.5) * h + (i >= 200 ? 0.25 * h : 0.0);
        const double y = (5 * ((i % 200) / 20) + 0.5) * h;
        BasicOctreeImportPoint point = pointAt(x, y, 0.5 * h);
        point.segmentId = static_cast<std::uint16_t>(i);
        points.push_back(point);
        stamps.push_back(1'000'000ull + static_cast<std::uint64_t>(i));
    }
    Math::seedRandom(7);
    const TempDir dir;
    Build result;
    build(result, dir, points, cube(0.0, 4.0), false, &stamps);
    ASSERT_TRUE(result.written);
    EXPECT_EQ(result.summary.pointCount, 200u);
    const WrittenContainer written = readWritten(dir, result.summary);
    ASSERT_EQ(written.timeStamps.size(), 200u);
    ASSERT_EQ(written.segmentIds.size(), 200u);
    // The builder shortens and reorders the caller's stamps together with the points, so this list
    // must match the written one entry by entry.
    ASSERT_EQ(stamps.size(), 200u);
    bool reordered = false;
    for (std::size_t i = 0; i < 200; ++i) {
        const std::uint16_t id = written.segmentIds[i];
        EXPECT_LT(id, 200) << "the centred point of each pair is kept";
        EXPECT_EQ(written.timeStamps[i], 1'000'000ull + id);
        EXPECT_EQ(stamps[i], written.timeStamps[i]);
        // The record is the original point's (within a millimetre).
        const BasicOctreeImportPoint& original = points[id];
        EXPECT_NEAR(written.records[i].getOffsetX() * 0.001, original.x, 0.0005 + 1e-9);
        EXPECT_NEAR(written.records[i].getOffsetY() * 0.001, original.y, 0.0005 + 1e-9);
        // Without a change of order the checks above would pass even if stamps stayed in place
        // while points moved, so at least one point has to have moved.
        reordered |= id != i;
    }
    EXPECT_TRUE(reordered);
}

TEST(VoxelOctreeCreator, MissingFolderMakesTheWritingFalse)
{
    const TempDir dir;
    std::vector<BasicOctreeImportPoint> points = {pointAt(1.0, 1.0, 1.0), pointAt(2.0, 2.0, 2.0)};
    // The subfolder is never created. Building works in memory and succeeds; only the writing can
    // notice.
    Creator creator(
        &points, kName, folderOf(dir) + L"missing/", cube(0.0, 4.096), [] { return false; }, 0.001, 0.002);
    ASSERT_TRUE(creator.createOctree());
    Summary summary;
    EXPECT_FALSE(creator.writeTempFiles(summary));
}

TEST(VoxelOctreeCreator, NormalsComeFromAPlaneThroughTheNeighbours)
{
    // A tilted plane z = 0.5 x sampled on a grid: every computed normal is the plane's (either
    // side), within the coding's error.
    std::vector<BasicOctreeImportPoint> points;
    for (int i = 0; i < 30; ++i) {
        for (int j = 0; j < 30; ++j) {
            const double x = 0.1 + 0.1 * i;
            // The offset 0.2 moves the plane away from the origin, which must not change its
            // normal. z runs from 0.25 to 1.7, inside the cell.
            points.push_back(pointAt(x, 0.1 + 0.1 * j, 0.2 + 0.5 * x));
        }
    }
    const TempDir dir;
    Creator creator(
        &points, kName, folderOf(dir), cube(0.0, 4.096), [] { return false; }, 0.001, 0.002);
    // Has to be set before createOctree, which is where the normals are worked out.
    creator.setComputeNormals(true);
    ASSERT_TRUE(creator.createOctree());
    // Written as z - 0.5 x = 0.2, the plane has the normal (-0.5, 0, 1), scaled here to length 1.
    const QBVector3T<double> expected = QBVector3T<double>(-0.5, 0.0, 1.0).normalized();
    for (const BasicOctreeImportPoint& point : points) {
        const QBVector3T<float> n = NormalUtils::normalForIndex(point.normalIndex);
        // The absolute value accepts a normal pointing to either side, since a plane fitted
        // through points has no preferred one.
        const double cosine = std::abs(n.x * expected.x + n.y * expected.y + n.z * expected.z);
        // The cosine falls as the angle grows, so an angle below the coding's largest error shows
        // as a cosine above this bound.
        EXPECT_GT(cosine, std::cos(NormalUtils::kMaxAngularErrorRadians + 1e-6));
    }
}

} // namespace
