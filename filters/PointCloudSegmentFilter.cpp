/*
 * Tests voxels and points of a scan against one segment, given by its id or looked up from a world
 * point. The constructors settle the id first, then read the segment's record and keep its box
 * moved by the scan's transform. checkVoxel is the coarse test on that box, checkPoint the exact
 * one on ids.
 */
#include "filters/internal/SegmentReads.h"
#include <tessaline/filters/PointCloudSegmentFilter.h>
#include <tessaline/filters/SegmentIdCalc.h>
#include <tessaline/filters/SegmentInfo.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

namespace Marvane::Tessaline::SDK::Engine {

PointCloudSegmentFilter::PointCloudSegmentFilter(int segmentId, const VoxelTreeRunTime* scan)
    : m_segmentId(segmentId), m_scan(scan)
{
    getSegmentBoundingBoxFromIO();
}

PointCloudSegmentFilter::PointCloudSegmentFilter(const QBVector3T<double>& worldPoint,
                                                 const VoxelTreeRunTime* scan)
    : m_scan(scan)
{
    // An id of -1 means no segment, and it stays if the lookup writes nothing.
    int found = -1;
    SegmentIdCalc::calculateSegmentIdFromWorldCoord(scan, worldPoint, found);
    m_segmentId = found;
    getSegmentBoundingBoxFromIO();
}

void PointCloudSegmentFilter::getSegmentBoundingBoxFromIO()
{
    m_boxValid = false;
    if (m_scan == nullptr) {
        return;
    }
    SegmentInfo info;
    if (!readSegmentRecord(*m_scan, m_segmentId, info)) {
        return;
    }
    m_segmentBox = info.box.getTransformed(m_scan->getTransform());
    m_boxValid = true;
}

bool PointCloudSegmentFilter::getSegmentInfoFromIO(SegmentInfo& info)
{
    if (m_scan == nullptr) {
        return false;
    }
    // Read into a local, so that info stays unchanged when the read fails.
    SegmentInfo read;
    if (!readSegmentRecord(*m_scan, m_segmentId, read)) {
        return false;
    }
    read.box = read.box.getTransformed(m_scan->getTransform());
    info = read;
    m_boxValid = true;
    return true;
}

SegmentFilterResult PointCloudSegmentFilter::checkVoxel(const VoxelContainer* container) const
{
    if (m_segmentId == -1) {
        return SEGMENT_FILTER_OUTSIDE;
    }
    // Without a box nothing can be ruled out, so the voxel counts as intersecting and its points
    // are left to checkPoint.
    if (!m_boxValid || container == nullptr) {
        return SEGMENT_FILTER_INTERSECT;
    }
    return m_segmentBox.intersect(container->getTransformedSVOBound()) ? SEGMENT_FILTER_INTERSECT
                                                                       : SEGMENT_FILTER_OUTSIDE;
}

bool PointCloudSegmentFilter::checkPoint(int segmentId) const
{
    return m_segmentId != -1 && segmentId == m_segmentId;
}

} // namespace Marvane::Tessaline::SDK::Engine
