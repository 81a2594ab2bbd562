#pragma once

// A fake host stream that records every insertion with its type, so tests can compare the exact
// sequence an element or attribute writer produces.

#include <tessaline/projectfile/CxmlWriter.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace tessaline::test {

// The alternatives follow the stream's slots: wide character, narrow text, double, float,
// unsigned, signed, wide text.
using Insertion =
    std::variant<wchar_t, std::string, double, float, std::uint32_t, std::int32_t, std::wstring>;
using Insertions = std::vector<Insertion>;

class RecordingStream : public Marvane::Tessaline::SDK::Engine::CxmlOutputStream {
public:
    using Stream = Marvane::Tessaline::SDK::Engine::CxmlOutputStream;

    Stream& operator<<(const wchar_t& character) override { return record(character); }
    Stream& operator<<(const std::string& utf8Text) override { return record(utf8Text); }
    Stream& operator<<(const double& value) override { return record(value); }
    Stream& operator<<(const float& value) override { return record(value); }
    Stream& operator<<(const std::uint32_t& value) override { return record(value); }
    Stream& operator<<(const std::int32_t& value) override { return record(value); }
    Stream& operator<<(const std::wstring& text) override { return record(text); }

    Insertions insertions;
    // The stream each insertion returns; a host may hand the next insertion to another stream.
    Stream* next = this;

private:
    // Built in place: moving a finished variant of strings trips g++ 12's -Wmaybe-uninitialized at
    // -O2 (a false positive on the inactive alternatives).
    template <typename T>
    Stream& record(const T& value)
    {
        insertions.emplace_back(std::in_place_type<T>, value);
        return *next;
    }
};

// A writer on a recording stream.
struct RecordingWriter {
    RecordingWriter() { writer.stream = &stream; }
    RecordingWriter(const RecordingWriter&) = delete;
    RecordingWriter& operator=(const RecordingWriter&) = delete;

    RecordingStream stream;
    Marvane::Tessaline::SDK::Engine::CxmlWriter writer;
};

// The six insertions of one attribute.
inline Insertions attributeInsertions(const std::wstring& name, const Insertion& value)
{
    return {L' ', name, L'=', L'"', value, L'"'};
}

inline Insertions concatenate(const std::vector<Insertions>& parts)
{
    Insertions all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

} // namespace tessaline::test
