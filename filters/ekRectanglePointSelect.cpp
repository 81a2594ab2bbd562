/*
 * Selects points with a rectangle that is held as two triangle volumes inside one
 * RectangleSelectFilter. Queries on scans, containers, points and boxes run against m_current, the
 * filter in its present position. m_reference is a second filter whose planes are carried through
 * the inverse of the world-to-global transform; offset moves start from it and saving writes it.
 * Volumes given through a setter pass through takeCurrent, which replaces m_current first and
 * derives m_reference from it afterwards. The object owns both filters and releases them in its
 * destructor.
 */
#include "filters/internal/FilterLog.h"
#include "filters/internal/SelectionOverlap.h"
#include "filters/internal/SolidBodyState.h"
#include "filters/internal/TriangleSelectionSupport.h"
#include "filters/internal/VolumeFilterBodies.h"
#include "filters/internal/VolumeSelectionSteps.h"
#include <tessaline/core/ekFace.h>
#include <tessaline/filters/RectangleSelectFilter.h>
#include <tessaline/filters/ekRectanglePointSelect.h>
#include <tessaline/projectfile/CqmpElements.h>
#include <tessaline/projectfile/SelectionLoadRecords.h>

#include <spatialref/QBSpatialReference.h>

#include <array>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

// One volume per triangle, two triangles per rectangle. setRectangleVolumes accepts exactly this
// many, while setFromTriangleList also takes longer arrays and reads the first two entries.
constexpr int kRectangleVolumes = 2;

} // namespace

ekRectanglePointSelect::ekRectanglePointSelect() = default;

ekRectanglePointSelect::ekRectanglePointSelect(QBEngineState* state) : ekPointSelect(state)
{
}

ekRectanglePointSelect::ekRectanglePointSelect(QBEngineState* state, int type) : ekPointSelect(state)
{
    setSelectionType(type);
}

// Both filters are copied rather than shared, because each selection releases its own in the
// destructor and a shared pointer would be released twice.
ekRectanglePointSelect::ekRectanglePointSelect(const ekRectanglePointSelect& other)
    : ekPointSelect(other), m_current(copyOf(other.m_current)), m_reference(copyOf(other.m_reference))
{
}

ekRectanglePointSelect::~ekRectanglePointSelect()
{
    release(m_current);
    release(m_reference);
}

EngineSpatialFilter::FilterResult ekRectanglePointSelect::checkScan(const QBBox& bounds,
                                                                    const VoxelTreeRunTime* scan) const
{
    return checkScanStaged(bounds, scan, m_current);
}

EngineSpatialFilter::FilterResult
ekRectanglePointSelect::checkVoxelContainer(const QBBox& bounds, const VoxelContainer* container) const
{
    return checkVoxelContainerStaged(bounds, container, m_current);
}

EngineSpatialFilter::FilterResult ekRectanglePointSelect::checkPoint(const QBVector3T<double>& point,
                                                                     const VoxelContainer* container) const
{
    return checkPointStaged(point, container, m_current);
}

EngineSpatialFilter* ekRectanglePointSelect::transformFilter(const QBTransform& transform) const
{
    auto* copy = new ekRectanglePointSelect(*this);
    if (RectangleSelectFilter* moved = movedCopy(m_current, transform); moved != nullptr) {
        // Going through the setter also rebuilds the copy's reference filter, which would
        // otherwise still describe the unmoved rectangle. The setter builds a new filter from the
        // volumes, so the moved one is released here.
        copy->setRectangleVolumes(moved->getTriangleSelectionVolumes());
        release(moved);
    }
    return copy;
}

ekRectanglePointSelect* ekRectanglePointSelect::clone() const
{
    return new ekRectanglePointSelect(*this);
}

// Ends the object with delete, so it suits instances made with new, such as those from clone or
// transformFilter, and the pointer must not be used afterwards.
void ekRectanglePointSelect::free()
{
    delete this;
}

bool ekRectanglePointSelect::hasTriangleSelectionVolume() const
{
    return true;
}

std::vector<ekTriangleSelectionVolume> ekRectanglePointSelect::getTriangleSelectionVolume() const
{
    return volumesOf(m_current);
}

bool ekRectanglePointSelect::pointInsideSelection(const QBVector3T<double>& p, VoxelTreeRunTime* scan)
{
    return pointInsideSingleVolume(p, scan, m_current, true);
}

bool ekRectanglePointSelect::intersects(const ekPointSelect* other) const
{
    return triangleVolumesOverlap(getTriangleSelectionVolume(), this, other);
}

bool ekRectanglePointSelect::intersects(const QBBox& box) const
{
    return filterTouchesBox(m_current, box);
}

bool ekRectanglePointSelect::isBoundDefniteInside(const QBBox& box, const VoxelTreeRunTime*)
{
    return boundDefiniteInsideStaged(box, m_current);
}

void ekRectanglePointSelect::onSave(CqmpImpFilter* element) const
{
    if (element != nullptr) {
        writeSelectionElement(element->addRectangleSelection());
    }
}

