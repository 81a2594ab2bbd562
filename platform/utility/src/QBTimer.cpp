/*
 * Measures elapsed time on the steady clock, so changes to the system time do not disturb it;
 * timing runs from construction or the latest start(), and reading it stops nothing.
 */
#include <utility/QBTimer.h>

#include <charconv>
#include <string>

QBTimer::QBTimer() : m_start(std::chrono::steady_clock::now())
{
}

void QBTimer::start()
{
    m_start = std::chrono::steady_clock::now();
}

double QBTimer::getElapsedTimeInMilliSec() const
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_start).count();
}

QBString QBTimer::printElapsedTime(const QBString& text) const
{
    std::wstring message = text.wstring();
    const bool hadLineEnd = !message.empty() && message.back() == L'\n';
    if (hadLineEnd) {
        message.pop_back();
    }
    char number[64];
    // to_chars ignores the locale and writes no terminator, so the append below stops at
    // result.ptr.
    const auto result = std::to_chars(number, number + sizeof number, getElapsedTimeInMilliSec(),
                                      std::chars_format::fixed, 3);
    message += L" took ";
    message.append(number, result.ptr);
    message += L" ms";
    if (hadLineEnd) {
        message.push_back(L'\n');
    }
    return QBString(std::move(message));
}
