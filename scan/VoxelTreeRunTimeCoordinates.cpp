// The scan's coordinate systems and the bounds that go through its coordinate transformation.

#include "scan/internal/ScanReprojection.h"
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <spatialref/QBSpatialReference.h>

#include <memory>
#include <utility>

namespace Marvane::Tessaline::SDK::Engine {

QBCode VoxelTreeRunTime::setOriginalCoordinateSystem(const std::wstring& cs)
{
    if (!m_originalCoordinateSystem.empty()) {
        return QBCodes::COORDINATE_SYSTEM_NOT_SETTABLE;
    }
    m_originalCoordinateSystem = cs;
    return QBCodes::SUCCESS;
}

const std::wstring& VoxelTreeRunTime::getTargetCoordinateSystem() const
{
    return m_targetCoordinateSystem.empty() ? m_originalCoordinateSystem : m_targetCoordinateSystem;
}

QBCode VoxelTreeRunTime::setTargetCoordinateSystem(const std::wstring& cs, bool flag)
{
    if (m_originalCoordinateSystem.empty() || cs.empty()) {
        return QBCodes::COORDINATE_SYSTEM_NOT_SETTABLE;
    }
    // Only lidar points are re-projected as they load; terrestrial scans stay in their system.
    if (!isLidarData()) {
        return QBCodes::COORDINATE_SYSTEM_NOT_LIDAR;
    }
    const int valid = QBSpatialReference::isValidCoordinateSystem(cs);
    if (valid != QBCodes::SUCCESS) {
        return valid;
    }
    // A new transformation is kept only once it is set up, so a failure leaves the scan without
    // one, as before the call.
    std::unique_ptr<QBSpatialReference> made;
    QBSpatialReference* transformation = m_coordinateTransformation.get();
    if (transformation == nullptr) {
        made = QBSpatialReference::create();
        if (made == nullptr) {
            return QBCodes::FAILED;
        }
        transformation = made.get();
    }
    const int setUp = transformation->setCoordinateSystem(m_originalCoordinateSystem, cs, flag);
    if (setUp != QBCodes::SUCCESS) {
        return setUp;
    }
    if (made != nullptr) {
        m_coordinateTransformation = std::move(made);
    }
    m_targetCoordinateSystem = cs;
    // A new set-up: its first failing point is worth a report of its own.
    m_reprojectionFailureReported = false;
    return QBCodes::SUCCESS;
}

QBBox VoxelTreeRunTime::getTransformedBounds() const
{
    const ScanReprojection chain(this);
    QBBox reprojected;
    if (chain.active() && chain.reprojectPlacedBox(m_transformedBounds, reprojected)) {
        return reprojected;
    }
    return m_transformedBounds;
}

} // namespace Marvane::Tessaline::SDK::Engine
