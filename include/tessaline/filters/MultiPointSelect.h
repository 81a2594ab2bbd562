#pragma once

// A point selection made of other point selections, each adding to the result (selection type 0)
// or cutting from it (any other type), in order. It owns its members (clones it made, or members
// its load made) and may hold multi selections itself. Its own limit box and clip snapshot take
// no part in the tests: every member applies its own.
//
// Loading trusts nothing of its record: a member whose order lies outside 0 .. count - 1 or repeats
// an order already taken is left out, and the members close up over slots no record fills (nothing
// is sized by the count); each with a log line. So the members never hold null.

#include <tessaline/Export.h>
#include <tessaline/filters/ekPointSelect.h>

#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

class CqmpMultiSelection;
class MultiSelectionNode;

class TESSALINE_ENGINE_API MultiPointSelect : public ekPointSelect {
public:
    // No members.
    MultiPointSelect();
    explicit MultiPointSelect(QBEngineState* state);
    // Clones of the selections (null entries skipped), their scan records merged by id, the boxes
    // grown by theirs.
    MultiPointSelect(QBEngineState* state, int type, const std::vector<ekPointSelect*>& selections);
    MultiPointSelect(const ekPointSelect* const* selections, unsigned long long count);
    MultiPointSelect(QBEngineState* state, const ekPointSelect* const* selections, unsigned long long count);
    // The base copy, then clones of the source's members.
    MultiPointSelect(const MultiPointSelect& other);
    // Releases every member.
    ~MultiPointSelect() override;

    // Members of type 0 unite with what came before, others are subtracted from it (no members: 1).
    FilterResult checkScan(const QBBox& bounds, const VoxelTreeRunTime* scan) const override;
    FilterResult checkVoxelContainer(const QBBox& bounds, const VoxelContainer* container) const override;
    FilterResult checkPoint(const QBVector3T<double>& point, const VoxelContainer* container) const override;
    // Null.
    EngineSpatialFilter* transformFilter(const QBTransform& transform) const override;
    MultiPointSelect* clone() const override;
    void free() override;
    bool hasTriangleSelectionVolume() const override;
    // The members' triangle volumes in member order.
    std::vector<ekTriangleSelectionVolume> getTriangleSelectionVolume() const override;

    // Over the members that hold the point, in order: the first of type 0 and source 0 makes it
    // "in"; then type 1 makes it "out" and type 0 "in" again. True when it ends "in".
    bool pointInsideSelection(const QBVector3T<double>& p, VoxelTreeRunTime* scan) override;
    // Some member overlaps.
    bool intersects(const ekPointSelect* other) const override;
    bool intersects(const QBBox& box) const override;
    // False as soon as a member neither holds the box definitely nor misses it; else the rule of
    // pointInsideSelection over the members that hold it.
    bool isBoundDefniteInside(const QBBox& box, const VoxelTreeRunTime* scan) override;
    // "MultiSelection" with its members in "MultiSelectionList", then "CommonProperties".
    void onSave(CqmpImpFilter* element) const override;
    using ekPointSelect::onLoad;
    // The common part, then a member of each record's kind (rectangle, lasso, sphere, plane,
    // octree and multi records, in that order) in the slot its order names.
    void onLoad(QBEngineState* state, MultiSelectionNode* record);
    // Stores the index and hands it to every member.
    void setLayerIndex(int index) override;
    std::wstring getSelectionName() const override;
    // Some member's limit box holds the point.
    bool pointInLimitBox(const QBVector3T<float>& p) const override;
    // Every member's update (the first false ends it with false), then the boxes from the members.
    bool updateVolumes(QBEngineState* state) override;
    // Every member's move; the first false ends it with false.
    bool updateSelectionVolumesByOffset(const QBTransform& offset) override;

    const std::vector<ekPointSelect*>& getAllSelections() const { return m_selections; }
    void setLayerIndexForAllSelections(int index);
    // The thickness of every plane member (not those of nested multi selections).
    void updatePlaneSelectThickness(double thickness);
    // The selection's element filled (a nested member writes itself so). A null element writes
    // nothing.
    void writeSelectionElement(CqmpMultiSelection* element) const;

private:
    void setSelectionList(const ekPointSelect* const* selections, unsigned long long count);
    void releaseMembers();

    std::vector<ekPointSelect*> m_selections;
};

} // namespace Marvane::Tessaline::SDK::Engine
