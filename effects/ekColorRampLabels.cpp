// The colour ramp's label stops, kept in the shared record: fractions of the current mode's range,
// ascending, at most 50.

#include "effects/internal/ColorRampCommon.h"
#include <tessaline/effects/ekColorRamp.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

using ColorRampCommon::kMaxLabels;
using ColorRampCommon::logError;
using ColorRampCommon::settings;

// Labels of a fixed style may differ from the even spacing by this much.
constexpr double kFixedStyleTolerance = 0.01;

// Label j of m evenly spaced labels (0 to m - 1), computed in single precision as every label
// made from a float.
double evenlySpaced(int j, int m)
{
    return static_cast<double>(static_cast<float>(j) / static_cast<float>(m - 1));
}

// Removes label i (valid) and, in the fixed style with three or more left, spaces the inner ones
// evenly again. Erasing from a vector does not allocate.
void removeLabel(std::vector<double>& labels, std::size_t i, bool fixedStyle)
{
    labels.erase(labels.begin() + static_cast<std::ptrdiff_t>(i));
    const int m = static_cast<int>(labels.size());
    if (fixedStyle && m >= 3) {
        for (int j = 1; j <= m - 2; ++j) {
            labels[static_cast<std::size_t>(j)] = evenlySpaced(j, m);
        }
    }
}

} // namespace

void ekColorRamp::addLabelNode(double fraction)
{
    std::vector<double>& labels = settings().labels;
    if (static_cast<int>(labels.size()) >= kMaxLabels) {
        return;
    }
    try {
        labels.insert(std::upper_bound(labels.begin(), labels.end(), fraction), fraction);
    } catch (const std::bad_alloc&) {
        logError(L"ekColorRamp::addLabelNode(): out of memory; the label was not added");
    }
}

bool ekColorRamp::removeLabelNode(int i)
{
    ekColorRampSettings& shared = settings();
    if (i < 0 || i >= static_cast<int>(shared.labels.size())) {
        return false;
    }
    removeLabel(shared.labels, static_cast<std::size_t>(i), shared.isFixedStyle);
    return true;
}

void ekColorRamp::clearLabels()
{
    settings().labels.clear();
}

int ekColorRamp::getNumLabels() const
{
    return static_cast<int>(settings().labels.size());
}

double ekColorRamp::getLabelPos(int i) const
{
    const std::vector<double>& labels = settings().labels;
    if (i < 0 || i >= static_cast<int>(labels.size())) {
        return 0.0;
    }
    return labels[static_cast<std::size_t>(i)];
}

double ekColorRamp::getLabelValue(int i, bool relative) const
{
    const ekColorRampSettings& shared = settings();
    if (i < 0 || i >= static_cast<int>(shared.labels.size())) {
        return 0.0;
    }
    const double fraction = shared.labels[static_cast<std::size_t>(i)];
    if (relative) {
        return shared.intensityRangeStart +
               (shared.intensityRangeEnd - shared.intensityRangeStart) * fraction;
    }
    return shared.elevationRangeStart + (shared.elevationRangeEnd - shared.elevationRangeStart) * fraction;
}

double ekColorRamp::getLabelValue(int i) const
{
    return getLabelValue(i, m_rangeRelative);
}

// Label j stands for the value v(j) = S + label j x (E - S) on the current mode's pair (S, E).
// Moving the first label makes `value` the new start and re-expresses the labels above it over
// (value, E); moving the last makes it the new end over (S, value); labels that the move passes
// are dropped. An inner label only moves within the pair. Comparisons are written so that a NaN
// value is refused.
void ekColorRamp::setLabelNodeValue(int i, double value)
{
    ekColorRampSettings& shared = settings();
    std::vector<double>& labels = shared.labels;
    const int count = static_cast<int>(labels.size());
    if (i < 0 || i >= count) {
        return;
    }
    const bool elevation = shared.isElevationMode;
    const double start = elevation ? shared.elevationRangeStart : shared.intensityRangeStart;
    const double end = elevation ? shared.elevationRangeEnd : shared.intensityRangeEnd;
    const double lowerBound = elevation ? shared.rangeMin : 0.0;
    const double upperBound = elevation ? shared.rangeMax : 100.0;
    const auto valueOf = [&](double fraction) { return start + fraction * (end - start); };

    try {
        if (i == 0) {
            if (!(value >= lowerBound && value < end)) {
                return;
            }
            std::vector<double> moved{0.0};
            for (int j = 1; j < count; ++j) {
                const double v = valueOf(labels[static_cast<std::size_t>(j)]);
                if (v > value) {
                    moved.push_back((v - value) / (end - value));
                }
            }
            labels.swap(moved);
            setRangeStart(value);
            update();
            return;
        }
        if (i == count - 1) {
            if (!(value <= upperBound && value > start)) {
                return;
            }
            std::vector<double> moved;
            for (int j = 0; j < count - 1; ++j) {
                const double v = valueOf(labels[static_cast<std::size_t>(j)]);
                if (v < value) {
                    moved.push_back((v - start) / (value - start));
                }
            }
            moved.push_back(1.0);
            labels.swap(moved);
            setRangeEnd(value);
            update();
            return;
        }
    } catch (const std::bad_alloc&) {
        logError(L"ekColorRamp::setLabelNodeValue(): out of memory; the labels and the range are unchanged");
        return;
    }
    if (!(value > start && value < end)) {
        return;
    }
    // One removed, one inserted: the count does not grow, so the insertion cannot allocate.
    removeLabel(labels, static_cast<std::size_t>(i), shared.isFixedStyle);
    addLabelNode((value - start) / (end - start));
}

void ekColorRamp::setLabelRounding(int rounding)
{
    settings().labelRounding = rounding;
}

int ekColorRamp::getLabelRounding() const
{
    return settings().labelRounding;
}

// Evenly spaced labels satisfy label j = j / (c - 1), that is (c - 1) x label j / j = 1. The first
// and the last label are not examined, so two or fewer labels always count as fixed.
void ekColorRamp::detectFixedStyle()
{
    ekColorRampSettings& shared = settings();
    const std::vector<double>& labels = shared.labels;
    const int c = static_cast<int>(labels.size());
    for (int j = 1; j <= c - 2; ++j) {
        const double ratio = (c - 1) * labels[static_cast<std::size_t>(j)] / j;
        if (!(std::abs(ratio - 1.0) <= kFixedStyleTolerance)) {
            shared.isFixedStyle = false;
            return;
        }
    }
    shared.isFixedStyle = true;
}

} // namespace Marvane::Tessaline::SDK::Engine
