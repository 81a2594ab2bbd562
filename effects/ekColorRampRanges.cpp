// The colour ramp's ranges and modes, kept in the shared record, and its edit transaction.

#include "effects/internal/ColorRampCommon.h"
#include "effects/internal/ColorRampSettingsStore.h"
#include <tessaline/effects/ekColorRamp.h>

#include <algorithm>
#include <new>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

using ColorRampCommon::kNoSelection;
using ColorRampCommon::logError;
using ColorRampCommon::settings;

// setRangeMinMax accepts heights strictly inside (-kRangeLimit, kRangeLimit).
constexpr double kRangeLimit = 1000000.0;

} // namespace

// Writes to whichever pair the elevation flag selects at the moment of the call and leaves the
// other pair alone. Nothing checks the value against the end or a limit. After a reset,
// setRangeStart(10) turns the elevation range 0 to 300 into 10 to 300, while intensity stays 0 to
// 100.
void ekColorRamp::setRangeStart(double value)
{
    ekColorRampSettings& shared = settings();
    (shared.isElevationMode ? shared.elevationRangeStart : shared.intensityRangeStart) = value;
}

void ekColorRamp::setRangeEnd(double value)
{
    ekColorRampSettings& shared = settings();
    (shared.isElevationMode ? shared.elevationRangeEnd : shared.intensityRangeEnd) = value;
}

// Follows the flag at each call, so a mode switch alone can change the answer: after a reset
// getRangeEnd() gives 300, and 100 once elevation mode is off.
double ekColorRamp::getRangeStart() const
{
    const ekColorRampSettings& shared = settings();
    return shared.isElevationMode ? shared.elevationRangeStart : shared.intensityRangeStart;
}

double ekColorRamp::getRangeEnd() const
{
    const ekColorRampSettings& shared = settings();
    return shared.isElevationMode ? shared.elevationRangeEnd : shared.intensityRangeEnd;
}

// Reaches the elevation pair in either mode. The value lasts until the next accepted
// setRangeMinMax, which overwrites both elevation ends.
void ekColorRamp::setElevationRangeStart(double value)
{
    settings().elevationRangeStart = value;
}

void ekColorRamp::setElevationRangeEnd(double value)
{
    settings().elevationRangeEnd = value;
}

double ekColorRamp::getElevationRangeStart() const
{
    return settings().elevationRangeStart;
}

double ekColorRamp::getElevationRangeEnd() const
{
    return settings().elevationRangeEnd;
}

void ekColorRamp::setIntensityRangeStart(double value)
{
    settings().intensityRangeStart = value;
}

void ekColorRamp::setIntensityRangeEnd(double value)
{
    settings().intensityRangeEnd = value;
}

double ekColorRamp::getIntensityRangeStart() const
{
    return settings().intensityRangeStart;
}

double ekColorRamp::getIntensityRangeEnd() const
{
    return settings().intensityRangeEnd;
}

void ekColorRamp::setRangeMin(double value)
{
    settings().rangeMin = value;
}

void ekColorRamp::setRangeMax(double value)
{
    settings().rangeMax = value;
}

double ekColorRamp::getRangeMin() const
{
    return settings().rangeMin;
}

double ekColorRamp::getRangeMax() const
{
    return settings().rangeMax;
}

// Merges one height extent into the shared range. A rejected pair returns before any write, so
// range, selection and flag all stay as they were.
void ekColorRamp::setRangeMinMax(double min, double max)
{
    // Written so that a NaN fails the test.
    const auto inside = [](double v) { return v > -kRangeLimit && v < kRangeLimit; };
    if (!inside(min) || !inside(max) || min > max) {
        return;
    }
    // A flat extent is widened to keep the span above zero: 5 and 5 become 5 to 6.
    if (min == max) {
        max += 1.0;
    }
    ekColorRampSettings& shared = settings();
    // The first accepted extent after resetRangeValue replaces the range; a union would keep the
    // default 0 to 300 in it. Later extents can only widen: 50 to 80 followed by 20 to 60 gives 20
    // to 80.
    if (m_rangeMinMaxDirty) {
        shared.rangeMin = min;
        shared.rangeMax = max;
        m_rangeMinMaxDirty = false;
    } else {
        shared.rangeMin = std::min(shared.rangeMin, min);
        shared.rangeMax = std::max(shared.rangeMax, max);
    }
    // The elevation range is set to the merged range, not to this call's extent; the intensity
    // range is untouched.
    shared.elevationRangeStart = shared.rangeMin;
    shared.elevationRangeEnd = shared.rangeMax;
    m_selectionStart = kNoSelection;
    m_selectionEnd = kNoSelection;
    update();
}

// Resets the whole shared record, so labels, width, rounding and modes return to their defaults
// along with the ranges. The backup slot is not touched, so a cancel can still bring the earlier
// settings back.
void ekColorRamp::resetRangeValue()
{
    settings().reset();
    m_rangeMinMaxDirty = true;
    m_selectionStart = kNoSelection;
    m_selectionEnd = kNoSelection;
    update();
}

bool ekColorRamp::isElevationMode() const
{
    return settings().isElevationMode;
}

// Redirects the mode-dependent range methods to the other pair. No values are copied between the
// pairs, and update() is not called here.
void ekColorRamp::setIsElevationMode(bool elevationMode)
{
    settings().isElevationMode = elevationMode;
}

OUT_RANGE_POINT_DISPLAY_MODE ekColorRamp::getOutRangePointDisplayMode() const
{
    return settings().outRangePointDisplayMode;
}

void ekColorRamp::setOutRangePointDisplayMode(OUT_RANGE_POINT_DISPLAY_MODE mode)
{
    settings().outRangePointDisplayMode = mode;
}

bool ekColorRamp::isFixedStyle() const
{
    return settings().isFixedStyle;
}

void ekColorRamp::setIsFixedStyle(bool fixedStyle)
{
    settings().isFixedStyle = fixedStyle;
}

// Opens an edit that cancel() undoes or save() keeps. There is one slot, so a second backup
// replaces the first and edits do not nest.
void ekColorRamp::backup()
{
    try {
        ColorRampSettingsStore::storeBackup();
    } catch (const std::bad_alloc&) {
        logError(L"ekColorRamp::backup(): out of memory; the backup slot keeps what it held");
    }
}

void ekColorRamp::cancel()
{
    try {
        ColorRampSettingsStore::restoreBackup();
    } catch (const std::bad_alloc&) {
        // The label copy failed before the slot was emptied, so a later cancel can try again.
        logError(L"ekColorRamp::cancel(): out of memory; the backup was not restored and stays in its slot");
    }
    // Runs on every path, including an empty slot or a failed restore.
    update();
}

// Edits go straight into the live record, so keeping them means just dropping the copy; a cancel
// after this finds nothing to restore.
void ekColorRamp::save()
{
    ColorRampSettingsStore::discardBackup();
}

} // namespace Marvane::Tessaline::SDK::Engine
