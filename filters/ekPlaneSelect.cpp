/*
 * Selects the points within a slab, given by a plane and a thickness and kept as two filters.
 * m_current serves the checks, and m_reference holds the same slab taken back through the inverse
 * of the world-to-global transform. Setting a plane or thickness updates m_current and then
 * derives m_reference, whereas an offset rebuilds m_current from m_reference. Saving reads the
 * reference, and loading sets both from the record. Limit box, clip stack and scan records are
 * dealt with by ekPointSelect.
 */
#include "filters/internal/FilterLog.h"
#include "filters/internal/SelectionGeometry.h"
#include "filters/internal/SelectionOverlap.h"
#include "filters/internal/SolidBodyState.h"
#include "filters/internal/VolumeFilterBodies.h"
#include "filters/internal/VolumeSelectionSteps.h"
#include <tessaline/filters/PlaneSelectFilter.h>
#include <tessaline/filters/ekPlaneSelect.h>
#include <tessaline/projectfile/CqmpElements.h>
#include <tessaline/projectfile/SelectionLoadRecords.h>

#include <spatialref/QBSpatialReference.h>

#include <array>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

// The pointer must lead to three points. With null, an error is logged and a default plane
// returned, so construction still goes on.
QBPlane planeThrough(const QBVector3T<double>* points)
{
    if (points == nullptr) {
        logFilterError(L"ekPlaneSelect::ekPlaneSelect(): expected three points, got none");
        return QBPlane();
    }
    return planeThroughPoints(points[0], points[1], points[2]);
}

} // namespace

ekPlaneSelect::ekPlaneSelect() = default;

ekPlaneSelect::ekPlaneSelect(QBEngineState* state) : ekPointSelect(state)
{
}

// Both filters start from the same plane; no transform is applied to the reference until the plane
// is set anew, its thickness changes or its system is updated.
ekPlaneSelect::ekPlaneSelect(QBEngineState* state, int type, const QBPlane& plane, double thickness)
    : ekPointSelect(state),
      m_current(new PlaneSelectFilter(plane, thickness, GeometryVolumeFilter::GEO_VOLUME_ADD)),
      m_reference(new PlaneSelectFilter(plane, thickness, GeometryVolumeFilter::GEO_VOLUME_ADD))
{
    setSelectionType(type);
}

ekPlaneSelect::ekPlaneSelect(QBEngineState* state, int type, const QBVector3T<double>* points,
                             double thickness)
    : ekPlaneSelect(state, type, planeThrough(points), thickness)
{
}

// Each object releases its own two filters when destroyed, so the copy must have separate ones.
ekPlaneSelect::ekPlaneSelect(const ekPlaneSelect& other)
    : ekPointSelect(other), m_current(copyOf(other.m_current)), m_reference(copyOf(other.m_reference))
{
}

ekPlaneSelect::~ekPlaneSelect()
{
    release(m_current);
    release(m_reference);
}

EngineSpatialFilter::FilterResult ekPlaneSelect::checkScan(const QBBox& bounds,
                                                           const VoxelTreeRunTime* scan) const
{
    return checkScanStaged(bounds, scan, m_current);
}

EngineSpatialFilter::FilterResult ekPlaneSelect::checkVoxelContainer(const QBBox& bounds,
                                                                     const VoxelContainer* container) const
{
    return checkVoxelContainerStaged(bounds, container, m_current);
}

EngineSpatialFilter::FilterResult ekPlaneSelect::checkPoint(const QBVector3T<double>& point,
                                                            const VoxelContainer* container) const
{
    // The last argument is the answer for a selection without a plane: a point that passes the
    // scan, limit box and clip stages is then inside. The scan and container checks answer outside
    // in that case.
    return checkPointStaged(point, container, m_current, FILTER_INSIDE);
}

EngineSpatialFilter* ekPlaneSelect::transformFilter(const QBTransform& transform) const
{
    auto* copy = new ekPlaneSelect(*this);
    if (PlaneSelectFilter* moved = movedCopy(m_current, transform); moved != nullptr) {
        // Going through takeCurrent, rather than swapping the filter directly, also brings the
        // copy's reference plane into line with the moved one.
        copy->takeCurrent(moved->getPlaneEq(), moved->getPlaneThickness());
        release(moved);
    }
    return copy;
}

ekPlaneSelect* ekPlaneSelect::clone() const
{
    return new ekPlaneSelect(*this);
}

void ekPlaneSelect::free()
{
    delete this;
}

bool ekPlaneSelect::pointInsideSelection(const QBVector3T<double>& p, VoxelTreeRunTime* scan)
{
    // False leaves the clip stack out of this test; scan record, limit box and slab still count.
    return pointInsideSingleVolume(p, scan, m_current, false);
}

bool ekPlaneSelect::intersects(const ekPointSelect* other) const
{
    // Null has to be ruled out first, because getPlane and getDistance would then supply a default
    // plane with thickness 0 that must not be compared.
    return m_current != nullptr && planeSlabOverlaps(getPlane(), getDistance(), this, other);
}

bool ekPlaneSelect::intersects(const QBBox& box) const
{
    return filterTouchesBox(m_current, box);
}

void ekPlaneSelect::onSave(CqmpImpFilter* element) const
{
    if (element != nullptr) {
        writeSelectionElement(element->addPlaneSelection());
    }
}

