#pragma once

// The base of loggable records: each carries the UTC time of its construction (to the
// microsecond, ISO 8601 extended text) and a thread id (always "0").

#include <tessaline/Export.h>

#include <memory>
#include <string>
#include <vector>

namespace Marvane::Orvalis::IO {
class QBKeyValueSink;
}

namespace Marvane::Orvalis::Logging {

class TESSALINE_ENGINE_API QBLoggableEvent {
public:
    virtual ~QBLoggableEvent();
    virtual std::wstring getName() const = 0;
    // "timestamp" and "threadId".
    virtual std::vector<std::wstring> getKeys() const;
    // The time stamp and then the thread id, through the sink's text setter.
    virtual void writeValues(IO::QBKeyValueSink& sink) const;

    const std::wstring& getTimeStamp() const;
    const std::wstring& getThreadId() const;

protected:
    QBLoggableEvent();
    QBLoggableEvent(const QBLoggableEvent&) = delete;
    QBLoggableEvent& operator=(const QBLoggableEvent&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace Marvane::Orvalis::Logging
