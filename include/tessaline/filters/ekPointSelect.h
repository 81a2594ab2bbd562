#pragma once

// The base of every point selection the host makes (rectangle, lasso, sphere, plane, octree,
// multi and unassigned): an engine filter answering 0 inside, 1 outside, 2 partly inside, which
// the operation trees and the selection manager combine and apply to loaded points.
//
// Besides its kind's volume a selection carries its identity (type, source, id, layer index,
// inverted flag), the scans it applies to with their poses at selection time, the limit box in
// force when it was made (six planes with outward normals, and a multi-plane filter over them), a
// snapshot of the clip stack, the scans' coordinate system and the world-to-global transform.
//
// Geometry exists twice: current (world frame; every test uses it) and reference (the frame of the
// inverse world-to-global transform; saved, and the base of offset moves). Construction and the
// setters derive the reference from the current; offset moves derive the current from the
// reference; loading sets both.
//
// Staged tests of the single-volume kinds, for a scan, a container or a point:
//   1. the scan needs a visible record (a point without a container skips this), else 1;
//   2. the limit-box filter: 1 gives 1;
//   3. the clip snapshot, when there is one: 1 gives 1;
//   4. the volume; without a volume filter the answer is 1.
// A box is 1 when any stage says 1, 2 when any says 2, else 0; a point takes the volume's answer.
//
// Solid bodies: the rectangle, lasso and plane kinds build one body per visible scan record, the
// limit-box body cut by the clip snapshot's body of that scan (when the snapshot has one) and by
// the volume's body; the operation trees combine them in solid-body mode. Every change of the
// geometry, the records or the clip snapshot marks them out of date; the next
// getSolidBodyManager rebuilds them once.
//
// Threads: the tests are const, take no lock and run on the selection passes' worker threads
// while the host's thread leaves the selection unchanged. getSolidBodyManager rebuilds under the
// selection's solid-body lock, so concurrent callers build once. The selection counter is changed
// on the host's thread only.

#include <tessaline/Export.h>
#include <tessaline/filters/EngineSpatialFilter.h>
#include <tessaline/filters/ekPointEditCloudSave.h>

#include <common/QBBox.h>
#include <common/QBPlane.h>
#include <common/QBString.h>
#include <common/QBTransform.h>
#include <common/QBVector3T.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class AQBSpatialFilter;
class QBSpatialReference;

namespace Marvane::Orvalis::SolidModeling {
class QBSolidBody;
class QBSolidBodyManager;
} // namespace Marvane::Orvalis::SolidModeling

namespace Marvane::Tessaline::SDK::Engine {

class CqmpCommonProperties;
class CqmpImpFilter;
class MultiPlaneFilter;
class QBEngineState;
class SelectionNode;
class SolidBodyState;
class ekRenderTriangle;

class TESSALINE_ENGINE_API ekPointSelect : public EngineSpatialFilter {
public:
    // The kinds, as the static getSelectionName names them.
    enum PointSelectName : int {
        RectangleSelection = 0,
        LassoSelection = 1,
        SphereSelection = 2,
        PlaneSelection = 3,
        MultiSelection = 4,
        UnassignedSelection = 5,
        OctreeSelection = 6,
    };
    static constexpr int kLimitBoxPlaneCount = 6;

    // The kind's name ("RectangleSelection", ...); the empty string for any other value.
    static std::wstring getSelectionName(PointSelectName kind);
    // The id the next new selection takes.
    static int GetNumCreatedSelection();

    // Defaults, no scans, no clip snapshot, no limit-box filter, layer -1, source 0, type 0, the
    // limit box enabled, and the next selection id. Used before onLoad.
    ekPointSelect();
    // The world-to-global transform of the state (after the translation by minus the project's geo
    // reference), the active limit box's six face planes, the project's coordinate system and its
    // changed flag, a clone of the clip stack when it holds a clip node, the next selection id. A
    // null state, or one without a project or limit box, leaves those parts at their defaults with
    // a log line.
    explicit ekPointSelect(QBEngineState* state);
    // Every field (the id too); own copies of the limit-box filter and the clip snapshot.
    ekPointSelect(const ekPointSelect& other);
    ekPointSelect& operator=(const ekPointSelect&) = delete;
    // Releases the clip snapshot and the limit-box filter.
    ~ekPointSelect() override;

