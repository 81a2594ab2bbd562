#pragma once

// A point selection covering a lasso polygon, given as any number of screen triangles: one triangle
// selection volume per triangle in a fence filter. The current filter (world frame) serves every
// test; the reference filter (the volumes carried by the inverse world-to-global transform) is
// saved and is the base of offset moves.

#include <tessaline/Export.h>
#include <tessaline/filters/ekPointSelect.h>

namespace Marvane::Tessaline::SDK::Engine {

class CqmpLassoSelection;
class FenceSelectFilter;
class LassoSelectionNode;

class TESSALINE_ENGINE_API ekLassoPointSelect : public ekPointSelect {
public:
    // No filters (every test answers 1 until the volumes are set).
    ekLassoPointSelect();
    explicit ekLassoPointSelect(QBEngineState* state);
    ekLassoPointSelect(QBEngineState* state, int type);
    // Copies of both filters.
    ekLassoPointSelect(const ekLassoPointSelect& other);
    ~ekLassoPointSelect() override;

    // The staged tests with the current filter.
    FilterResult checkScan(const QBBox& bounds, const VoxelTreeRunTime* scan) const override;
    FilterResult checkVoxelContainer(const QBBox& bounds, const VoxelContainer* container) const override;
    FilterResult checkPoint(const QBVector3T<double>& point, const VoxelContainer* container) const override;
    // A copy whose volumes are the current ones moved by the transform (its reference rebuilt).
    EngineSpatialFilter* transformFilter(const QBTransform& transform) const override;
    ekLassoPointSelect* clone() const override;
    void free() override;
    bool hasTriangleSelectionVolume() const override;
    // The current volumes (none without a filter).
    std::vector<ekTriangleSelectionVolume> getTriangleSelectionVolume() const override;

    bool pointInsideSelection(const QBVector3T<double>& p, VoxelTreeRunTime* scan) override;
    // Rectangle or lasso: some pair of volumes intersects; plane: some volume reaches into its
    // slab; sphere: some volume meets a sphere's bounding cube; octree or multi: its own answer;
    // unassigned: false.
    bool intersects(const ekPointSelect* other) const override;
    // Some current volume touches the box.
    bool intersects(const QBBox& box) const override;
    // Every corner in the limit box and kept by the clip snapshot, and the volume holding the box.
    bool isBoundDefniteInside(const QBBox& box, const VoxelTreeRunTime* scan) override;
    // "LassoSelection": "VolumeInfo" of the reference volumes with their points, then
    // "CommonProperties".
    void onSave(CqmpImpFilter* element) const override;
    using ekPointSelect::onLoad;
    // The common part, then the record's first volumeCount volumes as both filters.
    void onLoad(QBEngineState* state, LassoSelectionNode* record);
    std::wstring getSelectionName() const override;
    // The limit box and every volume corner re-projected by the project's transformation; false,
    // with nothing changed, when the gate closes or a corner cannot be transformed.
    bool updateVolumes(QBEngineState* state) override;
    // Limit box, clip snapshot, box and volumes from the reference ones moved by the offset.
    bool updateSelectionVolumesByOffset(const QBTransform& offset) override;
    // True: per-scan bodies of the volume (updateSolidBody).
    bool hasSolidBody() const override;

    // One volume per triangle through the state's camera, in order; null entries are skipped.
    void setFromTriangleList(QBEngineState* state, std::vector<ekRenderTriangle*> triangles);
    // Any number of volumes (none gives a fence that holds nothing).
    void setVolumes(const std::vector<ekTriangleSelectionVolume>& volumes);
    // The selection's element filled (the multi-selection writes its members through it). A null
    // element writes nothing.
    void writeSelectionElement(CqmpLassoSelection* element) const;

    const FenceSelectFilter* getCurrentFilter() const { return m_current; }
    const FenceSelectFilter* getReferenceFilter() const { return m_reference; }

protected:
    // The limit-box body cut by the current volume's body and the clip snapshot, per scan.
    void updateSolidBody() const override;

private:
    // Rebuilds the reference box and filter from the current ones.
    void updateOriginalVolume();
    void takeCurrent(FenceSelectFilter* current);

    FenceSelectFilter* m_current = nullptr;
    FenceSelectFilter* m_reference = nullptr;
};

} // namespace Marvane::Tessaline::SDK::Engine
