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

} // namespace Marvane::Tessaline::SDK::Engine::ScanFileWriting
