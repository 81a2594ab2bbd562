/*
 * Turns voxel records into file offsets and checks that those offsets can be relied on.
 * readVoxelTable finds the chunks, checks the count, reads the records and checks them before
 * handing them over. deriveContainerLayouts then walks checked records with running sums, since a
 * container's place depends on the sizes of all containers before it. Whether the blocks are
 * really in the file is a separate question, answered by containersWithinFile.
 */
#include "scan/ScanFileLayout.h"

#include "scan/internal/LittleEndian.h"

#include <common/QBMemoryMapFile.h>

#include <algorithm>
#include <new>

namespace Marvane::Tessaline::SDK::Engine::ScanFileLayout {

namespace {

// offset + length <= limit, without overflow.
bool fits(std::uint64_t offset, std::uint64_t length, std::uint64_t limit)
{
    // The first test keeps the subtraction from wrapping. With limit 100, offset 90 and length 20,
    // the second compares 20 with 10 and fails.
    return offset <= limit && length <= limit - offset;
}

std::uint64_t pointsOf(const OctreeLeafSaveData& record)
{
    // A negative count cast directly would become a huge unsigned one.
    return record.numPoints > 0 ? static_cast<std::uint64_t>(record.numPoints) : 0;
}

} // namespace

bool readFileBytes(QBMemoryMapFile& file, std::uint64_t offset, unsigned char* out, std::uint64_t size)
{
    // readFile takes its size as an int, and 1 GiB fits in one; a 3 GiB read takes three pieces.
    constexpr std::uint64_t kMaxPiece = 1u << 30;
    while (size > 0) {
        const std::uint64_t piece = std::min(size, kMaxPiece);
        // Checked for every piece, because an offset above INT64_MAX would turn negative in the
        // cast. When a later piece fails, `out` already holds the earlier ones.
        if (offset > static_cast<std::uint64_t>(INT64_MAX) ||
            file.setFilePointer(static_cast<long long>(offset)) < 0 ||
            !file.readFile(out, static_cast<int>(piece))) {
            return false;
        }
        offset += piece;
        out += piece;
        size -= piece;
    }
    return true;
}

int usableLevelCount(const OctreeLeafSaveData& record)
{
    return std::clamp(record.numLevels, 1, OctreeLeafSaveData::kMaxLevels);
}

std::uint32_t nodeWordsOnLevel(const OctreeLeafSaveData& record, int level)
{
    if (level < 0 || level >= usableLevelCount(record)) {
        return 0;
    }
    return record.interiorNodesPerLevel[level] + record.leafNodesPerLevel[level];
}

std::uint64_t lodPointCount(const OctreeLeafSaveData& record, int level)
{
    if (level < 0) {
        return 0;
    }
    // A level past the last usable one takes the finest level's count.
    const int k = std::min(level, usableLevelCount(record) - 1);
    // With interior counts 1, 2, 0 and leaf counts 0, 1, 5, the levels give 1, 2 + 1 = 3 and 0 + 1
    // + 5 = 6 points. Interior nodes count only at the cut itself, as deeper levels replace them
    // by their children.
    std::uint64_t count = record.interiorNodesPerLevel[k];
    for (int j = 0; j <= k; ++j) {
        count += record.leafNodesPerLevel[j];
    }
    return count;
}

std::uint64_t storedNodeWords(const OctreeLeafSaveData& record)
{
    std::uint64_t words = 0;
    for (int level = 0; level < OctreeLeafSaveData::kMaxLevels; ++level) {
        // Widened before the addition, so that two large 32-bit counts cannot wrap.
        words +=
            static_cast<std::uint64_t>(record.interiorNodesPerLevel[level]) + record.leafNodesPerLevel[level];
    }
    return words;
}

std::uint64_t containerBlockSize(const OctreeLeafSaveData& record)
{
    // 9 node words and 6 points make 36 + 96 = 132 bytes.
    return kNodeWordSize * storedNodeWords(record) + kPointRecordSize * pointsOf(record);
}

std::uint64_t voxelRecordOffset(const OctreeFileChunk& voxelTable, std::uint64_t index)
{
    return voxelTable.offset + kVoxelTableCountSize + OctreeLeafSaveData::kSerializedSize * index;
}

std::uint64_t segmentIdOffset(const OctreeFileChunk& segmentIds, std::uint64_t earlierPoints)
{
    return segmentIds.offset + kSideChunkCountSize + kSegmentIdSize * earlierPoints;
}

std::uint64_t timeStampOffset(const OctreeFileChunk& timeStamps, std::uint64_t earlierPoints)
{
    return timeStamps.offset + kSideChunkCountSize + kTimeStampSize * earlierPoints;
}

std::vector<ContainerFileLayout> deriveContainerLayouts(std::span<const OctreeLeafSaveData> records,
                                                        const OctreeFileChunk& pointData,
                                                        const OctreeFileChunk& voxelTable,
                                                        const OctreeFileChunk* segmentIds,
                                                        const OctreeFileChunk* timeStamps)
{
    std::vector<ContainerFileLayout> layouts(records.size());
    std::uint64_t blockStart = 0;
    std::uint64_t earlierPoints = 0;
    // Both sums advance only at the end of a pass, so each layout sees just the containers before
    // it. If the first holds 6 points, its segment ids start 4 bytes into their chunk and the
    // second's start at 4 + 12 = 16.
    for (std::size_t i = 0; i < records.size(); ++i) {
        const OctreeLeafSaveData& record = records[i];
        ContainerFileLayout& layout = layouts[i];
        layout.numLevels = record.numLevels;
        layout.numPoints = record.numPoints;
        for (int level = 0; level < OctreeLeafSaveData::kMaxLevels; ++level) {
            layout.nodeWordsPerLevel[level] = nodeWordsOnLevel(record, level);
            // The narrowing loses nothing for checked records, whose level counts never exceed the
            // 32-bit numPoints.
            layout.lodPointCounts[level] = static_cast<std::uint32_t>(lodPointCount(record, level));
        }
        layout.nodeWords = storedNodeWords(record);
        layout.blockSize = containerBlockSize(record);
        layout.nodeDataOffset = pointData.offset + blockStart;
        layout.pointDataOffset = layout.nodeDataOffset + kNodeWordSize * layout.nodeWords;
        layout.recordOffset = voxelRecordOffset(voxelTable, i);
        layout.segmentIdOffset = segmentIds != nullptr ? segmentIdOffset(*segmentIds, earlierPoints) : 0;
        layout.timeStampOffset = timeStamps != nullptr ? timeStampOffset(*timeStamps, earlierPoints) : 0;
        blockStart += layout.blockSize;
        earlierPoints += pointsOf(record);
    }
    return layouts;
}

QBCode checkVoxelTableCount(std::uint64_t storedCount, const OctreeFileChunk& voxelTable,
                            std::uint64_t fileSize, int& count)
{
    // The upper half is dropped: a stored 0x100000005 counts as 5, and 0xFFFFFFFF becomes -1 and
    // is refused.
    const auto records = static_cast<std::int32_t>(static_cast<std::uint32_t>(storedCount));
    if (records < 0) {
        return QBCodes::UNREADABLE_DATA;
    }
    // Cannot overflow, as the count is below 2^31 here. Ten records need 8 + 3,680 = 3,688 bytes.
    const std::uint64_t needed =
        kVoxelTableCountSize + OctreeLeafSaveData::kSerializedSize * static_cast<std::uint64_t>(records);
    if (needed > voxelTable.byteExtent() || !fits(voxelTable.offset, needed, fileSize)) {
        return QBCodes::UNREADABLE_DATA;
    }
    count = records;
    return QBCodes::SUCCESS;
}

QBCode checkVoxelRecords(std::span<const OctreeLeafSaveData> records, const OctreeFileChunk& pointData)
{
    std::uint64_t blockStart = 0;
    for (const OctreeLeafSaveData& record : records) {
        // Has to come first: lodPointCount clamps numLevels and would hide a damaged value.
        if (record.numLevels < 1 || record.numLevels > OctreeLeafSaveData::kMaxLevels ||
            record.numPoints < 0) {
            return QBCodes::UNREADABLE_DATA;
        }
        std::uint64_t previous = 0;
        for (int level = 0; level < record.numLevels; ++level) {
            const std::uint64_t count = lodPointCount(record, level);
            // Four interior nodes followed by a level of only three nodes would lower the count by
            // one, which breaks the rule that a finer level only appends.
            if (count < previous) {
                return QBCodes::UNREADABLE_DATA;
            }
            previous = count;
        }
        // `previous` now holds the finest level's count, the largest of all, so one comparison
        // covers every level.
        if (previous > static_cast<std::uint64_t>(record.numPoints)) {
            return QBCodes::UNREADABLE_DATA;
        }
        const std::uint64_t block = containerBlockSize(record);
        // Keeps blockStart within the chunk's extent, so the sum cannot wrap for the next record.
        if (!fits(blockStart, block, pointData.byteExtent())) {
            return QBCodes::UNREADABLE_DATA;
        }
        blockStart += block;
    }
    return QBCodes::SUCCESS;
}

std::size_t containersWithinFile(std::span<const OctreeLeafSaveData> records,
                                 const OctreeFileChunk& pointData, std::uint64_t fileSize)
{
    std::uint64_t blockEnd = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        // Checked records: every block lies within chunk 1, so the running sum does not overflow.
        blockEnd += containerBlockSize(records[i]);
        // The first block that does not fit ends the search, since later ones start no earlier.
        // With chunk 1 at 1000, blocks of 132 and 200 bytes and a file of 1,200 bytes, the ends
        // are 1132 and 1332, so the answer is 1.
        if (!fits(pointData.offset, blockEnd, fileSize)) {
            return i;
        }
    }
    return records.size();
}

