#include <common/TextCodec.h>
#include <utility/QBLog.h>
#include <utility/StandardError.h>

#include "internal/WriteAll.h"
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// "2026-12-27T15:48:00.123Z " for the current time. Only integers are formatted, so the process
// locale cannot change the text.
std::string utcTimeStamp()
{
    const auto now = std::chrono::system_clock::now();
    const auto sinceEpochMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(sinceEpochMs / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(sinceEpochMs % 1000));
    return text;
}

// The written form of one message: one line, time-stamped when asked.
std::string lineOf(const std::wstring& text, bool timeStamped)
{
    std::string line = timeStamped ? utcTimeStamp() : std::string();
    line += TextCodec::utf8FromWide(text);
    if (line.empty() || line.back() != '\n') {
        line.push_back('\n');
    }
    return line;
}

// Set while this thread hands a message to the observers, so a message added from inside an
// observer is recognised instead of deadlocking on the log's lock.
thread_local bool t_dispatching = false;

} // namespace

struct QBLog::State {
    // Guards everything below and the order of messages: a message takes its sequence number and
    // is written to every output under it, so all outputs see the call order. Lock order: this
    // mutex, then StandardError's.
    std::mutex mutex;
    std::uint64_t nextSequence = 0;
    bool standardError = true;
    int fileFd = -1;
    ObserverId nextObserverId = 1;
    std::vector<std::pair<ObserverId, Observer>> observers;
};

QBLog::QBLog() : m_state(std::make_unique<State>())
{
}

QBLog::~QBLog()
{
    if (m_state->fileFd >= 0) {
        ::close(m_state->fileFd);
    }
}

QBLog* QBLog::getLogFile()
{
    // Made on first use and never destroyed: static destructors that log at exit stay safe.
    static QBLog* const log = new QBLog;
    return log;
}

void QBLog::addMessage(const QBString& text, bool flag)
{
    if (t_dispatching) {
        StandardError::writeUtf8(lineOf(text.wstring(), flag));
        return;
    }
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    Message message{m_state->nextSequence++, text.wstring(), flag};
    if (m_state->standardError || m_state->fileFd >= 0) {
        const std::string line = lineOf(message.text, flag);
        if (m_state->standardError) {
            StandardError::writeUtf8(line);
        }
        if (m_state->fileFd >= 0) {
            utility_internal::writeAll(m_state->fileFd, line.data(), line.size());
        }
    }
    t_dispatching = true;
    for (const auto& entry : m_state->observers) {
        try {
            entry.second(message);
        } catch (...) {
            // An observer's failure must not lose the message for the others or unwind into the
            // caller, which only wanted to log.
        }
    }
    t_dispatching = false;
}

void QBLog::setStandardErrorOutput(bool enabled)
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->standardError = enabled;
}

bool QBLog::getStandardErrorOutput() const
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->standardError;
}

bool QBLog::setOutputFile(const std::wstring& path)
{
    int fd = -1;
    if (!path.empty()) {
        const std::string native = TextCodec::utf8FromWide(path);
        fd = ::open(native.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    }
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    if (m_state->fileFd >= 0) {
        ::close(m_state->fileFd);
    }
    m_state->fileFd = fd;
    return path.empty() || fd >= 0;
}

QBLog::ObserverId QBLog::addObserver(Observer observer)
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    const ObserverId id = m_state->nextObserverId++;
    m_state->observers.emplace_back(id, std::move(observer));
    return id;
}

void QBLog::removeObserver(ObserverId id)
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    std::erase_if(m_state->observers, [id](const auto& entry) { return entry.first == id; });
}
