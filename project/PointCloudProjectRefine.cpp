// The loader's refinement pass: every container of a working set loaded up to the highest level
// any of its views wants, one scan file open at a time, with the entries' point counts kept.
//
// It runs on the loader thread under the working-set lock while the host culls and draws the
// same containers: the loads take the containers' file and point locks themselves, and the pass
// reads the scan list and the scans' container lists, which the host changes only while no pass
// runs.

#include "project/internal/ParallelLoops.h"
#include <tessaline/core/QBEngineState.h>
#include <tessaline/project/PointCloudProject.h>
#include <tessaline/project/PointCloudRecords.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/QBMemoryMapFile.h>
#include <common/QBString.h>
#include <utility/QBLog.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

// The highest level any record of the entry wants; 0 without records.
int wantedLevel(const ScanContainerID& entry)
{
    int want = 0;
    for (const LodRecord& record : entry.lods) {
        want = std::max(want, static_cast<int>(record.level));
    }
    return want;
}

// The container the entry names, or null when its scan index or container index is stale.
VoxelContainer* containerOf(const std::vector<VoxelTreeRunTime*>& scans, const ScanContainerID& entry,
                            VoxelTreeRunTime*& scan)
{
    if (entry.scanIndex < 0 || static_cast<std::size_t>(entry.scanIndex) >= scans.size()) {
        return nullptr;
    }
    scan = scans[static_cast<std::size_t>(entry.scanIndex)];
    if (scan == nullptr) {
        return nullptr;
    }
    const std::vector<VoxelContainer*>& containers = scan->getVoxelContainerList();
    if (entry.containerIndex < 0 || static_cast<std::size_t>(entry.containerIndex) >= containers.size()) {
        return nullptr;
    }
    return containers[static_cast<std::size_t>(entry.containerIndex)];
}

// The count rule of culling: a record up to the loaded level gets the count at its own level; one
// above it the count at the loaded level when that is at least 1, else 0. So no record asks for
// more points than are in memory.
void countByLoadedLevel(ScanContainerID& entry, const VoxelContainer& container, int loaded)
{
    for (LodRecord& record : entry.lods) {
        const int level = record.level;
        if (level <= loaded) {
            record.pointCount = container.getPointsOfLevel(level);
        } else {
            record.pointCount = loaded >= 1 ? container.getPointsOfLevel(loaded) : 0;
        }
    }
}

// Scans whose file a pass could not open, or would not read because it is no longer the file the
// scan opened, so that each is logged once however many workers and switches meet it.
class OpenFailures {
public:
    // True the first time the scan is named.
    bool first(const VoxelTreeRunTime& scan)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (std::find(m_scans.begin(), m_scans.end(), &scan) != m_scans.end()) {
            return false;
        }
        m_scans.push_back(&scan);
        return true;
    }

    // After the workers.
    bool contains(const VoxelTreeRunTime& scan) const
    {
        return std::find(m_scans.begin(), m_scans.end(), &scan) != m_scans.end();
    }

private:
    std::mutex m_mutex;
    std::vector<const VoxelTreeRunTime*> m_scans;
};

// Scans with entries whose container stayed below the level asked for, with how many, so that the
// pass logs each scan once after its workers end.
class ShortLoads {
public:
    void note(const VoxelTreeRunTime& scan)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& [named, count] : m_scans) {
            if (named == &scan) {
                ++count;
                return;
            }
        }
        m_scans.emplace_back(&scan, 1);
    }
    bool any() const { return !m_scans.empty(); }
    // After the workers: one line per scan, except those whose file did not open (logged then).
    void log(const OpenFailures& unopened) const
    {
        for (const auto& [scan, count] : m_scans) {
            if (unopened.contains(*scan)) {
                continue;
            }
            QBLog::getLogFile()->addMessage(
                L"Error --> PointCloudProject::refineVoxels(): expected the containers of the scan \"" +
                    scan->getFileName() + L"\" to load to the level asked for, got " +
                    std::to_wstring(count) + (count == 1 ? L" entry" : L" entries") +
                    L" that fell short (a read failed or the file is shorter than its table)",
                true);
        }
    }

private:
    std::mutex m_mutex;
    std::vector<std::pair<const VoxelTreeRunTime*, std::size_t>> m_scans;
};

// The one scan file a worker of the pass keeps open, read-only, for the scan in hand.
class OpenScanFile {
public:
    explicit OpenScanFile(OpenFailures& failures) : m_failures(failures) {}

