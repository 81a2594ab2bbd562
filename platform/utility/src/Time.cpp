/*
 * Gives wall-clock milliseconds since the epoch, fraction included; adjusting the system clock can
 * move it backwards.
 */
#include <utility/Time.h>

#include <chrono>

namespace Time {

double getTimeSinceEpochinMilliSec()
{
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double, std::milli>(sinceEpoch).count();
}

} // namespace Time
