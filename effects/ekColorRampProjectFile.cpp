// The colour ramp's part of the project file: filling the host's "ActiveColorRamp" element.

#include "effects/internal/ColorRampCommon.h"
#include <tessaline/effects/ekColorRamp.h>
#include <tessaline/projectfile/CqmpElements.h>

#include <utility/QBLog.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <new>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

using ColorRampCommon::truncateToInt32;

// The element has exactly this many colour and label slots.
constexpr int kSavedSlots = 50;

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

} // namespace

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
