/*
 * Selects points lying in the union of a list of spheres, combined with the limit box and the
 * other stages of the base selection. Queries read m_current, the spheres in their present
 * position. m_reference holds the same spheres in the same order with their centres carried
 * through the inverse of the world-to-global transform, and offset moves are computed from it.
 * Code that replaces or extends m_current calls updateOriginalVolume afterwards so that the two
 * lists keep matching by index. Both lists own their spheres.
 */
#include "filters/internal/SelectionOverlap.h"
#include <tessaline/filters/SphereSpatialFilter.h>
#include <tessaline/filters/ekSphereSelect.h>
#include <tessaline/projectfile/CqmpElements.h>
#include <tessaline/projectfile/SelectionLoadRecords.h>

#include <spatialref/QBSpatialReference.h>

#include <array>
#include <cstdint>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

ekSphereSelectionVolume volumeOf(const SphereSpatialFilter& sphere)
{
    ekSphereSelectionVolume volume;
    volume.center = sphere.getCenter();
    volume.radius = sphere.getRadius();
    return volume;
}

// Keeps the list order and dereferences each entry, so a list must not hold null; append meets
// this by pushing newly created spheres.
std::vector<ekSphereSelectionVolume> volumesOf(const std::vector<SphereSpatialFilter*>& list)
{
    std::vector<ekSphereSelectionVolume> volumes;
    volumes.reserve(list.size());
    for (const SphereSpatialFilter* sphere : list) {
        volumes.push_back(volumeOf(*sphere));
    }
    return volumes;
}

} // namespace

ekSphereSelect::ekSphereSelect() = default;

ekSphereSelect::ekSphereSelect(QBEngineState* state) : ekPointSelect(state)
{
}

ekSphereSelect::ekSphereSelect(QBEngineState* state, int type,
                               const std::vector<ekSphereSelectionVolume>& spheres)
    : ekPointSelect(state)
{
    setSelectionType(type);
    setSphereVolumes(spheres);
}

// Creates new spheres for both lists, since each selection frees its own. The reference list is
// copied as it stands, not derived again, so a selection that has been moved by an offset keeps
// its starting position in the copy.
ekSphereSelect::ekSphereSelect(const ekSphereSelect& other) : ekPointSelect(other)
{
    for (const SphereSpatialFilter* sphere : other.m_reference) {
        append(m_reference, volumeOf(*sphere));
    }
    for (const SphereSpatialFilter* sphere : other.m_current) {
        append(m_current, volumeOf(*sphere));
    }
}

ekSphereSelect::~ekSphereSelect()
{
    release(m_current);
    release(m_reference);
}

void ekSphereSelect::append(SphereList& list, const ekSphereSelectionVolume& sphere)
{
    const double centre[3] = {sphere.center.x, sphere.center.y, sphere.center.z};
    list.push_back(new SphereSpatialFilter(centre, sphere.radius));
}

// Clearing after the frees leaves an empty list that can be filled again or released a second
// time.
void ekSphereSelect::release(SphereList& list)
{
    for (SphereSpatialFilter* sphere : list) {
        sphere->free();
    }
    list.clear();
}

// One sphere that contains the whole box settles the answer. Otherwise a single partial hit makes
// the result partial, even when several spheres together cover the box: two spheres holding one
// half each still give FILTER_PARTIAL. With no spheres the answer is FILTER_OUTSIDE.
EngineSpatialFilter::FilterResult ekSphereSelect::unionOfBox(const QBBox& box) const
{
    const double min[3] = {box.getMin().x, box.getMin().y, box.getMin().z};
    const double max[3] = {box.getMax().x, box.getMax().y, box.getMax().z};
    bool partly = false;
    for (const SphereSpatialFilter* sphere : m_current) {
        const FilterResult answer = sphere->checkVoxel(min, max);
        if (answer == FILTER_INSIDE) {
            return FILTER_INSIDE;
        }
        partly = partly || answer == FILTER_PARTIAL;
    }
    return partly ? FILTER_PARTIAL : FILTER_OUTSIDE;
}

// A point has no partial answer: the first sphere that contains it ends the search, and an empty
// list gives FILTER_OUTSIDE.
EngineSpatialFilter::FilterResult ekSphereSelect::unionOfPoint(const QBVector3T<double>& point) const
{
    const double p[3] = {point.x, point.y, point.z};
    for (const SphereSpatialFilter* sphere : m_current) {
        if (sphere->checkPoint(p) == FILTER_INSIDE) {
            return FILTER_INSIDE;
        }
    }
    return FILTER_OUTSIDE;
}

