#pragma once

// A point selection of the occupied cells of an octree structure, cut by the limit box and the
// clip snapshot. The structure never moves: an offset move keeps the inverse of the offset, through
// which boxes and points are carried into the structure's frame before the volume test.
//
// In the project file the structure's words are saved compressed and in Base64 ("Data" of
// "OctreeInfo"); decodeOctreeData is the reading side, which trusts nothing of what it reads.

#include <tessaline/Export.h>
#include <tessaline/filters/ekPointSelect.h>

#include <common/QBTransform.h>

#include <cstdint>
#include <memory>
#include <string>

class QBOctreeStructureVec;

namespace Marvane::Tessaline::SDK::Engine {

class CqmpOctreeSelection;
class OctreeSelectFilter;
class OctreeSelectionNode;

class TESSALINE_ENGINE_API OctreeSelect : public ekPointSelect {
public:
    // The largest structure the reading side inflates (words x 4 bytes).
    static constexpr std::uint64_t kMaxDataBytes = 256ull << 20;

    // No filter (used before onLoad).
    OctreeSelect();
    // The base construction; no filter, the identity offset transform.
    explicit OctreeSelect(QBEngineState* state);
    // The same with a filter of volume type `type` (no structure) and the selection type.
    OctreeSelect(QBEngineState* state, int type);
    OctreeSelect(const OctreeSelect& other);
    ~OctreeSelect() override;

    // The stages of the selection, then the filter's test of the box (or point) carried by the
    // offset transform; without a filter, what passes the stages is inside.
    FilterResult checkScan(const QBBox& bounds, const VoxelTreeRunTime* scan) const override;
    FilterResult checkVoxelContainer(const QBBox& bounds, const VoxelContainer* container) const override;
    FilterResult checkPoint(const QBVector3T<double>& point, const VoxelContainer* container) const override;
    // A copy moved by the offset (updateSelectionVolumesByOffset on the copy).
    EngineSpatialFilter* transformFilter(const QBTransform& transform) const override;
    OctreeSelect* clone() const override;
    void free() override;

    // The scan's record transform, the limit box, then the filter's test of the point carried by
    // the offset transform (the clip snapshot is not asked).
    bool pointInsideSelection(const QBVector3T<double>& p, VoxelTreeRunTime* scan) override;
    // The other selection's bounding box.
    bool intersects(const ekPointSelect* other) const override;
    // The filter does not answer 1 for the box carried by the offset transform.
    bool intersects(const QBBox& box) const override;
    // "OctreeSelection": "OctreeInfo" with the structure's corner, size, depth, word count and
    // "Data", then "CommonProperties".
    void onSave(CqmpImpFilter* element) const override;
    using ekPointSelect::onLoad;
    // The common part, then a filter (type 0) taking the record's structure over.
    void onLoad(QBEngineState* state, OctreeSelectionNode* record);
    std::wstring getSelectionName() const override;
    // The limit box re-projected (the occupancy stays); false when the gate closes or the
    // transformation refuses.
    bool updateVolumes(QBEngineState* state) override;
    // Limit box and clip snapshot moved by the offset; the offset transform becomes its inverse.
    bool updateSelectionVolumesByOffset(const QBTransform& offset) override;
    // True: the kind takes part in the trees' solid bodies, with no body of its own (its store
    // stays empty).
    bool hasSolidBody() const override;

    // Forwarded to the filter (setFilter makes one of type 0 when there is none).
    void setFilter(std::unique_ptr<QBOctreeStructureVec> structure);
    std::unique_ptr<QBOctreeStructureVec> getFilter() const;
    QBVector3T<double> getMinPoint() const;
    double getSize() const;
    const OctreeSelectFilter* getOctreeFilter() const { return m_filter; }
    const QBTransform& getOffsetTransform() const { return m_offsetTransform; }
    // The selection's element filled (a null element writes nothing).
    void writeSelectionElement(CqmpOctreeSelection* element) const;

    // "Data" of a structure: its words (4 bytes each, as held in memory) compressed and in
    // Base64. False, with `data` empty, when the compression fails.
    static bool encodeOctreeData(const QBOctreeStructureVec& structure, std::wstring& data);
    // The structure that "OctreeInfo" describes, or null (logged) when the text is not Base64, the
    // stream does not inflate to exactly elementNumber x 4 bytes (at most kMaxDataBytes), or the
    // words and values describe no valid structure.
    static std::unique_ptr<QBOctreeStructureVec> decodeOctreeData(const QBVector3T<double>& minPoint,
                                                                  double size, std::uint32_t maxDepth,
                                                                  std::uint32_t elementNumber,
                                                                  const std::wstring& data);

private:
    OctreeSelectFilter* m_filter = nullptr;
    // Carries world positions into the structure's frame: the inverse of the last offset.
    QBTransform m_offsetTransform;
};

} // namespace Marvane::Tessaline::SDK::Engine
