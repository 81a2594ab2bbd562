#pragma once

// The temporary selection: the selections the user is building before assigning them to a layer
// or to the deletion, as one operation tree, and the statistics the selection effect computes
// about it (whether it holds points one may select, whether it overlaps existing layers, and
// which). It is neither saved nor loaded.
//
// The operand list of the tree: along its left edge from the oldest to the newest operand (the
// left-most leaf, then the right child of each inner node on the left edge from the bottom up);
// an operand that is not a single point-selection leaf gives a null entry.
//
// Threads: the host's thread changes it while no loader pass runs.

#include <tessaline/Export.h>
#include <tessaline/filters/OperationTreeNode.h>

#include <memory>
#include <set>
#include <vector>

class QBTransform;

namespace Marvane::Tessaline::SDK::Engine {

class OperationTree;
class QBEngineState;
class VoxelTreeRunTime;
class ekLimitBox;
class ekPointSelect;

class TESSALINE_ENGINE_API PointTempSelectionManger {
public:
    // An empty tree, both flags false, no overlap indices.
    PointTempSelectionManger();
    // The flags, the set and a deep copy of the tree.
    PointTempSelectionManger(const PointTempSelectionManger& other);
    PointTempSelectionManger& operator=(const PointTempSelectionManger& other);
    ~PointTempSelectionManger();

    // Appends a clone of the selection (the first becomes the root whatever the flag).
    void addSelectionNode(const ekPointSelect& selection, OperationTreeNode::OperationFlag flag);
    // Removes the newest operand.
    void popSelectionNode();
    // Empties the tree and the set, clears both flags.
    void clear();
    bool isEmpty() const;
    // Empties the tree, then takes a deep copy of the given one's nodes.
    void setImpOperationTree(const OperationTree& tree);
    const OperationTree& getImpOperationTree() const { return *m_tree; }
    void updateSelectionVolumeByOffset(const QBTransform& offset);

    bool getHasPointInTempSelection() const { return m_hasPointInTempSelection; }
    void setHasPointInTempSelection(bool has) { m_hasPointInTempSelection = has; }
    bool getHasOverlapWithExistingLayers() const { return m_hasOverlapWithExistingLayers; }
    void setHasOverlapWithExistingLayers(bool has) { m_hasOverlapWithExistingLayers = has; }
    void addOverlayLayerIndices(int index) { m_overlapLayerIndices.insert(index); }
    void setOverlapLayerIndices(const std::set<int>& indices) { m_overlapLayerIndices = indices; }
    // Ascending.
    std::vector<int> getOverlapLayerIndices() const;
    std::set<int> getOverlapLayerIndicesSet() const { return m_overlapLayerIndices; }
    // Empties the set and clears both flags; the tree stays.
    void resetStatisticInfo();

    // The operand list, oldest first (owned by the tree).
    std::vector<const ekPointSelect*> getSelectionList() const;
    // The flags of the inner nodes on the left edge, oldest first: entry i is the flag operand
    // i + 1 was appended with.
    std::vector<OperationTreeNode::OperationFlag> getSelectionListOperationFlag() const;
    // The visible flag of each operand's first record of the scan.
    void setPointCloudEditTreeVisibility(const VoxelTreeRunTime* scan, bool visible);
    // The half-thickness of every plane operand and of the plane members of every multi operand
    // (not those nested deeper).
    void updatePlaneSelection(double thickness);
    // After the host changed the active limit box: every operand is rebuilt with the box's six
    // face planes (each selection of it copied, carrying the planes and the region value 62) and
    // appended with its own flag; the statistics are reset, and the selection effect is applied
    // with the old tree and then with the rebuilt one as filters (no layer list, deletion not
    // tested again), so the points' temporary-selection bits follow the new box. Nothing for an
    // empty tree. A null state, or a limit box without six faces, is logged and changes nothing.
    void updateWithLimitBoxChange(QBEngineState* state, ekLimitBox* limitBox);

private:
    OperationTree& tree() { return *m_tree; }
    // The operands along the left edge, oldest first (non-constant: their selections may change).
    std::vector<OperationTreeNode*> leftEdgeOperands();

    std::unique_ptr<OperationTree> m_tree;
    bool m_hasOverlapWithExistingLayers = false;
    bool m_hasPointInTempSelection = false;
    std::set<int> m_overlapLayerIndices;
};

} // namespace Marvane::Tessaline::SDK::Engine
