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
#include <common/QBVector3T.h>
#include <utility/QBMutex.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine::internal {

// rayPointDistanceMetric of the segment from start to end against the point's world position.
class RayDistanceCalculator {
public:
    RayDistanceCalculator(const QBVector3T<double>& start, const QBVector3T<double>& end)
        : m_start(start), m_end(end)
    {
    }
    double operator()(const QBVector3T<double>& world) const
    {
        return rayPointDistanceMetric(m_start, m_end, world);
    }

private:
    QBVector3T<double> m_start;
    QBVector3T<double> m_end;
};

// The squared distance between the point's world position and a given point.
class PointDistanceCalculator {
public:
    explicit PointDistanceCalculator(const QBVector3T<double>& point) : m_point(point) {}
    double operator()(const QBVector3T<double>& world) const { return (world - m_point).squaredLength(); }

private:
    QBVector3T<double> m_point;
};

// The best point of a search: its distance, its order key (pickOrderKey: container order,
// buffer, point index) and its world position. Guarded by the search's best-point mutex.
struct ClosestPoint {
    double distance = std::numeric_limits<double>::max();
    std::uint64_t key = UINT64_MAX;
    QBVector3T<double> world;
    bool found = false;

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
        : m_container(container), m_records(records), m_rule(rule), m_frustum(frustum), m_filters(filters),
          m_calculator(calculator), m_keyBase(keyBase), m_best(best), m_bestLock(bestLock),
          m_control(control), m_stopAtFirst(stopAtFirst)
    {
    }

    void operator()(const PointRange& range) const
    {
        double localDistance = std::numeric_limits<double>::max();
        long long localIndex = -1;
        const QBPlane* planes = m_frustum.getPlaneList();
        const int planeCount = m_frustum.getPlaneCount();
        for (std::size_t i = range.begin(); i != range.end(); ++i) {
            const Record& record = m_records[i];
            if (!m_rule.counts(record)) {
                continue;
            }
            const QBVector3T<double> world = worldPositionOf(m_container, record);
            bool inside = true;
            for (int k = 0; k < planeCount && inside; ++k) {
                inside = planes[k].distanceToPlane(world) > 0.0;
            }
            if (!inside) {
                continue;
            }
            if (!m_filters.empty()) {
                const QBVector3T<double> local = scanPositionOf(m_container, record);
                const double at[3] = {local.x, local.y, local.z};
                if (VoxelTreeRunTime::testPointOnFilterList(m_filters, at) !=
                    AQBSpatialFilter::FILTER_INSIDE) {
                    continue;
                }
            }
            // Indices rise through the range, so a strictly smaller distance is the only change.
            const double distance = m_calculator(world);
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
        {
            const std::uint64_t key = m_keyBase + static_cast<std::uint64_t>(localIndex);
            const std::lock_guard<QBMutex> lock(m_bestLock);
            if (m_best.takes(localDistance, key)) {
                m_best.distance = localDistance;
                m_best.key = key;
                m_best.world = worldPositionOf(m_container, m_records[static_cast<std::size_t>(localIndex)]);
                m_best.found = true;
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
    const ekFrustum& m_frustum;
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
