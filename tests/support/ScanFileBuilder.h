#pragma once

// Writes scan files for tests, byte by byte from the format's tables, without any of the
// engine's serialisers, so the engine's readers are checked against the format and not against
// themselves.
//
// A description names the containers (their cells and points) and the header's fields; the
// builder builds each container's octree (one point per leaf), writes its per-level tables, node
// words and shuffled point records, adds the optional chunks asked for and applies the corruption
// knobs. The result carries the bytes and every value the builder wrote (offsets, counts, the
// stored order of the points), so tests compare a reader's findings with it.
//
// File layout: the 98,605-byte header, then chunk 2 (voxel table), 3 (umbrella octree, when asked),
// 1 (point data), 6 and 7 (segments), 13 (time stamps), 11 (other information), 10 (scan
// information), then the extra chunks in the order given.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tessaline::test {

enum class ScanKind { Terrestrial, Lidar };

// One point as it is stored.
struct ScanFilePoint {
    // Offsets from the cell's minimum corner in units of 0.001 (18 bits each; below 4096 in a
    // terrestrial scan). The points of a container must lie at distinct offsets.
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t z = 0;
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    // The intensity when the scan has intensity.
    std::uint8_t alpha = 0;
    std::uint16_t normalIndex = 0; // 14 bits
    std::uint8_t lidarClassification = 0;
    std::uint8_t primitiveClass = 0; // 4 bits
    bool deleted = false;
    // Written to chunk 7 and chunk 13 when the description asks for them.
    std::uint16_t segmentId = 0;
    std::uint64_t timeStamp = 0;

    bool operator==(const ScanFilePoint&) const = default;
};

struct ScanFileContainer {
    std::array<double, 3> cellMin = {0.0, 0.0, 0.0};
    // Edge of the cubic cell in scan units; its offsets span cellSize x 1000 units.
    double cellSize = 4.096;
    // At least one point. The builder stores them in a shuffled order.
    std::vector<ScanFilePoint> points;
};

// One table entry with the bytes it points to.
struct ScanFileRawChunk {
    std::uint32_t id = 0;
    std::string bytes;
};

// One entry of chunk 11 as written: key, the size field and the value bytes (the size field may
// differ from the bytes' length, to test readers).
struct ScanFileOtherInfoEntry {
    std::int32_t key = 0;
    std::int32_t size = 0;
    std::string value;
};

struct ScanFileScanInfo {
    // Narrow text as stored (UTF-8 or any bytes).
    std::array<std::string, 9> texts;
    std::array<double, 5> values = {};
};

// What to break after a valid file is built.
struct ScanFileCorruption {
    // Cut the file to this many bytes.
    std::optional<std::uint64_t> truncateTo;
    // The stored u64 at chunk 2's offset.
    std::optional<std::uint64_t> voxelTableCount;
    // The stored numChunks (the table's entries stay as built).
    std::optional<std::int32_t> numChunks;
    // numLevels of the record of container levelsContainer.
    int levelsContainer = -1;
    std::int32_t levels = 0;
    // The last record claims more points than the file holds (numPoints grows, and chunk 1's
    // size with it), so its block runs past the end of the file.
    bool blockPastEndOfFile = false;
    // Chunk 1's table size is one point record short of its blocks.
    bool pointChunkTooSmall = false;
};

struct ScanFileDescription {
    ScanKind kind = ScanKind::Terrestrial;
    std::vector<ScanFileContainer> containers;
    // Seeds the shuffles of the point order.
    std::uint64_t seed = 1;

    // Header fields.
    std::string magic = "MVOCT"; // the first 5 bytes are written
    std::uint32_t majorVersion = 3;
    std::uint32_t minorVersion = 2;
    std::array<double, 3> translation = {0.0, 0.0, 0.0};
    std::array<double, 3> rotation = {0.0, 0.0, 0.0};
    std::array<double, 3> scale = {1.0, 1.0, 1.0};
    std::array<double, 3> spareVector = {0.0, 0.0, 0.0};
    // Bytes as stored, cut to 38 and 32 bytes, NUL-padded.
    std::string id = "{3F2504E0-4F89-11D3-9A0C-0305E82C3301}";
    std::string coordinateSystem;
    bool hasRGB = true;
    bool hasNormals = true;
    bool hasIntensity = true;
    // Default: 0x100 with time stamps, else 0.
    std::optional<std::uint32_t> flags;
    // Default: 1 for lidar, 0 for terrestrial.
    std::optional<std::uint32_t> provider;

