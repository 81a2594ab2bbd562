#pragma once

// One batch of a scan's point traversal (VoxelTreeRunTime::getPointDataTraversal): the loaded
// point records of the scan's containers turned into world positions and the attributes the host
// asked for, read by the host through QBIPointCloudData.
//
// Statuses: with a scan, an attribute's status is HAS_RESULT_ALL when it is required and the
// scan provides it (normals, lidar classes, colours, intensities, segment ids), else
// HAS_RESULT_NONE; without a scan every required attribute but the time stamp is
// HAS_RESULT_ALL. Primitive classes and time stamps are never filled (status HAS_RESULT_NONE,
// empty buffers). Every required attribute among normal, colour, intensity, lidar class (lidar
// points) and segment gets one entry per appended point, a filler where the scan lacks it, so
// the buffers stay aligned with the positions; combining batches merges the statuses
// (HAS_RESULT_SOME where they differ).
//
// Memory: an append that cannot grow its buffers appends nothing and answers false, so a failed
// append never leaves the buffers out of step.
//
// Threads: one thread fills an object at a time; it takes no lock.

#include <tessaline/Export.h>
#include <tessaline/query/DataHandleBase.h>
#include <tessaline/query/RequireType.h>

#include <common/QBVector3T.h>

#include <cstdint>

class QBTransform;

namespace Marvane::Tessaline::SDK::Engine {

class VoxelLidarPoint;
class VoxelTerrestialPoint;
class VoxelTreeRunTime;

class TESSALINE_ENGINE_API PointCloudTraversalData : public DataHandleBase {
public:
    // The segment id of points that carry none (every lidar point).
    static constexpr std::uint16_t kNoSegmentId = 65535;

    // The statuses from the scan's properties (see above); a null scan takes the requirements.
    PointCloudTraversalData(const VoxelTreeRunTime* scan, RequireType required);
    PointCloudTraversalData(const PointCloudTraversalData& other);
    PointCloudTraversalData& operator=(const PointCloudTraversalData& other);
    ~PointCloudTraversalData() override;

    RequireType getRequireType() const { return m_required; }

    // Room for `count` entries in the positions and in each required buffer among colour,
    // intensity, lidar class, normal, primitive class and segment. False when a count is too
    // large for a buffer or memory ran out (the buffers already grown stay grown; nothing else
    // changes).
    bool reserve(unsigned long long count);
    // Positions and normals emptied (their storage kept); the colour, intensity, lidar-class and
    // segment buffers released. Statuses and requirements stay.
    void reset();

    // One point of a container: position transform x (offset + 0.001 x the record's millimetre
    // offsets), `offset` being the container's cell-box minimum in scan coordinates and
    // `transform` the scan's transform; then the required attributes (normal turned by the
    // transform's linear part, or (0, 0, 1) without normals; colour R, G, B, A or (0, 0, 0, 0);
    // intensity A or 0; lidar class (lidar points) or 0; segment `segment` for terrestrial points,
    // kNoSegmentId for lidar ones). Null points are ignored (true). False, with nothing
    // appended, when memory ran out.
    bool appendTerrestialPoint(const VoxelTerrestialPoint* point, const QBVector3T<double>& offset,
                               const QBTransform& transform, std::uint16_t segment);
    bool appendLidarPoint(const VoxelLidarPoint* point, const QBVector3T<double>& offset,
                          const QBTransform& transform);

    // Appends the points of `other` and merges the statuses of normal, colour, intensity, lidar
    // class and segment (both HAS_RESULT_ALL: ALL; both NONE: NONE; else SOME). For each of
    // those this object requires, other's entries are appended (at most one per position; a
    // shorter buffer is padded) and fillers for the rest: (0, 0, 1), (0, 0, 0, 0), 0, 0, 65535.
    // Primitive classes and time stamps are neither merged nor appended. Null is ignored (true).
    // False, with nothing appended or merged, when memory ran out.
    bool combineTraversalData(const QBIPointCloudData* other);

private:
    RequireType m_required;
};

} // namespace Marvane::Tessaline::SDK::Engine
