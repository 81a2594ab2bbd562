#pragma once

// Conversions between wide text (wchar_t holds one UTF-32 code point here) and the byte
// encodings used at the edges: UTF-8 for paths, file text and log output, UTF-16LE where a
// format counts two bytes per character. No function depends on the process locale.

#include <cstdint>
#include <string>
#include <string_view>

namespace TextCodec {

// Wide text to UTF-8. Values that are not Unicode scalar values (surrogates, > U+10FFFF,
// negative) become U+FFFD.
std::string utf8FromWide(std::wstring_view text);

// UTF-8 to wide text. A byte that does not start a valid, shortest-form sequence is taken as one
// Latin-1 character, so every byte string decodes and no byte is lost.
std::wstring wideFromUtf8(std::string_view bytes);

// Wide text to UTF-16 code units (code points above U+FFFF become surrogate pairs; invalid
// values become U+FFFD).
std::u16string utf16FromWide(std::wstring_view text);

// UTF-16 code units to wide text; an unpaired surrogate becomes U+FFFD.
std::wstring wideFromUtf16(std::u16string_view units);

// Each byte widened to the character of the same value (Latin-1), as the text of byte formats
// that store one character per byte.
std::wstring wideFromLatin1(std::string_view bytes);

} // namespace TextCodec
