/*
 * Turns a described tree into a file on disk and answers where everything landed, so a test can
 * check a reader or aim a byte patch. Nodes are first given slots, then slices are encoded, and
 * only then are the header, property region and slice table built in memory, because the table
 * needs the stored slice sizes. The parts are written in file order, and truncation and patches
 * are applied to the closed file. A second function builds regular trees as input for the writer.
 */
#include "support/LegacyOctreeFileWriter.h"

#include <zlib.h>

#include <bit>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace tessaline::test {
namespace {

// Sum of the header fields put below: 5 + 4 + 4 + 72 + 48 + 4 + 24 + 8 + 4 + 8 + 8 + 4. The writer
// checks the header it built against this before going on.
constexpr std::uint64_t kHeaderBytes = 193;
constexpr std::uint64_t kRegionBytes = 524288;
constexpr int kSlots = 65535;
constexpr std::uint64_t kNodeBytes = 13;
// 65,535 * 13 = 851,955 bytes, the size of a raw slice however few of its slots are filled.
constexpr std::uint64_t kSliceBytes = kSlots * kNodeBytes;

// Growing byte buffer in which the file's parts are assembled. A value takes exactly sizeof(T)
// bytes, so the declared type of a description field sets its width in the file; changing that
// type shifts all that follows.
class Bytes {
public:
    template <typename T>
    void put(T value)
    {
        unsigned char raw[sizeof(T)];
        std::memcpy(raw, &value, sizeof(T));
        // The file is little-endian, as this machine is.
        static_assert(std::endian::native == std::endian::little);
        m_bytes.insert(m_bytes.end(), raw, raw + sizeof(T));
    }
    void putBytes(const void* data, std::size_t size)
    {
        const auto* p = static_cast<const unsigned char*>(data);
        m_bytes.insert(m_bytes.end(), p, p + size);
    }
    void putZeros(std::size_t size) { m_bytes.insert(m_bytes.end(), size, 0); }
    std::size_t size() const { return m_bytes.size(); }
    std::vector<std::uint8_t>& bytes() { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
};

// Where a node's children begin. The defaults stay in place for a node without children, which is
// then written with the slice bytes FF FF FF and offset 0.
struct ChildGroup {
    std::uint32_t slice = 0xFFFFFF;
    std::uint16_t offset = 0;
};

void writeOrThrow(std::ofstream& out, const void* data, std::size_t size)
{
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) {
        throw std::runtime_error("legacy octree writer: write failed");
    }
}

} // namespace

// The byte order is mixed: word and offset go low byte first, the 24-bit slice id high byte first.
// Slice 0x010203 with offset 0x0405 ends the node as 01 02 03 05 04. The top byte of sliceId is
// dropped.
std::array<std::uint8_t, 13> legacyNodeBytes(std::uint32_t word, const std::array<std::uint8_t, 4>& rgba,
                                             std::uint32_t sliceId, std::uint16_t offset)
{
    return {static_cast<std::uint8_t>(word),
            static_cast<std::uint8_t>(word >> 8),
            static_cast<std::uint8_t>(word >> 16),
            static_cast<std::uint8_t>(word >> 24),
            rgba[0],
            rgba[1],
            rgba[2],
            rgba[3],
            static_cast<std::uint8_t>(sliceId >> 16),
            static_cast<std::uint8_t>(sliceId >> 8),
            static_cast<std::uint8_t>(sliceId),
            static_cast<std::uint8_t>(offset),
            static_cast<std::uint8_t>(offset >> 8)};
}

