/*
 * Tests points and boxes against a list of triangle selection volumes. Point tests run on
 * m_pointTestPlanes, a compiled form of m_volumes, while box tests and isPointInsideVolume() read
 * m_volumes itself. Any change to the volumes must therefore be followed by
 * refreshPointTestPlanes(), or the two kinds of test would disagree. Loading and the setters also
 * request a solid body update, since the body is built from the volumes and the limit box planes.
 */
#include "filters/internal/FilterLog.h"
#include "filters/internal/TriangleVolumeFilterTests.h"
#include "filters/internal/VolumeFilterBodies.h"
#include <tessaline/filters/RectangleSelectFilter.h>
#include <tessaline/projectfile/SelectionLoadRecords.h>

#include <common/QBTransform.h>

#include <algorithm>
#include <string>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

// What an out-of-range index answers: a volume whose default planes hold nothing.
const ekTriangleSelectionVolume& emptyVolume()
{
    // Static, so the reference handed out stays valid after the call; all failed lookups share
    // this one object.
    static const ekTriangleSelectionVolume empty;
    return empty;
}

} // namespace

RectangleSelectFilter::RectangleSelectFilter() : GeometryVolumeFilter(GEO_VOLUME_ADD)
{
}

RectangleSelectFilter::RectangleSelectFilter(const ekTriangleSelectionVolume* volumes, GeoVolumeType type)
    : GeometryVolumeFilter(type)
{
    if (volumes != nullptr) {
        // Exactly two volumes are read, so a non-null array must hold at least two. Null leaves
        // the filter without volumes.
        m_volumes.assign(volumes, volumes + 2);
    }
    refreshPointTestPlanes();
}

RectangleSelectFilter::RectangleSelectFilter(const RectangleSelectFilter& other)
    : GeometryVolumeFilter(GEO_VOLUME_ADD), m_volumes(other.getTriangleSelectionVolumes())
{
    refreshPointTestPlanes();
}

RectangleSelectFilter& RectangleSelectFilter::operator=(const RectangleSelectFilter& other)
{
    if (this == &other) {
        return *this;
    }
    GeometryVolumeFilter::operator=(other);
    m_volumes = other.m_volumes;
    // Copied rather than recompiled: these planes were built from the same volumes that were
    // assigned just above.
    m_pointTestPlanes = other.m_pointTestPlanes;
    return *this;
}

RectangleSelectFilter::~RectangleSelectFilter() = default;

AQBSpatialFilter::FilterResult RectangleSelectFilter::checkPoint(const double* point) const
{
    if (point == nullptr) {
        return FILTER_OUTSIDE;
    }
    return isPointInCompiledVolumes(m_pointTestPlanes, point[0], point[1], point[2]) ? FILTER_INSIDE
                                                                                     : FILTER_OUTSIDE;
}

void RectangleSelectFilter::checkPointList(const double* x, const double* y, const double* z,
                                           unsigned int count, FilterResult* result) const
{
    // On a missing array the results are left untouched, so the caller cannot rely on them being
    // set to outside.
    if (count == 0 || x == nullptr || y == nullptr || z == nullptr || result == nullptr) {
        return;
    }
    for (unsigned int i = 0; i < count; ++i) {
        result[i] =
            isPointInCompiledVolumes(m_pointTestPlanes, x[i], y[i], z[i]) ? FILTER_INSIDE : FILTER_OUTSIDE;
    }
}

AQBSpatialFilter::FilterResult RectangleSelectFilter::checkVoxel(const double* min, const double* max) const
{
    // The rule asks for each corner to lie in some volume, not for one volume to hold them all, so
    // a box across the seam between two volumes can still count as inside.
    return checkBoxAgainstVolumes(m_volumes, min, max, BoxInsideRule::EachCornerInSomeVolume);
}

AQBSpatialFilter* RectangleSelectFilter::transformFilter(const QBTransform& transform) const
{
    auto* moved = new RectangleSelectFilter();
    for (const ekTriangleSelectionVolume& volume : m_volumes) {
        moved->m_volumes.push_back(transformVolume(volume, transform));
    }
    // The new filter starts with planes for no volumes, so they have to be compiled once all moved
    // volumes are in.
    moved->refreshPointTestPlanes();
    moved->setGeoVolType(getGeoVolType());
    return moved;
}

