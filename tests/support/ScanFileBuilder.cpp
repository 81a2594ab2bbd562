/*
 * Builds scan files in memory from a description and returns the bytes together with the offsets,
 * counts and boxes a test can check a reader against. buildScanFile reserves the header, turns
 * each container into an octree with buildContainer and appends the chunks through a Writer. It
 * then goes back to fill the voxel records and the header, because they hold offsets and sizes
 * known only once the chunks are placed. Requested corruption is patched in last.
 * ScanFileDescription::grid makes repeatable input from a seed, and writeScanFile saves the image
 * to disk.
 */
#include "support/ScanFileBuilder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <stdexcept>

namespace tessaline::test {

namespace {

// The header's layout, from the format's table.
constexpr std::size_t kHeaderSize = 98605;
// Directly after the 32-byte coordinate system text at 265 (265 + 32 = 297); the 4-byte count then
// ends where the chunk table starts, at 301.
constexpr std::size_t kNumChunksOffset = 297;
// The table fills the rest of the header: 301 + 24 * 4096 = 98605, which is kHeaderSize.
constexpr std::size_t kChunkTableOffset = 301;
constexpr std::size_t kChunkEntrySize = 24;
constexpr std::size_t kMaxChunkEntries = 4096;
// Two boxes, three 32-bit values and two tables of 32 counts take 96 + 12 + 256 = 364 bytes; the
// last 4 stay zero.
constexpr std::size_t kVoxelRecordSize = 368;
constexpr std::size_t kUmbrellaNodeSize = 72;
constexpr std::size_t kSegmentRecordSize = 80;
// Fixed by the format: the per-level tables in a voxel record and in the umbrella chunk have 32
// entries, used or not.
constexpr int kMaxLevels = 32;
// Just above the child mask of an interior node word, which takes bits 19 to 26, so the two kinds
// of word can't be mistaken for each other.
constexpr std::uint32_t kLeafBit = 1u << 27;
constexpr std::uint32_t kNoContainer = 0xFFFFFFFFu;

void putU16(unsigned char* out, std::uint16_t value)
{
    out[0] = static_cast<unsigned char>(value);
    out[1] = static_cast<unsigned char>(value >> 8);
}

// Shifts instead of copying memory, so the bytes come out little-endian on any host: 0x01020304 is
// stored as 04 03 02 01.
void putU32(unsigned char* out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

void putU64(unsigned char* out, std::uint64_t value)
{
    for (int i = 0; i < 8; ++i) {
        out[i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

void putF64(unsigned char* out, double value)
{
    putU64(out, std::bit_cast<std::uint64_t>(value));
}

// Appends little-endian values to a growing file image.
class Writer {
public:
    // Keeps a reference, so the vector must outlive the writer. Any append may move the buffer and
    // invalidate raw pointers into it.
    explicit Writer(std::vector<unsigned char>& bytes) : m_bytes(bytes) {}

    // Doubles as the file offset of the next byte written, because the image starts at offset 0
    // with the header.
    std::uint64_t size() const { return m_bytes.size(); }
    void u8(std::uint8_t value) { m_bytes.push_back(value); }
    void u16(std::uint16_t value) { putU16(grow(2), value); }
    void u32(std::uint32_t value) { putU32(grow(4), value); }
    void i32(std::int32_t value) { u32(static_cast<std::uint32_t>(value)); }
    void u64(std::uint64_t value) { putU64(grow(8), value); }
    void f32(float value) { u32(std::bit_cast<std::uint32_t>(value)); }
    void f64(double value) { putF64(grow(8), value); }
    void zeros(std::size_t count) { m_bytes.insert(m_bytes.end(), count, 0); }
    // Writes neither a length nor a terminator; callers that need a length write it first.
    void raw(const std::string& text) { m_bytes.insert(m_bytes.end(), text.begin(), text.end()); }
    void raw(const unsigned char* data, std::size_t size)
    {
        m_bytes.insert(m_bytes.end(), data, data + size);
    }
    // A box: minimum corner, then maximum corner.
    void box(const std::array<double, 3>& low, const std::array<double, 3>& high)
    {
        for (double v : low) {
            f64(v);
        }
        for (double v : high) {
            f64(v);
        }
    }

private:
    // Adds count zero bytes and answers a pointer to the first of them. The pointer is taken after
    // the resize, which may move the buffer, and holds until the next append.
    unsigned char* grow(std::size_t count)
    {
        m_bytes.resize(m_bytes.size() + count);
        return m_bytes.data() + m_bytes.size() - count;
    }

    std::vector<unsigned char>& m_bytes;
};

constexpr double kHuge = std::numeric_limits<double>::max();
// The common library's default box: empty, minimum above maximum.
constexpr std::array<double, 3> kEmptyMin = {kHuge, kHuge, kHuge};
// The negated maximum is the lowest finite double, so the first widen replaces both corners
// whatever the coordinates are.
constexpr std::array<double, 3> kEmptyMax = {-kHuge, -kHuge, -kHuge};

// Grows the box low..high to cover a second one. From the empty box, widening by the point (1, 2,
// 3) passed as both corners gives a box with both corners at (1, 2, 3); widening by an empty box
// changes nothing.
void widen(std::array<double, 3>& low, std::array<double, 3>& high, const std::array<double, 3>& pointLow,
           const std::array<double, 3>& pointHigh)
{
    for (int a = 0; a < 3; ++a) {
        low[a] = std::min(low[a], pointLow[a]);
        high[a] = std::max(high[a], pointHigh[a]);
    }
}

// A uniform shuffle of 0 .. count - 1 (Fisher-Yates), the same on every standard library.
std::vector<std::size_t> shuffledOrder(std::size_t count, std::uint64_t seed)
{
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i) {
        order[i] = i;
    }
    std::mt19937_64 random(seed);
    for (std::size_t i = count; i > 1; --i) {
        // The standard fixes the output of mt19937_64 but not that of its distributions or of
        // std::shuffle, hence the plain modulo. j may equal i - 1, which leaves that element in
        // place.
        const std::size_t j = static_cast<std::size_t>(random() % i);
        std::swap(order[i - 1], order[j]);
    }
    return order;
}

// One node of a container's octree over integer offsets.
struct TreeNode {
    int depth = 0;
    std::array<std::uint32_t, 3> origin = {0, 0, 0};
    std::vector<std::size_t> points; // indices into the container's points
    std::array<int, 8> children = {-1, -1, -1, -1, -1, -1, -1, -1};
    // A node with one point isn't split further, so leaves can sit at different depths, and a
    // container with a single point is a root that is a leaf.
    bool leaf() const { return points.size() == 1; }
};

// Builds the octree of one container level by level (children grouped by parent, in octant
// order), and fills the record values, node words and stored points of `out`.
void buildContainer(const ScanFileContainer& container, std::uint64_t seed, BuiltContainer& out)
{
    const std::vector<ScanFilePoint>& points = container.points;
    if (points.empty()) {
        throw std::invalid_argument("ScanFileBuilder: a container needs at least one point");
    }
    // The low 19 bits of a node word hold a stored point's index or a child position. Both stay
    // below the point count, since the nodes of one level hold separate, non-empty sets of points.
    if (points.size() > (1u << 19)) {
        throw std::invalid_argument("ScanFileBuilder: a node word indexes at most 2^19 points");
    }
    // Offsets count thousandths of the cell's unit. Rounding keeps a product such as 4.096 * 1000
    // from falling just short of 4096. The loop then finds the smallest power of two that covers
    // the extent: 4096 gives 12 bits, 262144 gives 18.
    const auto extent = static_cast<std::uint64_t>(std::llround(container.cellSize * 1000.0));
    int bits = 0;
    while ((1ull << bits) < extent) {
        ++bits;
    }
    // Two limits apply per axis: storedPointBytes has 18 bits for an offset, and the octree
    // divides a cube 2^bits wide.
    for (const ScanFilePoint& p : points) {
        if (p.x >= (1u << 18) || p.y >= (1u << 18) || p.z >= (1u << 18) || p.x >= (1ull << bits) ||
            p.y >= (1ull << bits) || p.z >= (1ull << bits)) {
            throw std::invalid_argument("ScanFileBuilder: a point lies outside its cell");
        }
    }

    // Nodes are referred to by index, as push_back below may move them; node 0 is the root and
    // holds all points.
    std::vector<TreeNode> nodes(1);
    for (std::size_t i = 0; i < points.size(); ++i) {
        nodes[0].points.push_back(i);
    }
    std::vector<std::vector<int>> levels = {{0}};
    // The size is read again on each pass, so pushing next extends the loop by one level. It ends
    // after a level made up of leaves.
    for (std::size_t level = 0; level < levels.size(); ++level) {
        std::vector<int> next;
        for (int id : levels[level]) {
            if (nodes[static_cast<std::size_t>(id)].leaf()) {
                continue;
            }
            const int depth = nodes[static_cast<std::size_t>(id)].depth;
            // At this depth the cube is one step wide, so two points in it have equal offsets and
            // no cut can part them. The check also keeps the shift below from going negative.
            if (depth >= bits) {
                throw std::invalid_argument("ScanFileBuilder: two points of a container share their offsets");
            }
            // The offset bit that decides the half at this depth. With 12 bits the root tests
            // 2048, its children 1024, and so on down to 1.
            const std::uint32_t half = 1u << (bits - depth - 1);
            std::array<std::vector<std::size_t>, 8> split;
            for (std::size_t index : nodes[static_cast<std::size_t>(id)].points) {
                const ScanFilePoint& p = points[index];
                // Bit 0 stands for x, bit 1 for y, bit 2 for z. With half 2048, the point (3000,
                // 100, 2048) has the bit set in x and z and goes to octant 1 + 4 = 5.
                const int octant =
                    ((p.x & half) != 0 ? 1 : 0) | ((p.y & half) != 0 ? 2 : 0) | ((p.z & half) != 0 ? 4 : 0);
                split[static_cast<std::size_t>(octant)].push_back(index);
            }
            for (int octant = 0; octant < 8; ++octant) {
                if (split[static_cast<std::size_t>(octant)].empty()) {
                    continue;
                }
                TreeNode child;
                child.depth = depth + 1;
                child.origin = nodes[static_cast<std::size_t>(id)].origin;
                for (int a = 0; a < 3; ++a) {
                    if ((octant >> a) & 1) {
                        child.origin[static_cast<std::size_t>(a)] += half;
                    }
                }
                child.points = std::move(split[static_cast<std::size_t>(octant)]);
                nodes.push_back(std::move(child));
                const int childId = static_cast<int>(nodes.size() - 1);
                // Looked up afresh after the push, since a reference to the parent taken earlier
                // could dangle.
                nodes[static_cast<std::size_t>(id)].children[static_cast<std::size_t>(octant)] = childId;
                next.push_back(childId);
            }
        }
        if (!next.empty()) {
            levels.push_back(std::move(next));
        }
    }
    // Has to precede the counting below, which uses the level as an index into the 32-entry
    // tables.
    if (levels.size() > static_cast<std::size_t>(kMaxLevels)) {
        throw std::invalid_argument("ScanFileBuilder: more than 32 levels");
    }

    // The stored order and, for each input point, its position in it.
    const std::vector<std::size_t> order = shuffledOrder(points.size(), seed);
    // The inverse of order: for order {2, 0, 1} the stored points are inputs 2, 0, 1, and
    // storedIndex is {1, 2, 0}.
    std::vector<std::uint32_t> storedIndex(points.size());
    for (std::size_t j = 0; j < order.size(); ++j) {
        out.storedPoints.push_back(points[order[j]]);
        storedIndex[order[j]] = static_cast<std::uint32_t>(j);
    }

    // Words, points and level counts are added to what out already holds, so the caller passes a
    // fresh BuiltContainer.
    out.numLevels = static_cast<std::int32_t>(levels.size());
    out.numPoints = static_cast<std::int32_t>(points.size());
    for (std::size_t level = 0; level < levels.size(); ++level) {
        // Where the next interior node's children begin, counted from the start of the following
        // level, so it restarts at 0 per level. If the first interior node has 2 children, the
        // second one's begin at position 2. This relies on children having been queued in parent
        // and octant order.
        std::uint32_t nextPosition = 0;
        for (int id : levels[level]) {
            const TreeNode& node = nodes[static_cast<std::size_t>(id)];
            if (node.leaf()) {
                ++out.leafNodesPerLevel[level];
                // A leaf points into the shuffled stored order, not the input order, so a reader
                // that ignores the index gets the wrong point.
                out.nodeWords.push_back(kLeafBit | storedIndex[node.points[0]]);
                continue;
            }
            ++out.interiorNodesPerLevel[level];
            std::uint32_t mask = 0;
            std::uint32_t children = 0;
            for (int octant = 0; octant < 8; ++octant) {
                if (node.children[static_cast<std::size_t>(octant)] >= 0) {
                    mask |= 1u << octant;
                    ++children;
                }
            }
            // Children in octants 0 and 5 give the mask 0x21; with position 0 the word is 0x21 <<
            // 19 = 0x1080000.
            out.nodeWords.push_back(mask << 19 | nextPosition);
            nextPosition += children;
        }
    }
    // The cut at depth d: every node at depth d and every leaf above it.
    for (int d = 0; d < kMaxLevels; ++d) {
        // Say the root splits into a leaf and an interior node with two leaves: the cuts are 1, 2
        // and 3. Beyond the deepest level the value stays at the number of points.
        std::uint32_t cut = 0;
        for (const TreeNode& node : nodes) {
            if (node.depth == d || (node.leaf() && node.depth < d)) {
                ++cut;
            }
        }
        out.lodPointCounts[static_cast<std::size_t>(d)] = cut;
    }
    out.nodeWordCount = out.nodeWords.size();
    // 4 bytes per node word and 16 per point record: 5 nodes over 3 points take 20 + 48 = 68
    // bytes.
    out.blockSize = 4 * out.nodeWordCount + 16 * points.size();

    out.pointsMin = kEmptyMin;
    out.pointsMax = kEmptyMax;
    for (int a = 0; a < 3; ++a) {
        out.cellMin[static_cast<std::size_t>(a)] = container.cellMin[static_cast<std::size_t>(a)];
        out.cellMax[static_cast<std::size_t>(a)] =
            container.cellMin[static_cast<std::size_t>(a)] + container.cellSize;
    }
    for (const ScanFilePoint& p : points) {
        // The same step of 0.001 as the offsets: an x of 1500 in a cell starting at 100.0 lies at
        // 101.5. The resulting box fits the points and is usually smaller than the cell.
        const std::array<double, 3> position = {container.cellMin[0] + 0.001 * p.x,
                                                container.cellMin[1] + 0.001 * p.y,
                                                container.cellMin[2] + 0.001 * p.z};
        widen(out.pointsMin, out.pointsMax, position, position);
    }
}

struct UmbrellaNode {
    // children holds positions within the next level, while firstChild counts records from the
    // root across all levels; the latter is what the file stores.
    std::array<double, 3> low = {};
    double side = 0.0;
    std::vector<std::size_t> containers;
    std::array<int, 8> children = {-1, -1, -1, -1, -1, -1, -1, -1};
    std::uint32_t firstChild = 0;
};

// The umbrella octree over the containers: a cube around their cells, cut at its centre until
// each leaf holds one container (by its cell's centre). Answers the nodes level by level and the
// node count of each level.
std::vector<std::vector<UmbrellaNode>> buildUmbrella(const std::vector<BuiltContainer>& built,
                                                     std::array<double, 3>& rootLow, double& rootSide)
{
    // Needs at least one container, as built[0] is read below; buildScanFile checks this before
    // calling.
    std::array<double, 3> low = kEmptyMin;
    std::array<double, 3> high = kEmptyMax;
    bool sameSize = true;
    for (const BuiltContainer& c : built) {
        widen(low, high, c.cellMin, c.cellMax);
        sameSize = sameSize && c.cellMax[0] - c.cellMin[0] == built[0].cellMax[0] - built[0].cellMin[0];
    }
    double extent = std::max({high[0] - low[0], high[1] - low[1], high[2] - low[2]});
    if (sameSize) {
        // Cells of one size: a power-of-two multiple, so the leaves fall on the cells.
        const double cell = built[0].cellMax[0] - built[0].cellMin[0];
        double side = cell;
        // The tolerance keeps a rounding error in the extent from doubling the cube once too
        // often. For cells of 4.096, an extent of 8.192 gives a side of 8.192, and one of 12.288
        // gives 16.384.
        while (side < extent * (1.0 - 1e-12)) {
            side *= 2.0;
        }
        extent = side;
    }
    rootLow = low;
    rootSide = extent;

    std::vector<std::vector<UmbrellaNode>> levels(1);
    levels[0].resize(1);
    levels[0][0].low = low;
    levels[0][0].side = extent;
    for (std::size_t i = 0; i < built.size(); ++i) {
        levels[0][0].containers.push_back(i);
    }
    // At the top of each pass this is the number of records up to and including the current level,
    // which is the index of the next level's first record. With a root and three children, the
    // root's firstChild is 1 and the first split node of level 1 gets 4.
    std::uint32_t recordsBefore = 1;
    for (std::size_t level = 0; level < levels.size(); ++level) {
        std::vector<UmbrellaNode> next;
        const std::uint32_t nextLevelStart = recordsBefore;
        // The reference stays valid because children gather in next, which joins levels only after
        // this loop.
        for (UmbrellaNode& node : levels[level]) {
            if (node.containers.size() <= 1) {
                continue;
            }
            // Cells with equal centres fall into the same octant at each cut, so the level limit
            // is what stops the splitting.
            if (level + 1 >= static_cast<std::size_t>(kMaxLevels)) {
                throw std::invalid_argument("ScanFileBuilder: containers share a cell centre");
            }
            const double half = node.side / 2.0;
            std::array<std::vector<std::size_t>, 8> split;
            for (std::size_t index : node.containers) {
                int octant = 0;
                for (int a = 0; a < 3; ++a) {
                    const auto axis = static_cast<std::size_t>(a);
                    const double centre = (built[index].cellMin[axis] + built[index].cellMax[axis]) / 2.0;
                    // A centre exactly on the cutting plane goes to the upper half, so each
                    // container lands in one octant.
                    if (centre >= node.low[axis] + half) {
                        octant |= 1 << a;
                    }
                }
                split[static_cast<std::size_t>(octant)].push_back(index);
            }
            node.firstChild = nextLevelStart + static_cast<std::uint32_t>(next.size());
            for (int octant = 0; octant < 8; ++octant) {
                if (split[static_cast<std::size_t>(octant)].empty()) {
                    continue;
                }
                UmbrellaNode child;
                child.side = half;
                for (int a = 0; a < 3; ++a) {
                    const auto axis = static_cast<std::size_t>(a);
                    child.low[axis] = node.low[axis] + (((octant >> a) & 1) != 0 ? half : 0.0);
                }
                child.containers = std::move(split[static_cast<std::size_t>(octant)]);
                node.children[static_cast<std::size_t>(octant)] = static_cast<int>(next.size());
                next.push_back(std::move(child));
            }
        }
        recordsBefore += static_cast<std::uint32_t>(next.size());
        if (!next.empty()) {
            levels.push_back(std::move(next));
        }
    }
    return levels;
}

// Writes 32 level counts, then the records level by level. That order must match the one
// buildUmbrella counted in, or the firstChild values point at the wrong records.
void writeUmbrellaChunk(Writer& w, const std::vector<std::vector<UmbrellaNode>>& levels)
{
    for (int level = 0; level < kMaxLevels; ++level) {
        w.u32(static_cast<std::size_t>(level) < levels.size()
                  ? static_cast<std::uint32_t>(levels[static_cast<std::size_t>(level)].size())
                  : 0);
    }
    for (const std::vector<UmbrellaNode>& level : levels) {
        for (const UmbrellaNode& node : level) {
            std::uint16_t mask = 0;
            for (int octant = 0; octant < 8; ++octant) {
                if (node.children[static_cast<std::size_t>(octant)] >= 0) {
                    mask = static_cast<std::uint16_t>(mask | (1u << octant));
                }
            }
            const bool leaf = mask == 0;
            const std::uint64_t start = w.size();
            w.zeros(4); // four bytes carried as they are
            w.u16(0);
            w.u16(mask);
            w.box(node.low, {node.low[0] + node.side, node.low[1] + node.side, node.low[2] + node.side});
            w.zeros(4);
            // The container's index is also its row in the voxel table of chunk 2, since both
            // follow the order of the description. Interior nodes get the all-ones marker.
            w.u32(leaf && !node.containers.empty() ? static_cast<std::uint32_t>(node.containers[0])
                                                   : kNoContainer);
            w.u32(leaf ? 0 : node.firstChild);
            w.zeros(4);
            // Fields add up to 4 + 2 + 2 + 48 + 4 + 4 + 4 + 4 = 72 bytes; the check catches a
            // field added or resized without updating the constant.
            if (w.size() - start != kUmbrellaNodeSize) {
                throw std::logic_error("ScanFileBuilder: umbrella record size");
            }
        }
    }
}

// Derives the values from the segment's number, so a test can tell records apart: segment 3 has
// boxes from 3 to 4 and the byte 1. The record takes 24 + 48 + 1 + 7 = 80 bytes.
void writeSegmentRecord(Writer& w, std::uint32_t segment)
{
    const auto s = static_cast<float>(segment);
    // The 2D box in its 24-byte legacy form: minimum x, y, maximum x, y, flags (0: not empty),
    // reserved.
    w.f32(s);
    w.f32(s);
    w.f32(s + 1.0f);
    w.f32(s + 1.0f);
    w.u32(0);
    w.u32(0);
    w.box({s, s, s}, {s + 1.0, s + 1.0, s + 1.0});
    w.u8(static_cast<std::uint8_t>(segment % 2));
    w.zeros(7);
}

// Overwrites 24 bytes in place, unlike Writer, which appends; out must point at space already
// reserved.
void writeVector(unsigned char* out, const std::array<double, 3>& v)
{
    for (std::size_t a = 0; a < 3; ++a) {
        putF64(out + 8 * a, v[a]);
    }
}

void writeBox(unsigned char* out, const std::array<double, 3>& low, const std::array<double, 3>& high)
{
    writeVector(out, low);
    writeVector(out + 24, high);
}

// Cuts text longer than width and adds no terminator. Shorter text leaves the rest of the field as
// it was, which is zero in the fresh header.
void writeText(unsigned char* out, const std::string& text, std::size_t width)
{
    std::memcpy(out, text.data(), std::min(text.size(), width));
}

} // namespace

// Packs a point into two 64-bit words. The first holds x in bits 0 to 17, y in 18 to 35, z in 36
// to 53, the classification in 54 to 61 and the deleted flag in 63. With x = 1 and y = 2 and the
// rest zero it is 1 + 2 * 262144 = 524289.
std::array<unsigned char, 16> storedPointBytes(const ScanFilePoint& p)
{
    const std::uint64_t first = (static_cast<std::uint64_t>(p.x) & 0x3FFFF) |
                                (static_cast<std::uint64_t>(p.y) & 0x3FFFF) << 18 |
                                (static_cast<std::uint64_t>(p.z) & 0x3FFFF) << 36 |
                                static_cast<std::uint64_t>(p.lidarClassification) << 54 |
                                static_cast<std::uint64_t>(p.deleted ? 1 : 0) << 63;
    // From bit 0 up: alpha, blue, green, red at 8 bits each, then 14 bits of normal index and 4 of
    // primitive class. Each field is widened before its shift, since a shift by 32 or more would
    // overflow an int.
    const std::uint64_t second = static_cast<std::uint64_t>(p.red) << 24 |
                                 static_cast<std::uint64_t>(p.green) << 16 |
                                 static_cast<std::uint64_t>(p.blue) << 8 | p.alpha |
                                 (static_cast<std::uint64_t>(p.normalIndex) & 0x3FFF) << 32 |
                                 (static_cast<std::uint64_t>(p.primitiveClass) & 0xF) << 46;
    std::array<unsigned char, 16> bytes{};
    putU64(bytes.data(), first);
    putU64(bytes.data() + 8, second);
    return bytes;
}

std::vector<ScanFileOtherInfoEntry> standardOtherInfo(bool lidar, bool normalizeIntensity, float maxIntensity,
                                                      float minIntensity, std::int32_t width,
                                                      std::int32_t height,
                                                      const std::array<double, 4>& angles,
                                                      const std::array<bool, 256>& classes)
{
    // The little-endian bytes of a 4- or 8-byte value.
    const auto bytesOf = [](const auto& value) {
        std::string bytes(sizeof(value), '\0');
        auto* out = reinterpret_cast<unsigned char*>(bytes.data());
        // Chosen at compile time by the value's size; bit_cast rejects a type that is neither 4
        // nor 8 bytes, so a new entry can't be cut short unnoticed.
        if constexpr (sizeof(value) == 4) {
            putU32(out, std::bit_cast<std::uint32_t>(value));
        } else {
            putU64(out, std::bit_cast<std::uint64_t>(value));
        }
        return bytes;
    };
    std::vector<ScanFileOtherInfoEntry> entries = {
        {100, 1, std::string(1, normalizeIntensity ? '\1' : '\0')},
        {101, 4, bytesOf(maxIntensity)},
        {102, 4, bytesOf(minIntensity)},
        {201, 4, bytesOf(width)},
        {202, 4, bytesOf(height)},
        {203, 8, bytesOf(angles[0])},
        {204, 8, bytesOf(angles[1])},
        {205, 8, bytesOf(angles[2])},
        {206, 8, bytesOf(angles[3])},
        {301, 1, std::string(1, lidar ? '\1' : '\0')},
    };
    // The table of class flags goes with lidar data, one byte per class, so entry 302 is present
    // just when entry 301 holds 1.
    if (lidar) {
        std::string flags(256, '\0');
        for (std::size_t i = 0; i < 256; ++i) {
            flags[i] = classes[i] ? '\1' : '\0';
        }
        entries.push_back({302, 256, flags});
    }
    return entries;
}

ScanFileDescription ScanFileDescription::grid(ScanKind kind, int containers, int pointsPerContainer,
                                              std::uint64_t seed)
{
    ScanFileDescription description;
    description.kind = kind;
    description.seed = seed;
    const bool lidar = kind == ScanKind::Lidar;
    const double cellSize = lidar ? 262.144 : 4.096;
    // Matches the cell size in steps of 0.001: 2^18 steps make 262.144 and 4096 make 4.096, so
    // each offset drawn below span lies inside its cell.
    const std::uint32_t span = lidar ? (1u << 18) : 4096u;
    // One generator feeds all containers in turn, so adding, removing or reordering a draw changes
    // the points that follow for the same seed.
    std::mt19937_64 random(seed * 7919 + 17);
    // Runs on across containers, so a time stamp identifies one point of the whole file.
    std::uint64_t stamp = 1'000'000;
    for (int c = 0; c < containers; ++c) {
        ScanFileContainer container;
        // The cell's grid position from the bits of its number (x, y, z interleaved), so the
        // umbrella octree's leaves are the cells.
        std::array<std::uint32_t, 3> cell = {0, 0, 0};
        // Container 5 is binary 101, so bit 0 goes to x and bit 2 to z, giving cell (1, 0, 1);
        // container 8 gives (2, 0, 0).
        for (int bit = 0; bit < 30; ++bit) {
            cell[static_cast<std::size_t>(bit % 3)] |= ((static_cast<std::uint32_t>(c) >> bit) & 1u)
                                                       << (bit / 3);
        }
        for (std::size_t a = 0; a < 3; ++a) {
            container.cellMin[a] = 100.0 * static_cast<double>(a + 1) + cellSize * cell[a];
        }
        container.cellSize = cellSize;
        // Offsets must be unique within a container, as buildContainer throws on a repeat. The
        // search is linear, so the cost grows with the square of the points per container.
        std::vector<std::uint64_t> used;
        while (container.points.size() < static_cast<std::size_t>(pointsPerContainer)) {
            ScanFilePoint p;
            p.x = static_cast<std::uint32_t>(random() % span);
            p.y = static_cast<std::uint32_t>(random() % span);
            p.z = static_cast<std::uint32_t>(random() % span);
            const std::uint64_t key =
                static_cast<std::uint64_t>(p.x) << 36 | static_cast<std::uint64_t>(p.y) << 18 | p.z;
            if (std::find(used.begin(), used.end(), key) != used.end()) {
                continue;
            }
            used.push_back(key);
            p.red = static_cast<std::uint8_t>(random());
            p.green = static_cast<std::uint8_t>(random());
            p.blue = static_cast<std::uint8_t>(random());
            p.alpha = static_cast<std::uint8_t>(random());
            p.normalIndex = static_cast<std::uint16_t>(random() % 16384);
            // Draws a random number for lidar alone, so the two kinds don't share a sequence
            // beyond this point.
            p.lidarClassification = lidar ? static_cast<std::uint8_t>(random()) : 0;
            p.primitiveClass = static_cast<std::uint8_t>(random() % 16);
            // Keeps the id below the number of segment records; segmentCount must not be zero
            // here.
            p.segmentId = static_cast<std::uint16_t>(random() % description.segmentCount);
            p.timeStamp = stamp++;
            container.points.push_back(p);
        }
        description.containers.push_back(std::move(container));
    }
    return description;
}

// Answers the first entry with this id, which matters when an extra chunk repeats one, or null if
// there is none. The pointer stays good while chunks is unchanged.
const BuiltChunk* BuiltScanFile::chunk(std::uint32_t id) const
{
    for (const BuiltChunk& entry : chunks) {
        if (entry.id == id) {
            return &entry;
        }
    }
    return nullptr;
}

BuiltScanFile buildScanFile(const ScanFileDescription& d)
{
    BuiltScanFile result;
    std::vector<unsigned char>& bytes = result.bytes;
    // The header's space comes first, zeroed, so that w.size() gives true file offsets from the
    // first chunk on.
    bytes.assign(kHeaderSize, 0);
    Writer w(bytes);

    for (std::size_t i = 0; i < d.containers.size(); ++i) {
        BuiltContainer built;
        // The index in the seed gives each container its own shuffle, repeatable for the same
        // description.
        buildContainer(d.containers[i], d.seed * 1000003 + i, built);
        result.totalPoints += built.storedPoints.size();
        result.containers.push_back(std::move(built));
    }

    // Answers an index rather than a reference, because a later chunk may move the vector. The
    // size stays 0 until end is called with that index.
    const auto begin = [&](std::uint32_t id) {
        result.chunks.push_back({id, w.size(), 0});
        return result.chunks.size() - 1;
    };
    const auto end = [&](std::size_t entry, std::uint64_t leaveOut) {
        result.chunks[entry].size = w.size() - result.chunks[entry].offset - leaveOut;
    };

    // Chunk 2: the count, then one record per container (written below, once chunk 1's place
    // is known).
    const std::size_t voxelTable = begin(2);
    w.u64(result.containers.size());
    // The records start 8 bytes into chunk 2, after the 64-bit count.
    const std::uint64_t recordsStart = w.size();
    w.zeros(kVoxelRecordSize * result.containers.size());
    end(voxelTable, 0);

    std::array<double, 3> svoLow = kEmptyMin;
    std::array<double, 3> svoHigh = kEmptyMax;
    if (!result.containers.empty()) {
        double side = 0.0;
        // Runs even when the umbrella chunk isn't wanted, since the header's box comes from the
        // root cube. Without containers that box stays empty.
        const auto umbrella = buildUmbrella(result.containers, svoLow, side);
        svoHigh = {svoLow[0] + side, svoLow[1] + side, svoLow[2] + side};
        if (d.umbrellaOctree) {
            const std::size_t entry = begin(3);
            writeUmbrellaChunk(w, umbrella);
            end(entry, 0);
        }
    }

    // Chunk 1: every container's node words and point records, in table order.
    const std::size_t pointData = begin(1);
    for (BuiltContainer& c : result.containers) {
        // Offsets are absolute in the file, not relative to the chunk.
        c.nodeDataOffset = w.size();
        for (std::uint32_t word : c.nodeWords) {
            w.u32(word);
        }
        c.pointDataOffset = w.size();
        for (const ScanFilePoint& p : c.storedPoints) {
            const auto record = storedPointBytes(p);
            w.raw(record.data(), record.size());
        }
    }
    end(pointData, 0);

    if (d.segments) {
        const std::size_t info = begin(6);
        w.u32(d.segmentCount);
        for (std::uint32_t s = 0; s < d.segmentCount; ++s) {
            writeSegmentRecord(w, s);
        }
        end(info, 0);
        const std::size_t ids = begin(7);
        w.u32(d.segmentCount);
        for (BuiltContainer& c : result.containers) {
            // Ids follow the stored order, so the j-th id belongs to the j-th point record of the
            // same container; the time stamps below do likewise.
            c.segmentIdOffset = w.size();
            for (const ScanFilePoint& p : c.storedPoints) {
                w.u16(p.segmentId);
            }
        }
        end(ids, 0); // chunk 7's size counts its leading count
    }
    if (d.timeStamps) {
        const std::size_t stamps = begin(13);
        w.u32(static_cast<std::uint32_t>(result.totalPoints));
        for (BuiltContainer& c : result.containers) {
            c.timeStampOffset = w.size();
            for (const ScanFilePoint& p : c.storedPoints) {
                w.u64(p.timeStamp);
            }
        }
        end(stamps, 4); // chunk 13's size leaves its leading total out
    }
    if (d.otherInfo) {
        const std::size_t entry = begin(11);
        w.u32(static_cast<std::uint32_t>(d.otherInfo->size()));
        for (const ScanFileOtherInfoEntry& e : *d.otherInfo) {
            w.i32(e.key);
            // Written as the description gives it, not measured from the value, so the caller
            // keeps the two in step.
            w.i32(e.size);
            w.raw(e.value);
        }
        end(entry, 0);
    }
    if (d.scanInfo) {
        const std::size_t entry = begin(10);
        for (const std::string& text : d.scanInfo->texts) {
            w.i32(static_cast<std::int32_t>(text.size()));
            w.raw(text);
        }
        for (double value : d.scanInfo->values) {
            w.f64(value);
        }
        end(entry, 0);
    }
    for (const ScanFileRawChunk& extra : d.extraChunks) {
        const std::size_t entry = begin(extra.id);
        w.raw(extra.bytes);
        end(entry, 0);
    }

    // The voxel records, now that the blocks are placed.
    std::array<double, 3> boundsLow = kEmptyMin;
    std::array<double, 3> boundsHigh = kEmptyMax;
    for (std::size_t i = 0; i < result.containers.size(); ++i) {
        BuiltContainer& c = result.containers[i];
        c.recordOffset = recordsStart + kVoxelRecordSize * i;
        // Raw pointers into the image are used from here on, so nothing may be appended after this
        // point.
        unsigned char* record = bytes.data() + c.recordOffset;
        writeBox(record, c.cellMin, c.cellMax);
        writeBox(record + 48, c.pointsMin, c.pointsMax);
        putU32(record + 96, static_cast<std::uint32_t>(c.numLevels));
        putU32(record + 100, static_cast<std::uint32_t>(c.numPoints));
        putU32(record + 104, static_cast<std::uint32_t>(c.blockSize));
        for (int level = 0; level < kMaxLevels; ++level) {
            // Interior counts fill bytes 108 to 235 and leaf counts 236 to 363, one 32-bit value
            // per level.
            putU32(record + 108 + 4 * level, c.interiorNodesPerLevel[static_cast<std::size_t>(level)]);
            putU32(record + 236 + 4 * level, c.leafNodesPerLevel[static_cast<std::size_t>(level)]);
        }
        widen(boundsLow, boundsHigh, c.pointsMin, c.pointsMax);
    }

    // The header.
    if (result.chunks.size() > kMaxChunkEntries) {
        throw std::invalid_argument("ScanFileBuilder: more than 4096 chunks");
    }
    unsigned char* h = bytes.data();
    writeText(h, d.magic, 5);
    putU32(h + 8, d.majorVersion);
    putU32(h + 12, d.minorVersion);
    writeVector(h + 16, d.translation);
    writeVector(h + 40, d.rotation);
    writeVector(h + 64, d.scale);
    writeVector(h + 88, d.spareVector);
    writeBox(h + 112, svoLow, svoHigh);
    writeBox(h + 160, boundsLow, boundsHigh);
    // Flags and provider follow from the rest of the description unless it sets them, which lets a
    // test store a combination that doesn't match the content.
    putU32(h + 208, d.flags.value_or(d.timeStamps ? 0x100u : 0u));
    putU32(h + 212, d.provider.value_or(d.kind == ScanKind::Lidar ? 1u : 0u));
    putU64(h + 216, result.totalPoints);
    h[224] = d.hasRGB ? 1 : 0;
    h[225] = d.hasNormals ? 1 : 0;
    h[226] = d.hasIntensity ? 1 : 0;
    writeText(h + 227, d.id, 38);
    writeText(h + 265, d.coordinateSystem, 32);
    putU32(h + kNumChunksOffset, static_cast<std::uint32_t>(result.chunks.size()));

    // Corruption, applied to a valid file.
    const ScanFileCorruption& k = d.corruption;
    if (k.voxelTableCount) {
        // Replaces the stored count alone; the records and the chunk's size keep their real
        // values.
        putU64(bytes.data() + result.chunks[voxelTable].offset, *k.voxelTableCount);
    }
    // A negative or too large index selects no container. The returned numLevels changes along
    // with the bytes, so it describes the file as written.
    if (k.levelsContainer >= 0 && static_cast<std::size_t>(k.levelsContainer) < result.containers.size()) {
        BuiltContainer& c = result.containers[static_cast<std::size_t>(k.levelsContainer)];
        c.numLevels = k.levels;
        putU32(bytes.data() + c.recordOffset + 96, static_cast<std::uint32_t>(k.levels));
    }
    if (k.blockPastEndOfFile && !result.containers.empty()) {
        BuiltContainer& c = result.containers.back();
        // Enough 16-byte records to exceed the whole file wherever the block begins: for 100000
        // bytes, 6251 records make 100016.
        const std::uint64_t extra = bytes.size() / 16 + 1;
        c.numPoints += static_cast<std::int32_t>(extra);
        c.blockSize += 16 * extra;
        putU32(bytes.data() + c.recordOffset + 100, static_cast<std::uint32_t>(c.numPoints));
        putU32(bytes.data() + c.recordOffset + 104, static_cast<std::uint32_t>(c.blockSize));
        // The chunk grows by the same amount, so the record still agrees with its chunk and the
        // conflict is with the file's length.
        result.chunks[pointData].size += 16 * extra;
    }
    if (k.pointChunkTooSmall) {
        // The minimum keeps the unsigned size from wrapping below zero when the chunk is empty.
        result.chunks[pointData].size -= std::min<std::uint64_t>(16, result.chunks[pointData].size);
    }
    // Written after the size changes above so that the table carries them. An entry has the id at
    // 0, the offset at 8 and the size at 16; bytes 4 to 7 stay zero.
    for (std::size_t i = 0; i < result.chunks.size(); ++i) {
        unsigned char* entry = h + kChunkTableOffset + kChunkEntrySize * i;
        putU32(entry, result.chunks[i].id);
        putU64(entry + 8, result.chunks[i].offset);
        putU64(entry + 16, result.chunks[i].size);
    }
    // Overrides the count stored earlier, while the table keeps its real entries.
    if (k.numChunks) {
        putU32(h + kNumChunksOffset, static_cast<std::uint32_t>(*k.numChunks));
    }
    // Comes last, since the steps above write through pointers into the full image. It can only
    // shorten the file, and the returned offsets may then lie past its end.
    if (k.truncateTo && *k.truncateTo < bytes.size()) {
        bytes.resize(*k.truncateTo);
    }
    return result;
}

BuiltScanFile writeScanFile(const ScanFileDescription& description, const std::filesystem::path& path)
{
    BuiltScanFile built = buildScanFile(description);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(built.bytes.data()),
              static_cast<std::streamsize>(built.bytes.size()));
    out.close();
    // Tested after close, so one check covers a failed open, a failed write and a failed final
    // flush.
    if (!out) {
        throw std::runtime_error("ScanFileBuilder: cannot write " + path.string());
    }
    built.path = path;
    return built;
}

} // namespace tessaline::test
