// The project's table of spatial filters: for every host filter one copy per scan, moved into
// that scan's frame and registered in the scan's own filter list. Element i of a filter's copies
// belongs to the scan at position i; the scan-list operations keep that so.

#include "project/internal/SpatialFilterTableMutex.h"
#include <tessaline/project/PointCloudProject.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <baseapi/AQBSpatialFilter.h>
#include <utility/QBLog.h>
#include <utility/QBMutex.h>

#include <mutex>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

const wchar_t* const kFilterMismatchMessage =
    L"Error: mismatch between the number of scene nodes and the number of local filters";

} // namespace

AQBSpatialFilter* PointCloudProject::makeScanFilterCopy(const AQBSpatialFilter& filter,
                                                        VoxelTreeRunTime& scan)
{
    // The filter is given in world coordinates and the scan tests in its own: the inverse of the
    // scan's transform takes world points into the scan's frame.
    AQBSpatialFilter* copy = filter.transformFilter(scan.getTransform().getInverse());
    if (copy == nullptr) {
        // The element stays (null) so the copies keep one element per scan.
        QBLog::getLogFile()->addMessage(
            L"Error --> PointCloudProject: expected a transformed copy of a spatial filter, got null", true);
        return nullptr;
    }
    scan.addSpatialFilter(copy);
    return copy;
}

void PointCloudProject::addSpatialFilter(const AQBSpatialFilter* filter)
{
    if (filter == nullptr) {
        QBLog::getLogFile()->addMessage(
            L"Error --> PointCloudProject::addSpatialFilter(): expected a filter, got null", true);
        return;
    }
    const std::lock_guard<QBMutex> tableLock(internal::spatialFilterTableMutex());
    std::vector<AQBSpatialFilter*>& copies = m_spatialFilters[filter];
    for (VoxelTreeRunTime* scan : m_scans) {
        copies.push_back(makeScanFilterCopy(*filter, *scan));
    }
}

void PointCloudProject::removeSpatialFilter(const AQBSpatialFilter* filter)
{
    const std::lock_guard<QBMutex> tableLock(internal::spatialFilterTableMutex());
    const auto entry = m_spatialFilters.find(filter);
    if (entry == m_spatialFilters.end()) {
        return;
    }
    std::vector<AQBSpatialFilter*>& copies = entry->second;
    if (copies.size() != m_scans.size()) {
        QBLog::getLogFile()->addMessage(kFilterMismatchMessage, true);
    } else if (ownsSharedObjects()) {
        for (std::size_t i = 0; i < copies.size(); ++i) {
            if (copies[i] != nullptr) {
                m_scans[i]->removeSpatialFilter(copies[i]);
                copies[i]->free();
            }
        }
    }
    m_spatialFilters.erase(entry);
}

void PointCloudProject::updateSpatialFilters()
{
    // The copies are shared with the original, which alone replaces and destroys them.
    if (!ownsSharedObjects()) {
        return;
    }
    const std::lock_guard<QBMutex> tableLock(internal::spatialFilterTableMutex());
    for (auto& [filter, copies] : m_spatialFilters) {
        if (copies.size() != m_scans.size()) {
            QBLog::getLogFile()->addMessage(kFilterMismatchMessage, true);
            continue;
        }
        for (std::size_t i = 0; i < copies.size(); ++i) {
            VoxelTreeRunTime& scan = *m_scans[i];
            AQBSpatialFilter* const old = copies[i];
            if (old != nullptr) {
                scan.removeSpatialFilter(old);
            }
            // The new copy goes to the end of the scan's list.
            copies[i] = makeScanFilterCopy(*filter, scan);
            if (old != nullptr) {
                old->free();
            }
        }
    }
}

} // namespace Marvane::Tessaline::SDK::Engine
