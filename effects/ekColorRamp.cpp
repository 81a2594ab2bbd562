#include "effects/internal/ColorRampSettingsStore.h"
#include <tessaline/effects/ekColorRamp.h>
#include <tessaline/projectfile/CqmpElements.h>

#include <utility/QBLog.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

constexpr int kMaxColorNodes = 50;
constexpr int kMaxLabels = 50;
constexpr int kMaxRampWidth = 2048;
// The element has exactly this many colour and label slots.
constexpr int kSavedSlots = 50;
// The selection span's value for "none".
constexpr int kNoSelection = -1000000;
// setRangeMinMax accepts heights strictly inside (-kRangeLimit, kRangeLimit).
constexpr double kRangeLimit = 1000000.0;
// At this width every band of the baked texture is flat.
constexpr int kFlatBandWidth = 512;

// Truncation toward zero. Components are meant to lie in 0 to 255 and texel indices in the
// texture, but a caller may store any value; those outside the int32 range saturate and NaN gives
// 0, so the conversion stays defined.
std::int32_t truncateToInt32(float value)
{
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
    if (value <= -2147483649.0) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(value);
}

// A texel component is the low 8 bits of the value truncated toward zero.
unsigned char componentByte(float value)
{
    return static_cast<unsigned char>(static_cast<std::uint32_t>(truncateToInt32(value)) & 0xFFu);
}

void logFailure(const wchar_t* text)
{
    QBLog::getLogFile()->addMessage(std::wstring(L"Error --> ") + text, true);
}

template <auto Adder>
void addColorSlot(CqmpColors& colors, const ekColorRampIndex& node)
{
    auto* slot = (colors.*Adder)();
    slot->setR(truncateToInt32(node.r));
    slot->setG(truncateToInt32(node.g));
    slot->setB(truncateToInt32(node.b));
    slot->setSolid(node.solid ? 1 : 0);
    slot->setT(static_cast<double>(node.position));
}

template <auto Adder>
void addLabelSlot(CqmpLabels& labels, double fraction)
{
    (labels.*Adder)()->setValue(fraction);
}

// Every slot is a class of its own, so slot N is reached through a table of its adders. The slot
// numbers follow the tags: "0" and then N in decimal without leading zeros.
// clang-format off
#define TESSALINE_RAMP_SLOT_NUMBERS(X)                                                   \
    X(00)  X(01)  X(02)  X(03)  X(04)  X(05)  X(06)  X(07)  X(08)  X(09)                 \
    X(010) X(011) X(012) X(013) X(014) X(015) X(016) X(017) X(018) X(019)                \
    X(020) X(021) X(022) X(023) X(024) X(025) X(026) X(027) X(028) X(029)                \
    X(030) X(031) X(032) X(033) X(034) X(035) X(036) X(037) X(038) X(039)                \
    X(040) X(041) X(042) X(043) X(044) X(045) X(046) X(047) X(048) X(049)
// clang-format on

#define TESSALINE_COLOR_SLOT(N) &addColorSlot<&CqmpColors::addColor_##N>,
#define TESSALINE_LABEL_SLOT(N) &addLabelSlot<&CqmpLabels::addLabel_##N>,

using ColorSlotAdder = void (*)(CqmpColors&, const ekColorRampIndex&);
using LabelSlotAdder = void (*)(CqmpLabels&, double);

constexpr ColorSlotAdder kColorSlotAdders[] = {TESSALINE_RAMP_SLOT_NUMBERS(TESSALINE_COLOR_SLOT)};
constexpr LabelSlotAdder kLabelSlotAdders[] = {TESSALINE_RAMP_SLOT_NUMBERS(TESSALINE_LABEL_SLOT)};

#undef TESSALINE_LABEL_SLOT
#undef TESSALINE_COLOR_SLOT
#undef TESSALINE_RAMP_SLOT_NUMBERS

static_assert(std::size(kColorSlotAdders) == kSavedSlots, "one adder per colour slot");
static_assert(std::size(kLabelSlotAdders) == kSavedSlots, "one adder per label slot");

ekColorRampSettings& settings()
{
    return ekColorRampSettings::instance();
}

} // namespace

