// The scan list of the project: adding, removing, inserting and isolating scans, the bounds over
// them and their thumbnails.

#include "project/internal/SpatialFilterTableMutex.h"
#include <tessaline/core/QBEngineState.h>
#include <tessaline/core/ekLimitBox.h>
#include <tessaline/project/PointCloudProject.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <baseapi/AQBSpatialFilter.h>
#include <common/QBString.h>
#include <common/TextCodec.h>
#include <utility/Compression.h>
#include <utility/Filesystem.h>
#include <utility/Image.h>
#include <utility/QBLog.h>
#include <utility/QBMutex.h>

#include <algorithm>
#include <limits>
#include <mutex>
#include <string>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

// Only writes the log line: the caller has already found the index bad and picks its own failure
// result. For an index of 5 in a list of three it reports "below 3, got 5".
void logIndexOutsideList(const wchar_t* method, int index, std::size_t count)
{
    QBLog::getLogFile()->addMessage(std::wstring(L"Error --> PointCloudProject::") + method +
                                        L"(): expected a scan index below " + std::to_wstring(count) +
                                        L", got " + std::to_wstring(index),
                                    true);
}

} // namespace

int PointCloudProject::getAmountOfScans() const
{
    return static_cast<int>(m_scans.size());
}

VoxelTreeRunTime* PointCloudProject::getScanAt(int index)
{
    // The sign is tested first, so the cast to an unsigned type only sees values from 0 up. A bad
    // index is logged and gives null, so callers must check the result.
    if (index < 0 || static_cast<std::size_t>(index) >= m_scans.size()) {
        logIndexOutsideList(L"getScanAt", index, m_scans.size());
        return nullptr;
    }
    return m_scans[static_cast<std::size_t>(index)];
}

const VoxelTreeRunTime* PointCloudProject::getScanAt(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_scans.size()) {
        logIndexOutsideList(L"getScanAt", index, m_scans.size());
        return nullptr;
    }
    return m_scans[static_cast<std::size_t>(index)];
}

