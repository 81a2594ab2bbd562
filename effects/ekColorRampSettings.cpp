#include <tessaline/ekColorRamp.h>

#include <memory>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

// The live record, made on first use. Only the host's drawing thread reaches it.
std::unique_ptr<ekColorRampSettings> g_liveSettings;

} // namespace

ekColorRampSettings& ekColorRampSettings::instance()
{
    if (!g_liveSettings) {
        g_liveSettings = std::make_unique<ekColorRampSettings>();
        g_liveSettings->reset();
    }
    return *g_liveSettings;
}

ekColorRampSettings::ekColorRampSettings()
{
    reset();
}

ekColorRampSettings::ekColorRampSettings(const ekColorRampSettings& other) = default;

ekColorRampSettings& ekColorRampSettings::operator=(const ekColorRampSettings& other) = default;

ekColorRampSettings::~ekColorRampSettings() = default;

void ekColorRampSettings::reset()
{
    labels.clear();
    // The inner stops are single-precision values widened to double (0.33000001311302185 and
    // 0.6600000262260437), as every label created from single precision.
    labels.push_back(0.0);
    labels.push_back(static_cast<double>(0.33f));
    labels.push_back(static_cast<double>(0.66f));
    labels.push_back(1.0);
    labelRounding = 1;
    rampWidth = 2048;
    intensityRangeStart = 0.0;
    intensityRangeEnd = 100.0;
    elevationRangeStart = 0.0;
    elevationRangeEnd = 300.0;
    outRangePointDisplayMode = OUT_RANGE_POINT_DISPLAY_RAMP_COLOR;
    isFixedStyle = true;
    isElevationMode = true;
    rangeMax = 300.0;
    rangeMin = 0.0;
}

} // namespace Marvane::Tessaline::SDK::Engine
