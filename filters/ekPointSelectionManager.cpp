/*
 * Distributes point selections over region layers and a deletion region, each held as a tree of
 * union and subtract operations. Adding a selection cuts it out of the other open layers, takes
 * away what locked or hidden layers protect, and merges the remainder into the target. Each
 * addition leaves an undo record of the trees it changed, which removal uses to pop the same
 * operands again. These records hold raw tree pointers, so clearing everything or loading a
 * project drops them. Saving, loading and moving are passed on to the managers owned here, and the
 * analytics part just reads the trees.
 */
#include <tessaline/core/QBEngineState.h>
#include <tessaline/filters/EngineMultiSpatialFilter.h>
#include <tessaline/filters/GeometryVolumeFilter.h>
#include <tessaline/filters/OperationTree.h>
#include <tessaline/filters/OperationTreeNode.h>
#include <tessaline/filters/PointClipManager.h>
#include <tessaline/filters/PointClipNode.h>
#include <tessaline/filters/PointDeletionManager.h>
#include <tessaline/filters/PointRegionManager.h>
#include <tessaline/filters/PointTempSelectionManger.h>
#include <tessaline/filters/QBKeyValueEvent.h>
#include <tessaline/filters/ekLayer.h>
#include <tessaline/filters/ekPointSelect.h>
#include <tessaline/filters/ekPointSelectionManager.h>
#include <tessaline/projectfile/CqmpElements.h>
#include <tessaline/projectfile/SelectionLoadRecords.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <analytics/QBAnalyticsLog.h>
#include <common/QBString.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <sstream>