AQBSpatialFilter* RectangleSelectFilter::clone() const
{
    auto* copy = new RectangleSelectFilter();
    copy->m_volumes = m_volumes;
    copy->m_pointTestPlanes = m_pointTestPlanes;
    // Comes after the volumes are copied, because this call also requests a solid body update and
    // updateSolidBody() builds from m_volumes.
    copy->setLimitBoxPlaneList(getLimitBoxPlaneList());
    copy->setGeoVolType(getGeoVolType());
    return copy;
}

void RectangleSelectFilter::free()
{
    // The filter must have been created with new, as clone() and transformFilter() do, and must
    // not be used after this call.
    delete this;
}

void RectangleSelectFilter::onSave(CqmpGeometryVolumeFilter* element) const
{
    writeVolumeFilterElement(element, false, getGeoVolType(), m_volumes);
}

void RectangleSelectFilter::setLimitBoxPlaneList(const std::vector<QBPlane>& planes)
{
    // Store the planes first: updateSolidBody() reads them back through getLimitBoxPlaneList().
    GeometryVolumeFilter::setLimitBoxPlaneList(planes);
    runUpdateSolidBody();
}

bool RectangleSelectFilter::hasTriangleSelectionVolumes() const
{
    return true;
}

std::vector<ekTriangleSelectionVolume> RectangleSelectFilter::getTriangleSelectionVolumes() const
{
    return m_volumes;
}

const ekTriangleSelectionVolume& RectangleSelectFilter::getTriangleSelectionVolume(int i) const
{
    if (i < 0 || i >= getNumTriangleSelectionVolume()) {
        logFilterError(L"RectangleSelectFilter::getTriangleSelectionVolume(): expected an index below " +
                       std::to_wstring(getNumTriangleSelectionVolume()) + L", got " + std::to_wstring(i));
        return emptyVolume();
    }
    // The reference points into m_volumes, so a later onLoad() or assignment can invalidate it.
    return m_volumes[static_cast<std::size_t>(i)];
}

void RectangleSelectFilter::setTriangleSelectionVolume(int i, const ekTriangleSelectionVolume& volume)
{
    if (i < 0 || i >= getNumTriangleSelectionVolume()) {
        logFilterError(L"RectangleSelectFilter::setTriangleSelectionVolume(): expected an index below " +
                       std::to_wstring(getNumTriangleSelectionVolume()) + L", got " + std::to_wstring(i));
        return;
    }
    m_volumes[static_cast<std::size_t>(i)] = volume;
    refreshPointTestPlanes();
    runUpdateSolidBody();
}

bool RectangleSelectFilter::isPointInsideVolume(const QBVector3T<double>& point,
                                                unsigned long long index) const
{
    // Tests a single volume directly, without the compiled planes. The index is unsigned, so the
    // upper bound check is enough; an index past the end answers false.
    return index < m_volumes.size() && isPointInVolume(m_volumes[static_cast<std::size_t>(index)], point);
}

void RectangleSelectFilter::onLoad(const RectangleGeometryVolumeFilterNode* record)
{
    if (record == nullptr) {
        return;
    }
    // Volumes are appended, not replaced: loading a record of two into a filter that already holds
    // two leaves four.
    m_volumes.insert(m_volumes.end(), record->volumes.begin(), record->volumes.end());
    setGeoVolType(static_cast<GeoVolumeType>(record->volumeType));
    refreshPointTestPlanes();
    runUpdateSolidBody();
}

void RectangleSelectFilter::refreshPointTestPlanes()
{
    m_pointTestPlanes = compilePointTestPlanes(m_volumes);
}

bool RectangleSelectFilter::hasSolidBody() const
{
    return true;
}

void RectangleSelectFilter::updateSolidBody() const
{
    setSolidBody(triangleVolumesBody(m_volumes, getLimitBoxPlaneList()));
}

} // namespace Marvane::Tessaline::SDK::Engine
