// The colour ramp's own preset element: written as children of an XML element the host supplies
// and read back from one.

#include "effects/internal/ColorRampCommon.h"
#include <tessaline/core/LocaleHelper.h>
#include <tessaline/effects/ekColorRamp.h>

#include <utility/QBLog.h>
#include <utility/QBStringUtils.h>

#include <tinyxml.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <type_traits>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

using ColorRampCommon::kMaxColorNodes;
using ColorRampCommon::kMaxLabels;
using ColorRampCommon::kMaxRampWidth;
using ColorRampCommon::settings;

// The width a preset without "Width" (or without its Value) asks for.
constexpr int kPresetDefaultWidth = 256;

void logLine(const std::wstring& text)
{
    QBLog::getLogFile()->addMessage(text, true);
}

// Numbers are written and read in the classic conventions whatever the locale: the formatter is
// locale-free, and so are the readers below, which take what a scanf "%d" / "%lf" would (leading
// white space, a sign, the longest number, anything after it ignored) but answer nothing for a
// value out of range instead of leaving that undefined.
std::string realText(double value)
{
    return QBStringUtils::format("%g", value);
}

const char* numberStart(const char* text)
{
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) {
        ++text;
    }
    return text;
}

template <typename Number>
std::optional<Number> parseNumber(const char* text)
{
    if (text == nullptr) {
        return std::nullopt;
    }
    const char* first = numberStart(text);
    bool negative = false;
    if (*first == '+' || *first == '-') {
        negative = *first == '-';
        ++first;
    }
    // from_chars takes no sign of its own for the magnitude we parse, so "--1" stays unreadable.
    if (*first == '+' || *first == '-') {
        return std::nullopt;
    }
    const char* last = first + std::strlen(first);
    if constexpr (std::is_integral_v<Number>) {
        // Parsed with the sign so that the most negative value fits.
        std::string signedDigits = negative ? "-" : "";
        const char* digitsEnd = first;
        while (digitsEnd < last && *digitsEnd >= '0' && *digitsEnd <= '9') {
            ++digitsEnd;
        }
        signedDigits.append(first, digitsEnd);
        Number value{};
        const auto [end, error] =
            std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), value);
        if (error != std::errc() || end == signedDigits.data()) {
            return std::nullopt;
        }
        return value;
    } else {
        Number value{};
        const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
        if (error != std::errc() || end == first) {
            return std::nullopt;
        }
        return negative ? -value : value;
    }
}

std::optional<int> readInt(const TiXmlElement& element, const char* name)
{
    return parseNumber<int>(element.Attribute(name));
}

// A real converted to single precision; a value that is not finite there counts as unreadable.
std::optional<float> readFloat(const TiXmlElement& element, const char* name)
{
    const std::optional<double> value = parseNumber<double>(element.Attribute(name));
    if (!value || !std::isfinite(static_cast<float>(*value))) {
        return std::nullopt;
    }
    return static_cast<float>(*value);
}

// "true", "yes", "1" and "false", "no", "0", as the XML library's boolean query reads them.
std::optional<bool> readBool(const TiXmlElement& element, const char* name)
{
    bool value = false;
    if (element.QueryBoolAttribute(name, &value) != TIXML_SUCCESS) {
        return std::nullopt;
    }
    return value;
}

using OwnedElement = std::unique_ptr<TiXmlElement>;

OwnedElement valueElement(const char* tag, int value)
{
    auto element = std::make_unique<TiXmlElement>(tag);
    element->SetAttribute("Value", value);
    return element;
}

OwnedElement valueElement(const char* tag, double value)
{
    auto element = std::make_unique<TiXmlElement>(tag);
    element->SetAttribute("Value", realText(value).c_str());
    return element;
}

OwnedElement valueElement(const char* tag, const std::string& value)
{
    auto element = std::make_unique<TiXmlElement>(tag);
    element->SetAttribute("Value", value.c_str());
    return element;
}

// A child element found by tag, or null.
const TiXmlElement* child(const TiXmlElement& parent, const char* tag)
{
    return parent.FirstChildElement(tag);
}

// What a preset holds, read in full before anything of the ramp changes.
struct PresetValues {
    int interpolation = 0;
    int width = kPresetDefaultWidth;
    std::optional<std::wstring> name;
    std::optional<std::vector<ekColorRampIndex>> nodes;
    std::optional<std::vector<double>> labels;
    std::optional<int> labelRounding;
    std::optional<float> intensityRangeStart;
    std::optional<float> intensityRangeEnd;
    std::optional<float> elevationRangeStart;
    std::optional<float> elevationRangeEnd;
    std::optional<float> rangeMax;
    std::optional<float> rangeMin;
    std::optional<int> displayMode;
    // Absent: the style is detected from the labels.
    bool hasFixedStyleElement = false;
    std::optional<bool> fixedStyle;
};

