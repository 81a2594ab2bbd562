#pragma once

// The filter a point query uses to keep the points of one segment of a scan: containers are
// excluded by the segment's box (never admitted whole: the points decide, by their segment ids).
//
// The segment's record is read from the scan file's segment-info chunk through a read-only file
// of the filter's own; nothing is logged. A filter is a plain value, built for one query.

#include <tessaline/Export.h>

#include <common/QBBox.h>
#include <common/QBVector3T.h>

namespace Marvane::Tessaline::SDK::Engine {

class SegmentInfo;
class VoxelContainer;
class VoxelTreeRunTime;

enum SegmentFilterResult : int {
    SEGMENT_FILTER_INSIDE = 0,
    SEGMENT_FILTER_INTERSECT = 1,
    SEGMENT_FILTER_OUTSIDE = 2,
};

class TESSALINE_ENGINE_API PointCloudSegmentFilter {
public:
    // The segment id and the scan (not owned), then getSegmentBoundingBoxFromIO.
    PointCloudSegmentFilter(int segmentId, const VoxelTreeRunTime* scan);
    // The id of the segment found under the world point (SegmentIdCalc; -1 when none), then
    // getSegmentBoundingBoxFromIO.
    PointCloudSegmentFilter(const QBVector3T<double>& worldPoint, const VoxelTreeRunTime* scan);
    PointCloudSegmentFilter(const PointCloudSegmentFilter&) = default;
    PointCloudSegmentFilter& operator=(const PointCloudSegmentFilter&) = default;

    // Box valid := false; then, when the segment's record reads, the segment box := its box under
    // the scan's transform and box valid := true. The record is read only when it lies wholly
    // inside the chunk (4 + 80 x (id + 1) bytes at most) and the file.
    void getSegmentBoundingBoxFromIO();
    // The same read into `info`, its box turned into world coordinates; sets box valid but leaves
    // the filter's own box. False, with `info` unchanged, for id -1, a scan without the chunk, a
    // record outside it or a file that does not read.
    bool getSegmentInfoFromIO(SegmentInfo& info);
    QBBox getSegmentBoundingBox() const { return m_segmentBox; }
    bool isSegmentBoxValid() const { return m_boxValid; }
    int getSegmentId() const { return m_segmentId; }
    const VoxelTreeRunTime* getScan() const { return m_scan; }

    // 2 for id -1; 1 when the box is not valid, or when it meets the container's world box; else
    // 2. Never 0. A null container counts as met.
    SegmentFilterResult checkVoxel(const VoxelContainer* container) const;
    // A point's segment id: false for the filter's id -1, else whether the two are equal.
    bool checkPoint(int segmentId) const;

private:
    int m_segmentId = -1;
    const VoxelTreeRunTime* m_scan = nullptr;
    QBBox m_segmentBox;
    bool m_boxValid = false;
};

} // namespace Marvane::Tessaline::SDK::Engine