namespace Marvane::Tessaline::SDK::Engine {

// One addition, stored so that removeSelectionNode can take it back. The tree pointers are not
// owned and may outlive their layers, so holdsTree must confirm them before use; the root is
// merely compared.
struct ekPointSelectionManager::UndoRecord {
    struct Change {
        OperationTree* tree;
        const OperationTreeNode* root; // the root the addition left
        int operands;                  // how many operands it appended
    };
    int target;
    // Tells a null layer list, meaning all layers, from a list that is really empty. Both leave
    // the vector below empty.
    bool allLayers;
    std::vector<int> layers;
    std::vector<Change> changes;
};

ekPointSelectionManager::ekPointSelectionManager(QBEngineState* engineState)
    : m_engineState(engineState), m_clipManager(std::make_unique<PointClipManager>()),
      m_tempSelection(std::make_unique<PointTempSelectionManger>()),
      m_regionManager(std::make_unique<PointRegionManager>()),
      m_deletion(std::make_unique<PointDeletionManager>())
{
    if (m_engineState != nullptr) {
        m_clipManager->setPointCloudFilterOptions(m_engineState->getPointCloudFilterOptions());
    }
}

void ekPointSelectionManager::setPointCloudFilterOptions(const QBPointCloudFilterOptions& options)
{
    if (m_clipManager != nullptr) {
        m_clipManager->setPointCloudFilterOptions(options);
    }
}

ekPointSelectionManager::~ekPointSelectionManager()
{
    // Runs while all managers still exist, because clearing calls into three of them. The resets
    // afterwards fix the order in which they are destroyed.
    clearAllSelectionsAndLayers(true);
    m_tempSelection.reset();
    m_clipManager.reset();
    m_deletion.reset();
    m_regionManager.reset();
}

namespace {

// Tested before the range of layer numbers, so this value names the deletion region even if there
// are that many layers.
constexpr int kDeletionTarget = 61;

// Layer numbers start at 1: with three layers and a null list the result is 1, 2, 3. Callers
// subtract 1 before they call getLayerAt.
std::vector<int> namedLayers(const PointRegionManager& regions, const std::vector<int>* layers)
{
    if (layers != nullptr) {
        return *layers;
    }
    std::vector<int> all;
    for (int v = 1; v <= regions.getNumLayers(); ++v) {
        all.push_back(v);
    }
    return all;
}

} // namespace

// Leaves the selection unchanged and collects in protectedParts the parts of layerTree that may
// overlap it. Operands that miss the selection are trimmed from copies, so the layer keeps its
// tree. Take (A union B) minus C with a selection that meets only A: C is popped, then B, and the
// leaf A is added to protectedParts.
void ekPointSelectionManager::subtractTreeFromSelection(ekPointSelect* selection,
                                                        OperationTree* protectedParts,
                                                        const OperationTree* layerTree)
{
    if (selection == nullptr || protectedParts == nullptr || layerTree == nullptr || layerTree->isEmpty()) {
        return;
    }
    const OperationTreeNode* root = layerTree->getRootNode();
    // A leaf is added without an overlap test. If it misses the selection, subtracting it later
    // removes nothing.
    if (root->isLeaf()) {
        protectedParts->mergeTree(*layerTree, OperationTreeNode::OPERATION_UNION);
        return;
    }
    const bool older = root->getLeftChild() != nullptr && root->getLeftChild()->intersect(selection);
    const bool newest = root->getRightChild() != nullptr && root->getRightChild()->intersect(selection);
    switch (root->getOperationFlag()) {
    case OperationTreeNode::OPERATION_SUBTRACT:
        // The left side holds the points and the right side takes some away. If the selection
        // misses the left side, this layer has nothing to protect from it.
        if (!older) {
            return;
        }
        // The right side has cut a part within reach of the selection. The tree must go in whole,
        // or points the layer no longer holds would be protected too.
        if (newest) {
            protectedParts->mergeTree(*layerTree, OperationTreeNode::OPERATION_UNION);
            return;
        }
        {
            OperationTree rest(*layerTree);
            rest.popNode();
            subtractTreeFromSelection(selection, protectedParts, &rest);
        }
        return;
    case OperationTreeNode::OPERATION_UNION:
        if (older && newest) {
            protectedParts->mergeTree(*layerTree, OperationTreeNode::OPERATION_UNION);
        } else if (older || newest) {
            OperationTree rest(*layerTree);
            // The side that misses the selection is dropped: popNode removes the newer operand,
            // popLeftNode the older one. The recursion then trims what is left.
            if (older) {
                rest.popNode();
            } else {
                rest.popLeftNode();
            }
            subtractTreeFromSelection(selection, protectedParts, &rest);
        }
        return;
    default:
        return;
    }
}

// Adds the selection to one target and takes it from the other layers named, or from all of them
// if the list is null. Open layers lose the points, while locked or hidden layers keep theirs and
// the target receives less. The operation flag is not used.
bool ekPointSelectionManager::addSelectionNode(ekPointSelect* selection,
                                               OperationTreeNode::OperationFlag /*flag*/, int layerIndex,
                                               const std::vector<int>* layers)
{
    if (selection == nullptr) {
        return false;
    }
    OperationTree added;
    added.addNode(*selection, OperationTreeNode::OPERATION_UNION);
    // Two trees are needed: the open layers are cut with the bare selection in added, while
    // received loses the protected parts before it reaches the target.
    OperationTree received(added);
    OperationTree protectedParts;

    UndoRecord record{layerIndex, layers == nullptr, layers != nullptr ? *layers : std::vector<int>(), {}};
    for (const int v : namedLayers(*m_regionManager, layers)) {
        ekLayer* layer = m_regionManager->getLayerAt(v - 1);
        // The target must not be cut by its own addition, and removed layers take no part.
        if (layer == nullptr || layer->getLayerIndex() == layerIndex || layer->isLayerRemoved()) {
            continue;
        }
        OperationTree& tree = layer->getOperationTree();
        if (layer->isLayerLocked() || !layer->getLayerVisible()) {
            subtractTreeFromSelection(selection, &protectedParts, &tree);
        } else if (!tree.isEmpty()) {
            tree.mergeTree(added, OperationTreeNode::OPERATION_SUBTRACT);
            // Recorded after the merge, so that the root is the one this cut left behind. A later
            // change of root tells removeSelectionNode to leave the tree alone.
            record.changes.push_back({&tree, tree.getRootNode(), 1});
        }
    }
    if (!protectedParts.isEmpty()) {
        received.mergeTree(protectedParts, OperationTreeNode::OPERATION_SUBTRACT);
    }

    // Stays null for an index that names neither the deletion region nor a live layer. With index
    // 0, for instance, the selection is cut from the open layers and given to none, and the call
    // still succeeds.
    OperationTree* target = nullptr;
    if (layerIndex == kDeletionTarget) {
        target = &m_deletion->getImpOperationTree();
    } else if (layerIndex >= 1 && layerIndex <= m_regionManager->getNumLayers()) {
        ekLayer* layer = m_regionManager->getLayerAt(layerIndex - 1);
        if (layer != nullptr && !layer->isLayerRemoved()) {
            target = &layer->getOperationTree();
        }
    }
    if (target != nullptr) {
        // Must be read before the merge, after which the target is no longer empty.
        const bool wasEmpty = target->isEmpty();
        target->mergeTree(received, OperationTreeNode::OPERATION_UNION);
        // An empty target takes over the received tree as it is. Selection minus protected parts
        // then counts as two operands, and it takes two pops to empty the target again. A target
        // that already held something gets the whole received tree as one operand.
        const int operands = wasEmpty && !received.getRootNode()->isLeaf() ? 2 : 1;
        record.changes.push_back({target, target->getRootNode(), operands});
    }
    // Stored even if no tree changed, so that the matching removal finds its own record and not an
    // older one.
    m_undoRecords.push_back(std::move(record));
    return true;
}

// Compares addresses and never reads through the pointer, so it may be called with the address of
// a tree that has since been deleted.
bool ekPointSelectionManager::holdsTree(const OperationTree* tree) const
{
    if (tree == &m_deletion->getImpOperationTree()) {
        return true;
    }
    for (int k = 0; k < m_regionManager->getNumLayers(); ++k) {
        const ekLayer* layer = m_regionManager->getLayerAt(k);
        if (layer != nullptr && &layer->getOperationTree() == tree) {
            return true;
        }
    }
    return false;
}

// Undoes the latest addition with the same target and layer list. The selection is tested for null
// but not compared. After additions to layers 2, 3 and 2 with equal lists, a removal for 2 undoes
// the third. The result is true even if no record matches.
bool ekPointSelectionManager::removeSelectionNode(ekPointSelect* selection,
                                                  OperationTreeNode::OperationFlag /*flag*/, int layerIndex,
                                                  const std::vector<int>* layers)
{
    if (selection == nullptr) {
        return false;
    }
    for (auto it = m_undoRecords.rbegin(); it != m_undoRecords.rend(); ++it) {
        const bool sameList = layers == nullptr ? it->allLayers : (!it->allLayers && it->layers == *layers);
        if (it->target != layerIndex || !sameList) {
            continue;
        }
        for (const UndoRecord::Change& change : it->changes) {
            // A host may have replaced or deleted a layer through the region manager since: only
            // trees still held are touched.
            if (!holdsTree(change.tree) || change.tree->isEmpty() ||
                change.tree->getRootNode() != change.root) {
                continue; // changed since: what is on top is not this addition's
            }
            for (int i = 0; i < change.operands && !change.tree->isEmpty(); ++i) {
                change.tree->popNode();
            }
        }
        // A reverse iterator's base lies one element further on, so the iterator is advanced
        // before it is converted. With three records and a match on the last, this gives index 2
        // and not the end. Erasing invalidates the loop's iterators, hence the break.
        m_undoRecords.erase(std::next(it).base());
        break;
    }
    return true;
}

// The clip manager is not cleared here. The undo records go as well, since the trees they describe
// lose their content.
bool ekPointSelectionManager::clearAllSelectionsAndLayers(bool /*unused*/)
{
    m_undoRecords.clear();
    m_tempSelection->clear();
    m_regionManager->clear();
    m_deletion->clear();
    return true;
}

// The undo records stay. A later removal passes over the deletion tree if it is empty or has
// another root, and still restores the layers.
void ekPointSelectionManager::clearDeletionSelections()
{
    m_deletion->clear();
}

// The temporary selection and the undo records are not written, so an addition made before saving
// cannot be undone after a reload.
void ekPointSelectionManager::onSave(CqmpPointCloudSegmentList* element) const
{
    if (element == nullptr) {
        return;
    }
    m_regionManager->onSave(element->addRegionManager());
    m_deletion->onSave(element->addDeleteRegionManager());
    m_clipManager->onSave(element->addClipManager());
}

void ekPointSelectionManager::onLoad(PointCloudSegmentsNode* record, bool clearDeletion,
                                     bool freshClipManager)
{
    if (record == nullptr) {
        return;
    }
    // A loaded layer of an index already held replaces that layer, so the recorded additions may
    // name trees that are gone.
    m_undoRecords.clear();
    m_regionManager->onLoad(m_engineState, &record->regions);
    // Clearing takes precedence over a deletion tree in the record. With neither, the deletions
    // already held stay in place.
    if (clearDeletion) {
        m_deletion->clear();
    } else if (record->deletionTree != nullptr) {
        m_deletion->onLoad(m_engineState, record->deletionTree.get());
    }
    // A fresh manager takes precedence over the one in the record, which is then not read. It gets
    // the engine's options before it replaces the old manager, which the assignment destroys.
    if (freshClipManager) {
        auto fresh = std::make_unique<PointClipManager>();
        if (m_engineState != nullptr) {
            fresh->setPointCloudFilterOptions(m_engineState->getPointCloudFilterOptions());
        }
        m_clipManager = std::move(fresh);
    } else if (record->clipManager != nullptr) {
        m_clipManager->onLoad(record->clipManager.get());
    }
}

// All four managers must get the same offset, the temporary selection included, or their volumes
// would no longer line up.
void ekPointSelectionManager::updateSelectionVolumes(const QBTransform& offset)
{
    m_regionManager->updataSelectionVolumesByOffset(offset);
    m_deletion->updateSelectionVolumeByOffset(offset);
    m_tempSelection->updateSelectionVolumeByOffset(offset);
    m_clipManager->updateSelectionVolumeByOffset(offset);
}

int ekPointSelectionManager::getLayerIndexById(const std::wstring& id) const
{
    return m_regionManager->getLayerIndexById(id);
}

std::wstring ekPointSelectionManager::getLayerIdByIndex(int index) const
{
    return m_regionManager->getLayerIdByIndex(index);
}

bool ekPointSelectionManager::updateAllLayers()
{
    return true;
}

namespace {

using Orvalis::Analytics::QBAnalyticsLog;
using Orvalis::Logging::QBKeyValueEvent;

// Count, minimum, maximum and running mean of a list of volume counts.
struct VolumeFigures {
    std::uint64_t count = 0;
    // Starts at the largest value so that the first number added replaces it. While count is 0
    // this is no real minimum and must not be reported.
    std::uint64_t minimum = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t maximum = 0;
    double mean = 0.0;