ekColorRamp::ekColorRamp(const std::wstring& name) : m_name(name)
{
    ekColorRampSettings& shared = settings();
    shared.labelRounding = 1;
    shared.rampWidth = kMaxRampWidth;
    m_rampType = 1;
    // Without nodes the bake is black whatever the record holds, so one bake after the width is
    // set stands for the bakes after the width and after the type.
    update();
    shared.isFixedStyle = true;
    shared.isElevationMode = true;
    shared.intensityRangeStart = 0.0;
    shared.intensityRangeEnd = 100.0;
    shared.elevationRangeStart = 0.0;
    shared.elevationRangeEnd = 300.0;
    shared.outRangePointDisplayMode = OUT_RANGE_POINT_DISPLAY_RAMP_COLOR;
}

ekColorRamp::~ekColorRamp() = default;

void ekColorRamp::addColorNode(const ekColorRampIndex& node)
{
    if (static_cast<int>(m_colorNodes.size()) < kMaxColorNodes) {
        m_colorNodes.push_back(node);
    }
}

void ekColorRamp::addColorNode(float r, float g, float b, bool solid, float position)
{
    addColorNode(ekColorRampIndex(r, g, b, solid, position));
}

int ekColorRamp::getNumColors() const
{
    return static_cast<int>(m_colorNodes.size());
}

ekColorRampIndex* ekColorRamp::getColorRampIndexAt(int i)
{
    if (i < 0 || i >= getNumColors()) {
        return nullptr;
    }
    return &m_colorNodes[static_cast<std::size_t>(i)];
}

void ekColorRamp::setName(const std::wstring& name)
{
    m_name = name;
}

const std::wstring& ekColorRamp::getName() const
{
    return m_name;
}

int ekColorRamp::getRampType() const
{
    return m_rampType;
}

int ekColorRamp::getRampWidth() const
{
    return settings().rampWidth;
}

int ekColorRamp::getMaxRampWidth()
{
    return kMaxRampWidth;
}

