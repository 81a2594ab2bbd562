/*
 * Reads uncompressed LAS 1.0 to 1.4 files into points with scaled coordinates. The constructor
 * checks the header, walks the variable-length records, compares the point count with the file
 * size and leaves the stream at the first point; each read call then goes on where the last one
 * stopped. Input that fails a check throws LasError, so read and decodePoint can rely on a known
 * format and a record length that covers it. The stream position and m_pointsRead belong together
 * and advance with each batch.
 */
#include "las/LasReader.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <system_error>

namespace tessaline::tools {

namespace {

// The public header's fields, at their offsets from the start of the file.
constexpr std::size_t kSignature = 0;
constexpr std::size_t kGlobalEncoding = 6;
constexpr std::size_t kVersionMajor = 24;
constexpr std::size_t kVersionMinor = 25;
constexpr std::size_t kSystemIdentifier = 26;
constexpr std::size_t kGeneratingSoftware = 58;
constexpr std::size_t kHeaderSize = 94;
constexpr std::size_t kPointDataOffset = 96;
constexpr std::size_t kVlrCount = 100;
constexpr std::size_t kPointFormat = 104;
constexpr std::size_t kRecordLength = 105;
constexpr std::size_t kLegacyPointCount = 107;
// Three doubles in the order x, y, z, so the scales are at 131, 139 and 147 and the offsets at
// 155, 163 and 171.
constexpr std::size_t kScale = 131;
constexpr std::size_t kOffset = 155;
// Maximum and minimum alternate per axis: max X, min X, max Y, min Y, max Z, min Z.
constexpr std::size_t kBounds = 179;
// Lies beyond the 227 and 235 bytes of the older headers, so it may be read only for version 1.4.
constexpr std::size_t kPointCount64 = 247;

// Header sizes of the versions: 1.0 to 1.2, 1.3 (waveform start), 1.4 (EVLRs, 64-bit counts).
constexpr std::uint16_t kHeaderSize12 = 227;
constexpr std::uint16_t kHeaderSize13 = 235;
constexpr std::uint16_t kHeaderSize14 = 375;

// A variable-length record: u16 reserved, char[16] user id, u16 record id, u16 length after
// this header, char[32] description.
constexpr std::size_t kVlrHeaderSize = 54;
constexpr std::uint16_t kGeoKeyDirectoryRecord = 34735;
constexpr std::uint16_t kLaszipRecord = 22204;
// GeoTIFF keys: the projected and the geographic coordinate system.
constexpr std::uint16_t kProjectedCsKey = 3072;
constexpr std::uint16_t kGeographicCsKey = 2048;

// The two high bits of the point format byte mark compressed point data.
constexpr std::uint8_t kCompressionBits = 0xC0;

// Indexed by point format, 0 to 10. These are minimum lengths: a file may declare longer records,
// whose surplus counts as extra bytes.
constexpr std::array<std::uint16_t, 11> kFormatSizes = {20, 28, 26, 34, 57, 63, 30, 36, 38, 59, 67};

// Builds the value from single bytes, low byte first, so neither the host's byte order nor
// alignment matters; the point count at offset 107, for one, is unaligned. Bytes 0x34 0x12 give
// 0x1234.
std::uint16_t u16At(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::uint32_t u32At(const unsigned char* p)
{
    // Each byte is widened to unsigned before its shift; as a plain int, a top byte of 0x80 or
    // more would be shifted into the sign bit.
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Coordinates are signed: four bytes of 0xFF give -1.
std::int32_t i32At(const unsigned char* p)
{
    return static_cast<std::int32_t>(u32At(p));
}

std::uint64_t u64At(const unsigned char* p)
{
    return static_cast<std::uint64_t>(u32At(p)) | static_cast<std::uint64_t>(u32At(p + 4)) << 32;
}

double f64At(const unsigned char* p)
{
    return std::bit_cast<double>(u64At(p));
}

// Text of a fixed-width field up to its first NUL.
std::string textAt(const unsigned char* p, std::size_t width)
{
    const auto* begin = reinterpret_cast<const char*>(p);
    // A field filled to its full width has no NUL; find then returns the end and all the bytes are
    // kept.
    return std::string(begin, std::find(begin, begin + width, '\0'));
}

[[noreturn]] void fail(const std::filesystem::path& path, const std::string& reason)
{
    throw LasError(path.string() + ": " + reason);
}

std::string number(std::uint64_t value)
{
    return std::to_string(value);
}

// Reads `size` bytes at `offset`; false when the file holds fewer.
bool readAt(std::ifstream& file, std::uint64_t offset, unsigned char* out, std::size_t size)
{
    // An earlier read that hit the end leaves error bits set, and with them the seek and the read
    // would fail.
    file.clear();
    file.seekg(static_cast<std::streamoff>(offset));
    file.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(size));
    return file && static_cast<std::size_t>(file.gcount()) == size;
}

// The EPSG code of a GeoTIFF key directory: u16 version, revision, minor revision, key count,
// then per key u16 id, location (0: the value is the next field), count, value.
std::uint32_t epsgFromGeoKeys(const std::vector<unsigned char>& directory)
{
    // The directory's own header takes eight bytes. A shorter body, an empty one included, gives
    // 0, which stands for no code.
    if (directory.size() < 8) {
        return 0;
    }
    // The stated key count is capped by the eight-byte entries that fit: a directory of 24 bytes
    // that claims 10 keys has room for (24 - 8) / 8 = 2.
    const std::size_t keys = std::min<std::size_t>(u16At(directory.data() + 6), (directory.size() - 8) / 8);
    std::uint32_t projected = 0;
    std::uint32_t geographic = 0;
    for (std::size_t k = 0; k < keys; ++k) {
        const unsigned char* key = directory.data() + 8 + 8 * k;
        const std::uint16_t id = u16At(key);
        // A location other than 0 means the value is kept in another tag, so the last field is
        // then an index and not a code.
        const std::uint16_t location = u16At(key + 2);
        const std::uint16_t value = u16At(key + 6);
        // 1 .. 32766 are registered codes; 32767 means user-defined.
        if (location != 0 || value == 0 || value >= 32767) {
            continue;
        }
        if (id == kProjectedCsKey) {
            projected = value;
        } else if (id == kGeographicCsKey) {
            geographic = value;
        }
    }
    // A projected code wins whatever the order of the keys: 2994 under key 3072 and 4269 under key
    // 2048 give 2994. If neither key has a usable value, the result is 0.
    return projected != 0 ? projected : geographic;
}

const char* const kCompressedMessage =
    "compressed (LAZ) point data is not supported; decompress the file to plain LAS first";

} // namespace

// Answers 0 for a format outside the table; the constructor takes that as the sign of an unknown
// format.
std::uint16_t lasPointFormatSize(unsigned format)
{
    return format < kFormatSizes.size() ? kFormatSizes[format] : 0;
}

bool LasHeader::hasGpsTime() const
{
    // Agrees with decodePoint, which fills gpsTime for the formats other than these two.
    return pointFormat != 0 && pointFormat != 2;
}

bool LasHeader::hasRgb() const
{
    // Must name the same formats as the colour branches of decodePoint; otherwise callers would
    // take default values for colours or overlook stored ones.
    switch (pointFormat) {
    case 2:
    case 3:
    case 5:
    case 7:
    case 8:
    case 10:
        return true;
    default:
        return false;
    }
}

bool LasHeader::hasNir() const
{
    return pointFormat == 8 || pointFormat == 10;
}

std::uint16_t LasHeader::extraBytesPerPoint() const
{
    const std::uint16_t own = lasPointFormatSize(pointFormat);
    // A format 3 record of 40 bytes has 40 - 34 = 6 extra bytes. The comparison keeps the unsigned
    // result from wrapping when the length is below the format's size.
    return recordLength > own ? static_cast<std::uint16_t>(recordLength - own) : 0;
}

LasReader::LasReader(const std::filesystem::path& path) : m_path(path)
{
    // The overload with an error code does not throw on a missing file, so the failure is reported
    // as a LasError with the path.
    std::error_code error;
    const std::uint64_t fileSize = std::filesystem::file_size(path, error);
    if (error) {
        fail(path, "cannot read the file (" + error.message() + ")");
    }
    m_file.open(path, std::ios::binary);
    if (!m_file) {
        fail(path, "cannot open the file");
    }
    // The version is not known yet, so the smallest header sets the limit. From here on, the
    // fields up to byte 226 are known to come from the file.
    if (fileSize < kHeaderSize12) {
        fail(path, "the file holds " + number(fileSize) + " bytes, fewer than a LAS header's " +
                       number(kHeaderSize12));
    }
    // Sized for the largest header and zero-filled, since an old file may be shorter: one of 300
    // bytes fills only the first 300.
    std::array<unsigned char, kHeaderSize14> h{};
    const std::size_t headerBytes = static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, h.size()));
    if (!readAt(m_file, 0, h.data(), headerBytes)) {
        fail(path, "cannot read the header");
    }
    if (std::memcmp(h.data() + kSignature, "LASF", 4) != 0) {
        fail(path, "not a LAS file (no \"LASF\" signature)");
    }