    // The interface's slots the base fills: a selection always has a clip-manager slot (it may be
    // null).
    ekPointSelect* clone() const override = 0;
    bool hasClipManager() const override;
    const PointClipManager* getClipManager() const override;

    // The selection's own slots, in this order.
    // Whether p (in the scan's frame when a scan is given, else the world) lies in the selection.
    virtual bool pointInsideSelection(const QBVector3T<double>& p, VoxelTreeRunTime* scan) = 0;
    virtual bool intersects(const ekPointSelect* other) const = 0;
    virtual bool intersects(const QBBox& box) const = 0;
    // False here.
    virtual bool isBoundDefniteInside(const QBBox& box, const VoxelTreeRunTime* scan);
    // Adds the kind's element to the filter element. A null element writes nothing.
    virtual void onSave(CqmpImpFilter* element) const = 0;
    // The common part of a selection record; a null record changes nothing.
    virtual void onLoad(QBEngineState* state, SelectionNode* record);
    virtual void setLayerIndex(int index);
    virtual std::wstring getSelectionName() const = 0;
    // True with the limit box disabled; else false as soon as p lies above one of the six current
    // planes (a point on a plane is inside).
    virtual bool pointInLimitBox(const QBVector3T<float>& p) const;
    // Re-projection after a change of the scans' coordinate system; false here.
    virtual bool updateVolumes(QBEngineState* state);
    // The current geometry from the reference one moved by the offset; false here.
    virtual bool updateSelectionVolumesByOffset(const QBTransform& offset);
    // Whether the kind builds per-scan solid bodies (false here).
    virtual bool hasSolidBody() const;
    // The per-scan bodies, rebuilt first (once, under the selection's solid-body lock) when out of
    // date. The reference stays valid until the selection changes.
    virtual const Orvalis::SolidModeling::QBSolidBodyManager& getSolidBodyManager() const;

    // Whether the bodies must be rebuilt before they are used, and how many times they were
    // rebuilt (a counting hook for the tests).
    bool solidBodiesNeedUpdate() const;
    std::uint64_t getSolidBodyRebuildCount() const;

    bool getInverted() const { return m_inverted; }
    void setInverted(bool inverted) { m_inverted = inverted; }
    int getLayerIndex() const { return m_layerIndex; }
    int getSelectionType() const { return m_selectionType; }
    void setSelectionType(int type) { m_selectionType = type; }
    bool isSelectionTye(int type) const { return m_selectionType == type; }
    int getSelectionSource() const { return m_selectionSource; }
    void setSelectionSource(int source) { m_selectionSource = source; }
    int getSelectionId() const { return m_selectionId; }
    bool getPreviousHasPointsInTempSelection() const { return m_previousHasPointsInTempSelection; }
    bool getPreviousHasOverlapWithOtherLayer() const { return m_previousHasOverlapWithOtherLayer; }
    const QBBox& getBoundingBox() const { return m_boundingBox; }
    void setBoundingBox(const QBBox& box) { m_boundingBox = box; }
    const QBBox& getReferenceBoundingBox() const { return m_referenceBoundingBox; }
    const QBTransform& getWorldToGlobalTransform() const { return m_worldToGlobal; }
    bool getLimitBoxEnabled() const { return m_limitBoxEnabled; }
    const MultiPlaneFilter* getLimitBoxeFilter() const { return m_limitBoxFilter; }
    const PointClipManager* getClipFilter() const { return m_clipManager; }
    bool getCoordinateSystemChanged() const { return m_coordinateSystemChanged; }
    void setCoordinateSystemChanged(bool changed) { m_coordinateSystemChanged = changed; }
    const std::wstring& getCoordinateSystem() const { return m_coordinateSystem; }
    void setCoordinateSystem(const std::wstring& system) { m_coordinateSystem = system; }
    std::vector<ekPointEditCloudSave> getAllPointCloudEditTrees() const { return m_trees; }
    void setPointCloudEditTrees(const std::vector<ekPointEditCloudSave>& trees)
    {
        m_trees = trees;
        runUpdateSolidBody();
    }