// The texture is one row of W texels. The current mode's range occupies texels startIdx to endIdx:
// in elevation mode the elevation pair measured on the scale rangeMin (texel 0) to rangeMax
// (texel W - 1), in intensity mode the intensity pair in percent of the row. A node at position p
// sits at texel (1 - p) x (endIdx - startIdx) + startIdx, so position 1 lands on startIdx and
// position 0 on endIdx. Each pair of neighbouring nodes blends linearly between their texels (or
// is flat, in the higher node's colour, when the lower node is solid or W is 512); texels beyond
// the outermost nodes take the colour of the nearer end node. Nodes are expected in ascending
// position; a pair whose texels come in the wrong order writes nothing.
void ekColorRamp::update()
{
    const ekColorRampSettings& shared = settings();
    const int width = shared.rampWidth;
    if (width < 2) {
        return;
    }
    const std::int64_t last = width - 1;

    std::vector<unsigned char> baked;
    try {
        baked.assign(static_cast<std::size_t>(width) * 3, 0);
    } catch (const std::bad_alloc&) {
        logFailure(L"ekColorRamp::update(): out of memory; the colour ramp keeps its previous texture");
        return;
    }
    if (m_colorNodes.empty()) {
        m_textureData.swap(baked);
        return;
    }

    // Truncated toward zero in double precision; a range of zero height (or a NaN) saturates
    // instead of being undefined, and the loops below stay inside the row whatever the span.
    std::int32_t startIdx = 0;
    std::int32_t endIdx = 0;
    if (shared.isElevationMode) {
        const double heightSpan = shared.rangeMax - shared.rangeMin;
        startIdx = truncateToInt32((shared.elevationRangeStart - shared.rangeMin) *
                                   static_cast<double>(last) / heightSpan);
        endIdx = truncateToInt32((shared.elevationRangeEnd - shared.rangeMin) * static_cast<double>(last) /
                                 heightSpan);
    } else {
        startIdx = truncateToInt32(static_cast<double>(last) * shared.intensityRangeStart / 100.0);
        endIdx = truncateToInt32(static_cast<double>(last) * shared.intensityRangeEnd / 100.0);
    }
    // In single precision, truncated toward zero.
    const float texelSpan = static_cast<float>(std::int64_t{endIdx} - startIdx);
    const auto texelOf = [&](float position) -> std::int64_t {
        return truncateToInt32((1.0f - position) * texelSpan + static_cast<float>(startIdx));
    };
    const auto put = [&](std::int64_t i, float r, float g, float b) {
        if (i < 0 || i > last) {
            return;
        }
        unsigned char* texel = &baked[static_cast<std::size_t>(i) * 3];
        texel[0] = componentByte(r);
        texel[1] = componentByte(g);
        texel[2] = componentByte(b);
    };
    const auto putNode = [&](std::int64_t i, const ekColorRampIndex& node) {
        put(i, node.r, node.g, node.b);
    };

    const ekColorRampIndex& lowNode = m_colorNodes.front();
    const ekColorRampIndex& highNode = m_colorNodes.back();
    const std::int64_t highTexel = texelOf(highNode.position);
    const std::int64_t lowTexel = texelOf(lowNode.position);

    // Texels that the steps below leave unwritten: below the highest node's texel its colour,
    // above the lowest node's texel that one's; a gap between them (only unsorted nodes leave
    // one) takes the nearer of the two.
    for (std::int64_t i = 0; i <= last; ++i) {
        if (i < highTexel) {
            putNode(i, highNode);
        } else if (i > lowTexel) {
            putNode(i, lowNode);
        } else {
            putNode(i, i - highTexel <= lowTexel - i ? highNode : lowNode);
        }
    }

    // Below the range: the highest node's colour.
    if (startIdx > 0) {
        for (std::int64_t i = 0; i <= std::min<std::int64_t>(startIdx, last); ++i) {
            putNode(i, highNode);
        }
    }

    // Node k and the next lower node k - 1 span texels a to b. Only the part inside the row is
    // visited; t is still measured over the whole span.
    for (std::size_t k = m_colorNodes.size() - 1; k >= 1; --k) {
        const ekColorRampIndex& upper = m_colorNodes[k];
        const ekColorRampIndex& lower = m_colorNodes[k - 1];
        const std::int64_t a = texelOf(upper.position);
        const std::int64_t b = texelOf(lower.position);
        if (a > b) {
            continue;
        }
        const bool flat = lower.solid || width == kFlatBandWidth;
        for (std::int64_t i = std::max<std::int64_t>(a, 0); i <= std::min(b, last); ++i) {
            if (flat || b == a) {
                putNode(i, upper);
                continue;
            }
            const float t = static_cast<float>(i - a) / static_cast<float>(b - a);
            if (t <= 0.0f) {
                putNode(i, upper);
            } else if (t >= 1.0f) {
                putNode(i, lower);
            } else {
                put(i, upper.r + (lower.r - upper.r) * t, upper.g + (lower.g - upper.g) * t,
                    upper.b + (lower.b - upper.b) * t);
            }
        }
    }

    // Above the range: the lowest node's colour.
    if (endIdx < last) {
        for (std::int64_t i = std::max<std::int64_t>(endIdx, 0); i <= last; ++i) {
            putNode(i, lowNode);
        }
    }

    m_textureData.swap(baked);
}

unsigned char* ekColorRamp::getTextureData()
{
    return m_textureData.data();
}

bool ekColorRamp::getColorAt(int i, unsigned char& r, unsigned char& g, unsigned char& b) const
{
    // Another ramp may have changed the shared width since this texture was baked.
    const bool inside =
        i >= 0 && i < settings().rampWidth && static_cast<std::size_t>(i) < m_textureData.size() / 3;
    if (!inside) {
        r = g = b = 0;
        return false;
    }
    const unsigned char* texel = &m_textureData[static_cast<std::size_t>(i) * 3];
    r = texel[0];
    g = texel[1];
    b = texel[2];
    return true;
}

void ekColorRamp::setRepeatHeight(float height)
{
    m_repeatHeight = height;
}

float ekColorRamp::getRepeatHeight() const
{
    return m_repeatHeight;
}

void ekColorRamp::setSelectionRange(int start, int end)
{
    m_selectionStart = start;
    m_selectionEnd = end;
}

int ekColorRamp::getSelectionStart() const
{
    return m_selectionStart;
}

int ekColorRamp::getSelectionEnd() const
{
    return m_selectionEnd;
}

void ekColorRamp::setRangeRelative(bool relative)
{
    m_rangeRelative = relative;
}

bool ekColorRamp::isRangeRelative() const
{
    return m_rangeRelative;
}

bool ekColorRamp::isRangeMinMaxDirty() const
{
    return m_rangeMinMaxDirty;
}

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