    LasHeader& header = m_header;
    header.versionMajor = h[kVersionMajor];
    header.versionMinor = h[kVersionMinor];
    const std::string version = number(header.versionMajor) + "." + number(header.versionMinor);
    if (header.versionMajor != 1 || header.versionMinor > 4) {
        fail(path, "unsupported LAS version " + version + " (1.0 to 1.4 are read)");
    }
    header.globalEncoding = u16At(h.data() + kGlobalEncoding);
    header.systemIdentifier = textAt(h.data() + kSystemIdentifier, 32);
    header.generatingSoftware = textAt(h.data() + kGeneratingSoftware, 32);
    header.headerSize = u16At(h.data() + kHeaderSize);
    const std::uint16_t versionHeaderSize = header.versionMinor >= 4   ? kHeaderSize14
                                            : header.versionMinor == 3 ? kHeaderSize13
                                                                       : kHeaderSize12;
    // A header larger than its version requires is accepted, and the variable-length records are
    // then looked for after the declared size.
    if (header.headerSize < versionHeaderSize) {
        fail(path, "header size " + number(header.headerSize) + " is below the " + number(versionHeaderSize) +
                       " bytes of a LAS " + version + " header");
    }
    if (header.headerSize > fileSize) {
        fail(path, "header size " + number(header.headerSize) + " exceeds the file's " + number(fileSize) +
                       " bytes");
    }

