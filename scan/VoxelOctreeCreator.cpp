// The octree builder of a voxel container: insertion, the split and merge passes, normals, the
// level build and the temporary files. Instantiated here, once, for BasicOctreeImportPoint.
//
// The split and merge passes give what their rounds of breadth-first collection over the whole
// tree give, with the same number of cancellation polls, without walking the tree each round: a
// split round can only find work among the children the previous round made (or, first, among the
// leaves the adds crowded), and each node's merge round follows from its subtree alone, so one
// walk finds the rounds and one more makes the merges. Each node's outcome depends only on its own
// subtree, so the order in which a round takes its nodes does not change the result.
//
// A fresh builder does not walk at all: addPoints works the finished tree out from sorted cell
// keys (VoxelFlatOctree), the split and merge passes only poll as often as their rounds would,
// and the level build writes the node words from the keys. The node-by-node passes stay: they
// make the nodes when something asks for them, and serve the inputs the flat form does not take.

#include "scan/internal/HelperNodePool.h"
#include "scan/internal/LittleEndian.h"
#include "scan/internal/VoxelFlatOctree.h"
#include <tessaline/scan/VoxelHelperNode.h>
#include <tessaline/scan/VoxelNodes.h>
#include <tessaline/scan/VoxelOctreeCreator.h>

#include <common/Math.h>
#include <common/NormalUtils.h>
#include <common/QBPlane.h>
#include <utility/Filesystem.h>
#include <utility/IQBDeleteOperation.h>
#include <utility/Memory.h>
#include <utility/QBLog.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <utility>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

// The best squared distance a thinned cell starts from.
constexpr double kNoBestDistance = 9999.0;
constexpr std::uint32_t kMaxStoredOffset = (1u << 18) - 1;
// A leaf's plane needs this many neighbours.
constexpr std::size_t kNormalNeighbours = 9;

void logMessage(const std::wstring& text)
{
    QBLog::getLogFile()->addMessage(text, true);
}

void logOutOfMemory(const wchar_t* method)
{
    logMessage(std::wstring(L"Error --> VoxelOctreeCreator::") + method +
               L"(): expected memory for the octree, got none");
}

template <typename PointT>
QBVector3T<double> positionOf(const PointT& point)
{
    return {point.x, point.y, point.z};
}

// A uniform random order of 0 .. count - 1: Fisher-Yates over the calling thread's generator, run
// on the indices, so a shuffle of several parallel arrays (or of large records) is one gather of
// each instead of random swaps: entry i of a shuffled array is entry order[i] of the original.
std::vector<std::uint32_t> shuffledOrder(std::size_t count)
{
    std::vector<std::uint32_t> order(count);
    for (std::size_t i = 0; i < count; ++i) {
        order[i] = static_cast<std::uint32_t>(i);
    }
    for (std::size_t i = count; i > 1; --i) {
        const auto j = static_cast<std::size_t>(Math::random(0, static_cast<int>(i - 1)));
        std::swap(order[i - 1], order[j]);
    }
    return order;
}

template <typename T>
std::vector<T> gathered(const std::vector<T>& values, const std::vector<std::uint32_t>& order)
{
    std::vector<T> out(order.size());
    T* to = out.data();
    const T* from = values.data();
    for (std::size_t i = 0; i < order.size(); ++i) {
        to[i] = from[order[i]];
    }
    return out;
}

// trunc((position - minimum) x 1000 + 0.5): the nearest 0.001 unit, kept to the 18-bit field (a
// point outside the cell, or not a number, lands on the nearest edge of the field's range).
std::uint32_t storedOffset(double position, double minimum)
{
    const double units = (position - minimum) * 1000.0 + 0.5;
    if (!(units > 0.0)) {
        return 0;
    }
    if (units >= static_cast<double>(kMaxStoredOffset)) {
        return kMaxStoredOffset;
    }
    return static_cast<std::uint32_t>(units);
}

double xExtent(const QBBox& box)
{
    return box.getMax().x - box.getMin().x;
}

VoxelHelperNode* makeChild(VoxelHelperNode* parent, const QBBox& box)
{
    auto* child = new VoxelHelperNode;
    child->parent = parent;
    child->box = box;
    child->depth = parent->depth + 1;
    return child;
}

// Writes the bytes as the whole file; false when it cannot be created, written or closed.
bool writeWholeFile(const std::wstring& path, const unsigned char* bytes, std::size_t size)
{
    std::FILE* file = std::fopen(Filesystem::toNativePath(path).c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    bool written = size == 0 || std::fwrite(bytes, 1, size, file) == size;
    written = std::fclose(file) == 0 && written;
    return written;
}

// Every node breadth-first from the root, children in octant order.
std::vector<VoxelHelperNode*> breadthFirst(VoxelHelperNode* root)
{
    std::vector<VoxelHelperNode*> nodes{root};
    for (std::size_t head = 0; head < nodes.size(); ++head) {
        for (VoxelHelperNode* child : nodes[head]->children) {
            if (child != nullptr) {
                nodes.push_back(child);
            }
        }
    }
    return nodes;
}

// The points of the leaves below `node` whose positions lie in `box`.
template <typename PointT>
void leafPointsInBox(const VoxelHelperNode* node, const QBBox& box, const std::vector<PointT>& points,
                     std::vector<QBVector3T<double>>& out)
{
    if (!node->box.intersect(box)) {
        return;
    }
    if (node->leaf) {
        for (std::uint32_t index : node->pointIndices) {
            const QBVector3T<double> p = positionOf(points[index]);
            if (box.pointInBox(p)) {
                out.push_back(p);
            }
        }
        return;
    }
    for (const VoxelHelperNode* child : node->children) {
        if (child != nullptr) {
            leafPointsInBox(child, box, points, out);
        }
    }
}

} // namespace

