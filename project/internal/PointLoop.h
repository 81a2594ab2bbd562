#pragma once

// The parallel loops of picking and closest-point search. A loop over the points of one
// container runs while the calling thread holds that container's point lock; it is split over a
// blocked range of point indices by the automatic partitioner of the worker pool, inside an
// isolated region of the arena: a worker that waits in it never takes up an outside task, which
// might want the point lock the caller holds. Containers too small to be worth a loop of their
// own are spread over the workers instead, one whole container per task, each task holding that
// container's point lock while it walks the points itself (and taking nothing but leaf locks
// inside). A loop can be cancelled from its body (a first hit answers the question); chunks not
// yet started then do not run.
//
// Under the thread sanitizer the stock pool's own hand-overs (which the sanitizer cannot see)
// would drown every report, so there the same chunks run on plain threads: the bodies, their
// mutexes and the point locks stay concurrent and checked.

#include <tessaline/scan/VoxelContainer.h>

#include <utility/QBMutex.h>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine::internal {

using PointRange = tbb::blocked_range<std::size_t>;

// Cancellation shared by the chunks of one loop.
class PointLoopControl {
public:
    void cancel()
    {
        m_cancelled.store(true, std::memory_order_relaxed);
        m_context.cancel_group_execution();
    }
    bool isCancelled() const { return m_cancelled.load(std::memory_order_relaxed); }
    tbb::task_group_context& context() { return m_context; }

private:
    tbb::task_group_context m_context;
    std::atomic<bool> m_cancelled{false};
};

// Containers holding at least this many points to test get a parallel point loop of their own.
constexpr std::size_t kOwnLoopPoints = 32768;

// Runs body(PointRange) over [0, count). Exceptions of a body reach the caller.
template <typename Body>
void runParallelRange(std::size_t count, PointLoopControl& control, const Body& body)
{
    if (count == 0 || control.isCancelled()) {
        return;
    }
#if defined(__SANITIZE_THREAD__)
    constexpr std::size_t kThreads = 4;
    const std::size_t chunk = (count + kThreads - 1) / kThreads;
    std::vector<std::exception_ptr> failures((count + chunk - 1) / chunk);
    std::vector<std::thread> threads;
    for (std::size_t begin = 0, slot = 0; begin < count; begin += chunk, ++slot) {
        const std::size_t end = std::min(count, begin + chunk);
        threads.emplace_back([&body, &control, &failures, begin, end, slot] {
            try {
                if (!control.isCancelled()) {
                    body(PointRange(begin, end));
                }
            } catch (...) {
                failures[slot] = std::current_exception();
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const std::exception_ptr& failure : failures) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
#else
    tbb::this_task_arena::isolate(
        [&] { tbb::parallel_for(PointRange(0, count), body, tbb::auto_partitioner(), control.context()); });
#endif
}

template <typename Body>
void runPointLoop(std::size_t count, PointLoopControl& control, const Body& body)
{
    runParallelRange(count, control, body);
}

// One container to visit: how many points of each buffer to test and its place in the order of
// the answer (smaller first).
struct ContainerVisit {
    const VoxelContainer* container = nullptr;
    std::size_t limit = 0;
    std::size_t order = 0;
    // The container's scan, where the visit needs it, and whether its filter list held filters
    // when the visits were made.
    const VoxelTreeRunTime* scan = nullptr;
    bool scanFiltered = false;
};

// visit(v, run) for every container, under its point lock; run(count, body) runs body over the
// points [0, count) of the container: as a parallel loop for a container with at least
// kOwnLoopPoints points to test (those are visited one after the other by the calling thread),
// as a plain call for the others, which are spread over the workers one container per task. The
// order in which containers are visited is not fixed: bodies merge what they find by order.
template <typename Visit>
void visitContainers(const std::vector<ContainerVisit>& visits, PointLoopControl& control, const Visit& visit)
{
    std::vector<std::size_t> small;
    for (std::size_t i = 0; i < visits.size() && !control.isCancelled(); ++i) {
        const VoxelContainer& container = *visits[i].container;
        // Held counts (atomics): only a choice of loop, so a load that runs meanwhile is harmless.
        const std::uint64_t held =
            std::max(container.getHeldLidarPointCount(), container.getHeldTerrestrialPointCount());
        if (std::min<std::uint64_t>(held, visits[i].limit) < kOwnLoopPoints) {
            small.push_back(i);
            continue;
        }
        const std::lock_guard<QBMutex> pointLock(container.getPointLock());
        visit(visits[i],
              [&control](std::size_t count, const auto& body) { runPointLoop(count, control, body); });
    }
    runParallelRange(small.size(), control, [&](const PointRange& range) {
        for (std::size_t j = range.begin(); j != range.end() && !control.isCancelled(); ++j) {
            const ContainerVisit& v = visits[small[j]];
            const std::lock_guard<QBMutex> pointLock(v.container->getPointLock());
            visit(v, [](std::size_t count, const auto& body) { body(PointRange(0, count)); });
        }
    });
}

} // namespace Marvane::Tessaline::SDK::Engine::internal
