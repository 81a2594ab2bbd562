/*
 * Keeps a lasso as a fence of triangle volumes in two frames: m_current, which the checks use, and
 * m_reference, which is m_current taken back through the inverse of the world-to-global transform.
 * Setting new volumes replaces m_current and then derives m_reference from it, while an offset
 * works the other way and rebuilds m_current from m_reference. Saving writes the reference
 * volumes, and loading fills both fences from the record. The tests themselves are the staged ones
 * of ekPointSelect, given m_current as the volume.
 */
#include "filters/internal/FilterLog.h"
#include "filters/internal/SelectionOverlap.h"
#include "filters/internal/SolidBodyState.h"
#include "filters/internal/TriangleSelectionSupport.h"
#include "filters/internal/VolumeFilterBodies.h"
#include "filters/internal/VolumeSelectionSteps.h"
#include <tessaline/core/ekFace.h>
#include <tessaline/filters/FenceSelectFilter.h>
#include <tessaline/filters/ekLassoPointSelect.h>
#include <tessaline/projectfile/CqmpElements.h>
#include <tessaline/projectfile/SelectionLoadRecords.h>

#include <spatialref/QBSpatialReference.h>

#include <algorithm>
#include <array>

namespace Marvane::Tessaline::SDK::Engine {

ekLassoPointSelect::ekLassoPointSelect() = default;

ekLassoPointSelect::ekLassoPointSelect(QBEngineState* state) : ekPointSelect(state)
{
}

ekLassoPointSelect::ekLassoPointSelect(QBEngineState* state, int type) : ekPointSelect(state)
{
    setSelectionType(type);
}

// The destructor releases both fences, so a copy needs its own pair and must not share the
// source's pointers.
ekLassoPointSelect::ekLassoPointSelect(const ekLassoPointSelect& other)
    : ekPointSelect(other), m_current(copyOf(other.m_current)), m_reference(copyOf(other.m_reference))
{
}

ekLassoPointSelect::~ekLassoPointSelect()
{
    release(m_current);
    release(m_reference);
}

EngineSpatialFilter::FilterResult ekLassoPointSelect::checkScan(const QBBox& bounds,
                                                                const VoxelTreeRunTime* scan) const
{
    return checkScanStaged(bounds, scan, m_current);
}

EngineSpatialFilter::FilterResult
ekLassoPointSelect::checkVoxelContainer(const QBBox& bounds, const VoxelContainer* container) const
{
    return checkVoxelContainerStaged(bounds, container, m_current);
}

EngineSpatialFilter::FilterResult ekLassoPointSelect::checkPoint(const QBVector3T<double>& point,
                                                                 const VoxelContainer* container) const
{
    return checkPointStaged(point, container, m_current);
}

EngineSpatialFilter* ekLassoPointSelect::transformFilter(const QBTransform& transform) const
{
    auto* copy = new ekLassoPointSelect(*this);
    // The moved fence only carries the volumes across: setVolumes builds a new filter from them
    // and refreshes the copy's reference fence, after which the carrier is released. If there is
    // nothing to move, the copy keeps the fence it was copied with.
    if (FenceSelectFilter* moved = movedCopy(m_current, transform); moved != nullptr) {
        copy->setVolumes(moved->getTriangleSelectionVolumes());
        release(moved);
    }
    return copy;
}

ekLassoPointSelect* ekLassoPointSelect::clone() const
{
    return new ekLassoPointSelect(*this);
}

void ekLassoPointSelect::free()
{
    delete this;
}

bool ekLassoPointSelect::hasTriangleSelectionVolume() const
{
    return true;
}

std::vector<ekTriangleSelectionVolume> ekLassoPointSelect::getTriangleSelectionVolume() const
{
    return volumesOf(m_current);
}

bool ekLassoPointSelect::pointInsideSelection(const QBVector3T<double>& p, VoxelTreeRunTime* scan)
{
    // The last argument asks for the clip stack to be consulted as well, which ekPlaneSelect does
    // not do.
    return pointInsideSingleVolume(p, scan, m_current, true);
}

bool ekLassoPointSelect::intersects(const ekPointSelect* other) const
{
    return triangleVolumesOverlap(getTriangleSelectionVolume(), this, other);
}

bool ekLassoPointSelect::intersects(const QBBox& box) const
{
    const std::vector<ekTriangleSelectionVolume> volumes = getTriangleSelectionVolume();
    // One touching volume is enough; a lasso without volumes touches nothing.
    return std::any_of(volumes.begin(), volumes.end(),
                       [&](const ekTriangleSelectionVolume& volume) { return volume.intersects(box); });
}

bool ekLassoPointSelect::isBoundDefniteInside(const QBBox& box, const VoxelTreeRunTime*)
{
    return boundDefiniteInsideStaged(box, m_current);
}

void ekLassoPointSelect::onSave(CqmpImpFilter* element) const
{
    if (element != nullptr) {
        writeSelectionElement(element->addLassoSelection());
    }
}

void ekLassoPointSelect::writeSelectionElement(CqmpLassoSelection* element) const
{
    if (element == nullptr) {
        return;
    }
    // The reference volumes are written, not the current ones, so an offset applied through
    // updateSelectionVolumesByOffset does not end up in the file.
    writeVolumeList(element->addVolumeInfo(), volumesOf(m_reference));
    populateCommonProperties(element->addCommonProperties());
}

void ekLassoPointSelect::onLoad(QBEngineState* state, LassoSelectionNode* record)
{
    if (record == nullptr) {
        return;
    }
    ekPointSelect::onLoad(state, record);
    release(m_reference);
    release(m_current);
    // Keeps the count within the volumes really present: a recorded count of 5 with 3 volumes
    // becomes 3, and a negative one becomes 0. Otherwise the filter could be told to read past the
    // array.
    const int count = std::clamp(record->volumeCount, 0, static_cast<int>(record->volumes.size()));
    // Both fences start from the same recorded volumes, and they differ once an offset or a new
    // fence is applied.
    m_current = new FenceSelectFilter(record->volumes.data(), count, GeometryVolumeFilter::GEO_VOLUME_ADD);
    m_reference = new FenceSelectFilter(record->volumes.data(), count, GeometryVolumeFilter::GEO_VOLUME_ADD);
}

std::wstring ekLassoPointSelect::getSelectionName() const
{
    return ekPointSelect::getSelectionName(LassoSelection);
}

// Works on local copies until the limit box and the fence have both been reprojected, so a failure
// up to that point leaves the selection as it was. False also comes back when
// coordinateSystemUpdateReference finds nothing to update.
bool ekLassoPointSelect::updateVolumes(QBEngineState* state)
{
    QBSpatialReference* reference = coordinateSystemUpdateReference(state);
    std::array<QBPlane, kLimitBoxPlaneCount> limitBox{};
    if (reference == nullptr || !transformedLimitBoxPlanes(reference, limitBox)) {
        return false;
    }
    std::vector<ekTriangleSelectionVolume> volumes = getTriangleSelectionVolume();
    QBBox box;
    box.clear();
    if (!reprojectTriangleVolumes(*reference, volumes, box)) {
        return false;
    }
    takeLimitBoxPlanes(limitBox);
    // The box and m_current must be stored before updateOriginalVolume, which derives the
    // reference box and fence from them.
    m_boundingBox = box;
    storeVolumes(m_current, volumes);
    updateOriginalVolume();
    return true;
}

bool ekLassoPointSelect::updateSelectionVolumesByOffset(const QBTransform& offset)
{
    // Each offset starts from the reference fence and box, so offsets replace one another: moving
    // by 5 and then by 7 leaves the fence 7 away, not 12. For the same reason updateOriginalVolume
    // must not be called here, as it would write the offset into the reference.
    updateLimitBoxPlanesAndClipByOffset(offset);
    m_boundingBox = m_referenceBoundingBox.getTransformed(offset);
    if (m_reference != nullptr) {
        replace(m_current, movedCopy(m_reference, offset));
    }
    return true;
}

// Replaces the whole fence. Null triangles are skipped, and a list without usable triangles gives
// a fence with no volumes rather than a null m_current.
void ekLassoPointSelect::setFromTriangleList(QBEngineState* state, std::vector<ekRenderTriangle*> triangles)
{
    std::vector<ekTriangleSelectionVolume> volumes;
    volumes.reserve(triangles.size());
    for (ekRenderTriangle* triangle : triangles) {
        if (triangle != nullptr) {
            volumes.push_back(extractVolume(state, triangle));
        }
    }
    setVolumes(volumes);
}

void ekLassoPointSelect::setVolumes(const std::vector<ekTriangleSelectionVolume>& volumes)
{
    takeCurrent(new FenceSelectFilter(volumes.data(), static_cast<int>(volumes.size()),
                                      GeometryVolumeFilter::GEO_VOLUME_ADD));
}

// Takes over ownership of the fence passed in; the caller must not release it.
void ekLassoPointSelect::takeCurrent(FenceSelectFilter* current)
{
    replace(m_current, current);
    updateOriginalVolume();
}

// Must run after m_current or m_boundingBox gets a new value that is meant to last, or saving and
// later offsets would work from the former shape.
void ekLassoPointSelect::updateOriginalVolume()
{
    runUpdateSolidBody();
    const QBTransform globalToWorld = getWorldToGlobalTransform().getInverse();
    m_referenceBoundingBox = m_boundingBox.getTransformed(globalToWorld);
    release(m_reference);
    if (m_current == nullptr) {
        return;
    }
    // The whole fence moves into the reference frame, corners and planes alike.
    m_reference = movedCopy(m_current, globalToWorld);
}

bool ekLassoPointSelect::hasSolidBody() const
{
    return true;
}

void ekLassoPointSelect::updateSolidBody() const
{
    buildSingleVolumeSolidBodies(volumeBodyOf(m_current));
}

} // namespace Marvane::Tessaline::SDK::Engine
