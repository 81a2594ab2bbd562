#pragma once

// The segment under a world point: the most frequent segment id among the loaded points of the
// scan within a small radius of it. Keeps no state between calls.
//
// Each container's point lock is held while its loaded points are read; the segment ids come
// from a read-only file of the search's own.

#include <tessaline/Export.h>
#include <tessaline/QBCode.h>

#include <common/QBBox.h>
#include <common/QBVector3T.h>

namespace Marvane::Tessaline::SDK::Engine {

class VoxelTreeRunTime;

class TESSALINE_ENGINE_API SegmentIdCalc {
public:
    SegmentIdCalc() = delete;

    // 1 with `segmentId` set when a segment is found, 0 with it unchanged when none is (also for
    // a null scan).
    static QBCode calculateSegmentIdFromWorldCoord(const VoxelTreeRunTime* scan,
                                                   const QBVector3T<double>& point, int& segmentId);
    // The search radius (the smallest finest voxel length of the scan's containers / 5; the
    // largest double / 5 without containers) and the box of that half size about the point.
    static QBBox initSearchBox(const VoxelTreeRunTime& scan, const QBVector3T<double>& point, double& radius);
    // Over every container whose points are loaded (loaded level 0 or more), whose current (drawn)
    // level is not above its loaded level and whose world box meets the search box, under its
    // point lock: the segment ids of its current level, and for each of the first min(ids,
    // loaded points) points within the radius of the query point one count for its id. The id
    // counted most, the lowest on ties; -1 when none was counted or the file does not open.
    static int findSegmentIdInBox(const VoxelTreeRunTime& scan, const QBVector3T<double>& point,
                                  const QBBox& searchBox, double radius);
    // Distance at most the radius.
    static bool isPointInSearchRadius(const QBVector3T<double>& point, const QBVector3T<double>& candidate,
                                      double radius);
};

} // namespace Marvane::Tessaline::SDK::Engine
