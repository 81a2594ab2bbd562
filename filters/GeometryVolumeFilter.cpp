#include <tessaline/filters/EngineSpatialFilter.h>
#include <tessaline/filters/GeometryVolumeFilter.h>

namespace Marvane::Tessaline::SDK::Engine {

GeometryVolumeFilter::GeometryVolumeFilter(GeoVolumeType type) : m_volumeType(type)
{
}

GeometryVolumeFilter::GeometryVolumeFilter(const GeometryVolumeFilter& other)
    : AQBSpatialFilter(other), m_volumeType(other.m_volumeType), m_limitBoxPlanes(other.m_limitBoxPlanes)
{
}

GeometryVolumeFilter& GeometryVolumeFilter::operator=(const GeometryVolumeFilter& other)
{
    if (this == &other) {
        return *this;
    }
    AQBSpatialFilter::operator=(other);
    m_volumeType = other.m_volumeType;
    m_limitBoxPlanes = other.m_limitBoxPlanes;
    runUpdateSolidBody();
    return *this;
}

GeometryVolumeFilter::~GeometryVolumeFilter() = default;

void GeometryVolumeFilter::onSave(CqmpGeometryVolumeFilter* /*element*/) const
{
}

void GeometryVolumeFilter::setLimitBoxPlaneList(const std::vector<QBPlane>& planes)
{
    m_limitBoxPlanes = planes;
}

bool GeometryVolumeFilter::hasTriangleSelectionVolumes() const
{
    return false;
}

std::vector<ekTriangleSelectionVolume> GeometryVolumeFilter::getTriangleSelectionVolumes() const
{
    return noTriangleSelectionVolumes();
}

} // namespace Marvane::Tessaline::SDK::Engine
