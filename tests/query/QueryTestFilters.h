#pragma once

// Filters and calculators for the query tests: an axis-aligned box as an SDK filter (of the
// volume type, or of the type whose list test queries use), an attribute filter by predicate,
// and a fixed level calculator. Each counts what the query does with it into a record the test
// owns, so the record outlives the copies the query makes.

#include <tessaline/filters/IAttributeFilter.h>
#include <tessaline/query/ILODCalculator.h>
#include <tessaline/scan/VoxelNodes.h>

#include <baseapi/AQBSpatialFilter.h>
#include <common/QBBox.h>
#include <common/QBTransform.h>
#include <common/QBVector3T.h>

#include <algorithm>
#include <atomic>
#include <functional>

namespace tessaline::test::query {

struct FilterCalls {
    std::atomic<int> clones{0};
    std::atomic<int> frees{0};
    std::atomic<int> transforms{0};
    std::atomic<int> pointCalls{0};
    std::atomic<int> listCalls{0};
    std::atomic<int> listPoints{0};
};

// Inside: the point, or the whole box, within [min, max] on every axis.
class TestBoxFilter : public AQBSpatialFilter {
public:
    TestBoxFilter(const QBBox& box, FilterType type, FilterCalls& calls)
        : m_box(box), m_type(type), m_calls(&calls)
    {
    }

    FilterResult checkVoxel(const double* min, const double* max) const override
    {
        const QBVector3T<double>& lo = m_box.getMin();
        const QBVector3T<double>& hi = m_box.getMax();
        if (max[0] < lo.x || max[1] < lo.y || max[2] < lo.z || min[0] > hi.x || min[1] > hi.y ||
            min[2] > hi.z) {
            return FILTER_OUTSIDE;
        }
        if (min[0] >= lo.x && min[1] >= lo.y && min[2] >= lo.z && max[0] <= hi.x && max[1] <= hi.y &&
            max[2] <= hi.z) {
            return FILTER_INSIDE;
        }
        return FILTER_PARTIAL;
    }
    FilterResult checkPoint(const double* point) const override
    {
        ++m_calls->pointCalls;
        return contains(point[0], point[1], point[2]) ? FILTER_INSIDE : FILTER_OUTSIDE;
    }
    void checkPointList(const double* x, const double* y, const double* z, unsigned int count,
                        FilterResult* result) const override
    {
        ++m_calls->listCalls;
        m_calls->listPoints += static_cast<int>(count);
        for (unsigned int i = 0; i < count; ++i) {
            result[i] = contains(x[i], y[i], z[i]) ? FILTER_INSIDE : FILTER_OUTSIDE;
        }
    }
    // Boxes under translations and scales (the transforms the tests use) stay axis-aligned.
    AQBSpatialFilter* transformFilter(const QBTransform& transform) const override
    {
        ++m_calls->transforms;
        const QBVector3T<double> a = transform * m_box.getMin();
        const QBVector3T<double> b = transform * m_box.getMax();
        return new TestBoxFilter(QBBox({std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)},
                                       {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)}),
                                 m_type, *m_calls);
    }
    AQBSpatialFilter* clone() const override
    {
        ++m_calls->clones;
        return new TestBoxFilter(*this);
    }
    void free() override
    {
        ++m_calls->frees;
        delete this;
    }
    FilterType getType() const override { return m_type; }

private:
    bool contains(double x, double y, double z) const
    {
        const QBVector3T<double>& lo = m_box.getMin();
        const QBVector3T<double>& hi = m_box.getMax();
        return x >= lo.x && y >= lo.y && z >= lo.z && x <= hi.x && y <= hi.y && z <= hi.z;
    }

    QBBox m_box;
    FilterType m_type;
    FilterCalls* m_calls;
};

// Passes the records the predicate accepts; transformFilter keeps the predicate and counts.
class TestAttributeFilter : public Marvane::Tessaline::SDK::Engine::IAttributeFilter {
public:
    using Predicate = std::function<bool(const Marvane::Tessaline::SDK::Engine::VoxelLeafNode&)>;
    TestAttributeFilter(Predicate predicate, FilterCalls& calls)
        : m_predicate(std::move(predicate)), m_calls(&calls)
    {
    }

    FilterResult checkPoint(const Marvane::Tessaline::SDK::Engine::VoxelLeafNode& point) const override
    {
        ++m_calls->pointCalls;
        return m_predicate(point) ? FILTER_PASS : FILTER_FAIL;
    }
    IAttributeFilter* clone() const override
    {
        ++m_calls->clones;
        return new TestAttributeFilter(*this);
    }
    void free() override
    {
        ++m_calls->frees;
        delete this;
    }
    IAttributeFilter* transformFilter(const QBTransform&) const override
    {
        ++m_calls->transforms;
        return new TestAttributeFilter(*this);
    }

private:
    Predicate m_predicate;
    FilterCalls* m_calls;
};

// Answers one level for every box.
class FixedLevelCalculator : public Marvane::Tessaline::SDK::Engine::ILODCalculator {
public:
    FixedLevelCalculator(int level, FilterCalls& calls) : m_level(level), m_calls(&calls) {}
    int calcLOD(const QBVector3T<double>&, const QBVector3T<double>&, const QBTransform&) const override
    {
        return m_level;
    }
    ILODCalculator* clone() const override
    {
        ++m_calls->clones;
        return new FixedLevelCalculator(*this);
    }
    void free() const override
    {
        ++m_calls->frees;
        delete this;
    }

private:
    int m_level;
    FilterCalls* m_calls;
};

} // namespace tessaline::test::query
