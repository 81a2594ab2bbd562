/*
 * Gives the colour ramp code its defined float-to-integer conversions, its error logging and its
 * access to the shared settings record.
 */
#include "effects/internal/ColorRampCommon.h"

#include <tessaline/effects/ekColorRamp.h>

#include <utility/QBLog.h>

#include <cmath>
#include <limits>
#include <string>

namespace Marvane::Tessaline::SDK::Engine::ColorRampCommon {

std::int32_t truncateToInt32(float value)
{
    // NaN compares false with both limits, so without this test it would reach the cast, which is
    // undefined for it.
    if (std::isnan(value)) {
        return 0;
    }
    // 2^31 is exact in single precision; every float below it truncates into the range.
    constexpr float kTwoTo31 = 2147483648.0f;
    if (value >= kTwoTo31) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (value <= -kTwoTo31) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(value);
}

std::int32_t truncateToInt32(double value)
{
    if (std::isnan(value)) {
        return 0;
    }
    // Every double above -2^31 - 1 and below 2^31 truncates into the range.
    if (value >= 2147483648.0) {
        return std::numeric_limits<std::int32_t>::max();
    }
    // One lower than the float version's limit, because a double can hold -2147483648.5, which
    // still truncates to a valid -2147483648.
    if (value <= -2147483649.0) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(value);
}

// Wraps instead of clamping: 300 gives 44 and -1 gives 255.
unsigned char componentByte(float value)
{
    return static_cast<unsigned char>(static_cast<std::uint32_t>(truncateToInt32(value)) & 0xFFu);
}

void logError(const wchar_t* text)
{
    QBLog::getLogFile()->addMessage(std::wstring(L"Error --> ") + text, true);
}

ekColorRampSettings& settings()
{
    return ekColorRampSettings::instance();
}

} // namespace Marvane::Tessaline::SDK::Engine::ColorRampCommon
