#pragma once

// The point loop of closest-point search: over a range of a container's points, each point that
// counts, lies inside every plane of the search frustum and passes its scan's spatial filters is
// measured by a distance calculator, and the range's smallest distance (lowest point index among
// equal ones) is merged into the search's best by distance and then order key, so the answer does
// not depend on how the work was split or in which order the chunks and containers ran.

#include "project/internal/PickGeometry.h"
#include "project/internal/PickPointRules.h"
#include "project/internal/PointLoop.h"
#include <tessaline/core/ekFrustum.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/QBPlane.h>
#include <common/QBTransform.h>
#include <common/QBVector3T.h>
#include <utility/QBMutex.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine::internal {

// The calculators measure q = world - origin(), the point's world position relative to their
// origin, which the loop computes straight from the record's offsets (see OffsetFrame).

// rayPointDistanceMetric of the segment from start to end: with d = end - start and t = (q . d)
// / |d|^2, |t d|^2 x 100 + |t d - q|^2.
class RayDistanceCalculator {
public:
    RayDistanceCalculator(const QBVector3T<double>& start, const QBVector3T<double>& end)
        : m_start(start), m_direction(end - start)
    {
        const double lengthSquared = m_direction.dot(m_direction);
        m_inverseLengthSquared = lengthSquared > 0.0 ? 1.0 / lengthSquared : 0.0;
    }
    const QBVector3T<double>& origin() const { return m_start; }
    double operator()(double qx, double qy, double qz) const
    {
        const double t =
            (qx * m_direction.x + qy * m_direction.y + qz * m_direction.z) * m_inverseLengthSquared;
        const double ax = m_direction.x * t;
        const double ay = m_direction.y * t;
        const double az = m_direction.z * t;
        const double cx = ax - qx;
        const double cy = ay - qy;
        const double cz = az - qz;
        return (ax * ax + ay * ay + az * az) * 100.0 + (cx * cx + cy * cy + cz * cz);
    }

private:
    QBVector3T<double> m_start;
    QBVector3T<double> m_direction;
    double m_inverseLengthSquared = 0.0;
};

// The squared distance between the point's world position and a given point.
class PointDistanceCalculator {
public:
    explicit PointDistanceCalculator(const QBVector3T<double>& point) : m_point(point) {}
    const QBVector3T<double>& origin() const { return m_point; }
    double operator()(double qx, double qy, double qz) const { return qx * qx + qy * qy + qz * qz; }

private:
    QBVector3T<double> m_point;
};

// One container's points as affine functions of their offsets o (millimetres from the cell's
// minimum corner): world = T (cellMin + 0.001 o) = M o + c, so the frustum planes and the
// calculator's q become a few multiply-adds per point on o, with no per-point transform. The
// record accessors place a point by the same formula; the loop re-reads the winner through them.
class OffsetFrame {
public:
    OffsetFrame(const VoxelContainer& container, const ekFrustum& frustum, const QBVector3T<double>& origin)
        : m_cellMinimum(container.getSVOBound().getMin())
    {
        const VoxelTreeRunTime* scan = container.getOwner();
        const QBTransform transform = scan != nullptr ? scan->getTransform() : QBTransform();
        const QBVector3T<double> corner = transform * m_cellMinimum;
        for (int r = 0; r < 3; ++r) {
            for (int k = 0; k < 3; ++k) {
                m_linear[r][k] = 0.001 * transform(r, k);
            }
        }
        m_offset[0] = corner.x - origin.x;
        m_offset[1] = corner.y - origin.y;
        m_offset[2] = corner.z - origin.z;
        m_planeCount = frustum.getPlaneCount();
        const QBPlane* planes = frustum.getPlaneList();
        for (int p = 0; p < m_planeCount; ++p) {
            const QBVector3T<double>& n = planes[p].getNormal();
            for (int k = 0; k < 3; ++k) {
                m_planes[p][k] = n.x * m_linear[0][k] + n.y * m_linear[1][k] + n.z * m_linear[2][k];
            }
            m_planes[p][3] = n.dot(corner) + planes[p].getDistance();
        }
    }

    static void offsetsOf(const VoxelTerrestialPoint& record, double* o)
    {
        int x = 0;
        int y = 0;
        int z = 0;
        record.getWorldCoord(x, y, z);
        o[0] = x;
        o[1] = y;
        o[2] = z;
    }
    static void offsetsOf(const VoxelLidarPoint& record, double* o)
    {
        const QBVector3T<float> offset = record.getWorldCoord();
        o[0] = offset.x;
        o[1] = offset.y;
        o[2] = offset.z;
    }

