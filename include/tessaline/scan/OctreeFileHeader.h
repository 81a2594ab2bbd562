#pragma once

// The fixed header at the start of a scan file and its chunk table.
//
// The header is 98,605 bytes, packed, little-endian. The structs below hold its fields as values;
// serialize and deserialize move them to and from the file form field by field at their fixed
// offsets, so nothing depends on how the compiler lays the structs out. Unused bytes and padding
// are written as zero and ignored when read.

#include <tessaline/Export.h>

#include <common/QBBox.h>
#include <common/QBVector3T.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace Marvane::Tessaline::SDK::Engine {

// The ids of the chunks a scan file may hold. Id 12 is not used.
enum VOXEL_FILE_CHUNK_IDS : std::uint32_t {
    // Node words and point records of every container.
    CHUNK_POINT_DATA = 1,
    // The voxel table: one record per container.
    CHUNK_VOXEL_TABLE = 2,
    // The umbrella octree over the containers.
    CHUNK_UMBRELLA_OCTREE = 3,
    // Images, opaque bytes that rewrites copy.
    CHUNK_IMAGE_4 = 4,
    // The preview image, opaque bytes for the host.
    CHUNK_PREVIEW_IMAGE = 5,
    // Segment records.
    CHUNK_SEGMENT_INFO = 6,
    // One segment id per point.
    CHUNK_SEGMENT_IDS = 7,
    CHUNK_IMAGE_8 = 8,
    CHUNK_IMAGE_9 = 9,
    // Scan information (ScanInfo).
    CHUNK_SCAN_INFO = 10,
    // Tagged scan properties (OtherScanInfoStruct).
    CHUNK_OTHER_INFO = 11,
    // One time stamp per point. Its table size leaves out the chunk's leading 4-byte total.
    CHUNK_TIME_STAMPS = 13,
};

// One entry of the chunk table: where a chunk lies in the file.
class TESSALINE_ENGINE_API OctreeFileChunk {
public:
    // File form: u32 id, 4 bytes of padding, u64 offset, u64 size.
    static constexpr std::size_t kSerializedSize = 24;

    std::uint32_t id = 0;
    // Absolute offset of the chunk's first byte.
    std::uint64_t offset = 0;
    // Size of the chunk in bytes (for chunk 13 without its leading total, see byteExtent).
    std::uint64_t size = 0;

    OctreeFileChunk() = default;
    OctreeFileChunk(std::uint32_t chunkId, std::uint64_t chunkOffset, std::uint64_t chunkSize)
        : id(chunkId), offset(chunkOffset), size(chunkSize)
    {
    }
    OctreeFileChunk(const OctreeFileChunk&) = default;
    OctreeFileChunk& operator=(const OctreeFileChunk&) = default;

    // The number of bytes the chunk occupies from its offset: its size, plus the 4-byte total in
    // front of the stamps for chunk 13, whose size counts the stamps alone.
    std::uint64_t byteExtent() const { return id == CHUNK_TIME_STAMPS ? size + 4 : size; }

    void serialize(unsigned char* out) const;
    static OctreeFileChunk deserialize(const unsigned char* in);

    bool operator==(const OctreeFileChunk& other) const = default;
};

// The first entry of `entries[0 .. count - 1]` with the id, copied to `out`; false (out unchanged)
// when there is none. Readers always take the first: writers that add a chunk to an existing file
// append an entry and never replace an older one.
TESSALINE_ENGINE_API bool findFileChunk(const OctreeFileChunk* entries, int count, std::uint32_t id,
                                        OctreeFileChunk& out);

// The scan file header. Default construction gives the header a writer starts from: magic
// "MVOCT", version 3.2, zero translation and rotation, unit scale, default (empty) boxes, no
// chunks; every other field is zero.
class TESSALINE_ENGINE_API OctreeFileHeader {
public:
    static constexpr std::size_t kSerializedSize = 98605;
    static constexpr int kMaxChunks = 4096;
    static constexpr std::size_t kMagicLength = 5;
    static constexpr std::size_t kIdLength = 38;
    static constexpr std::size_t kCoordinateSystemLength = 32;
    static constexpr std::uint32_t kCurrentMajorVersion = 3;
    static constexpr std::uint32_t kCurrentMinorVersion = 2;
    // flags bit: the file has per-point time stamps (chunk 13).
    static constexpr std::uint32_t kFlagTimeStamps = 0x100;
    // pointCloudProvider value of a lidar scan; any other value is a terrestrial scan.
    static constexpr std::uint32_t kProviderLidar = 1;