    // The scan's file, opened when the scan differs from the last one asked for; null when it
    // does not open (logged once per pass and scan).
    QBMemoryMapFile* fileFor(const VoxelTreeRunTime& scan)
    {
        if (&scan == m_scan) {
            return m_file.get();
        }
        m_file.reset();
        m_scan = &scan;
        auto file = std::make_unique<QBMemoryMapFile>(QBString(scan.getFileName()));
        if (file->createFileHandleOnlyRead()) {
            // Replaced, rewritten or cut since the scan opened it: nothing is appended from it. The
            // scan logs the change itself, once.
            if (scan.isOpenedScanFile(*file)) {
                m_file = std::move(file);
            } else {
                m_failures.first(scan);
            }
        } else if (m_failures.first(scan)) {
            QBLog::getLogFile()->addMessage(
                L"Error --> PointCloudProject::refineVoxels(): expected the scan file \"" +
                    scan.getFileName() +
                    L"\" to open for reading, got a failure; its containers are not loaded",
                true);
        }
        return m_file.get();
    }

private:
    OpenFailures& m_failures;
    const VoxelTreeRunTime* m_scan = nullptr;
    std::unique_ptr<QBMemoryMapFile> m_file;
};

// An entry with the scan and container it names (null when its indices are stale).
struct NamedEntry {
    VoxelTreeRunTime* scan = nullptr;
    VoxelContainer* container = nullptr;
};

constexpr std::uint32_t kNoEntry = 0xFFFFFFFFu;

// The entries grouped by container: the groups in the order of their first entries, and in each
// group its entries in list order (`next` chains them). One worker takes a whole group, so two
// entries of one container are never loaded at once and load in list order, as one thread would
// load them; entries that name no container are groups of their own.
struct EntryGroups {
    std::vector<NamedEntry> named;
    std::vector<std::uint32_t> heads;
    std::vector<std::uint32_t> next;
};

EntryGroups groupByContainer(const std::vector<VoxelTreeRunTime*>& scans,
                             const std::vector<ScanContainerID>& ids)
{
    EntryGroups groups;
    const std::size_t n = ids.size();
    groups.named.resize(n);
    groups.next.assign(n, kNoEntry);
    groups.heads.reserve(n);
    // Open addressing on the container's address: the last entry of its group so far. Twice as
    // many slots as entries keeps the probes short.
    const std::size_t slots = std::bit_ceil(std::max<std::size_t>(2 * n, 16));
    std::vector<std::pair<const VoxelContainer*, std::uint32_t>> last(slots, {nullptr, kNoEntry});
    for (std::size_t i = 0; i < n; ++i) {
        NamedEntry& named = groups.named[i];
        named.container = containerOf(scans, ids[i], named.scan);
        const auto index = static_cast<std::uint32_t>(i);
        if (named.container == nullptr) {
            groups.heads.push_back(index);
            continue;
        }
        std::size_t slot =
            (reinterpret_cast<std::uintptr_t>(named.container) >> 4) * 0x9E3779B97F4A7C15ull & (slots - 1);
        while (last[slot].first != nullptr && last[slot].first != named.container) {
            slot = (slot + 1) & (slots - 1);
        }
        if (last[slot].first == nullptr) {
            last[slot] = {named.container, index};
            groups.heads.push_back(index);
        } else {
            groups.next[last[slot].second] = index;
            last[slot].second = index;
        }
    }
    return groups;
}

enum class EntryOutcome { Processed, Skipped, OutOfTime, WorldOff };

} // namespace

void PointCloudProject::setRefineThreadCount(int threads)
{
    m_refineThreadCount = std::clamp(threads, 1, kMaxRefineThreads);
}

