#pragma once

// The project's parallel loops, on oneTBB's worker pool: one place that decides how many threads
// a loop may use, so the thread-sanitizer lane can run every loop on the calling thread.
//
// The sanitizer cannot see the synchronisation inside the uninstrumented TBB library (a task
// handed to a worker, a finished loop joined): every value a task reads from its caller would be
// reported as a race. Built for that lane (TESSALINE_SERIAL_PARALLEL_LOOPS), the loops run their
// bodies in order on the calling thread; the threads the engine makes itself (the loader, the
// host's) are still checked against each other.

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include <cstddef>
#include <utility>

namespace Marvane::Tessaline::SDK::Engine::internal {

#if defined(TESSALINE_SERIAL_PARALLEL_LOOPS)
inline constexpr bool kSerialParallelLoops = true;
#else
inline constexpr bool kSerialParallelLoops = false;
#endif

// How many threads a loop started here may use (the calling thread included).
inline int parallelThreads()
{
    return kSerialParallelLoops ? 1 : oneapi::tbb::this_task_arena::max_concurrency();
}

// body(i) for i in 0 .. count - 1, shared out between the threads in any order; returns when
// every call has. An exception leaving a body ends the loop and is rethrown here.
template <typename Body>
void parallelFor(std::size_t count, Body&& body)
{
    if (kSerialParallelLoops || count < 2) {
        for (std::size_t i = 0; i < count; ++i) {
            body(i);
        }
        return;
    }
    oneapi::tbb::parallel_for(oneapi::tbb::blocked_range<std::size_t>(0, count, 1),
                              [&body](const oneapi::tbb::blocked_range<std::size_t>& range) {
                                  for (std::size_t i = range.begin(); i != range.end(); ++i) {
                                      body(i);
                                  }
                              });
}

// worker(0), ..., worker(count - 1), each once and all at the same time where threads allow: on an
// arena of `count` threads of the pool, the calling thread running worker(0). Returns when every
// worker has returned; the first exception leaving one is rethrown then. Workers that share out
// work themselves (taking items from a common counter) keep their own state in the call. Run
// serially, the workers run one after another on the calling thread.
template <typename Worker>
void runWorkers(int count, Worker&& worker)
{
    if (kSerialParallelLoops || count < 2) {
        for (int i = 0; i < count; ++i) {
            worker(i);
        }
        return;
    }
    std::exception_ptr failure;
    std::mutex failureMutex;
    const auto guarded = [&](int i) {
        try {
            worker(i);
        } catch (...) {
            const std::lock_guard<std::mutex> lock(failureMutex);
            if (!failure) {
                failure = std::current_exception();
            }
        }
    };
    oneapi::tbb::task_arena arena(count);
    arena.execute([&] {
        oneapi::tbb::task_group group;
        for (int i = 1; i < count; ++i) {
            group.run([&guarded, i] { guarded(i); });
        }
        guarded(0);
        group.wait();
    });
    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace Marvane::Tessaline::SDK::Engine::internal
