/*
 * Registers an observer on the shared log that appends each message to a vector under a mutex; the
 * readers take the same mutex and answer copies or a count.
 */
#include "support/LogCapture.h"

#include <algorithm>

namespace tessaline::test {

LogCapture::LogCapture()
{
    m_observer = QBLog::getLogFile()->addObserver([this](const QBLog::Message& message) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.push_back(message);
    });
}

LogCapture::~LogCapture()
{
    // The observer lambda holds this, so its registration has to end before m_mutex and m_messages
    // are destroyed.
    QBLog::getLogFile()->removeObserver(m_observer);
}

std::vector<QBLog::Message> LogCapture::messages() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Copied while the lock is held, so later messages don't alter the result.
    return m_messages;
}

std::vector<std::wstring> LogCapture::texts() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::wstring> out;
    out.reserve(m_messages.size());
    for (const auto& message : m_messages) {
        out.push_back(message.text);
    }
    return out;
}

std::size_t LogCapture::count(const std::wstring& text) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<std::size_t>(std::count_if(m_messages.begin(), m_messages.end(),
                                                  [&](const QBLog::Message& m) { return m.text == text; }));
}

void LogCapture::clear()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_messages.clear();
}

} // namespace tessaline::test