EngineSpatialFilter::FilterResult ekSphereSelect::checkScan(const QBBox& bounds,
                                                            const VoxelTreeRunTime* scan) const
{
    // The base stages run first, and when they already rule the box out the spheres are not
    // tested. Otherwise both answers are merged, so a sphere containing the box does not decide
    // alone.
    const FilterResult stages = scanStages(bounds, scan);
    return stages == FILTER_OUTSIDE ? FILTER_OUTSIDE : withVolumeAnswer(stages, unionOfBox(bounds));
}

EngineSpatialFilter::FilterResult ekSphereSelect::checkVoxelContainer(const QBBox& bounds,
                                                                      const VoxelContainer* container) const
{
    const FilterResult stages = containerStages(bounds, container);
    return stages == FILTER_OUTSIDE ? FILTER_OUTSIDE : withVolumeAnswer(stages, unionOfBox(bounds));
}

EngineSpatialFilter::FilterResult ekSphereSelect::checkPoint(const QBVector3T<double>& point,
                                                             const VoxelContainer* container) const
{
    // For a point the stages can only reject; once they let it through, the spheres alone give the
    // answer.
    return pointStages(point, container) == FILTER_OUTSIDE ? FILTER_OUTSIDE : unionOfPoint(point);
}

// Moves each current sphere through its own transformFilter and collects the results as plain
// values, then puts them into a copy of this selection. The selection itself is not changed.
EngineSpatialFilter* ekSphereSelect::transformFilter(const QBTransform& transform) const
{
    std::vector<ekSphereSelectionVolume> moved;
    moved.reserve(m_current.size());
    for (const SphereSpatialFilter* sphere : m_current) {
        AQBSpatialFilter* t = sphere->transformFilter(transform);
        if (const auto* movedSphere = dynamic_cast<const SphereSpatialFilter*>(t); movedSphere != nullptr) {
            moved.push_back(volumeOf(*movedSphere));
        }
        // Released outside the cast branch, so a result that is not a sphere is freed too. The
        // centre and radius have been copied out by then.
        if (t != nullptr) {
            t->free();
        }
    }
    auto* copy = new ekSphereSelect(*this);
    // The copy constructor brought the unmoved spheres along; they are dropped before the moved
    // ones go in, and the reference list is then derived from the new positions.
    release(copy->m_current);
    for (const ekSphereSelectionVolume& sphere : moved) {
        copy->append(copy->m_current, sphere);
    }
    copy->updateOriginalVolume();
    return copy;
}

ekSphereSelect* ekSphereSelect::clone() const
{
    return new ekSphereSelect(*this);
}

void ekSphereSelect::free()
{
    delete this;
}

bool ekSphereSelect::pointInsideSelection(const QBVector3T<double>& p, VoxelTreeRunTime* scan)
{
    QBVector3T<double> point = p;
    // With a scan the point is first transformed for it, and a failed transformation counts as not
    // inside. Without a scan the point is used as given.
    if (scan != nullptr && !getTransformedPoint(p, scan, point)) {
        return false;
    }
    // The limit box is tested in float and the spheres in double; a point has to pass both.
    return pointInLimitBox(QBVector3T<float>(point)) && unionOfPoint(point) == FILTER_INSIDE;
}

bool ekSphereSelect::intersects(const ekPointSelect* other) const
{
    return spheresOverlap(getSphereSelectionVolume(), this, other);
}

// True as soon as one sphere contains or cuts the box. The limit box is not consulted here.
bool ekSphereSelect::intersects(const QBBox& box) const
{
    const double min[3] = {box.getMin().x, box.getMin().y, box.getMin().z};
    const double max[3] = {box.getMax().x, box.getMax().y, box.getMax().z};
    for (const SphereSpatialFilter* sphere : m_current) {
        if (sphere->checkVoxel(min, max) != FILTER_OUTSIDE) {
            return true;
        }
    }
    return false;
}

void ekSphereSelect::onSave(CqmpImpFilter* element) const
{
    // An empty selection adds no sphere element at all, not one with a count of zero.
    if (element != nullptr && !m_current.empty()) {
        writeSelectionElement(element->addSphereSelection());
    }
}

