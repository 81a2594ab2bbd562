// The frame's culling and level-of-detail choice: which containers of which scans the registered
// views see, at which level each view wants them, how many points each may use, the trim to the
// point-load limit and the fit to a desired count.

#include "project/internal/CullingLevels.h"
#include "project/internal/ParallelLoops.h"
#include <tessaline/core/QBEngineState.h>
#include <tessaline/core/ekView.h>
#include <tessaline/filters/ekPointSelectionManager.h>
#include <tessaline/project/PointCloudProject.h>
#include <tessaline/scan/RegionVisibility.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <baseapi/AQBSpatialFilter.h>
#include <utility/QBLog.h>
#include <utility/Time.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <new>
#include <string>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

const PointRegionManager* regionManagerOf(const QBEngineState* state)
{
    const ekPointSelectionManager* selection = state != nullptr ? state->getPointSelectionManager() : nullptr;
    return selection != nullptr ? selection->getPointRegionManager() : nullptr;
}

std::uint32_t saturateToUnsigned(std::uint64_t value)
{
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

int saturateToInt(std::uint64_t value)
{
    return static_cast<int>(std::min<std::uint64_t>(value, std::numeric_limits<int>::max()));
}

// The culling operations report nothing, so memory running out is logged; what the list holds
// then are whole entries only.
void logOutOfMemory(const wchar_t* method, const wchar_t* consequence)
{
    QBLog::getLogFile()->addMessage(
        std::wstring(L"Error --> PointCloudProject::") + method + L"(): out of memory; " + consequence, true);
}

// A large scan's containers outgrow the caches, and culling streams through all of them each
// frame. The container keeps what culling reads (clip flag, region word, last-visible time,
// centre, radius, the boxes' squared diagonals, then the count table) in the first 240 bytes of
// its object; asking for those bytes of a container some steps ahead lets memory fetch several
// containers at once instead of waiting for each. A prefetch is only a hint: a field that moves
// costs time, never a result.
constexpr std::size_t kPrefetchDistance = 16;
constexpr std::size_t kCullingBytes = 240;
constexpr std::size_t kCacheLine = 64;

// Always inlined: out of line, a function that only prefetches counts as having no effect, and
// the optimiser drops the call.
[[gnu::always_inline]] inline void prefetchContainer(const VoxelContainer* container)
{
    if (container == nullptr) {
        return;
    }
    const char* object = reinterpret_cast<const char*>(container);
    for (std::size_t offset = 0; offset < kCullingBytes; offset += kCacheLine) {
        __builtin_prefetch(object + offset);
    }
    __builtin_prefetch(object + kCullingBytes - 1);
}

// Containers per run handed to a thread: long enough that each run's prefetching and list are worth
// their set-up, short enough that the threads share the work evenly.
constexpr std::size_t kCullingRun = 8192;

// A run of one scan's containers culled by one thread into a list of its own, with its views'
// wanted totals.
struct CullingRun {
    int scanIndex = 0;
    const VoxelTreeRunTime* scan = nullptr;
    std::size_t begin = 0;
    std::size_t end = 0;
    double now = 0.0;
    std::vector<ScanContainerID> ids;
    std::vector<std::uint64_t> totals;
};

struct CullingScratch {
    std::vector<CullingRun> runs;
    // Where each run's entries go in the frame's list.
    std::vector<std::size_t> places;
};

// The runs of the culling thread's frames: kept from frame to frame (emptied, their storage kept),
// so a frame over a large project allocates nothing once warm. One per host thread, since each
// thread that culls needs its own.
CullingScratch& cullingScratch()
{
    thread_local CullingScratch scratch;
    return scratch;
}

} // namespace

std::uint64_t PointCloudProject::getPointLoadLimit() const
{
    // In 64 bits: any maxPointsLoad fits, where a 32-bit product would wrap above 4294.
    return static_cast<std::uint64_t>(getMaxPointsLoad()) * kPointsPerPointLoadUnit;
}

void PointCloudProject::doFrustumCullingAndLODDetermination(std::vector<ScanContainerID>& ids)
{
    std::vector<PointCloudInformation> infos;
    if (doPerformFrustumCulling(infos) == 0) {
        return;
    }
    if (getCullMethod() == POINTCLOUD_CULL_FRUSTUM) {
        getVisibleNodesFromScans(infos, ids);
    } else if (getCullMethod() == POINTCLOUD_CULL_OCCLUDER && getOccluderTarget() != nullptr) {
        // setOccluderTarget takes no target, so only a target set another way gets here.
        cullUsingOccluderData(infos, ids);
    }
}

void PointCloudProject::doFrustumCullingAndLODDetermination(std::vector<ScanContainerID>& ids,
                                                            int desiredCount)
{
    doFrustumCullingAndLODDetermination(ids);
    if (desiredCount > 0) {
        updateLODsForDesiredCount(ids, desiredCount);
    }
}