std::vector<ekColorRampIndex> readNodes(const TiXmlElement& colors)
{
    std::vector<ekColorRampIndex> nodes;
    nodes.reserve(kMaxColorNodes);
    // Components and positions missing from a child repeat the previous child's; the first child
    // starts from 0.
    ekColorRampIndex previous;
    for (const TiXmlElement* item = colors.FirstChildElement(); item != nullptr;
         item = item->NextSiblingElement()) {
        if (static_cast<int>(nodes.size()) >= kMaxColorNodes) {
            break;
        }
        ekColorRampIndex node;
        node.r = readFloat(*item, "r").value_or(previous.r);
        node.g = readFloat(*item, "g").value_or(previous.g);
        node.b = readFloat(*item, "b").value_or(previous.b);
        node.position = readFloat(*item, "t").value_or(previous.position);
        node.solid = readBool(*item, "solid").value_or(false);
        nodes.push_back(node);
        previous = node;
    }
    return nodes;
}

std::vector<double> readLabels(const TiXmlElement& labelsElement)
{
    std::vector<double> labels;
    labels.reserve(kMaxLabels);
    for (const TiXmlElement* item = labelsElement.FirstChildElement(); item != nullptr;
         item = item->NextSiblingElement()) {
        if (static_cast<int>(labels.size()) >= kMaxLabels) {
            break;
        }
        const double fraction = static_cast<double>(readFloat(*item, "Value").value_or(0.0f));
        // Ascending, after labels of equal value, as addLabelNode inserts.
        labels.insert(std::upper_bound(labels.begin(), labels.end(), fraction), fraction);
    }
    return labels;
}

PresetValues readPreset(const TiXmlElement& element)
{
    PresetValues preset;
    if (const TiXmlElement* e = child(element, "Interpolation")) {
        preset.interpolation = readInt(*e, "Value").value_or(0);
    }
    if (const TiXmlElement* e = child(element, "Width")) {
        preset.width = readInt(*e, "Value").value_or(kPresetDefaultWidth);
    }
    if (const TiXmlElement* e = child(element, "Name")) {
        if (const char* text = e->Attribute("Value")) {
            preset.name = QBStringUtils::string2WString(text);
        }
    }
    // "NumColors" and "NumLabels" are not consulted: the children decide the counts.
    if (const TiXmlElement* e = child(element, "Colors")) {
        preset.nodes = readNodes(*e);
    }
    if (const TiXmlElement* e = child(element, "Labels")) {
        preset.labels = readLabels(*e);
    }
    if (const TiXmlElement* e = child(element, "LabelRounding")) {
        preset.labelRounding = readInt(*e, "Value");
    }
    const struct {
        const char* tag;
        std::optional<float>& target;
    } ranges[] = {
        {"IntensityRangeStart", preset.intensityRangeStart},
        {"IntensityRangeEnd", preset.intensityRangeEnd},
        {"ElevationRangeStart", preset.elevationRangeStart},
        {"ElevationRangeEnd", preset.elevationRangeEnd},
        {"RangeMax", preset.rangeMax},
        {"RangeMin", preset.rangeMin},
    };
    for (const auto& range : ranges) {
        if (const TiXmlElement* e = child(element, range.tag)) {
            range.target = readFloat(*e, "Value");
        }
    }
    if (const TiXmlElement* e = child(element, "DisplayMode")) {
        preset.displayMode = readInt(*e, "Value").value_or(0);
    }
    if (const TiXmlElement* e = child(element, "IsFixedStyle")) {
        preset.hasFixedStyleElement = true;
        preset.fixedStyle = readBool(*e, "Value");
    }
    return preset;
}

} // namespace