void ekSphereSelect::writeSelectionElement(CqmpSphereSelection* element) const
{
    if (element == nullptr) {
        return;
    }
    if (CqmpSphereInfo* info = element->addSphereInfo(); info != nullptr) {
        info->setNumSpheres(static_cast<std::int32_t>(m_current.size()));
        if (CqmpSphereLists* lists = info->addSphereLists(); lists != nullptr) {
            for (const SphereSpatialFilter* sphere : m_current) {
                CqmpSphere* written = lists->addSphere();
                if (written == nullptr) {
                    break;
                }
                const QBVector3T<double> centre = sphere->getCenter();
                written->setX(centre.x);
                written->setY(centre.y);
                written->setZ(centre.z);
                written->setRadius(sphere->getRadius());
            }
        }
    }
    populateCommonProperties(element->addCommonProperties());
}

void ekSphereSelect::onLoad(QBEngineState* state, SphereSelectionNode* record)
{
    if (record == nullptr) {
        return;
    }
    release(m_current);
    release(m_reference);
    ekPointSelect::onLoad(state, record);
    for (const ekSphereSelectionVolume& sphere : record->spheres) {
        append(m_current, sphere);
    }
    // The file holds the current spheres: the reference ones are derived from them as everywhere
    // else, so an offset move after a reload places them as it would have before the save.
    updateOriginalVolume();
}

std::wstring ekSphereSelect::getSelectionName() const
{
    return ekPointSelect::getSelectionName(SphereSelection);
}

// Carries the limit box and the sphere centres into the updated coordinate system; radii keep
// their values.
bool ekSphereSelect::updateVolumes(QBEngineState* state)
{
    QBSpatialReference* reference = coordinateSystemUpdateReference(state);
    std::array<QBPlane, kLimitBoxPlaneCount> limitBox{};
    if (reference == nullptr || !transformedLimitBoxPlanes(reference, limitBox)) {
        return false;
    }
    // All centres are transformed into this list before any sphere is touched. If the third of
    // five fails, the first two have not moved and the limit box is unchanged.
    std::vector<QBVector3T<double>> centres;
    centres.reserve(m_current.size());
    for (const SphereSpatialFilter* sphere : m_current) {
        QBVector3T<double> centre = sphere->getCenter();
        if (!reference->transform(centre)) {
            return false;
        }
        centres.push_back(centre);
    }
    takeLimitBoxPlanes(limitBox);
    for (std::size_t i = 0; i < m_current.size(); ++i) {
        m_current[i]->setCenter(centres[i]);
    }
    updateOriginalVolume();
    return true;
}

// Computes each centre from the reference, so repeated calls do not add up: a reference centre at
// x = 1 goes to 6 for a shift of 5, and a following shift of 8 puts it at 9, not 14. Radii are not
// touched, even if the offset scales.
bool ekSphereSelect::updateSelectionVolumesByOffset(const QBTransform& offset)
{
    updateLimitBoxPlanesAndClipByOffset(offset);
    for (std::size_t i = 0; i < m_reference.size() && i < m_current.size(); ++i) {
        m_current[i]->setCenter(offset * m_reference[i]->getCenter());
    }
    return true;
}

// Adds the spheres behind those already held, then rebuilds the whole reference list so that the
// indexes still match.
void ekSphereSelect::setSphereVolumes(const std::vector<ekSphereSelectionVolume>& spheres)
{
    for (const ekSphereSelectionVolume& sphere : spheres) {
        append(m_current, sphere);
    }
    updateOriginalVolume();
}

const std::vector<ekSphereSelectionVolume> ekSphereSelect::getSphereSelectionVolume() const
{
    return volumesOf(m_current);
}

std::vector<ekSphereSelectionVolume> ekSphereSelect::getReferenceSphereSelectionVolume() const
{
    return volumesOf(m_reference);
}

// Rebuilds the reference list in the order of m_current, which lets the offset update pair spheres
// by index. If world-to-global shifts x by 10, a current centre at x = 12 is stored as 2, and
// applying that same shift as an offset gives 12 again. The radius is carried over unscaled.
void ekSphereSelect::updateOriginalVolume()
{
    release(m_reference);
    const QBTransform globalToWorld = getWorldToGlobalTransform().getInverse();
    for (const SphereSpatialFilter* sphere : m_current) {
        ekSphereSelectionVolume reference = volumeOf(*sphere);
        reference.center = globalToWorld * reference.center;
        append(m_reference, reference);
    }
}

} // namespace Marvane::Tessaline::SDK::Engine
