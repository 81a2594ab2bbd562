/*
 * Stamps an event with the UTC time of its construction and the fixed thread id text "0", then
 * offers both through getters and as key-value entries. Both values are set in the constructor and
 * not changed afterwards here.
 */
#include <tessaline/filters/QBKeyValueSink.h>
#include <tessaline/filters/QBLoggableEvent.h>

#include <boost/date_time/posix_time/posix_time.hpp>

namespace Marvane::Orvalis::Logging {

struct QBLoggableEvent::Impl {
    std::wstring timeStamp;
    std::wstring threadId;
};

namespace {

std::wstring currentUtcTimeStamp()
{
    try {
        // Gives text such as 2024-01-31T13:05:09.123456; the fraction is left out when it is zero.
        return boost::posix_time::to_iso_extended_wstring(
            boost::posix_time::microsec_clock::universal_time());
    } catch (...) {
        // The clock or the formatting failed: an empty stamp rather than an exception out of a
        // constructor the host calls.
        return std::wstring();
    }
}

} // namespace

QBLoggableEvent::QBLoggableEvent() : m_impl(std::make_unique<Impl>(Impl{currentUtcTimeStamp(), L"0"}))
{
}

QBLoggableEvent::~QBLoggableEvent() = default;

std::vector<std::wstring> QBLoggableEvent::getKeys() const
{
    // These keys match the names and order used by writeValues(), so change both together.
    return {L"timestamp", L"threadId"};
}

void QBLoggableEvent::writeValues(IO::QBKeyValueSink& sink) const
{
    sink.setString(L"timestamp", m_impl->timeStamp);
    sink.setString(L"threadId", m_impl->threadId);
}

const std::wstring& QBLoggableEvent::getTimeStamp() const
{
    return m_impl->timeStamp;
}

const std::wstring& QBLoggableEvent::getThreadId() const
{
    return m_impl->threadId;
}

} // namespace Marvane::Orvalis::Logging