    // Scan records. A record is added unless one with the same id string exists (a null scan is
    // logged and ignored).
    void addTree(VoxelTreeRunTime* scan);
    // Erases the first record of the scan, visible or not.
    void removeTree(VoxelTreeRunTime* scan);
    // A visible record of the scan exists.
    bool treeInTreeList(const VoxelTreeRunTime* scan) const;
    // The visible flag of the scan's first record.
    void setPointCloudEditTreeVisibility(const VoxelTreeRunTime* scan, bool visible);
    // The records' id strings, in order.
    std::vector<QBString> getAffectedFiles() const;

    // Limit box. The six current planes.
    std::vector<QBPlane> getLimitBoxPlanes() const;
    const std::array<QBPlane, kLimitBoxPlaneCount>& getReferenceLimitBoxPlanes() const
    {
        return m_referenceLimitBoxPlanes;
    }
    // Only a list of exactly six is taken (a new limit-box filter over them; the reference planes
    // through the inverse world-to-global transform); any other list is logged and changes nothing.
    void setLimitBoxPlanes(const std::vector<QBPlane>& planes);
    // The box's eight corners (intersections of the current planes) moved by the reference, the six
    // planes rebuilt through them, and the reference planes re-derived from the new current ones.
    // False, with nothing changed, for a null reference, planes without a common corner or a
    // corner the reference cannot transform.
    bool updateLimitBoxPlanes(QBSpatialReference* reference);
    // Current planes = reference planes moved by the offset; the clip snapshot moved by it.
    bool updateLimitBoxPlanesAndClipByOffset(const QBTransform& offset);
    // True without a clip snapshot; else unless the snapshot clips p.
    bool isPassedClipFilter(const QBVector3T<double>& p) const;

protected:
    // Corner i of the limit box is the intersection of these three current planes.
    static const std::array<std::array<int, 3>, 8> kLimitBoxCornerPlanes;

    // A volume from one screen triangle through the state's camera, cut in depth to its limit box;
    // grows the current box (and sets the reference box to it).
    ekTriangleSelectionVolume extractVolume(QBEngineState* state, ekRenderTriangle* triangle);
    // out = the record's transform x p for the scan's first visible record; false without one.
    bool getTransformedPoint(const QBVector3T<double>& p, VoxelTreeRunTime* scan,
                             QBVector3T<double>& out) const;
    // The visible record of a scan, or null.
    const ekPointEditCloudSave* findVisibleTree(const VoxelTreeRunTime* scan) const;

