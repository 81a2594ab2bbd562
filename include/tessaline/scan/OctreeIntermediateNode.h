#pragma once

// The summary of one container's rebuilt octree: what VoxelOctreeCreator::writeTempFiles counts
// (points, levels, per-level interior and leaf nodes, the block's byte size) and what the caller
// adds point by point (the points' bounds, a colour, the last point's words). The scan rewrite
// turns it into the container's voxel record with makeVoxelFileRecord.
//
// The template is instantiated once, for BasicOctreeImportPoint, in the engine library.

#include <tessaline/Export.h>
#include <tessaline/scan/BasicOctreeImportPoint.h>

#include <common/QBBox.h>
#include <common/QBVector4T.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

class OctreeLeafSaveData;

template <typename PointT>
class TESSALINE_ENGINE_API OctreeIntermediateNode {
public:
    static constexpr int kMaxLevels = 32;
    static constexpr int kChildCount = 8;

    OctreeIntermediateNode() = default;
    // Deletes each child through its virtual destructor and releases the point lists.
    virtual ~OctreeIntermediateNode();
    OctreeIntermediateNode(const OctreeIntermediateNode&) = delete;
    OctreeIntermediateNode& operator=(const OctreeIntermediateNode&) = delete;

    // The first point's colour, then for each further point every channel := (old + new) / 2 in
    // integers: a running pairwise mean that weighs later points more (100, 200, 0 give 75). The
    // last point's normal index and segment id, and its classification and the three bytes after
    // it, replace the words below; the points box grows by the position; added points + 1.
    void addPoint(const PointT& point);

    // Owned; null in this system.
    OctreeIntermediateNode* children[kChildCount] = {};
    QBBox pointsBox;
    // Set by the caller: the container's cell.
    QBBox cellBox;
    // Set by the caller.
    std::wstring name;
    // Empty in this system.
    std::vector<std::vector<PointT>> pointLists;
    std::uint32_t interiorNodesPerLevel[kMaxLevels] = {};
    std::uint32_t leafNodesPerLevel[kMaxLevels] = {};
    std::uint32_t pointCount = 0;
    // 4 x node words + 16 x points.
    std::uint32_t dataSize = 0;
    std::uint32_t levelCount = 0;
    std::uint64_t addedPoints = 0;
    QBVector4T<std::uint8_t> colour;
    // The last added point's normal index (low 16 bits) and segment id (high 16 bits).
    std::uint32_t normalAndSegment = 0;
    // The last added point's lidar classification (low byte), its two spare bytes and its
    // primitive class (high byte).
    std::uint32_t classificationWord = 0;
    int unusedIndex = -1;
};

extern template class OctreeIntermediateNode<BasicOctreeImportPoint>;

// Fills a voxel record from one rebuilt container: svoBound := the cell box, pointsBound := the
// points box, numLevels, numPoints and containerDataSize := the level count, point count and data
// size, and the two per-level arrays := the node's per-level counts, interior counts first.
TESSALINE_ENGINE_API void makeVoxelFileRecord(OctreeLeafSaveData& record,
                                              const OctreeIntermediateNode<BasicOctreeImportPoint>& node);

} // namespace Marvane::Tessaline::SDK::Engine
