// ekSvoTree: breadth-first queries over the paged nodes (leaves near a point or in a box, a random
// leaf, the nodes of a depth, a sample of about a given size) and childIdForPoint.
//
// Every walk checks each child reference (a reference outside the table or its slice stops it),
// refuses to go deeper than kMaxWalkDepth and visits at most slices x 65,535 nodes, so a damaged
// (cyclic) file ends it with a log line and the result found so far.

#include <tessaline/scan/ekSvoTree.h>

#include <common/Math.h>
#include <common/QBTransform.h>
#include <utility/QBLog.h>

#include <algorithm>
#include <cstdlib>
#include <deque>

namespace Marvane::Tessaline::SDK::Engine {
namespace {

// The walks test for strictly more than this, so 200 resident slices may stay and the 201st makes
// the walk call unLoadAllSlices.
constexpr int kMaxResidentSlicesInQueries = 200;
// Upper bound on what getSpecifiledNumOfPoints samples: a larger request is lowered to it before
// the walk starts, so it also bounds how wide a level may grow before sampling sets in.
constexpr int kMaxSampleNodes = 1'500'000;

// One queued node with its distance from the root. The node is held by value, so an entry waiting
// in the queue stays usable after the slice it was read from is unloaded.
struct QueryEntry {
    ekOctreeTraversalNode record;
    int depth = 0;
};

// The cube of octant i: per axis the lower half when bit (0 x, 1 y, 2 z) is clear, else the upper.
QBBox octantBox(const QBBox& cube, int octant)
{
    // For a cube from 0 to 8 on each axis, octant 5 (binary 101) gives x 4 to 8, y 0 to 4 and z 4
    // to 8. One face per axis moves to the centre, so the eight octants tile the parent without
    // gaps.
    const QBVector3T<double> centre = cube.getCenter();
    QBVector3T<double> minimum = cube.getMin();
    QBVector3T<double> maximum = cube.getMax();
    for (std::size_t axis = 0; axis < 3; ++axis) {
        if ((octant >> axis & 1) != 0) {
            minimum[axis] = centre[axis];
        } else {
            maximum[axis] = centre[axis];
        }
    }
    return QBBox(minimum, maximum);
}

void logError(const std::wstring& text)
{
    QBLog::getLogFile()->addMessage(L"Error --> " + text, true);
}

} // namespace

// Counts a walk's visits against what the file can hold; false (logged once) when exceeded.
class ekSvoTree::WalkGuard {
public:
    // The product is formed in 64 bits: 40,000 slices x 65,535 nodes is 2,621,400,000, more than a
    // 32-bit int holds. The slice count is taken once, here, so a guard belongs to one walk over
    // one loaded table.
    WalkGuard(const ekSvoTree& tree, const wchar_t* method)
        : m_limit(static_cast<long long>(tree.m_sliceCount) * ekRunTimeSlice::kNodesPerSlice),
          m_method(method)
    {
    }
    // The count rises before the test, so exactly m_limit visits pass and the next one fails.
    // Callers must leave their loop on false; the message is logged once only because they do.
    bool visit(int depth)
    {
        if (++m_visits <= m_limit && depth <= kMaxWalkDepth) {
            return true;
        }
        logError(std::wstring(L"ekSvoTree::") + m_method +
                 L"(): the tree's references repeat (a damaged file); the walk stopped");
        return false;
    }

private:
    long long m_visits = 0;
    long long m_limit;
    // Only the pointer is kept. The callers pass string literals, which outlive the guard.
    const wchar_t* m_method;
};

// Starts a walk. The root has no parent, so sliceId and offset keep their default values, and
// false means there is no root node to start from.
bool ekSvoTree::rootRecord(ekOctreeTraversalNode& record)
{
    const ekSVOStorageNode* root = getRootNode();
    if (root == nullptr) {
        return false;
    }
    record = ekOctreeTraversalNode();
    record.node = *root;
    record.localBox = getBoundingBox();
    record.worldBox = getBoundingBox().getTransformed(getTransform());
    return true;
}

// Fills the front of the array with the children present and sets count to their number. No child
// bits is success with count 0. On false the entries before the bad child are already filled, but
// the walks stop there and queue none of them.
bool ekSvoTree::childRecords(const ekOctreeTraversalNode& parent, bool withSiblingGroup,
                             ekOctreeTraversalNode (&children)[8], int& count)
{
    count = 0;
    const std::uint8_t bits = parent.node.getChildBits();
    if (bits == 0) {
        return true;
    }
    // The children of one node share their slice: it is made resident once.
    ekRunTimeSlice* slice = loadSlice(parent.node.getSliceId());
    if (slice == nullptr) {
        return false;
    }
    const QBTransform& toWorld = getTransform();
    for (int octant = 0; octant < 8; ++octant) {
        if ((bits >> octant & 1) == 0) {
            continue;
        }
        const ekSVOStorageNode* node =
            nodeInSlice(slice, childIndex(bits, parent.node.getOffsetInSlice(), octant));
        if (node == nullptr) {
            return false;
        }
        // Children are packed in octant order, without holes for the absent ones: bits 00100010
        // put octant 1 in children[0] and octant 5 in children[1].
        ekOctreeTraversalNode& child = children[count++];
        child = ekOctreeTraversalNode();
        child.node = *node;
        // The halving is done on the local cube and only the result is transformed. The world box
        // is derived afresh for each child and is never itself divided.
        child.localBox = octantBox(parent.localBox, octant);
        child.worldBox = child.localBox.getTransformed(toWorld);
        // What is stored is the parent's reference, which locates the whole group of siblings, not
        // the child's own position. A caller that asks for no group gets the default values.
        if (withSiblingGroup) {
            child.sliceId = parent.node.getSliceId();
            child.offset = parent.node.getOffsetInSlice();
        }
    }
    return true;
}

// Uses the same bit order as octantBox. A point exactly on the centre belongs to the upper half:
// in a box from 0 to 8, (4, 1, 6) gives 1 + 0 + 4 = 5. The centre is narrowed to float so that
// both sides compare at the same precision. A point outside the box still gets an octant from 0 to
// 7.
int ekSvoTree::childIdForPoint(const QBBox& box, const QBVector3T<float>& point)
{
    const QBVector3T<double> centre = box.getCenter();
    int octant = 0;
    octant |= point.x >= static_cast<float>(centre.x) ? 1 : 0;
    octant |= point.y >= static_cast<float>(centre.y) ? 2 : 0;
    octant |= point.z >= static_cast<float>(centre.z) ? 4 : 0;
    return octant;
}

// The radius is the full edge of the search cube, not half of it: 2 at the origin searches from -1
// to 1. With a radius of zero or less the cube plays no part and a child passes when its world box
// contains the point.
std::vector<ekOctreeTraversalNode> ekSvoTree::getNeigbours(const QBVector3T<float>& point, float radius,
                                                           bool unloadSlices)
{
    std::vector<ekOctreeTraversalNode> result;
    QBBox cube(QBVector3T<double>(-radius / 2.0, -radius / 2.0, -radius / 2.0),
               QBVector3T<double>(radius / 2.0, radius / 2.0, radius / 2.0));
    cube.transform(QBTransform::makeTranslation(QBVector3T<double>(point)));
    const auto passes = [&](const ekOctreeTraversalNode& child) {
        return radius > 0.0f ? child.worldBox.intersect(cube) : child.worldBox.pointInBox(point);
    };
    QueryEntry root;
    if (!rootRecord(root.record)) {
        return result;
    }
    WalkGuard guard(*this, L"getNeigbours");
    std::deque<QueryEntry> queue{root};
    while (!queue.empty()) {
        // Copied, not referenced, because pop_front destroys the front element.
        const QueryEntry entry = queue.front();
        queue.pop_front();
        if (!guard.visit(entry.depth)) {
            break;
        }
        // The cap holds before expansions too: breadth first, every interior node comes before
        // the first leaf, so a cap only after leaves would bound nothing.
        if (unloadSlices && m_residentSliceCount > kMaxResidentSlicesInQueries) {
            unLoadAllSlices();
        }
        if (entry.record.node.isLeaf()) {
            result.push_back(entry.record);
            continue;
        }
        ekOctreeTraversalNode children[8];
        int childCount = 0;
        if (!childRecords(entry.record, true, children, childCount)) {
            break;
        }
        for (int c = 0; c < childCount; ++c) {
            if (passes(children[c])) {
                queue.push_back({children[c], entry.depth + 1});
            }
        }
    }
    // With unloadSlices false nothing is dropped during or after the walk, so the slices it made
    // resident stay for the caller.
    if (unloadSlices) {
        unLoadAllSlices();
    }
    return result;
}

// Differs from the point query in that the root is tested too, so a box that misses the tree ends
// before a walk starts, and in that every return unloads the slices.
std::vector<ekOctreeTraversalNode> ekSvoTree::getNeigbours(const QBBox& box)
{
    std::vector<ekOctreeTraversalNode> result;
    QueryEntry root;
    if (!rootRecord(root.record) || !root.record.worldBox.intersect(box)) {
        unLoadAllSlices();
        return result;
    }
    WalkGuard guard(*this, L"getNeigbours");
    std::deque<QueryEntry> queue{root};
    while (!queue.empty()) {
        const QueryEntry entry = queue.front();
        queue.pop_front();
        if (!guard.visit(entry.depth)) {
            break;
        }
        if (m_residentSliceCount > kMaxResidentSlicesInQueries) {
            // Dropping slices between two expansions is harmless to the walk: the entry and the
            // queue hold copies of their nodes, and childRecords asks loadSlice again for the
            // slice it needs.
            unLoadAllSlices();
        }
        if (entry.record.node.isLeaf()) {
            result.push_back(entry.record);
            continue;
        }
        ekOctreeTraversalNode children[8];
        int childCount = 0;
        if (!childRecords(entry.record, true, children, childCount)) {
            break;
        }
        for (int c = 0; c < childCount; ++c) {
            if (children[c].worldBox.intersect(box)) {
                queue.push_back({children[c], entry.depth + 1});
            }
        }
    }
    unLoadAllSlices();
    return result;
}

// Walks one path down, choosing evenly among the children at each node, so leaves are not equally
// likely. If the root has a leaf and a node with eight leaves, the first is drawn with probability
// 1/2 and each of the others with 1/16. The worldBox of the result is not filled.
ekOctreeTraversalNode ekSvoTree::getRandomPoint()
{
    const auto invalid = [] {
        QBLog::getLogFile()->addMessage(L"Error -->  ekSvoTree::getRandomPoint() Invalid Point Encountered",
                                        true);
        return ekOctreeTraversalNode();
    };
    const ekSVOStorageNode* root = getRootNode();
    if (root == nullptr) {
        return invalid();
    }
    ekOctreeTraversalNode current;
    current.node = *root;
    current.localBox = getBoundingBox();
    // A single path needs no WalkGuard: the loop bound alone ends a cycle, which then counts as an
    // invalid point.
    for (int depth = 0; depth <= kMaxWalkDepth; ++depth) {
        if (current.node.isLeaf()) {
            return current;
        }
        const int count = current.node.getNumChilds();
        if (count == 0) {
            return invalid();
        }
        // r in 0 .. c - 1: the integer form of random includes its upper bound.
        const int r = Math::random(0, count - 1);
        int octant = -1;
        // Finds the r-th child present. The counter advances only on octants that exist: with
        // children 1, 4 and 6 and r = 1, octant 1 is passed over and octant 4 is taken.
        for (int i = 0, seen = 0; i < 8; ++i) {
            if (current.node.hasChild(i) && seen++ == r) {
                octant = i;
                break;
            }
        }
        const ekSVOStorageNode* child = octant >= 0 ? getChildNode(current.node, octant) : nullptr;
        if (child == nullptr) {
            return invalid();
        }
        ekOctreeTraversalNode next;
        next.node = *child;
        next.localBox = octantBox(current.localBox, octant);
        next.sliceId = current.node.getSliceId();
        next.offset = current.node.getOffsetInSlice();
        current = next;
    }
    return invalid();
}

// Leaves above the wanted depth are returned as well, so the result covers the whole tree and not
// just the branches that reach that depth. Depth 0 gives the root alone; a negative depth matches
// no node, so only leaves come back.
std::vector<ekOctreeTraversalNode> ekSvoTree::getPointsOfDepth(int depth)
{
    std::vector<ekOctreeTraversalNode> result;
    QueryEntry root;
    if (!rootRecord(root.record)) {
        return result;
    }
    WalkGuard guard(*this, L"getPointsOfDepth");
    std::deque<QueryEntry> queue{root};
    while (!queue.empty()) {
        const QueryEntry entry = queue.front();
        queue.pop_front();
        if (!guard.visit(entry.depth)) {
            break;
        }
        if (entry.record.node.isLeaf() || entry.depth == depth) {
            result.push_back(entry.record);
            continue;
        }
        ekOctreeTraversalNode children[8];
        int childCount = 0;
        if (!childRecords(entry.record, false, children, childCount)) {
            break;
        }
        for (int c = 0; c < childCount; ++c) {
            queue.push_back({children[c], entry.depth + 1});
        }
    }
    unLoadAllSlices();
    return result;
}

// Takes whole levels as long as they fit and samples the first one that does not. A tree that runs
// out of nodes first returns all its leaves, which may be fewer than asked for.
std::vector<ekOctreeTraversalNode> ekSvoTree::getSpecifiledNumOfPoints(int count)
{
    std::vector<ekOctreeTraversalNode> result;
    if (count < 0) {
        return result;
    }
    const std::size_t wanted = static_cast<std::size_t>(std::min(count, kMaxSampleNodes));
    QueryEntry root;
    if (!rootRecord(root.record)) {
        return result;
    }
    WalkGuard guard(*this, L"getSpecifiledNumOfPoints");
    std::deque<QueryEntry> queue{root};
    std::vector<ekOctreeTraversalNode> candidates;
    int previousDepth = 0;
    while (!queue.empty()) {
        const QueryEntry& front = queue.front();
        // The queue holds one level exactly when the depth at its front changes, so the size test
        // is valid only here. With 100 wanted, 10 leaves found and 200 nodes queued, 210 exceeds
        // 100 and the walk stops to draw 90 of the 200.
        if (front.depth != previousDepth) {
            // A new level: all of it is in the queue now.
            if (queue.size() + result.size() > wanted) {
                for (const QueryEntry& candidate : queue) {
                    candidates.push_back(candidate.record);
                }
                break;
            }
            previousDepth = front.depth;
        }
        const QueryEntry entry = front;
        queue.pop_front();
        if (!guard.visit(entry.depth)) {
            break;
        }
        if (m_residentSliceCount > kMaxResidentSlicesInQueries) {
            unLoadAllSlices();
        }
        if (entry.record.node.isLeaf()) {
            result.push_back(entry.record);
            continue;
        }
        ekOctreeTraversalNode children[8];
        int childCount = 0;
        if (!childRecords(entry.record, false, children, childCount)) {
            break;
        }
        for (int c = 0; c < childCount; ++c) {
            queue.push_back({children[c], entry.depth + 1});
        }
    }
    // The leaves found stay; the level that would pass the count is sampled (with repeats).
    const std::size_t room = wanted > result.size() ? wanted - result.size() : 0;
    // A sampled level always has more nodes than there is room for, so this branch is taken only
    // with no candidates and then adds nothing. If both sizes are 0 the other branch runs, but its
    // loop makes no pass, so the remainder is never taken by zero.
    if (candidates.size() < room) {
        result.insert(result.end(), candidates.begin(), candidates.end());
    } else {
        for (std::size_t i = 0; i < room; ++i) {
            result.push_back(candidates[static_cast<std::size_t>(std::rand()) % candidates.size()]);
        }
    }
    unLoadAllSlices();
    return result;
}

} // namespace Marvane::Tessaline::SDK::Engine
