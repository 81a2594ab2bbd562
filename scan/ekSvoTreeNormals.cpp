// ekSvoTree: the normal pass over the leaves, normal insertion along a point's path, and the
// write-back of slices and of the flags word into the file.

#include <tessaline/scan/ekSvoTree.h>

#include <common/NormalUtils.h>
#include <common/QBMemoryMapFile.h>
#include <common/QBTransform.h>
#include <utility/QBLog.h>

#include <cmath>
#include <deque>

namespace Marvane::Tessaline::SDK::Engine {
namespace {

// Leaf centres collected before a batch is processed. The test is for more than this number, so a
// batch runs at 10,001 points.
constexpr std::size_t kNormalBatchPoints = 10'000;
// Looked at only after a batch, so the resident count can pass it while leaves are being
// collected.
constexpr int kMaxResidentSlicesInNormalPass = 200;
// The header offset of the flags word.
constexpr long long kFlagsOffset = 189;
// In version 2 the flags word lies 8 bytes earlier.
constexpr long long kFlagsOffsetVersion2 = 181;

void logError(const std::wstring& text)
{
    QBLog::getLogFile()->addMessage(L"Error --> " + text, true);
}

QBBox octantBox(const QBBox& cube, int octant)
{
    const QBVector3T<double> centre = cube.getCenter();
    QBVector3T<double> minimum = cube.getMin();
    QBVector3T<double> maximum = cube.getMax();
    for (std::size_t axis = 0; axis < 3; ++axis) {
        // Bit 0 selects x, bit 1 y and bit 2 z, so octant 6 (binary 110) is the lower half in x
        // and the upper in y and z.
        if ((octant >> axis & 1) != 0) {
            minimum[axis] = centre[axis];
        } else {
            maximum[axis] = centre[axis];
        }
    }
    return QBBox(minimum, maximum);
}

} // namespace

QBVector4T<std::uint8_t> ekSvoTree::decodeNormal(QBVector3T<float> normal)
{
    const auto channel = [](float value) {
        // Maps -1, 0 and 1 to 0, 127 and 254, and 0.5 to 190 after truncation. Nothing is clamped,
        // so components have to lie within -1 to 1: converting a float that does not fit the byte
        // is undefined. The fourth component is not set here.
        return static_cast<std::uint8_t>(std::trunc(value * 127.0f + 127.0f));
    };
    QBVector4T<std::uint8_t> bytes;
    bytes.x = channel(normal.x);
    bytes.y = channel(normal.y);
    bytes.z = channel(normal.z);
    return bytes;
}

QBVector3T<float> ekSvoTree::getNormal(const QBVector3T<float>& /*point*/,
                                       const std::vector<ekOctreeTraversalNode>& /*neighbours*/, int)
{
    // No plane fit in this reader: the pass re-encodes the normals the nodes hold.
    return QBVector3T<float>();
}

// Walks from the root towards the leaf that holds the point and updates the normal of each node it
// passes, so coarse levels receive one as well. The walk ends at a leaf, at a node that cannot be
// read, or where no existing child holds the point; nodes already passed keep their change. The
// result is true in each of these cases.
bool ekSvoTree::insertNormalIntoTree(const QBVector3T<float>& normal, const QBVector3T<float>& point)
{
    ekSVOStorageNode* node = mutableNodeAt(loadSlice(0), 0);
    QBBox box = getBoundingBox();
    for (int depth = 0; node != nullptr && depth <= kMaxWalkDepth; ++depth) {
        const int index = node->getNormal();
        QBVector3T<float> blended = normal;
        // Index 0 is taken as no normal yet, and the new one is stored as it is. Otherwise old and
        // new are averaged, so the latest point weighs as much as all earlier ones together: a, b,
        // c give a/4 + b/4 + c/2 before rounding to an index.
        if (index != 0) {
            const QBVector3T<float> current = NormalUtils::normalForIndex(index);
            blended = QBVector3T<float>((current.x + normal.x) * 0.5f, (current.y + normal.y) * 0.5f,
                                        (current.z + normal.z) * 0.5f);
        }
        node->setNormal(NormalUtils::indexForNormal(blended));
        if (node->isLeaf()) {
            break;
        }
        int octant = -1;
        QBBox childBox;
        for (int i = 0; i < 8; ++i) {
            if (!node->hasChild(i)) {
                continue;
            }
            childBox = octantBox(box, i);
            // The first existing octant whose box accepts the point is taken; if two boxes accept
            // it, the lower octant wins.
            if (childBox.pointInBox(point)) {
                octant = i;
                break;
            }
        }
        if (octant < 0) {
            break;
        }
        const std::uint8_t bits = node->getChildBits();
        const std::uint16_t offset = node->getOffsetInSlice();
        node = mutableNodeAt(loadSlice(node->getSliceId()), childIndex(bits, offset, octant));
        box = childBox;
    }
    return true;
}

ekSVOStorageNode* ekSvoTree::mutableNodeAt(ekRunTimeSlice* slice, int index)
{
    // Writes through this pointer change the resident slice only. They reach the file through
    // writeSliceToDisk(), which has to run before the slice is unloaded.
    return const_cast<ekSVOStorageNode*>(nodeInSlice(slice, index));
}

bool ekSvoTree::writeSliceToDisk(int index)
{
    ekRunTimeSlice* slice = getSlice(index);
    // The slots are written in their plain form, so a compressed slice is refused, as is one that
    // is not in memory.
    if (slice == nullptr || !slice->getLoaded() || slice->isCompressed() || slice->getNodeList() == nullptr) {
        return false;
    }
    QBMemoryMapFile file{QBString(m_fileName)};
    if (!file.createFileHandle(false)) {
        return false;
    }
    // The slot array is written whole where the slice lies; a failed write is a failure too.
    const long long bytes = static_cast<long long>(slice->getNodeCount()) * ekSVOStorageNode::kBytes;
    // The seek has to succeed before anything is written; otherwise the slots would land at the
    // wrong place in the file.
    return file.setFilePointer(static_cast<long long>(slice->getFileOffset())) >= 0 &&
           file.writeFile(slice->getNodeList(), static_cast<int>(bytes));
}

int ekSvoTree::writeSlicesToDisk()
{
    for (int i = 0; i < static_cast<int>(m_slices.size()); ++i) {
        if (m_slices[static_cast<std::size_t>(i)]->getLoaded()) {
            writeSliceToDisk(i);
        }
    }
    // The number of slice records, not of slices written. A failed write does not show here;
    // writeResidentSlicesBack() reports it.
    return static_cast<int>(m_slices.size());
}

bool ekSvoTree::writeResidentSlicesBack()
{
    bool written = true;
    for (int i = 0; i < static_cast<int>(m_slices.size()); ++i) {
        if (m_slices[static_cast<std::size_t>(i)]->getLoaded() && !writeSliceToDisk(i)) {
            // The loop goes on after a failure, so the remaining slices still reach the file.
            written = false;
        }
    }
    return written;
}

// Works in two passes: first a normal is found for each point, then all are inserted. With
// unloadSlices set, the searches may drop slices, and inserting between them could lose normals
// not yet written.
void ekSvoTree::processNormalBatch(std::vector<QBVector3T<float>>& batch, int minimumNeighbours,
                                   float firstRadius, float growth, bool unloadSlices)
{
    const QBBox worldBounds = getBoundingBox().getTransformed(getTransform());
    std::vector<QBVector3T<float>> normals(batch.size());
    for (std::size_t i = 0; i < batch.size(); ++i) {
        // With no minimum there is no search, and the point's default normal is what gets
        // inserted.
        if (minimumNeighbours <= 0) {
            continue;
        }
        std::vector<ekOctreeTraversalNode> neighbours;
        float radius = firstRadius;
        while (true) {
            // Grown before the first search, so firstRadius itself is never tried: 0.02 with
            // growth 4 searches 0.08, then 0.32, then 1.28.
            radius *= growth;
            neighbours = getNeigbours(batch[i], radius, unloadSlices);
            if (static_cast<int>(neighbours.size()) >= minimumNeighbours) {
                break;
            }
            // A cube that already covers the whole tree finds no more leaves: a tree with fewer
            // leaves than asked would otherwise grow it for ever.
            const double half = radius / 2.0;
            const QBBox cube(QBVector3T<double>(batch[i]) - QBVector3T<double>(half, half, half),
                             QBVector3T<double>(batch[i]) + QBVector3T<double>(half, half, half));
            // Also ends the loop where growing cannot help: a radius of zero stays zero when
            // multiplied, and one that overflows becomes infinite.
            if (!std::isfinite(radius) || radius <= 0.0f || cube.contains(worldBounds)) {
                break;
            }
        }
        // A plane needs at least three points; with fewer, the default normal stays.
        if (neighbours.size() >= 3) {
            normals[i] = getNormal(batch[i], neighbours, minimumNeighbours);
        }
    }
    for (std::size_t i = 0; i < batch.size(); ++i) {
        insertNormalIntoTree(normals[i], batch[i]);
    }
    // Emptied here so that the caller can go on filling the same vector.
    batch.clear();
}

// Collects the centres of all leaves breadth first, processes them in batches, writes the changed
// slices back and finally sets the flag in the file header. The order matters, because a reader
// takes the flag to mean that the normals are in the file. Compressed slices are refused at the
// start, since writeSliceToDisk() cannot store them.
bool ekSvoTree::calculateNormalsVoxelBased(int minimumNeighbours)
{
    if (m_slices.empty()) {
        logError(L"ekSvoTree::calculateNormalsVoxelBased(): expected a loaded tree, got none");
        return false;
    }
    if ((m_flags & kCompressedSlicesFlag) != 0) {
        logError(L"ekSvoTree::calculateNormalsVoxelBased() Normals cannot be written into compressed slices");
        return false;
    }
    const auto edge = static_cast<float>(getBoundingBox().getSize().x);
    const float firstRadius = getNodeSizeTableEntry(m_leafDepth) * edge * 2.0f;
    // Turns false on any failed read or write and decides at the end whether the flag may be set.
    bool written = true;

    // Every leaf's centre, in scan coordinates, breadth first.
    struct Entry {
        // A copy, so unloading slices does not harm queued entries. Its normal may be out of date
        // by the time it is read, but the walk uses only the child links and the leaf state;
        // insertion looks the node up again.
        ekSVOStorageNode node;
        QBBox box;
        int depth = 0;
    };
    std::vector<QBVector3T<float>> batch;
    const ekSVOStorageNode* root = getRootNode();
    if (root == nullptr) {
        return false;
    }
    // A sound tree has no more nodes than its slices have slots, so more visits than that mean
    // some node was reached twice.
    const long long maxVisits = static_cast<long long>(m_sliceCount) * ekRunTimeSlice::kNodesPerSlice;
    long long visits = 0;
    std::deque<Entry> queue{{*root, getBoundingBox(), 0}};
    while (!queue.empty()) {
        const Entry entry = queue.front();
        queue.pop_front();
        if (++visits > maxVisits || entry.depth > kMaxWalkDepth) {
            logError(
                L"ekSvoTree::calculateNormalsVoxelBased(): the tree's references repeat (a damaged file)");
            written = false;
            break;
        }
        if (entry.node.isLeaf()) {
            batch.push_back(QBVector3T<float>(entry.box.getCenter()));
            if (batch.size() > kNormalBatchPoints) {
                processNormalBatch(batch, minimumNeighbours, firstRadius, 4.0f, false);
                if (m_residentSliceCount > kMaxResidentSlicesInNormalPass) {
                    // The slices are written before they are unloaded, or their new normals would
                    // be lost. The call stands left of the && so that it runs even after an
                    // earlier failure.
                    written = writeResidentSlicesBack() && written;
                    unLoadAllSlices();
                }
            }
            continue;
        }
        for (int octant = 0; octant < 8; ++octant) {
            if (!entry.node.hasChild(octant)) {
                continue;
            }
            const ekSVOStorageNode* child = getChildNode(entry.node, octant);
            if (child == nullptr) {
                written = false;
                break;
            }
            queue.push_back({*child, octantBox(entry.box, octant), entry.depth + 1});
        }
        // The break above leaves only the octant loop; this one ends the walk.
        if (!written) {
            break;
        }
    }
    if (written) {
        // The last batch's searches unload every slice: what earlier insertions changed is
        // written first.
        written = writeResidentSlicesBack();
        processNormalBatch(batch, minimumNeighbours, firstRadius, 2.0f, true);
        // Stores what the last batch inserted, as the write before it covered the earlier batches
        // only.
        written = writeResidentSlicesBack() && written;
    }
    unLoadAllSlices();
    if (!written) {
        logError(L"ekSvoTree::calculateNormalsVoxelBased() The normals could not all be written to " +
                 m_fileName);
        return false;
    }

    // Only once every slice reached the file does the header say the normals are there.
    const std::uint32_t flags = m_flags | kNormalsComputedFlag;
    QBMemoryMapFile file{QBString(m_fileName)};
    const long long at = m_version == 2 ? kFlagsOffsetVersion2 : kFlagsOffset;
    // Split by hand, low byte first, so the file does not depend on the byte order of the machine:
    // 0x00000105 is written as 05 01 00 00.
    const unsigned char bytes[4] = {static_cast<unsigned char>(flags), static_cast<unsigned char>(flags >> 8),
                                    static_cast<unsigned char>(flags >> 16),
                                    static_cast<unsigned char>(flags >> 24)};
    // Open, seek and write run in this order, and the first failure skips the rest.
    if (!file.createFileHandle(false) || file.setFilePointer(at) < 0 || !file.writeFile(bytes, 4)) {
        logError(L"ekSvoTree::calculateNormalsVoxelBased() The flags cannot be written to " + m_fileName);
        return false;
    }
    // Changed only after the file has taken the word, so memory never claims normals that the
    // header does not.
    m_flags = flags;
    return true;
}

} // namespace Marvane::Tessaline::SDK::Engine
