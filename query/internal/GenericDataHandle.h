#pragma once

// The data handle with filters: combines the query's spatial, attribute and segment filters into
// one answer per scan, container and point, finds the containers that survive them (wholly inside
// or intersecting) with their starting levels, and for every intersecting container works out
// once which of its points pass, level by level, and where they lie in world coordinates (slot 3).
// The density handles derive from it and supply slots 2 and 4.
//
// Detection and the intersection pass run on the calling thread, open their own read-only scan
// files and take no lock. Memory running out throws std::bad_alloc, which the query factory
// answers for.

#include "query/internal/AttributeFilterContainer.h"
#include "query/internal/GenericDataHandleBase.h"
#include "query/internal/SegmentFilterContainer.h"
#include "query/internal/SpatialFilterContainer.h"

#include <common/QBTransform.h>
#include <common/QBVector3T.h>

#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

class VoxelLeafNode;

class GenericDataHandle : public GenericDataHandleBase,
                          public SpatialFilterContainer,
                          public AttributeFilterContainer,
                          public SegmentFilterContainer {
public:
    // One answer for all three filters.
    enum ComprehenFilterResult : int {
        COMPREHEN_INSIDE = 0,
        COMPREHEN_INTERSECT = 1,
        COMPREHEN_OUTSIDE = 2,
    };
    // Exact passes run up to this level in approximate mode; finer levels are extrapolated.
    static constexpr int kApproximateExactLevels = 8;

    // The filters are not owned and must outlive the handle.
    GenericDataHandle(const std::vector<const VoxelTreeRunTime*>& scans,
                      const std::vector<QBMemoryMapFile*>* files, const EngineSpatialFilter* spatialFilter,
                      const IAttributeFilter* attributeFilter, RequireType requireType,
                      PointSourceType source, const PointCloudSegmentFilter* segmentFilter,
                      const PointCloudLoadOperator& loadOperator);
    ~GenericDataHandle() override;

    // 0 inside -> 0, 1 outside -> 2, 2 partial -> 1, anything else -> 2.
    static ComprehenFilterResult toComprehenFilterResult(EngineSpatialFilter::FilterResult result);
    // 0 inside -> 0, 1 intersect -> 1, anything else -> 2.
    static ComprehenFilterResult toComprehenFilterResult(SegmentFilterResult result);
    // 2 if either is 2; else 1 if either is 1; else 0.
    static ComprehenFilterResult intersectResult(ComprehenFilterResult a, ComprehenFilterResult b);
    // 0 -> 1; 1 and 2 unchanged.
    static ComprehenFilterResult downToIntersection(ComprehenFilterResult result);

    // Slot 3: computeInsideIntersectVoxelList, then computeIntersectVoxelInfo.
    void detectSurvivingVoxelContainersAndComputeLODLevel() override;
    // Detection, expected amounts, refinement and the attribute statuses, once; then 100.
    QBCode implementGetPoints();
    // A count query: stores the approximate flag; 0 when the handle is already done; otherwise
    // detection and expected amounts (no refinement), the handle done and the flag cleared, and
    // the sum of the per-scan expected amounts.
    unsigned long long implementGetPointCount(bool approximate);
    // When refinement is needed: the level offsets once, then slot 2 for every scan in order.
    void refineLODLevel();
    // The seven statuses from the scans that kept a container; a wanted attribute none of them
    // has is taken out of the handle's RequireType. Primitive classification: 0 when wanted.
    void initializeRequireTypeStatus();

    // Intersecting containers count by extrapolation above level 8 (count queries).
    void setApproximateMode(bool approximate) { m_approximate = approximate; }
    bool isApproximateMode() const { return m_approximate; }
    bool isDone() const { return m_done; }

    // The scan: spatial from checkScan of its world bounds, segment 1 when a segment filter is
    // held (a scan is never excluded by it, only its containers), combined; an attribute filter
    // turns inside into intersect.
    ComprehenFilterResult checkTreeComprehensive(const VoxelTreeRunTime* scan) const;
    // The container: spatial from checkVoxelContainer of its world cell box, segment by the
    // segment's box, combined; an attribute filter turns inside into intersect.
    ComprehenFilterResult checkVoxelComprehensive(const VoxelContainer* container) const;
    // One point: false when `spatialFilter` is given and answers 1 (outside) for the position;
    // false when a segment filter is held and rejects the segment id; else true unless an
    // attribute filter is held and `attributeFilter` is given and fails the record.
    bool checkPointComprehensive(const VoxelLeafNode& point, const VoxelContainer* container,
                                 const QBVector3T<double>& position, const EngineSpatialFilter* spatialFilter,
                                 const IAttributeFilter* attributeFilter, int segmentId) const;

    // Detection: one surviving list per scan; scans answered 2 are skipped; each container of the
    // others is inside (its scan inside), intersecting or skipped by checkVoxelComprehensive, and
    // gets calcLOD as its wanted level. Memory queries skip containers whose current (drawn) level
    // is 0.
    void computeInsideIntersectVoxelList();
    // The intersection records of every intersecting container (in map order): its points up to
    // its wanted level read once, each tested against the filters moved into its scan's frame.
    void computeIntersectVoxelInfo();

protected:
    // What the intersection pass of one container works with.
    struct ContainerPass {
        const VoxelContainer* container = nullptr;
        // The scan's placement: local positions to world.
        QBTransform scanTransform;
        // The filters in the scan's frame (null: none, or the query's filter could not be moved;
        // then `worldSpatialFilter` tests world positions instead).
        const EngineSpatialFilter* localSpatialFilter = nullptr;
        const EngineSpatialFilter* worldSpatialFilter = nullptr;
        const IAttributeFilter* attributeFilter = nullptr;
        // The records read (possibly fewer than asked for, when a read failed).
        const std::vector<VoxelLeafNode>* records = nullptr;
        // Local positions and list answers, filled when the points were tested as one list.
        std::vector<QBVector3T<double>> localPositions;
        std::vector<EngineSpatialFilter::FilterResult> listResults;
        bool testedAsList = false;
        // Segment ids of the records when a segment filter is held.
        std::vector<unsigned short> segmentIds;
        bool positionsOnly = false;
        bool spatialOnly = false;
    };

    // One container: flags sized to its point count at the wanted level (unless positions-only),
    // positions reserved for 32, then the per-level passes (or the approximate pass) up to that
    // level, which the record then reaches.
    void computerIntersectVoxelInfo(ContainerPass& pass, IntersectVoxelInfo& info, int level);
    // Level `level`: the points from count(level - 1) up to count(level) (those read); the passing
    // ones get their flag and world position; amount[level] = amount[level - 1] + passing.
    void computerIntersectVoxelInfoForOneLevel(const ContainerPass& pass, IntersectVoxelInfo& info,
                                               int level);
    // Levels 0 to 8 exactly; a level l above 8 extrapolated: amount[l] = amount[l - 1] /
    // count(l - 1) x count(l), truncated (0 where count(l - 1) is 0).
    void computerApproximateIntersectVoxelInfo(const ContainerPass& pass, IntersectVoxelInfo& info,
                                               int level);

    // Detection and refinement have run.
    bool m_done = false;
    bool m_approximate = false;
};

} // namespace Marvane::Tessaline::SDK::Engine
