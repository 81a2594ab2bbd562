#pragma once

// What a reader derives from a scan file's voxel table, and the checks that keep a damaged file
// from steering a reader outside the file or into a huge allocation.
//
// Derived from voxel record i (container i):
// - node words on level k: interiorNodesPerLevel[k] + leafNodesPerLevel[k] for k below numLevels,
//   0 from numLevels on;
// - points of level of detail k: interiorNodesPerLevel[k] + leafNodesPerLevel[0] + ... +
//   leafNodesPerLevel[k], the nodes of the cut of the container's octree at depth k (every leaf
//   at depth k or less and every interior node at depth k); from numLevels on the count of level
//   numLevels - 1. Every level is a prefix of the container's stored point list, so a finer level
//   only appends;
// - the container's block in the point chunk (chunk 1): its node words, then its 16-byte point
//   records, 4 x node words + 16 x numPoints bytes. The node words of a block are those of all 32
//   per-level entries (entries beyond numLevels are 0 in a sound file), so a record whose level
//   count was damaged still measures the block that lies in the file;
// - the blocks follow one another in voxel-table order without gaps: block i starts at chunk 1's
//   offset + the sizes of the blocks before it, a 64-bit running sum;
// - its voxel record lies at chunk 2's offset + 8 + 368 x i;
// - its segment ids (u16, chunk 7) at chunk 7's offset + 4 + 2 x (points of earlier containers);
// - its time stamps (8 bytes, chunk 13) at chunk 13's offset + 4 + 8 x (points of earlier
//   containers).

#include <tessaline/QBCode.h>
#include <tessaline/scan/OctreeFileHeader.h>
#include <tessaline/scan/OctreeLeafSaveData.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class QBMemoryMapFile;

namespace Marvane::Tessaline::SDK::Engine {

// The places and counts of one container, derived from its voxel record.
struct ContainerFileLayout {
    std::int32_t numLevels = 0;
    std::int32_t numPoints = 0;
    std::uint32_t nodeWordsPerLevel[OctreeLeafSaveData::kMaxLevels] = {};
    std::uint32_t lodPointCounts[OctreeLeafSaveData::kMaxLevels] = {};
    // Node words stored in the block, over all 32 per-level entries.
    std::uint64_t nodeWords = 0;
    std::uint64_t blockSize = 0;
    // Absolute file offsets.
    std::uint64_t nodeDataOffset = 0;
    std::uint64_t pointDataOffset = 0;
    std::uint64_t recordOffset = 0;
    // 0 when the scan has no segment ids or no time stamps.
    std::uint64_t segmentIdOffset = 0;
    std::uint64_t timeStampOffset = 0;
};

namespace ScanFileLayout {

inline constexpr std::uint64_t kVoxelTableCountSize = 8;
inline constexpr std::uint64_t kSideChunkCountSize = 4;
inline constexpr std::uint64_t kNodeWordSize = 4;
inline constexpr std::uint64_t kPointRecordSize = 16;
inline constexpr std::uint64_t kSegmentIdSize = 2;
inline constexpr std::uint64_t kTimeStampSize = 8;

// numLevels kept within 1 .. 32, so a damaged record never indexes outside its arrays.
int usableLevelCount(const OctreeLeafSaveData& record);
std::uint32_t nodeWordsOnLevel(const OctreeLeafSaveData& record, int level);
// Levels from 0 to 31; beyond numLevels the count of the finest level.
std::uint64_t lodPointCount(const OctreeLeafSaveData& record, int level);
std::uint64_t storedNodeWords(const OctreeLeafSaveData& record);
// 4 x stored node words + 16 x numPoints (a negative numPoints counts as 0).
std::uint64_t containerBlockSize(const OctreeLeafSaveData& record);

std::uint64_t voxelRecordOffset(const OctreeFileChunk& voxelTable, std::uint64_t index);
std::uint64_t segmentIdOffset(const OctreeFileChunk& segmentIds, std::uint64_t earlierPoints);
std::uint64_t timeStampOffset(const OctreeFileChunk& timeStamps, std::uint64_t earlierPoints);

// The layout of every record, in voxel-table order. Checks nothing: call checkVoxelRecords on
// records from a file first. segmentIds and timeStamps may be null (offsets stay 0).
std::vector<ContainerFileLayout> deriveContainerLayouts(std::span<const OctreeLeafSaveData> records,
                                                        const OctreeFileChunk& pointData,
                                                        const OctreeFileChunk& voxelTable,
                                                        const OctreeFileChunk* segmentIds,
                                                        const OctreeFileChunk* timeStamps);

// The stored voxel-table count (the u64 at chunk 2's offset) checked against chunk 2 and the
// file before anything is allocated for it. Its low 32 bits are the signed record count; the
// count must be at least 0, and the count field and its 368-byte records must lie within chunk 2
// and within the file. 100 with `count` set, else 1003 (count untouched).
QBCode checkVoxelTableCount(std::uint64_t storedCount, const OctreeFileChunk& voxelTable,
                            std::uint64_t fileSize, int& count);

// Voxel records checked before containers are made of them: numLevels within 1 .. 32, numPoints
// at least 0, level-of-detail counts that never shrink from level to level and never exceed
// numPoints, and every block within chunk 1. 100, or 1003 at the first record that fails. A block
// past the end of the file is not a damaged table (the file was cut short): see
// containersWithinFile.
QBCode checkVoxelRecords(std::span<const OctreeLeafSaveData> records, const OctreeFileChunk& pointData);

// How many of the checked records, from the first on, have their blocks wholly within a file of
// `fileSize` bytes. The blocks follow one another, so those are exactly the containers that can
// load; the rest lie (at least in part) past the end of a file cut short.
std::size_t containersWithinFile(std::span<const OctreeLeafSaveData> records,
                                 const OctreeFileChunk& pointData, std::uint64_t fileSize);
// The file offset where the block of record `count` - 1 ends (chunk 1's offset for 0).
std::uint64_t blocksEnd(std::span<const OctreeLeafSaveData> records, const OctreeFileChunk& pointData,
                        std::size_t count);

// Whether a chunk of per-point values (chunk 7: 2 bytes, chunk 13: 8 bytes a point) holds its
// leading 4-byte count and a value for each of `totalPoints` points, within its extent and the
// file.
bool chunkHoldsPerPointData(const OctreeFileChunk& chunk, std::uint64_t bytesPerPoint,
                            std::uint64_t totalPoints, std::uint64_t fileSize);

// One positioned read of `size` bytes at `offset`, taken in pieces the file class can read at
// once; false when they cannot all be read.
bool readFileBytes(QBMemoryMapFile& file, std::uint64_t offset, unsigned char* out, std::uint64_t size);

// Reads and checks the voxel table of an open file whose used chunk entries are `chunkTable`:
// chunk 2 and chunk 1 must be present, the count passes checkVoxelTableCount, the records
// checkVoxelRecords. 100 with `records` replaced by the table's records (empty for a count of
// 0); 1003 for a missing chunk, a failed read or a failed check; 101 when memory runs out. On a
// failure `records` is left as it was. Blocks past the end of the file do not fail the table
// (containersWithinFile tells them).
QBCode readVoxelTable(QBMemoryMapFile& file, std::span<const OctreeFileChunk> chunkTable,
                      std::vector<OctreeLeafSaveData>& records);

} // namespace ScanFileLayout

} // namespace Marvane::Tessaline::SDK::Engine
