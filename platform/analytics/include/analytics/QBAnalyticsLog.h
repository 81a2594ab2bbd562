#pragma once

// The analytics library as the engine sees it: an in-process recorder. It reports "not
// initialised" until a host calls initialize, takes ownership of every event handed to it (and
// releases at once those handed over while not initialised), and keeps at most kMaxActions of
// them in memory, dropping the oldest, until a host or a test takes them. It writes no file,
// opens no socket and logs nothing: the events' contents go nowhere else.
//
// Threads: every call may come from any thread; one mutex guards the state and the list (a leaf:
// nothing is locked under it, and events are released after it is let go).

#include <cstddef>
#include <memory>
#include <vector>

namespace Marvane::Orvalis::Logging {
class QBKeyValueEvent;
}

namespace Marvane::Orvalis::Analytics {

class __attribute__((visibility("default"))) QBAnalyticsLog {
public:
    static constexpr std::size_t kMaxActions = 4096;

    static bool isInitialized();
    // Takes ownership of the event; a null event is ignored.
    static void addUnencryptedAction(Logging::QBKeyValueEvent* event);

    // Host side: start recording; stop recording and release every kept event.
    static void initialize();
    static void shutdown();
    // The kept events in the order they came; the list is emptied.
    static std::vector<std::unique_ptr<Logging::QBKeyValueEvent>> takeActions();

    QBAnalyticsLog() = delete;
};

} // namespace Marvane::Orvalis::Analytics
