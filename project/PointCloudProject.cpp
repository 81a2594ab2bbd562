#include "project/internal/SpatialFilterTableMutex.h"
#include "scan/internal/PointStoragePool.h"
#include <tessaline/core/QBEngineState.h>
#include <tessaline/core/ekView.h>
#include <tessaline/core/ekViewport.h>
#include <tessaline/project/IOccluderTarget.h>
#include <tessaline/project/PointCloudProject.h>
#include <tessaline/project/PointCloudRequests.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <baseapi/AQBSpatialFilter.h>
#include <common/QBUnitService.h>
#include <utility/QBMutex.h>
#include <utility/QBThread.h>

#include <algorithm>
#include <mutex>

namespace Marvane::Tessaline::SDK::Engine {

PointCloudProject::PointCloudProject(QBEngineState* engineState, bool flag)
    : m_engineState(engineState), m_constructorFlag(flag), m_owner(this),
      m_pointStoragePool(std::make_shared<PointStoragePool>())
{
}

// Member-wise: the copy keeps the source's owner, so it deletes nothing it shares.
PointCloudProject::PointCloudProject(const PointCloudProject& other) = default;

PointCloudProject& PointCloudProject::operator=(const PointCloudProject& other)
{
    if (this == &other) {
        return *this;
    }
    // What this project owned would be lost behind the source's pointers, unless the source is
    // one of this project's copies and so refers to the same objects.
    if (ownsSharedObjects() && other.m_owner != this) {
        waitForLoaderPass();
        releaseOwnedObjects();
    }
    // Every member, in declaration order.
    m_maximumMemory = other.m_maximumMemory;
    m_amountOfMemoryToBeFreed = other.m_amountOfMemoryToBeFreed;
    m_scans = other.m_scans;
    m_engineState = other.m_engineState;
    m_constructorFlag = other.m_constructorFlag;
    m_geoReference = other.m_geoReference;
    m_toGlobalFromWorld = other.m_toGlobalFromWorld;
    m_boundingBox = other.m_boundingBox;
    m_fullBoundingBox = other.m_fullBoundingBox;
    m_cameraChanged = other.m_cameraChanged;
    m_nodeSortTime = other.m_nodeSortTime;
    m_lastTerrestrialPointContainerDrawn = other.m_lastTerrestrialPointContainerDrawn;
    m_useReduction = other.m_useReduction;
    m_coordinateSystemChanged = other.m_coordinateSystemChanged;
    m_maxPointsLoad = other.m_maxPointsLoad;
    {
        const std::lock_guard<QBMutex> tableLock(internal::spatialFilterTableMutex());
        m_spatialFilters = other.m_spatialFilters;
    }
    m_isProjectDirty = other.m_isProjectDirty;
    m_occluderTarget = other.m_occluderTarget;
    m_minNeighbours = other.m_minNeighbours;
    m_maxNeighbours = other.m_maxNeighbours;
    m_averageNeighbours = other.m_averageNeighbours;
    m_sortVisibleNodes = other.m_sortVisibleNodes;
    m_cullMethod = other.m_cullMethod;
    m_desiredPointCount = other.m_desiredPointCount;
    m_debugBounds = other.m_debugBounds;
    m_debugQuads = other.m_debugQuads;
    m_debugTriangles = other.m_debugTriangles;
    m_debugPoints = other.m_debugPoints;
    m_lightWeight = other.m_lightWeight;
    m_ignoreClip = other.m_ignoreClip;
    m_views = other.m_views;
    m_owner = other.m_owner;
    m_pointStoragePool = other.m_pointStoragePool;
    m_refineThreadCount = other.m_refineThreadCount;
    m_refineFellShort = other.m_refineFellShort;
    return *this;
}

PointCloudProject::~PointCloudProject()
{
    unloadProject();
    if (ownsSharedObjects() && m_occluderTarget != nullptr) {
        m_occluderTarget->Delete();
    }
    m_occluderTarget = nullptr;
}

bool PointCloudProject::unloadProject()
{
    // A pass reads the scans that are about to be deleted.
    waitForLoaderPass();
    const bool owner = ownsSharedObjects();
    if (owner) {
        for (VoxelTreeRunTime* scan : m_scans) {
            delete scan;
        }
    }
    m_scans.clear();
    if (owner && m_occluderTarget != nullptr) {
        m_occluderTarget->Clear();
    }
    m_geoReference = QBVector3T<double>();
    m_boundingBox.clear();
    m_fullBoundingBox.clear();
    {
        // The scans that registered the copies are gone, so there is nothing to unregister.
        const std::lock_guard<QBMutex> tableLock(internal::spatialFilterTableMutex());
        for (auto& [filter, copies] : m_spatialFilters) {
            if (owner) {
                for (AQBSpatialFilter* copy : copies) {
                    if (copy != nullptr) {
                        copy->free();
                    }
                }
            }
            copies.clear();
        }
    }
    // With the scans gone nothing will load into the pooled storage.
    if (owner) {
        m_pointStoragePool->releaseAll();
    }
    m_coordinateSystemChanged = false;
    m_isProjectDirty = false;
    QBUnitService::setUnitType(UnitType::Meter);
    m_debugBounds.clear();
    m_debugQuads.clear();
    m_debugTriangles.clear();
    m_debugPoints.clear();
    return true;
}

void PointCloudProject::releaseOwnedObjects()
{
    for (VoxelTreeRunTime* scan : m_scans) {
        delete scan;
    }
    m_scans.clear();
    {
        const std::lock_guard<QBMutex> tableLock(internal::spatialFilterTableMutex());
        for (auto& [filter, copies] : m_spatialFilters) {
            for (AQBSpatialFilter* copy : copies) {
                if (copy != nullptr) {
                    copy->free();
                }
            }
            copies.clear();
        }
    }
    if (m_occluderTarget != nullptr) {
        m_occluderTarget->Delete();
        m_occluderTarget = nullptr;
    }
}

void PointCloudProject::waitForLoaderPass() const
{
    if (m_engineState == nullptr) {
        return;
    }
    const PointCloudRequests* loader = m_engineState->getPointCloudRequests();
    if (loader == nullptr) {
        return;
    }
    // The loader takes its running mark in Start, before its thread exists, and gives it back only
    // when the pass has returned, so "not running" means no pass is reading the scans. A view
    // reported complete is not enough: the flag still holds the last pass's answer while the
    // next pass begins.
    while (loader->IsRunning()) {
        QBThread::sleep(kLoaderWaitSliceMs);
    }
}

void PointCloudProject::markWorldDirty() const
{
    if (m_engineState != nullptr) {
        m_engineState->setWorldDirty(true);
    }
}

unsigned long long PointCloudProject::getAllocatedMemory() const
{
    unsigned long long total = 0;
    for (const VoxelTreeRunTime* scan : m_scans) {
        total += scan->getAllocatedMemory();
    }
    return total;
}

void PointCloudProject::setAmountOfMemoryToBeFreed(unsigned long long amountMiB)
{
    m_amountOfMemoryToBeFreed = amountMiB;
}

unsigned long long PointCloudProject::getAmountOfMemoryToBeFreed() const
{
    return m_amountOfMemoryToBeFreed;
}

void PointCloudProject::setMaximumMemory(unsigned long long maximumBytes)
{
    m_maximumMemory = maximumBytes;
}

unsigned long long PointCloudProject::getMaximumMemory() const
{
    return m_maximumMemory;
}

void PointCloudProject::addView(ekView& view)
{
    removeView(view);
    m_views.push_back(&view);
}

void PointCloudProject::removeView(ekView& view)
{
    const auto it = std::find(m_views.begin(), m_views.end(), &view);
    if (it != m_views.end()) {
        m_views.erase(it);
    }
}

void PointCloudProject::updateView(int index, ekView& view)
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_views.size()) {
        return;
    }
    m_views[static_cast<std::size_t>(index)] = &view;
}

