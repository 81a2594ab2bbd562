/*
 * Selects points by a set of triangle selection volumes. m_volumes is the source data;
 * m_pointTestPlanes is a compiled form of it that checkPoint and checkPointList read, while the
 * box test and the solid body work from the volumes themselves. Code that changes m_volumes must
 * therefore call refreshPointTestPlanes, and on a filter already in use runUpdateSolidBody too, as
 * setTriangleSelectionVolume and onLoad do. The limit box planes go into the solid body, not into
 * the point and box tests.
 */
#include "filters/internal/FilterLog.h"
#include "filters/internal/TriangleVolumeFilterTests.h"
#include "filters/internal/VolumeFilterBodies.h"
#include <tessaline/filters/FenceSelectFilter.h>
#include <tessaline/projectfile/SelectionLoadRecords.h>

#include <common/QBTransform.h>

#include <algorithm>
#include <string>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

// What an out-of-range index answers: a volume whose default planes hold nothing.
const ekTriangleSelectionVolume& emptyVolume()
{
    static const ekTriangleSelectionVolume empty;
    return empty;
}

} // namespace

FenceSelectFilter::FenceSelectFilter() : GeometryVolumeFilter(GEO_VOLUME_ADD)
{
}

// Null volumes or a count of zero or less leave the filter without volumes. The planes are
// compiled in either case so that the two members agree.
FenceSelectFilter::FenceSelectFilter(const ekTriangleSelectionVolume* volumes, int count, GeoVolumeType type)
    : GeometryVolumeFilter(type)
{
    if (volumes != nullptr && count > 0) {
        m_volumes.assign(volumes, volumes + count);
    }
    refreshPointTestPlanes();
}

FenceSelectFilter::FenceSelectFilter(const FenceSelectFilter& other)
    : GeometryVolumeFilter(GEO_VOLUME_ADD), m_volumes(other.getTriangleSelectionVolumes())
{
    refreshPointTestPlanes();
}

FenceSelectFilter& FenceSelectFilter::operator=(const FenceSelectFilter& other)
{
    if (this == &other) {
        return *this;
    }
    // The base assignment takes care of the type, the limit box planes and the body under its own
    // locks. The compiled planes can be copied as they are because the volumes they came from are
    // copied too.
    GeometryVolumeFilter::operator=(other);
    m_volumes = other.m_volumes;
    m_pointTestPlanes = other.m_pointTestPlanes;
    return *this;
}

FenceSelectFilter::~FenceSelectFilter() = default;

AQBSpatialFilter::FilterResult FenceSelectFilter::checkPoint(const double* point) const
{
    if (point == nullptr) {
        return FILTER_OUTSIDE;
    }
    return isPointInCompiledVolumes(m_pointTestPlanes, point[0], point[1], point[2]) ? FILTER_INSIDE
                                                                                     : FILTER_OUTSIDE;
}

void FenceSelectFilter::checkPointList(const double* x, const double* y, const double* z, unsigned int count,
                                       FilterResult* result) const
{
    if (count == 0 || x == nullptr || y == nullptr || z == nullptr || result == nullptr) {
        return;
    }
    for (unsigned int i = 0; i < count; ++i) {
        result[i] =
            isPointInCompiledVolumes(m_pointTestPlanes, x[i], y[i], z[i]) ? FILTER_INSIDE : FILTER_OUTSIDE;
    }
}

AQBSpatialFilter::FilterResult FenceSelectFilter::checkVoxel(const double* min, const double* max) const
{
    return checkBoxAgainstVolumes(m_volumes, min, max, BoxInsideRule::OneVolumeHoldsEveryCorner);
}

// The volumes are pushed straight into the new filter, so its planes are compiled once after the
// loop, from the moved volumes.
AQBSpatialFilter* FenceSelectFilter::transformFilter(const QBTransform& transform) const
{
    auto* moved = new FenceSelectFilter();
    for (const ekTriangleSelectionVolume& volume : m_volumes) {
        moved->m_volumes.push_back(transformVolume(volume, transform));
    }
    moved->refreshPointTestPlanes();
    moved->setGeoVolType(getGeoVolType());
    return moved;
}

