#pragma once

// Wall-clock time. Durations are measured with QBTimer, which is monotonic.

namespace Time {

// The current time in milliseconds since 1970-01-01 00:00 UTC.
double getTimeSinceEpochinMilliSec();

} // namespace Time
