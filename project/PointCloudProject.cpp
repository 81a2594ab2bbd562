#include <tessaline/PointCloudProject.h>

namespace Marvane::Tessaline::SDK::Engine {

PointCloudProject::PointCloudProject(QBEngineState* engineState, bool flag)
    : m_engineState(engineState), m_constructorFlag(flag)
{
}

PointCloudProject::~PointCloudProject() = default;

void PointCloudProject::updateProjectBounds()
{
    // Both boxes are unions over the scans; with none they are empty.
    m_boundingBox.clear();
    m_fullBoundingBox.clear();
}

void PointCloudProject::setGeoReference(const QBVector3T<double>& geoReference)
{
    m_geoReference = geoReference;
    updateProjectBounds();
}

QBSpatialReference* PointCloudProject::getCorventTransformation()
{
    // Only scans carry coordinate systems, and the project holds none.
    return nullptr;
}

bool PointCloudProject::allScansHaveSameCurrentCoordinateSystem(std::wstring& name)
{
    // A project without scans has no common system.
    name.clear();
    return false;
}

} // namespace Marvane::Tessaline::SDK::Engine
