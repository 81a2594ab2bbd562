#pragma once

// The clip stack of the engine: an ordered list of clip nodes held in one multi-filter (operation
// flag 0), so that a scan, a voxel container or a point survives only when every clip node keeps
// it. The selection manager owns the engine's clip manager; each point selection keeps a clone as
// a snapshot of the clipping in force when it was made.
//
// Applying the stack writes its outcome into the scans, the containers and the loaded points: the
// internal clip flag of each scan and container (0 clipped whole, 1 kept whole, 2 partly clipped;
// each write recomputes the combined flag with the external one) and the clip bit of each loaded
// point of a partly clipped container (terrestrial: bit 27 of the second word; lidar: bit 31 of the
// last word; the filtered bits beside them are not touched). Scans are tested with their
// transformed bounds, containers with getCorventTransformedSVOBound (re-projected for lidar scans,
// whose points are re-projected when they load), points at their decoded world positions. Boxes
// come first: points are tested only in containers their box test leaves partial. A scan or
// container wholly clipped or kept has no clip bit set on its points.
//
// A manager without a filter (setImpMultiFilter(nullptr)) behaves as an empty stack, which keeps
// everything.
//
// Threads. The project-, scan- and reset-level operations run a parallel loop over the scan's
// containers (worker threads; the caller waits for each loop). Each iteration touches one
// container: it writes that container's flags and holds its point lock for the whole pass over its
// points. Scan flags are written by the calling thread only. The loader thread applies the stack to
// a container whose point lock it already holds (lock false); the host's loops take that lock, so
// point work on one container never overlaps. The stack must not change (add, pop, load, move,
// options) while an application or a load runs.

#include <tessaline/Export.h>
#include <tessaline/core/QBPointCloudFilterOptions.h>
#include <tessaline/filters/EngineSpatialFilter.h>

class QBTransform;

namespace Marvane::Orvalis::SolidModeling {
class QBSolidBodyManager;
} // namespace Marvane::Orvalis::SolidModeling

namespace Marvane::Tessaline::SDK::Engine {

class ClipManagerNode;
class CqmpClipFilters;
class CqmpClipManager;
class CqmpMultiSpatialFilter;
class EngineMultiSpatialFilter;
class PointClipNode;
class PointCloudProject;
class VoxelContainer;
class VoxelTreeRunTime;

class TESSALINE_ENGINE_API PointClipManager {
public:
    // An empty stack (a new multi-filter of operation flag 0), options of mode 0.
    PointClipManager();
    PointClipManager(const PointClipManager&) = delete;
    PointClipManager& operator=(const PointClipManager&) = delete;
    // Releases the filter and with it every clip node.
    ~PointClipManager();

    // A manager with a clone of the filter (its clip nodes, flags and options mode) and the same
    // options.
    PointClipManager* clone() const;
    void free();

    // Releases the old filter and takes this one (null allowed); a filter gets the manager's
    // options.
    void setImpMultiFilter(EngineMultiSpatialFilter* filter);
    const EngineSpatialFilter* getImpFilter() const;
    EngineMultiSpatialFilter* getImpMultiFilter() { return m_filter; }
    const EngineMultiSpatialFilter* getImpMultiFilter() const { return m_filter; }
    // Stores the options and hands them to the filter.
    void setPointCloudFilterOptions(const QBPointCloudFilterOptions& options);
    const QBPointCloudFilterOptions& getPointCloudFilterOptions() const { return m_options; }
    // The filter's per-scan solid bodies, rebuilt first when out of date; a manager without a
    // filter answers a store without bodies.
    const Orvalis::SolidModeling::QBSolidBodyManager& getSolidBodyManager() const;

    // Appends a clone of the node.
    void addClipNode(const PointClipNode& node);
    // Releases and removes the last clip node; an empty stack only marks its bodies out of date.
    void popBackClipNode();
    void popAllClipNodes();
    // The last entry when it is a clip node; null for an empty stack or another kind of entry.
    const PointClipNode* getBackClipNode() const;
    bool isEmpty() const;
    int getClipNodeNum() const;

