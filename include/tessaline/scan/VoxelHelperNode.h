#pragma once

// One node of the octree that VoxelOctreeCreator builds over a container's cell box. The tree
// holds point indices into the builder's point list, never copies of the points. A node owns its
// children; deleting a node deletes its subtree.

#include <tessaline/Export.h>

#include <common/QBBox.h>
#include <common/QBVector3T.h>
#include <common/QBVector4T.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API VoxelHelperNode {
public:
    static constexpr int kChildCount = 8;

    VoxelHelperNode() = default;
    // Deletes the children, then releases the point list.
    virtual ~VoxelHelperNode();
    VoxelHelperNode(const VoxelHelperNode&) = delete;
    VoxelHelperNode& operator=(const VoxelHelperNode&) = delete;

    // A node made while an octree builder works comes from that builder's node pool, any other
    // from the heap; deleting either releases it where it came from.
    static void* operator new(std::size_t size);
    static void operator delete(void* node, std::size_t size) noexcept;

    // The octant of `point` in `box` and that octant's cell: bit 0 of the octant is set when the
    // point lies in the upper half in x (x >= the centre's x, so a point on a centre plane goes
    // upper), bit 1 in y, bit 2 in z. The child cell runs from the centre to the box's maximum on
    // each upper axis and from the box's minimum to the centre on each lower one.
    static int childBox(const QBBox& box, const QBVector3T<double>& point, QBBox& child)
    {
        const QBVector3T<double>& low = box.getMin();
        const QBVector3T<double>& high = box.getMax();
        const QBVector3T<double> centre = (low + high) * 0.5;
        const int octant =
            (point.x >= centre.x ? 1 : 0) | (point.y >= centre.y ? 2 : 0) | (point.z >= centre.z ? 4 : 0);
        child = QBBox({(octant & 1) != 0 ? centre.x : low.x, (octant & 2) != 0 ? centre.y : low.y,
                       (octant & 4) != 0 ? centre.z : low.z},
                      {(octant & 1) != 0 ? high.x : centre.x, (octant & 2) != 0 ? high.y : centre.y,
                       (octant & 4) != 0 ? high.z : centre.z});
        return octant;
    }
    // The octant alone.
    static int octantOf(const QBBox& box, const QBVector3T<double>& point)
    {
        const QBVector3T<double> centre = (box.getMin() + box.getMax()) * 0.5;
        return (point.x >= centre.x ? 1 : 0) | (point.y >= centre.y ? 2 : 0) | (point.z >= centre.z ? 4 : 0);
    }

    // Null for the root.
    VoxelHelperNode* parent = nullptr;
    // Owned, indexed by octant.
    VoxelHelperNode* children[kChildCount] = {};
    // Carried for the node layout; the builder does not use them.
    std::uint32_t unusedWord = 0;
    QBVector4T<std::uint8_t> unusedColour;
    std::uint32_t unusedCount = 0;
    QBBox box;
    // The parent's depth + 1; the root is 0.
    std::uint32_t depth = 0;
    // Indices into the builder's points.
    std::vector<std::uint32_t> pointIndices;
    bool leaf = false;
    // After the level build: a leaf's point index, an interior node's first child's position in
    // the next level.
    int representative = -1;
    std::uint32_t childCount = 0;
};

} // namespace Marvane::Tessaline::SDK::Engine