template <typename PointT>
struct VoxelOctreeCreator<PointT>::FlatState {
    // How far the passes have carried the flat form; None: the nodes are made (or no pass ran).
    enum class Stage { None, Added, Split, Merged, Levelled };
    Stage stage = Stage::None;
    VoxelFlatOctree tree;
    // After the level build: each kept point's index in the final order (key order).
    std::vector<std::uint32_t> finalPoint;
    // While the node-by-node passes replay polls the flat passes made: -1 not replaying, 0 no poll
    // stops, k the k-th poll stops.
    int replayStop = -1;
    int replayPolls = 0;
    // createOctree's shuffle, not made yet: point i is stored point shuffle[i] (empty: none). The
    // flat passes read the points through it, and the level build makes it together with the
    // gather of the kept points, so the points move once instead of twice.
    std::vector<std::uint32_t> shuffle;
};

template <typename PointT>
VoxelOctreeCreator<PointT>::VoxelOctreeCreator(std::vector<PointT>* points, const std::wstring& name,
                                               const std::wstring& tempFolder, const QBBox& cellBox,
                                               std::function<bool()> cancel, double leafSize,
                                               double minLeafSize)
    : m_leafSize(std::max(leafSize, minLeafSize)), m_minLeafSize(minLeafSize), m_cancel(std::move(cancel)),
      m_nodeFilePath(tempFolder + name + L".temp07"), m_segmentIdFilePath(tempFolder + name + L".temp06"),
      m_timeStampFilePath(tempFolder + name + L".temp013"), m_points(points),
      m_pointCount(points != nullptr ? static_cast<int>(std::min<std::size_t>(points->size(), INT_MAX)) : 0),
      m_pool(HelperNodePool::create()), m_flat(std::make_unique<FlatState>())
{
    const HelperNodePool::Scope scope(m_pool);
    m_root = new VoxelHelperNode;
    m_root->box = cellBox;
}

template <typename PointT>
VoxelOctreeCreator<PointT>::~VoxelOctreeCreator()
{
    Memory::delayedDelete(std::make_unique<QBGenericDeleteOperation<VoxelHelperNode>>(m_root));
    m_root = nullptr;
    m_pool->release();
}

template <typename PointT>
void VoxelOctreeCreator<PointT>::setTimeStamps(std::vector<std::uint64_t>* timeStamps)
{
    const std::size_t points = m_points != nullptr ? m_points->size() : 0;
    if (timeStamps != nullptr && timeStamps->size() != points) {
        logMessage(L"Error --> VoxelOctreeCreator::setTimeStamps(): expected one time stamp for each of " +
                   std::to_wstring(points) + L" points, got " + std::to_wstring(timeStamps->size()));
        m_failed = true;
        return;
    }
    m_timeStamps = timeStamps;
}

template <typename PointT>
bool VoxelOctreeCreator<PointT>::cancelled()
{
    if (m_cancelled) {
        return true;
    }
    const bool stop = m_flat->replayStop >= 0 ? ++m_flat->replayPolls == m_flat->replayStop : askCancel();
    if (stop) {
        // A stopped build is no octree: later passes stop at once and nothing is written.
        m_cancelled = true;
        m_failed = true;
    }
    return m_cancelled;
}

template <typename PointT>
bool VoxelOctreeCreator<PointT>::askCancel()
{
    return m_cancel && m_cancel();
}

template <typename PointT>
void VoxelOctreeCreator<PointT>::makeShuffle()
{
    std::vector<std::uint32_t>& order = m_flat->shuffle;
    if (order.empty() || m_points == nullptr) {
        return;
    }
    *m_points = gathered(*m_points, order);
    if (m_timeStamps != nullptr) {
        *m_timeStamps = gathered(*m_timeStamps, order);
    }
    std::vector<std::uint32_t>().swap(order);
}

template <typename PointT>
std::uint32_t VoxelOctreeCreator<PointT>::addedCount() const
{
    return m_points != nullptr
               ? static_cast<std::uint32_t>(std::min<std::size_t>(m_points->size(), m_pointCount))
               : 0;
}

template <typename PointT>
void VoxelOctreeCreator<PointT>::makeTree()
{
    using Stage = typename FlatState::Stage;
    makeShuffle();
    const Stage stage = m_flat->stage;
    if (stage == Stage::None) {
        return;
    }
    m_flat->stage = Stage::None;
    const HelperNodePool::Scope scope(m_pool);
    if (stage == Stage::Levelled) {
        makeLevelledTree();
        return;
    }
    // The passes' polls were made already: the replay answers none of them with a stop.
    m_flat->replayStop = 0;
    m_flat->replayPolls = 0;
    try {
        insertAll(addedCount());
        if (stage != Stage::Added) {
            splitTree();
        }
        if (stage == Stage::Merged) {
            mergeTree();
        }
    } catch (...) {
        m_flat->replayStop = -1;
        throw;
    }
    m_flat->replayStop = -1;
}

template <typename PointT>
void VoxelOctreeCreator<PointT>::replayStoppedPass(int poll, void (VoxelOctreeCreator::*pass)())
{
    makeTree();
    m_flat->replayStop = poll;
    m_flat->replayPolls = 0;
    try {
        (this->*pass)();
    } catch (...) {
        m_flat->replayStop = -1;
        throw;
    }
    m_flat->replayStop = -1;
}