// Linear search by exact identifier, giving the first match or -1. Each element is dereferenced
// unchecked, so the list must hold no null; addScan() and insertScan() both refuse one.
int PointCloudProject::findScanIndex(const std::wstring& id) const
{
    for (std::size_t i = 0; i < m_scans.size(); ++i) {
        if (m_scans[i]->getId() == id) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// An unknown identifier gives null without a log line, unlike a bad index in getScanAt().
VoxelTreeRunTime* PointCloudProject::getScanById(std::wstring id) const
{
    const int index = findScanIndex(id);
    return index >= 0 ? m_scans[static_cast<std::size_t>(index)] : nullptr;
}

// Prepares the scan completely before it enters the list, then brings the bounds, the filter
// copies and the active limit box in line with the longer list. False means the scan was null or
// its identifier was already present, and nothing was changed.
bool PointCloudProject::addScan(VoxelTreeRunTime* scan)
{
    if (scan == nullptr || findScanIndex(scan->getId()) >= 0) {
        return false;
    }

    // Scans added after the project changed its coordinate system join the system the others
    // share. A scan that cannot take it (not lidar, no original system) keeps its own.
    if (m_coordinateSystemChanged) {
        std::wstring shared;
        // Asked while the new scan is still outside the list, so its own system has no say in
        // whether the others agree.
        if (allScansHaveSameCurrentCoordinateSystem(shared) && !shared.empty()) {
            scan->setTargetCoordinateSystem(shared, true);
        }
    }
    if (m_geoReference.length() > kGeoReferenceLengthTolerance) {
        // The position is counted from the original translation, not from the current position: a
        // coordinate of 500010 with a reference of 500000 becomes 10.
        scan->setGeoReference(m_geoReference);
        scan->setPosition(scan->getOriginalTranslation() - m_geoReference);
    }
    // The additional transform puts the scan's world placement into global coordinates.
    scan->setAdditionalTransform(m_toGlobalFromWorld);
    // Runs after the coordinate system, position and additional transform are set, and before
    // updateProjectBounds() reads the scan's transformed bounds.
    scan->updateAll();

    // The new scan is not in the list yet, so only the list change must wait for the loader.
    waitForLoaderPass();
    markWorldDirty();
    m_scans.push_back(scan);
    // Has to follow the push, since it walks the list, and precede the limit box step below, which
    // fits the box to the result.
    updateProjectBounds();

    {
        const std::lock_guard<QBMutex> tableLock(internal::spatialFilterTableMutex());
        // One copy per filter goes to the end of each entry, the same position the scan has just
        // taken in the list.
        for (auto& [filter, copies] : m_spatialFilters) {
            copies.push_back(makeScanFilterCopy(*filter, *scan));
        }
    }

    if (m_engineState != nullptr && m_engineState->getActiveLimitBox() != nullptr) {
        ekLimitBox& limitBox = *m_engineState->getActiveLimitBox();
        // Refitting renames the box; a box the host has named before keeps its name.
        const std::wstring name = limitBox.getNodeName();
        // Works on a copy, so the expansion widens the limit box and leaves the project's own
        // bounds as they are.
        QBBox bounds = m_boundingBox;
        bounds.expand(m_engineState->getBoundingBoxExpansionSize());
        limitBox.fromBounds(bounds);
        // On the first fit the box keeps the name that refitting gave it and the flag is cleared;
        // on later fits the name saved above is put back.
        if (limitBox.getFirstTime()) {
            limitBox.setFirstTime(false);
        } else {
            limitBox.setNodeName(name);
        }
    }

    m_isProjectDirty = true;
    return true;
}

// Shared last step of both removeScan() overloads. The index must be valid and the loader pass
// already waited for, as neither is checked here. The scan is taken out of the list but not
// deleted.
void PointCloudProject::eraseScanAt(int index)
{
    const auto position = static_cast<std::size_t>(index);
    VoxelTreeRunTime* scan = m_scans[position];
    {
        const std::lock_guard<QBMutex> tableLock(internal::spatialFilterTableMutex());
        for (auto& [filter, copies] : m_spatialFilters) {
            // Element i belongs to scan i only while the entry has one copy per scan.
            if (copies.size() != m_scans.size()) {
                QBLog::getLogFile()->addMessage(
                    L"Error: mismatch between the number of scene nodes and the number of local filters",
                    true);
                continue;
            }
            // Fetched before the erase, which would otherwise lose the pointer still needed for
            // detaching and freeing.
            AQBSpatialFilter* copy = copies[position];
            copies.erase(copies.begin() + index);
            // A copy refers to the original's filter copies without owning them.
            if (ownsSharedObjects() && copy != nullptr) {
                // Detached from the scan before it is freed, so that the scan is not left with a
                // pointer to a freed filter.
                scan->removeSpatialFilter(copy);
                copy->free();
            }
        }
    }
    // Comes after the filter loop, whose size test compares against the list with the scan still
    // in it. Removing index 1 of three moves scan 2 and its copies to position 1 together.
    m_scans.erase(m_scans.begin() + index);
}

bool PointCloudProject::removeScan(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_scans.size()) {
        return false;
    }
    // A loader pass reads the scan list while it runs, so the erase must not start until the pass
    // has ended.
    waitForLoaderPass();
    markWorldDirty();
    eraseScanAt(index);
    return true;
}

bool PointCloudProject::removeScan(std::wstring id)
{
    const int index = findScanIndex(id);
    if (index < 0) {
        return false;
    }
    waitForLoaderPass();
    markWorldDirty();
    eraseScanAt(index);
    // Recomputed from the shortened list, so the bounds can shrink when the removed scan lay at
    // the edge.
    updateProjectBounds();
    m_isProjectDirty = true;
    return true;
}

bool PointCloudProject::insertScan(int index, ekSceneNode* node)
{
    // The cast gives null both for a null node and for a node of another type, so one test rejects
    // both.
    auto* scan = dynamic_cast<VoxelTreeRunTime*>(node);
    if (scan == nullptr) {
        return false;
    }
    // An index equal to the size is allowed and appends: with three scans, 0 to 3 are valid.
    if (index < 0 || static_cast<std::size_t>(index) > m_scans.size()) {
        QBLog::getLogFile()->addMessage(
            L"Error --> PointCloudProject::insertScan(): expected a position from 0 to " +
                std::to_wstring(m_scans.size()) + L", got " + std::to_wstring(index),
            true);
        return false;
    }
    // The project deletes its scans once each, so a scan it holds cannot come in a second time.
    if (findScanIndex(scan->getId()) >= 0) {
        QBLog::getLogFile()->addMessage(L"Error --> PointCloudProject::insertScan(): expected a scan not in "
                                        L"the project, got the identifier " +
                                            scan->getId(),
                                        true);
        return false;
    }
    waitForLoaderPass();
    markWorldDirty();
    {
        const std::lock_guard<QBMutex> tableLock(internal::spatialFilterTableMutex());
        for (auto& [filter, copies] : m_spatialFilters) {
            if (copies.size() != m_scans.size()) {
                QBLog::getLogFile()->addMessage(
                    L"Error: mismatch between the number of scene nodes and the number of local filters",
                    true);
                continue;
            }
            // Inserted at the scan's own index, so the later copies shift by one just as the later
            // scans do below. The scan list must still have its old length here, because the size
            // test above relies on it.
            copies.insert(copies.begin() + index, makeScanFilterCopy(*filter, *scan));
        }
    }
    m_scans.insert(m_scans.begin() + index, scan);
    return true;
}

bool PointCloudProject::isolateScan(int index)
{
    // Checked before anything is hidden, so a bad index leaves the visibility of the scans as it
    // was.
    if (index < 0 || static_cast<std::size_t>(index) >= m_scans.size()) {
        return false;
    }
    markWorldDirty();
    for (VoxelTreeRunTime* scan : m_scans) {
        scan->setVisible(false);
    }
    m_scans[static_cast<std::size_t>(index)]->setVisible(true);
    return true;
}

// Hides every scan, then shows the listed ones; `indices` must point to at least `count` values.
// Indices outside the list are skipped silently and duplicates do no harm: with five scans, {1, 7}
// leaves only scan 1 visible. If none is valid, all scans stay hidden and the result is still
// true.
bool PointCloudProject::isolateScans(int* indices, int count)
{
    if (indices == nullptr || count < 1) {
        return false;
    }
    markWorldDirty();
    for (VoxelTreeRunTime* scan : m_scans) {
        scan->setVisible(false);
    }
    for (int i = 0; i < count; ++i) {
        const int index = indices[i];
        if (index >= 0 && static_cast<std::size_t>(index) < m_scans.size()) {
            m_scans[static_cast<std::size_t>(index)]->setVisible(true);
        }
    }
    return true;
}

bool PointCloudProject::getThumbnailImageAt(int index, Image& image) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_scans.size()) {
        logIndexOutsideList(L"getThumbnailImageAt", index, m_scans.size());
        return false;
    }
    // The thumbnail is looked for beside the scan file, under the same name with the extension
    // replaced.
    const std::wstring path =
        Filesystem::replaceExtension(m_scans[static_cast<std::size_t>(index)]->getFileName(), L".thumbnail");
    // The decoder receives its source through the image itself, so the path must be set before the
    // call, as UTF-8. It stays set when decoding fails.
    image.path = TextCodec::utf8FromWide(path);
    if (!Compression::decompressRGBImageFromJPEG(image, false)) {
        QBLog::getLogFile()->addMessage(L"JPEG image cannot be loaded", true);
        return false;
    }
    return true;
}

// Rebuilds both boxes from nothing: the full one covers all scans, the other only the visible
// ones. With no scans both stay cleared.
void PointCloudProject::updateProjectBounds()
{
    m_boundingBox.clear();
    m_fullBoundingBox.clear();
    for (const VoxelTreeRunTime* scan : m_scans) {
        const QBBox bounds = scan->getTransformedBounds();
        m_fullBoundingBox.updateBounds(bounds);
        if (scan->isVisible()) {
            m_boundingBox.updateBounds(bounds);
        }
    }
}

// Takes the smallest value over all scans, hidden ones included. An empty list returns the largest
// double, so callers must not take that for a real length.
double PointCloudProject::computeMinVoxelFinestBoundLength() const
{
    double smallest = std::numeric_limits<double>::max();
    for (const VoxelTreeRunTime* scan : m_scans) {
        smallest = std::min(smallest, scan->computeMinVoxelFinestBoundLength());
    }
    return smallest;
}

} // namespace Marvane::Tessaline::SDK::Engine
