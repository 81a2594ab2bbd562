// Picking and closest-point search over the points already in memory: which points fall under a
// window rectangle of a view, whether anything does, whether a selection or a filter volume meets
// the points, and which point is closest to the view's axis or to a given point.
//
// Each container is visited under its point lock, held by the calling thread for the whole
// parallel loop over its points (project/internal/PointLoop.h); inside the loop only leaf locks
// are taken: a pixel's pool mutex, the all-hits list's mutex or a loop's best-point mutex. A
// scan's filter lock is taken for reading around a loop that tests points against the scan's
// filters (after the point lock, as the lock table orders them).

#include "project/internal/CalcPointDistancesFunctor.h"
#include "project/internal/PickGeometry.h"
#include "project/internal/PickPointRules.h"
#include "project/internal/PixelPickRecords.h"
#include "project/internal/PointLoop.h"
#include "project/internal/SpatialFilterTableMutex.h"
#include <tessaline/core/QBEngineState.h>
#include <tessaline/core/ekCamera.h>
#include <tessaline/core/ekFrustum.h>
#include <tessaline/core/ekView.h>
#include <tessaline/filters/ekPointSelectionManager.h>
#include <tessaline/project/PointCloudProject.h>
#include <tessaline/scan/RegionVisibility.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <baseapi/AQBSelectionFilter.h>
#include <baseapi/AQBSpatialFilter.h>
#include <common/QBBox.h>
#include <common/QBBox2D.h>
#include <common/QBProjection.h>
#include <common/QBTransform.h>
#include <utility/QBLog.h>
#include <utility/QBMutex.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

using internal::ContainerPointRule;
using internal::PickRegionRule;
using internal::PointLoopControl;
using internal::PointRange;

// The closest-point search binds its filter list reference to this empty vector when a scan has no
// filters. It has static storage, so the reference stays valid for the whole parallel loop without
// a temporary.
const std::vector<const AQBSpatialFilter*> kNoFilters;

// The all-hits list starts with room for this many records at most.
constexpr std::size_t kAllHitsInitialRoom = 65536;

// Each step tolerates null: a null state or a state without a selection manager gives a null
// region manager. Callers pass the result on without testing it, so null is a normal input for the
// rules built from it.
const PointRegionManager* regionManagerOf(const QBEngineState* state)
{
    const ekPointSelectionManager* selection = state != nullptr ? state->getPointSelectionManager() : nullptr;
    return selection != nullptr ? selection->getPointRegionManager() : nullptr;
}

void logError(const wchar_t* method, const std::wstring& text)
{
    QBLog::getLogFile()->addMessage(std::wstring(L"Error --> PointCloudProject::") + method + L"(): " + text,
                                    true);
}

// Runs an operation so that no exception leaves it: memory running out and any other failure
// are logged and answer false.
template <typename Operation>
bool guarded(const wchar_t* method, const Operation& operation)
{
    try {
        // The operation's own answer passes through unchanged, so a false from guarded can mean
        // either "nothing found" or "failed"; only the log tells them apart.
        return operation();
    } catch (const std::bad_alloc&) {
        // This handler must stand before the one for std::exception, which is the base class of
        // std::bad_alloc and would otherwise take it first.
        logError(method, L"out of memory");
    } catch (const std::exception& failure) {
        const std::string what = failure.what();
        logError(method, L"failed: " + std::wstring(what.begin(), what.end()));
    } catch (...) {
        logError(method, L"failed");
    }
    return false;
}

// The scan and container an entry names, or nulls for a stale entry.
std::pair<const VoxelTreeRunTime*, const VoxelContainer*> entryTarget(const PointCloudProject& project,
                                                                      const ScanContainerID& id)
{
    const std::vector<VoxelTreeRunTime*>& scans = project.getAllScans();
    // Valid indices run from 0 to size - 1: with three scans, 2 is accepted while 3 and -1 are
    // stale. An empty slot in the list counts as stale too.
    if (id.scanIndex < 0 || static_cast<std::size_t>(id.scanIndex) >= scans.size() ||
        scans[id.scanIndex] == nullptr) {
        return {nullptr, nullptr};
    }
    const VoxelTreeRunTime* scan = scans[static_cast<std::size_t>(id.scanIndex)];
    const std::vector<VoxelContainer*>& containers = scan->getVoxelContainerList();
    if (id.containerIndex < 0 || static_cast<std::size_t>(id.containerIndex) >= containers.size()) {
        return {nullptr, nullptr};
    }
    const VoxelContainer* container = containers[static_cast<std::size_t>(id.containerIndex)];
    // The scan is dropped when the container is null, so both halves are set or both are null.
    // That is why callers test only the container before they use the scan.
    return {container != nullptr ? scan : nullptr, container};
}

