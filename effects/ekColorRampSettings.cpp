#include "effects/internal/ColorRampSettingsStore.h"
#include <tessaline/effects/ekColorRamp.h>

#include <memory>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

// The backup slot, empty at start. Only the host's drawing thread reaches it.
std::unique_ptr<ekColorRampSettings> g_backupSettings;

} // namespace

ekColorRampSettings& ekColorRampSettings::instance()
{
    // Made (with its defaults, by the constructor) on first use and deliberately never destroyed:
    // a host's ramp used from a static destructor still finds it. Only the host's drawing thread
    // reaches it.
    static ekColorRampSettings* const live = new ekColorRampSettings();
    return *live;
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

namespace ColorRampSettingsStore {

const ekColorRampSettings* backupRecord()
{
    return g_backupSettings.get();
}

void storeBackup()
{
    // The copy is made before the old one goes, so a failed allocation keeps the earlier backup.
    auto copy = std::make_unique<ekColorRampSettings>(ekColorRampSettings::instance());
    g_backupSettings = std::move(copy);
}

bool restoreBackup()
{
    if (!g_backupSettings) {
        return false;
    }
    // Assigned into the live object rather than replacing it, so no reference to the live
    // record can dangle.
    ekColorRampSettings::instance() = *g_backupSettings;
    g_backupSettings.reset();
    return true;
}

void discardBackup()
{
    g_backupSettings.reset();
}

void resetProcessState()
{
    ekColorRampSettings::instance().reset();
    g_backupSettings.reset();
}

} // namespace ColorRampSettingsStore

} // namespace Marvane::Tessaline::SDK::Engine