std::uint64_t blocksEnd(std::span<const OctreeLeafSaveData> records, const OctreeFileChunk& pointData,
                        std::size_t count)
{
    std::uint64_t end = pointData.offset;
    // A count above the number of records stops at the last record.
    for (std::size_t i = 0; i < count && i < records.size(); ++i) {
        end += containerBlockSize(records[i]);
    }
    return end;
}

bool chunkHoldsPerPointData(const OctreeFileChunk& chunk, std::uint64_t bytesPerPoint,
                            std::uint64_t totalPoints, std::uint64_t fileSize)
{
    // Divides instead of multiplying, so `needed` below cannot wrap.
    if (bytesPerPoint != 0 && totalPoints > (UINT64_MAX - kSideChunkCountSize) / bytesPerPoint) {
        return false;
    }
    const std::uint64_t needed = kSideChunkCountSize + bytesPerPoint * totalPoints;
    return needed <= chunk.byteExtent() && fits(chunk.offset, needed, fileSize);
}

QBCode readVoxelTable(QBMemoryMapFile& file, std::span<const OctreeFileChunk> chunkTable,
                      std::vector<OctreeLeafSaveData>& records)
{
    OctreeFileChunk voxelTable;
    OctreeFileChunk pointData;
    const int entries =
        static_cast<int>(std::min<std::size_t>(chunkTable.size(), OctreeFileHeader::kMaxChunks));
    if (!findFileChunk(chunkTable.data(), entries, CHUNK_VOXEL_TABLE, voxelTable) ||
        !findFileChunk(chunkTable.data(), entries, CHUNK_POINT_DATA, pointData)) {
        return QBCodes::UNREADABLE_DATA;
    }
    const long long fileSize = file.getFileSize();
    // A negative size must not reach the unsigned cast below, where it would pass as a huge file.
    if (fileSize < 0) {
        return QBCodes::UNREADABLE_DATA;
    }
    unsigned char countBytes[kVoxelTableCountSize];
    if (!readFileBytes(file, voxelTable.offset, countBytes, sizeof(countBytes))) {
        return QBCodes::UNREADABLE_DATA;
    }
    int count = 0;
    // Has to precede the allocations below, whose sizes come from this count.
    if (checkVoxelTableCount(ScanBytes::getU64(countBytes), voxelTable, static_cast<std::uint64_t>(fileSize),
                             count) != QBCodes::SUCCESS) {
        return QBCodes::UNREADABLE_DATA;
    }
    // Even a count that fits the file may ask for more memory than there is; that gives FAILED, so
    // it is not mistaken for a damaged table.
    try {
        const std::uint64_t tableBytes =
            OctreeLeafSaveData::kSerializedSize * static_cast<std::uint64_t>(count);
        std::vector<unsigned char> bytes(tableBytes);
        if (!readFileBytes(file, voxelTable.offset + kVoxelTableCountSize, bytes.data(), tableBytes)) {
            return QBCodes::UNREADABLE_DATA;
        }
        std::vector<OctreeLeafSaveData> read(static_cast<std::size_t>(count));
        for (std::size_t i = 0; i < read.size(); ++i) {
            read[i] = OctreeLeafSaveData::deserialize(bytes.data() + i * OctreeLeafSaveData::kSerializedSize);
        }
        if (checkVoxelRecords(read, pointData) != QBCodes::SUCCESS) {
            return QBCodes::UNREADABLE_DATA;
        }
        // The records were read into a local vector, and the caller's is replaced only now that
        // every check has passed.
        records.swap(read);
    } catch (const std::bad_alloc&) {
        return QBCodes::FAILED;
    }
    return QBCodes::SUCCESS;
}

} // namespace Marvane::Tessaline::SDK::Engine::ScanFileLayout