// The camera of a view with camera parameters: its matrices and window size.
void cameraOfView(const CameraViewParams& params, ekCamera& camera)
{
    camera.setFromMatrices(params.projection, params.view);
    camera.setViewPort(params.width, params.height);
}

// Calls visit(records, count, terrestrial) for the container's lidar buffer and then its
// terrestrial buffer, each over its first min(held, limit) points. The caller holds the point lock.
template <typename Visit>
void visitBuffers(const VoxelContainer& container, std::size_t limit, const Visit& visit)
{
    const std::vector<VoxelLidarPoint>& lidar = container.getLidarPoints();
    const std::vector<VoxelTerrestialPoint>& terrestrial = container.getTerrestialPoints();
    // The limit applies to each buffer by itself and is not shared out. With a limit of 1000, 1500
    // lidar points and 300 terrestrial ones, the calls cover 1000 and 300. A call is made even for
    // an empty buffer, with count 0. The visitor must accept both record types, hence the generic
    // lambdas at the call sites.
    visit(lidar.data(), std::min(lidar.size(), limit), false);
    visit(terrestrial.data(), std::min(terrestrial.size(), limit), true);
}

// The same for the one buffer the selection and filter tests read: the lidar points when the
// container holds any, else the terrestrial ones.
template <typename Visit>
void visitFirstBuffer(const VoxelContainer& container, std::size_t limit, const Visit& visit)
{
    const std::vector<VoxelLidarPoint>& lidar = container.getLidarPoints();
    if (!lidar.empty()) {
        visit(lidar.data(), std::min(lidar.size(), limit));
        return;
    }
    const std::vector<VoxelTerrestialPoint>& terrestrial = container.getTerrestialPoints();
    visit(terrestrial.data(), std::min(terrestrial.size(), limit));
}

// Releases a filter through its own free().
struct FilterRelease {
    // std::unique_ptr does not call its deleter for a null pointer, so an OwnedFilter may hold the
    // null of a failed creation and still be destroyed normally.
    void operator()(AQBSpatialFilter* filter) const { filter->free(); }
};
using OwnedFilter = std::unique_ptr<AQBSpatialFilter, FilterRelease>;

// Copies the corner into the caller's array and returns that array, so the call can stand directly
// inside an argument list. The pointer is valid only as long as the caller's array.
const double* cornerArray(const QBVector3T<double>& corner, double (&out)[3])
{
    out[0] = corner.x;
    out[1] = corner.y;
    out[2] = corner.z;
    return out;
}

int checkBox(const AQBSpatialFilter& filter, const QBBox& box)
{
    // Two arrays are needed because both corner pointers are in use during the same checkVoxel
    // call. The box and the filter must be in the same coordinates; nothing is converted here.
    double low[3];
    double high[3];
    return filter.checkVoxel(cornerArray(box.getMin(), low), cornerArray(box.getMax(), high));
}

// The kept containers as visits, in their order.
std::vector<internal::ContainerVisit> visitsOf(const std::vector<ExtendedContainerInfo>& hits)
{
    std::vector<internal::ContainerVisit> visits;
    visits.reserve(hits.size());
    for (std::size_t k = 0; k < hits.size(); ++k) {
        // The third value is the index into hits. The hit tests use it to find the entry's scan
        // and container indices again and as the leading part of the order key, so it must stay
        // the position in this very list.
        visits.push_back({hits[k].container, hits[k].pointCount, k});
    }
    return visits;
}

} // namespace

// ---- Pixel picking ----

bool PointCloudProject::getIntersection(const ekView& view, int x, int y, int width, int height,
                                        const std::vector<ScanContainerID>& ids,
                                        std::vector<IntersectionPixelInformation>* out,
                                        bool nearestPerPixel) const
{
    // Works in two stages: getIntersectedVoxels keeps the containers whose projected box meets the
    // rectangle, then hisTestOnIntersectedVoxels tests their points. A view without camera
    // parameters or without an index in this project answers false before any container is looked
    // at.
    return guarded(L"getIntersection", [&] {
        if (!view.hasCameraParameters()) {
            return false;
        }
        const int viewIndex = getViewIndex(view);
        if (viewIndex < 0) {
            return false;
        }
        CameraViewParams params;
        view.getCameraParameters(params);
        // The rectangle may be at most as large as the window, which also bounds the per-pixel
        // table made later. Only the size is tested here, not the position.
        if (width < 1 || height < 1 || width > params.width || height > params.height) {
            return false;
        }
        ekCamera camera;
        cameraOfView(params, camera);
        // The far edges are the start plus the size: x = 10 and width = 5 give 10 to 15. The sum
        // is taken in double, so it cannot overflow an int.
        const QBBox2D rect({static_cast<double>(x), static_cast<double>(y)},
                           {static_cast<double>(x) + width, static_cast<double>(y) + height});
        std::vector<ExtendedContainerInfo> hits;
        getIntersectedVoxels(viewIndex, camera, ids, rect, hits);
        if (hits.empty()) {
            return false;
        }
        // A null list means the caller only wants to know whether anything is hit. The overload
        // without a list can then stop at its first hit instead of visiting every point.
        if (out != nullptr) {
            return hisTestOnIntersectedVoxels(camera, x, y, width, height, hits, *out, nearestPerPixel);
        }
        return hisTestOnIntersectedVoxels(camera, x, y, width, height, hits);
    });
}

