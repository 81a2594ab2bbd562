#pragma once

#include <utility/QBLog.h>

#include <mutex>
#include <string>
#include <vector>

namespace tessaline::test {

// Captures the messages of the shared log from construction until destruction, in the order the
// log took them, from every thread. Tests compare the exact texts.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The captured messages with their flags and sequence numbers.
    std::vector<QBLog::Message> messages() const;
    // The captured texts alone.
    std::vector<std::wstring> texts() const;
    // How many captured messages have exactly this text.
    std::size_t count(const std::wstring& text) const;
    bool contains(const std::wstring& text) const { return count(text) > 0; }
    // Forgets what was captured so far.
    void clear();

private:
    // Guards m_messages: the log calls the observer on whichever thread adds a message.
    mutable std::mutex m_mutex;
    std::vector<QBLog::Message> m_messages;
    QBLog::ObserverId m_observer;
};

} // namespace tessaline::test