LegacyOctreeFile writeLegacyOctreeFile(const LegacyOctreeDescription& d, const std::filesystem::path& path)
{
    // A child group is not split across slices, so a slice must hold at least the eight slots of
    // an unpacked group. The upper limit is what the raw slice buffer has room for.
    if (d.nodes.empty() || d.slotsPerSlice < 8 || d.slotsPerSlice > kSlots) {
        throw std::runtime_error("legacy octree writer: a tree needs a root and slices of 8 to 65,535 slots");
    }
    LegacyOctreeFile file;
    file.path = path;
    // Bit 3 (8) and bit 6 (64) are set from the layout choices; they are combined with otherFlags
    // by OR, so a bit given there stays set.
    file.flags = d.otherFlags | (d.packedChildren ? 8u : 0u) | (d.compressed ? 64u : 0u);

    // Layout, breadth first: the root at slice 0 slot 0, then each node's child group.
    const std::size_t count = d.nodes.size();
    // -1 marks a node not yet placed, which is how a second parent for the same child is noticed.
    // Nodes that the root does not reach keep -1 and are not written.
    file.places.assign(count, LegacyNodePlace{-1, -1});
    std::vector<ChildGroup> groups(count);
    // Both the work queue and the final breadth-first order: the loop walks it by index while
    // children are appended at its end.
    std::vector<std::uint32_t> order;
    order.reserve(count);
    order.push_back(0);
    file.places[0] = {0, 0};
    int slice = 0;
    int cursor = 1;
    for (std::size_t q = 0; q < order.size(); ++q) {
        const LegacyNode& node = d.nodes[order[q]];
        if (node.childMask == 0) {
            continue;
        }
        const int slots = d.packedChildren ? std::popcount(node.childMask) : 8;
        // With 16 slots per slice, the root takes slot 0 and its group slots 1 to 8, leaving the
        // cursor at 9. The next group would end at 17, so it opens slice 1 at slot 0 and the rest
        // of slice 0 stays unused.
        if (cursor + slots > d.slotsPerSlice) {
            ++slice;
            cursor = 0;
        }
        groups[order[q]] = {static_cast<std::uint32_t>(slice), static_cast<std::uint16_t>(cursor)};
        int rank = 0;
        for (int octant = 0; octant < 8; ++octant) {
            if ((node.childMask >> octant & 1) == 0) {
                continue;
            }
            // rank counts the set octants so far. For octants 2 and 5 with firstChild 10, the
            // children are nodes 10 and 11; they go to slots cursor + 2 and cursor + 5, or when
            // packed to cursor and cursor + 1.
            const std::uint32_t child = node.firstChild + static_cast<std::uint32_t>(rank);
            if (child >= count || file.places[child].slice >= 0) {
                throw std::runtime_error("legacy octree writer: a child outside the list or placed twice");
            }
            file.places[child] = {slice, cursor + (d.packedChildren ? rank : octant)};
            order.push_back(child);
            ++rank;
        }
        cursor += slots;
    }
    const int sliceCount = slice + 1;

    // Slices, in memory one at a time: the nodes of each follow in breadth-first order.
    std::vector<std::vector<std::uint8_t>> stored;
    {
        // Slice numbers do not decrease along the breadth-first order, so one index moving forward
        // through it serves all slices.
        std::size_t next = 0;
        for (int s = 0; s < sliceCount; ++s) {
            // Slots that no node claims, such as the missing octants of an unpacked group, keep
            // 0xFF in all 13 bytes.
            std::vector<std::uint8_t> raw(kSliceBytes, 0xFF);
            for (; next < order.size() && file.places[order[next]].slice == s; ++next) {
                const std::uint32_t index = order[next];
                const LegacyNode& node = d.nodes[index];
                // Bits 0 to 7 hold the child mask, bit 8 the leaf flag, bit 9 stays 0 and bits 10
                // to 23 hold the normal. Mask 0xFF with normal 1 and no leaf flag gives 0x4FF.
                const std::uint32_t word = node.childMask | (node.leaf ? 1u << 8 : 0u) |
                                           static_cast<std::uint32_t>(node.normal & 0x3FFF) << 10;
                const auto bytes =
                    legacyNodeBytes(word, node.rgba, groups[index].slice, groups[index].offset);
                std::memcpy(raw.data() + static_cast<std::size_t>(file.places[index].index) * kNodeBytes,
                            bytes.data(), bytes.size());
            }
            if (d.compressed) {
                // size carries the buffer's capacity into compress2 and the length of the stream
                // out of it, hence the resize below.
                uLongf size = compressBound(static_cast<uLong>(raw.size()));
                std::vector<std::uint8_t> packed(size);
                if (compress2(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()),
                              d.compressionLevel) != Z_OK) {
                    throw std::runtime_error("legacy octree writer: zlib failed");
                }
                packed.resize(size);
                stored.push_back(std::move(packed));
            } else {
                stored.push_back(std::move(raw));
            }
        }
    }
    // Replaced before the table is built, so slice 0's stored size and the offsets of later slices
    // fit the substitute bytes.
    if (d.firstSliceBytes.has_value()) {
        stored[0] = *d.firstSliceBytes;
    }

    // Header.
    Bytes head;
    // The magic takes exactly five bytes: a longer string is cut and a shorter one padded with
    // zeros, so the later fields do not move.
    head.putBytes(d.magic.data(), std::min<std::size_t>(d.magic.size(), 5));
    head.putZeros(5 - std::min<std::size_t>(d.magic.size(), 5));
    head.put(d.version);
    head.put(d.structured);
    for (const auto* triple : {&d.position, &d.rotation, &d.scale}) {
        for (double v : *triple) {
            head.put(v);
        }
    }
    for (double v : d.box) {
        head.put(v);
    }
    head.put(d.originKnown);
    for (double v : d.origin) {
        head.put(v);
    }
    head.put(d.leafVoxels);
    head.put(d.provider);
    head.put(d.minReflection);
    head.put(d.maxReflection);
    head.put(file.flags);
    if (head.size() != kHeaderBytes) {
        throw std::runtime_error("legacy octree writer: header size");
    }

    // Property region: directory, then the records' data in directory order.
    Bytes region;
    const auto recordCount = static_cast<std::int32_t>(d.records.size());
    // An override changes just this number; the directory and the data are still written for the
    // real records.
    region.put(d.recordCount.value_or(recordCount));
    // Directory offsets count from the start of the file. With three records the data begins at
    // 193 + 4 + 60 = 257.
    const std::uint64_t dataStart = kHeaderBytes + 4 + 20 * d.records.size();
    // The data is gathered first, since the directory that precedes it in the file needs the
    // extent of each record.
    Bytes data;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> extents;
    for (LegacyRecord record : d.records) {
        const std::uint64_t start = data.size();
        if (record == LegacyRecord::Properties) {
            for (std::size_t i = 0; i < d.strings.size(); ++i) {
                data.put(d.stringLengths[i].value_or(static_cast<std::int32_t>(d.strings[i].size())));
                data.putBytes(d.strings[i].data(), d.strings[i].size());
            }
            for (double v : d.doubles) {
                data.put(v);
            }
        } else if (record == LegacyRecord::TreeInformation) {
            for (bool flag : d.hasFlags) {
                data.put(static_cast<std::uint8_t>(flag ? 1 : 0));
            }
            // Together with the three flag bytes this makes a record of 100 bytes.
            data.putZeros(97);
        } else {
            data.putBytes(d.preview.data(), d.preview.size());
        }
        extents.emplace_back(dataStart + start, data.size() - start);
    }
    for (std::size_t r = 0; r < d.records.size(); ++r) {
        const LegacyRecord record = d.records[r];
        const std::int32_t id = record == LegacyRecord::Properties        ? 1000
                                : record == LegacyRecord::TreeInformation ? 1001
                                                                          : 1002;
        std::int64_t offset = static_cast<std::int64_t>(extents[r].first);
        std::int64_t size = static_cast<std::int64_t>(extents[r].second);
        if (record == LegacyRecord::Preview) {
            // The overrides alter the directory entry alone; the preview's bytes stay where they
            // are.
            offset = d.previewOffset.value_or(offset);
            size = d.previewSize.value_or(size);
        }
        region.put(id);
        region.put(offset);
        region.put(size);
    }
    region.putBytes(data.bytes().data(), data.size());
    // Must come before the padding below, whose unsigned subtraction would wrap if the region were
    // too long.
    if (region.size() > kRegionBytes) {
        throw std::runtime_error("legacy octree writer: the records do not fit the property region");
    }
    region.putZeros(kRegionBytes - region.size());

    // Slice table.
    file.sliceTableOffset = kHeaderBytes + kRegionBytes;
    Bytes table;
    table.put(d.gap);
    table.putZeros(static_cast<std::size_t>(d.gap));
    file.sliceCountOffset = file.sliceTableOffset + table.size();
    table.put(d.sliceCount.value_or(sliceCount));
    // The table's size here already includes the gap and the slice count, so adding 16 bytes per
    // slice gives the first slice's offset. With no gap and one slice that is 524,481 + 12 + 16 =
    // 524,509. The real count is used even when the written one is overridden.
    std::uint64_t offset = file.sliceTableOffset + table.size() + 16 * static_cast<std::uint64_t>(sliceCount);
    for (int s = 0; s < sliceCount; ++s) {
        file.sliceOffsets.push_back(offset);
        file.sliceStoredSizes.push_back(
            static_cast<std::uint32_t>(stored[static_cast<std::size_t>(s)].size()));
        table.put(offset);
        // A raw slice is listed with stored size 0, while sliceStoredSizes still reports its true
        // byte count to the test.
        table.put(d.compressed ? file.sliceStoredSizes.back() : 0u);
        table.put(std::uint32_t{0});
        offset += stored[static_cast<std::size_t>(s)].size();
    }

    {
        // The inner scope closes the stream, so the bytes are flushed before the file is resized
        // or reopened.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        writeOrThrow(out, head.bytes().data(), head.size());
        writeOrThrow(out, region.bytes().data(), region.size());
        writeOrThrow(out, table.bytes().data(), table.size());
        for (const std::vector<std::uint8_t>& bytes : stored) {
            writeOrThrow(out, bytes.data(), bytes.size());
        }
    }
    file.fileSize = offset;
    if (d.truncateBytes > 0) {
        // Cutting as much as the file holds, or more, leaves an empty file instead of wrapping
        // below zero.
        file.fileSize = d.truncateBytes < offset ? offset - d.truncateBytes : 0;
        std::filesystem::resize_file(path, file.fileSize);
    }
    if (!d.patches.empty()) {
        // Opening for both input and output keeps the existing content; output alone would empty
        // the file.
        std::fstream patch(path, std::ios::binary | std::ios::in | std::ios::out);
        for (const auto& [at, value] : d.patches) {
            patch.seekp(static_cast<std::streamoff>(at));
            patch.put(static_cast<char>(value));
        }
        if (!patch) {
            throw std::runtime_error("legacy octree writer: patch failed");
        }
    }
    return file;
}