// Appends to hits without clearing it, in the order of ids. That order later decides the order
// keys, so the entries must not be shuffled here.
void PointCloudProject::getIntersectedVoxels(int viewIndex, const ekCamera& camera,
                                             const std::vector<ScanContainerID>& ids, const QBBox2D& rect,
                                             std::vector<ExtendedContainerInfo>& hits) const
{
    for (const ScanContainerID& id : ids) {
        const auto [scan, container] = entryTarget(*this, id);
        if (container == nullptr) {
            continue;
        }
        // Held counts: the loader may be changing the buffers; the point test reads them locked.
        if (container->getHeldLidarPointCount() + container->getHeldTerrestrialPointCount() == 0) {
            continue;
        }
        // The count belongs to the given view, so the same container can be pickable in one view
        // and skipped in another. Testing it for zero first spares the projection of the box.
        const std::uint32_t handed = id.getLodRecord(viewIndex).handedCount;
        if (handed == 0 ||
            !internal::projectedBoxMeetsRect(camera, container->getTransformedSVOBound(), rect)) {
            continue;
        }
        ExtendedContainerInfo info;
        // The record takes a non-const pointer, while this method has only const access. The hit
        // tests bind the container as const again and only read from it.
        info.container = const_cast<VoxelContainer*>(container);
        info.scanIndex = id.scanIndex;
        info.pointCount = handed;
        info.containerIndex = id.containerIndex;
        info.filterResult = id.filterResult;
        hits.push_back(info);
    }
}

// Workers test the points in parallel and store hits either in a table with one record per pixel
// or in a list of all hits. Both paths carry an order key with each hit, so that the result need
// not depend on which worker came first. New records are appended to out, and what it already held
// is kept.
bool PointCloudProject::hisTestOnIntersectedVoxels(const ekCamera& camera, int x, int y, int width,
                                                   int height, const std::vector<ExtendedContainerInfo>& hits,
                                                   std::vector<IntersectionPixelInformation>& out,
                                                   bool nearestPerPixel) const
{
    const PickRegionRule regionRule(regionManagerOf(m_engineState), getLightWeight());
    // Both factors are widened before they are multiplied, so the product is formed in std::size_t
    // and not in int.
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::unique_ptr<internal::PixelPickTable> table;
    // Every point under the rectangle, with its order key; guarded by allHitsLock while the
    // workers append.
    std::vector<std::pair<std::uint64_t, IntersectionPixelInformation>> allHits;
    QBMutex allHitsLock;
    if (nearestPerPixel) {
        table = std::make_unique<internal::PixelPickTable>(pixels);
    } else {
        // Room for a record per pixel of a small rectangle; a large one grows the list as it
        // fills rather than holding a record's room for every pixel from the start.
        allHits.reserve(std::min<std::size_t>(pixels, kAllHitsInitialRoom));
    }
    PointLoopControl control;
    internal::visitContainers(
        visitsOf(hits), control, [&](const internal::ContainerVisit& visit, const auto& run) {
            const ExtendedContainerInfo& info = hits[visit.order];
            const VoxelContainer& container = *visit.container;
            const ContainerPointRule rule(regionRule, container);
            // Returning here skips this container only, before any of its buffers is handed to the
            // workers; the other containers are still visited.
            if (rule.excludesAll()) {
                return;
            }
            visitBuffers(
                container, visit.limit, [&](const auto* records, std::size_t count, bool terrestrial) {
                    run(count, [&](const PointRange& range) {
                        for (std::size_t i = range.begin(); i != range.end(); ++i) {
                            const auto& record = records[i];
                            // The region rule is asked before the point is transformed and
                            // projected, so excluded points cost no matrix work.
                            if (!rule.counts(record)) {
                                continue;
                            }
                            const QBVector3T<double> world = internal::worldPositionOf(container, record);
                            const std::optional<internal::PixelLanding> landing =
                                internal::landPoint(camera, world, x, y, width, height);
                            if (!landing) {
                                continue;
                            }
                            // The key is built from the container's place in hits, the buffer kind
                            // and the index in the buffer. None of these depends on thread timing,
                            // which is what lets the results be put into a fixed order afterwards.
                            const std::uint64_t key = internal::pickOrderKey(visit.order, terrestrial, i);
                            // Building a candidate is put off by wrapping it in a callable. The
                            // table receives the callable and not a finished candidate, so the
                            // normal and colour need not be computed for a point that does not win
                            // its pixel.
                            const auto candidate = [&] {
                                internal::PixelCandidate made;
                                made.position = world;
                                made.normal = internal::worldNormalOf(container, record);
                                made.colour = internal::colourOf(record);
                                made.scanIndex = info.scanIndex;
                                made.containerIndex = info.containerIndex;
                                made.pointIndex = static_cast<int>(i);
                                made.orderKey = key;
                                return made;
                            };
                            // A table exists only in nearest-per-pixel mode, so this pointer also
                            // serves as the mode switch inside the loop. The all-hits code below
                            // must not be reached when it is set.
                            if (table) {
                                table->recordPixelHit(*landing, key, candidate);
                                continue;
                            }
                            const internal::PixelCandidate made = candidate();
                            IntersectionPixelInformation hit;
                            hit.set(landing->x, landing->y, true, landing->depth, made.scanIndex,
                                    made.containerIndex, made.pointIndex, made.position, made.normal,
                                    made.colour);
                            // The lock is taken only after the record is complete, so workers wait
                            // for each other during the append alone. The list may reallocate
                            // while it grows, so no append may happen outside this lock.
                            const std::lock_guard<QBMutex> listLock(allHitsLock);
                            allHits.emplace_back(key, hit);
                        }
                    });
                });
        });
    // Reserved first, so `out` gets all of the new records or, when memory runs out, none.
    if (table) {
        // Read only after visitContainers has returned, when no worker writes to the table any
        // more. Pixels that no point reached are present too, with hit unset, and are left out of
        // the count and the copy.
        const std::vector<IntersectionPixelInformation>& records = table->records();
        const auto found = static_cast<std::size_t>(std::count_if(
            records.begin(), records.end(), [](const IntersectionPixelInformation& r) { return r.hit; }));
        out.reserve(out.size() + found);
        for (const IntersectionPixelInformation& record : records) {
            if (record.hit) {
                out.push_back(record);
            }
        }
        // The answer depends on this call's hits alone and not on whether out is empty, since out
        // may have come in with older records.
        return found > 0;
    }
    // The workers appended in the order they ran; the keys give back list and point order.
    std::sort(allHits.begin(), allHits.end(),
              [](const auto& left, const auto& right) { return left.first < right.first; });
    out.reserve(out.size() + allHits.size());
    for (const auto& hit : allHits) {
        out.push_back(hit.second);
    }
    return !allHits.empty();
}

