// The placement of the project's scans and the coordinate systems they share.

#include <tessaline/core/QBEngineState.h>
#include <tessaline/core/ekKeppaCamera.h>
#include <tessaline/core/ekViewport.h>
#include <tessaline/filters/PointRegionManager.h>
#include <tessaline/filters/ekLayer.h>
#include <tessaline/filters/ekPointSelectionManager.h>
#include <tessaline/project/PointCloudProject.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/QBString.h>
#include <spatialref/QBSpatialReference.h>
#include <utility/QBStringUtils.h>

#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

void PointCloudProject::setGeoReference(const QBVector3T<double>& geoReference)
{
    m_geoReference = geoReference;
    for (VoxelTreeRunTime* scan : m_scans) {
        scan->setGeoReference(geoReference);
        scan->setPosition(scan->getOriginalTranslation() - geoReference);
        scan->updateAll();
    }
    updateProjectBounds();
    // The copies were made for the old placement.
    updateSpatialFilters();
}

void PointCloudProject::setToGlobalFromWorldTransform(const QBTransform& toGlobalFromWorld)
{
    m_toGlobalFromWorld = toGlobalFromWorld;
    for (VoxelTreeRunTime* scan : m_scans) {
        // Also sets the scan's translation to the transform applied to its position.
        scan->setAdditionalTransform(toGlobalFromWorld);
        scan->updateAll();
    }
    updateProjectBounds();
    // The copies were made for the old transforms.
    updateSpatialFilters();
}

void PointCloudProject::getOriginalCoordinateSystem(std::map<std::wstring, std::wstring>& out) const
{
    out.clear();
    for (const VoxelTreeRunTime* scan : m_scans) {
        out[scan->getId()] = scan->getOriginalCoordinateSystem();
    }
}

void PointCloudProject::getTargetCoordinateSystem(std::map<std::wstring, std::wstring>& out) const
{
    out.clear();
    for (const VoxelTreeRunTime* scan : m_scans) {
        out[scan->getId()] = scan->getTargetCoordinateSystem();
    }
}

void PointCloudProject::clearAllScanCaches()
{
    for (VoxelTreeRunTime* scan : m_scans) {
        scan->clearCache();
    }
}

QBCode PointCloudProject::setTargetCoordinateSystem(const std::map<std::wstring, std::wstring>& csByScan,
                                                    bool flag)
{
    if (csByScan.empty()) {
        return QBCodes::COORDINATE_SYSTEM_NOT_SETTABLE;
    }
    if (m_scans.empty()) {
        return QBCodes::FAILED;
    }
    // Every scan's name is looked up and checked before any scan changes.
    for (const VoxelTreeRunTime* scan : m_scans) {
        const auto named = csByScan.find(scan->getId());
        if (named == csByScan.end()) {
            return QBCodes::FAILED;
        }
        const int valid = QBSpatialReference::isValidCoordinateSystem(named->second);
        if (valid != QBCodes::SUCCESS) {
            return valid;
        }
    }
    // A scan that refuses ends the pass; the scans before it keep their new target (the caller
    // decides what to do), and no points are dropped.
    for (VoxelTreeRunTime* scan : m_scans) {
        const QBCode code = scan->setTargetCoordinateSystem(csByScan.at(scan->getId()), flag);
        if (code != QBCodes::SUCCESS) {
            return code;
        }
    }
    clearAllScanCaches();
    return QBCodes::SUCCESS;
}

QBCode PointCloudProject::setTargetCoordinateSystem(const std::wstring& cs, bool flag)
{
    if (cs.empty()) {
        return QBCodes::COORDINATE_SYSTEM_NOT_SETTABLE;
    }
    const int valid = QBSpatialReference::isValidCoordinateSystem(cs);
    if (valid != QBCodes::SUCCESS) {
        return valid;
    }
    for (VoxelTreeRunTime* scan : m_scans) {
        const QBCode code = scan->setTargetCoordinateSystem(cs, flag);
        if (code != QBCodes::SUCCESS) {
            return code;
        }
    }
    clearAllScanCaches();
    return QBCodes::SUCCESS;
}

double PointCloudProject::getUnitInMeters(UnitType unit) const
{
    return QBSpatialReference::getUnitInMeters(unit);
}

std::wstring PointCloudProject::getUnitIdentifier(UnitType unit) const
{
    QBString identifier;
    QBSpatialReference::getUnitIdentifier(unit, identifier);
    return identifier.w_str();
}

void PointCloudProject::updateAfterChangedCS()
{
    if (m_engineState == nullptr || m_engineState->getPointCloudProject() == nullptr ||
        m_engineState->getPointCloudProject()->getCorventTransformation() == nullptr) {
        return;
    }
    updateProjectBounds();
    m_coordinateSystemChanged = true;

    const ekViewport* viewport = m_engineState->getActiveViewport();
    if (auto* camera = viewport != nullptr ? dynamic_cast<ekKeppaCamera*>(viewport->getCamera()) : nullptr) {
        camera->setCoordinateSystemChanged(true);
        camera->zoomExtents(m_boundingBox);
    }

    // The layers' selections were made in the scans' original system; the name is empty when
    // the scans no longer share one.
    std::wstring shared;
    allScansHaveSameOriginalCoordinateSystem(shared);
    ekPointSelectionManager* selections = m_engineState->getPointSelectionManager();
    if (selections == nullptr || selections->getPointRegionManager() == nullptr) {
        return;
    }
    PointRegionManager& regions = *selections->getPointRegionManager();
    std::vector<ekLayer*> failed;
    for (int p = 0; p < regions.getNumLayers(); ++p) {
        ekLayer* layer = regions.getLayerAt(p);
        if (layer != nullptr && !layer->updateAfterChangeCS(m_engineState, shared)) {
            failed.push_back(layer);
        }
    }
    // A layer whose selections cannot follow the change is retired: removed (its points count as
    // unassigned and its index is handed out again), and unlocked and visible as a blank one.
    for (ekLayer* layer : failed) {
        layer->setLayerRemoved(true);
        layer->setLayerLocked(false);
        layer->setLayerVisible(true);
    }
}

bool PointCloudProject::allScansShareCoordinateSystem(std::wstring& name, bool current) const
{
    name.clear();
    if (m_scans.empty()) {
        return false;
    }
    for (std::size_t i = 0; i < m_scans.size(); ++i) {
        const std::wstring system =
            current ? m_scans[i]->getTargetCoordinateSystem() : m_scans[i]->getOriginalCoordinateSystem();
        if (i == 0) {
            name = system;
        } else if (!QBStringUtils::wequal(system, name, true)) {
            name.clear();
            return false;
        }
    }
    return true;
}

bool PointCloudProject::allScansHaveSameOriginalCoordinateSystem(std::wstring& name)
{
    return allScansShareCoordinateSystem(name, false);
}

bool PointCloudProject::allScansHaveSameCurrentCoordinateSystem(std::wstring& name)
{
    return allScansShareCoordinateSystem(name, true);
}

QBSpatialReference* PointCloudProject::getCorventTransformation()
{
    std::wstring name;
    if (!allScansHaveSameOriginalCoordinateSystem(name)) {
        return nullptr;
    }
    return m_scans.front()->getCorventTransformation();
}

} // namespace Marvane::Tessaline::SDK::Engine
