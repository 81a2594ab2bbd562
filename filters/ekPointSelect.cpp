/*
 * Common part of the point selections: it passes a scan, a container or a point through a chain of
 * stages, namely a visible scan record, the limit box, the clip stack and finally the volume
 * supplied by the derived class. The methods ending in Stages run the first three, and those
 * ending in Staged add the volume. The limit box exists as current planes, reference planes and a
 * filter, which have to change together. Changes to records or planes call runUpdateSolidBody.
 */
#include "filters/internal/FilterLog.h"
#include "filters/internal/SolidBodyState.h"
#include "filters/internal/TriangleVolumeExtraction.h"
#include <tessaline/core/QBEngineState.h>
#include <tessaline/core/ekFace.h>
#include <tessaline/core/ekLimitBox.h>
#include <tessaline/filters/MultiPlaneFilter.h>
#include <tessaline/filters/PointClipManager.h>
#include <tessaline/filters/ekPointSelect.h>
#include <tessaline/filters/ekPointSelectionManager.h>
#include <tessaline/project/PointCloudProject.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/QBRotationMatrix.h>
#include <spatialref/QBSpatialReference.h>
#include <utility/QBStringUtils.h>

#include <algorithm>
#include <cstddef>

namespace Marvane::Tessaline::SDK::Engine {

// Doubles as the next id: the default and the state constructor take the value and raise it, so
// the first selection gets 0. A copy keeps its source's id and is not counted.
int ekPointSelect::m_numCreatedSelection = 0;

// C1 .. C8 of the limit box: the current planes each corner lies on (faces 0 z min, 1 z max, 2 x
// min, 3 x max, 4 y min, 5 y max).
const std::array<std::array<int, 3>, 8> ekPointSelect::kLimitBoxCornerPlanes = {{
    {0, 2, 4},
    {0, 3, 4},
    {0, 3, 5},
    {0, 2, 5},
    {1, 2, 4},
    {1, 3, 4},
    {1, 3, 5},
    {1, 2, 5},
}};

namespace {

// The three corners each rebuilt plane passes through, wound so that the common plane type's
// three-point constructor gives the outward normal: P0 (C1, C2, C3), P1 (C7, C6, C5), P2 (C8, C5,
// C1), P3 (C2, C6, C7), P4 (C1, C5, C6), P5 (C7, C8, C4).
constexpr std::array<std::array<int, 3>, 6> kLimitBoxPlaneCorners = {{
    {0, 1, 2},
    {6, 5, 4},
    {7, 4, 0},
    {1, 5, 6},
    {0, 4, 5},
    {6, 7, 3},
}};

// Compares exactly with zero, so a very short but non-zero normal is still accepted as a plane.
bool hasZeroNormal(const QBPlane& plane)
{
    const QBVector3T<double>& n = plane.getNormal();
    return n.x == 0.0 && n.y == 0.0 && n.z == 0.0;
}

// The volume filters take bare arrays of three doubles, so the corners are unpacked here; the
// arrays live just as long as the call.
EngineSpatialFilter::FilterResult boxAnswer(const AQBSpatialFilter& filter, const QBBox& box)
{
    const double min[3] = {box.getMin().x, box.getMin().y, box.getMin().z};
    const double max[3] = {box.getMax().x, box.getMax().y, box.getMax().z};
    return filter.checkVoxel(min, max);
}

EngineSpatialFilter::FilterResult pointAnswer(const AQBSpatialFilter& filter, const QBVector3T<double>& p)
{
    const double point[3] = {p.x, p.y, p.z};
    return filter.checkPoint(point);
}

// A box's answer from its stages: outside when any says so, partly inside when any does.
EngineSpatialFilter::FilterResult combineBoxStages(EngineSpatialFilter::FilterResult limitBox,
                                                   EngineSpatialFilter::FilterResult clip,
                                                   EngineSpatialFilter::FilterResult volume)
{
    // Callers have already returned on an outside limit box or clip answer, so not partial means
    // inside here and the volume decides alone. With a partial limit box and an inside volume the
    // result is partial.
    if (limitBox != EngineSpatialFilter::FILTER_PARTIAL && clip != EngineSpatialFilter::FILTER_PARTIAL) {
        return volume;
    }
    return volume == EngineSpatialFilter::FILTER_OUTSIDE ? EngineSpatialFilter::FILTER_OUTSIDE
                                                         : EngineSpatialFilter::FILTER_PARTIAL;
}

// Null stands for no clipping, and the stages treat it as passed.
const EngineSpatialFilter* clipStack(const PointClipManager* manager)
{
    return manager != nullptr ? manager->getImpFilter() : nullptr;
}

} // namespace

std::wstring ekPointSelect::getSelectionName(PointSelectName kind)
{
    switch (kind) {
    case RectangleSelection:
        return L"RectangleSelection";
    case LassoSelection:
        return L"LassoSelection";
    case SphereSelection:
        return L"SphereSelection";
    case PlaneSelection:
        return L"PlaneSelection";
    case MultiSelection:
        return L"MultiSelection";
    case UnassignedSelection:
        return L"UnassignedSelection";
    case OctreeSelection:
        return L"OctreeSelection";
    }
    // Reached for a value outside the listed kinds, which gets an empty name instead of an error.
    return std::wstring();
}

int ekPointSelect::GetNumCreatedSelection()
{
    return m_numCreatedSelection;
}

ekPointSelect::ekPointSelect()
    : m_selectionId(m_numCreatedSelection++), m_solid(std::make_unique<SolidBodyState>())
{
}

ekPointSelect::ekPointSelect(QBEngineState* state)
    : m_selectionId(m_numCreatedSelection++), m_solid(std::make_unique<SolidBodyState>())
{
    // Without a state the object is still constructed, but it keeps its default members: no limit
    // box planes, coordinate system or clip stack are taken over.
    if (state == nullptr) {
        logFilterError(L"ekPointSelect::ekPointSelect(): expected an engine state, got none");
        return;
    }
    PointCloudProject* project = state->getPointCloudProject();
    // The world-to-global transform takes world points back by the geo reference first.
    QBVector3T<double> geoReference;
    if (project != nullptr) {
        geoReference = project->getGeoReference();
    }
    // Must be set before takeLimitBoxPlanes below, which inverts it to get the reference planes.
    // With a geo reference of (100, 0, 0), a world point (105, 0, 0) becomes (5, 0, 0) before the
    // state's transform is applied.
    m_worldToGlobal = state->getToGlobalFromWorldTransform() * QBTransform(QBRotationMatrix(), -geoReference);

    ekLimitBox* limitBox = state->getActiveLimitBox();
    // More than six faces are tolerated and the first six used; with fewer, no planes are taken at
    // all, because the corner tables need all six.
    if (limitBox != nullptr && limitBox->getNumFaces() >= kLimitBoxPlaneCount) {
        const ekLimitBox& box = *limitBox;
        std::array<QBPlane, kLimitBoxPlaneCount> planes{};
        for (int i = 0; i < kLimitBoxPlaneCount; ++i) {
            const ekFace* face = box.getFaceAt(i);
            // A missing face leaves a default plane in its slot, so the other faces keep the index
            // the corner tables rely on.
            if (face != nullptr) {
                planes[static_cast<std::size_t>(i)] = face->getPlane();
            }
        }
        takeLimitBoxPlanes(planes);
    } else {
        logFilterError(L"ekPointSelect::ekPointSelect(): expected a limit box of six faces, got none");
    }

    if (project != nullptr) {
        m_coordinateSystemChanged = project->getCoordinateSystemChanged();
        project->allScansHaveSameCurrentCoordinateSystem(m_coordinateSystem);
    } else {
        logFilterError(L"ekPointSelect::ekPointSelect(): expected a project, got none");
    }

    const ekPointSelectionManager* selection = state->getPointSelectionManager();
    const PointClipManager* clip = selection != nullptr ? selection->getPointClipManager() : nullptr;
    // The selection keeps its own clone, so it goes on with the clip stack as it was at creation,
    // and the destructor can free it.
    if (clip != nullptr && !clip->isEmpty()) {
        m_clipManager = clip->clone();
    }
}

// The clip manager and the limit box filter are owned through raw pointers and are duplicated
// here; shared pointers would be freed twice. The solid body state is not copied but starts anew,
// while the scan records still point to the same scans.
ekPointSelect::ekPointSelect(const ekPointSelect& other)
    : EngineSpatialFilter(other), m_boundingBox(other.m_boundingBox),
      m_referenceBoundingBox(other.m_referenceBoundingBox), m_inverted(other.m_inverted),
      m_layerIndex(other.m_layerIndex), m_selectionType(other.m_selectionType),
      m_selectionSource(other.m_selectionSource), m_selectionId(other.m_selectionId),
      m_previousHasPointsInTempSelection(other.m_previousHasPointsInTempSelection),
      m_previousHasOverlapWithOtherLayer(other.m_previousHasOverlapWithOtherLayer),
      m_worldToGlobal(other.m_worldToGlobal), m_limitBoxEnabled(other.m_limitBoxEnabled),
      m_limitBoxPlanes(other.m_limitBoxPlanes), m_referenceLimitBoxPlanes(other.m_referenceLimitBoxPlanes),
      m_trees(other.m_trees), m_coordinateSystemChanged(other.m_coordinateSystemChanged),
      m_coordinateSystem(other.m_coordinateSystem),
      m_clipManager(other.m_clipManager != nullptr ? other.m_clipManager->clone() : nullptr),
      m_limitBoxFilter(other.m_limitBoxFilter != nullptr ? new MultiPlaneFilter(*other.m_limitBoxFilter)
                                                         : nullptr),
      m_solid(std::make_unique<SolidBodyState>())
{
}

ekPointSelect::~ekPointSelect()
{
    // The clip manager came from clone() and is given back through free(), whereas the filter was
    // made with new and is deleted directly.
    if (m_clipManager != nullptr) {
        m_clipManager->free();
    }
    delete m_limitBoxFilter;
}

bool ekPointSelect::hasClipManager() const
{
    return true;
}

const PointClipManager* ekPointSelect::getClipManager() const
{
    return m_clipManager;
}

// False means not known to be wholly inside, which is the answer for classes that have no exact
// test; ekLassoPointSelect replaces it with boundDefiniteInsideStaged.
bool ekPointSelect::isBoundDefniteInside(const QBBox&, const VoxelTreeRunTime*)
{
    return false;
}

void ekPointSelect::setLayerIndex(int index)
{
    m_layerIndex = index;
}

// A derived class that keeps this answer makes ekLayer::updateAfterChangeCS return false for any
// layer holding it.
bool ekPointSelect::updateVolumes(QBEngineState*)
{
    return false;
}

bool ekPointSelect::updateSelectionVolumesByOffset(const QBTransform&)
{
    return false;
}

// Scan records.

void ekPointSelect::addTree(VoxelTreeRunTime* scan)
{
    if (scan == nullptr) {
        logFilterError(L"ekPointSelect::addTree(): expected a scan, got none");
        return;
    }
    ekPointEditCloudSave record(scan);
    // Scans are recognised by id here, although removal and lookup go by pointer. If the id is
    // already known, the new record is dropped and the older one keeps its stored transform and
    // visibility.
    const bool known = std::any_of(m_trees.begin(), m_trees.end(),
                                   [&](const ekPointEditCloudSave& tree) { return tree.id == record.id; });
    if (!known) {
        m_trees.push_back(std::move(record));
        runUpdateSolidBody();
    }
}

void ekPointSelect::removeTree(VoxelTreeRunTime* scan)
{
    // The pointer is compared and not followed, so null or an unknown scan simply finds nothing.
    const auto found = std::find_if(m_trees.begin(), m_trees.end(),
                                    [&](const ekPointEditCloudSave& tree) { return tree.scan == scan; });
    if (found != m_trees.end()) {
        m_trees.erase(found);
        runUpdateSolidBody();
    }
}

// A hidden record is treated as no record, so hiding a scan takes it out of the staged checks. The
// returned pointer leads into m_trees and must not be kept across addTree or removeTree.
const ekPointEditCloudSave* ekPointSelect::findVisibleTree(const VoxelTreeRunTime* scan) const
{
    if (scan == nullptr) {
        return nullptr;
    }
    for (const ekPointEditCloudSave& tree : m_trees) {
        if (tree.visible && tree.scan == scan) {
            return &tree;
        }
    }
    return nullptr;
}

bool ekPointSelect::treeInTreeList(const VoxelTreeRunTime* scan) const
{
    return findVisibleTree(scan) != nullptr;
}

// Changes the flag stored in this selection's record, not the scan's own visibility. A scan
// without a record is ignored.
void ekPointSelect::setPointCloudEditTreeVisibility(const VoxelTreeRunTime* scan, bool visible)
{
    for (ekPointEditCloudSave& tree : m_trees) {
        if (tree.scan == scan) {
            tree.visible = visible;
            runUpdateSolidBody();
            return;
        }
    }
}

std::vector<QBString> ekPointSelect::getAffectedFiles() const
{
    std::vector<QBString> ids;
    ids.reserve(m_trees.size());
    // Hidden scans are listed too, since visibility is not looked at.
    for (const ekPointEditCloudSave& tree : m_trees) {
        ids.emplace_back(tree.id);
    }
    return ids;
}

// Uses the transform stored when the scan was added, not the one the scan has now. On false, out
// is left as the caller set it.
bool ekPointSelect::getTransformedPoint(const QBVector3T<double>& p, VoxelTreeRunTime* scan,
                                        QBVector3T<double>& out) const
{
    const ekPointEditCloudSave* tree = findVisibleTree(scan);
    if (tree == nullptr) {
        return false;
    }
    out = tree->transform * p;
    return true;
}

ekTriangleSelectionVolume ekPointSelect::extractVolume(QBEngineState* state, ekRenderTriangle* triangle)
{
    return extractTriangleSelectionVolume(state, triangle, m_boundingBox, m_referenceBoundingBox);
}

// Limit box.

bool ekPointSelect::pointInLimitBox(const QBVector3T<float>& p) const
{
    // This flag is read here but not in scanStages, containerStages or pointStages, which go by
    // whether m_limitBoxFilter exists.
    if (!m_limitBoxEnabled) {
        return true;
    }
    const QBVector3T<double> point(p);
    // Normals point outwards, so a positive distance to one plane is enough to be outside. For a
    // face at x = 10 with normal (1, 0, 0), x = 12 gives 2 and fails, while x = 10 gives 0 and
    // passes.
    return std::none_of(m_limitBoxPlanes.begin(), m_limitBoxPlanes.end(),
                        [&](const QBPlane& plane) { return plane.distanceToPlane(point) > 0.0; });
}

std::vector<QBPlane> ekPointSelect::getLimitBoxPlanes() const
{
    return std::vector<QBPlane>(m_limitBoxPlanes.begin(), m_limitBoxPlanes.end());
}

// Keeps the current planes, the reference planes and the filter in step, so new planes should be
// stored through here. The reference set is the current one taken back through the inverse of
// m_worldToGlobal, which must be valid by now.
void ekPointSelect::takeLimitBoxPlanes(const std::array<QBPlane, kLimitBoxPlaneCount>& current)
{
    const QBTransform globalToWorld = m_worldToGlobal.getInverse();
    auto* filter = new MultiPlaneFilter();
    for (std::size_t i = 0; i < current.size(); ++i) {
        m_limitBoxPlanes[i] = current[i];
        m_referenceLimitBoxPlanes[i] = current[i].getTransformed(globalToWorld);
        filter->AddPlane(current[i]);
    }
    // The new filter is filled completely before the old one is deleted.
    delete m_limitBoxFilter;
    m_limitBoxFilter = filter;
    runUpdateSolidBody();
}

void ekPointSelect::setLimitBoxPlanes(const std::vector<QBPlane>& planes)
{
    runUpdateSolidBody();
    // Exactly six planes are accepted, in the face order of kLimitBoxCornerPlanes, as corners are
    // found by index. Any other count is logged and the old planes stay.
    if (planes.size() != static_cast<std::size_t>(kLimitBoxPlaneCount)) {
        logFilterError(L"ekPointSelect::setLimitBoxPlanes(): expected 6 planes, got " +
                       std::to_wstring(planes.size()));
        return;
    }
    std::array<QBPlane, kLimitBoxPlaneCount> current{};
    std::copy(planes.begin(), planes.end(), current.begin());
    takeLimitBoxPlanes(current);
}

// Reprojects the eight corners instead of the planes and lays each plane anew through three moved
// corners. The members are not changed; on false, current may be partly filled and must be thrown
// away.
bool ekPointSelect::transformedLimitBoxPlanes(QBSpatialReference* reference,
                                              std::array<QBPlane, kLimitBoxPlaneCount>& current) const
{
    if (reference == nullptr) {
        return false;
    }
    std::array<QBVector3T<double>, 8> corners;
    for (std::size_t c = 0; c < corners.size(); ++c) {
        const std::array<int, 3>& on = kLimitBoxCornerPlanes[c];
        const QBPlane& first = m_limitBoxPlanes[static_cast<std::size_t>(on[0])];
        // The first corner, for example, is where planes 0, 2 and 4 meet, that is z min, x min and
        // y min. Planes without a common point, such as parallel ones, make the whole update fail.
        if (!first.intersect(m_limitBoxPlanes[static_cast<std::size_t>(on[1])],
                             m_limitBoxPlanes[static_cast<std::size_t>(on[2])], corners[c]) ||
            !reference->transform(corners[c])) {
            return false;
        }
    }
    for (std::size_t i = 0; i < current.size(); ++i) {
        const std::array<int, 3>& through = kLimitBoxPlaneCorners[i];
        current[i] = QBPlane(corners[static_cast<std::size_t>(through[0])],
                             corners[static_cast<std::size_t>(through[1])],
                             corners[static_cast<std::size_t>(through[2])]);
        // Corners the reference folded onto a line leave no plane: the box would be lost.
        if (hasZeroNormal(current[i])) {
            return false;
        }
    }
    return true;
}

bool ekPointSelect::updateLimitBoxPlanes(QBSpatialReference* reference)
{
    // The planes are worked out in a local array first, so a failed reprojection leaves the
    // present limit box in force.
    std::array<QBPlane, kLimitBoxPlaneCount> current{};
    if (!transformedLimitBoxPlanes(reference, current)) {
        return false;
    }
    takeLimitBoxPlanes(current);
    return true;
}

// Moves the limit box from its reference planes, so an offset replaces the previous one and does
// not add to it. The reference planes stay as they are, which is why takeLimitBoxPlanes, which
// would overwrite them, is not used here. The clip manager is given the same offset so that both
// stages stay together.
bool ekPointSelect::updateLimitBoxPlanesAndClipByOffset(const QBTransform& offset)
{
    auto* filter = new MultiPlaneFilter();
    for (std::size_t i = 0; i < m_limitBoxPlanes.size(); ++i) {
        m_limitBoxPlanes[i] = m_referenceLimitBoxPlanes[i].getTransformed(offset);
        filter->AddPlane(m_limitBoxPlanes[i]);
    }
    delete m_limitBoxFilter;
    m_limitBoxFilter = filter;
    if (m_clipManager != nullptr) {
        m_clipManager->updateSelectionVolumeByOffset(offset);
    }
    runUpdateSolidBody();
    return true;
}

bool ekPointSelect::isPassedClipFilter(const QBVector3T<double>& p) const
{
    const EngineSpatialFilter* clip = clipStack(m_clipManager);
    // Anything except outside passes, and so does a selection without a clip stack.
    return clip == nullptr || clip->checkPoint(p, nullptr) != FILTER_OUTSIDE;
}

// Null has two meanings: there is no state, which is logged, or there is nothing to update. The
// second applies when the selection's system equals the one shared by the scans and
// m_coordinateSystemChanged is not set. The updateVolumes methods of the lasso and plane
// selections return false for both.
QBSpatialReference* ekPointSelect::coordinateSystemUpdateReference(QBEngineState* state) const
{
    if (state == nullptr) {
        logFilterError(L"ekPointSelect::updateVolumes(): expected an engine state, got none");
        return nullptr;
    }
    std::wstring common;
    state->allScansHaveSameCurrentCoordinateSystem(common);
    if (QBStringUtils::wequal(m_coordinateSystem, common, true) && !m_coordinateSystemChanged) {
        return nullptr;
    }
    return state->getCorventTransformation();
}

// Staged tests.

EngineSpatialFilter::FilterResult ekPointSelect::scanStages(const QBBox& bounds,
                                                            const VoxelTreeRunTime* scan) const
{
    // The record lookup comes first because it needs no geometry, and it settles scans this
    // selection does not hold.
    if (findVisibleTree(scan) == nullptr) {
        return FILTER_OUTSIDE;
    }
    // A missing limit box or clip stack counts as inside, so it does not narrow the result.
    // Outside answers return at once, as combineBoxStages expects not to see them for these two
    // stages.
    const FilterResult limitBox =
        m_limitBoxFilter != nullptr ? boxAnswer(*m_limitBoxFilter, bounds) : FILTER_INSIDE;
    if (limitBox == FILTER_OUTSIDE) {
        return FILTER_OUTSIDE;
    }
    const EngineSpatialFilter* clip = clipStack(m_clipManager);
    const FilterResult clipped = clip != nullptr ? clip->checkScan(bounds, scan) : FILTER_INSIDE;
    return clipped == FILTER_OUTSIDE ? FILTER_OUTSIDE : combineBoxStages(limitBox, clipped, FILTER_INSIDE);
}

EngineSpatialFilter::FilterResult ekPointSelect::containerStages(const QBBox& bounds,
                                                                 const VoxelContainer* container) const
{
    // Runs the same stages as scanStages but finds the record through the container's owner. A
    // null container is outside here, whereas pointStages accepts it.
    if (container == nullptr || findVisibleTree(container->getOwner()) == nullptr) {
        return FILTER_OUTSIDE;
    }
    const FilterResult limitBox =
        m_limitBoxFilter != nullptr ? boxAnswer(*m_limitBoxFilter, bounds) : FILTER_INSIDE;
    if (limitBox == FILTER_OUTSIDE) {
        return FILTER_OUTSIDE;
    }
    const EngineSpatialFilter* clip = clipStack(m_clipManager);
    const FilterResult clipped =
        clip != nullptr ? clip->checkVoxelContainer(bounds, container) : FILTER_INSIDE;
    return clipped == FILTER_OUTSIDE ? FILTER_OUTSIDE : combineBoxStages(limitBox, clipped, FILTER_INSIDE);
}

EngineSpatialFilter::FilterResult ekPointSelect::pointStages(const QBVector3T<double>& point,
                                                             const VoxelContainer* container) const
{
    // A null container skips the scan test, which allows a bare position to be checked against the
    // limit box and clip stack.
    if (container != nullptr && findVisibleTree(container->getOwner()) == nullptr) {
        return FILTER_OUTSIDE;
    }
    if (m_limitBoxFilter != nullptr && pointAnswer(*m_limitBoxFilter, point) == FILTER_OUTSIDE) {
        return FILTER_OUTSIDE;
    }
    const EngineSpatialFilter* clip = clipStack(m_clipManager);
    if (clip != nullptr && clip->checkPoint(point, nullptr) == FILTER_OUTSIDE) {
        return FILTER_OUTSIDE;
    }
    // A point gets inside or outside from these stages and not partial; an answer other than
    // outside from the filters counts as passed.
    return FILTER_INSIDE;
}

// The weaker answer wins. Partial stages with an inside volume give partial, inside stages hand on
// the volume's own answer, and outside on either side settles it.
EngineSpatialFilter::FilterResult ekPointSelect::withVolumeAnswer(FilterResult stages, FilterResult volume)
{
    if (stages == FILTER_OUTSIDE || volume == FILTER_OUTSIDE) {
        return FILTER_OUTSIDE;
    }
    return stages == FILTER_PARTIAL ? FILTER_PARTIAL : volume;
}

EngineSpatialFilter::FilterResult ekPointSelect::checkScanStaged(const QBBox& bounds,
                                                                 const VoxelTreeRunTime* scan,
                                                                 const AQBSpatialFilter* volume) const
{
    const FilterResult stages = scanStages(bounds, scan);
    // Without a volume nothing is selected, however well the scan passes the earlier stages.
    // checkPointStaged leaves that choice to its caller.
    if (stages == FILTER_OUTSIDE || volume == nullptr) {
        return FILTER_OUTSIDE;
    }
    return withVolumeAnswer(stages, boxAnswer(*volume, bounds));
}

EngineSpatialFilter::FilterResult
ekPointSelect::checkVoxelContainerStaged(const QBBox& bounds, const VoxelContainer* container,
                                         const AQBSpatialFilter* volume) const
{
    const FilterResult stages = containerStages(bounds, container);
    if (stages == FILTER_OUTSIDE || volume == nullptr) {
        return FILTER_OUTSIDE;
    }
    return withVolumeAnswer(stages, boxAnswer(*volume, bounds));
}

EngineSpatialFilter::FilterResult ekPointSelect::checkPointStaged(const QBVector3T<double>& point,
                                                                  const VoxelContainer* container,
                                                                  const AQBSpatialFilter* volume,
                                                                  FilterResult withoutVolume) const
{
    if (pointStages(point, container) == FILTER_OUTSIDE) {
        return FILTER_OUTSIDE;
    }
    // The caller chooses the answer for a missing volume; ekPlaneSelect passes inside.
    return volume != nullptr ? pointAnswer(*volume, point) : withoutVolume;
}

bool ekPointSelect::pointInsideSingleVolume(const QBVector3T<double>& p, VoxelTreeRunTime* scan,
                                            const AQBSpatialFilter* volume, bool withClip) const
{
    // Without a scan, p is taken as it stands; with one, it is moved by the recorded transform and
    // refused if the scan has no visible record.
    QBVector3T<double> point = p;
    if (scan != nullptr && !getTransformedPoint(p, scan, point)) {
        return false;
    }
    // The limit box test takes the point in single precision, while the clip and volume tests use
    // the full doubles.
    if (!pointInLimitBox(QBVector3T<float>(point))) {
        return false;
    }
    if (withClip && !isPassedClipFilter(point)) {
        return false;
    }
    return volume != nullptr && pointAnswer(*volume, point) == FILTER_INSIDE;
}

// True is a promise that the whole box is selected, so any doubt has to give false. The limit box
// is convex, so eight corners inside it mean that the entire box is inside. The corners must also
// pass the clip stack, and the volume must answer inside, since partial is not enough. An empty
// box or a missing volume is refused at the start.
bool ekPointSelect::boundDefiniteInsideStaged(const QBBox& box, const AQBSpatialFilter* volume) const
{
    if (volume == nullptr || box.isEmpty()) {
        return false;
    }
    std::array<QBVector3T<double>, 8> corners;
    box.getCorners(corners.data());
    for (const QBVector3T<double>& corner : corners) {
        if (!pointInLimitBox(QBVector3T<float>(corner)) || !isPassedClipFilter(corner)) {
            return false;
        }
    }
    return boxAnswer(*volume, box) == FILTER_INSIDE;
}

} // namespace Marvane::Tessaline::SDK::Engine