// Answers only whether some point lands under the rectangle. One control is shared by the loops of
// all containers, so a hit in the first of them ends the entire search.
bool PointCloudProject::hisTestOnIntersectedVoxels(const ekCamera& camera, int x, int y, int width,
                                                   int height,
                                                   const std::vector<ExtendedContainerInfo>& hits) const
{
    const PickRegionRule regionRule(regionManagerOf(m_engineState), getLightWeight());
    PointLoopControl control;
    std::atomic<bool> found{false};
    internal::visitContainers(
        visitsOf(hits), control, [&](const internal::ContainerVisit& visit, const auto& run) {
            const VoxelContainer& container = *visit.container;
            const ContainerPointRule rule(regionRule, container);
            if (rule.excludesAll()) {
                return;
            }
            visitBuffers(container, visit.limit, [&](const auto* records, std::size_t count, bool) {
                run(count, [&](const PointRange& range) {
                    // The cancel flag is polled before each point, so ranges that are already
                    // running on other workers stop soon after a hit instead of finishing their
                    // share.
                    for (std::size_t i = range.begin(); i != range.end() && !control.isCancelled(); ++i) {
                        if (!rule.counts(records[i])) {
                            continue;
                        }
                        const std::optional<internal::PixelLanding> landing = internal::landPoint(
                            camera, internal::worldPositionOf(container, records[i]), x, y, width, height);
                        // A fresh pixel record (depth 1) takes a point only when it lies nearer.
                        if (landing && landing->depth < 1.0) {
                            // The flag carries the answer and the control only ends the work.
                            // Returning leaves just this range, so without the cancel the
                            // remaining ranges would run on.
                            found.store(true);
                            control.cancel();
                            return;
                        }
                    }
                });
            });
        });
    return found.load();
}

// ---- Selections and filters ----

