#pragma once

// The writer of the new scan file of a rewrite (VoxelTreeRunTime::removeDeletedPoints): the
// header block first, then one chunk after another, each starting where the file ends, and last
// the chunk table written over the header's. One handle stays open from the header to close();
// every write is checked, and after a failed one every later call fails too.
//
// Chunk sizes follow the format: the voxel table counts its u64 count, chunk 3 its level counts,
// chunks 6 and 7 their u32 counts, and chunk 13 leaves its leading u32 total out.

#include <tessaline/scan/OctreeFileHeader.h>
#include <tessaline/scan/OctreeLeafSaveData.h>
#include <tessaline/scan/ScanInfo.h>
#include <tessaline/scan/UmbrellaOctreeData.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

class QBSWriter {
public:
    explicit QBSWriter(std::wstring path);
    // Closes the file when close() did not.
    ~QBSWriter();
    QBSWriter(const QBSWriter&) = delete;
    QBSWriter& operator=(const QBSWriter&) = delete;

    // Creates (truncates) the file and writes the 98,605-byte header block.
    bool writeHeader(const unsigned char* header);
    // Chunk 2: the count as u64, then the 368-byte records.
    bool writeVoxelTable(const std::vector<OctreeLeafSaveData>& records);
    // Chunk 3: the level counts as u32, then the 72-byte node records.
    bool writeUmbrellaOctree(const std::vector<std::uint32_t>& levelCounts,
                             const std::vector<UmbrellaOctreeData>& nodes);
    // Chunk 1, empty, made current for the appends.
    bool beginPointChunk();
    // One container's block, in file form: `words` node words (4 bytes each) and `points` point
    // records (16 bytes each).
    bool appendContainerData(const unsigned char* nodeWords, std::uint64_t words,
                             const unsigned char* records, std::uint64_t points);
    // A rebuilt container's block from tempFolder + basename(tempName) + ".temp07": the node words
    // of the record's first numLevels levels, then numPoints records. The file must hold exactly
    // that much; it is removed once appended.
    bool appendContainerFromTempFile(const OctreeLeafSaveData& record, const std::wstring& tempName,
                                     const std::wstring& tempFolder);
    // Chunk 6: the count as u32, then count records of 80 bytes.
    bool writeSegmentTable(std::uint32_t count, const unsigned char* records);
    // Chunk 7 with its u32 count, made current.
    bool beginSegmentIdChunk(std::uint32_t count);
    bool appendSegmentIds(const unsigned char* ids, std::uint64_t count);
    // The record's numPoints ids from the ".temp06" file, which is then removed.
    bool appendSegmentIdsFromTempFile(const OctreeLeafSaveData& record, const std::wstring& tempName,
                                      const std::wstring& tempFolder);
    // Chunk 13 with its u32 total (outside the chunk's size), made current.
    bool beginTimeStampChunk(std::uint32_t total);
    bool appendTimeStamps(const unsigned char* stamps, std::uint64_t count);
    // The record's numPoints stamps from the ".temp013" file, which is then removed.
    bool appendTimeStampsFromTempFile(const OctreeLeafSaveData& record, const std::wstring& tempName,
                                      const std::wstring& tempFolder);
    // A chunk of the id holding the blocks one after the other.
    bool writeChunk(const std::vector<std::vector<unsigned char>>& blocks, std::uint32_t id);
    // Chunk 11 with the ten entries 100 .. 301, and 302 for lidar data.
    bool writeOtherInfoChunk(const OtherScanInfoStruct& info);
    // numChunks and the entries, written at offset 297 over the header's table, and logged:
    // "===== CHUNK INFO====" and one "Chunk ID: ..., Chunk Size: ..., offset start: ..." line
    // per entry.
    bool writeChunkTable();
    // Flushes the file to the disk and closes it; false when a write, the flush or the close
    // failed.
    bool close();

    const std::wstring& getPath() const { return m_path; }
    const std::vector<OctreeFileChunk>& getChunks() const { return m_chunks; }

    // For tests: every writer made afterwards fails its n-th write (1 the header); 0 restores
    // writers that fail only when the file system does.
    static void failWriteForTesting(int write);

private:
    // Appends bytes at the end of the file.
    bool append(const void* bytes, std::uint64_t size);
    bool startChunk(std::uint32_t id, std::uint64_t size);
    // The whole temporary file tempFolder + basename(tempName) + suffix, which must hold `size`
    // bytes.
    bool readTempFile(const std::wstring& tempName, const std::wstring& tempFolder, const wchar_t* suffix,
                      std::uint64_t size, std::vector<unsigned char>& bytes, std::wstring& path) const;

    std::wstring m_path;
    std::vector<OctreeFileChunk> m_chunks;
    // Positions in m_chunks of the chunks the appends extend; -1 before they begin.
    int m_pointChunk = -1;
    int m_segmentIdChunk = -1;
    int m_timeStampChunk = -1;
    std::FILE* m_file = nullptr;
    std::uint64_t m_fileSize = 0;
    bool m_failed = false;
    int m_writes = 0;
    int m_failingWrite = 0;
};

} // namespace Marvane::Tessaline::SDK::Engine
