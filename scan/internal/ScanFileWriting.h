#pragma once

// Positioned writes into a scan file opened for reading and writing, and the stored point
// records as bytes: what the in-place write-backs of delete bits need.

#include <tessaline/scan/VoxelNodes.h>

#include <cstdint>
#include <vector>

class QBMemoryMapFile;

namespace Marvane::Tessaline::SDK::Engine::ScanFileWriting {

// Writes `size` bytes at `offset`, in pieces the file class can take; false when any piece fails.
bool writeFileBytes(QBMemoryMapFile& file, std::uint64_t offset, const unsigned char* data,
                    std::uint64_t size);

// The records at `offset`, 16 bytes each, in order.
bool writePointRecords(QBMemoryMapFile& file, std::uint64_t offset,
                       const std::vector<VoxelLeafNode>& records);

// A run of stored point records held as the file's bytes, so that a write-back changes the delete
// bit (bit 63 of the first word: the top bit of the record's eighth byte) and nothing else. The
// bytes live in a buffer of the calling thread that later runs reuse, so a scan's containers do
// not each allocate (and fault in) buffers of their own; one run per thread at a time.
class StoredRecordRun {
public:
    // Reads `count` records at `offset`; false when they cannot all be read.
    bool read(QBMemoryMapFile& file, std::uint64_t offset, std::uint64_t count);
    std::uint64_t size() const { return m_count; }
    bool deleteFlag(std::uint64_t record) const;
    void setDeleteFlag(std::uint64_t record, bool deleted);
    // Writes the records back where they were read.
    bool write(QBMemoryMapFile& file) const;

private:
    std::uint64_t m_offset = 0;
    std::uint64_t m_count = 0;
    unsigned char* m_bytes = nullptr;
};

} // namespace Marvane::Tessaline::SDK::Engine::ScanFileWriting