    // Optional chunks.
    bool umbrellaOctree = false;    // chunk 3
    bool segments = false;          // chunks 6 and 7
    std::uint32_t segmentCount = 4; // records of chunk 6, the count at the head of chunk 7
    bool timeStamps = false;        // chunk 13
    std::optional<std::vector<ScanFileOtherInfoEntry>> otherInfo; // chunk 11
    std::optional<ScanFileScanInfo> scanInfo;                     // chunk 10
    std::vector<ScanFileRawChunk> extraChunks;                    // after the others, in order

    ScanFileCorruption corruption;

    // `containers` containers of `pointsPerContainer` random points each (distinct offsets,
    // random colours, normals, classes, segment ids and rising time stamps), on a grid of cells
    // (4.096 units for terrestrial scans, 262.144 for lidar) numbered so that the umbrella octree
    // over them has one container per leaf cell.
    static ScanFileDescription grid(ScanKind kind, int containers, int pointsPerContainer,
                                    std::uint64_t seed = 1);
};

// The chunk 11 entries a writer produces for these values (keys 100 .. 206, 301, and 302 for
// lidar data).
std::vector<ScanFileOtherInfoEntry> standardOtherInfo(bool lidar, bool normalizeIntensity, float maxIntensity,
                                                      float minIntensity, std::int32_t width,
                                                      std::int32_t height,
                                                      const std::array<double, 4>& angles,
                                                      const std::array<bool, 256>& classes);

struct BuiltChunk {
    std::uint32_t id = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0; // as in the table
};

// What the builder wrote for one container.
struct BuiltContainer {
    std::array<double, 3> cellMin = {};
    std::array<double, 3> cellMax = {};
    std::array<double, 3> pointsMin = {};
    std::array<double, 3> pointsMax = {};
    std::int32_t numLevels = 0; // as stored (after corruption)
    std::int32_t numPoints = 0; // as stored (after corruption)
    std::array<std::uint32_t, 32> interiorNodesPerLevel = {};
    std::array<std::uint32_t, 32> leafNodesPerLevel = {};
    // Size of the cut of the octree at depth d: nodes at depth d and leaves above it.
    std::array<std::uint32_t, 32> lodPointCounts = {};
    std::uint64_t nodeWordCount = 0;
    std::uint64_t blockSize = 0;
    std::uint64_t recordOffset = 0;
    std::uint64_t nodeDataOffset = 0;
    std::uint64_t pointDataOffset = 0;
    std::uint64_t segmentIdOffset = 0; // 0 without chunk 7
    std::uint64_t timeStampOffset = 0; // 0 without chunk 13
    std::vector<std::uint32_t> nodeWords;
    // The points in their stored order; leaf node words index this list.
    std::vector<ScanFilePoint> storedPoints;
};

struct BuiltScanFile {
    std::vector<unsigned char> bytes;
    std::vector<BuiltContainer> containers;
    // The table's entries in order (numChunks may claim otherwise when corrupted).
    std::vector<BuiltChunk> chunks;
    std::uint64_t totalPoints = 0;
    // Where writeScanFile put it.
    std::filesystem::path path;

    // The first entry with the id, or null.
    const BuiltChunk* chunk(std::uint32_t id) const;
};

BuiltScanFile buildScanFile(const ScanFileDescription& description);
// Builds and writes the file at `path`.
BuiltScanFile writeScanFile(const ScanFileDescription& description, const std::filesystem::path& path);

// The 16 stored bytes of a point (word 0, word 1, little-endian), from the record table.
std::array<unsigned char, 16> storedPointBytes(const ScanFilePoint& point);

} // namespace tessaline::test