void ekColorRamp::setRangeMinMax(double min, double max)
{
    // Written so that a NaN fails the test.
    const auto inside = [](double v) { return v > -kRangeLimit && v < kRangeLimit; };
    if (!inside(min) || !inside(max) || min > max) {
        return;
    }
    if (min == max) {
        max += 1.0;
    }
    ekColorRampSettings& shared = settings();
    if (m_rangeMinMaxDirty) {
        shared.rangeMin = min;
        shared.rangeMax = max;
        m_rangeMinMaxDirty = false;
    } else {
        shared.rangeMin = std::min(shared.rangeMin, min);
        shared.rangeMax = std::max(shared.rangeMax, max);
    }
    shared.elevationRangeStart = shared.rangeMin;
    shared.elevationRangeEnd = shared.rangeMax;
    m_selectionStart = kNoSelection;
    m_selectionEnd = kNoSelection;
    update();
}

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

void ekColorRamp::addLabelNode(double fraction)
{
    std::vector<double>& labels = settings().labels;
    if (static_cast<int>(labels.size()) >= kMaxLabels) {
        return;
    }
    labels.insert(std::upper_bound(labels.begin(), labels.end(), fraction), fraction);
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

void ekColorRamp::setLabelRounding(int rounding)
{
    settings().labelRounding = rounding;
}

int ekColorRamp::getLabelRounding() const
{
    return settings().labelRounding;
}

void ekColorRamp::backup()
{
    try {
        ColorRampSettingsStore::storeBackup();
    } catch (const std::bad_alloc&) {
        logFailure(L"ekColorRamp::backup(): out of memory; the backup slot keeps what it held");
    }
}

void ekColorRamp::cancel()
{
    try {
        ColorRampSettingsStore::restoreBackup();
    } catch (const std::bad_alloc&) {
        // The label copy failed before the slot was emptied, so a later cancel can try again.
        logFailure(
            L"ekColorRamp::cancel(): out of memory; the backup was not restored and stays in its slot");
    }
    update();
}

void ekColorRamp::save()
{
    ColorRampSettingsStore::discardBackup();
}

void ekColorRamp::onSave(CqmpActiveColorRamp* element) const
{
    if (element == nullptr) {
        QBLog::getLogFile()->addMessage(
            L"Error --> ekColorRamp::onSave(): expected an ActiveColorRamp element, got null", true);
        return;
    }
    try {
        // The add order differs from the element's field order; it is the order of the saved tree.
        element->addInterpolation()->setValue(getRampType());
        element->addWidth()->setValue(getRampWidth());
        element->addName()->setValue(getName());
        element->addLabelRounding()->setValue(getLabelRounding());
        element->addIntensityRangeStart()->setValue(getIntensityRangeStart());
        element->addIntensityRangeEnd()->setValue(getIntensityRangeEnd());
        element->addElevationRangeStart()->setValue(getElevationRangeStart());
        element->addElevationRangeEnd()->setValue(getElevationRangeEnd());
        element->addRangeMax()->setValue(getRangeMax());
        element->addRangeMin()->setValue(getRangeMin());
        element->addDisplayMode()->setValue(static_cast<std::int32_t>(getOutRangePointDisplayMode()));
        element->addIsFixedStyle()->setValue(isFixedStyle() ? 1 : 0);

        const int colorCount = getNumColors();
        element->addNumColors()->setValue(colorCount);
        CqmpColors* colors = element->addColors();
        for (int n = 0; n < std::min(colorCount, kSavedSlots); ++n) {
            kColorSlotAdders[n](*colors, m_colorNodes[static_cast<std::size_t>(n)]);
        }

        const int labelCount = getNumLabels();
        element->addNumLabels()->setValue(labelCount);
        CqmpLabels* labels = element->addLabels();
        for (int n = 0; n < std::min(labelCount, kSavedSlots); ++n) {
            kLabelSlotAdders[n](*labels, getLabelPos(n));
        }
    } catch (const std::bad_alloc&) {
        // An adder that cannot grow its list frees its new child, so the element stays a valid,
        // shorter tree.
        QBLog::getLogFile()->addMessage(
            L"Error --> ekColorRamp::onSave(): out of memory; the colour ramp was saved incompletely", true);
    }
}

} // namespace Marvane::Tessaline::SDK::Engine
