#pragma once

// The selection kind named for the unassigned region (the points of no layer): one axis-aligned
// box, the project's bounds when it was made (later scans do not widen it). No scan or container
// is inside it; a point is, unless its container's scan is one the selection records.

#include <tessaline/Export.h>
#include <tessaline/filters/ekPointSelect.h>

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API UnassignedPointSelect : public ekPointSelect {
public:
    // The base construction from the state; the box is the project's bounds now (the empty box
    // without a project).
    explicit UnassignedPointSelect(QBEngineState* state);
    UnassignedPointSelect(QBEngineState* state, int type);
    UnassignedPointSelect(const UnassignedPointSelect& other);
    ~UnassignedPointSelect() override;

    // Always 1.
    FilterResult checkScan(const QBBox& bounds, const VoxelTreeRunTime* scan) const override;
    FilterResult checkVoxelContainer(const QBBox& bounds, const VoxelContainer* container) const override;
    // 1 without a container or when its scan has a visible record; else 0.
    FilterResult checkPoint(const QBVector3T<double>& point, const VoxelContainer* container) const override;
    // Null: the kind has no moved form.
    EngineSpatialFilter* transformFilter(const QBTransform& transform) const override;
    UnassignedPointSelect* clone() const override;
    void free() override;

    // With a scan, the point through its record transform (no visible record: false); then
    // whether it lies in the box.
    bool pointInsideSelection(const QBVector3T<double>& p, VoxelTreeRunTime* scan) override;
    // False.
    bool intersects(const ekPointSelect* other) const override;
    // Whether the boxes share a point.
    bool intersects(const QBBox& box) const override;
    // Writes nothing.
    void onSave(CqmpImpFilter* element) const override;
    std::wstring getSelectionName() const override;

    const QBBox& getBox() const { return m_box; }

private:
    QBBox m_box;
};

} // namespace Marvane::Tessaline::SDK::Engine