    // The stages before the volume: 1 when the scan record, the limit box or the clip snapshot
    // excludes the box or point, 2 when the limit box or the clip cuts a box, else 0.
    FilterResult scanStages(const QBBox& bounds, const VoxelTreeRunTime* scan) const;
    FilterResult containerStages(const QBBox& bounds, const VoxelContainer* container) const;
    FilterResult pointStages(const QBVector3T<double>& point, const VoxelContainer* container) const;
    // The stages' answer with the volume's: 1 when either is 1, else 2 when the stages are 2,
    // else the volume's.
    static FilterResult withVolumeAnswer(FilterResult stages, FilterResult volume);
    // The staged tests of the single-volume kinds against `volume` (null: 1).
    FilterResult checkScanStaged(const QBBox& bounds, const VoxelTreeRunTime* scan,
                                 const AQBSpatialFilter* volume) const;
    FilterResult checkVoxelContainerStaged(const QBBox& bounds, const VoxelContainer* container,
                                           const AQBSpatialFilter* volume) const;
    // A point that passes the other stages takes `withoutVolume` when there is no volume.
    FilterResult checkPointStaged(const QBVector3T<double>& point, const VoxelContainer* container,
                                  const AQBSpatialFilter* volume,
                                  FilterResult withoutVolume = FILTER_OUTSIDE) const;
    // The shared point test of the kinds: the scan's record transform (when a scan is given), the
    // limit box, the clip snapshot when `withClip`, then the volume must answer 0.
    bool pointInsideSingleVolume(const QBVector3T<double>& p, VoxelTreeRunTime* scan,
                                 const AQBSpatialFilter* volume, bool withClip) const;
    // Every corner of the box in the limit box and kept by the clip snapshot, and the volume
    // answering 0 for the box (false without a volume).
    bool boundDefiniteInsideStaged(const QBBox& box, const AQBSpatialFilter* volume) const;

    // The six planes the reference takes the limit box to (the reference planes re-derived), or
    // false with the outputs unspecified.
    bool transformedLimitBoxPlanes(QBSpatialReference* reference,
                                   std::array<QBPlane, kLimitBoxPlaneCount>& current) const;
    // The current planes and a new limit-box filter over them; the reference planes re-derived.
    void takeLimitBoxPlanes(const std::array<QBPlane, kLimitBoxPlaneCount>& current);
    // The gate of a coordinate-system update: the scans' common coordinate system differs from the
    // selection's (or the changed flag is set) and the project has a transformation. Answers it, or
    // null.
    QBSpatialReference* coordinateSystemUpdateReference(QBEngineState* state) const;

    // The kind's element children: "CommonProperties" (a null element writes nothing).
    void populateCommonProperties(CqmpCommonProperties* element) const;

    // Marks the per-scan bodies out of date.
    void runUpdateSolidBody();
    // Builds the per-scan bodies into the store (emptied before); nothing here. Called by
    // getSolidBodyManager with the selection's solid-body lock held.
    virtual void updateSolidBody() const;
    // The bodies of the single-volume kinds: for each visible record's scan, the limit-box body
    // (the start cube without a limit-box filter) cut by `volume` and by the clip snapshot's body
    // of the scan when the snapshot holds one. Only from updateSolidBody.
    void buildSingleVolumeSolidBodies(const Orvalis::SolidModeling::QBSolidBody& volume) const;
    // The current limit-box planes, or the start cube's six planes without a limit-box filter.
    std::vector<QBPlane> solidBodyLimitPlanes() const;

    QBBox m_boundingBox;
    QBBox m_referenceBoundingBox;

private:
    static int m_numCreatedSelection;

    bool m_inverted = false;
    int m_layerIndex = -1;
    int m_selectionType = 0;
    int m_selectionSource = 0;
    int m_selectionId = 0;
    bool m_previousHasPointsInTempSelection = false;
    bool m_previousHasOverlapWithOtherLayer = false;
    QBTransform m_worldToGlobal;
    bool m_limitBoxEnabled = true;
    std::array<QBPlane, kLimitBoxPlaneCount> m_limitBoxPlanes{};
    std::array<QBPlane, kLimitBoxPlaneCount> m_referenceLimitBoxPlanes{};
    std::vector<ekPointEditCloudSave> m_trees;
    bool m_coordinateSystemChanged = false;
    std::wstring m_coordinateSystem;
    // Owned; null without clip nodes in force when the selection was made.
    PointClipManager* m_clipManager = nullptr;
    // Owned; over the six current limit-box planes. Null after the default constructor.
    MultiPlaneFilter* m_limitBoxFilter = nullptr;
    // The per-scan bodies, their out-of-date flag and their lock (never null; a copy starts its
    // own, out of date).
    std::unique_ptr<SolidBodyState> m_solid;
};

} // namespace Marvane::Tessaline::SDK::Engine
