#pragma once

// The holder of the point regions of the engine: the layers (its region manager), the deletion,
// the temporary selection and the clip stack (its clip manager). The engine state creates exactly
// one in its constructor and destroys it in its destructor, before the project.
//
// The trees take effect through flags (the selection effect, ekPointSelectionManagerEffect.cpp):
// the region word of every scan and container (bit 0 temporary-selection state uniform, bit 1
// wholly in it, bit 2 region uniform, bits 3-9 the region) and the region and temporary-selection
// bits of every loaded point. Work runs top down: a scan or container that lies in one region gets
// one word and its points are never touched; a uniform word is pushed down before finer values are
// written, since a uniform word above a point outranks the point's bits.
//
// Threads: the host's thread changes the regions while no loader pass runs; the effect's loops run
// the container steps on worker threads (each point pass under that container's point lock), and
// the loader thread applies the effect to the points it has just loaded while it holds the
// container's point lock. The trees and layers are only read by both.

#include <tessaline/Export.h>
#include <tessaline/filters/OperationTreeNode.h>

#include <memory>
#include <string>
#include <vector>

class QBMutex;
class QBString;
class QBTransform;

namespace Marvane::Tessaline::SDK::Engine {

class CqmpPointCloudSegmentList;
class EngineSpatialFilter;
class OperationTree;
class PointCloudProject;
class PointClipManager;
class PointCloudSegmentsNode;
class PointDeletionManager;
class PointRegionManager;
class PointTempSelectionManger;
class QBEngineState;
class QBPointCloudFilterOptions;
class VoxelContainer;
class VoxelTreeRunTime;
class ekPointSelect;

class TESSALINE_ENGINE_API ekPointSelectionManager {
public:
    // Keeps the engine state (not owned); a new empty clip manager carrying the engine state's
    // filter options, an empty temporary selection, a region manager without layers and an empty
    // deletion.
    explicit ekPointSelectionManager(QBEngineState* engineState);
    ekPointSelectionManager(const ekPointSelectionManager&) = delete;
    ekPointSelectionManager& operator=(const ekPointSelectionManager&) = delete;
    // Clears every selection and layer first, then deletes the temporary selection, the clip
    // manager, the deletion and the region manager, in that order.
    ~ekPointSelectionManager();

    PointClipManager* getPointClipManager() { return m_clipManager.get(); }
    const PointClipManager* getPointClipManager() const { return m_clipManager.get(); }
    // The clip manager stores the options and hands them to its filter (the engine state calls
    // this from its own setPointCloudFilterOptions).
    void setPointCloudFilterOptions(const QBPointCloudFilterOptions& options);
    PointRegionManager* getPointRegionManager() { return m_regionManager.get(); }
    const PointRegionManager* getPointRegionManager() const { return m_regionManager.get(); }
    PointTempSelectionManger* getPointTempSelectionManager() { return m_tempSelection.get(); }
    const PointTempSelectionManger* getPointTempSelectionManager() const { return m_tempSelection.get(); }
    PointDeletionManager* getPointDeleteRegionManager() { return m_deletion.get(); }
    const PointDeletionManager* getPointDeleteRegionManager() const { return m_deletion.get(); }

    // The regions and the temporary selection applied to the points the loader has just appended
    // to the container (index `first` on), on the loader's thread while it holds the container's
    // point lock (none is taken here). Nothing happens for a container clipped whole; a uniform
    // word of the container or of its scan is left alone (the new points read it by precedence).
    // A null container is ignored.
    void refineSelectionEffectOnVoxelContainer(VoxelContainer* container, unsigned long long first) const;

