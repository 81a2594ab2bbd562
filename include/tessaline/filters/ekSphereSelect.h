#pragma once

// A point selection of the points inside any of a set of spheres (their union), cut by the limit
// box and the clip snapshot. The current spheres (world frame) serve every test and are saved; the
// reference spheres (centres carried by the inverse world-to-global transform) are the base of
// offset moves and are always derived from the current ones.

#include <tessaline/Export.h>
#include <tessaline/filters/ekPointSelect.h>
#include <tessaline/filters/ekSphereSelectionVolume.h>

#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

class CqmpSphereSelection;
class SphereSelectionNode;
class SphereSpatialFilter;

class TESSALINE_ENGINE_API ekSphereSelect : public ekPointSelect {
public:
    // No spheres.
    ekSphereSelect();
    explicit ekSphereSelect(QBEngineState* state);
    // One sphere per record, in order; the selection type set.
    ekSphereSelect(QBEngineState* state, int type, const std::vector<ekSphereSelectionVolume>& spheres);
    ekSphereSelect(const ekSphereSelect& other);
    ~ekSphereSelect() override;

    // The stages of the selection, then the union of the spheres: 0 as soon as one sphere holds
    // the box, else 2 when one cuts it, else 1 (no spheres: 1).
    FilterResult checkScan(const QBBox& bounds, const VoxelTreeRunTime* scan) const override;
    FilterResult checkVoxelContainer(const QBBox& bounds, const VoxelContainer* container) const override;
    FilterResult checkPoint(const QBVector3T<double>& point, const VoxelContainer* container) const override;
    // A copy holding this selection's spheres moved by the transform.
    EngineSpatialFilter* transformFilter(const QBTransform& transform) const override;
    ekSphereSelect* clone() const override;
    void free() override;

    // The scan's record transform, the limit box, then some sphere holding the point (the clip
    // snapshot is not asked).
    bool pointInsideSelection(const QBVector3T<double>& p, VoxelTreeRunTime* scan) override;
    // Sphere: centres at most the sum of the radii apart; plane: a sphere within its radius plus
    // the slab's half-thickness of the plane; rectangle or lasso: a volume meeting a sphere's
    // bounding cube; octree or multi: its own answer; unassigned: false.
    bool intersects(const ekPointSelect* other) const override;
    // Some sphere does not answer 1 for the box.
    bool intersects(const QBBox& box) const override;
    // Nothing without spheres; else "SphereSelection": "SphereInfo" of the current spheres, then
    // "CommonProperties".
    void onSave(CqmpImpFilter* element) const override;
    using ekPointSelect::onLoad;
    // The common part, then the record's spheres.
    void onLoad(QBEngineState* state, SphereSelectionNode* record);
    std::wstring getSelectionName() const override;
    // The limit box and the centres re-projected (radii kept); false, with nothing changed, when
    // the gate closes or a centre cannot be transformed.
    bool updateVolumes(QBEngineState* state) override;
    // Limit box, clip snapshot and centres from the reference ones moved by the offset.
    bool updateSelectionVolumesByOffset(const QBTransform& offset) override;

    // Appends one sphere per record to the spheres there.
    void setSphereVolumes(const std::vector<ekSphereSelectionVolume>& spheres);
    // (centre, radius) of each current sphere, in order.
    const std::vector<ekSphereSelectionVolume> getSphereSelectionVolume() const;
    // The reference spheres, in order.
    std::vector<ekSphereSelectionVolume> getReferenceSphereSelectionVolume() const;
    // The selection's element filled, also without spheres (a multi-selection writes its members
    // so). A null element writes nothing.
    void writeSelectionElement(CqmpSphereSelection* element) const;

private:
    using SphereList = std::vector<SphereSpatialFilter*>;

    // The reference spheres again from the current ones.
    void updateOriginalVolume();
    void append(SphereList& list, const ekSphereSelectionVolume& sphere);
    static void release(SphereList& list);
    // The union's answer for a box and for a point.
    FilterResult unionOfBox(const QBBox& box) const;
    FilterResult unionOfPoint(const QBVector3T<double>& point) const;

    SphereList m_reference;
    SphereList m_current;
};

} // namespace Marvane::Tessaline::SDK::Engine
