/*
 * Builds a complete LAS image in memory and can then put it on disk. A test fills a TestLasFile
 * with points, variable length records and optional overrides; bytes() lays down the header, then
 * those records, then the points, and write() passes the result to writeBytes(). The put helpers
 * store values low byte first at a given index and never grow the buffer, so bytes() resizes
 * before it writes. formatLayout() supplies the record size and the places of the optional fields,
 * which keeps one point loop usable for formats 0 to 10.
 */
#pragma once

// A byte-level LAS writer for the reader's tests, written from the format's header and
// point-record tables (not from the reader), with knobs to damage every field the reader checks.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace lastest {

// The coordinates are the raw integers of the record, before scale and offset. Fields that the
// chosen format has no room for are left out when the record is written.
struct TestPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t z = 0;
    std::uint16_t intensity = 0;
    std::uint8_t returnNumber = 1;
    std::uint8_t numberOfReturns = 1;
    std::uint8_t classification = 0;
    std::uint8_t userData = 0;
    std::uint16_t pointSourceId = 0;
    double gpsTime = 0.0;
    std::uint16_t red = 0;
    std::uint16_t green = 0;
    std::uint16_t blue = 0;
    std::uint16_t nir = 0;
};

struct TestVlr {
    std::string userId;
    std::uint16_t recordId = 0;
    std::string body;
};

// Where the optional fields of each point format lie (-1: absent), and its size.
struct TestFormatLayout {
    int size;
    int gpsTime;
    int rgb;
    int nir;
};

// The format indexes the table directly, so it must be 0 to 10; compression bits belong in
// formatFlags, not here.
inline TestFormatLayout formatLayout(int format)
{
    // Formats 4, 5, 9 and 10 add a 29-byte waveform packet after the fields below.
    static const TestFormatLayout layouts[] = {
        {20, -1, -1, -1}, {28, 20, -1, -1}, {26, -1, 20, -1}, {34, 20, 28, -1},
        {57, 20, -1, -1}, {63, 20, 28, -1}, {30, 22, -1, -1}, {36, 22, 30, -1},
        {38, 22, 30, 36}, {59, 22, -1, -1}, {67, 22, 30, 36},
    };
    return layouts[format];
}

inline void put16(std::vector<unsigned char>& b, std::size_t at, std::uint16_t v)
{
    b[at] = static_cast<unsigned char>(v);
    b[at + 1] = static_cast<unsigned char>(v >> 8);
}

inline void put32(std::vector<unsigned char>& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        b[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(v >> (8 * i));
    }
}

inline void put64(std::vector<unsigned char>& b, std::size_t at, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i) {
        b[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(v >> (8 * i));
    }
}

// Copies the bit pattern into an integer first, so the double gets the same low-byte-first order
// as the integers on any host.
inline void putF64(std::vector<unsigned char>& b, std::size_t at, double v)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, 8);
    put64(b, at, bits);
}

struct TestLasFile {
    std::string signature = "LASF";
    std::uint8_t versionMajor = 1;
    std::uint8_t versionMinor = 2;
    int pointFormat = 3;
    // Written into the format byte as well (the compression bits).
    std::uint8_t formatFlags = 0;
    // Lengthens each point record beyond its format's size; the added bytes are filled with the
    // 0xA5 pattern.
    std::uint16_t extraBytes = 0;
    std::array<double, 3> scale = {0.01, 0.01, 0.01};
    std::array<double, 3> offset = {0.0, 0.0, 0.0};
    std::vector<TestPoint> points;
    std::vector<TestVlr> vlrs;

    // Overrides of the derived header fields.
    std::optional<std::uint16_t> headerSize;
    // An override changes just the stored field. The image keeps its real layout, so a header can
    // contradict the bytes that follow it.
    std::optional<std::uint32_t> pointDataOffset;
    std::optional<std::uint32_t> vlrCount;
    std::optional<std::uint16_t> recordLength;
    std::optional<std::uint32_t> legacyCount;
    std::optional<std::uint64_t> count64;

    std::uint16_t naturalHeaderSize() const
    {
        // Version 1.3 extends the 227-byte header to 235 bytes and version 1.4 to 375. The 64-bit
        // count at byte 247 exists in the last one only.
        return versionMinor >= 4 ? 375 : versionMinor == 3 ? 235 : 227;
    }

