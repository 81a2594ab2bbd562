#pragma once

// The parallel loop of the selection and clip passes: one body call per index of a scan's
// container list, on the worker threads of Threading Building Blocks (a blocked range with the
// automatic partitioner, in a task-group context of its own, so cancelling another loop never
// cancels this one); the caller waits for the loop. The body must not throw.
//
// The stock library is not built with the thread sanitizer, which then cannot see its hand-overs
// and reports the loop's reads of what the caller wrote before it as races. Built with the
// sanitizer (the tsan lane), the loop runs on plain threads of its own instead, whose start and
// join the sanitizer sees, so the bodies still run at once and their own races still show.

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>
#include <oneapi/tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

#if defined(__SANITIZE_THREAD__)
inline constexpr bool kContainerLoopOnPlainThreads = true;
#else
inline constexpr bool kContainerLoopOnPlainThreads = false;
#endif

template <typename Body>
void forEachContainerIndex(std::size_t count, const Body& body)
{
    if (count == 0) {
        return;
    }
    if constexpr (kContainerLoopOnPlainThreads) {
        std::atomic<std::size_t> next{0};
        const auto work = [&] {
            for (std::size_t i = next++; i < count; i = next++) {
                body(i);
            }
        };
        const std::size_t helpers = std::min<std::size_t>(count - 1, 3);
        std::vector<std::thread> threads;
        threads.reserve(helpers);
        for (std::size_t t = 0; t < helpers; ++t) {
            threads.emplace_back(work);
        }
        work();
        for (std::thread& thread : threads) {
            thread.join();
        }
    } else {
        tbb::task_group_context context;
        tbb::parallel_for(
            tbb::blocked_range<std::size_t>(0, count),
            [&](const tbb::blocked_range<std::size_t>& range) {
                for (std::size_t i = range.begin(); i != range.end(); ++i) {
                    body(i);
                }
            },
            tbb::auto_partitioner(), context);
    }
}

} // namespace Marvane::Tessaline::SDK::Engine