int PointCloudProject::doPerformFrustumCulling(std::vector<PointCloudInformation>& infos)
{
    try {
        appendPassingScans(infos);
    } catch (const std::bad_alloc&) {
        logOutOfMemory(L"doPerformFrustumCulling", L"the scans after the last one listed are left out");
    }
    return static_cast<int>(infos.size());
}

void PointCloudProject::appendPassingScans(std::vector<PointCloudInformation>& infos) const
{
    const std::vector<ekView*>& views = getViews();
    const std::vector<VoxelTreeRunTime*>& scans = getAllScans();
    const PointRegionManager* regions = regionManagerOf(m_engineState);
    for (std::size_t i = 0; i < scans.size() && !views.empty(); ++i) {
        const VoxelTreeRunTime* scan = scans[i];
        if (scan == nullptr || !scan->isVisible() || scan->isClipFlag(CLIP_FLAG_CLIPPED)) {
            continue;
        }
        // A scan wholly in a hidden region, or in the deleted one, shows nothing.
        if (!getLightWeight() && scan->isRegionFlagValid() &&
            !RegionVisibility::isRegionVisible(scan->getRegionIndex(), regions)) {
            continue;
        }
        const QBBox bounds = scan->getTransformedBounds();
        const bool seen = std::any_of(views.begin(), views.end(), [&bounds](const ekView* view) {
            return view != nullptr && view->calcLOD(bounds) >= 1;
        });
        if (seen) {
            PointCloudInformation info;
            info.scanIndex = static_cast<int>(i);
            infos.push_back(info);
        }
    }
}

int PointCloudProject::getVisibleNodesFromScans(const std::vector<PointCloudInformation>& infos,
                                                std::vector<ScanContainerID>& ids)
{
    try {
        appendAndTrim(infos, ids);
    } catch (const std::bad_alloc&) {
        logOutOfMemory(L"getVisibleNodesFromScans",
                       L"the list keeps the entries made so far and may not be trimmed");
    }
    return saturateToInt(ids.size());
}

void PointCloudProject::appendAndTrim(const std::vector<PointCloudInformation>& infos,
                                      std::vector<ScanContainerID>& ids)
{
    const std::vector<VoxelTreeRunTime*>& scans = getAllScans();
    const std::size_t viewCount = getViews().size();
    const bool trim = getMaxPointsLoad() > 0;

    // Each view's wanted total, of the entries the list already holds and then of each new one as
    // it is made.
    std::vector<std::uint64_t> totals(viewCount, 0);
    std::vector<const VoxelContainer*> named;
    if (trim && !ids.empty()) {
        named = resolveContainers(scans, ids);
        for (std::size_t view = 0; view < viewCount; ++view) {
            totals[view] = wantedPointTotal(ids, named, static_cast<int>(view));
        }
    }

    std::size_t containers = 0;
    for (const PointCloudInformation& info : infos) {
        if (info.scanIndex >= 0 && static_cast<std::size_t>(info.scanIndex) < scans.size() &&
            scans[static_cast<std::size_t>(info.scanIndex)] != nullptr) {
            containers += scans[static_cast<std::size_t>(info.scanIndex)]->getVoxelContainerList().size();
        }
    }
    ids.reserve(ids.size() + containers);
    if (!appendVisibleNodesInParallel(infos, containers, ids, trim ? totals.data() : nullptr)) {
        for (const PointCloudInformation& info : infos) {
            appendVisibleNodes(info.scanIndex, ids, trim ? totals.data() : nullptr);
        }
    }

    if (trim) {
        const std::uint64_t limit = getPointLoadLimit();
        for (std::size_t view = 0; view < viewCount; ++view) {
            if (totals[view] <= limit) {
                continue;
            }
            if (named.size() != ids.size()) {
                named = resolveContainers(scans, ids);
            }
            // Lowering one view's levels leaves the other views' totals as they are.
            reduceWantedLevels(ids, named, static_cast<int>(view), limit);
        }
    }
}

void PointCloudProject::getVisibleNodesFromScan(int scanIndex, std::vector<ScanContainerID>& ids)
{
    try {
        appendVisibleNodes(scanIndex, ids, nullptr);
    } catch (const std::bad_alloc&) {
        logOutOfMemory(L"getVisibleNodesFromScan", L"the list keeps the entries made so far");
    }
}