    std::vector<unsigned char> bytes() const
    {
        const std::uint16_t hsize = naturalHeaderSize();
        const TestFormatLayout layout = formatLayout(pointFormat);
        const auto length = static_cast<std::uint16_t>(layout.size + extraBytes);
        // Zero filling gives every header field not set below a defined value of 0.
        std::vector<unsigned char> b(hsize, 0);
        std::memcpy(b.data(), signature.data(), std::min<std::size_t>(4, signature.size()));
        b[24] = versionMajor;
        b[25] = versionMinor;
        std::memcpy(b.data() + 26, "TEST", 4);
        std::memcpy(b.data() + 58, "tessaline tests", 15);
        put16(b, 94, headerSize.value_or(hsize));
        put32(b, 100, vlrCount.value_or(static_cast<std::uint32_t>(vlrs.size())));
        b[104] = static_cast<unsigned char>(pointFormat | formatFlags);
        put16(b, 105, recordLength.value_or(length));
        const auto count = static_cast<std::uint32_t>(points.size());
        // Formats 6 and up have no legacy count, so 0 is stored and the number of points is found
        // in the 64-bit field of a 1.4 header.
        put32(b, 107, legacyCount.value_or(pointFormat >= 6 ? 0 : count));
        std::array<double, 3> low = {0, 0, 0};
        std::array<double, 3> high = {0, 0, 0};
        for (std::size_t i = 0; i < points.size(); ++i) {
            const std::int32_t raw[3] = {points[i].x, points[i].y, points[i].z};
            for (std::size_t a = 0; a < 3; ++a) {
                // With scale 0.01 and offset 100, a raw value of 250 becomes 102.5.
                const double v = raw[a] * scale[a] + offset[a];
                // The first point sets both bounds. Starting from 0 instead would give a minimum
                // of 0 for a cloud that lies wholly above it.
                low[a] = i == 0 ? v : std::min(low[a], v);
                high[a] = i == 0 ? v : std::max(high[a], v);
            }
        }
        for (std::size_t a = 0; a < 3; ++a) {
            putF64(b, 131 + 8 * a, scale[a]);
            putF64(b, 155 + 8 * a, offset[a]);
            // The bounds are stored in pairs, maximum before minimum, for x, then y, then z; hence
            // the step of 16 rather than 8.
            putF64(b, 179 + 16 * a, high[a]);
            putF64(b, 187 + 16 * a, low[a]);
        }
        if (versionMinor >= 4) {
            put64(b, 247, count64.value_or(count));
        }
        for (const TestVlr& vlr : vlrs) {
            const std::size_t at = b.size();
            // Each record has a 54-byte header before its body. The two leading bytes and the
            // description at bytes 22 to 53 stay zero.
            b.resize(at + 54 + vlr.body.size(), 0);
            std::memcpy(b.data() + at + 2, vlr.userId.data(), std::min<std::size_t>(16, vlr.userId.size()));
            put16(b, at + 18, vlr.recordId);
            put16(b, at + 20, static_cast<std::uint16_t>(vlr.body.size()));
            std::memcpy(b.data() + at + 54, vlr.body.data(), vlr.body.size());
        }
        // Must come after the loop above, when the size of the buffer is the start of the points:
        // 227 + 54 + 10 = 291 for version 1.2 and one record with a 10-byte body.
        put32(b, 96, pointDataOffset.value_or(static_cast<std::uint32_t>(b.size())));
        for (const TestPoint& p : points) {
            const std::size_t at = b.size();
            b.resize(at + length, 0);
            put32(b, at, static_cast<std::uint32_t>(p.x));
            put32(b, at + 4, static_cast<std::uint32_t>(p.y));
            put32(b, at + 8, static_cast<std::uint32_t>(p.z));
            put16(b, at + 12, p.intensity);
            if (pointFormat <= 5) {
                // Three bits for each number: return 2 of 3 gives 2 | 3 << 3 = 0x1A.
                b[at + 14] = static_cast<unsigned char>((p.returnNumber & 7) | (p.numberOfReturns & 7) << 3);
                // Class in bits 0-4; the withheld flag (bit 7) must not leak into the class.
                b[at + 15] = static_cast<unsigned char>((p.classification & 0x1F) | 0x80);
                b[at + 16] = 0xF1; // scan angle rank
                b[at + 17] = p.userData;
                put16(b, at + 18, p.pointSourceId);
            } else {
                // Four bits for each number here: return 2 of 3 gives 0x32.
                b[at + 14] =
                    static_cast<unsigned char>((p.returnNumber & 15) | (p.numberOfReturns & 15) << 4);
                // All bits are set, so a reader that takes the class from this byte, as in the
                // older formats, gets a wrong value.
                b[at + 15] = 0xFF; // classification flags, scanner channel, scan direction, edge
                b[at + 16] = p.classification;
                b[at + 17] = p.userData;
                put16(b, at + 18, 0x8001); // scan angle
                put16(b, at + 20, p.pointSourceId);
            }
            if (layout.gpsTime >= 0) {
                putF64(b, at + static_cast<std::size_t>(layout.gpsTime), p.gpsTime);
            }
            if (layout.rgb >= 0) {
                put16(b, at + static_cast<std::size_t>(layout.rgb), p.red);
                put16(b, at + static_cast<std::size_t>(layout.rgb) + 2, p.green);
                put16(b, at + static_cast<std::size_t>(layout.rgb) + 4, p.blue);
            }
            if (layout.nir >= 0) {
                put16(b, at + static_cast<std::size_t>(layout.nir), p.nir);
            }
            // Waveform packets and extra bytes: a pattern the reader must skip.
            const int ownEnd = std::max({layout.gpsTime + 8, layout.rgb + 6, layout.nir + 2, 20});
            // Starts after the last field the format has. An absent field's -1 yields at most 7,
            // which loses to 20. Format 4 ends its own fields at 28, so its 29 waveform bytes run
            // from 28 to 56.
            for (std::size_t i = static_cast<std::size_t>(ownEnd); i < length; ++i) {
                b[at + i] = 0xA5;
            }
        }
        return b;
    }

    void write(const std::filesystem::path& path) const { writeBytes(bytes(), path); }

    static void writeBytes(const std::vector<unsigned char>& b, const std::filesystem::path& path)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
        // A failed open ends up here too, because writing to a stream that did not open leaves it
        // in a failed state.
        if (!out) {
            throw std::runtime_error("cannot write " + path.string());
        }
    }
};

} // namespace lastest
