#include "filters/internal/FilterLogic.h"
#include <tessaline/core/QBPointCloudFilterOptions.h>
#include <tessaline/filters/EngineMultiSpatialFilter.h>

#include <common/QBBox.h>

#include <algorithm>

namespace Marvane::Tessaline::SDK::Engine {

EngineMultiSpatialFilter::EngineMultiSpatialFilter(OperationFlag flag) : m_operationFlag(flag)
{
}

EngineMultiSpatialFilter::~EngineMultiSpatialFilter()
{
    popAllFilters();
}

template <typename Test>
EngineSpatialFilter::FilterResult EngineMultiSpatialFilter::checkEach(Test test) const
{
    bool partial = false;
    for (const EngineSpatialFilter* filter : m_filters) {
        const FilterResult answer = test(*filter);
        if (answer == FILTER_OUTSIDE) {
            return FILTER_OUTSIDE;
        }
        partial = partial || answer == FILTER_PARTIAL;
    }
    return partial ? FILTER_PARTIAL : FILTER_INSIDE;
}

EngineSpatialFilter::FilterResult EngineMultiSpatialFilter::checkScan(const QBBox& bounds,
                                                                      const VoxelTreeRunTime* scan) const
{
    return checkEach([&](const EngineSpatialFilter& filter) { return filter.checkScan(bounds, scan); });
}

EngineSpatialFilter::FilterResult
EngineMultiSpatialFilter::checkVoxelContainer(const QBBox& bounds, const VoxelContainer* container) const
{
    return checkEach(
        [&](const EngineSpatialFilter& filter) { return filter.checkVoxelContainer(bounds, container); });
}

EngineSpatialFilter::FilterResult EngineMultiSpatialFilter::checkPoint(const QBVector3T<double>& point,
                                                                       const VoxelContainer* container) const
{
    return checkEach([&](const EngineSpatialFilter& filter) { return filter.checkPoint(point, container); });
}

bool EngineMultiSpatialFilter::isCheckPointListOptimized() const
{
    return true;
}

void EngineMultiSpatialFilter::checkPointList(const QBVector3T<double>* points, unsigned int count,
                                              FilterResult* result, const QBBox& bounds,
                                              const VoxelContainer* container) const
{
    if (count == 0 || points == nullptr || result == nullptr) {
        return;
    }
    constexpr unsigned int kBlock = 256;
    FilterResult answers[kBlock];
    for (unsigned int start = 0; start < count; start += kBlock) {
        const unsigned int n = std::min(kBlock, count - start);
        const QBVector3T<double>* block = points + start;
        FilterResult* combined = result + start;
        for (unsigned int i = 0; i < n; ++i) {
            combined[i] = FILTER_INSIDE;
        }
        for (const EngineSpatialFilter* filter : m_filters) {
            // A point outside stays outside: once every point is, the later filters are not asked.
            bool open = false;
            for (unsigned int i = 0; i < n; ++i) {
                open |= combined[i] != FILTER_OUTSIDE;
            }
            if (!open) {
                break;
            }
            if (filter->isCheckPointListOptimized()) {
                filter->checkPointList(block, n, answers, bounds, container);
            } else {
                for (unsigned int i = 0; i < n; ++i) {
                    answers[i] = filter->checkPoint(block[i], container);
                }
            }
            for (unsigned int i = 0; i < n; ++i) {
                combined[i] =
                    static_cast<FilterResult>(filterrules::intersectAnswers(combined[i], answers[i]));
            }
        }
    }
}

EngineSpatialFilter* EngineMultiSpatialFilter::transformFilter(const QBTransform& /*transform*/) const
{
    return nullptr;
}

EngineSpatialFilter* EngineMultiSpatialFilter::clone() const
{
    auto* copy = new EngineMultiSpatialFilter(m_operationFlag);
    for (const EngineSpatialFilter* filter : m_filters) {
        if (EngineSpatialFilter* filterCopy = filter->clone(); filterCopy != nullptr) {
            copy->m_filters.push_back(filterCopy);
        }
    }
    copy->m_solidBodyMode = m_solidBodyMode;
    copy->m_bodiesDirty = m_bodiesDirty;
    copy->m_useSolidBody = m_useSolidBody;
    copy->m_optionsMode = m_optionsMode;
    return copy;
}

void EngineMultiSpatialFilter::free()
{
    delete this;
}

void EngineMultiSpatialFilter::addFilter(const EngineSpatialFilter& filter)
{
    // A filter whose clone fails (an implementation answering null) adds nothing: the list never
    // holds a null entry.
    if (EngineSpatialFilter* copy = filter.clone(); copy != nullptr) {
        m_filters.push_back(copy);
    }
    m_bodiesDirty = true;
}

void EngineMultiSpatialFilter::popBackFilter()
{
    if (!m_filters.empty()) {
        m_filters.back()->free();
        m_filters.pop_back();
    }
    m_bodiesDirty = true;
}

void EngineMultiSpatialFilter::popAllFilters()
{
    for (EngineSpatialFilter* filter : m_filters) {
        filter->free();
    }
    m_filters.clear();
    m_bodiesDirty = true;
}

EngineSpatialFilter* EngineMultiSpatialFilter::getBackFilter() const
{
    return m_filters.empty() ? nullptr : m_filters.back();
}

void EngineMultiSpatialFilter::setPointCloudFilterOptions(const QBPointCloudFilterOptions& options)
{
    m_optionsMode = options.getMode();
    switch (options.getMode()) {
    case QBPointCloudFilterOptions::MODE_OFF:
        m_useSolidBody = false;
        break;
    case QBPointCloudFilterOptions::MODE_SOLID_BODY_EXACT:
        m_useSolidBody = true;
        m_solidBodyMode = SOLID_BODY_EXACT;
        break;
    case QBPointCloudFilterOptions::MODE_SOLID_BODY_ACCELERATED:
        m_useSolidBody = true;
        m_solidBodyMode = SOLID_BODY_ACCELERATED;
        break;
    default:
        break;
    }
}

} // namespace Marvane::Tessaline::SDK::Engine