void PointCloudProject::appendVisibleNodes(int scanIndex, std::vector<ScanContainerID>& ids,
                                           std::uint64_t* wantedTotals)
{
    const std::vector<VoxelTreeRunTime*>& scans = getAllScans();
    if (scanIndex < 0 || static_cast<std::size_t>(scanIndex) >= scans.size()) {
        QBLog::getLogFile()->addMessage(
            L"Error --> PointCloudProject::getVisibleNodesFromScan(): expected a scan index below " +
                std::to_wstring(scans.size()) + L", got " + std::to_wstring(scanIndex),
            true);
        return;
    }
    VoxelTreeRunTime* scan = scans[static_cast<std::size_t>(scanIndex)];
    if (scan == nullptr) {
        return;
    }
    const PointRegionManager* regions = regionManagerOf(m_engineState);
    // A valid scan region word speaks for all the scan's containers: one answer for all of them.
    if (!getLightWeight() && scan->isRegionFlagValid() &&
        !RegionVisibility::isRegionVisible(scan->getRegionIndex(), regions)) {
        return;
    }
    // One time for the whole scan: its containers leave the eviction order together.
    const double now = Time::getTimeSinceEpochinMilliSec();

    // Each candidate is built in place at the end of the list; a container that no view wants
    // leaves the slot (and its records' storage) to the next one, and a slot left over at the end
    // is dropped.
    bool slotOpen = false;
    const std::vector<VoxelContainer*>& containers = scan->getVoxelContainerList();
    try {
        appendWantedContainers(scanIndex, *scan, containers, 0, containers.size(), now, ids, slotOpen,
                               wantedTotals);
    } catch (const std::bad_alloc&) {
        // No half-made entry stays behind.
        if (slotOpen) {
            ids.pop_back();
        }
        throw;
    }
    if (slotOpen) {
        ids.pop_back();
    }
}

void PointCloudProject::appendWantedContainers(int scanIndex, const VoxelTreeRunTime& scan,
                                               const std::vector<VoxelContainer*>& containers,
                                               std::size_t begin, std::size_t end, double now,
                                               std::vector<ScanContainerID>& ids, bool& slotOpen,
                                               std::uint64_t* wantedTotals) const
{
    const PointRegionManager* regions = regionManagerOf(m_engineState);
    const std::vector<ekView*>& views = getViews();
    const bool lightWeight = getLightWeight();
    const bool scanRegionDecides = scan.isRegionFlagValid();
    for (std::size_t c = begin; c < end; ++c) {
        if (c + kPrefetchDistance < end) {
            prefetchContainer(containers[c + kPrefetchDistance]);
        }
        VoxelContainer* container = containers[c];
        if (container == nullptr) {
            continue;
        }
        const ClipFlag clip = container->getClipFlag();
        if (clip == CLIP_FLAG_CLIPPED) {
            continue;
        }
        if (!lightWeight && !scanRegionDecides &&
            !RegionVisibility::isVoxelRegionVisible(*container, regions)) {
            continue;
        }
        if (!slotOpen) {
            ids.emplace_back();
            slotOpen = true;
        }
        ScanContainerID& entry = ids.back();
        if (!calcContainerLod(views, scan, *container, entry.lods)) {
            continue;
        }
        container->setLastVisibleTime(now);
        entry.scanIndex = scanIndex;
        entry.containerIndex = static_cast<int>(c);
        entry.filterResult =
            clip == CLIP_FLAG_KEPT ? AQBSpatialFilter::FILTER_INSIDE : AQBSpatialFilter::FILTER_PARTIAL;
        setAvailablePointCounts(*container, entry.lods, wantedTotals);
        slotOpen = false;
    }
}

