#include <tessaline/scan/VoxelTreeRunTime.h>

#include <utility/QBLog.h>
#include <utility/QBMutex.h>

#include <algorithm>
#include <mutex>
#include <string>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

// Guards the filter lists of all scans while they change. Taken after the project's
// filter-table mutex and before a scan's filter lock; never while a filter lock is held.
// Constant-initialised, so it exists before any static constructor could add a filter and is
// never destroyed while one could still run.
constinit QBMutex spatialFilterListMutex;

void logFailure(const wchar_t* method, const wchar_t* expected, const wchar_t* got)
{
    QBLog::getLogFile()->addMessage(std::wstring(L"Error --> VoxelTreeRunTime::") + method +
                                        L"(): expected " + expected + L", got " + got,
                                    true);
}

// One step of the list test. Answers true when the answer decides the test (outside).
bool combineFilterAnswer(AQBSpatialFilter::FilterResult answer, AQBSpatialFilter::FilterResult& result)
{
    switch (answer) {
    case AQBSpatialFilter::FILTER_INSIDE:
        return false;
    case AQBSpatialFilter::FILTER_OUTSIDE:
        result = AQBSpatialFilter::FILTER_OUTSIDE;
        return true;
    case AQBSpatialFilter::FILTER_PARTIAL:
        result = AQBSpatialFilter::FILTER_PARTIAL;
        return false;
    }
    // A filter of the host may answer anything; it counts as inside.
    QBLog::getLogFile()->addMessage(L"Invalid filter result", true);
    return false;
}

// The list test shared by boxes and points: ask(filter) gives one filter's answer.
template <typename Ask>
AQBSpatialFilter::FilterResult testFilterList(const std::vector<const AQBSpatialFilter*>& filters,
                                              const wchar_t* method, Ask ask)
{
    AQBSpatialFilter::FilterResult result = AQBSpatialFilter::FILTER_INSIDE;
    for (const AQBSpatialFilter* filter : filters) {
        if (filter == nullptr) {
            logFailure(method, L"a filter", L"null");
            continue;
        }
        if (combineFilterAnswer(ask(*filter), result)) {
            break;
        }
    }
    return result;
}

} // namespace

void VoxelTreeRunTime::addSpatialFilter(const AQBSpatialFilter* filter)
{
    if (filter == nullptr) {
        logFailure(L"addSpatialFilter", L"a filter", L"null");
        return;
    }
    const std::lock_guard<QBMutex> listLock(spatialFilterListMutex);
    const QBReadWriteMutex::ScopeLock writeLock(m_filterLock, true);
    m_spatialFilters.push_back(filter);
}

void VoxelTreeRunTime::removeSpatialFilter(const AQBSpatialFilter* filter)
{
    // Found under the locks too: another thread may be changing the list at the same time.
    const std::lock_guard<QBMutex> listLock(spatialFilterListMutex);
    const QBReadWriteMutex::ScopeLock writeLock(m_filterLock, true);
    const auto found = std::find(m_spatialFilters.begin(), m_spatialFilters.end(), filter);
    if (found != m_spatialFilters.end()) {
        m_spatialFilters.erase(found);
    }
}

VoxelTreeRunTime::SpatialFilterReadScope::SpatialFilterReadScope(const VoxelTreeRunTime& scan)
    : m_lock(scan.m_filterLock, false), m_filters(scan.m_spatialFilters)
{
}

std::vector<const AQBSpatialFilter*> VoxelTreeRunTime::getSpatialFilters() const
{
    const QBReadWriteMutex::ScopeLock readLock(m_filterLock, false);
    return m_spatialFilters;
}

int VoxelTreeRunTime::getAmountOfSpatialFilters() const
{
    const QBReadWriteMutex::ScopeLock readLock(m_filterLock, false);
    return static_cast<int>(m_spatialFilters.size());
}

VoxelTreeRunTime::FilterResult VoxelTreeRunTime::testVoxelOnFilters(const double* min,
                                                                    const double* max) const
{
    if (min == nullptr || max == nullptr) {
        logFailure(L"testVoxelOnFilters", L"both corners of a box", L"null");
        return AQBSpatialFilter::FILTER_OUTSIDE;
    }
    const QBReadWriteMutex::ScopeLock readLock(m_filterLock, false);
    return testBoxOnFilterList(m_spatialFilters, min, max);
}

VoxelTreeRunTime::FilterResult VoxelTreeRunTime::testVoxelOnFilters(const QBBox& box) const
{
    const QBVector3T<double>& min = box.getMin();
    const QBVector3T<double>& max = box.getMax();
    const double minCorner[3] = {min.x, min.y, min.z};
    const double maxCorner[3] = {max.x, max.y, max.z};
    return testVoxelOnFilters(minCorner, maxCorner);
}

VoxelTreeRunTime::FilterResult VoxelTreeRunTime::testPointOnFilters(const double* point) const
{
    if (point == nullptr) {
        logFailure(L"testPointOnFilters", L"a point", L"null");
        return AQBSpatialFilter::FILTER_OUTSIDE;
    }
    const QBReadWriteMutex::ScopeLock readLock(m_filterLock, false);
    return testPointOnFilterList(m_spatialFilters, point);
}

VoxelTreeRunTime::FilterResult
VoxelTreeRunTime::testBoxOnFilterList(const std::vector<const AQBSpatialFilter*>& filters, const double* min,
                                      const double* max)
{
    if (min == nullptr || max == nullptr) {
        logFailure(L"testBoxOnFilterList", L"both corners of a box", L"null");
        return AQBSpatialFilter::FILTER_OUTSIDE;
    }
    return testFilterList(filters, L"testBoxOnFilterList",
                          [min, max](const AQBSpatialFilter& filter) { return filter.checkVoxel(min, max); });
}

VoxelTreeRunTime::FilterResult
VoxelTreeRunTime::testPointOnFilterList(const std::vector<const AQBSpatialFilter*>& filters,
                                        const double* point)
{
    if (point == nullptr) {
        logFailure(L"testPointOnFilterList", L"a point", L"null");
        return AQBSpatialFilter::FILTER_OUTSIDE;
    }
    return testFilterList(filters, L"testPointOnFilterList",
                          [point](const AQBSpatialFilter& filter) { return filter.checkPoint(point); });
}

} // namespace Marvane::Tessaline::SDK::Engine
