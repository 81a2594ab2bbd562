#pragma once

// The point loader that the host installs in the engine state (which then owns it): the host
// hands it each frame's working set and starts it; each Start runs one pass on a thread of its
// own (WorkerThread.h). A pass holds the working-set lock from beginning to end and, at its end,
// reports whether it finished its working set (ViewComplete).
//
// This loader holds no working set yet: its pass has nothing to refine, which finishes at once
// and counts as complete, so every pass that runs reports its view complete. The abort and
// view-complete flags, the working-set lock held for the whole pass and the thread model are
// those of the full loader.

#include <tessaline/Export.h>
#include <tessaline/WorkerThread.h>

#include <atomic>
#include <memory>

class QBMutex;

namespace Marvane::Tessaline::SDK::Engine {

class QBEngineState;

class TESSALINE_ENGINE_API PointCloudRequests : public WorkerThread {
public:
    // Not aborted, view not complete, the working-set lock made; the engine state is not owned.
    explicit PointCloudRequests(QBEngineState* engineState);
    // Stops and joins a running pass before anything the pass uses goes.
    ~PointCloudRequests() override;

    // Clears the abort flag, then starts a pass as WorkerThread::Start does (false while a pass
    // runs). An abort therefore lasts from Clear (or QBEngineState::cancelPointLoading) until the
    // next Start.
    bool Start() override;
    // Whether the last pass finished its working set; false before the first pass, while a pass
    // runs, and after Clear.
    bool ViewComplete() const;
    // Raises the abort flag, clears view complete and stops the loader (a running pass ends at its
    // next entry and is joined); afterwards no pass runs.
    void Clear();

protected:
    // Read by a pass before each entry; set by Clear, cleared by Start.
    std::atomic<bool> m_abortRequested{false};
    // Cleared when a pass begins refining, set at its end when it finished its working set.
    std::atomic<bool> m_viewComplete{false};
    QBEngineState* m_engineState;

private:
    // One pass, on the pass's thread, under the working-set lock.
    void doTask() override;

    // The working-set lock: held by a pass from beginning to end. Taken before any lock of a
    // voxel container (docs/architecture.md keeps the order).
    std::unique_ptr<QBMutex> m_mutex;
};

} // namespace Marvane::Tessaline::SDK::Engine
