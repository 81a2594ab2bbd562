#pragma once

// The point loop of closest-point search: over a range of a container's points, each point that
// counts, lies inside every plane of the search frustum and passes its scan's spatial filters is
// measured by a distance calculator, and the range's smallest distance (lowest point index among
// equal ones) is merged into the search's best by distance and then order key, so the answer does
// not depend on how the work was split or in which order the chunks and containers ran.

#include "project/internal/ClosestPointScreen.h"
#include "project/internal/PickGeometry.h"
#include "project/internal/PickPointRules.h"
#include "project/internal/PointLoop.h"
#include <tessaline/core/ekFrustum.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/QBPlane.h>
#include <common/QBTransform.h>
#include <common/QBVector3T.h>
#include <utility/QBMutex.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>
#include <type_traits>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine::internal {

// The calculators measure q = world - origin(), the point's world position relative to their
// origin, which the loop computes straight from the record's offsets (see OffsetFrame).

// The squared distance from the origin to the box lo <= q <= hi.
inline double squaredDistanceToBox(const double* lo, const double* hi)
{
    double sum = 0.0;
    for (int r = 0; r < 3; ++r) {
        const double gap = lo[r] > 0.0 ? lo[r] : (hi[r] < 0.0 ? -hi[r] : 0.0);
        sum += gap * gap;
    }
    return sum;
}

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
    // The same metric as |q|^2 + (q . w)^2 (|t d|^2 = (q . d)^2 / |d|^2 and |t d - q|^2 = |q|^2 -
    // |t d|^2): w, the form the float screen evaluates.
    void screenAxis(double* w) const
    {
        const double scale = std::sqrt(99.0 * m_inverseLengthSquared);
        w[0] = m_direction.x * scale;
        w[1] = m_direction.y * scale;
        w[2] = m_direction.z * scale;
    }
    // A lower bound of the metric over the box lo <= q <= hi (exact arithmetic): the squared
    // distance of the box from the origin plus 99 / |d|^2 times the smallest (q . d)^2 on it.
    double lowerBound(const double* lo, const double* hi) const
    {
        const double d[3] = {m_direction.x, m_direction.y, m_direction.z};
        double along0 = 0.0;
        double along1 = 0.0;
        for (int r = 0; r < 3; ++r) {
            along0 += std::min(d[r] * lo[r], d[r] * hi[r]);
            along1 += std::max(d[r] * lo[r], d[r] * hi[r]);
        }
        const double along = along0 > 0.0 ? along0 : (along1 < 0.0 ? -along1 : 0.0);
        return squaredDistanceToBox(lo, hi) + 99.0 * m_inverseLengthSquared * along * along;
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
    static void screenAxis(double* w) { w[0] = w[1] = w[2] = 0.0; }
    static double lowerBound(const double* lo, const double* hi) { return squaredDistanceToBox(lo, hi); }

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
    // S^2 for offsets of at most offsetBound per axis, S bounding |q| per axis.
    double relativeBoundSquared(double offsetBound) const
    {
        double sum = 0.0;
        for (int r = 0; r < 3; ++r) {
            const double size =
                (std::abs(m_linear[r][0]) + std::abs(m_linear[r][1]) + std::abs(m_linear[r][2])) *
                    offsetBound +
                std::abs(m_offset[r]);
            sum += size * size;
        }
        return sum;
    }
    // The box of q for offsets in [0, offsetBound] on each axis.
    void relativeBox(double offsetBound, double* lo, double* hi) const
    {
        for (int r = 0; r < 3; ++r) {
            lo[r] = m_offset[r];
            hi[r] = m_offset[r];
            for (int k = 0; k < 3; ++k) {
                const double reach = m_linear[r][k] * offsetBound;
                lo[r] += std::min(reach, 0.0);
                hi[r] += std::max(reach, 0.0);
            }
        }
    }
    // The float screen's coefficients for offsets of at most offsetBound per axis (axis: the
    // calculator's screenAxis) and the metric's margin. False when a magnitude is beyond what
    // float carries with room (such a block is measured in double only).
    bool screenFor(double offsetBound, const double* axis, ScreenCoefficients& out,
                   double& metricMargin) const
    {
        constexpr double kLargest = 1e30;
        if (!(offsetBound >= 0.0 && offsetBound < kLargest)) {
            return false;
        }
        for (int p = 0; p < ekFrustum::kPlaneSlots; ++p) {
            if (p >= m_planeCount) {
                out.plane[p][0] = out.plane[p][1] = out.plane[p][2] = 0.0f;
                out.plane[p][3] = 1.0f;
                out.planeMargin[p] = 0.0f;
                continue;
            }
            const double size =
                (std::abs(m_planes[p][0]) + std::abs(m_planes[p][1]) + std::abs(m_planes[p][2])) *
                    offsetBound +
                std::abs(m_planes[p][3]);
            if (!(size < kLargest)) {
                return false;
            }
            for (int k = 0; k < 4; ++k) {
                out.plane[p][k] = static_cast<float>(m_planes[p][k]);
            }
            out.planeMargin[p] = static_cast<float>(size * 0x1p-19);
        }
        const double boundSquared = relativeBoundSquared(offsetBound);
        if (!(boundSquared < kLargest) || !std::isfinite(axis[0]) || !std::isfinite(axis[1]) ||
            !std::isfinite(axis[2])) {
            return false;
        }
        for (int r = 0; r < 3; ++r) {
            for (int k = 0; k < 3; ++k) {
                out.linear[r][k] = static_cast<float>(m_linear[r][k]);
            }
            out.offset[r] = static_cast<float>(m_offset[r]);
            out.axis[r] = static_cast<float>(axis[r]);
        }
        metricMargin = boundSquared * 0x1p-10;
        return true;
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
        if (m_stopAtFirst) {
            searchExactly(range);
        } else if (!cannotWin()) {
            searchScreened(range);
        }
    }

    // Every point of the range by the exact rule, in order.
    void searchExactly(const PointRange& range) const
    {
        double localDistance = std::numeric_limits<double>::max();
        long long localIndex = -1;
        for (std::size_t i = range.begin(); i != range.end(); ++i) {
            double distance = 0.0;
            if (!measure(i, distance)) {
                continue;
            }
            keepBetter(distance, i, localDistance, localIndex);
            if (m_stopAtFirst) {
                break;
            }
        }
        merge(localDistance, localIndex);
    }

    // The range in blocks through the float screen; only points within the metric's margin of
    // the best so far (the range's own or the search's) are measured by the exact rule. Merges
    // the point searchExactly would.
    void searchScreened(const PointRange& range) const;

private:
    // The largest terrestrial offset: every terrestrial point lies in [0, 4095]^3 of its frame.
    static constexpr double kTerrestrialOffsetBound = 4095.0;
    static constexpr bool kTerrestrial = std::is_same_v<Record, VoxelTerrestialPoint>;

    // Whether the point counts, lies inside the frustum and passes the filters (the exact rule, in
    // double), and then its distance.
    bool measure(std::size_t i, double& distance) const
    {
        const Record& record = m_records[i];
        if (!m_rule.counts(record)) {
            return false;
        }
        double o[3];
        OffsetFrame::offsetsOf(record, o);
        if (!m_frame.inside(o)) {
            return false;
        }
        if (!m_filters.empty()) {
            const QBVector3T<double> local = m_frame.scanPosition(o);
            const double at[3] = {local.x, local.y, local.z};
            if (VoxelTreeRunTime::testPointOnFilterList(m_filters, at) != AQBSpatialFilter::FILTER_INSIDE) {
                return false;
            }
        }
        double q[3];
        m_frame.relative(o, q);
        distance = m_calculator(q[0], q[1], q[2]);
        return true;
    }

    // A terrestrial buffer none of whose points can come closer than the best so far: the
    // metric's lower bound over the box of q its offsets can reach, less a margin far above the
    // double rounding of a point's distance, still lies above the best.
    bool cannotWin() const
    {
        if constexpr (kTerrestrial) {
            double lo[3];
            double hi[3];
            m_frame.relativeBox(kTerrestrialOffsetBound, lo, hi);
            const double slack = m_frame.relativeBoundSquared(kTerrestrialOffsetBound) * 0x1p-30;
            return m_calculator.lowerBound(lo, hi) - slack >
                   m_best.distanceHint.load(std::memory_order_relaxed);
        } else {
            return false;
        }
    }

    // A record that never counts, to pad a short block with.
    static Record paddingRecord()
    {
        Record record;
        record.setFiltered(true);
        return record;
    }

    // A walk in order sees indices rise; the screen measures out of order, so equal distances
    // keep the lower index explicitly.
    static void keepBetter(double distance, std::size_t i, double& localDistance, long long& localIndex)
    {
        const auto index = static_cast<long long>(i);
        if (localIndex < 0 || distance < localDistance || (distance == localDistance && index < localIndex)) {
            localDistance = distance;
            localIndex = index;
        }
    }

    // The range's best into the search's, by distance and then order key.
    void merge(double localDistance, long long localIndex) const
    {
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

template <typename Record, typename Calculator>
void CalcPointDistancesFunctor<Record, Calculator>::searchScreened(const PointRange& range) const
{
    double localDistance = std::numeric_limits<double>::max();
    long long localIndex = -1;
    double axis[3];
    m_calculator.screenAxis(axis);
    ScreenCoefficients coefficients;
    double metricMargin = 0.0;
    double coefficientsBound = -1.0;
    alignas(64) std::int32_t key[kScreenBlock];
    // A short block is copied here and padded with records that never count.
    std::array<Record, kScreenBlock> padded;
    for (std::size_t begin = range.begin(); begin < range.end(); begin += kScreenBlock) {
        const std::size_t count = std::min(kScreenBlock, range.end() - begin);
        const Record* records = m_records + begin;
        if (count < kScreenBlock) {
            std::copy(records, records + count, padded.begin());
            std::fill(padded.begin() + static_cast<std::ptrdiff_t>(count), padded.end(), paddingRecord());
            records = padded.data();
        }
        double offsetBound = kTerrestrialOffsetBound;
        if constexpr (!kTerrestrial) {
            offsetBound = largestOffset(records);
        }
        if (offsetBound != coefficientsBound) {
            if (!m_frame.screenFor(offsetBound, axis, coefficients, metricMargin)) {
                // Beyond what float carries: this block by the exact rule alone.
                coefficientsBound = -1.0;
                for (std::size_t i = begin; i != begin + count; ++i) {
                    double distance = 0.0;
                    if (measure(i, distance)) {
                        keepBetter(distance, i, localDistance, localIndex);
                    }
                }
                continue;
            }
            coefficientsBound = offsetBound;
        }
        std::int32_t smallest = screenBlock(coefficients, records, key);
        const double hint = m_best.distanceHint.load(std::memory_order_relaxed);
        const auto threshold = [&] {
            return keyAtOrAbove(std::min(hint, localIndex >= 0 ? localDistance : hint) + metricMargin);
        };
        std::int32_t limit = threshold();
        if (smallest > limit) {
            continue;
        }
        // The smallest keys first (a few tries), so the walk below starts from a tight limit.
        for (int attempt = 0; attempt < 4 && smallest <= limit; ++attempt) {
            const auto j = static_cast<std::size_t>(std::find(key, key + kScreenBlock, smallest) - key);
            key[j] = kScreenedOut;
            double distance = 0.0;
            if (measure(begin + j, distance)) {
                keepBetter(distance, begin + j, localDistance, localIndex);
                limit = threshold();
                break;
            }
            smallest = smallestKey(key);
        }
        if (smallestKey(key) > limit) {
            continue;
        }
        for (std::size_t j = 0; j < count; ++j) {
            if (key[j] > limit) {
                continue;
            }
            double distance = 0.0;
            if (measure(begin + j, distance)) {
                keepBetter(distance, begin + j, localDistance, localIndex);
                limit = threshold();
            }
        }
    }
    merge(localDistance, localIndex);
}

} // namespace Marvane::Tessaline::SDK::Engine::internal
