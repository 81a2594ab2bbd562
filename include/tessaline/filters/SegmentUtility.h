#pragma once

// The points of one segment of one scan, read from the scan file (never from the loaded buffers):
// all of them, those of a level of detail, or about a wanted number, thinned by random draws.
// Static operations only; each opens its own read-only handle on the scan's file and takes no
// lock. Nothing is logged except a failure to allocate.
//
// World position of a record: its offsets through float, x 0.001, plus the minimum of the
// container's local box, then the scan's transform. World normal: the 14-bit index's unit vector
// turned by the transform's rotation and normalised ((0, 0, 0) when it has no length).
//
// Containers are named by their index in the scan's container list.

#include <tessaline/Export.h>
#include <tessaline/query/DataFactoryOptionTypedef.h>
#include <tessaline/query/RequireType.h>

#include <baseapi/PointSetResult.h>
#include <common/QBVector3T.h>

#include <vector>

class QBIPointCloudData;

namespace Marvane::Tessaline::SDK::Engine {

class VoxelTreeRunTime;

class TESSALINE_ENGINE_API SegmentUtility {
public:
    using PointSourceType = DataFactoryOptionTypedef::PointSourceType;

    // Appends to `indices` every container whose world box meets the segment's box (in no
    // particular order: a parallel loop over the containers). False for a null scan or a segment
    // box that does not read; true otherwise, also when none meets it.
    static bool calculateIntersectedVoxels(const VoxelTreeRunTime* scan, int segmentId,
                                           std::vector<int>& indices);
    // The first level L (0 .. 31) at which the named containers together hold more than twice
    // `wanted` points (a negative count counts as 0), summed in 64 bits; 31 when none does, 0
    // without indices. Indices outside the list are left out.
    static int calculateDesiredLOD(const VoxelTreeRunTime* scan, std::vector<int>& indices, int wanted);
    // The world positions of the segment's points at every container's finest level, in container
    // and record order.
    static std::vector<QBVector3T<double>> getSegmentFromId(const VoxelTreeRunTime* scan, int segmentId);

    // Source form: the containers meeting the segment box, at their finest level (FROM_DISK), or
    // at their loaded level (FROM_MEMORY_ONLY, MEMORY_FIRST; containers with nothing loaded are
    // skipped), or at level 0 (any other source). Appends the positions and, with the normal bit,
    // the normals of the index as stored (not turned by the scan's transform). False for a null
    // scan; true otherwise (nothing is read when the segment record does not read).
    static bool getPointsInSegment(const VoxelTreeRunTime* scan, int segmentId, PointSourceType& source,
                                   RequireType require, PointSetResult& result);
    // Wanted-count form (the source is not used): the intersected containers in ascending index
    // order at calculateDesiredLOD's level; world positions and, with the normal bit, world
    // normals. False when the segment box does not read or no container meets it; otherwise
    // whether the result holds a point.
    static bool getPointsInSegment(const VoxelTreeRunTime* scan, int segmentId, PointSourceType source,
                                   int wanted, RequireType require, PointSetResult& result);
    // The same with FROM_MEMORY_ONLY.
    static bool getPointsInSegment(const VoxelTreeRunTime* scan, int segmentId, int wanted,
                                   RequireType require, PointSetResult& result);
    // Thinned form: the wanted-count form's points into a new GenericPointCloudData; with fewer
    // than `wanted` of them that object, else exactly `wanted` of them drawn with replacement by
    // a 32-bit Mersenne Twister seeded with 1 (the same sequence on every call). Normals are marked
    // available when asked for and appended. `out` (the caller's) is unchanged when the answer is
    // false (the segment box does not read).
    static bool getPointsInSegment(const VoxelTreeRunTime* scan, int segmentId, int wanted,
                                   RequireType require, QBIPointCloudData*& out);
};

} // namespace Marvane::Tessaline::SDK::Engine
