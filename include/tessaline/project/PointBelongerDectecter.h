#pragma once

// From a world point (typically a pick result) to the loaded point nearest it: which scan, which
// voxel container and which point of the container's buffer.
//
// A static utility: no instances, no state. The search takes each container's point lock, one
// container at a time, for its whole pass over that container's buffer, so it may run while the
// loader appends levels or eviction frees buffers; it holds no lock across containers.

#include <tessaline/Export.h>
#include <tessaline/QBCode.h>

#include <common/QBVector3T.h>

#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

class QBEngineState;
class VoxelContainer;
class VoxelTreeRunTime;

class TESSALINE_ENGINE_API PointBelongerDectecter {
public:
    struct PointBelonger {
        // The scan's position in the list searched.
        int scanIndex = -1;
        VoxelTreeRunTime* scan = nullptr;
        VoxelContainer* container = nullptr;
        // The point's position in the container's loaded buffer (lidar or terrestrial, as the
        // scan holds).
        int pointIndex = -1;
    };

    // Closer than this squared distance (about 0.035) the nearest point owns the query point.
    static constexpr double kOwnerSquaredDistance = 0.00125;
    // Scan and container boxes are grown by this much before the point is tested against them.
    static constexpr double kBoundsGrowth = 1.1920928955078125e-06;

    PointBelongerDectecter() = delete;
    // Nothing to copy.
    PointBelongerDectecter& operator=(const PointBelongerDectecter&) { return *this; }

    // Over the project's scans (0 without an engine state or project).
    static QBCode detectThePointBlonger(const QBVector3T<double>& point, QBEngineState* engineState,
                                        PointBelonger& owner);
    // Over the given scans (null entries are skipped; the scan index stays the list position).
    // Scans and containers whose transformed bounds, grown by kBoundsGrowth, miss the point are
    // skipped; every loaded point of the others is placed in world coordinates exactly as
    // drawing places it, and the nearest one goes into `owner`. 1 when its squared distance is
    // below kOwnerSquaredDistance, else 0; `owner` names the nearest point even then, and is
    // untouched when no loaded point was examined.
    static QBCode detectThePointBlonger(const QBVector3T<double>& point, std::vector<VoxelTreeRunTime*> scans,
                                        PointBelonger& owner);
};

} // namespace Marvane::Tessaline::SDK::Engine
