// The loader's refinement pass: every container of a working set loaded up to the highest level
// any of its views wants, one scan file open at a time, with the entries' point counts kept.
//
// It runs on the loader thread under the working-set lock while the host culls and draws the
// same containers: the loads take the containers' file and point locks themselves, and the pass
// reads the scan list and the scans' container lists, which the host changes only while no pass
// runs.

#include <tessaline/core/QBEngineState.h>
#include <tessaline/project/PointCloudProject.h>
#include <tessaline/project/PointCloudRecords.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/QBMemoryMapFile.h>
#include <common/QBString.h>
#include <utility/QBLog.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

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

// The one scan file the pass keeps open, read-only, for the scan in hand.
class OpenScanFile {
public:
    // The scan's file, opened when the scan differs from the last one asked for; null when it
    // does not open (logged once per switch to the scan).
    QBMemoryMapFile* fileFor(const VoxelTreeRunTime& scan)
    {
        if (&scan == m_scan) {
            return m_file.get();
        }
        close();
        m_scan = &scan;
        auto file = std::make_unique<QBMemoryMapFile>(QBString(scan.getFileName()));
        if (file->createFileHandleOnlyRead()) {
            m_file = std::move(file);
        } else {
            QBLog::getLogFile()->addMessage(
                L"Error --> PointCloudProject::refineVoxels(): expected the scan file \"" +
                    scan.getFileName() +
                    L"\" to open for reading, got a failure; its containers "
                    L"are not loaded",
                true);
        }
        return m_file.get();
    }

    void close()
    {
        m_file.reset();
        m_scan = nullptr;
    }

private:
    const VoxelTreeRunTime* m_scan = nullptr;
    std::unique_ptr<QBMemoryMapFile> m_file;
};

} // namespace

float PointCloudProject::refineVoxels(std::vector<ScanContainerID>& ids, int timeLimit,
                                      const std::atomic<bool>& abort, std::vector<bool>* viewsToRefine)
{
    const QBEngineState* state = m_engineState;
    const auto mayDrawWorld = [state] { return state == nullptr || state->getCanDrawWorld(); };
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

    const std::vector<VoxelTreeRunTime*>& scans = getAllScans();
    OpenScanFile open;
    std::size_t processed = 0;
    for (ScanContainerID& entry : ids) {
        if (abort) {
            return 0.0f;
        }
        if (!mayDrawWorld()) {
            break;
        }
        const int want = wantedLevel(entry);
        VoxelTreeRunTime* scan = nullptr;
        VoxelContainer* container = containerOf(scans, entry, scan);
        if (container == nullptr) {
            continue;
        }
        const int loaded = container->getLoadedLevel();
        if (want > loaded) {
            QBMemoryMapFile* file = open.fileFor(*scan);
            if (viewsToRefine != nullptr) {
                viewsToRefine->resize(viewCount, false);
                for (std::size_t v = 0; v < entry.lods.size() && v < viewCount; ++v) {
                    if (static_cast<int>(entry.lods[v].level) > loaded) {
                        (*viewsToRefine)[v] = true;
                    }
                }
            }
            if (!mayDrawWorld()) {
                break;
            }
            if (file != nullptr) {
                if (scan->isLidarData()) {
                    container->loadLidarLODInternal(want, file, true);
                } else {
                    container->loadTerrestialLODInternal(want, file, true);
                }
            }
            if (!mayDrawWorld()) {
                break;
            }
            const int reached = container->getLoadedLevel();
            if (reached >= want) {
                const std::uint32_t count = container->getPointsOfLevel(want);
                if (count != 0) {
                    for (LodRecord& record : entry.lods) {
                        record.pointCount = static_cast<int>(record.level) >= want
                                                ? count
                                                : container->getPointsOfLevel(record.level);
                    }
                }
            } else {
                // The load failed (or was dropped): the records count what is in memory.
                countByLoadedLevel(entry, *container, reached);
            }
            if (timeLimit > 0 && std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - start)
                                         .count() > timeLimit) {
                return 0.0f;
            }
        } else {
            for (LodRecord& record : entry.lods) {
                record.pointCount = container->getPointsOfLevel(record.level);
            }
        }
        ++processed;
    }
    return static_cast<float>(processed) / static_cast<float>(ids.size());
}

} // namespace Marvane::Tessaline::SDK::Engine
