#pragma once

// One entry of the clip stack: a region built from an ordered list of volume filters, each cut by
// its own limit box, and the side of the region that survives. It answers 0 for what it keeps, 1
// for what it clips away and 2 for a box across the border.
//
// Region rule, for a box or a point: acc starts at 1 (the empty region); for each volume i in
// order, c = intersectOp(volume i's answer, limit box i's answer); a volume of type 0 unites
// (acc = unionOp(acc, c)), any other type cuts out (acc = subtractOp(acc, c)). With clip outside
// the answer is acc (the inside is kept), else acc inverted (the inside is clipped). So a node
// without volumes clips everything with clip outside and nothing without it.
//
// The geometry is held twice: the current volumes and limit boxes, in the world frame, which every
// test uses; and the reference ones, which are saved and from which an offset move rebuilds the
// current ones. The transform maps the reference frame to the current frame. Each volume keeps the
// planes of its limit box as its own limit-box planes.
//
// Volume types survive moves: a moved volume keeps its reference volume's type (the transformed
// copies of some kinds start at type 0, which would turn a cut-out sphere into an added one).
//
// Saving writes the reference geometry. Rectangle, lasso and plane volumes write their geometry;
// sphere, circle, octree and multi-plane volumes leave an element holding only their order, which
// no load record can fill: a node saved with such volumes loads without them (the file format
// has no place for their geometry). Loading trusts nothing in its record: an order outside
// 0 .. count - 1, an order given twice, a volume record without a limit-box record at its position
// and a position no record fills are left out with a log line, and the lists close up, so a node
// never holds a null volume.
//
// Threads: the tests only read the node and its filters and may run on any number of threads at
// once; moving, loading, copying or destroying a node while tests run is not supported.

#include <tessaline/Export.h>
#include <tessaline/filters/EngineSpatialFilter.h>

#include <common/QBString.h>
#include <common/QBTransform.h>

#include <set>
#include <string>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

class ClipNode;
class CqmpClipNode;
class GeometryVolumeFilter;
class MultiPlaneFilter;

class TESSALINE_ENGINE_API PointClipNode : public EngineSpatialFilter {
public:
    using VolumeList = std::vector<GeometryVolumeFilter*>;
    using LimitBoxList = std::vector<MultiPlaneFilter*>;

    // No volumes, no affected scans, the identity transform, clip outside. Used before onLoad.
    PointClipNode();
    // Volume i (a clone) with limit box i (a new multi-plane filter holding its planes) for i
    // below `count`; the reference geometry is both carried by the inverse of `referenceToCurrent`
    // and reference volume i takes reference limit box i's planes; the scans' ids become the
    // affected ids. The caller keeps its filters. A null entry (volume or limit box) is left out
    // with a log line, as are null scans; null arrays with a non-zero count give no entries.
    PointClipNode(const GeometryVolumeFilter* const* volumes, const MultiPlaneFilter* const* limitBoxes,
                  unsigned long long count, bool clipOutside, const VoxelTreeRunTime* const* scans,
                  unsigned long long scanCount, const QBTransform& referenceToCurrent);
    // Own clones of all four lists, the same ids, flag and transform.
    PointClipNode(const PointClipNode& other);
    PointClipNode& operator=(const PointClipNode& other);
    // Releases the four lists.
    ~PointClipNode() override;

    // The box test on the box's corners (the scan and the container are not used).
    FilterResult checkScan(const QBBox& bounds, const VoxelTreeRunTime* scan) const override;
    FilterResult checkVoxelContainer(const QBBox& bounds, const VoxelContainer* container) const override;
    FilterResult checkPoint(const QBVector3T<double>& point, const VoxelContainer* container) const override;
    // Null: a node moves only through updateSelectionVolumeByOffset.
    EngineSpatialFilter* transformFilter(const QBTransform& transform) const override;
    // A node made from this node's current volumes and limit boxes, its flag and transform, with
    // a copy of its affected ids.
    EngineSpatialFilter* clone() const override;
    void free() override;
    // The region rule for each point, a volume at a time over blocks of points (each volume's and
    // limit box's own point lists): the answers of checkPoint. True.
    void checkPointList(const QBVector3T<double>* points, unsigned int count, FilterResult* result,
                        const QBBox& bounds, const VoxelContainer* container) const override;
    bool isCheckPointListOptimized() const override;

    void setAffectedTreeList(const std::set<std::wstring>& ids) { m_affectedIds = ids; }
    // The affected ids in set order (ascending wide characters).
    std::vector<QBString> getAffectedFiles() const;
    std::set<std::wstring>::const_iterator affectedTreeListBegin() const { return m_affectedIds.begin(); }
    std::set<std::wstring>::const_iterator affectedTreeListEnd() const { return m_affectedIds.end(); }
    LimitBoxList::const_iterator limitBoxBegin() const { return m_limitBoxes.begin(); }
    LimitBoxList::const_iterator limitBoxEnd() const { return m_limitBoxes.end(); }
    VolumeList::const_iterator geoVolBegin() const { return m_volumes.begin(); }
    VolumeList::const_iterator geoVolEnd() const { return m_volumes.end(); }
    std::size_t getNumVolumes() const { return m_volumes.size(); }
    bool isClipOutside() const { return m_clipOutside; }
    // The reference-to-current transform.
    const QBTransform& getTransform() const { return m_transform; }

    // Transform := offset; volume i and limit box i become reference volume i and reference limit
    // box i carried by the offset, and the volume takes its limit box's planes.
    void updateSelectionVolumeByOffset(const QBTransform& offset);

    // Children, each list child also when empty: "AllGeometryVolumeFilters" (one
    // "GeometryVolumeFilter" per reference volume with its order, written by the volume),
    // "LimitBoxList" (the reference limit boxes), "TreeList" (one "Tree" with Index and "FileId"
    // per affected id, in set order) and "ClipOutSide". A null element writes nothing.
    void onSave(CqmpClipNode* element) const;
    // The record's flag; its ids added to the affected ids; its rectangle, lasso and plane
    // records, each with the limit box at its position of the matching list, as the current
    // volumes at their orders, the reference geometry equal to them and the identity transform.
    // The node's old volumes go. A null record changes nothing.
    void onLoad(const ClipNode* record);

private:
    // The region rule on a box (min, max) or on a point (min == max, box false).
    FilterResult checkRegion(const double* min, const double* max, bool box) const;
    void releaseGeometry();
    void copyGeometryFrom(const PointClipNode& other);

    VolumeList m_volumes;
    LimitBoxList m_limitBoxes;
    VolumeList m_referenceVolumes;
    LimitBoxList m_referenceLimitBoxes;
    std::set<std::wstring> m_affectedIds;
    bool m_clipOutside = true;
    QBTransform m_transform;
};

} // namespace Marvane::Tessaline::SDK::Engine
