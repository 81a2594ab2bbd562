// ekSvoTree: the leaf-depth probe and the cutting of the tree into render blocks.

#include <tessaline/scan/ekSvoTree.h>

#include <utility/QBLog.h>
#include <utility/QBStringUtils.h>

#include <deque>

namespace Marvane::Tessaline::SDK::Engine {
namespace {

// Bounds the halving loop in preLoadNodes(): an infinite extent stays infinite however often it is
// halved.
constexpr int kMaxBlockDepthHalvings = 64;

void logError(const std::wstring& text)
{
    QBLog::getLogFile()->addMessage(L"Error --> " + text, true);
}

// The cube of octant i: per axis the lower half when bit (0 x, 1 y, 2 z) is clear, else the upper.
QBBox octantCube(const QBBox& cube, int octant)
{
    // For a cube from 0 to 2 on each axis, octant 5 (binary 101) takes the upper half in x and z
    // and the lower in y: from (1, 0, 1) to (2, 1, 2).
    const QBVector3T<double> centre = cube.getCenter();
    QBVector3T<double> minimum = cube.getMin();
    QBVector3T<double> maximum = cube.getMax();
    for (int axis = 0; axis < 3; ++axis) {
        if ((octant >> axis & 1) != 0) {
            minimum[static_cast<std::size_t>(axis)] = centre[static_cast<std::size_t>(axis)];
        } else {
            maximum[static_cast<std::size_t>(axis)] = centre[static_cast<std::size_t>(axis)];
        }
    }
    return QBBox(minimum, maximum);
}

// One queued step of the cut. The node is held by value because its slice may be unloaded while
// the entry waits.
struct WalkEntry {
    ekSVOStorageNode node;
    QBBox cube;
    int depth = 0;
};

} // namespace

// Follows the first existing child from the root down and takes the depth reached as that of the
// leaves, which holds for the tree only if its leaves all lie equally deep. On a failed read
// m_leafDepth keeps its old value. All slices are unloaded at the end, including any that were
// resident before the call.
bool ekSvoTree::calculateLeafDepth()
{
    const ekSVOStorageNode* root = getRootNode();
    if (root == nullptr) {
        logError(L"ekSvoTree::calculateLeafDepth() The root cannot be read");
        unLoadAllSlices();
        return false;
    }
    ekSVOStorageNode node = *root;
    int depth = 0;
    bool walked = true;
    while (!node.isLeaf()) {
        const std::uint8_t bits = node.getChildBits();
        // With no bit set, the search below would never find an octant and would not end. The walk
        // then counts as done, but m_leafDepth is not changed.
        if (bits == 0) {
            break;
        }
        int octant = 0;
        // Finds the lowest set bit: child bits 00010100 give octant 2.
        while ((bits >> octant & 1) == 0) {
            ++octant;
        }
        // The depth limit ends a walk whose references lead back to an earlier node; it is handled
        // like a child that cannot be read.
        const ekSVOStorageNode* child = depth < kMaxWalkDepth ? getChildNode(node, octant) : nullptr;
        if (child == nullptr) {
            logError(L"ekSvoTree::calculateLeafDepth() The node at depth " + std::to_wstring(depth + 1) +
                     L" on the way to a leaf cannot be read");
            walked = false;
            break;
        }
        node = *child;
        ++depth;
    }
    if (walked && node.isLeaf()) {
        m_leafDepth = depth;
    }
    unLoadAllSlices();
    return walked;
}

// Cuts the tree into render blocks, breadth first. A node becomes a block when its cube is no
// larger than blockSize, when it is a leaf or when it lies at the block depth; otherwise its
// children are queued. A positive blockSize decides the block depth and the depth argument is
// ignored.
void ekSvoTree::preLoadNodes(float blockSize, int depth)
{
    m_cutCounter = 0;
    const ekSVOStorageNode* root = getRootNode();
    if (root == nullptr) {
        logError(L"ekSvoTree::preLoadNodes() The root cannot be read");
        unLoadAllSlices();
        return;
    }

    if (blockSize > 0.0f) {
        auto extent = static_cast<float>(getBoundingBox().getSize().x);
        int halvings = 0;
        // An edge of 10 m and a block size of 3 m go 10, 5, 2.5: two halvings, so blocks are cut
        // at depth 2 with an edge of 2.5 m.
        while (extent > blockSize && halvings < kMaxBlockDepthHalvings) {
            extent *= 0.5f;
            ++halvings;
        }
        m_blockDepth = halvings;
    } else {
        m_blockDepth = depth;
    }

    // Every node of the file is visited at most once; more visits than the file has slots means
    // its references form a cycle.
    const long long maxVisits = static_cast<long long>(m_sliceCount) * ekRunTimeSlice::kNodesPerSlice;
    // Counted in 64 bits, like the limit, which is a product of slices and nodes per slice.
    long long visits = 0;
    bool stopped = false;
    std::deque<WalkEntry> queue;
    queue.push_back({*root, getBoundingBox(), 0});
    while (!queue.empty()) {
        WalkEntry entry = std::move(queue.front());
        queue.pop_front();
        if (++visits > maxVisits) {
            stopped = true;
            break;
        }
        const bool expand = entry.cube.getSize().x > static_cast<double>(blockSize) && !entry.node.isLeaf() &&
                            entry.depth != m_blockDepth;
        if (expand && entry.depth >= kMaxWalkDepth) {
            stopped = true;
            break;
        }
        if (expand) {
            for (int octant = 0; octant < 8 && !stopped; ++octant) {
                if (!entry.node.hasChild(octant)) {
                    continue;
                }
                const ekSVOStorageNode* child = getChildNode(entry.node, octant);
                if (child == nullptr) {
                    // One unreadable child ends the whole cut, not just its branch. Blocks made so
                    // far are kept, and the entries still queued are dropped.
                    stopped = true;
                    break;
                }
                queue.push_back({*child, octantCube(entry.cube, octant), entry.depth + 1});
            }
            if (stopped) {
                break;
            }
            // Checked only after all children of the node have been copied into the queue, so no
            // pointer into a slice is still in use. Later lookups load what they need again.
            if (m_residentSliceCount >= kMaxResidentSlicesWhileCutting) {
                unLoadAllSlices();
            }
            continue;
        }
        const QBVector3T<double> centre = entry.cube.getCenter();
        m_renderBlockCentres.push_back(QBVector3T<float>(centre));
        // Taken before the block is appended, so the id is the first id plus the block's own
        // index. Centres, ids and blocks are appended together and share that index.
        m_renderBlockIds.push_back(static_cast<float>(kFirstRenderBlockId + m_renderBlocks.size()));
        auto block = std::make_unique<ekSVORenderLeafNode>();
        block->tree = this;
        block->root = entry.node;
        block->localBox = entry.cube;
        block->depth = static_cast<std::uint32_t>(entry.depth);
        // Needs the fields set above: root for colour and normal, localBox for the coordinates,
        // and tree for the clamping report.
        block->reset();
        m_renderBlocks.push_back(std::move(block));
    }
    unLoadAllSlices();
    if (stopped) {
        logError(L"ekSvoTree::preLoadNodes() A node of the tree cannot be read; the walk stopped with " +
                 std::to_wstring(m_renderBlocks.size()) + L" render blocks");
    }

    QBLog* log = QBLog::getLogFile();
    log->addMessage(L"Loaded File: " + m_fileName, true);
    log->addMessage(
        QBStringUtils::format("Amount of render blocks %d", static_cast<int>(m_renderBlocks.size())), true);
    if (!m_renderBlocks.empty()) {
        log->addMessage(QBStringUtils::format("Render block dimension %3f meter",
                                              m_renderBlocks.front()->localBox.getSize().x),
                        true);
    }
    // The blocks have only their local boxes so far; this gives them world boxes and centres, also
    // after a cut that stopped early.
    updateAll();
}

} // namespace Marvane::Tessaline::SDK::Engine