    const std::uint8_t formatByte = h[kPointFormat];
    // Tested before the format lookup; otherwise a compressed format 3, stored as 0x83, would be
    // reported as unknown format 131.
    if ((formatByte & kCompressionBits) != 0) {
        fail(path, kCompressedMessage);
    }
    header.pointFormat = formatByte;
    const std::uint16_t formatSize = lasPointFormatSize(header.pointFormat);
    if (formatSize == 0) {
        fail(path, "unknown point format " + number(header.pointFormat) + " (0 to 10 are read)");
    }
    header.recordLength = u16At(h.data() + kRecordLength);
    // With the lookup above, this makes the length at least 20, so the divisions by recordLength
    // further down cannot divide by zero.
    if (header.recordLength < formatSize) {
        fail(path, "point record length " + number(header.recordLength) + " is below the " +
                       number(formatSize) + " bytes of point format " + number(header.pointFormat));
    }

    header.pointDataOffset = u32At(h.data() + kPointDataOffset);
    if (header.pointDataOffset < header.headerSize) {
        fail(path, "offset to point data " + number(header.pointDataOffset) + " lies inside the " +
                       number(header.headerSize) + "-byte header");
    }
    // An offset equal to the file size passes, as in a file without points. The check also keeps
    // fileSize - pointDataOffset from wrapping below.
    if (header.pointDataOffset > fileSize) {
        fail(path, "offset to point data " + number(header.pointDataOffset) + " lies beyond the end of the " +
                       number(fileSize) + "-byte file");
    }

    for (int a = 0; a < 3; ++a) {
        const auto axis = static_cast<std::size_t>(a);
        header.scale[axis] = f64At(h.data() + kScale + 8 * axis);
        header.offset[axis] = f64At(h.data() + kOffset + 8 * axis);
        // Each axis takes 16 bytes, the maximum first: for y that is 179 + 16 = 195 for the
        // maximum and 203 for the minimum.
        header.maximum[axis] = f64At(h.data() + kBounds + 16 * axis);
        header.minimum[axis] = f64At(h.data() + kBounds + 16 * axis + 8);
        // A zero scale would put all points at the offset of that axis, and a non-finite value
        // would spoil each coordinate. Negative scales pass, and the bounds are not checked.
        if (!std::isfinite(header.scale[axis]) || header.scale[axis] == 0.0 ||
            !std::isfinite(header.offset[axis])) {
            std::ostringstream text;
            // Keeps the numbers in the message in plain form, whatever the global locale is.
            text.imbue(std::locale::classic());
            text << "scale factor " << header.scale[axis] << " or offset " << header.offset[axis]
                 << " of axis "
                 << "xyz"[axis] << " is not usable";
            fail(path, text.str());
        }
    }