void ekPlaneSelect::writeSelectionElement(CqmpPlaneSelection* element) const
{
    if (element == nullptr) {
        return;
    }
    // The info element is added before the reference is looked at, so without a reference plane it
    // stays in the file with no values set. The reference slab is what gets saved, which keeps
    // offsets out of the file.
    if (CqmpPlaneInfo* info = element->addPlaneInfo(); info != nullptr && m_reference != nullptr) {
        const QBPlane plane = m_reference->getPlaneEq();
        info->setDistance(m_reference->getPlaneThickness());
        info->setPlaneX(plane.getNormal().x);
        info->setPlaneY(plane.getNormal().y);
        info->setPlaneZ(plane.getNormal().z);
        info->setPlaneDistance(plane.getDistance());
    }
    populateCommonProperties(element->addCommonProperties());
}

// A null record leaves the selection alone. Otherwise both filters are replaced by the recorded
// slab, so the current one carries no offset after loading.
void ekPlaneSelect::onLoad(QBEngineState* state, PlaneSelectionNode* record)
{
    if (record == nullptr) {
        return;
    }
    ekPointSelect::onLoad(state, record);
    release(m_current);
    release(m_reference);
    m_reference =
        new PlaneSelectFilter(record->plane, record->thickness, GeometryVolumeFilter::GEO_VOLUME_ADD);
    m_current = new PlaneSelectFilter(record->plane, record->thickness, GeometryVolumeFilter::GEO_VOLUME_ADD);
}

std::wstring ekPlaneSelect::getSelectionName() const
{
    return ekPointSelect::getSelectionName(PlaneSelection);
}

bool ekPlaneSelect::updateVolumes(QBEngineState* state)
{
    QBSpatialReference* reference = coordinateSystemUpdateReference(state);
    std::array<QBPlane, kLimitBoxPlaneCount> limitBox{};
    if (reference == nullptr || !transformedLimitBoxPlanes(reference, limitBox)) {
        return false;
    }
    // The plane is reprojected in a local copy before anything is stored; if that fails, the limit
    // box and slab are both still the old ones. A selection without a plane skips this step but
    // still has its limit box updated and reports success.
    QBPlane plane = getPlane();
    if (m_current != nullptr && !reference->transformPlane(plane)) {
        return false;
    }
    takeLimitBoxPlanes(limitBox);
    if (m_current != nullptr) {
        // The thickness is passed on as it is; reprojection changes the plane and not the width of
        // the slab.
        takeCurrent(plane, getDistance());
    }
    return true;
}

bool ekPlaneSelect::updateSelectionVolumesByOffset(const QBTransform& offset)
{
    if (!updateLimitBoxPlanesAndClipByOffset(offset)) {
        return false;
    }
    if (m_reference != nullptr) {
        // The slab is moved from its reference position, so a second offset replaces the first
        // instead of adding to it. The reference is left untouched, and the thickness stays the
        // same whatever the offset.
        const double thickness = m_reference->getPlaneThickness();
        auto* moved = new PlaneSelectFilter(m_reference->getPlaneEq().getTransformed(offset), thickness,
                                            GeometryVolumeFilter::GEO_VOLUME_ADD);
        replace(m_current, moved);
    }
    return true;
}

void ekPlaneSelect::setPlaneInfo(const QBPlane& plane, double thickness)
{
    takeCurrent(plane, thickness);
}

// Without a filter this gives a default plane, which cannot be told apart from a real one; test
// m_current where the difference matters.
QBPlane ekPlaneSelect::getPlane() const
{
    return m_current != nullptr ? m_current->getPlaneEq() : QBPlane();
}

double ekPlaneSelect::getDistance() const
{
    return m_current != nullptr ? m_current->getPlaneThickness() : 0.0;
}

void ekPlaneSelect::setPlaneThickness(double thickness)
{
    if (m_current == nullptr) {
        return;
    }
    // Changes the filter in place, so the reference must be rebuilt afterwards or saving and the
    // next offset would bring back the former thickness.
    m_current->setPlaneThickness(thickness);
    updateOriginalVolume();
}

void ekPlaneSelect::takeCurrent(const QBPlane& plane, double thickness)
{
    // The new filter is complete before replace lets go of the old one, so the plane passed in may
    // still belong to the old filter.
    replace(m_current, new PlaneSelectFilter(plane, thickness, GeometryVolumeFilter::GEO_VOLUME_ADD));
    updateOriginalVolume();
}

// Has to follow each lasting change of m_current. With a world-to-global transform that only
// shifts by 10 along z, a current plane at z = 12 gives a reference plane at z = 2, with the same
// thickness. Without a current filter no new reference is made.
void ekPlaneSelect::updateOriginalVolume()
{
    runUpdateSolidBody();
    release(m_reference);
    if (m_current == nullptr) {
        return;
    }
    const QBTransform globalToWorld = getWorldToGlobalTransform().getInverse();
    m_reference = new PlaneSelectFilter(m_current->getPlaneEq().getTransformed(globalToWorld),
                                        m_current->getPlaneThickness(), GeometryVolumeFilter::GEO_VOLUME_ADD);
}

bool ekPlaneSelect::hasSolidBody() const
{
    return true;
}

void ekPlaneSelect::updateSolidBody() const
{
    if (m_current == nullptr) {
        // Without a plane an empty body is still handed on, so the build step runs in this case
        // too.
        buildSingleVolumeSolidBodies(Orvalis::SolidModeling::emptySolidBody());
        return;
    }
    // The slab within the selection's own limit box (the plane filter keeps no limit box).
    buildSingleVolumeSolidBodies(
        slabBody(m_current->getPlaneEq(), m_current->getPlaneThickness(), solidBodyLimitPlanes()));
}

} // namespace Marvane::Tessaline::SDK::Engine
