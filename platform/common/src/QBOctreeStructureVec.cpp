/*
 * Stores which parts of a cube are occupied as an octree packed into one array of 32-bit words.
 * Each node has a header word, whose low eight bits mark full octants, followed by eight slots
 * holding the word index of a child node, or 0 for none. addPoint and addBox descend from the root
 * at index 0, halving the cell at each level and appending nodes as needed; contains and intersect
 * follow the same path to answer queries. An octant is either full, refined by a child, or empty,
 * and fromWords accepts only arrays that keep this layout.
 */
#include <common/QBOctreeStructureVec.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr std::uint32_t kFullMask = 0xFFu;

bool finite(const QBVector3T<double>& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Bit 0 stands for the upper half in x, bit 1 in y and bit 2 in z, the coding octantCell decodes.
// With middle (4, 4, 4), the point (5, 1, 4) gives 1 + 0 + 4 = 5; a coordinate on the middle plane
// belongs to the upper half.
int octantOf(const QBVector3T<double>& p, const QBVector3T<double>& middle)
{
    return (p.x >= middle.x ? 1 : 0) | (p.y >= middle.y ? 2 : 0) | (p.z >= middle.z ? 4 : 0);
}

// Closed overlap of the box and the cell: they share a point.
bool touches(const QBBox& box, const QBVector3T<double>& lo, const QBVector3T<double>& hi)
{
    const QBVector3T<double>& a = box.getMin();
    const QBVector3T<double>& b = box.getMax();
    return a.x <= hi.x && b.x >= lo.x && a.y <= hi.y && b.y >= lo.y && a.z <= hi.z && b.z >= lo.z;
}

// The box reaches into the cell's inside: overlap of positive length on every axis along which
// the box has extent, and closed overlap along a flat axis. A box merely touching a cell's face
// from outside does not reach into it.
bool reachesInto(const QBBox& box, const QBVector3T<double>& lo, const QBVector3T<double>& hi)
{
    const QBVector3T<double>& a = box.getMin();
    const QBVector3T<double>& b = box.getMax();
    for (std::size_t i = 0; i < 3; ++i) {
        // For a cell from 0 to 4, a box from 4 to 6 fails since 4 < 4 is false, but a box flat at
        // 4 passes, and it passes for the neighbour from 4 to 8 too.
        if (a[i] < b[i]) {
            if (!(a[i] < hi[i] && b[i] > lo[i])) {
                return false;
            }
        } else if (!(a[i] <= hi[i] && a[i] >= lo[i])) {
            return false;
        }
    }
    return true;
}

// True when the cell lo..hi lies in the box, not the other way round; shared faces are allowed.
bool within(const QBBox& box, const QBVector3T<double>& lo, const QBVector3T<double>& hi)
{
    const QBVector3T<double>& a = box.getMin();
    const QBVector3T<double>& b = box.getMax();
    return a.x <= lo.x && a.y <= lo.y && a.z <= lo.z && hi.x <= b.x && hi.y <= b.y && hi.z <= b.z;
}

} // namespace

// An out-of-range depth is clamped here, whereas fromWords rejects it. The root node exists even
// when the cube is invalid; m_valid then makes additions and lookups return false.
QBOctreeStructureVec::QBOctreeStructureVec(const QBVector3T<double>& minPoint, double size, int maxDepth)
    : m_minPoint(minPoint), m_size(size), m_maxDepth(std::clamp(maxDepth, 1, kMaxDepth)),
      m_words(kNodeWords, 0u)
{
    m_valid = std::isfinite(size) && size > 0.0 && finite(minPoint);
}

std::unique_ptr<QBOctreeStructureVec> QBOctreeStructureVec::fromWords(const QBVector3T<double>& minPoint,
                                                                      double size, int maxDepth,
                                                                      const std::uint32_t* words,
                                                                      std::uint64_t wordCount)
{
    if (!std::isfinite(size) || !(size > 0.0) || !finite(minPoint) || maxDepth < 1 || maxDepth > kMaxDepth) {
        return nullptr;
    }
    // Child slots are 32 bits wide, so a longer array could hold nodes that no slot can address.
    // The length must also be a whole number of nodes, at least the root.
    if (words == nullptr || wordCount == 0 || wordCount % kNodeWords != 0 || wordCount > 0xFFFFFFFFull) {
        return nullptr;
    }
    std::unique_ptr<QBOctreeStructureVec> result(new QBOctreeStructureVec());
    result->m_minPoint = minPoint;
    result->m_size = size;
    result->m_maxDepth = maxDepth;
    result->m_words.assign(words, words + wordCount);
    result->m_valid = true;
    if (!result->validate()) {
        return nullptr;
    }
    return result;
}