template <typename PointT>
void VoxelOctreeCreator<PointT>::makeLevelledTree()
{
    const VoxelFlatOctree& tree = m_flat->tree;
    const std::vector<std::uint32_t>& finalPoint = m_flat->finalPoint;
    for (int d = 0; d <= m_deepestLevel; ++d) {
        m_levels[d].nodes.clear();
        m_levels[d].nodes.reserve(m_levels[d].interiorCount + m_levels[d].leafCount);
    }
    tree.visitNodes([&](int depth, std::size_t kept, int octant, bool leaf, std::uint32_t /*place*/,
                        std::uint32_t firstChild, std::uint32_t parentPlace) {
        VoxelHelperNode* node = m_root;
        if (depth > 0) {
            VoxelHelperNode* parent = m_levels[depth - 1].nodes[parentPlace];
            node = makeChild(parent, VoxelFlatOctree::childCell(parent->box, octant));
            parent->children[octant] = node;
            ++parent->childCount;
        }
        node->leaf = leaf;
        if (leaf) {
            node->pointIndices.assign(1, finalPoint[kept]);
            node->representative = static_cast<int>(finalPoint[kept]);
        } else {
            node->childCount = 0;
            node->representative = static_cast<int>(std::min<std::uint32_t>(firstChild, INT_MAX));
        }
        m_levels[depth].nodes.push_back(node);
    });
    m_flat->finalPoint = {};
}

template <typename PointT>
const VoxelHelperNode* VoxelOctreeCreator<PointT>::getRoot() const
{
    // Making the nodes changes no result: the flat form stands for this very tree. A builder
    // with a flat form pending has had a pass run on it, so it is no const object.
    try {
        const_cast<VoxelOctreeCreator*>(this)->makeTree();
    } catch (const std::bad_alloc&) {
        logOutOfMemory(L"getRoot");
    }
    return m_root;
}

template <typename PointT>
const typename VoxelOctreeCreator<PointT>::LevelRecord& VoxelOctreeCreator<PointT>::getLevel(int level) const
{
    getRoot();
    return m_levels[level];
}

template <typename PointT>
bool VoxelOctreeCreator<PointT>::createOctree()
{
    try {
        const bool ok = buildOctree();
        // Nothing the builder leaves behind waits for a shuffle, whichever way it ended.
        makeShuffle();
        return ok;
    } catch (const std::bad_alloc&) {
        logOutOfMemory(L"createOctree");
        m_failed = true;
        return false;
    }
}

template <typename PointT>
bool VoxelOctreeCreator<PointT>::buildOctree()
{
    if (m_points != nullptr && m_flat->stage == FlatState::Stage::None && m_flat->shuffle.empty() &&
        isFreshRoot()) {
        // The flat passes take the shuffle as an order (the same draws as shufflePoints).
        try {
            m_flat->shuffle = shuffledOrder(m_points->size());
        } catch (const std::bad_alloc&) {
            logOutOfMemory(L"shufflePoints");
            m_failed = true;
        }
    } else {
        shufflePoints();
    }
    if (!addPoints()) {
        return false;
    }
    splitNodes();
    mergeNodes();
    if (m_cancelled) {
        return false;
    }
    if (m_computeNormals && !m_suppressNormals && !m_keepStoredNormals) {
        computeNormals();
    }
    return buildLevels();
}

template <typename PointT>
void VoxelOctreeCreator<PointT>::shufflePoints()
{
    if (m_points == nullptr) {
        return;
    }
    try {
        // A pending flat form names points by their places: its nodes are made before they move.
        makeTree();
        const std::vector<std::uint32_t> order = shuffledOrder(m_points->size());
        *m_points = gathered(*m_points, order);
        if (m_timeStamps != nullptr) {
            *m_timeStamps = gathered(*m_timeStamps, order);
        }
    } catch (const std::bad_alloc&) {
        logOutOfMemory(L"shufflePoints");
        m_failed = true;
    }
}

template <typename PointT>
void VoxelOctreeCreator<PointT>::insert(std::uint32_t index)
{
    const QBVector3T<double> p = positionOf((*m_points)[index]);
    VoxelHelperNode* node = m_root;
    while (!node->leaf) {
        VoxelHelperNode*& child = node->children[VoxelHelperNode::octantOf(node->box, p)];
        if (child == nullptr) {
            QBBox box;
            VoxelHelperNode::childBox(node->box, p, box);
            child = makeChild(node, box);
            child->leaf = static_cast<int>(child->depth) == m_insertionDepth || m_leafSize >= xExtent(box);
        }
        node = child;
    }
    node->pointIndices.push_back(index);
    if (node->pointIndices.size() == 2) {
        m_crowdedLeaves.push_back(node);
    }
}

template <typename PointT>
void VoxelOctreeCreator<PointT>::addPoint(int index)
{
    if (m_points == nullptr || index < 0 || index >= m_pointCount ||
        static_cast<std::size_t>(index) >= m_points->size()) {
        logMessage(L"Error --> VoxelOctreeCreator::addPoint(): expected a point index from 0 to " +
                   std::to_wstring(m_pointCount - 1) + L", got " + std::to_wstring(index));
        return;
    }
    try {
        makeTree();
        const HelperNodePool::Scope scope(m_pool);
        insert(static_cast<std::uint32_t>(index));
    } catch (const std::bad_alloc&) {
        logOutOfMemory(L"addPoint");
        m_failed = true;
    }
}

