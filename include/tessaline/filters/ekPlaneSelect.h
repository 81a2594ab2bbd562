#pragma once

// A point selection of the points within a half-thickness of a plane (a slab), cut by the limit
// box and the clip snapshot. The current filter (world frame) serves every test; the reference
// filter (the plane carried by the inverse world-to-global transform) is saved and is the base of
// offset moves. Right after construction both hold the given plane.

#include <tessaline/Export.h>
#include <tessaline/filters/ekPointSelect.h>

namespace Marvane::Tessaline::SDK::Engine {

class CqmpPlaneSelection;
class PlaneSelectFilter;
class PlaneSelectionNode;

class TESSALINE_ENGINE_API ekPlaneSelect : public ekPointSelect {
public:
    // No filters.
    ekPlaneSelect();
    explicit ekPlaneSelect(QBEngineState* state);
    // Current and reference filters both (plane, thickness); the selection type set.
    ekPlaneSelect(QBEngineState* state, int type, const QBPlane& plane, double thickness);
    // The plane through points[0], points[1], points[2] with the normal of (b - a) x (c - a); a
    // null array is logged and gives the default plane.
    ekPlaneSelect(QBEngineState* state, int type, const QBVector3T<double>* points, double thickness);
    ekPlaneSelect(const ekPlaneSelect& other);
    ~ekPlaneSelect() override;

    // The staged tests with the current filter; a point that passes the limit box and the clip
    // snapshot is inside when there is no filter.
    FilterResult checkScan(const QBBox& bounds, const VoxelTreeRunTime* scan) const override;
    FilterResult checkVoxelContainer(const QBBox& bounds, const VoxelContainer* container) const override;
    FilterResult checkPoint(const QBVector3T<double>& point, const VoxelContainer* container) const override;
    // A copy whose plane is the current one moved by the transform (its reference re-derived).
    EngineSpatialFilter* transformFilter(const QBTransform& transform) const override;
    ekPlaneSelect* clone() const override;
    void free() override;

    // The scan's record transform, the limit box, then the slab (the clip snapshot is not asked).
    bool pointInsideSelection(const QBVector3T<double>& p, VoxelTreeRunTime* scan) override;
    // Rectangle or lasso: one of their volumes reaches into the slab; plane: the slabs meet
    // (planes that are not parallel always do); sphere: a sphere reaches into the slab; octree or multi:
    // its own answer; unassigned: false.
    bool intersects(const ekPointSelect* other) const override;
    // The current filter does not answer 1 for the box.
    bool intersects(const QBBox& box) const override;
    // "PlaneSelection": "PlaneInfo" of the reference plane and thickness, then "CommonProperties".
    void onSave(CqmpImpFilter* element) const override;
    using ekPointSelect::onLoad;
    // The common part, then both filters from the record's plane and thickness.
    void onLoad(QBEngineState* state, PlaneSelectionNode* record);
    std::wstring getSelectionName() const override;
    // The limit box and the plane re-projected by the project's transformation; false, with
    // nothing changed, when the gate closes or the transformation refuses.
    bool updateVolumes(QBEngineState* state) override;
    // Limit box, clip snapshot and plane from the reference ones moved by the offset.
    bool updateSelectionVolumesByOffset(const QBTransform& offset) override;
    // True: per-scan bodies of the volume (updateSolidBody).
    bool hasSolidBody() const override;

    // A new current filter of the plane and thickness; the reference re-derived.
    void setPlaneInfo(const QBPlane& plane, double thickness);
    // The current plane (the default plane without a filter).
    QBPlane getPlane() const;
    // The current thickness (0 without a filter).
    double getDistance() const;
    // The current filter's thickness; the reference re-derived. Nothing without a filter.
    void setPlaneThickness(double thickness);
    // The selection's element filled (a null element writes nothing).
    void writeSelectionElement(CqmpPlaneSelection* element) const;

    const PlaneSelectFilter* getCurrentFilter() const { return m_current; }
    const PlaneSelectFilter* getReferenceFilter() const { return m_reference; }

protected:
    // The limit-box body cut by the current volume's body and the clip snapshot, per scan.
    void updateSolidBody() const override;

private:
    // The reference filter: the current plane carried by the inverse world-to-global transform,
    // the current thickness.
    void updateOriginalVolume();
    void takeCurrent(const QBPlane& plane, double thickness);

    PlaneSelectFilter* m_current = nullptr;
    PlaneSelectFilter* m_reference = nullptr;
};

} // namespace Marvane::Tessaline::SDK::Engine