bool QBOctreeStructureVec::validate() const
{
    // Walk every node from the root, checking the layout rules; the visited marks stop a node
    // shared by two parents (which could make walks exponential) and the forward-only rule
    // stops cycles.
    const std::size_t nodeCount = m_words.size() / kNodeWords;
    std::vector<bool> visited(nodeCount, false);
    struct Pending {
        std::uint32_t node;
        int depth;
    };
    std::vector<Pending> stack{{0u, 0}};
    visited[0] = true;
    while (!stack.empty()) {
        const Pending current = stack.back();
        stack.pop_back();
        const std::uint32_t header = m_words[current.node];
        if ((header & ~kFullMask) != 0) {
            return false;
        }
        for (int k = 0; k < 8; ++k) {
            const std::uint32_t child = m_words[current.node + 1 + static_cast<std::uint32_t>(k)];
            if (child == 0) {
                continue;
            }
            // A full octant has no finer detail, so a mark together with a child would be
            // contradictory. addBoxInNode clears the slot for this reason.
            if ((header >> k) & 1u) {
                return false;
            }
            // A child must be within the depth limit, start on a node boundary, come after its
            // parent and lie inside the array. With m_maxDepth 1 only the root is allowed. The
            // range test has to precede the use of visited[index].
            if (current.depth + 1 >= m_maxDepth || child % kNodeWords != 0 || child <= current.node ||
                child >= m_words.size()) {
                return false;
            }
            const std::size_t index = child / kNodeWords;
            if (visited[index]) {
                return false;
            }
            visited[index] = true;
            stack.push_back({child, current.depth + 1});
        }
    }
    return true;
}

std::unique_ptr<QBOctreeStructureVec> QBOctreeStructureVec::clone() const
{
    return std::unique_ptr<QBOctreeStructureVec>(new QBOctreeStructureVec(*this));
}

QBBox QBOctreeStructureVec::getBounds() const
{
    if (!m_valid) {
        return QBBox();
    }
    return QBBox(m_minPoint, m_minPoint + QBVector3T<double>(m_size, m_size, m_size));
}

QBOctreeStructureVec::Cell QBOctreeStructureVec::octantCell(const Cell& cell, int octant)
{
    const double half = cell.size * 0.5;
    return {cell.min + QBVector3T<double>((octant & 1) ? half : 0.0, (octant & 2) ? half : 0.0,
                                          (octant & 4) ? half : 0.0),
            half};
}

// Appending gives a child a higher index than its parent, as validate demands. The resize may move
// the array, so callers keep indices and look the slot up again afterwards instead of holding
// references across this call.
std::uint32_t QBOctreeStructureVec::newNode()
{
    const auto index = static_cast<std::uint32_t>(m_words.size());
    m_words.resize(m_words.size() + kNodeWords, 0u);
    return index;
}

// Marks the finest octant holding the point, of edge m_size / 2^m_maxDepth: a cube of size 8 with
// depth 3 gets cells of size 1. A point already inside a full octant also returns true, without
// adding nodes. Points on the cube's upper faces are accepted and fall in the last cell.
bool QBOctreeStructureVec::addPoint(const QBVector3T<double>& p)
{
    if (!m_valid || !getBounds().pointInBox(p)) {
        return false;
    }
    std::uint32_t node = 0;
    Cell cell{m_minPoint, m_size};
    for (int depth = 0; depth < m_maxDepth; ++depth) {
        const double half = cell.size * 0.5;
        const int k = octantOf(p, cell.min + QBVector3T<double>(half, half, half));
        if ((m_words[node] >> k) & 1u) {
            return true;
        }
        if (depth + 1 == m_maxDepth) {
            m_words[node] |= 1u << k;
            return true;
        }
        std::uint32_t child = m_words[node + 1 + static_cast<std::uint32_t>(k)];
        if (child == 0) {
            child = newNode();
            m_words[node + 1 + static_cast<std::uint32_t>(k)] = child;
        }
        node = child;
        cell = octantCell(cell, k);
    }
    return true;
}

// Returns false for a box that merely touches the cube from outside, since it would fill no cell.
bool QBOctreeStructureVec::addBox(const QBBox& box)
{
    const QBBox cube = getBounds();
    if (!m_valid || box.isEmpty() || !reachesInto(box, cube.getMin(), cube.getMax())) {
        return false;
    }
    addBoxInNode(0, Cell{m_minPoint, m_size}, 0, box);
    return true;
}

