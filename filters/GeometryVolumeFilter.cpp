/*
 * Holds what the volume filters share: the volume type, the limit box planes and a solid body
 * built on demand. getSolidBody builds through the virtual updateSolidBody when m_needsUpdate is
 * set, and an override hands its result to setSolidBody. m_solidBodyLock guards the build and the
 * copying, so an override must not lock it again.
 */
#include "solid/QBSolidBody.h"
#include <tessaline/filters/EngineSpatialFilter.h>
#include <tessaline/filters/GeometryVolumeFilter.h>

#include <utility>

namespace Marvane::Tessaline::SDK::Engine {

using Orvalis::SolidModeling::QBSolidBody;

GeometryVolumeFilter::GeometryVolumeFilter(GeoVolumeType type)
    : m_volumeType(type), m_solidBody(std::make_unique<QBSolidBody>())
{
}

GeometryVolumeFilter::GeometryVolumeFilter(const GeometryVolumeFilter& other)
    : AQBSpatialFilter(other), m_volumeType(other.m_volumeType)
{
    // The source is locked so that its planes and body are taken from one state. A body still due
    // for an update is not worth copying, so an empty one is made instead.
    const std::lock_guard<std::mutex> lock(other.m_solidBodyLock);
    m_limitBoxPlanes = other.m_limitBoxPlanes;
    if (other.m_needsUpdate.load(std::memory_order_acquire)) {
        m_solidBody = std::make_unique<QBSolidBody>();
    } else {
        m_solidBody = std::make_unique<QBSolidBody>(*other.m_solidBody);
        m_needsUpdate.store(false, std::memory_order_release);
    }
}

GeometryVolumeFilter& GeometryVolumeFilter::operator=(const GeometryVolumeFilter& other)
{
    if (this == &other) {
        return *this;
    }
    // Both locks are taken together without deadlock, even when another thread assigns the other
    // way round. The self check above has to come first, since one thread cannot lock the same
    // mutex twice.
    const std::scoped_lock locks(m_solidBodyLock, other.m_solidBodyLock);
    AQBSpatialFilter::operator=(other);
    m_volumeType = other.m_volumeType;
    m_limitBoxPlanes = other.m_limitBoxPlanes;
    if (other.m_needsUpdate.load(std::memory_order_acquire)) {
        m_needsUpdate.store(true, std::memory_order_release);
    } else {
        *m_solidBody = *other.m_solidBody;
        m_needsUpdate.store(false, std::memory_order_release);
    }
    return *this;
}

GeometryVolumeFilter::~GeometryVolumeFilter() = default;

void GeometryVolumeFilter::onSave(CqmpGeometryVolumeFilter* /*element*/) const
{
}

void GeometryVolumeFilter::setLimitBoxPlaneList(const std::vector<QBPlane>& planes)
{
    m_limitBoxPlanes = planes;
    runUpdateSolidBody();
}

bool GeometryVolumeFilter::hasTriangleSelectionVolumes() const
{
    return false;
}

std::vector<ekTriangleSelectionVolume> GeometryVolumeFilter::getTriangleSelectionVolumes() const
{
    return noTriangleSelectionVolumes();
}

bool GeometryVolumeFilter::hasSolidBody() const
{
    return false;
}

const QBSolidBody& GeometryVolumeFilter::getSolidBody() const
{
    const std::lock_guard<std::mutex> lock(m_solidBodyLock);
    if (m_needsUpdate.load(std::memory_order_acquire)) {
        // Cleared only once the build returned, so that a failed build is tried again.
        updateSolidBody();
        m_needsUpdate.store(false, std::memory_order_release);
    }
    return *m_solidBody;
}

void GeometryVolumeFilter::updateSolidBody() const
{
}

void GeometryVolumeFilter::setSolidBody(QBSolidBody body) const
{
    *m_solidBody = std::move(body);
}

} // namespace Marvane::Tessaline::SDK::Engine