    // Strictly inside every plane of the frustum.
    bool inside(const double* o) const
    {
        for (int p = 0; p < m_planeCount; ++p) {
            if (!(m_planes[p][0] * o[0] + m_planes[p][1] * o[1] + m_planes[p][2] * o[2] + m_planes[p][3] >
                  0.0)) {
                return false;
            }
        }
        return true;
    }
    // world - origin.
    void relative(const double* o, double* q) const
    {
        for (int r = 0; r < 3; ++r) {
            q[r] = m_linear[r][0] * o[0] + m_linear[r][1] * o[1] + m_linear[r][2] * o[2] + m_offset[r];
        }
    }
    // The scan-frame position, as the record accessors give it.
    QBVector3T<double> scanPosition(const double* o) const
    {
        return {m_cellMinimum.x + 0.001 * o[0], m_cellMinimum.y + 0.001 * o[1],
                m_cellMinimum.z + 0.001 * o[2]};
    }

private:
    QBVector3T<double> m_cellMinimum;
    double m_linear[3][3] = {};
    double m_offset[3] = {};
    double m_planes[ekFrustum::kPlaneSlots][4] = {};
    int m_planeCount = 0;
};

// The best point of a search: its distance, its order key (pickOrderKey: container order,
// buffer, point index) and its world position. Guarded by the search's best-point mutex.
struct ClosestPoint {
    double distance = std::numeric_limits<double>::max();
    std::uint64_t key = UINT64_MAX;
    QBVector3T<double> world;
    bool found = false;
    // `distance` as last written, readable without the mutex: a loop whose best is larger cannot
    // win and does not queue for the mutex (the best only ever falls).
    std::atomic<double> distanceHint{std::numeric_limits<double>::max()};

    // A smaller distance wins; of equal ones the smaller key, as a walk in list order keeps the
    // first.
    bool takes(double candidate, std::uint64_t candidateKey) const
    {
        return !found || candidate < distance || (candidate == distance && candidateKey < key);
    }
};

template <typename Record, typename Calculator>
class CalcPointDistancesFunctor {
public:
    // records: the first points of a container's buffer, held under its point lock by the thread
    // that runs the loop; filters: the scan's list, read under a SpatialFilterReadScope that
    // thread holds; keyBase: pickOrderKey of the buffer's point 0; stopAtFirst: cancel the
    // search at the first passing point (only whether one exists is asked).
    CalcPointDistancesFunctor(const VoxelContainer& container, const Record* records,
                              const ContainerPointRule& rule, const ekFrustum& frustum,
                              const std::vector<const AQBSpatialFilter*>& filters,
                              const Calculator& calculator, std::uint64_t keyBase, ClosestPoint& best,
                              QBMutex& bestLock, PointLoopControl& control, bool stopAtFirst)
        : m_container(container), m_records(records), m_rule(rule),
          m_frame(container, frustum, calculator.origin()), m_filters(filters), m_calculator(calculator),
          m_keyBase(keyBase), m_best(best), m_bestLock(bestLock), m_control(control),
          m_stopAtFirst(stopAtFirst)
    {
    }

    void operator()(const PointRange& range) const
    {
        double localDistance = std::numeric_limits<double>::max();
        long long localIndex = -1;
        const OffsetFrame& frame = m_frame;
        for (std::size_t i = range.begin(); i != range.end(); ++i) {
            const Record& record = m_records[i];
            if (!m_rule.counts(record)) {
                continue;
            }
            double o[3];
            OffsetFrame::offsetsOf(record, o);
            if (!frame.inside(o)) {
                continue;
            }
            if (!m_filters.empty()) {
                const QBVector3T<double> local = frame.scanPosition(o);
                const double at[3] = {local.x, local.y, local.z};
                if (VoxelTreeRunTime::testPointOnFilterList(m_filters, at) !=
                    AQBSpatialFilter::FILTER_INSIDE) {
                    continue;
                }
            }
            double q[3];
            frame.relative(o, q);
            // Indices rise through the range, so a strictly smaller distance is the only change.
            const double distance = m_calculator(q[0], q[1], q[2]);
            if (localIndex < 0 || distance < localDistance) {
                localDistance = distance;
                localIndex = static_cast<long long>(i);
            }
            if (m_stopAtFirst) {
                break;
            }
        }
        if (localIndex < 0) {
            return;
        }
        if (!(localDistance > m_best.distanceHint.load(std::memory_order_relaxed))) {
            const std::uint64_t key = m_keyBase + static_cast<std::uint64_t>(localIndex);
            const std::lock_guard<QBMutex> lock(m_bestLock);
            if (m_best.takes(localDistance, key)) {
                m_best.distance = localDistance;
                m_best.key = key;
                m_best.world = worldPositionOf(m_container, m_records[static_cast<std::size_t>(localIndex)]);
                m_best.found = true;
                m_best.distanceHint.store(localDistance, std::memory_order_relaxed);
            }
        }
        if (m_stopAtFirst) {
            m_control.cancel();
        }
    }

private:
    const VoxelContainer& m_container;
    const Record* m_records;
    const ContainerPointRule& m_rule;
    OffsetFrame m_frame;
    const std::vector<const AQBSpatialFilter*>& m_filters;
    const Calculator& m_calculator;
    std::uint64_t m_keyBase;
    ClosestPoint& m_best;
    // Guards m_best while the loops merge into it; a leaf lock taken under the point lock.
    QBMutex& m_bestLock;
    PointLoopControl& m_control;
    bool m_stopAtFirst;
};

} // namespace Marvane::Tessaline::SDK::Engine::internal
