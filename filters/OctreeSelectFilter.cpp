/*
 * Answers box, voxel and point queries against an owned octree structure, first carrying the query
 * into the structure's frame if the filter was moved. Moving a filter makes a new one with a
 * cloned structure and a longer inverse transform, so the octree itself is never rebuilt. The
 * solid body is separate from the structure and is made from the limit box planes.
 */
#include "solid/QBSolidBody.h"
#include <tessaline/filters/OctreeSelectFilter.h>
#include <tessaline/projectfile/SelectionLoadRecords.h>

#include <common/QBBox.h>
#include <common/QBOctreeStructureVec.h>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

std::unique_ptr<QBOctreeStructureVec> cloneOf(const std::unique_ptr<QBOctreeStructureVec>& structure)
{
    return structure != nullptr ? structure->clone() : nullptr;
}

} // namespace

OctreeSelectFilter::OctreeSelectFilter(GeoVolumeType type) : GeometryVolumeFilter(type)
{
}

// The copy starts as GEO_VOLUME_ADD whatever the source's type is. clone() is the one that carries
// over both the type and the limit box planes.
OctreeSelectFilter::OctreeSelectFilter(const OctreeSelectFilter& other)
    : GeometryVolumeFilter(GEO_VOLUME_ADD), m_structure(cloneOf(other.m_structure)),
      m_toStructure(other.m_toStructure), m_moved(other.m_moved)
{
}

OctreeSelectFilter& OctreeSelectFilter::operator=(const OctreeSelectFilter& other)
{
    if (this != &other) {
        GeometryVolumeFilter::operator=(other);
        m_structure = cloneOf(other.m_structure);
        m_toStructure = other.m_toStructure;
        m_moved = other.m_moved;
    }
    return *this;
}

OctreeSelectFilter::~OctreeSelectFilter() = default;

AQBSpatialFilter::FilterResult OctreeSelectFilter::checkBox(const QBBox& box) const
{
    if (m_structure == nullptr) {
        return FILTER_OUTSIDE;
    }
    // The flag skips the transform for a filter that was never moved, so m_toStructure has an
    // effect only while m_moved is set.
    const QBBox tested = m_moved ? box.getTransformed(m_toStructure) : box;
    // The structure reports 0 for a box wholly inside and 1 for one wholly outside; other values
    // mean a mix, which callers have to refine further.
    switch (m_structure->intersect(tested)) {
    case 0:
        return FILTER_INSIDE;
    case 1:
        return FILTER_OUTSIDE;
    default:
        return FILTER_PARTIAL;
    }
}

AQBSpatialFilter::FilterResult OctreeSelectFilter::checkPosition(const QBVector3T<double>& point) const
{
    if (m_structure == nullptr) {
        return FILTER_OUTSIDE;
    }
    return m_structure->contains(m_moved ? m_toStructure * point : point) ? FILTER_INSIDE : FILTER_OUTSIDE;
}

AQBSpatialFilter::FilterResult OctreeSelectFilter::checkVoxel(const double* min, const double* max) const
{
    if (min == nullptr || max == nullptr) {
        return FILTER_OUTSIDE;
    }
    // A voxel without extent is a point, say min and max both (2, 2, 2). The point test gives a
    // definite inside or outside, where the box test could answer partial.
    if (min[0] == max[0] && min[1] == max[1] && min[2] == max[2]) {
        return checkPoint(min);
    }
    return checkBox(
        QBBox(QBVector3T<double>(min[0], min[1], min[2]), QBVector3T<double>(max[0], max[1], max[2])));
}

AQBSpatialFilter::FilterResult OctreeSelectFilter::checkPoint(const double* point) const
{
    if (point == nullptr) {
        return FILTER_OUTSIDE;
    }
    return checkPosition(QBVector3T<double>(point[0], point[1], point[2]));
}

// Moves can be chained. After +10 along x and then +5, a query at x = 17 goes to 12 by the newer
// inverse and to 2 by the older one. The type is kept, the limit box planes are not passed on.
AQBSpatialFilter* OctreeSelectFilter::transformFilter(const QBTransform& transform) const
{
    auto* moved = new OctreeSelectFilter(getGeoVolType());
    moved->m_structure = cloneOf(m_structure);
    // A moved point p came from inverse(T) p; that one is tested as this filter tests it.
    moved->m_toStructure = m_toStructure * transform.getInverse();
    moved->m_moved = true;
    return moved;
}

AQBSpatialFilter* OctreeSelectFilter::clone() const
{
    auto* copy = new OctreeSelectFilter(getGeoVolType());
    copy->m_structure = cloneOf(m_structure);
    copy->m_toStructure = m_toStructure;
    copy->m_moved = m_moved;
    // Naming the base class bypasses this class's override, so copying the planes does not run the
    // solid body update.
    copy->GeometryVolumeFilter::setLimitBoxPlaneList(getLimitBoxPlaneList());
    return copy;
}

void OctreeSelectFilter::free()
{
    delete this;
}

// The planes are stored before the update runs, because updateSolidBody() reads them back from the
// base.
void OctreeSelectFilter::setLimitBoxPlaneList(const std::vector<QBPlane>& planes)
{
    GeometryVolumeFilter::setLimitBoxPlaneList(planes);
    runUpdateSolidBody();
}

// Takes ownership and drops the previous structure. Passing null makes the box and point checks
// answer outside.
void OctreeSelectFilter::setFilter(std::unique_ptr<QBOctreeStructureVec> structure)
{
    m_structure = std::move(structure);
    runUpdateSolidBody();
}

std::unique_ptr<QBOctreeStructureVec> OctreeSelectFilter::getFilter() const
{
    return cloneOf(m_structure);
}

QBVector3T<double> OctreeSelectFilter::getMinPoint() const
{
    return m_structure != nullptr ? m_structure->minPoint() : QBVector3T<double>(0, 0, 0);
}

double OctreeSelectFilter::getSize() const
{
    return m_structure != nullptr ? m_structure->size() : 0.0;
}

// Takes just the volume type from the record; the structure has to come through setFilter().
void OctreeSelectFilter::onLoad(const OctreeGeometryVolumeFilterNode* record)
{
    if (record == nullptr) {
        return;
    }
    setGeoVolType(static_cast<GeoVolumeType>(record->volumeType));
    runUpdateSolidBody();
}

bool OctreeSelectFilter::hasSolidBody() const
{
    return true;
}

// Without limit planes the body is a default-constructed one, even if a structure is present.
void OctreeSelectFilter::updateSolidBody() const
{
    const std::vector<QBPlane>& limitBox = getLimitBoxPlaneList();
    setSolidBody(limitBox.empty() ? Orvalis::SolidModeling::QBSolidBody()
                                  : Orvalis::SolidModeling::QBSolidBody::createFromFrustum(limitBox));
}

} // namespace Marvane::Tessaline::SDK::Engine