    // The variable-length records lie between the header and the point data. Only their headers
    // are read, and the body of the one GeoTIFF key directory (at most 65,535 bytes).
    header.vlrCount = u32At(h.data() + kVlrCount);
    // 64 bits wide, so adding a record's length cannot wrap.
    std::uint64_t position = header.headerSize;
    for (std::uint32_t i = 0; i < header.vlrCount; ++i) {
        std::array<unsigned char, kVlrHeaderSize> vlr{};
        // The bound is tested before the read. It also limits a damaged record count: each record
        // takes at least 54 bytes, so the walk soon meets the point data and fails.
        if (position + kVlrHeaderSize > header.pointDataOffset ||
            !readAt(m_file, position, vlr.data(), vlr.size())) {
            fail(path, "variable-length record " + number(i) + " of " + number(header.vlrCount) +
                           " runs into the point data at offset " + number(header.pointDataOffset));
        }
        const std::string userId = textAt(vlr.data() + 2, 16);
        const std::uint16_t recordId = u16At(vlr.data() + 18);
        const std::uint16_t length = u16At(vlr.data() + 20);
        const std::uint64_t body = position + kVlrHeaderSize;
        // A body may end exactly where the points begin. A record at 227 with length 100 has its
        // body at 281 and ends at 381, so a point offset of 381 passes and 380 is refused.
        if (body + length > header.pointDataOffset) {
            fail(path, "variable-length record " + number(i) + " of " + number(header.vlrCount) +
                           " runs into the point data at offset " + number(header.pointDataOffset));
        }
        if (userId == "laszip encoded" && recordId == kLaszipRecord) {
            fail(path, kCompressedMessage);
        }
        if (userId == "LASF_Projection" && recordId == kGeoKeyDirectoryRecord) {
            std::vector<unsigned char> directory(length);
            if (!readAt(m_file, body, directory.data(), directory.size())) {
                fail(path, "cannot read the GeoTIFF key directory");
            }
            // If there are several key directories, the last one decides, even when it yields 0.
            header.geoKeyEpsg = epsgFromGeoKeys(directory);
        }
        position = body + length;
    }

    // Counted after the records are read, so a compressed file whose format byte was cleared is
    // refused for its compression and not as truncated.
    const std::uint32_t legacyCount = u32At(h.data() + kLegacyPointCount);
    header.pointCount = legacyCount;
    if (header.versionMinor >= 4) {
        const std::uint64_t count64 = u64At(h.data() + kPointCount64);
        // A 64-bit count of 0 leaves the legacy count in force, and a legacy count of 0 may stand
        // beside a 64-bit one, as LAS 1.4 requires where the old field cannot be used. Only two
        // different non-zero counts are a contradiction.
        if (count64 != 0) {
            if (legacyCount != 0 && legacyCount != count64) {
                fail(path, "the legacy point count " + number(legacyCount) +
                               " disagrees with the 64-bit count " + number(count64));
            }
            header.pointCount = count64;
        }
    }
    // Compared by division, so a damaged count cannot overflow the product.
    const std::uint64_t recordBytes = fileSize - header.pointDataOffset;
    // With 339 bytes for records of 34, 339 / 34 = 9, so a count of 10 is refused. Bytes left
    // after the last point are allowed, since LAS 1.4 can place extended records there.
    if (header.pointCount > recordBytes / header.recordLength) {
        fail(path, "the header counts " + number(header.pointCount) + " points of " +
                       number(header.recordLength) + " bytes from offset " + number(header.pointDataOffset) +
                       ", but the file holds only " + number(fileSize) +
                       " bytes: it is truncated or its header is damaged");
    }

    // The header and record reads have moved the stream. It is set to the first point once,
    // because read does not seek.
    m_file.clear();
    m_file.seekg(static_cast<std::streamoff>(header.pointDataOffset));
}