    // Byte offsets of the fields in the file form.
    struct Offsets {
        static constexpr std::size_t magic = 0;
        static constexpr std::size_t majorVersion = 8;
        static constexpr std::size_t minorVersion = 12;
        static constexpr std::size_t translation = 16;
        static constexpr std::size_t rotation = 40;
        static constexpr std::size_t scale = 64;
        static constexpr std::size_t spareVector = 88;
        static constexpr std::size_t svoBounds = 112;
        static constexpr std::size_t bounds = 160;
        static constexpr std::size_t flags = 208;
        static constexpr std::size_t pointCloudProvider = 212;
        static constexpr std::size_t numPoints = 216;
        static constexpr std::size_t hasRGB = 224;
        static constexpr std::size_t hasNormals = 225;
        static constexpr std::size_t hasIntensity = 226;
        static constexpr std::size_t id = 227;
        static constexpr std::size_t originalCoordinateSystem = 265;
        static constexpr std::size_t numChunks = 297;
        static constexpr std::size_t chunks = 301;
    };

    // The ASCII bytes "MVOCT", no terminator.
    char magic[kMagicLength];
    std::uint32_t majorVersion = kCurrentMajorVersion;
    std::uint32_t minorVersion = kCurrentMinorVersion;
    // The scan's placement: position, rotation in degrees about x, y, z, and scale.
    QBVector3T<double> translation{0.0, 0.0, 0.0};
    QBVector3T<double> rotation{0.0, 0.0, 0.0};
    QBVector3T<double> scale{1.0, 1.0, 1.0};
    // Carried with the placement; nothing uses it.
    QBVector3T<double> spareVector{0.0, 0.0, 0.0};
    // The octree box of the whole scan and the bounds of its points, scan coordinates.
    QBBox svoBounds;
    QBBox bounds;
    // Bit 8 (kFlagTimeStamps) is the only one read.
    std::uint32_t flags = 0;
    std::uint32_t pointCloudProvider = 0;
    std::uint64_t numPoints = 0;
    bool hasRGB = false;
    bool hasNormals = false;
    bool hasIntensity = false;
    // The scan identifier, narrow text (UTF-8), NUL-terminated unless it fills all 38 bytes.
    char id[kIdLength];
    // The coordinate-system name, narrow text (UTF-8), NUL-padded, unterminated at 32 bytes.
    char originalCoordinateSystem[kCoordinateSystemLength];
    // Entries 0 .. numChunks - 1 of the table are in use. deserialize keeps it within 0 .. 4096;
    // the operations below clamp it again, so a value set by hand never reaches outside the table.
    std::int32_t numChunks = 0;
    OctreeFileChunk chunks[kMaxChunks];

    OctreeFileHeader();
    OctreeFileHeader(const OctreeFileHeader&) = default;
    OctreeFileHeader& operator=(const OctreeFileHeader&) = default;

    // Writes the 98,605 bytes of the file form.
    void serialize(unsigned char* out) const;
    // Reads every field from the 98,605 bytes of the file form. numChunks is clamped to 0 .. 4096
    // (a damaged count must not reach past the table); the magic is taken as it stands, so the
    // caller decides whether the header is acceptable.
    void deserialize(const unsigned char* in);

    // numChunks within 0 .. 4096.
    int usedChunkCount() const;
    // The first used entry with the id (see findFileChunk).
    bool findChunk(std::uint32_t chunkId, OctreeFileChunk& out) const;
    // Appends an entry to the table; false, and nothing changes, when all 4096 entries are used.
    bool addChunk(const OctreeFileChunk& chunk);

    // Whether the magic is "MVOCT".
    bool hasValidMagic() const;

    // The id text up to its terminator (at most 38 bytes), decoded from UTF-8; bytes that are not
    // valid UTF-8 decode one byte per character.
    std::wstring getIdText() const;
    // Stores the text as UTF-8, cut at a character boundary to fit 38 bytes, NUL-padded.
    void setIdText(const std::wstring& text);
    // The coordinate-system name up to its terminator (at most 32 bytes), decoded like the id.
    std::wstring getOriginalCoordinateSystemText() const;
    void setOriginalCoordinateSystemText(const std::wstring& text);
};

} // namespace Marvane::Tessaline::SDK::Engine
