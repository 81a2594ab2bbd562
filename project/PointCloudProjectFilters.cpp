// The project's table of spatial filters: for every host filter one copy per scan, moved into
// that scan's frame and registered in the scan's own filter list. Element i of a filter's copies
// belongs to the scan at position i; the scan-list operations keep that so. Also the crop, which
// turns the scans' filter verdicts into their external clip flags, and the extent of what stays
// visible.

#include "project/internal/SpatialFilterTableMutex.h"
#include <tessaline/core/QBEngineState.h>
#include <tessaline/filters/ekPointSelectionManager.h>
#include <tessaline/project/PointCloudProject.h>
#include <tessaline/scan/RegionVisibility.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <baseapi/AQBSpatialFilter.h>
#include <utility/QBLog.h>
#include <utility/QBMutex.h>

#include <mutex>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

const wchar_t* const kFilterMismatchMessage =
    L"Error: mismatch between the number of scene nodes and the number of local filters";

// A filter verdict as an external clip flag: inside keeps, outside clips, partly keeps in part.
// testVoxelOnFilters already answers anything else as inside.
ClipFlag clipFlagOfFilterResult(AQBSpatialFilter::FilterResult result)
{
    switch (result) {
    case AQBSpatialFilter::FILTER_OUTSIDE:
        return CLIP_FLAG_CLIPPED;
    case AQBSpatialFilter::FILTER_PARTIAL:
        return CLIP_FLAG_PARTIAL;
    case AQBSpatialFilter::FILTER_INSIDE:
    default:
        return CLIP_FLAG_KEPT;
    }
}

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
    const auto [entry, added] = m_spatialFilters.try_emplace(filter);
    std::vector<AQBSpatialFilter*>& copies = entry->second;
    if (!added) {
        // A second set of copies beside the first would leave the entry with two per scan for
        // good: it could never be removed, and the stale copies would go on cropping. So the
        // filter's copies are replaced, as a change of the filter calls for.
        if (copies.size() != m_scans.size()) {
            QBLog::getLogFile()->addMessage(kFilterMismatchMessage, true);
            return;
        }
        // A copy of the project refers to its original's copies, which only the original replaces.
        if (!ownsSharedObjects()) {
            return;
        }
        for (std::size_t i = 0; i < copies.size(); ++i) {
            if (copies[i] != nullptr) {
                m_scans[i]->removeSpatialFilter(copies[i]);
                copies[i]->free();
            }
        }
        copies.clear();
    }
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

void PointCloudProject::resetExternalClipFlag(VoxelTreeRunTime* scan, const ClipFlag& flag)
{
    if (scan == nullptr) {
        QBLog::getLogFile()->addMessage(
            L"Error --> PointCloudProject::resetExternalClipFlag(): expected a scan, got null", true);
        return;
    }
    // The setters recombine through storeCombinedClipFlag, as the clip manager's writes of the
    // internal flags do, so the crop and the clip loops writing at once never leave a stale
    // combination.
    scan->setExternalClipFlag(flag);
    for (VoxelContainer* container : scan->getVoxelContainerList()) {
        container->setExternalClipFlag(flag);
    }
}

void PointCloudProject::doCropFilterInVoxelLevel(VoxelTreeRunTime* scan)
{
    for (VoxelContainer* container : scan->getVoxelContainerList()) {
        // Cell boxes are in the scan's frame, as its filter copies are.
        container->setExternalClipFlag(
            clipFlagOfFilterResult(scan->testVoxelOnFilters(container->getSVOBound())));
    }
}

void PointCloudProject::doCropFilterInScanAndVoxelLevel()
{
    const int scans = getAmountOfScans();
    for (int i = 0; i < scans; ++i) {
        VoxelTreeRunTime* scan = getScanAt(i);
        if (scan == nullptr) {
            continue;
        }
        // The scene-node bounds are the scan's own, in its frame.
        const ClipFlag flag = clipFlagOfFilterResult(scan->testVoxelOnFilters(scan->getBoundingBox()));
        if (flag != CLIP_FLAG_PARTIAL) {
            resetExternalClipFlag(scan, flag);
            continue;
        }
        scan->setExternalClipFlag(CLIP_FLAG_PARTIAL);
        doCropFilterInVoxelLevel(scan);
    }
}

QBBox PointCloudProject::getVisibleVoxelExtents() const
{
    const PointRegionManager* regions = nullptr;
    if (m_engineState != nullptr && m_engineState->getPointSelectionManager() != nullptr) {
        regions = m_engineState->getPointSelectionManager()->getPointRegionManager();
    }
    QBBox extents;
    const int scans = getAmountOfScans();
    for (int i = 0; i < scans; ++i) {
        const VoxelTreeRunTime* scan = getScanAt(i);
        // Hidden, clipped away whole, or wholly in the deleted region or a hidden one.
        if (!RegionVisibility::isScanVisible(scan, regions, false)) {
            continue;
        }
        const QBBox scanBounds = scan->getTransformedBounds();
        if (extents.contains(scanBounds)) {
            continue;
        }
        for (const VoxelContainer* container : scan->getVoxelContainerList()) {
            if (container->isClipFlag(CLIP_FLAG_CLIPPED) ||
                !RegionVisibility::isVoxelRegionVisible(*container, regions)) {
                continue;
            }
            QBBox part;
            if (scanBounds.intersect(container->getTransformedSVOBound(), part)) {
                extents.updateBounds(part);
            }
        }
    }
    return extents;
}

} // namespace Marvane::Tessaline::SDK::Engine
