#include "ProjThreadContext.h"

#include "ConfinedFiles.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_set>
#include <utility>
#include <vector>

namespace spatialref {

namespace {

// The serials of the set-ups that are alive. Guarded by liveSerialsMutex (a leaf lock: nothing
// else is taken while it is held).
struct LiveSerials {
    std::mutex mutex;
    std::unordered_set<std::uint64_t> serials;
};

LiveSerials& liveSerials()
{
    // Never destroyed: threads that end during process exit may still retire their copies.
    static LiveSerials* const live = new LiveSerials;
    return *live;
}

bool isLive(std::uint64_t serial)
{
    LiveSerials& live = liveSerials();
    const std::lock_guard<std::mutex> lock(live.mutex);
    return live.serials.count(serial) != 0;
}

// What one thread holds: its context and its copies, most recently used first.
class ThreadState {
public:
    ThreadState() = default;
    ThreadState(const ThreadState&) = delete;
    ThreadState& operator=(const ThreadState&) = delete;
    ~ThreadState()
    {
        for (const Copy& copy : m_copies) {
            proj_destroy(copy.pj);
        }
        if (m_context != nullptr) {
            proj_context_destroy(m_context);
        }
    }

    PJ_CONTEXT* context()
    {
        if (m_context == nullptr) {
            m_context = makeContext();
        }
        return m_context;
    }

    PJ* find(std::uint64_t serial)
    {
        // The hot path: the same transformation as last time.
        if (!m_copies.empty() && m_copies.front().serial == serial) {
            return m_copies.front().pj;
        }
        const auto found = std::find_if(m_copies.begin(), m_copies.end(),
                                        [serial](const Copy& c) { return c.serial == serial; });
        if (found == m_copies.end()) {
            return nullptr;
        }
        std::rotate(m_copies.begin(), found, found + 1);
        return m_copies.front().pj;
    }

    void keep(std::uint64_t serial, PJ* pj)
    {
        dropRetiredCopies();
        m_copies.insert(m_copies.begin(), Copy{serial, pj});
    }

private:
    struct Copy {
        std::uint64_t serial;
        PJ* pj;
    };

    void dropRetiredCopies()
    {
        const auto retired = std::remove_if(m_copies.begin(), m_copies.end(), [](const Copy& c) {
            if (isLive(c.serial)) {
                return false;
            }
            proj_destroy(c.pj);
            return true;
        });
        m_copies.erase(retired, m_copies.end());
    }

    PJ_CONTEXT* m_context = nullptr;
    std::vector<Copy> m_copies;
};

ThreadState& threadState()
{
    thread_local ThreadState state;
    return state;
}

} // namespace

PJ_CONTEXT* makeContext()
{
    PJ_CONTEXT* ctx = proj_context_create();
    if (ctx == nullptr) {
        return nullptr;
    }
    // Off explicitly: PROJ_NETWORK=ON in the environment or proj.ini would otherwise let PROJ
    // fetch grids from a content delivery network.
    proj_context_set_enable_network(ctx, 0);
    proj_log_level(ctx, PJ_LOG_NONE);
    // Without the confinement the context is not used at all.
    if (!proj_context_set_fileapi(ctx, &confinedFileApi(), nullptr)) {
        proj_context_destroy(ctx);
        return nullptr;
    }
    return ctx;
}

PJ_CONTEXT* threadContext()
{
    return threadState().context();
}

std::uint64_t newLiveSerial()
{
    static std::atomic<std::uint64_t> next{1};
    const std::uint64_t serial = next.fetch_add(1);
    LiveSerials& live = liveSerials();
    const std::lock_guard<std::mutex> lock(live.mutex);
    live.serials.insert(serial);
    return serial;
}

void retireSerial(std::uint64_t serial)
{
    LiveSerials& live = liveSerials();
    const std::lock_guard<std::mutex> lock(live.mutex);
    live.serials.erase(serial);
}

PJ* findThreadCopy(std::uint64_t serial)
{
    return threadState().find(serial);
}

void keepThreadCopy(std::uint64_t serial, PJ* copy)
{
    threadState().keep(serial, copy);
}

} // namespace spatialref