int PointCloudProject::intersectWithVoxel(const AQBSpatialFilter& filter, const VoxelContainer* container,
                                          const PointRegionManager* regions) const
{
    // A null container counts as outside, the same answer as for a container that must not be
    // selected, so callers need no separate case.
    if (container == nullptr) {
        return AQBSpatialFilter::FILTER_OUTSIDE;
    }
    // Deleted points never count, lightweight or not; hidden layers count in a lightweight project.
    if (container->isInheritRegionFlagValid()) {
        // With the inherit flag valid, one region index decides for the whole container. Otherwise
        // nothing is ruled out here, and the regions are left to the point rule in the caller's
        // loop.
        const std::uint8_t region = container->getInheritRegionIndex();
        if (region == RegionVisibility::kDeletedRegion ||
            (!getLightWeight() && !RegionVisibility::isRegionVisible(region, regions))) {
            return AQBSpatialFilter::FILTER_OUTSIDE;
        }
    }
    // This is the untransformed box, so the filter must be in the scan's own coordinates.
    // getIntersectionWithSelection meets this by creating its filter with the scan's transform; a
    // filter in world coordinates would give wrong answers here.
    return checkBox(filter, container->getSVOBound());
}

// Takes the entries one by one and returns at the first that meets the selection, so later entries
// are not examined after a success. Each entry is judged first by its box and, only if that is
// partial at point level, by its points.
bool PointCloudProject::getIntersectionWithSelection(const AQBSelectionFilter& selection,
                                                     POINTCLOUD_SELECTION_LEVEL level,
                                                     std::vector<ScanContainerID>& ids, int viewIndex)
{
    return guarded(L"getIntersectionWithSelection", [&] {
        if (ids.empty()) {
            return false;
        }
        const PointRegionManager* regions = regionManagerOf(m_engineState);
        const PickRegionRule regionRule(regions, getLightWeight());
        for (const ScanContainerID& id : ids) {
            // Asked first, because an entry with no handed points can then be skipped before a
            // filter is created for it.
            const std::uint32_t handed = id.getLodRecord(viewIndex).handedCount;
            if (handed == 0) {
                continue;
            }
            const auto [scan, container] = entryTarget(*this, id);
            if (container == nullptr) {
                continue;
            }
            double scanToWorld[16];
            scan->getTransform().toRowMajor(scanToWorld);
            // A new filter is made for each entry and released when its iteration ends, including
            // on an early return. The point lock is declared later and is therefore let go before
            // the filter is released.
            const OwnedFilter filter(selection.createSpatialFilterForScan(scanToWorld));
            if (!filter) {
                logError(L"getIntersectionWithSelection",
                         L"expected a filter for scan " + std::to_wstring(id.scanIndex) + L", got null");
                continue;
            }
            const int r = intersectWithVoxel(*filter, container, regions);
            if (r == AQBSpatialFilter::FILTER_OUTSIDE) {
                continue;
            }
            // A box fully inside answers at every level without reading a point. A partial box is
            // enough at the coarser levels; at point level the selection may cut the box and still
            // miss all its points, so the loop below has to decide.
            if (r == AQBSpatialFilter::FILTER_INSIDE ||
                (r == AQBSpatialFilter::FILTER_PARTIAL && level != POINTCLOUD_SELECTION_POINT)) {
                return true;
            }
            const ContainerPointRule rule(regionRule, *container);
            std::atomic<bool> found{false};
            PointLoopControl control;
            // Held to the end of the iteration, so that the choice of buffer, its size and the
            // record pointer stay valid while the workers read them. It must be taken before
            // visitFirstBuffer looks at the buffers.
            const std::lock_guard<QBMutex> pointLock(container->getPointLock());
            visitFirstBuffer(*container, handed, [&](const auto* records, std::size_t count) {
                internal::runPointLoop(count, control, [&](const PointRange& range) {
                    for (std::size_t i = range.begin(); i != range.end() && !control.isCancelled(); ++i) {
                        if (!rule.counts(records[i])) {
                            continue;
                        }
                        // The point is tested in scan coordinates because the filter was created
                        // for this scan. Using the world position here would apply the scan's
                        // transform twice.
                        const QBVector3T<double> local = internal::scanPositionOf(*container, records[i]);
                        const double at[3] = {local.x, local.y, local.z};
                        if (filter->checkPoint(at) == AQBSpatialFilter::FILTER_INSIDE) {
                            found.store(true);
                            control.cancel();
                            return;
                        }
                    }
                });
            });
            if (found.load()) {
                return true;
            }
        }
        return false;
    });
}

