#include <tessaline/core/QBPointCloudFilterOptions.h>
#include <tessaline/filters/EngineMultiSpatialFilter.h>

#include <common/QBBox.h>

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
