#pragma once

// A reader of uncompressed LAS files (versions 1.0 to 1.4, point formats 0 to 10), the airborne
// and terrestrial laser-scan exchange format, for the conversion tools.
//
// The constructor reads and checks the public header and the variable-length records before any
// point is read: the offset to the point data, the record length against the point format, the
// point count against the file's size, the scale factors. A file that fails a check, a
// compressed (LAZ) file, or a file that ends before its last point gives a LasError naming the
// file and the reason; nothing is allocated from a count the file has not proved it holds.
//
// Coordinates come out scaled and offset (X x scale + offset), in the file's own units (metres,
// or feet for many US files). Bytes of a record beyond its format's fields (extra bytes) are
// skipped by the record length.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tessaline::tools {

class LasError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The record size of a point format's own fields, 0 for a format above 10.
std::uint16_t lasPointFormatSize(unsigned format);

struct LasHeader {
    std::uint8_t versionMajor = 0;
    std::uint8_t versionMinor = 0;
    std::uint16_t globalEncoding = 0;
    std::string systemIdentifier;
    std::string generatingSoftware;
    std::uint16_t headerSize = 0;
    std::uint32_t pointDataOffset = 0;
    std::uint32_t vlrCount = 0;
    // 0 to 10 (the compression bits are refused, never stored).
    std::uint8_t pointFormat = 0;
    // At least lasPointFormatSize(pointFormat); the rest of each record is extra bytes.
    std::uint16_t recordLength = 0;
    // The 64-bit count of LAS 1.4 when it is set, else the legacy 32-bit count.
    std::uint64_t pointCount = 0;
    std::array<double, 3> scale = {1.0, 1.0, 1.0};
    std::array<double, 3> offset = {0.0, 0.0, 0.0};
    // As the header states them (writers round them, often outward).
    std::array<double, 3> minimum = {0.0, 0.0, 0.0};
    std::array<double, 3> maximum = {0.0, 0.0, 0.0};
    // The EPSG code of the GeoTIFF key directory: the projected system's, else the geographic
    // one's; 0 when the file has none or a user-defined one. Files are known to state a wrong one.
    std::uint32_t geoKeyEpsg = 0;

    bool hasGpsTime() const;
    bool hasRgb() const;
    bool hasNir() const;
    std::uint16_t extraBytesPerPoint() const;
};

struct LasPoint {
    // Scaled and offset, the file's units.
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    std::uint16_t intensity = 0;
    std::uint8_t returnNumber = 0;
    std::uint8_t numberOfReturns = 0;
    // The class code: 5 bits in formats 0 to 5, 8 bits in formats 6 to 10.
    std::uint8_t classification = 0;
    std::uint8_t userData = 0;
    std::uint16_t pointSourceId = 0;
    // 0 in formats without GPS time.
    double gpsTime = 0.0;
    // 0 in formats without colour (or near infrared).
    std::uint16_t red = 0;
    std::uint16_t green = 0;
    std::uint16_t blue = 0;
    std::uint16_t nearInfrared = 0;
};

class LasReader {
public:
    // Opens the file and checks its header; throws LasError.
    explicit LasReader(const std::filesystem::path& path);

    const LasHeader& header() const { return m_header; }
    const std::filesystem::path& path() const { return m_path; }
    std::uint64_t pointsRead() const { return m_pointsRead; }

    // Replaces `out` with the next points, at most maxPoints of them, and answers how many; 0
    // once every point was read. Throws LasError when the file ends early.
    std::size_t read(std::vector<LasPoint>& out, std::size_t maxPoints);

    // Decodes one record of the header's point format.
    static LasPoint decodePoint(const unsigned char* record, const LasHeader& header);

private:
    std::filesystem::path m_path;
    std::ifstream m_file;
    LasHeader m_header;
    std::uint64_t m_pointsRead = 0;
    std::vector<unsigned char> m_records;
};

// Every point of a file, in file order; the header when asked. Throws LasError.
std::vector<LasPoint> readLasFile(const std::filesystem::path& path, LasHeader* header = nullptr);

} // namespace tessaline::tools