bool PointCloudProject::appendVisibleNodesInParallel(const std::vector<PointCloudInformation>& infos,
                                                     std::size_t containers,
                                                     std::vector<ScanContainerID>& ids,
                                                     std::uint64_t* wantedTotals)
{
    if (containers < kParallelCullingMinContainers || internal::parallelThreads() < 2) {
        return false;
    }
    const std::vector<VoxelTreeRunTime*>& scans = getAllScans();
    const PointRegionManager* regions = regionManagerOf(m_engineState);
    const std::size_t viewCount = getViews().size();

    // The runs of containers, in the order the serial loop meets them: scans in list order, each
    // scan's containers in runs of kCullingRun, with one time per scan.
    std::vector<CullingRun>& runs = cullingScratch().runs;
    std::size_t used = 0;
    const auto nextRun = [&runs, &used]() -> CullingRun& {
        if (used == runs.size()) {
            runs.emplace_back();
        }
        return runs[used++];
    };
    for (const PointCloudInformation& info : infos) {
        const int scanIndex = info.scanIndex;
        if (scanIndex < 0 || static_cast<std::size_t>(scanIndex) >= scans.size()) {
            QBLog::getLogFile()->addMessage(
                L"PointCloudProject::getVisibleNodesFromScan(): expected a scan index below " +
                    std::to_wstring(scans.size()) + L", got " + std::to_wstring(scanIndex),
                true);
            continue;
        }
        const VoxelTreeRunTime* scan = scans[static_cast<std::size_t>(scanIndex)];
        if (scan == nullptr || (!getLightWeight() && scan->isRegionFlagValid() &&
                                !RegionVisibility::isRegionVisible(scan->getRegionIndex(), regions))) {
            continue;
        }
        const double now = Time::getTimeSinceEpochinMilliSec();
        const std::size_t count = scan->getVoxelContainerList().size();
        for (std::size_t begin = 0; begin < count; begin += kCullingRun) {
            CullingRun& run = nextRun();
            run.scanIndex = scanIndex;
            run.scan = scan;
            run.begin = begin;
            run.end = std::min(count, begin + kCullingRun);
            run.now = now;
        }
    }

    // Each run fills its own list and totals; the lists keep their storage from frame to frame.
    internal::parallelFor(used, [&](std::size_t r) {
        CullingRun& run = runs[r];
        run.ids.clear();
        run.totals.assign(viewCount, 0);
        bool slotOpen = false;
        appendWantedContainers(run.scanIndex, *run.scan, run.scan->getVoxelContainerList(), run.begin,
                               run.end, run.now, run.ids, slotOpen,
                               wantedTotals != nullptr ? run.totals.data() : nullptr);
        if (slotOpen) {
            run.ids.pop_back();
        }
    });

    // Each run's entries move to their place in the list, the runs' places being their lengths
    // summed in order. The list is grown first (when memory runs out there it is as it was, and
    // the exception ends the frame's culling), then the runs move in parallel.
    std::vector<std::size_t>& places = cullingScratch().places;
    places.resize(used + 1);
    places[0] = ids.size();
    for (std::size_t r = 0; r < used; ++r) {
        places[r + 1] = places[r] + runs[r].ids.size();
    }
    ids.resize(places[used]);
    internal::parallelFor(used, [&](std::size_t r) {
        std::move(runs[r].ids.begin(), runs[r].ids.end(),
                  ids.begin() + static_cast<std::ptrdiff_t>(places[r]));
    });
    if (wantedTotals != nullptr) {
        for (std::size_t r = 0; r < used; ++r) {
            for (std::size_t v = 0; v < viewCount; ++v) {
                wantedTotals[v] += runs[r].totals[v];
            }
        }
    }
    return true;
}

unsigned int PointCloudProject::getTotalPointCount(const ekView& view,
                                                   const std::vector<ScanContainerID>& ids) const
{
    // Without a list of the named containers: the total answers even where memory is short.
    const std::vector<VoxelTreeRunTime*>& scans = getAllScans();
    const int index = getViewIndex(view);
    std::uint64_t total = 0;
    for (const ScanContainerID& entry : ids) {
        const VoxelContainer* container = containerNamedBy(scans, entry);
        if (container != nullptr) {
            total += container->getPointsOfLevel(entry.getLodRecord(index).level);
        }
    }
    return saturateToUnsigned(total);
}

int PointCloudProject::reducePointCloudLoad(unsigned int total, const ekView& view,
                                            std::vector<ScanContainerID>& ids)
{
    const std::uint64_t limit = getPointLoadLimit();
    const int index = getViewIndex(view);
    // A limit of 0 switches trimming off; a view that is not registered has no records to lower.
    if (limit == 0 || total <= limit || index < 0) {
        return saturateToInt(total);
    }
    try {
        return saturateToInt(reduceWantedLevels(ids, resolveContainers(getAllScans(), ids), index, limit));
    } catch (const std::bad_alloc&) {
        // The containers are listed before any level is lowered.
        logOutOfMemory(L"reducePointCloudLoad", L"no level was lowered");
        return saturateToInt(total);
    }
}

void PointCloudProject::updateLODsForDesiredCount(std::vector<ScanContainerID>& ids, int desiredCount) const
{
    const std::size_t viewCount = getViews().size();
    if (viewCount == 0 || desiredCount <= 0) {
        return;
    }
    try {
        const std::vector<const VoxelContainer*> named = resolveContainers(getAllScans(), ids);
        const int reduction = desiredCountReduction(ids, named, static_cast<std::uint64_t>(desiredCount));
        lowerLevels(ids, named, reduction, viewCount);
    } catch (const std::bad_alloc&) {
        // The containers are listed before any level is lowered.
        logOutOfMemory(L"doFrustumCullingAndLODDetermination",
                       L"the levels were not fitted to the desired count");
    }
}

void PointCloudProject::getVisibleNodes(int scanIndex, std::vector<ScanContainerID>& ids)
{
    const std::vector<VoxelTreeRunTime*>& scans = getAllScans();
    if (scanIndex < 0 || static_cast<std::size_t>(scanIndex) >= scans.size() ||
        scans[static_cast<std::size_t>(scanIndex)] == nullptr) {
        return;
    }
    appendSeenContainers(getViews(), *scans[static_cast<std::size_t>(scanIndex)], scanIndex, ids);
}

} // namespace Marvane::Tessaline::SDK::Engine
