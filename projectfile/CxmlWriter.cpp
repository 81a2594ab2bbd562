#include <tessaline/projectfile/CxmlWriter.h>

#include <cmath>
#include <string_view>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

constexpr std::wstring_view kEscapedAmpersand = L"&amp;";

// Scans left to right and never re-examines an inserted entity. An ampersand that already starts
// "&amp;" is kept, because stored project files hold values escaped that way; no other entity is
// recognised, so the ampersand of "&lt;" or "&quot;" is escaped again.
std::wstring escapeAttributeValue(const std::wstring& value)
{
    std::wstring escaped;
    escaped.reserve(value.size());
    const std::wstring_view view(value);
    for (std::size_t i = 0; i < view.size(); ++i) {
        const wchar_t c = view[i];
        if (c == L'"') {
            escaped += L"&quot;";
        } else if (c == L'<') {
            escaped += L"&lt;";
        } else if (c == L'&') {
            if (view.substr(i, kEscapedAmpersand.size()) == kEscapedAmpersand) {
                escaped.push_back(c);
            } else {
                escaped += kEscapedAmpersand;
            }
        } else {
            escaped.push_back(c);
        }
    }
    return escaped;
}

// The six insertions of one attribute; the value goes through the insertion of its own type.
template <typename Value>
void writeAttribute(CxmlWriter& writer, const std::wstring& name, const Value& value)
{
    if (writer.stream == nullptr) {
        return;
    }
    const wchar_t space = L' ';
    const wchar_t equals = L'=';
    const wchar_t quote = L'"';
    *writer.stream << space << name << equals << quote << value << quote;
}

} // namespace

void writeStringAttribute(CxmlWriter& writer, const std::wstring& name, const std::wstring& value)
{
    writeAttribute(writer, name, escapeAttributeValue(value));
}

void writeIntAttribute(CxmlWriter& writer, const std::wstring& name, std::int32_t value)
{
    writeAttribute(writer, name, value);
}

void writeUnsignedAttribute(CxmlWriter& writer, const std::wstring& name, std::uint32_t value)
{
    writeAttribute(writer, name, value);
}

void writeDoubleAttribute(CxmlWriter& writer, const std::wstring& name, double value, std::uint32_t scale)
{
    if (scale != 0) {
        // Rounds to the nearest multiple of 1 / scale, halves upward (s = 100 keeps two decimals).
        const double s = static_cast<double>(scale);
        value = std::floor(s * value + 0.5) / s;
    }
    writeAttribute(writer, name, value);
}

void writeElementText(CxmlWriter& writer, const std::wstring& text)
{
    if (writer.stream == nullptr) {
        return;
    }
    *writer.stream << text;
}

} // namespace Marvane::Tessaline::SDK::Engine
