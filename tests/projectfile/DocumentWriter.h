#pragma once

// The host's side of saving, as a host writes a project document: a stream that turns the
// insertions into XML text, and a writer that walks an element tree, writes each tag, lets the
// element write its attributes and text, and writes the attributes of the document-level elements
// itself. The only document-level attribute is the scan's "Id"; the scan element leaves it to
// this writer, so a saved scan holds it exactly once.

#include <tessaline/projectfile/CqmpElements.h>
#include <tessaline/projectfile/CxmlElement.h>
#include <tessaline/projectfile/CxmlWriter.h>

#include <charconv>
#include <cstdint>
#include <string>

namespace tessaline::test {

class TextStream : public Marvane::Tessaline::SDK::Engine::CxmlOutputStream {
public:
    using Stream = Marvane::Tessaline::SDK::Engine::CxmlOutputStream;

    Stream& operator<<(const wchar_t& character) override
    {
        text.push_back(character);
        return *this;
    }
    Stream& operator<<(const std::string& utf8Text) override
    {
        text.append(utf8Text.begin(), utf8Text.end());
        return *this;
    }
    // Shortest text that reads back as the same double, whatever the locale.
    Stream& operator<<(const double& value) override
    {
        char buffer[64];
        const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
        text.append(buffer, result.ptr);
        return *this;
    }
    Stream& operator<<(const float& value) override { return *this << static_cast<double>(value); }
    Stream& operator<<(const std::uint32_t& value) override
    {
        text += std::to_wstring(value);
        return *this;
    }
    Stream& operator<<(const std::int32_t& value) override
    {
        text += std::to_wstring(value);
        return *this;
    }
    Stream& operator<<(const std::wstring& wide) override
    {
        text += wide;
        return *this;
    }

    std::wstring text;
};

// Writes the element and its subtree as XML text.
inline void writeElement(const Marvane::Tessaline::SDK::Engine::CxmlElement& element,
                         Marvane::Tessaline::SDK::Engine::CxmlWriter& writer, TextStream& out)
{
    namespace Engine = Marvane::Tessaline::SDK::Engine;
    out.text += L"<" + element.getTag();
    if (const auto* scan = dynamic_cast<const Engine::CqmpVoxelTreeRunTime*>(&element)) {
        Engine::writeStringAttribute(
            writer, Engine::elementName(Engine::ElementName::CqmpVoxelTreeRunTime_Id), scan->getId());
    }
    element.writeAttributes(writer);
    if (element.getChildren().empty() && !element.hasText()) {
        out.text += L"/>";
        return;
    }
    out.text += L">";
    element.writeText(writer);
    for (const auto& child : element.getChildren()) {
        writeElement(*child, writer, out);
    }
    out.text += L"</" + element.getTag() + L">";
}

inline std::wstring writeDocument(const Marvane::Tessaline::SDK::Engine::CxmlElement& root)
{
    TextStream out;
    Marvane::Tessaline::SDK::Engine::CxmlWriter writer;
    writer.stream = &out;
    writeElement(root, writer, out);
    return out.text;
}

// How often `needle` stands in `text`.
inline std::size_t occurrences(const std::wstring& text, const std::wstring& needle)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::wstring::npos; at = text.find(needle, at + 1)) {
        ++count;
    }
    return count;
}

} // namespace tessaline::test
