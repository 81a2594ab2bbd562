#pragma once

// An independent writer of legacy octree files for tests and benchmarks, made from the file's
// byte tables alone (it shares no code with the engine's readers):
//   header (193 bytes), the property region (524,288 bytes from offset 193: an i32 record count,
//   20-byte records of id, offset and size, then the records' data), the slice table (u64 gap, the
//   gap's bytes, i32 slice count, 16 bytes per slice: u64 offset, u32 stored size, u32 unused) and
//   the slices (65,535 node slots of 13 bytes each, raw or as one zlib stream).
//
// The tree is described as a list of nodes whose children stand contiguously in octant order from
// `firstChild`; the writer lays the nodes out in slices breadth first, each node's children in one
// group of eight slots (one per octant) or, packed, of as many slots as it has children. Knobs
// bend every count, size and offset for the readers' failure paths.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessaline::test {

struct LegacyNode {
    std::uint8_t childMask = 0;
    bool leaf = false;
    // 14-bit normal index.
    std::uint16_t normal = 0;
    std::array<std::uint8_t, 4> rgba{};
    // Index of the child in the lowest set octant; the others follow it in octant order.
    std::uint32_t firstChild = 0;
};

enum class LegacyRecord { Properties, TreeInformation, Preview };

struct LegacyOctreeDescription {
    // Node 0 is the root.
    std::vector<LegacyNode> nodes;

    std::string magic = "EKSVO";
    std::uint32_t version = 4;
    std::uint32_t structured = 1;
    std::array<double, 3> position{};
    std::array<double, 3> rotation{};
    std::array<double, 3> scale{1.0, 1.0, 1.0};
    // Minimum x, y, z, then maximum x, y, z.
    std::array<double, 6> box{0.0, 0.0, 0.0, 4.0, 4.0, 4.0};
    std::uint32_t originKnown = 1;
    std::array<double, 3> origin{};
    std::int64_t leafVoxels = 0;
    std::uint32_t provider = 0;
    double minReflection = 0.0;
    double maxReflection = 0.0;
    // Flags besides bits 3 (packed children) and 6 (compressed slices), which follow the layout.
    std::uint32_t otherFlags = 0;

    bool packedChildren = false;
    bool compressed = false;
    // zlib level of compressed slices (0 stores them: the stream is larger than the slice).
    int compressionLevel = 6;
    std::uint64_t gap = 0;
    // Slots the writer fills per slice before it starts the next (at most 65,535).
    int slotsPerSlice = 65535;

    // The records in directory order; their data follows the directory in the same order.
    std::vector<LegacyRecord> records{LegacyRecord::Properties, LegacyRecord::TreeInformation,
                                      LegacyRecord::Preview};
    // Scan name, description, GUID, serial number, vendor, model, software, firmware and hardware
    // version.
    std::array<std::string, 9> strings{};
    // Start time, end time, temperature, relative humidity, pressure.
    std::array<double, 5> doubles{};
    std::array<bool, 3> hasFlags{true, false, true};
    std::vector<std::uint8_t> preview;

    // Damage knobs.
    std::optional<std::int32_t> recordCount;
    // The byte count written for string i instead of its length (its bytes are still written).
    std::array<std::optional<std::int32_t>, 9> stringLengths{};
    std::optional<std::int64_t> previewSize;
    std::optional<std::int64_t> previewOffset;
    std::optional<std::int32_t> sliceCount;
    // Replaces slice 0's stored bytes (after compression) by these.
    std::optional<std::vector<std::uint8_t>> firstSliceBytes;
    // Bytes cut from the end of the file.
    std::uint64_t truncateBytes = 0;
    // Raw byte patches (offset, value), applied last.
    std::vector<std::pair<std::uint64_t, std::uint8_t>> patches;
};

struct LegacyNodePlace {
    int slice = 0;
    int index = 0;
};

struct LegacyOctreeFile {
    std::filesystem::path path;
    // Where each described node lies.
    std::vector<LegacyNodePlace> places;
    std::vector<std::uint64_t> sliceOffsets;
    std::vector<std::uint32_t> sliceStoredSizes;
    // Offset of the gap field, and of the slice count.
    std::uint64_t sliceTableOffset = 0;
    std::uint64_t sliceCountOffset = 0;
    std::uint64_t fileSize = 0;
    std::uint32_t flags = 0;
};

// Writes the file; throws std::runtime_error when it cannot (a test then fails loudly).
LegacyOctreeFile writeLegacyOctreeFile(const LegacyOctreeDescription& description,
                                       const std::filesystem::path& path);

// A full tree: every node above `depth` has eight children; the leaves are at `depth`. Node
// colours count up from 1 in breadth-first order (red = low byte, green = next byte); normals are
// the node index modulo 16,129.
LegacyOctreeDescription fullLegacyTree(int depth, double edge = 4.0);

// The bytes of one node as the file holds them.
std::array<std::uint8_t, 13> legacyNodeBytes(std::uint32_t word, const std::array<std::uint8_t, 4>& rgba,
                                             std::uint32_t sliceId, std::uint16_t offset);

} // namespace tessaline::test