template <typename PointT>
bool VoxelOctreeCreator<PointT>::addPoints()
{
    if (m_points == nullptr) {
        return true;
    }
    const std::uint32_t count = addedCount();
    // The polls come first: a build stopped at add k is discarded, so which of the first k - 1
    // points went in beforehand is never seen.
    for (std::uint32_t i = 0; i < count; ++i) {
        if (cancelled()) {
            return false;
        }
    }
    try {
        if (m_flat->stage == FlatState::Stage::None && isFreshRoot()) {
            static_assert(offsetof(PointT, y) == offsetof(PointT, x) + sizeof(double) &&
                          offsetof(PointT, z) == offsetof(PointT, y) + sizeof(double));
            VoxelFlatOctree::Input input;
            input.positions = count > 0 ? reinterpret_cast<const unsigned char*>(&(*m_points)[0].x) : nullptr;
            input.stride = sizeof(PointT);
            input.count = count;
            input.cellBox = m_root->box;
            input.leafSize = m_leafSize;
            input.insertionDepth = m_insertionDepth;
            input.order = m_flat->shuffle.empty() ? nullptr : m_flat->shuffle.data();
            if (m_flat->tree.build(input)) {
                m_flat->stage = FlatState::Stage::Added;
                return true;
            }
        }
        makeTree();
        insertAll(count);
        return true;
    } catch (const std::bad_alloc&) {
        logOutOfMemory(L"addPoints");
        m_failed = true;
        return false;
    }
}

template <typename PointT>
bool VoxelOctreeCreator<PointT>::isFreshRoot() const
{
    return !m_root->leaf && m_root->pointIndices.empty() &&
           std::all_of(std::begin(m_root->children), std::end(m_root->children), [](auto* c) { return !c; });
}

template <typename PointT>
void VoxelOctreeCreator<PointT>::insertAll(std::uint32_t count)
{
    {
        const HelperNodePool::Scope scope(m_pool);
        if (!isFreshRoot()) {
            for (std::uint32_t i = 0; i < count; ++i) {
                insert(i);
            }
            return;
        }
        // The octants of each point's path down to the insertion depth, three bits a level, worked
        // out with the tree's own box arithmetic, as the key of a radix sort: points then enter in
        // depth-first order of their cells, and the nodes of a subtree lie close in memory.
        std::vector<std::uint64_t> keyed(count);
        const std::vector<PointT>& points = *m_points;
        for (std::uint32_t i = 0; i < count; ++i) {
            const QBVector3T<double> p = positionOf(points[i]);
            QBBox box = m_root->box;
            std::uint32_t code = 0;
            for (int depth = 1; depth <= m_insertionDepth; ++depth) {
                QBBox child;
                code = code << 3 | static_cast<std::uint32_t>(VoxelHelperNode::childBox(box, p, child));
                if (m_leafSize >= xExtent(child)) {
                    code <<= 3 * (m_insertionDepth - depth);
                    break;
                }
                box = child;
            }
            keyed[i] = static_cast<std::uint64_t>(code) << 32 | i;
        }
        std::vector<std::uint64_t> scratch(count);
        const int keyBits = 3 * m_insertionDepth;
        for (int shift = 32; shift < 32 + keyBits; shift += 8) {
            std::array<std::uint32_t, 257> offsets{};
            for (std::uint64_t k : keyed) {
                ++offsets[((k >> shift) & 0xFF) + 1];
            }
            for (std::size_t b = 1; b < offsets.size(); ++b) {
                offsets[b] += offsets[b - 1];
            }
            for (std::uint64_t k : keyed) {
                scratch[offsets[(k >> shift) & 0xFF]++] = k;
            }
            keyed.swap(scratch);
        }
        for (std::uint64_t k : keyed) {
            insert(static_cast<std::uint32_t>(k));
        }
        // The points of one leaf share their key (the leaf lies where the key's path ends), and the
        // radix sort is stable, so each leaf's list is in index order, as adding in index order
        // leaves it.
    }
}

template <typename PointT>
void VoxelOctreeCreator<PointT>::splitLeaf(VoxelHelperNode* leaf, std::vector<VoxelHelperNode*>& crowded)
{
    const std::vector<PointT>& points = *m_points;
    if (xExtent(leaf->box) > m_leafSize) {
        // A tree of 32 levels cannot be written: a leaf that deep is left for the level build to
        // refuse, so splitting ends on any input (coincident points, a leaf size of 0).
        if (leaf->depth >= static_cast<std::uint32_t>(kMaxLevels)) {
            return;
        }
        for (std::uint32_t index : leaf->pointIndices) {
            QBBox box;
            const int octant = VoxelHelperNode::childBox(leaf->box, positionOf(points[index]), box);
            VoxelHelperNode*& child = leaf->children[octant];
            if (child == nullptr) {
                child = makeChild(leaf, box);
                child->leaf = true;
            }
            child->pointIndices.push_back(index);
            if (child->pointIndices.size() == 2) {
                crowded.push_back(child);
            }
        }
        std::vector<std::uint32_t>().swap(leaf->pointIndices);
        leaf->leaf = false;
        return;
    }
    // The cell is no larger than the leaf size: it keeps the point nearest its centre, the first
    // of equally near ones (and the first when none is nearer than the starting distance).
    const QBVector3T<double> centre = (leaf->box.getMin() + leaf->box.getMax()) * 0.5;
    double best = kNoBestDistance;
    std::uint32_t kept = leaf->pointIndices.front();
    for (std::uint32_t index : leaf->pointIndices) {
        const QBVector3T<double> d = positionOf(points[index]) - centre;
        const double distance = d.x * d.x + d.y * d.y + d.z * d.z;
        if (distance < best) {
            best = distance;
            kept = index;
        }
    }
    leaf->pointIndices.assign(1, kept);
}