// Narrows from coarse to fine: the project's box, the scans' boxes, the listed containers' boxes
// and last the points. At each stage outside ends or skips, inside answers true, and partial is
// enough only if the requested level is that stage. The ids matter only once the first two stages
// leave the question open.
bool PointCloudProject::getIntersection(const AQBSpatialFilter& filter, POINTCLOUD_SELECTION_LEVEL level,
                                        std::vector<ScanContainerID>& ids, int viewIndex)
{
    return guarded(L"getIntersection", [&] {
        if (m_boundingBox.isEmpty()) {
            return false;
        }
        // The project's own filters (world coordinates), read under the table's mutex and then
        // asked without it: the host changes them on this thread only.
        std::vector<const AQBSpatialFilter*> projectFilters;
        {
            const std::lock_guard<QBMutex> tableLock(internal::spatialFilterTableMutex());
            for (const auto& entry : m_spatialFilters) {
                if (entry.first != nullptr) {
                    projectFilters.push_back(entry.first);
                }
            }
        }
        const auto rejectedByProject = [&](const QBBox& box) {
            // With no project filters std::any_of gives false, so nothing is rejected. Otherwise a
            // single filter that finds the box outside is enough to reject it, while a partial
            // answer does not.
            return std::any_of(projectFilters.begin(), projectFilters.end(), [&](const AQBSpatialFilter* f) {
                return checkBox(*f, box) == AQBSpatialFilter::FILTER_OUTSIDE;
            });
        };
        const int projectAnswer = checkBox(filter, m_boundingBox);
        if (projectAnswer == AQBSpatialFilter::FILTER_OUTSIDE || rejectedByProject(m_boundingBox)) {
            return false;
        }
        if (projectAnswer == AQBSpatialFilter::FILTER_INSIDE ||
            (projectAnswer == AQBSpatialFilter::FILTER_PARTIAL && level == POINTCLOUD_SELECTION_PROJECT)) {
            return true;
        }
        // Starting from outside makes a project whose scans are all hidden, deleted or rejected
        // answer false below.
        int scanAnswer = AQBSpatialFilter::FILTER_OUTSIDE;
        for (const VoxelTreeRunTime* scan : getAllScans()) {
            if (scan == nullptr || !scan->isVisible() ||
                (scan->isRegionFlagValid() && scan->getRegionIndex() == RegionVisibility::kDeletedRegion)) {
                continue;
            }
            const QBBox bounds = scan->getTransformedBounds();
            const int answer = checkBox(filter, bounds);
            // The search stops at the first usable scan, whether its answer is inside or partial.
            // A partial first scan therefore leads on to the containers, even if a later scan
            // would lie fully inside.
            if (answer != AQBSpatialFilter::FILTER_OUTSIDE && !rejectedByProject(bounds)) {
                scanAnswer = answer;
                break;
            }
        }
        if (scanAnswer == AQBSpatialFilter::FILTER_OUTSIDE) {
            return false;
        }
        if (scanAnswer == AQBSpatialFilter::FILTER_INSIDE ||
            (scanAnswer == AQBSpatialFilter::FILTER_PARTIAL && level == POINTCLOUD_SELECTION_SCAN)) {
            return true;
        }
        const PickRegionRule regionRule(regionManagerOf(m_engineState), getLightWeight());
        for (const ScanContainerID& id : ids) {
            const auto [scan, container] = entryTarget(*this, id);
            if (container == nullptr) {
                continue;
            }
            const std::uint32_t pointCount = id.getLodRecord(viewIndex).pointCount;
            // The scan's own filters are asked with the untransformed box, whereas the caller's
            // filter below gets the transformed one. The two boxes must not be exchanged, since
            // each filter expects its own coordinates.
            if (pointCount == 0 ||
                scan->testVoxelOnFilters(container->getSVOBound()) == AQBSpatialFilter::FILTER_OUTSIDE) {
                continue;
            }
            const int r = checkBox(filter, container->getCorventTransformedSVOBound());
            if (r == AQBSpatialFilter::FILTER_OUTSIDE) {
                continue;
            }
            if (r == AQBSpatialFilter::FILTER_INSIDE ||
                (r == AQBSpatialFilter::FILTER_PARTIAL && level == POINTCLOUD_SELECTION_VOXEL_CONTAINER)) {
                return true;
            }
            const ContainerPointRule rule(regionRule, *container);
            // Asked before the point lock, so a container whose points are all excluded neither
            // waits for the lock nor starts a loop.
            if (rule.excludesAll()) {
                continue;
            }
            std::atomic<bool> found{false};
            PointLoopControl control;
            const std::lock_guard<QBMutex> pointLock(container->getPointLock());
            // The scope must outlive the loop, because filters refers to the list it guards. Being
            // declared after the point lock, it is also released before it, which keeps the lock
            // order on the way out.
            const VoxelTreeRunTime::SpatialFilterReadScope scanFilters(*scan);
            const std::vector<const AQBSpatialFilter*>& filters = scanFilters.getFilters();
            visitFirstBuffer(*container, pointCount, [&](const auto* records, std::size_t count) {
                internal::runPointLoop(count, control, [&](const PointRange& range) {
                    for (std::size_t i = range.begin(); i != range.end() && !control.isCancelled(); ++i) {
                        if (!rule.counts(records[i])) {
                            continue;
                        }
                        const QBVector3T<double> world = internal::worldPositionOf(*container, records[i]);
                        const double worldAt[3] = {world.x, world.y, world.z};
                        // The two filter tests differ in strictness: for the caller's filter
                        // anything but outside will do, while the scan's filter list must answer
                        // inside. They also differ in coordinates, so the point is converted
                        // twice, the second time only if it passes the first test.
                        if (filter.checkPoint(worldAt) == AQBSpatialFilter::FILTER_OUTSIDE) {
                            continue;
                        }
                        const QBVector3T<double> local = internal::scanPositionOf(*container, records[i]);
                        const double localAt[3] = {local.x, local.y, local.z};
                        if (VoxelTreeRunTime::testPointOnFilterList(filters, localAt) ==
                            AQBSpatialFilter::FILTER_INSIDE) {
                            found.store(true);
                            control.cancel();
                            return;
                        }
                    }
                });
            });
            if (found.load()) {
                return true;
            }
        }
        return false;
    });
}