// Builds the tree level by level in one list, so a node's index is also its breadth-first number.
// Depth 0 gives a single leaf; depth 2 gives 1 + 8 + 64 = 73 nodes.
LegacyOctreeDescription fullLegacyTree(int depth, double edge)
{
    LegacyOctreeDescription d;
    d.box = {0.0, 0.0, 0.0, edge, edge, edge};
    std::size_t levelStart = 0;
    std::size_t levelSize = 1;
    d.nodes.emplace_back();
    for (int level = 0; level <= depth; ++level) {
        for (std::size_t i = levelStart; i < levelStart + levelSize; ++i) {
            LegacyNode& node = d.nodes[i];
            // Starting at 1 keeps the root's colour apart from zero. Node 255 has number 256, so
            // red is 0 and green is 1.
            const auto number = static_cast<std::uint32_t>(i + 1);
            node.rgba = {static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8),
                         static_cast<std::uint8_t>(number >> 16), 255};
            node.normal = static_cast<std::uint16_t>(i % 16129);
            if (level == depth) {
                node.leaf = true;
                continue;
            }
            node.childMask = 0xFF;
            // The next level starts at levelStart + levelSize, and each earlier node of this level
            // takes eight places there. Node 3 in level 1 (start 1, size 8) gets 9 + 8 * 2 = 25.
            node.firstChild = static_cast<std::uint32_t>(levelStart + levelSize + 8 * (i - levelStart));
        }
        if (level < depth) {
            // Grown only after the level's loop, because resizing can move the nodes and would
            // leave the reference held there dangling.
            d.nodes.resize(d.nodes.size() + 8 * levelSize);
        }
        levelStart += levelSize;
        levelSize *= 8;
    }
    // The loop multiplies levelSize once more after the last level, so dividing by 8 gives the
    // leaf count: 512 / 8 = 64 for depth 2.
    d.leafVoxels = static_cast<std::int64_t>(levelSize / 8);
    return d;
}

} // namespace tessaline::test
