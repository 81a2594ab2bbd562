/*
 * Collects what an import node knows about its points and copies a finished node's totals into the
 * record stored in the voxel table. Each added point updates a running colour, the packed
 * attribute words and the points' bounding box. makeVoxelFileRecord then carries the boxes, counts
 * and per-level node counts over.
 */
#include <tessaline/scan/OctreeIntermediateNode.h>
#include <tessaline/scan/OctreeLeafSaveData.h>

#include <common/QBVector3T.h>

#include <algorithm>

namespace Marvane::Tessaline::SDK::Engine {

// A node owns its children, so deleting one deletes the whole subtree recursively. A child must
// therefore be allocated with new and have one parent.
template <typename PointT>
OctreeIntermediateNode<PointT>::~OctreeIntermediateNode()
{
    for (OctreeIntermediateNode*& child : children) {
        delete child;
        child = nullptr;
    }
}

template <typename PointT>
void OctreeIntermediateNode<PointT>::addPoint(const PointT& point)
{
    const QBVector4T<std::uint8_t> added(point.rgba[0], point.rgba[1], point.rgba[2], point.rgba[3]);
    // The first point sets the colour; later ones are averaged with the current value, so recent
    // points weigh more. Red values 200, 100, 0 give 200, 150, 75, not the mean of 100. The sums
    // are computed as int, so 255 + 255 does not wrap.
    if (addedPoints == 0) {
        colour = added;
    } else {
        colour = QBVector4T<std::uint8_t>(static_cast<std::uint8_t>((colour.x + added.x) / 2),
                                          static_cast<std::uint8_t>((colour.y + added.y) / 2),
                                          static_cast<std::uint8_t>((colour.z + added.z) / 2),
                                          static_cast<std::uint8_t>((colour.w + added.w) / 2));
    }
    // Overwritten by each point, so the last one added decides. Normal index 0x0012 with segment 3
    // gives 0x00030012.
    normalAndSegment =
        static_cast<std::uint32_t>(point.normalIndex) | static_cast<std::uint32_t>(point.segmentId) << 16;
    // Also taken from the last point: lidar class 2 and primitive class 5 with zero reserved bytes
    // give 0x05000002.
    classificationWord = static_cast<std::uint32_t>(point.lidarClassification) |
                         static_cast<std::uint32_t>(point.reserved[0]) << 8 |
                         static_cast<std::uint32_t>(point.reserved[1]) << 16 |
                         static_cast<std::uint32_t>(point.primitiveClass) << 24;
    pointsBox.updateBounds(QBVector3T<double>(point.x, point.y, point.z));
    ++addedPoints;
}

// The member bodies are in this source file, so a further point type needs its own instantiation
// here to link.
template class OctreeIntermediateNode<BasicOctreeImportPoint>;

void makeVoxelFileRecord(OctreeLeafSaveData& record,
                         const OctreeIntermediateNode<BasicOctreeImportPoint>& node)
{
    // svoBound is the node's cell, while pointsBound is the box grown around the points actually
    // added.
    record.svoBound = node.cellBox;
    record.pointsBound = node.pointsBox;
    record.numLevels = static_cast<std::int32_t>(node.levelCount);
    record.numPoints = static_cast<std::int32_t>(node.pointCount);
    record.containerDataSize = static_cast<std::int32_t>(node.dataSize);
    std::copy(std::begin(node.interiorNodesPerLevel), std::end(node.interiorNodesPerLevel),
              std::begin(record.interiorNodesPerLevel));
    std::copy(std::begin(node.leafNodesPerLevel), std::end(node.leafNodesPerLevel),
              std::begin(record.leafNodesPerLevel));
}

} // namespace Marvane::Tessaline::SDK::Engine