// ---- Closest point ----

bool PointCloudProject::findClosestPoint(const ekView& view, const std::vector<ScanContainerID>& ids,
                                         const QBBox2D& rect, QBVector3T<double>* out) const
{
    // Ranks by the view's axis, so the point argument is only a placeholder and the origin passed
    // for it has no effect on the result.
    return guarded(L"findClosestPoint",
                   [&] { return findClosestPointRanked(view, ids, rect, true, QBVector3T<double>(), out); });
}

bool PointCloudProject::findClosestPoint(const ekView& view, const std::vector<ScanContainerID>& ids,
                                         const QBBox2D& rect, const QBVector3T<double>& point,
                                         QBVector3T<double>* out) const
{
    return guarded(L"findClosestPoint",
                   [&] { return findClosestPointRanked(view, ids, rect, false, point, out); });
}

// Both public searches end here and differ only in the distance calculator. The candidates are
// limited by a frustum around the rectangle, not by projecting each point to a pixel. Containers
// are culled and sorted first, then their points are searched in parallel against one shared best.
bool PointCloudProject::findClosestPointRanked(const ekView& view, const std::vector<ScanContainerID>& ids,
                                               const QBBox2D& rect, bool rankByRay,
                                               const QBVector3T<double>& point, QBVector3T<double>* out) const
{
    if (ids.empty() || !view.hasCameraParameters()) {
        return false;
    }
    const int viewIndex = getViewIndex(view);
    if (viewIndex < 0) {
        return false;
    }
    CameraViewParams params;
    view.getCameraParameters(params);
    QBProjection narrowed;
    if (!internal::narrowProjectionToRect(params.projection, params.width, params.height, rect, narrowed)) {
        return false;
    }
    ekFrustum frustum;
    frustum.setFrustum(narrowed, params.view);
    // The view's axis: the eye and the point 100 units along the eye's z axis, in world
    // coordinates. The metric measures squared distances to and along the line, so the axis's
    // direction does not matter.
    const QBTransform eyeToWorld = params.view.getInverse();
    const internal::RayDistanceCalculator byRay(eyeToWorld * QBVector3T<double>(0.0, 0.0, 0.0),
                                                eyeToWorld * QBVector3T<double>(0.0, 0.0, 100.0));
    const internal::PointDistanceCalculator byPoint(point);
    // Without a place to store the point, the caller can learn only whether one exists. The first
    // acceptable point then settles the answer, and sorting the containers would bring nothing.
    const bool stopAtFirst = out == nullptr;
    const PickRegionRule regionRule(regionManagerOf(m_engineState), getLightWeight());

    // Whether each scan has filters, asked once per scan: the point loops of a scan without any
    // take no read lock (all workers taking one shared lock per container would queue on its
    // counter). The filter lists change on the host's thread only, which is running this search.
    std::vector<std::pair<const VoxelTreeRunTime*, bool>> filteredScans;
    const auto scanFiltered = [&filteredScans](const VoxelTreeRunTime* scan) {
        // A linear search is enough, since the list holds one entry per distinct scan and not one
        // per container.
        for (const auto& [known, filtered] : filteredScans) {
            if (known == scan) {
                return filtered;
            }
        }
        const bool filtered = scan->getAmountOfSpatialFilters() > 0;
        filteredScans.emplace_back(scan, filtered);
        return filtered;
    };
    // The containers the search frustum and the scans' filters leave, in list order.
    std::vector<internal::ContainerVisit> visits;
    for (std::size_t k = 0; k < ids.size(); ++k) {
        const ScanContainerID& id = ids[k];
        const auto [scan, container] = entryTarget(*this, id);
        // The null test must come first: for a stale entry the scan is null as well, and the short
        // circuit keeps it from being used. The frustum is in world coordinates and gets the
        // transformed box, the scan's filters the untransformed one.
        if (container == nullptr ||
            !internal::boxInFrustumPlanes(frustum, container->getTransformedSVOBound()) ||
            scan->testVoxelOnFilters(container->getSVOBound()) == AQBSpatialFilter::FILTER_OUTSIDE) {
            continue;
        }
        const std::uint32_t pointCount = id.getLodRecord(viewIndex).pointCount;
        if (pointCount != 0) {
            // The order is k, the place in ids, not the place in visits. If the middle one of
            // three entries is culled, the kept ones carry 0 and 2, and they keep these numbers
            // through the sort below, so equal candidates can still be settled by list order.
            visits.push_back({container, pointCount, k, scan, scanFiltered(scan)});
        }
    }
    if (!stopAtFirst) {
        // Nearest cells first: an early small best lets the point loops rule out whole buffers
        // and blocks. Only the visiting order changes; the answer is merged by order key.
        const QBVector3T<double>& origin = rankByRay ? byRay.origin() : byPoint.origin();
        std::vector<std::pair<double, std::size_t>> reach;
        reach.reserve(visits.size());
        for (std::size_t v = 0; v < visits.size(); ++v) {
            const QBBox& box = visits[v].container->getTransformedSVOBound();
            // The bounds are taken relative to the calculator's origin: with an origin x of 10, a
            // box from 12 to 15 becomes 2 to 5.
            const double lo[3] = {box.getMin().x - origin.x, box.getMin().y - origin.y,
                                  box.getMin().z - origin.z};
            const double hi[3] = {box.getMax().x - origin.x, box.getMax().y - origin.y,
                                  box.getMax().z - origin.z};
            const double bound = rankByRay ? byRay.lowerBound(lo, hi) : byPoint.lowerBound(lo, hi);
            // A NaN would break the strict ordering that std::sort requires. Replacing it with 0
            // gives such a container a low bound, so it is visited early and not lost.
            reach.emplace_back(std::isnan(bound) ? 0.0 : bound, v);
        }
        // Pairs compare by bound and then by index, so equal bounds keep list order: (4, 0), (1,
        // 1), (1, 2) becomes 1, 2, 0.
        std::sort(reach.begin(), reach.end());
        std::vector<internal::ContainerVisit> sorted;
        sorted.reserve(visits.size());
        for (const auto& [bound, v] : reach) {
            sorted.push_back(visits[v]);
        }
        visits = std::move(sorted);
    }
    internal::ClosestPoint best;
    // Guards `best`; a leaf lock, taken under a point lock.
    QBMutex bestLock;
    PointLoopControl control;
    internal::visitContainers(visits, control, [&](const internal::ContainerVisit& visit, const auto& run) {
        const VoxelContainer& container = *visit.container;
        const ContainerPointRule rule(regionRule, container);
        if (rule.excludesAll()) {
            return;
        }
        // Taken by the thread that holds the point lock, after it.
        std::optional<VoxelTreeRunTime::SpatialFilterReadScope> scanFilters;
        if (visit.scanFiltered) {
            scanFilters.emplace(*visit.scan);
        }
        // Both branches are bound by reference, so the scan's filter list is read under the scope
        // above and must not be kept beyond this visit.
        const std::vector<const AQBSpatialFilter*>& filters =
            scanFilters ? scanFilters->getFilters() : kNoFilters;
        visitBuffers(container, visit.limit, [&](const auto* records, std::size_t count, bool terrestrial) {
            using Record = std::remove_cv_t<std::remove_pointer_t<decltype(records)>>;
            // Most containers hold one kind of point: the other, empty buffer is not set up.
            if (count == 0) {
                return;
            }
            // The key of the buffer's first point, from which the functor numbers the rest. It
            // uses the entry's place in ids, so the sorted visiting order does not enter into it.
            const std::uint64_t keyBase = internal::pickOrderKey(visit.order, terrestrial, 0);
            // Takes the calculator as a generic parameter, so its type is fixed at compile time
            // for each record type. The choice between axis and point is then made once per buffer
            // and not for each point.
            const auto search = [&](const auto& calculator) {
                using Calculator = std::remove_cv_t<std::remove_reference_t<decltype(calculator)>>;
                // The functor gets the shared best, its lock and the control, so a close point
                // found in one container can cut short the work in those that follow.
                const internal::CalcPointDistancesFunctor<Record, Calculator> functor(
                    container, records, rule, frustum, filters, calculator, keyBase, best, bestLock, control,
                    stopAtFirst);
                run(count, functor);
            };
            if (rankByRay) {
                search(byRay);
            } else {
                search(byPoint);
            }
        });
    });
    // The loops have ended, so best is read without its lock. When nothing was found, out keeps
    // the value the caller gave it.
    if (best.found && out != nullptr) {
        *out = best.world;
    }
    return best.found;
}

} // namespace Marvane::Tessaline::SDK::Engine