template <typename PointT>
void VoxelOctreeCreator<PointT>::splitNodes()
{
    if (m_points == nullptr) {
        return;
    }
    try {
        if (m_flat->stage == FlatState::Stage::Added && !m_cancelled) {
            // The flat form is split already: the pass only polls, once a round and once more for
            // the round that finds nothing left to split.
            const int polls = m_flat->tree.splitRounds() + 1;
            for (int poll = 1; poll <= polls; ++poll) {
                if (askCancel()) {
                    replayStoppedPass(poll, &VoxelOctreeCreator::splitTree);
                    return;
                }
            }
            m_flat->stage = FlatState::Stage::Split;
            return;
        }
        makeTree();
        splitTree();
    } catch (const std::bad_alloc&) {
        logOutOfMemory(L"splitNodes");
        m_failed = true;
    }
}

template <typename PointT>
void VoxelOctreeCreator<PointT>::splitTree()
{
    {
        const HelperNodePool::Scope scope(m_pool);
        // The leaves holding more than one point, as a walk of the tree would collect them (their
        // order does not matter: each split changes only its own subtree).
        std::vector<VoxelHelperNode*> crowded;
        crowded.swap(m_crowdedLeaves);
        std::sort(crowded.begin(), crowded.end());
        crowded.erase(std::unique(crowded.begin(), crowded.end()), crowded.end());
        std::erase_if(crowded,
                      [](const VoxelHelperNode* n) { return !n->leaf || n->pointIndices.size() < 2; });
        std::vector<VoxelHelperNode*> next;
        for (;;) {
            if (cancelled()) {
                // A later split starts where this one stopped.
                m_crowdedLeaves = std::move(crowded);
                return;
            }
            if (crowded.empty()) {
                return;
            }
            next.clear();
            for (VoxelHelperNode* leaf : crowded) {
                splitLeaf(leaf, next);
            }
            crowded.swap(next);
        }
    }
}

template <typename PointT>
void VoxelOctreeCreator<PointT>::mergeNode(VoxelHelperNode* node)
{
    std::vector<std::uint32_t> gathered;
    std::array<VoxelHelperNode*, VoxelHelperNode::kChildCount> removed{};
    for (int octant = 0; octant < VoxelHelperNode::kChildCount; ++octant) {
        VoxelHelperNode*& child = node->children[octant];
        if (child != nullptr) {
            gathered.insert(gathered.end(), child->pointIndices.begin(), child->pointIndices.end());
            removed[static_cast<std::size_t>(octant)] = child;
            child = nullptr;
        }
    }
    Memory::delayedDelete(
        std::make_unique<QBPtrContainerDeleteOperation<std::array<VoxelHelperNode*, 8>>>(removed));
    node->pointIndices = std::move(gathered);
    node->leaf = true;
}

template <typename PointT>
void VoxelOctreeCreator<PointT>::mergeNodes()
{
    try {
        if (m_flat->stage == FlatState::Stage::Split && !m_cancelled) {
            // The flat form is merged already: the pass only polls, once a round and once more.
            const int polls = m_flat->tree.mergeRounds() + 1;
            for (int poll = 1; poll <= polls; ++poll) {
                if (askCancel()) {
                    replayStoppedPass(poll, &VoxelOctreeCreator::mergeTree);
                    return;
                }
            }
            m_flat->stage = FlatState::Stage::Merged;
            return;
        }
        makeTree();
        mergeTree();
    } catch (const std::bad_alloc&) {
        logOutOfMemory(L"mergeNodes");
        m_failed = true;
    }
}

template <typename PointT>
void VoxelOctreeCreator<PointT>::mergeTree()
{
    {
        // The rounds of the pass (see collapseOf) are worked out first and polled for; then the
        // merges of every round before the one that was stopped (all of them, normally) are made in
        // one walk, each subtree's deepest merges first, as the rounds would make them.
        int rounds = 0;
        collapseOf(m_root, &rounds, 0);
        int stopBefore = rounds + 1;
        for (int round = 1; round <= rounds + 1; ++round) {
            if (cancelled()) {
                stopBefore = round;
                break;
            }
        }
        collapseOf(m_root, nullptr, stopBefore);
    }
}

template <typename PointT>
typename VoxelOctreeCreator<PointT>::Collapse
VoxelOctreeCreator<PointT>::collapseOf(VoxelHelperNode* node, int* rounds, int stopBefore)
{
    if (node->leaf) {
        return {node->pointIndices.size(), 0, false};
    }
    // A round merges every node whose present children are all leaves holding at most one point
    // between them. So a node collapses into one leaf when it has children and its subtree holds
    // at most one point, and its merge comes one round after the latest of its interior
    // children's (leaf children count as round 0).
    Collapse result{0, 0, false};
    bool anyChild = false;
    bool childrenCollapse = true;
    int latest = 0;
    for (VoxelHelperNode* child : node->children) {
        if (child == nullptr) {
            continue;
        }
        anyChild = true;
        const bool wasLeaf = child->leaf;
        const Collapse below = collapseOf(child, rounds, stopBefore);
        result.points += below.points;
        if (!wasLeaf) {
            childrenCollapse = childrenCollapse && below.collapses;
            latest = std::max(latest, below.round);
        }
    }
    result.collapses = anyChild && childrenCollapse && result.points <= 1;
    if (result.collapses) {
        result.round = latest + 1;
        if (rounds != nullptr) {
            *rounds = std::max(*rounds, result.round);
        } else if (result.round < stopBefore) {
            mergeNode(node);
        }
    }
    return result;
}

