// The temporary selection rebuilt after a change of the limit box: each operand keeps its flag and
// its selections, which take the new box's planes.

#include "filters/internal/FilterLog.h"
#include <tessaline/core/QBEngineState.h>
#include <tessaline/core/ekFace.h>
#include <tessaline/core/ekLimitBox.h>
#include <tessaline/filters/OperationTree.h>
#include <tessaline/filters/PointTempSelectionManger.h>
#include <tessaline/filters/ekPointSelect.h>
#include <tessaline/filters/ekPointSelectionManager.h>
#include <tessaline/project/PointCloudProject.h>

#include <common/QBPlane.h>

#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

// The region value the selections of a rebuilt temporary selection carry.
constexpr int kTempSelectionLayerIndex = 62;

// Every selection leaf of the subtree takes the planes and the region value (an explicit work
// list: an operand may be a deep subtree).
void retargetSelections(OperationTreeNode* root, const std::vector<QBPlane>& planes)
{
    std::vector<OperationTreeNode*> work;
    if (root != nullptr) {
        work.push_back(root);
    }
    while (!work.empty()) {
        OperationTreeNode* node = work.back();
        work.pop_back();
        if (node->isLeaf()) {
            if (auto* selection = dynamic_cast<ekPointSelect*>(node->getImpFilter()); selection != nullptr) {
                selection->setLimitBoxPlanes(planes);
                selection->setLayerIndex(kTempSelectionLayerIndex);
            }
            continue;
        }
        if (node->getLeftChild() != nullptr) {
            work.push_back(node->getLeftChild());
        }
        if (node->getRightChild() != nullptr) {
            work.push_back(node->getRightChild());
        }
    }
}

} // namespace

void PointTempSelectionManger::updateWithLimitBoxChange(QBEngineState* state, ekLimitBox* limitBox)
{
    if (m_tree->isEmpty()) {
        return;
    }
    if (state == nullptr || state->getPointSelectionManager() == nullptr) {
        logFilterError(
            L"PointTempSelectionManger::updateWithLimitBoxChange(): expected an engine state with a "
            L"selection manager, got none");
        return;
    }
    std::vector<QBPlane> planes;
    for (int i = 0; limitBox != nullptr && i < ekPointSelect::kLimitBoxPlaneCount; ++i) {
        const ekFace* face = limitBox->getFaceAt(i);
        if (face == nullptr) {
            break;
        }
        planes.push_back(face->getPlane());
    }
    if (planes.size() != static_cast<std::size_t>(ekPointSelect::kLimitBoxPlaneCount)) {
        logFilterError(
            L"PointTempSelectionManger::updateWithLimitBoxChange(): expected a limit box of six faces, "
            L"got " +
            std::to_wstring(limitBox == nullptr ? 0 : planes.size()));
        return;
    }

    // Each operand as a tree of its own, oldest first: a copy of the whole tree without the
    // newer operands, and without the older part (the left-most operand has none).
    const std::vector<OperationTreeNode::OperationFlag> flags = getSelectionListOperationFlag();
    const std::size_t count = leftEdgeOperands().size();
    std::vector<OperationTree> operands(count);
    for (std::size_t k = 0; k < count; ++k) {
        OperationTree& piece = operands[k];
        piece = *m_tree;
        for (std::size_t newer = count - 1; newer > k; --newer) {
            piece.popNode();
        }
        if (k > 0) {
            piece.popLeftNode();
        }
        retargetSelections(piece.getRootNode(), planes);
    }

    const OperationTree old(*m_tree);
    clear();
    const ekPointSelectionManager& manager = *state->getPointSelectionManager();
    PointCloudProject* project = state->getPointCloudProject();
    // The old selection's points lose their bits.
    if (project != nullptr) {
        manager.applySelectionEffect(*project, &old, nullptr, false);
    }
    for (std::size_t k = 0; k < count; ++k) {
        if (k == 0) {
            *m_tree = operands[0];
        } else {
            m_tree->mergeTree(operands[k],
                              k - 1 < flags.size() ? flags[k - 1] : OperationTreeNode::OPERATION_UNION);
        }
    }
    // The rebuilt selection's points get theirs.
    if (project != nullptr) {
        manager.applySelectionEffect(*project, m_tree.get(), nullptr, false);
    }
}

} // namespace Marvane::Tessaline::SDK::Engine