void ekRectanglePointSelect::writeSelectionElement(CqmpRectangleSelection* element) const
{
    if (element == nullptr) {
        return;
    }
    // The reference volumes are written, not the current ones; onLoad puts them back into
    // m_reference.
    writeVolumeList(element->addVolumeInfo(), volumesOf(m_reference));
    populateCommonProperties(element->addCommonProperties());
}

void ekRectanglePointSelect::onLoad(QBEngineState* state, RectangleSelectionNode* record)
{
    if (record == nullptr) {
        return;
    }
    ekPointSelect::onLoad(state, record);
    release(m_reference);
    release(m_current);
    m_reference = new RectangleSelectFilter(record->volumes.data(), GeometryVolumeFilter::GEO_VOLUME_ADD);
    // A separate copy, so that a later offset can replace m_current and leave the reference as
    // loaded.
    m_current = copyOf(m_reference);
}

std::wstring ekRectanglePointSelect::getSelectionName() const
{
    return ekPointSelect::getSelectionName(RectangleSelection);
}

// Reprojects the limit box and the volumes into the updated coordinate system. The steps that can
// fail work on local copies, so a false return comes before the planes, box and volumes of the
// selection are assigned.
bool ekRectanglePointSelect::updateVolumes(QBEngineState* state)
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
    // Must be set before updateOriginalVolume, which derives m_referenceBoundingBox from it.
    m_boundingBox = box;
    storeVolumes(m_current, volumes);
    updateOriginalVolume();
    return true;
}

// Places the box and volumes at the offset measured from the reference, not from the present
// position, so offsets do not add up: a shift of 5 followed by a shift of 8 ends at 8, not 13. For
// the same reason the reference is not rebuilt here.
bool ekRectanglePointSelect::updateSelectionVolumesByOffset(const QBTransform& offset)
{
    updateLimitBoxPlanesAndClipByOffset(offset);
    m_boundingBox = m_referenceBoundingBox.getTransformed(offset);
    if (m_reference != nullptr) {
        replace(m_current, movedCopy(m_reference, offset));
    }
    return true;
}

void ekRectanglePointSelect::setFromTriangleList(QBEngineState* state, ekRenderTriangle* triangles, int count)
{
    // Bad input is logged and the present volumes stay. A null array is reported as 0 triangles
    // whatever count says.
    if (triangles == nullptr || count < kRectangleVolumes) {
        logFilterError(L"ekRectanglePointSelect::setFromTriangleList(): expected 2 triangles, got " +
                       std::to_wstring(triangles == nullptr ? 0 : count));
        return;
    }
    const std::array<ekTriangleSelectionVolume, kRectangleVolumes> volumes = {
        extractVolume(state, &triangles[0]), extractVolume(state, &triangles[1])};
    takeCurrent(new RectangleSelectFilter(volumes.data(), GeometryVolumeFilter::GEO_VOLUME_ADD));
}

void ekRectanglePointSelect::setRectangleVolumes(const std::vector<ekTriangleSelectionVolume>& volumes)
{
    if (volumes.size() != static_cast<std::size_t>(kRectangleVolumes)) {
        logFilterError(L"ekRectanglePointSelect::setRectangleVolumes(): expected 2 volumes, got " +
                       std::to_wstring(volumes.size()));
        return;
    }
    takeCurrent(new RectangleSelectFilter(volumes.data(), GeometryVolumeFilter::GEO_VOLUME_ADD));
}

// Takes ownership of the filter; the caller must not release it.
void ekRectanglePointSelect::takeCurrent(RectangleSelectFilter* current)
{
    replace(m_current, current);
    updateOriginalVolume();
}

// Derives the reference box and filter from the current ones. If world-to-global shifts x by 10, a
// current plane at x = 12 becomes a reference plane at x = 2, while a corner at x = 12 keeps its
// value. Without a current filter the box is still updated and the old reference released.
void ekRectanglePointSelect::updateOriginalVolume()
{
    runUpdateSolidBody();
    const QBTransform globalToWorld = getWorldToGlobalTransform().getInverse();
    m_referenceBoundingBox = m_boundingBox.getTransformed(globalToWorld);
    release(m_reference);
    if (m_current == nullptr) {
        return;
    }
    // The planes move into the reference frame; the corners stay where they are (the file keeps
    // them so).
    m_reference = copyOf(m_current);
    const std::vector<ekTriangleSelectionVolume> volumes = m_current->getTriangleSelectionVolumes();
    for (std::size_t i = 0; i < volumes.size(); ++i) {
        // Edits a copy, so the planes of m_current stay in place; the index keeps both filters in
        // the same volume order.
        ekTriangleSelectionVolume volume = volumes[i];
        for (QBPlane& plane : volume.planes) {
            plane = plane.getTransformed(globalToWorld);
        }
        m_reference->setTriangleSelectionVolume(static_cast<int>(i), volume);
    }
}

bool ekRectanglePointSelect::hasSolidBody() const
{
    return true;
}

void ekRectanglePointSelect::updateSolidBody() const
{
    buildSingleVolumeSolidBodies(volumeBodyOf(m_current));
}

} // namespace Marvane::Tessaline::SDK::Engine
