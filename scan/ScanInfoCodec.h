#pragma once

// The file forms of two side chunks.
//
// Chunk 10 (ScanInfo): nine string properties, then five f64, in field order. A string property
// is an i32 byte count n and n bytes of narrow text (UTF-8, no terminator); n <= 0 is the empty
// text with no bytes. The chunk's size is 36 + the nine byte counts + 40.
//
// Chunk 11 (OtherScanInfoStruct): a u32 entry count, then entries {i32 key; i32 value size;
// value}. Writers write the keys 100, 101, 102, 201, 202, 203, 204, 205, 206, 301 and, for lidar
// data only, 302, each with its value's size; the chunk's size is 4 + 8 per entry + the value
// sizes. Readers take the value of a known key by its type (its size field is not checked) and
// skip other keys by their size field.

#include <tessaline/scan/ScanInfo.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine::ScanInfoCodec {

// The byte count of a text's narrow form, without the 4-byte count in front of it.
std::int32_t stringPropertySize(const std::wstring& text);
// Appends one string property.
void appendStringProperty(std::vector<unsigned char>& out, const std::wstring& text);
// Reads one string property at `position` within bytes[0 .. size - 1] and moves `position`
// past it. The text ends at its first NUL byte; bytes that are not valid UTF-8 decode one byte
// per character. False (position unchanged) when the property runs past the end.
bool readStringProperty(const unsigned char* bytes, std::size_t size, std::size_t& position,
                        std::wstring& text);

std::uint64_t scanInfoChunkSize(const ScanInfo& info);
std::vector<unsigned char> encodeScanInfo(const ScanInfo& info);
// Reads a chunk 10 held in bytes[0 .. size - 1]. False, with `info` unchanged, when a count or
// the values run past the end (a damaged count never asks for more than the chunk holds).
bool decodeScanInfo(const unsigned char* bytes, std::size_t size, ScanInfo& info);

std::uint64_t otherScanInfoChunkSize(const OtherScanInfoStruct& info);
std::vector<unsigned char> encodeOtherScanInfo(const OtherScanInfoStruct& info);
// Reads a chunk 11 held in bytes[0 .. size - 1] over the values already in `info`: each known
// key present sets its field, the rest keep theirs. False, with `info` unchanged, when an entry
// runs past the end or an unknown key's size is negative.
bool decodeOtherScanInfo(const unsigned char* bytes, std::size_t size, OtherScanInfoStruct& info);

// What decodeOtherScanInfoEntries read: the entry count the chunk declares, the whole entries
// decoded, and whether every declared entry was whole.
struct OtherScanInfoEntries {
    std::uint32_t declared = 0;
    std::uint32_t decoded = 0;
    bool whole = false;
};
// The same, entry by entry: every whole entry before the first damaged one (running past the
// end, or an unknown key with a negative size) sets its field in `info`; decoding stops there. A
// chunk too short for its count decodes nothing.
OtherScanInfoEntries decodeOtherScanInfoEntries(const unsigned char* bytes, std::size_t size,
                                                OtherScanInfoStruct& info);

} // namespace Marvane::Tessaline::SDK::Engine::ScanInfoCodec