    void add(std::uint64_t value)
    {
        // Counted first, because the mean below needs the new count. Adding 4 and then 10 gives
        // means of 4 and (4 * 1 + 10) / 2 = 7.
        ++count;
        minimum = std::min(minimum, value);
        maximum = std::max(maximum, value);
        mean =
            (mean * static_cast<double>(count - 1) + static_cast<double>(value)) / static_cast<double>(count);
    }
};

// The triangle selection volumes of the volume filters of every clip node of the manager's filter.
std::uint64_t clipStackVolumeCount(const PointClipManager* manager)
{
    if (manager == nullptr || manager->getImpMultiFilter() == nullptr) {
        return 0;
    }
    std::uint64_t total = 0;
    for (const EngineSpatialFilter* entry : manager->getImpMultiFilter()->getImpFilterList()) {
        // The filter list can hold other kinds of entries; the cast yields null for those and they
        // count nothing.
        const auto* clipNode = dynamic_cast<const PointClipNode*>(entry);
        if (clipNode == nullptr) {
            continue;
        }
        for (auto it = clipNode->geoVolBegin(); it != clipNode->geoVolEnd(); ++it) {
            if (*it != nullptr && (*it)->hasTriangleSelectionVolumes()) {
                total += (*it)->getTriangleSelectionVolumes().size();
            }
        }
    }
    return total;
}

// Lists A (volumes of the leaves that have any) and B (clip-stack volumes of every leaf), leaves
// left to right.
void gatherLeafFigures(const OperationTreeNode* node, VolumeFigures& volumes, VolumeFigures& clipStacks)
{
    if (node == nullptr) {
        return;
    }
    if (node->isLeaf()) {
        const EngineSpatialFilter* filter = node->getImpFilter();
        if (filter->hasTriangleSelectionVolume()) {
            volumes.add(filter->getTriangleSelectionVolume().size());
        }
        // A leaf without a clip manager counts as 0 instead of being left out, so the two lists
        // can differ in length. Of three leaves with two that have volumes, the first mean is
        // taken over two values and this one over three.
        clipStacks.add(filter->hasClipManager() ? clipStackVolumeCount(filter->getClipManager()) : 0);
        return;
    }
    gatherLeafFigures(node->getLeftChild(), volumes, clipStacks);
    gatherLeafFigures(node->getRightChild(), volumes, clipStacks);
}

// The classic locale keeps digit grouping out of the text: 12345 is written as 12345 whatever the
// global locale says.
template <typename T>
std::wstring decimalText(T value)
{
    std::wostringstream stream;
    stream.imbue(std::locale::classic());
    stream << value;
    return stream.str();
}

// The figures of one tree under the given key prefix ("del" or "reg").
void writeTreeFigures(QBKeyValueEvent& event, const OperationTree& tree, const std::wstring& prefix)
{
    VolumeFigures volumes;
    VolumeFigures clipStacks;
    gatherLeafFigures(tree.getRootNode(), volumes, clipStacks);
    event.setString(prefix + L" operation cnt", decimalText(volumes.count));
    // With no values the minimum would still be its start value. The return also leaves out the
    // clip-stack figures, even if the tree has leaves.
    if (volumes.count == 0) {
        return;
    }
    event.setString(prefix + L" tree min tri-vol cnt", decimalText(volumes.minimum));
    event.setString(prefix + L" tree max tri-vol cnt", decimalText(volumes.maximum));
    event.setDouble(prefix + L" tree mean tri-vol cnt", volumes.mean);
    event.setString(prefix + L" clip stack min tri-vol cnt", decimalText(clipStacks.minimum));
    event.setString(prefix + L" clip stack max tri-vol cnt", decimalText(clipStacks.maximum));
    event.setDouble(prefix + L" clip stack mean tri-vol cnt", clipStacks.mean);
}

} // namespace

// Sends one event for the project and one for each layer that exists. The figures are read from
// the trees without changing them.
void ekPointSelectionManager::writeSelectionAnalyticsInfo(const QBString& projectKey) const
{
    try {
        if (!QBAnalyticsLog::isInitialized()) {
            return;
        }
        const std::wstring eventName = L"DA.QB.Selection";
        auto project = std::make_unique<QBKeyValueEvent>(eventName);
        project->setString(L"unencrypted project key", projectKey.wstring());
        project->setString(L"clip stack tri-vol cnt", decimalText(clipStackVolumeCount(m_clipManager.get())));
        writeTreeFigures(*project, m_deletion->getImpOperationTree(), L"del");
        project->setString(L"number of regions", decimalText(m_regionManager->getNumLayers()));
        // The log gets a raw pointer and the unique_ptr gives up ownership. If an earlier step
        // throws, the unique_ptr still frees the event.
        QBAnalyticsLog::addUnencryptedAction(project.release());

        for (int k = 0; k < m_regionManager->getNumLayers(); ++k) {
            const ekLayer* layer = m_regionManager->getLayerAt(k);
            if (layer == nullptr) {
                continue;
            }
            auto event = std::make_unique<QBKeyValueEvent>(eventName);
            event->setString(L"unencrypted project key", projectKey.wstring());
            // This index starts at 0, unlike the layer numbers used for adding and removing. Null
            // layers are skipped, so the indices sent can have gaps.
            event->setInt32(L"region index", k);
            writeTreeFigures(*event, layer->getOperationTree(), L"reg");
            QBAnalyticsLog::addUnencryptedAction(event.release());
        }
    } catch (...) {
        // Usage events are best effort: nothing is reported, and no exception leaves the call.
    }
}

} // namespace Marvane::Tessaline::SDK::Engine