AQBSpatialFilter* FenceSelectFilter::clone() const
{
    auto* copy = new FenceSelectFilter();
    copy->m_volumes = m_volumes;
    copy->m_pointTestPlanes = m_pointTestPlanes;
    copy->setLimitBoxPlaneList(getLimitBoxPlaneList());
    copy->setGeoVolType(getGeoVolType());
    return copy;
}

void FenceSelectFilter::free()
{
    delete this;
}

void FenceSelectFilter::onSave(CqmpGeometryVolumeFilter* element) const
{
    writeVolumeFilterElement(element, true, getGeoVolType(), m_volumes);
}

void FenceSelectFilter::setLimitBoxPlaneList(const std::vector<QBPlane>& planes)
{
    GeometryVolumeFilter::setLimitBoxPlaneList(planes);
    runUpdateSolidBody();
}

bool FenceSelectFilter::hasTriangleSelectionVolumes() const
{
    return true;
}

std::vector<ekTriangleSelectionVolume> FenceSelectFilter::getTriangleSelectionVolumes() const
{
    return m_volumes;
}

// The result refers into m_volumes, so it shows later changes and is lost when the vector grows or
// is replaced. With three volumes, 0 to 2 are accepted, and 3 is logged and gives the shared empty
// volume.
const ekTriangleSelectionVolume& FenceSelectFilter::getTriangleSelectionVolume(int i) const
{
    if (i < 0 || i >= getNumTriangleSelectionVolume()) {
        logFilterError(L"FenceSelectFilter::getTriangleSelectionVolume(): expected an index below " +
                       std::to_wstring(getNumTriangleSelectionVolume()) + L", got " + std::to_wstring(i));
        return emptyVolume();
    }
    return m_volumes[static_cast<std::size_t>(i)];
}

void FenceSelectFilter::setTriangleSelectionVolume(int i, const ekTriangleSelectionVolume& volume)
{
    if (i < 0 || i >= getNumTriangleSelectionVolume()) {
        logFilterError(L"FenceSelectFilter::setTriangleSelectionVolume(): expected an index below " +
                       std::to_wstring(getNumTriangleSelectionVolume()) + L", got " + std::to_wstring(i));
        return;
    }
    m_volumes[static_cast<std::size_t>(i)] = volume;
    refreshPointTestPlanes();
    runUpdateSolidBody();
}

// An index past the end gives false without a log entry, unlike the accessors that take an int.
bool FenceSelectFilter::isPointInsideVolume(const QBVector3T<double>& point, unsigned long long index) const
{
    return index < m_volumes.size() && isPointInVolume(m_volumes[static_cast<std::size_t>(index)], point);
}

void FenceSelectFilter::onLoad(const LassoGeometryVolumeFilterNode* record)
{
    if (record == nullptr) {
        return;
    }
    // volumeCount is raised to zero before the cast, since -1 as std::size_t would be huge and the
    // minimum would then take every volume. With five volumes in the record, a count of 3 reads
    // three, 9 reads five and -1 reads none.
    const std::size_t count =
        std::min(record->volumes.size(), static_cast<std::size_t>(std::max(record->volumeCount, 0)));
    // Loaded volumes are added behind those already held; nothing is cleared first.
    m_volumes.insert(m_volumes.end(), record->volumes.begin(),
                     record->volumes.begin() + static_cast<std::ptrdiff_t>(count));
    setGeoVolType(static_cast<GeoVolumeType>(record->volumeType));
    refreshPointTestPlanes();
    runUpdateSolidBody();
}

void FenceSelectFilter::refreshPointTestPlanes()
{
    m_pointTestPlanes = compilePointTestPlanes(m_volumes);
}

bool FenceSelectFilter::hasSolidBody() const
{
    return true;
}

// When getSolidBody calls this, m_solidBodyLock is held, so it must not call getSolidBody itself;
// setSolidBody stores the result without locking.
void FenceSelectFilter::updateSolidBody() const
{
    setSolidBody(triangleVolumesBody(m_volumes, getLimitBoxPlaneList()));
}

} // namespace Marvane::Tessaline::SDK::Engine