bool ekColorRamp::onSave(TiXmlElement* parent) const
{
    if (parent == nullptr) {
        logLine(L"Error --> ekColorRamp::onSave(): expected a preset element, got null");
        return false;
    }
    const LocaleHelper classicNumbers;
    try {
        // Every child is made before the first is appended, so running out of memory appends
        // nothing.
        std::vector<OwnedElement> children;
        children.reserve(16);
        children.push_back(valueElement("Interpolation", getRampType()));
        children.push_back(valueElement("Width", getRampWidth()));
        children.push_back(valueElement("Name", QBStringUtils::wstring2String(getName())));
        children.push_back(valueElement("NumColors", getNumColors()));

        auto colors = std::make_unique<TiXmlElement>("Colors");
        for (std::size_t i = 0; i < m_colorNodes.size(); ++i) {
            const ekColorRampIndex& node = m_colorNodes[i];
            auto item = std::make_unique<TiXmlElement>(("color_0" + std::to_string(i)).c_str());
            item->SetAttribute("r", realText(static_cast<double>(node.r)).c_str());
            item->SetAttribute("g", realText(static_cast<double>(node.g)).c_str());
            item->SetAttribute("b", realText(static_cast<double>(node.b)).c_str());
            item->SetAttribute("solid", node.solid ? 1 : 0);
            item->SetAttribute("t", realText(static_cast<double>(node.position)).c_str());
            colors->LinkEndChild(item.release());
        }
        children.push_back(std::move(colors));

        const int labelCount = getNumLabels();
        children.push_back(valueElement("NumLabels", labelCount));
        auto labels = std::make_unique<TiXmlElement>("Labels");
        for (int i = 0; i < labelCount; ++i) {
            auto item = std::make_unique<TiXmlElement>(("label_0" + std::to_string(i)).c_str());
            item->SetAttribute("Value", realText(getLabelPos(i)).c_str());
            labels->LinkEndChild(item.release());
        }
        children.push_back(std::move(labels));

        children.push_back(valueElement("LabelRounding", getLabelRounding()));
        children.push_back(valueElement("IntensityRangeStart", getIntensityRangeStart()));
        children.push_back(valueElement("IntensityRangeEnd", getIntensityRangeEnd()));
        children.push_back(valueElement("ElevationRangeStart", getElevationRangeStart()));
        children.push_back(valueElement("ElevationRangeEnd", getElevationRangeEnd()));
        children.push_back(valueElement("RangeMax", getRangeMax()));
        children.push_back(valueElement("RangeMin", getRangeMin()));
        children.push_back(valueElement("DisplayMode", static_cast<int>(getOutRangePointDisplayMode())));
        children.push_back(valueElement("IsFixedStyle", isFixedStyle() ? 1 : 0));

        // Linking only sets pointers; the parent owns each child from here on.
        for (OwnedElement& element : children) {
            parent->LinkEndChild(element.release());
        }
    } catch (const std::exception&) {
        logLine(L"Error --> ekColorRamp::onSave(): out of memory; nothing was saved");
        return false;
    }
    return true;
}

bool ekColorRamp::onLoad(TiXmlElement* element)
{
    if (element == nullptr) {
        logLine(L"Error --> ekColorRamp::onLoad(): expected a preset element, got null");
        return false;
    }
    const LocaleHelper classicNumbers;
    PresetValues preset;
    try {
        preset = readPreset(*element);
    } catch (const std::exception&) {
        logLine(L"Error --> ekColorRamp::onLoad(): out of memory; the colour ramp is unchanged");
        return false;
    }

    // From here nothing allocates but the bakes, which keep the old texture when they cannot.
    ekColorRampSettings& shared = settings();
    if (preset.name) {
        m_name.swap(*preset.name);
    }
    if (preset.nodes) {
        m_colorNodes.swap(*preset.nodes);
    }
    if (preset.labels) {
        shared.labels.swap(*preset.labels);
    }
    if (preset.labelRounding) {
        shared.labelRounding = *preset.labelRounding;
    }
    const auto assign = [](double& field, const std::optional<float>& value) {
        if (value) {
            field = static_cast<double>(*value);
        }
    };
    assign(shared.intensityRangeStart, preset.intensityRangeStart);
    assign(shared.intensityRangeEnd, preset.intensityRangeEnd);
    assign(shared.elevationRangeStart, preset.elevationRangeStart);
    assign(shared.elevationRangeEnd, preset.elevationRangeEnd);
    assign(shared.rangeMax, preset.rangeMax);
    assign(shared.rangeMin, preset.rangeMin);
    if (preset.displayMode) {
        shared.outRangePointDisplayMode = static_cast<OUT_RANGE_POINT_DISPLAY_MODE>(*preset.displayMode);
    }
    if (!preset.hasFixedStyleElement) {
        detectFixedStyle();
    } else if (preset.fixedStyle) {
        shared.isFixedStyle = *preset.fixedStyle;
    }

    if (preset.width < 0 || preset.width > kMaxRampWidth) {
        logLine(QBStringUtils::format(
            L"Warning --> ekColorRamp::onLoad(): expected a width from 0 to %d, got %d; the width stays %d",
            kMaxRampWidth, preset.width, shared.rampWidth));
    } else {
        const int width = preset.width == 0 ? kMaxRampWidth : preset.width;
        if (width != shared.rampWidth) {
            setRampWidth(width);
        }
    }
    m_rampType = preset.interpolation;
    update();
    sort();
    update();
    return true;
}

} // namespace Marvane::Tessaline::SDK::Engine