template <typename PointT>
void VoxelOctreeCreator<PointT>::computeNormals()
{
    if (m_points == nullptr) {
        return;
    }
    try {
        makeTree();
        std::vector<PointT>& points = *m_points;
        std::vector<std::uint32_t> leafPoints;
        std::uint32_t deepest = 0;
        for (const VoxelHelperNode* node : breadthFirst(m_root)) {
            deepest = std::max(deepest, node->depth);
            if (node->leaf && !node->pointIndices.empty()) {
                leafPoints.push_back(node->pointIndices.front());
            }
        }
        if (leafPoints.size() < kNormalNeighbours || deepest == 0) {
            return;
        }
        const QBBox& rootBox = m_root->box;
        const double cellEdge = std::ldexp(xExtent(rootBox), -(static_cast<int>(deepest) - 1));
        std::vector<QBVector3T<double>> neighbours;
        for (std::uint32_t index : leafPoints) {
            const QBVector3T<double> p = positionOf(points[index]);
            double factor = 1.0;
            for (;;) {
                const QBBox around(p, factor * cellEdge);
                neighbours.clear();
                leafPointsInBox(m_root, around, points, neighbours);
                factor *= 2.0;
                // A box that covers the root has seen every leaf point there is, so the search
                // ends on any input (points outside the cell, a degenerate cell).
                if (neighbours.size() >= kNormalNeighbours || around.contains(rootBox) || !(factor < 1e300)) {
                    break;
                }
            }
            QBPlane plane;
            if (QBPlane::fitPlane(neighbours.data(), neighbours.size(), plane)) {
                const QBVector3T<double>& n = plane.getNormal();
                points[index].normalIndex =
                    static_cast<std::uint16_t>(NormalUtils::indexForNormal(QBVector3T<float>(
                        static_cast<float>(n.x), static_cast<float>(n.y), static_cast<float>(n.z))));
            }
        }
    } catch (const std::bad_alloc&) {
        logOutOfMemory(L"computeNormals");
        m_failed = true;
    }
}

template <typename PointT>
bool VoxelOctreeCreator<PointT>::buildLevels()
{
    try {
        if (m_flat->stage == FlatState::Stage::Merged && m_points != nullptr && flatLevels()) {
            return true;
        }
        makeTree();
        if (!levelTree()) {
            m_failed = true;
            return false;
        }
        return true;
    } catch (const std::bad_alloc&) {
        logOutOfMemory(L"buildLevels");
        m_failed = true;
        return false;
    }
}

template <typename PointT>
bool VoxelOctreeCreator<PointT>::flatLevels()
{
    const VoxelFlatOctree& tree = m_flat->tree;
    const std::size_t kept = tree.keptCount();
    if (kept > kMaxPoints) {
        // The level build node by node refuses it, with its log line.
        return false;
    }
    VoxelFlatOctree::Levels levels;
    tree.buildLevels(levels);
    for (LevelRecord& level : m_levels) {
        level = LevelRecord();
    }
    m_deepestLevel = levels.deepestLevel;
    std::uint32_t cumulativeLeaves = 0;
    for (int d = 0; d <= m_deepestLevel; ++d) {
        m_levels[d].interiorCount = levels.interiorCount[static_cast<std::size_t>(d)];
        m_levels[d].leafCount = levels.leafCount[static_cast<std::size_t>(d)];
        cumulativeLeaves += m_levels[d].leafCount;
        m_levels[d].cumulativeLeafCount = cumulativeLeaves;
    }
    m_nodeWords = std::move(levels.words);
    std::vector<std::uint32_t>& finalPoint = m_flat->finalPoint;
    finalPoint.resize(kept);
    if (kept < m_points->size()) {
        // As the node-by-node build: the kept points in the breadth-first order of their leaves,
        // shuffled again, each leaf pointed at its point's new place. A pending first shuffle is
        // made on the way: each kept point is read from where it is stored.
        const std::vector<std::uint32_t> order = shuffledOrder(kept);
        const std::vector<std::uint32_t>& shuffle = m_flat->shuffle;
        const std::vector<PointT>& points = *m_points;
        // Where each kept point is stored first, then the gather: its reads are then independent
        // of each other and fetched a few points ahead, instead of each waiting on a chain of
        // four lookups.
        std::vector<std::uint32_t> from(kept);
        for (std::size_t i = 0; i < kept; ++i) {
            const std::uint32_t j = levels.leafOrder[order[i]];
            const std::uint32_t index = tree.keptPoint(j);
            from[i] = shuffle.empty() ? index : shuffle[index];
            m_nodeWords[levels.leafWord[j]] = VoxelInteriorNode::kLeafBit | static_cast<std::uint32_t>(i);
            finalPoint[j] = static_cast<std::uint32_t>(i);
        }
        constexpr std::size_t kPrefetchDistance = 8;
        std::vector<PointT> keptPoints(kept);
        for (std::size_t i = 0; i < kept; ++i) {
            if (i + kPrefetchDistance < kept) {
                const auto* ahead = reinterpret_cast<const char*>(&points[from[i + kPrefetchDistance]]);
                __builtin_prefetch(ahead);
                __builtin_prefetch(ahead + sizeof(PointT) - 1);
            }
            keptPoints[i] = points[from[i]];
        }
        std::vector<std::uint64_t> keptStamps;
        if (m_timeStamps != nullptr) {
            keptStamps.resize(kept);
            for (std::size_t i = 0; i < kept; ++i) {
                keptStamps[i] = (*m_timeStamps)[from[i]];
            }
        }
        *m_points = std::move(keptPoints);
        if (m_timeStamps != nullptr) {
            *m_timeStamps = std::move(keptStamps);
        }
        std::vector<std::uint32_t>().swap(m_flat->shuffle);
        m_pointCount = static_cast<int>(m_points->size());
    } else {
        makeShuffle();
        for (std::size_t j = 0; j < kept; ++j) {
            finalPoint[j] = tree.keptPoint(j);
        }
    }
    m_flat->stage = FlatState::Stage::Levelled;
    return true;
}

