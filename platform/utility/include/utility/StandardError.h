#pragma once

// Messages meant for "the wide standard error stream". A C stream is either wide or narrow, never
// both, and wide output through it depends on the process locale; so these messages are written
// as UTF-8 bytes straight to the standard error descriptor, whatever the stream's orientation or
// the locale. Each call is written whole: calls from several threads never interleave.

#include <string_view>

namespace StandardError {

// Writes the wide text as UTF-8 (characters that are not Unicode become U+FFFD).
void writeWide(std::wstring_view text);
// Writes UTF-8 bytes as they are.
void writeUtf8(std::string_view text);

} // namespace StandardError