    // The selection effect (ekPointSelectionManagerEffect.cpp, ...Statistics.cpp).
    // 0: the temporary selection; 1: the regions (layers and deletion).
    enum SelectionType : int {
        SELECTION_TYPE_TEMP = 0,
        SELECTION_TYPE_REGION = 1,
    };
    // The layers, the deletion and the temporary selection written into every scan of the
    // project, its containers and loaded points. A filter (may be null) confines the work to the
    // scans, containers and points it does not answer 1 for; the list (null: every layer) names
    // the layers by position + 1, tried in its order; with the deletion flag, points are tested
    // against the deletion again (otherwise points already deleted stay deleted). Runs the
    // container steps of each scan in a parallel loop and waits for it.
    void applySelectionEffect(PointCloudProject& project, const EngineSpatialFilter* filter,
                              const std::vector<int>* layers, bool deletion) const;
    // Pushing a uniform value down: the scan's uniform region (or temporary-selection state) into
    // each of its containers' words, the container's into each of its loaded points, and the
    // uniform bit cleared; nothing when the value is not uniform. The container forms take the
    // point lock when asked (the one-argument form always does).
    static void setScanRegionIndexInvalid(VoxelTreeRunTime* scan);
    static void setVoxelRegionIndexInvalid(VoxelContainer* container);
    static void setVoxelRegionIndexInvalid(VoxelContainer* container, bool lock);
    static void setScanInTempSelectionFlagInvalid(VoxelTreeRunTime* scan);
    static void setVoxelInTempSelectionFlagInvalid(VoxelContainer* container, bool lock);
    // The statistics of the temporary selection, kept in it: the layers (region values) whose
    // points it holds, whether it holds a point an assignment would move (unassigned, or of a
    // removed or an editable layer) and whether it overlaps an editable layer. An empty temporary
    // selection keeps the earlier results. Answers true.
    bool computeTempSelectionStatistic(PointCloudProject& project);

private:
    void applySelectionEffect(VoxelTreeRunTime* scan, const std::vector<int>* layers,
                              const EngineSpatialFilter* filter, bool deletion) const;
    void updateTempSelection(VoxelTreeRunTime* scan, const EngineSpatialFilter* filter) const;
    void updateLayers(VoxelTreeRunTime* scan, const std::vector<int>* layers,
                      const EngineSpatialFilter* filter, bool deletion) const;
    void applySelectionEffect(VoxelContainer* container, SelectionType type, const std::vector<int>* layers,
                              const EngineSpatialFilter* filter, bool deletion, unsigned long long first,
                              bool lock) const;
    void applyLidarPointEffect(VoxelContainer* container, SelectionType type, const std::vector<int>* layers,
                               const EngineSpatialFilter* filter, bool deletion,
                               unsigned long long first) const;
    void applyTerrestialPointEffect(VoxelContainer* container, SelectionType type,
                                    const std::vector<int>* layers, const EngineSpatialFilter* filter,
                                    bool deletion, unsigned long long first) const;
    // The container steps of the statistics; the mutex guards the overlap set and the has-point
    // flag of the temporary selection.
    void computeTempSelectionStatistic(VoxelContainer* container, QBMutex& mutex);
    void computeTempSelectionStatistic_Lidar(VoxelContainer* container, QBMutex& mutex);
    void computeTempSelectionStatistic_Terrestrial(VoxelContainer* container, QBMutex& mutex);

public:
    // Targets: 1..N the layer at position target - 1, 61 the deletion, 64 none. A null layer list
    // stands for every layer; values naming no layer are skipped. The flag is not used.
    // Adds the selection to the target less the parts of locked or hidden layers it would take,
    // and takes it away from the visible unlocked layers of the list (other than the target).
    // A null selection answers false and changes nothing.
    bool addSelectionNode(ekPointSelect* selection, OperationTreeNode::OperationFlag flag, int layerIndex,
                          const std::vector<int>* layers);
    // Undoes the newest addition with the same target and list: each tree it changed loses what
    // that addition appended, as long as the tree's root is still the node the addition made
    // (later changes on top of it leave the tree alone). Without such an addition nothing
    // changes. A null selection answers false.
    bool removeSelectionNode(ekPointSelect* selection, OperationTreeNode::OperationFlag flag, int layerIndex,
                             const std::vector<int>* layers);

    // Empties the temporary selection (tree, overlap set, flags), deletes every layer and empties
    // the deletion; the clip stack stays. The flag is not used. Answers true.
    bool clearAllSelectionsAndLayers(bool unused);
    // Empties the deletion's tree.
    void clearDeletionSelections();

    // The "RegionManager", "DeleteRegionManager" and "ClipManager" children of the host's element
    // (the temporary selection is not saved). A null element writes nothing.
    void onSave(CqmpPointCloudSegmentList* element) const;
    // The record's layers are appended to those present. clearDeletion empties the deletion;
    // otherwise the record's deletion tree, when it has one, replaces it. freshClipManager puts a
    // new empty clip manager with the engine state's filter options in place of the clip stack;
    // otherwise the record's clip stack, when it has one, replaces it. The temporary selection is
    // not loaded and no addition can be undone afterwards. A null record changes nothing.
    void onLoad(PointCloudSegmentsNode* record, bool clearDeletion, bool freshClipManager);
    // Moves every selection volume by the offset: the layers, the deletion, the temporary
    // selection and the clip stack.
    void updateSelectionVolumes(const QBTransform& offset);
    // Forward to the region manager.
    int getLayerIndexById(const std::wstring& id) const;
    std::wstring getLayerIdByIndex(int index) const;
    // Nothing to bring up to date: answers true.
    bool updateAllLayers();

    // Hands the usage events "DA.QB.Selection" to the analytics library, only while it reports
    // itself initialised: one for the project (clip stack and deletion) and one per layer
    // (removed ones too). Reports nothing.
    void writeSelectionAnalyticsInfo(const QBString& projectKey) const;

private:
    // What one addition changed, for its undo.
    struct UndoRecord;

    // Unites into the protected parts those parts of a locked or hidden layer's tree that can
    // share points with the selection.
    void subtractTreeFromSelection(ekPointSelect* selection, OperationTree* protectedParts,
                                   const OperationTree* layerTree);
    // The tree is the deletion's or that of a layer the region manager still holds.
    bool holdsTree(const OperationTree* tree) const;

    QBEngineState* m_engineState;
    std::unique_ptr<PointClipManager> m_clipManager;
    std::unique_ptr<PointTempSelectionManger> m_tempSelection;
    std::unique_ptr<PointRegionManager> m_regionManager;
    std::unique_ptr<PointDeletionManager> m_deletion;
    // The additions not undone yet, oldest first; dropped by clearAllSelectionsAndLayers and
    // onLoad.
    std::vector<UndoRecord> m_undoRecords;
};

} // namespace Marvane::Tessaline::SDK::Engine
