#pragma once

// The small thread base of the point loader: each Start runs one pass (doTask) on a thread of
// its own; there is no loop and no wake-up event. Every public operation is called from the
// host's thread; only Run and doTask run on the pass's thread.
//
// States: idle (no thread, or a finished one still held) -> running (from a successful Start
// until doTask has returned) -> idle. Start marks the worker running before it launches the
// thread, so from the moment Start answers true until the pass ends IsRunning is true and a
// second Start answers false: two passes never run at once, and a waiter never sees "idle" while
// a pass is starting. A finished thread is joined, by Join, Stop, the next Start or the
// destructor; it is never detached.
//
// A class that implements doTask must stop the worker (Stop) in its own destructor: the pass
// calls doTask through the object, which must not be taken apart under it.

#include <tessaline/Export.h>

#include <atomic>
#include <thread>

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API WorkerThread {
public:
    // Stop requested, not running, no thread.
    WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // The virtual operations, in this order.
    // Raises the stop flag and joins the thread.
    virtual ~WorkerThread();
    // Clears the stop flag and starts one pass. False, starting nothing, while a pass runs or
    // when no thread could be created (logged); a finished thread is joined first.
    virtual bool Start();
    // Raises the stop flag and joins the thread: a running pass is not interrupted, Stop returns
    // when it has ended.
    virtual void Stop();
    // Whether a pass has been started and has not yet ended.
    virtual bool IsRunning() const;
    // Waits until the thread of the last started pass has ended and joins it; returns at once
    // when no thread is held (no pass started since the last join).
    virtual void Join();

protected:
    // The work of one pass, on the pass's thread.
    virtual void doTask() = 0;
    // The body of the pass's thread: doTask, then the running mark is cleared. An exception
    // leaving doTask is logged and ends the pass; it never reaches the thread's edge.
    static void Run(WorkerThread* worker);

    // Set by Stop and the destructor, cleared by Start. A pass may read it; the loader's own pass
    // stops on its abort flag instead.
    std::atomic<bool> m_stopRequested{true};

private:
    std::atomic<bool> m_running{false};
    // The thread of the last Start, until it is joined. Touched only on the host's thread.
    std::thread m_thread;
};

} // namespace Marvane::Tessaline::SDK::Engine
