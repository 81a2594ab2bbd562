#include <analytics/QBAnalyticsLog.h>

// Only the declaration of the event and its virtual destructor are used: releasing an event runs
// the engine's destructor through the object's own table.
#include <tessaline/filters/QBKeyValueEvent.h>

#include <deque>
#include <mutex>
#include <utility>

namespace Marvane::Orvalis::Analytics {

namespace {

using EventPtr = std::unique_ptr<Logging::QBKeyValueEvent>;

struct Recorder {
    // Guards initialised and actions (a leaf lock).
    std::mutex mutex;
    bool initialised = false;
    std::deque<EventPtr> actions;
};

Recorder& recorder()
{
    static Recorder instance;
    return instance;
}

} // namespace

bool QBAnalyticsLog::isInitialized()
{
    Recorder& r = recorder();
    const std::lock_guard<std::mutex> lock(r.mutex);
    return r.initialised;
}

void QBAnalyticsLog::addUnencryptedAction(Logging::QBKeyValueEvent* event)
{
    EventPtr owned(event);
    EventPtr dropped;
    if (owned == nullptr) {
        return;
    }
    Recorder& r = recorder();
    const std::lock_guard<std::mutex> lock(r.mutex);
    if (!r.initialised) {
        return; // released on return, after the lock
    }
    if (r.actions.size() >= kMaxActions) {
        dropped = std::move(r.actions.front());
        r.actions.pop_front();
    }
    try {
        r.actions.push_back(std::move(owned));
    } catch (...) {
        // Out of memory: the event is dropped.
    }
}

void QBAnalyticsLog::initialize()
{
    Recorder& r = recorder();
    const std::lock_guard<std::mutex> lock(r.mutex);
    r.initialised = true;
}

void QBAnalyticsLog::shutdown()
{
    std::deque<EventPtr> released;
    {
        Recorder& r = recorder();
        const std::lock_guard<std::mutex> lock(r.mutex);
        r.initialised = false;
        released.swap(r.actions);
    }
}

std::vector<std::unique_ptr<Logging::QBKeyValueEvent>> QBAnalyticsLog::takeActions()
{
    std::deque<EventPtr> taken;
    {
        Recorder& r = recorder();
        const std::lock_guard<std::mutex> lock(r.mutex);
        taken.swap(r.actions);
    }
    std::vector<EventPtr> result;
    result.reserve(taken.size());
    for (EventPtr& event : taken) {
        result.push_back(std::move(event));
    }
    return result;
}

} // namespace Marvane::Orvalis::Analytics
