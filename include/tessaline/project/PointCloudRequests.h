#pragma once

// The point loader that the host installs in the engine state (which then owns it): the host
// hands it each frame's working set and starts it; each Start runs one pass on a thread of its
// own (WorkerThread.h). A pass holds the working-set lock from beginning to end: it first evicts
// the least recently visible containers when the loaded points exceed the project's memory limit
// (PointCloudProject::freeLRUCache), then refines a copy of the working set, sorted so that the
// containers the first view wants at the highest level come first, and every container to the
// highest level any view wants (PointCloudProject::refineVoxels). At its end it reports whether it
// finished its working set (ViewComplete).
//
// The host's frame: SetWorkingSet(ids), then Start(); a Start that answers false (a pass still
// runs) is repeated on a later frame. SetWorkingSet waits while a pass runs, so the frame after a
// long pass blocks there; a host that must not block checks IsRunning first. The counts a pass
// writes stay in its copy: the next frame's culling recomputes them from the loaded levels.

#include <tessaline/Export.h>
#include <tessaline/project/PointCloudRecords.h>
#include <tessaline/project/WorkerThread.h>

#include <atomic>
#include <memory>
#include <vector>

class QBMutex;

namespace Marvane::Tessaline::SDK::Engine {

class QBEngineState;

class TESSALINE_ENGINE_API PointCloudRequests : public WorkerThread {
public:
    // Not aborted, view not complete, the working-set lock made; the engine state is not owned.
    explicit PointCloudRequests(QBEngineState* engineState);
    // Stops and joins a running pass before anything the pass uses goes.
    ~PointCloudRequests() override;

    // False while a pass runs; otherwise clears the abort flag and view complete and starts a
    // pass as WorkerThread::Start does. An abort therefore lasts from Clear (or
    // QBEngineState::cancelPointLoading) until the next Start. View complete is cleared here,
    // before the thread exists, so that from a successful Start until the pass ends nobody reads
    // the last pass's "complete": QBEngineState::finishPointLoading, and any host that waits for
    // "view complete or idle", waits for this pass.
    bool Start() override;
    // Replaces the loader's working set by a copy of ids, under the working-set lock: waits while
    // a pass runs. When memory for the copy runs out the old set stays (logged).
    void SetWorkingSet(const std::vector<ScanContainerID>& ids);
    // Whether the last pass finished its working set (its refinement answered other than 0: an
    // empty set, or one cut short by the engine state's may-draw-world flag after an entry,
    // counts); false before the first pass, from a Start until that pass ends, and after Clear.
    // So the host reads it when no pass runs: after SetWorkingSet returned and before Start, or
    // after QBEngineState::finishPointLoading.
    bool ViewComplete() const;
    // Whether a pass sorts its copy of the working set by the first view's wanted level (on at
    // first); read at the start of each pass.
    void setSortNodes(bool sortNodes) { m_sortNodes = sortNodes; }
    // Raises the abort flag, clears view complete and stops the loader (a running pass ends at its
    // next entry and is joined), then empties the working set; afterwards no pass runs.
    void Clear();

protected:
    // Read by a pass before each entry; set by Clear, cleared by Start.
    std::atomic<bool> m_abortRequested{false};
    // Cleared by Start and when a pass begins refining, set at the pass's end when it finished
    // its working set.
    std::atomic<bool> m_viewComplete{false};
    QBEngineState* m_engineState;
    // The loader's own copy of the last working set; guarded by the working-set lock. A sorted
    // pass leaves it as it is (it refines a sorted copy); an unsorted pass refines it in place,
    // which changes only the entries' point counts.
    std::vector<ScanContainerID> m_workingSet;
    std::atomic<bool> m_sortNodes{true};

private:
    // One pass, on the pass's thread, under the working-set lock.
    void doTask() override;

    // The working-set lock: guards m_workingSet; held by a pass from beginning to end and by
    // SetWorkingSet and Clear. Taken before any lock of a voxel container (docs/architecture.md
    // keeps the order).
    std::unique_ptr<QBMutex> m_mutex;
};

} // namespace Marvane::Tessaline::SDK::Engine
