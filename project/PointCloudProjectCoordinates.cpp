// The placement of the project's scans and the coordinate systems they share.

#include <tessaline/project/PointCloudProject.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <utility/QBStringUtils.h>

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