template <typename PointT>
bool VoxelOctreeCreator<PointT>::levelTree()
{
    if (m_points == nullptr) {
        logMessage(L"Error --> VoxelOctreeCreator::buildLevels(): expected points, got none");
        return false;
    }
    for (LevelRecord& level : m_levels) {
        level = LevelRecord();
    }
    m_deepestLevel = 0;

    // One breadth-first walk (children in octant order) gives everything: it visits each level's
    // nodes grouped by parent in the parents' order, which is the order the level lists take, so
    // an interior node's first child's place in the next level is the number of children the
    // level's earlier nodes announced. The node words come out in level order.
    m_nodeWords.clear();
    std::array<std::uint64_t, kMaxLevels + 1> announced{};
    std::vector<VoxelHelperNode*> keptLeaves;
    std::vector<std::size_t> keptWords;
    std::vector<VoxelHelperNode*> queue;
    // A tree of one point per leaf has fewer interior nodes than leaves, bar single-child chains
    // (which the merge collapsed): twice the points is room enough nearly always.
    queue.reserve(2 * m_points->size() + 1);
    m_nodeWords.reserve(2 * m_points->size() + 1);
    keptLeaves.reserve(m_points->size());
    keptWords.reserve(m_points->size());
    queue.push_back(m_root);
    // The walk reads three cache lines of every node; fetching them a few nodes ahead keeps it
    // from waiting on memory.
    constexpr std::size_t kPrefetchDistance = 8;
    for (std::size_t head = 0; head < queue.size(); ++head) {
        if (head + kPrefetchDistance < queue.size()) {
            const auto* ahead = reinterpret_cast<const char*>(queue[head + kPrefetchDistance]);
            __builtin_prefetch(ahead);
            __builtin_prefetch(ahead + 64);
            __builtin_prefetch(ahead + 128);
        }
        VoxelHelperNode* node = queue[head];
        if (node->depth >= static_cast<std::uint32_t>(kMaxLevels)) {
            logMessage(L"Voxel tree depth is deeper than max level");
            return false;
        }
        m_deepestLevel = std::max(m_deepestLevel, static_cast<int>(node->depth));
        LevelRecord& level = m_levels[node->depth];
        level.nodes.push_back(node);
        if (node->leaf) {
            if (node->pointIndices.empty()) {
                logMessage(
                    L"Error --> VoxelOctreeCreator::buildLevels(): expected a point in every leaf, got "
                    L"an empty leaf on level " +
                    std::to_wstring(node->depth));
                return false;
            }
            ++level.leafCount;
            node->representative = static_cast<int>(node->pointIndices.front());
            keptLeaves.push_back(node);
            keptWords.push_back(m_nodeWords.size());
            m_nodeWords.push_back(
                VoxelInteriorNode::kLeafBit |
                (static_cast<std::uint32_t>(node->representative) & VoxelInteriorNode::kIndexMask));
            continue;
        }
        ++level.interiorCount;
        std::uint64_t& nextLevel = announced[node->depth + 1];
        node->representative = static_cast<int>(std::min<std::uint64_t>(nextLevel, INT_MAX));
        node->childCount = 0;
        std::uint32_t mask = 0;
        for (int octant = 0; octant < VoxelHelperNode::kChildCount; ++octant) {
            if (VoxelHelperNode* child = node->children[octant]) {
                queue.push_back(child);
                mask |= 1u << octant;
                ++node->childCount;
            }
        }
        nextLevel += node->childCount;
        m_nodeWords.push_back(
            mask << VoxelInteriorNode::kChildShift |
            (static_cast<std::uint32_t>(node->representative) & VoxelInteriorNode::kIndexMask));
    }
    if (keptLeaves.size() > kMaxPoints) {
        // A larger index would run into the node word's child mask.
        logMessage(L"Error --> VoxelOctreeCreator::buildLevels(): expected at most " +
                   std::to_wstring(kMaxPoints) + L" kept points, got " + std::to_wstring(keptLeaves.size()));
        return false;
    }
    std::uint32_t cumulativeLeaves = 0;
    for (int d = 0; d <= m_deepestLevel; ++d) {
        cumulativeLeaves += m_levels[d].leafCount;
        m_levels[d].cumulativeLeafCount = cumulativeLeaves;
    }

    // 3. Thinning dropped points: the kept ones, in walk order, shuffled again, each leaf pointed
    // at its point's new place. The leaves travel with their points through the shuffle, which is
    // where a descent along each point's octants would find them.
    if (keptLeaves.size() < m_points->size()) {
        const std::vector<std::uint32_t> order = shuffledOrder(keptLeaves.size());
        std::vector<PointT> kept;
        kept.reserve(order.size());
        std::vector<std::uint64_t> keptStamps;
        if (m_timeStamps != nullptr) {
            keptStamps.reserve(order.size());
        }
        for (std::size_t i = 0; i < order.size(); ++i) {
            VoxelHelperNode* leaf = keptLeaves[order[i]];
            const std::uint32_t index = leaf->pointIndices.front();
            kept.push_back((*m_points)[index]);
            if (m_timeStamps != nullptr) {
                keptStamps.push_back((*m_timeStamps)[index]);
            }
            leaf->pointIndices.assign(1, static_cast<std::uint32_t>(i));
            leaf->representative = static_cast<int>(i);
            m_nodeWords[keptWords[order[i]]] = VoxelInteriorNode::kLeafBit | static_cast<std::uint32_t>(i);
        }
        *m_points = std::move(kept);
        if (m_timeStamps != nullptr) {
            *m_timeStamps = std::move(keptStamps);
        }
        m_pointCount = static_cast<int>(m_points->size());
    }
    return true;
}