    // The whole stack, to every scan of the project (in project order) or to one scan. A scan
    // kept or clipped whole only changes its flag (its containers are reset when it was partly
    // clipped); a partly clipped scan gets its containers tested, and the points of those the test
    // leaves partial. A null scan is ignored.
    void applyClipNodeListEffect(PointCloudProject& project) const;
    void applyClipNodeListEffect(VoxelTreeRunTime* scan) const;
    // Only the last clip node, to every scan whose internal flag is not 0: it only adds clipping
    // (after addClipNode), never clears a bit, and leaves scans and containers it keeps whole as
    // they are. Any other change of the stack needs the whole-list form.
    void applyBackClipNodeEffect(PointCloudProject& project) const;
    // The point tests again, for every container of every scan, from the container flags in place
    // (only partly clipped containers have their points tested).
    void reApplyClipNodeListEffectToPoint(PointCloudProject& project) const;
    // The whole stack to one container, for its points from index `first` on: the loader's call
    // (lock false, while it holds the container's point lock) and the container's own
    // updateClipEffectWhenRefinePoints. With lock the point lock is taken for the point work. A
    // null container is ignored.
    void applyClipNodeListEffect(VoxelContainer* container, bool lock, unsigned long long first) const;
    // The same with lock false.
    void updateClipEffecOnVoxelContainer(VoxelContainer* container, unsigned long long first) const;

    // A "MultiSpatialFilter" child, written by onSaveInternal. A null element writes nothing.
    void onSave(CqmpClipFilters* element) const;
    void onSave(CqmpClipManager* element) const;
    // "OperationFlag" with the filter's flag, then "AllSpatialFilters" with one "ClipNode" per
    // entry that is a clip node, in order.
    void onSaveInternal(CqmpMultiSpatialFilter* element) const;
    // A new filter (operation flag 0, the manager's options, then the record's flag) holding one
    // clip node per record, in order; the old filter goes. A null record changes nothing.
    void onLoad(const ClipManagerNode* record);
    // Every entry that is a clip node moved by the offset (from its reference geometry).
    void updateSelectionVolumeByOffset(const QBTransform& offset);

private:
    using FilterResult = EngineSpatialFilter::FilterResult;

    // The filter, or an empty multi-filter when the manager has none.
    const EngineSpatialFilter& stack() const;
    // The last node's effect on one scan and on one container (point lock always taken).
    void applyBackClipNodeEffect(VoxelTreeRunTime* scan) const;
    void applyBackClipNodeEffect(VoxelContainer* container) const;
    // A filter result of the stack for the container written into its internal flag and its
    // points from `first` on: 0 keeps the container whole, 1 clips it whole, 2 tests every point.
    void applyClipNodeListEffectToPoint(VoxelContainer* container, const FilterResult& result, bool lock,
                                        unsigned long long first) const;
    // Internal flag := 0 (clipped) or 1 (kept); when the scan was partly clipped its containers
    // are reset to 1 and their clip bits cleared.
    void resetClipFlag(VoxelTreeRunTime* scan, bool clipped) const;
    // Internal flag := 0 or 1; when the container was partly clipped, the clip bits of its points
    // from `first` on are cleared (under the point lock when asked).
    void resetLidarClipFlag(VoxelContainer* container, bool clipped, bool lock,
                            unsigned long long first) const;
    void resetTerrestialClipFlag(VoxelContainer* container, bool clipped, bool lock,
                                 unsigned long long first) const;
    // The form of the container's records.
    void resetContainerClipFlag(VoxelContainer* container, bool clipped, bool lock,
                                unsigned long long first) const;

    EngineMultiSpatialFilter* m_filter;
    QBPointCloudFilterOptions m_options;
};

} // namespace Marvane::Tessaline::SDK::Engine