// Replaces the contents of out with the next points, at most maxPoints, and returns how many there
// are. The result is 0 when all points have been read, so callers can loop until then.
std::size_t LasReader::read(std::vector<LasPoint>& out, std::size_t maxPoints)
{
    out.clear();
    const std::uint64_t remaining = m_header.pointCount - m_pointsRead;
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, maxPoints));
    if (count == 0) {
        return 0;
    }
    // The raw buffer is a member, so batches of the same size reuse its memory.
    m_records.resize(count * m_header.recordLength);
    m_file.read(reinterpret_cast<char*>(m_records.data()), static_cast<std::streamsize>(m_records.size()));
    // The constructor has compared the count with the file size, so this catches a file that
    // shrank since or a failing read. Only whole records are counted: after 200 points, 100 more
    // bytes at 34 per record make 202.
    if (static_cast<std::size_t>(m_file.gcount()) != m_records.size()) {
        const std::uint64_t whole =
            m_pointsRead + static_cast<std::uint64_t>(m_file.gcount()) / m_header.recordLength;
        fail(m_path,
             "the file ends after " + number(whole) + " of its " + number(m_header.pointCount) + " points");
    }
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(decodePoint(m_records.data() + i * m_header.recordLength, m_header));
    }
    m_pointsRead += count;
    return count;
}

// Needs at least the format's own size in bytes at r and does not check it. Fields the format
// lacks keep the defaults of LasPoint, and extra bytes are ignored.
LasPoint LasReader::decodePoint(const unsigned char* r, const LasHeader& header)
{
    LasPoint p;
    // A stored 123456 with scale 0.01 and offset 1000 gives 1234.56 + 1000 = 2234.56.
    p.x = i32At(r) * header.scale[0] + header.offset[0];
    p.y = i32At(r + 4) * header.scale[1] + header.offset[1];
    p.z = i32At(r + 8) * header.scale[2] + header.offset[2];
    p.intensity = u16At(r + 12);
    const unsigned format = header.pointFormat;
    if (format <= 5) {
        // Return byte: return number bits 0-2, number of returns bits 3-5; class byte: the class in
        // bits 0-4, then the synthetic, key-point and withheld flags.
        p.returnNumber = r[14] & 0x07;
        // A return byte of 0x1A holds 2 in its low three bits and 3 in the next three: the second
        // of three returns.
        p.numberOfReturns = (r[14] >> 3) & 0x07;
        // The mask drops the flags, so 0x82, class 2 with the withheld flag, gives 2, and the
        // point is still returned.
        p.classification = r[15] & 0x1F;
        p.userData = r[17];
        p.pointSourceId = u16At(r + 18);
        // Formats 1, 3, 4 and 5 carry the time at 20; colour follows the time (3, 5) or takes its
        // place (2).
        if (format != 0 && format != 2) {
            p.gpsTime = f64At(r + 20);
        }
        const std::size_t colour = format == 2 ? 20 : 28;
        if (format == 2 || format == 3 || format == 5) {
            p.red = u16At(r + colour);
            p.green = u16At(r + colour + 2);
            p.blue = u16At(r + colour + 4);
        }
    } else {
        // Return byte: return number bits 0-3, number of returns bits 4-7; byte 15 holds flags, the
        // class has a byte of its own.
        p.returnNumber = r[14] & 0x0F;
        // With four bits for each number, the second of three returns is stored as 0x32 here.
        p.numberOfReturns = (r[14] >> 4) & 0x0F;
        p.classification = r[16];
        p.userData = r[17];
        // The scan angle takes two bytes at 18 in these formats, which moves the source id from 18
        // to 20 and the time from 20 to 22.
        p.pointSourceId = u16At(r + 20);
        p.gpsTime = f64At(r + 22);
        // Format 9 has a time but no colour. The waveform fields of formats 4, 5, 9 and 10 are not
        // decoded.
        if (format == 7 || format == 8 || format == 10) {
            p.red = u16At(r + 30);
            p.green = u16At(r + 32);
            p.blue = u16At(r + 34);
        }
        if (format == 8 || format == 10) {
            p.nearInfrared = u16At(r + 36);
        }
    }
    return p;
}

// Loads all points into memory; a null header means that the caller does not want the header. A
// LasError from the reader passes through, so no partial list is returned.
std::vector<LasPoint> readLasFile(const std::filesystem::path& path, LasHeader* header)
{
    LasReader reader(path);
    if (header != nullptr) {
        *header = reader.header();
    }
    std::vector<LasPoint> points;
    // The constructor has limited the count to what the file can hold, so a damaged header cannot
    // ask for an enormous reservation.
    points.reserve(static_cast<std::size_t>(reader.header().pointCount));
    std::vector<LasPoint> batch;
    // The batch size limits the raw buffer: 65536 records of 67 bytes take about 4.4 MB.
    while (reader.read(batch, 65536) > 0) {
        points.insert(points.end(), batch.begin(), batch.end());
    }
    return points;
}

} // namespace tessaline::tools
