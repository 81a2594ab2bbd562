#include <tessaline/ekColorRamp.h>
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

// Truncation toward zero. Components are meant to lie in 0 to 255, but a caller may store any
// float; those outside the int32 range saturate and NaN gives 0, so the conversion stays defined.
std::int32_t truncateComponent(float value)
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

template <auto Adder>
void addColorSlot(CqmpColors& colors, const ekColorRampIndex& node)
{
    auto* slot = (colors.*Adder)();
    slot->setR(truncateComponent(node.r));
    slot->setG(truncateComponent(node.g));
    slot->setB(truncateComponent(node.b));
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