void QBOctreeStructureVec::addBoxInNode(std::uint32_t node, const Cell& cell, int depth, const QBBox& box)
{
    for (int k = 0; k < 8; ++k) {
        if ((m_words[node] >> k) & 1u) {
            continue;
        }
        const Cell octant = octantCell(cell, k);
        const QBVector3T<double> hi = octant.min + QBVector3T<double>(octant.size, octant.size, octant.size);
        if (!reachesInto(box, octant.min, hi)) {
            continue;
        }
        const std::uint32_t slot = node + 1 + static_cast<std::uint32_t>(k);
        // At the finest level any octant reached is filled whole: with cells of size 1, a box from
        // 0 to 0.5 on each axis fills 0..1. Higher up, only full cover stops the descent, so in a
        // cube of size 8 a box from 0 to 4 sets one root bit and creates no node.
        if (depth + 1 == m_maxDepth || within(box, octant.min, hi)) {
            // A wholly covered (or finest) octant is full; any finer node below it is dropped.
            m_words[node] |= 1u << k;
            // This only unlinks the subtree; its words stay in m_words, unreachable from the root,
            // and validate does not visit them.
            m_words[slot] = 0;
            continue;
        }
        std::uint32_t child = m_words[slot];
        if (child == 0) {
            child = newNode();
            m_words[slot] = child;
        }
        addBoxInNode(child, octant, depth + 1, box);
    }
}

// Uses the same octant choice as addPoint, so an added point is found again. A point on a shared
// face is looked up only in the upper cell: with just 0..4 filled in a cube of size 8, (4, 1, 1)
// gives false.
bool QBOctreeStructureVec::contains(const QBVector3T<double>& p) const
{
    if (!m_valid || !getBounds().pointInBox(p)) {
        return false;
    }
    std::uint32_t node = 0;
    Cell cell{m_minPoint, m_size};
    for (int depth = 0; depth < m_maxDepth; ++depth) {
        const double half = cell.size * 0.5;
        const int k = octantOf(p, cell.min + QBVector3T<double>(half, half, half));
        if ((m_words[node] >> k) & 1u) {
            return true;
        }
        const std::uint32_t child = m_words[node + 1 + static_cast<std::uint32_t>(k)];
        if (child == 0) {
            return false;
        }
        node = child;
        cell = octantCell(cell, k);
    }
    return false;
}

// Returns 0 when the box lies wholly in occupied space, 1 when it meets none and 2 when it meets
// both. With 0..4 filled in a cube of size 8, the box 0..4 gives 0, while 4..6 on each axis
// touches the filled cell and reaches into empty ones, giving 2.
int QBOctreeStructureVec::intersect(const QBBox& box) const
{
    if (!m_valid || box.isEmpty()) {
        return 1;
    }
    const QBBox bounds = getBounds();
    bool anyOccupied = false;
    // Any part of the box outside the cube is unoccupied.
    bool anyEmpty = !bounds.contains(box);
    if (box.intersect(bounds)) {
        classify(0, Cell{m_minPoint, m_size}, box, anyOccupied, anyEmpty);
    }
    if (!anyOccupied) {
        return 1;
    }
    return anyEmpty ? 2 : 0;
}

void QBOctreeStructureVec::classify(std::uint32_t node, const Cell& cell, const QBBox& box, bool& anyOccupied,
                                    bool& anyEmpty) const
{
    // The flags are shared through the recursion and are only ever raised, so once both are set no
    // further octant can change the answer and the walk stops.
    for (int k = 0; k < 8 && !(anyOccupied && anyEmpty); ++k) {
        const Cell octant = octantCell(cell, k);
        const QBVector3T<double> hi = octant.min + QBVector3T<double>(octant.size, octant.size, octant.size);
        if (!touches(box, octant.min, hi)) {
            continue;
        }
        if ((m_words[node] >> k) & 1u) {
            anyOccupied = true;
            continue;
        }
        const std::uint32_t child = m_words[node + 1 + static_cast<std::uint32_t>(k)];
        if (child == 0) {
            // An empty octant counts only where the box reaches into it, not where it merely
            // touches its face: a box equal to an occupied cell lies wholly in occupied cells.
            if (reachesInto(box, octant.min, hi)) {
                anyEmpty = true;
            }
            continue;
        }
        classify(child, octant, box, anyOccupied, anyEmpty);
    }
}
