#pragma once

// A stopwatch on the monotonic clock. It starts when it is made; start() restarts it.

#include <common/QBString.h>

#include <chrono>

class QBTimer {
public:
    QBTimer();

    void start();
    // Milliseconds since the last start (or since construction).
    double getElapsedTimeInMilliSec() const;

    // A log message for the time taken so far: the text without its final line end, then
    // " took <milliseconds, three decimals> ms", then the text's line end again when it had one.
    QBString printElapsedTime(const QBString& text) const;

private:
    std::chrono::steady_clock::time_point m_start;
};
