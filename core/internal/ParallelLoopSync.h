#pragma once

// The fork and join edges of a TBB parallel loop, told to the thread sanitizer.
//
// Debian's oneTBB is not instrumented, so the sanitizer sees neither that a loop's bodies start
// after everything the caller wrote before the loop nor that the caller goes on only after every
// body has ended, and it reports every read of the caller's data in a body as a race. The caller
// calls fork() before the loop and join() after it; each body calls enter() first and leave()
// last. The bodies are not ordered among themselves by it, so races between them (and with other
// threads) are still reported. Without the thread sanitizer every call is empty.

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace Marvane::Tessaline::SDK::Engine {

class ParallelLoopSync {
public:
    void fork() { release(&m_fork); }
    void enter() { acquire(&m_fork); }
    void leave() { release(&m_join); }
    void join() { acquire(&m_join); }

private:
    static void release([[maybe_unused]] char* address)
    {
#if defined(__SANITIZE_THREAD__)
        __tsan_release(address);
#endif
    }
    static void acquire([[maybe_unused]] char* address)
    {
#if defined(__SANITIZE_THREAD__)
        __tsan_acquire(address);
#endif
    }

    // Only their addresses are used.
    char m_fork = 0;
    char m_join = 0;
};

} // namespace Marvane::Tessaline::SDK::Engine
