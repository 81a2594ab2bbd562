#pragma once

// A point selection covering a screen rectangle, given as two screen triangles: two triangle
// selection volumes in a rectangle filter. The current filter (world frame) serves every test;
// the reference filter (the volumes' planes carried by the inverse world-to-global transform,
// their corners as they were) is saved and is the base of offset moves.

#include <tessaline/Export.h>
#include <tessaline/filters/ekPointSelect.h>

namespace Marvane::Tessaline::SDK::Engine {

class CqmpRectangleSelection;
class RectangleSelectFilter;
class RectangleSelectionNode;

class TESSALINE_ENGINE_API ekRectanglePointSelect : public ekPointSelect {
public:
    // No filters (every test answers 1 until the volumes are set).
    ekRectanglePointSelect();
    explicit ekRectanglePointSelect(QBEngineState* state);
    ekRectanglePointSelect(QBEngineState* state, int type);
    // Copies of both filters.
    ekRectanglePointSelect(const ekRectanglePointSelect& other);
    ~ekRectanglePointSelect() override;

    // The staged tests with the current filter.
    FilterResult checkScan(const QBBox& bounds, const VoxelTreeRunTime* scan) const override;
    FilterResult checkVoxelContainer(const QBBox& bounds, const VoxelContainer* container) const override;
    FilterResult checkPoint(const QBVector3T<double>& point, const VoxelContainer* container) const override;
    // A copy whose volumes are the current ones moved by the transform (its reference rebuilt).
    EngineSpatialFilter* transformFilter(const QBTransform& transform) const override;
    ekRectanglePointSelect* clone() const override;
    void free() override;
    bool hasTriangleSelectionVolume() const override;
    // The current volumes (none without a filter).
    std::vector<ekTriangleSelectionVolume> getTriangleSelectionVolume() const override;

    bool pointInsideSelection(const QBVector3T<double>& p, VoxelTreeRunTime* scan) override;
    // Rectangle or lasso: some pair of volumes intersects; plane: some volume reaches into its
    // slab; sphere: some volume meets a sphere's bounding cube; octree or multi: its own answer;
    // unassigned: false.
    bool intersects(const ekPointSelect* other) const override;
    // The current filter does not answer 1 for the box.
    bool intersects(const QBBox& box) const override;
    // Every corner in the limit box and kept by the clip snapshot, and the volume holding the box.
    bool isBoundDefniteInside(const QBBox& box, const VoxelTreeRunTime* scan) override;
    // "RectangleSelection": "VolumeInfo" of the reference volumes with their points, then
    // "CommonProperties".
    void onSave(CqmpImpFilter* element) const override;
    using ekPointSelect::onLoad;
    // The common part, then the record's two volumes as both filters.
    void onLoad(QBEngineState* state, RectangleSelectionNode* record);
    std::wstring getSelectionName() const override;
    // The limit box and every volume corner re-projected by the project's transformation; false,
    // with nothing changed, when the gate closes or a corner cannot be transformed.
    bool updateVolumes(QBEngineState* state) override;
    // Limit box, clip snapshot, box and volumes from the reference ones moved by the offset.
    bool updateSelectionVolumesByOffset(const QBTransform& offset) override;
    // True: per-scan bodies of the volume (updateSolidBody).
    bool hasSolidBody() const override;

    // The two volumes from the first two triangles through the state's camera. Fewer than two
    // triangles (or none) are logged and change nothing.
    void setFromTriangleList(QBEngineState* state, ekRenderTriangle* triangles, int count);
    // Only a list of exactly two is taken; any other is logged and changes nothing.
    void setRectangleVolumes(const std::vector<ekTriangleSelectionVolume>& volumes);
    // The selection's element filled (the multi-selection writes its members through it). A null
    // element writes nothing.
    void writeSelectionElement(CqmpRectangleSelection* element) const;

    const RectangleSelectFilter* getCurrentFilter() const { return m_current; }
    const RectangleSelectFilter* getReferenceFilter() const { return m_reference; }

protected:
    // The limit-box body cut by the current volume's body and the clip snapshot, per scan.
    void updateSolidBody() const override;

private:
    // Rebuilds the reference box and filter from the current ones.
    void updateOriginalVolume();
    void takeCurrent(RectangleSelectFilter* current);

    RectangleSelectFilter* m_current = nullptr;
    RectangleSelectFilter* m_reference = nullptr;
};

} // namespace Marvane::Tessaline::SDK::Engine