float PointCloudProject::refineVoxels(std::vector<ScanContainerID>& ids, int timeLimit,
                                      const std::atomic<bool>& abort, std::vector<bool>* viewsToRefine)
{
    const QBEngineState* state = m_engineState;
    const auto mayDrawWorld = [state] { return state == nullptr || state->getCanDrawWorld(); };
    m_refineFellShort.value = false;
    if (ids.empty() || !mayDrawWorld()) {
        return 1.0f;
    }
    // Elapsed time from a steady clock: a change of the wall clock neither ends a pass early nor
    // keeps it from running out of time.
    const auto start = std::chrono::steady_clock::now();
    // The views are read only when asked for: the host may register views while a pass runs.
    const std::size_t viewCount = viewsToRefine != nullptr ? getViews().size() : 0;
    if (viewsToRefine != nullptr) {
        viewsToRefine->resize(viewCount, false);
    }

    const EntryGroups groups = groupByContainer(getAllScans(), ids);
    OpenFailures failures;
    ShortLoads shortLoads;

    // One entry, as the single-threaded pass did it. `file` is the worker's own open scan file,
    // `wantsMore` its flags of the views that wanted more than a container held.
    const auto refineEntry = [&](ScanContainerID& entry, const NamedEntry& named, OpenScanFile& open,
                                 std::vector<char>& wantsMore) {
        if (named.container == nullptr) {
            return EntryOutcome::Skipped;
        }
        VoxelTreeRunTime& scan = *named.scan;
        VoxelContainer& container = *named.container;
        const int want = wantedLevel(entry);
        const int loaded = container.getLoadedLevel();
        if (want <= loaded) {
            for (LodRecord& record : entry.lods) {
                record.pointCount = container.getPointsOfLevel(record.level);
            }
            return EntryOutcome::Processed;
        }
        if (!container.isBlockWithinFile()) {
            // Past the end of a file cut short: logged at opening, nothing to load.
            countByLoadedLevel(entry, container, loaded);
            return EntryOutcome::Processed;
        }
        QBMemoryMapFile* file = open.fileFor(scan);
        for (std::size_t v = 0; v < entry.lods.size() && v < wantsMore.size(); ++v) {
            if (static_cast<int>(entry.lods[v].level) > loaded) {
                wantsMore[v] = 1;
            }
        }
        if (!mayDrawWorld()) {
            return EntryOutcome::WorldOff;
        }
        if (file != nullptr) {
            // Isolated: a parallel loop inside the load's effects must not hand this thread another
            // entry while it holds the container's point lock.
            oneapi::tbb::this_task_arena::isolate([&] {
                if (scan.isLidarData()) {
                    container.loadLidarLODInternal(want, file, true);
                } else {
                    container.loadTerrestialLODInternal(want, file, true);
                }
            });
        }
        if (!mayDrawWorld()) {
            return EntryOutcome::WorldOff;
        }
        const int reached = container.getLoadedLevel();
        if (reached >= want) {
            const std::uint32_t count = container.getPointsOfLevel(want);
            if (count != 0) {
                for (LodRecord& record : entry.lods) {
                    record.pointCount = static_cast<int>(record.level) >= want
                                            ? count
                                            : container.getPointsOfLevel(record.level);
                }
            }
        } else {
            // The load failed (or was dropped): the records count what is in memory.
            countByLoadedLevel(entry, container, reached);
            // Short when points of the level asked for are missing: a level above the finest
            // holds no more than the finest, and a container with no points has nothing to load.
            const std::uint32_t held = reached >= 0 ? container.getPointsOfLevel(reached) : 0;
            if (container.getPointsOfLevel(want) > held) {
                shortLoads.note(scan);
            }
        }
        if (timeLimit > 0 &&
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                    .count() > timeLimit) {
            return EntryOutcome::OutOfTime;
        }
        return EntryOutcome::Processed;
    };

    // The workers take the groups in list order; each checks the abort flag before every entry.
    // The first that meets an abort, the end of the time or the world switched off stops them all
    // at their next entry; a load under way finishes.
    std::atomic<std::size_t> nextGroup{0};
    std::atomic<std::size_t> processed{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> failed{false};
    const int workers = static_cast<int>(
        std::min<std::size_t>(groups.heads.size(), static_cast<std::size_t>(getRefineThreadCount())));
    std::vector<std::vector<char>> wantsMore(static_cast<std::size_t>(workers),
                                             std::vector<char>(viewCount, 0));
    internal::runWorkers(workers, [&](int worker) {
        OpenScanFile open(failures);
        std::vector<char>& flags = wantsMore[static_cast<std::size_t>(worker)];
        while (!stop) {
            const std::size_t group = nextGroup.fetch_add(1);
            if (group >= groups.heads.size()) {
                return;
            }
            for (std::uint32_t i = groups.heads[group]; i != kNoEntry; i = groups.next[i]) {
                if (abort) {
                    failed = true;
                    stop = true;
                    return;
                }
                if (stop) {
                    return;
                }
                if (!mayDrawWorld()) {
                    stop = true;
                    return;
                }
                switch (refineEntry(ids[i], groups.named[i], open, flags)) {
                case EntryOutcome::Processed:
                    processed.fetch_add(1);
                    break;
                case EntryOutcome::Skipped:
                    break;
                case EntryOutcome::OutOfTime:
                    failed = true;
                    stop = true;
                    return;
                case EntryOutcome::WorldOff:
                    stop = true;
                    return;
                }
            }
        }
    });

    shortLoads.log(failures);
    m_refineFellShort.value = shortLoads.any();
    if (viewsToRefine != nullptr) {
        for (const std::vector<char>& flags : wantsMore) {
            for (std::size_t v = 0; v < viewCount; ++v) {
                if (flags[v] != 0) {
                    (*viewsToRefine)[v] = true;
                }
            }
        }
    }
    if (failed) {
        return 0.0f;
    }
    return static_cast<float>(processed.load()) / static_cast<float>(ids.size());
}

} // namespace Marvane::Tessaline::SDK::Engine
