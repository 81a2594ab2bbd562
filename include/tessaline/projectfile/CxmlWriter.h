#pragma once

// The host's output side of the project-file element tree: the stream onto which elements write
// their attributes and text, the writer object that carries it, and the attribute writers that
// every element class uses.

#include <tessaline/Export.h>

#include <cstdint>
#include <string>

namespace Marvane::Tessaline::SDK::Engine {

// Implemented by the host. Each insertion takes its value by constant reference and returns the
// stream that takes the next insertion. The text form of numbers is the stream's own choice: the
// engine hands over the numeric values and formats nothing. Slots 2 and 4 are never called by the
// engine.
class TESSALINE_ENGINE_API CxmlOutputStream {
public:
    virtual CxmlOutputStream& operator<<(const wchar_t& character) = 0;
    virtual CxmlOutputStream& operator<<(const std::string& utf8Text) = 0;
    virtual CxmlOutputStream& operator<<(const double& value) = 0;
    virtual CxmlOutputStream& operator<<(const float& value) = 0;
    virtual CxmlOutputStream& operator<<(const std::uint32_t& value) = 0;
    virtual CxmlOutputStream& operator<<(const std::int32_t& value) = 0;
    virtual CxmlOutputStream& operator<<(const std::wstring& text) = 0;

    // Declared after the seven insertions so that they keep their slots.
    virtual ~CxmlOutputStream() = default;

protected:
    CxmlOutputStream() = default;
    CxmlOutputStream(const CxmlOutputStream&) = default;
    CxmlOutputStream& operator=(const CxmlOutputStream&) = default;
};

// Supplied by the host to writeAttributes and writeText. The element code reads only the stream;
// the first member is the host's own and is never touched.
class TESSALINE_ENGINE_API CxmlWriter {
public:
    void* host = nullptr;
    CxmlOutputStream* stream = nullptr;
};

// Every attribute goes onto the writer's stream as six insertions: a space, the name, '=', '"',
// the value through the insertion of its type, '"'. A writer without a stream writes nothing.

// The value is escaped first: '"' becomes &quot;, '<' becomes &lt;, and '&' becomes &amp; unless
// it already starts "&amp;". Every other character is written as it is.
TESSALINE_ENGINE_API void writeStringAttribute(CxmlWriter& writer, const std::wstring& name,
                                               const std::wstring& value);
TESSALINE_ENGINE_API void writeIntAttribute(CxmlWriter& writer, const std::wstring& name, std::int32_t value);
TESSALINE_ENGINE_API void writeUnsignedAttribute(CxmlWriter& writer, const std::wstring& name,
                                                 std::uint32_t value);
// With a scale s other than 0 the value written is floor(s * value + 0.5) / s (halves go up).
TESSALINE_ENGINE_API void writeDoubleAttribute(CxmlWriter& writer, const std::wstring& name, double value,
                                               std::uint32_t scale);
// One wide-string insertion of the text, unescaped.
TESSALINE_ENGINE_API void writeElementText(CxmlWriter& writer, const std::wstring& text);

} // namespace Marvane::Tessaline::SDK::Engine