template <typename PointT>
bool VoxelOctreeCreator<PointT>::writeTempFiles(OctreeIntermediateNode<PointT>& result)
{
    // A failed or stopped build has no levels worth writing.
    if (m_failed || m_points == nullptr) {
        return false;
    }
    try {
        const std::uint64_t words = m_nodeWords.size();
        const std::uint64_t points = m_points->size();
        result.pointCount = static_cast<std::uint32_t>(points);
        result.levelCount = static_cast<std::uint32_t>(m_deepestLevel + 1);
        for (int d = 0; d < kMaxLevels; ++d) {
            result.interiorNodesPerLevel[d] = d <= m_deepestLevel ? m_levels[d].interiorCount : 0;
            result.leafNodesPerLevel[d] = d <= m_deepestLevel ? m_levels[d].leafCount : 0;
        }
        result.dataSize = static_cast<std::uint32_t>(VoxelInteriorNode::kSerializedSize * words +
                                                     VoxelLeafNode::kSerializedSize * points);
        const bool nodes = writeNodeFile();
        const bool segments = nodes && writeSegmentIdFile();
        const bool stamps = segments && (m_timeStamps == nullptr || writeTimeStampFile());
        return stamps && !m_failed;
    } catch (const std::bad_alloc&) {
        logOutOfMemory(L"writeTempFiles");
        m_failed = true;
        return false;
    }
}

template <typename PointT>
bool VoxelOctreeCreator<PointT>::writeNodeFile() const
{
    const std::vector<PointT>& points = *m_points;
    std::vector<unsigned char> bytes(VoxelInteriorNode::kSerializedSize * m_nodeWords.size() +
                                     VoxelLeafNode::kSerializedSize * points.size());
    unsigned char* out = bytes.data();
    for (std::uint32_t word : m_nodeWords) {
        ScanBytes::putU32(out, word);
        out += VoxelInteriorNode::kSerializedSize;
    }
    const QBVector3T<double>& minimum = m_root->box.getMin();
    for (const PointT& point : points) {
        const std::uint64_t first = static_cast<std::uint64_t>(storedOffset(point.x, minimum.x)) |
                                    static_cast<std::uint64_t>(storedOffset(point.y, minimum.y)) << 18 |
                                    static_cast<std::uint64_t>(storedOffset(point.z, minimum.z)) << 36 |
                                    static_cast<std::uint64_t>(point.lidarClassification) << 54;
        const std::uint64_t second =
            static_cast<std::uint64_t>(point.rgba[0]) << 24 |
            static_cast<std::uint64_t>(point.rgba[1]) << 16 | static_cast<std::uint64_t>(point.rgba[2]) << 8 |
            static_cast<std::uint64_t>(point.rgba[3]) |
            (static_cast<std::uint64_t>(point.normalIndex) & VoxelLeafNode::kNormalMask) << 32 |
            (static_cast<std::uint64_t>(point.primitiveClass) & VoxelLeafNode::kPrimitiveMask) << 46;
        ScanBytes::putU64(out, first);
        ScanBytes::putU64(out + 8, second);
        out += VoxelLeafNode::kSerializedSize;
    }
    return writeWholeFile(m_nodeFilePath, bytes.data(), bytes.size());
}

template <typename PointT>
bool VoxelOctreeCreator<PointT>::writeSegmentIdFile() const
{
    const std::vector<PointT>& points = *m_points;
    std::vector<unsigned char> bytes(2 * points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        ScanBytes::putU16(bytes.data() + 2 * i, points[i].segmentId);
    }
    return writeWholeFile(m_segmentIdFilePath, bytes.data(), bytes.size());
}

template <typename PointT>
bool VoxelOctreeCreator<PointT>::writeTimeStampFile() const
{
    const std::vector<std::uint64_t>& stamps = *m_timeStamps;
    std::vector<unsigned char> bytes(8 * stamps.size());
    for (std::size_t i = 0; i < stamps.size(); ++i) {
        ScanBytes::putU64(bytes.data() + 8 * i, stamps[i]);
    }
    return writeWholeFile(m_timeStampFilePath, bytes.data(), bytes.size());
}

template class VoxelOctreeCreator<BasicOctreeImportPoint>;

} // namespace Marvane::Tessaline::SDK::Engine