int PointCloudProject::getViewIndex(const ekView& view) const
{
    const auto it = std::find(m_views.begin(), m_views.end(), &view);
    return it != m_views.end() ? static_cast<int>(it - m_views.begin()) : -1;
}

unsigned long long PointCloudProject::getExpectedDrawCount(unsigned long long count) const
{
    const ekViewport* viewport = m_engineState != nullptr ? m_engineState->getActiveViewport() : nullptr;
    if (viewport == nullptr) {
        return 0;
    }
    const int budget =
        m_useReduction ? viewport->getMaxDisplayPointsAdaptive() : viewport->getMaxDisplayPointsStatic();
    // A negative budget draws nothing.
    const unsigned long long budgetPoints = budget > 0 ? static_cast<unsigned long long>(budget) : 0;
    return std::min(count, budgetPoints);
}

void PointCloudProject::setOccluderTarget(IOccluderTarget* /*target*/)
{
    // Nothing in the engine hands the project an occluder target: it stays null.
}

bool PointCloudProject::buildOccluders()
{
    return false;
}

int PointCloudProject::processVisibleVoxels(const ekCameraView& /*view*/,
                                            const std::vector<ScanContainerID>& /*ids*/, bool /*flag*/)
{
    return 0;
}

} // namespace Marvane::Tessaline::SDK::Engine
