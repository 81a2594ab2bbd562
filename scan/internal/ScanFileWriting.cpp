#include "scan/internal/ScanFileWriting.h"

#include <common/QBMemoryMapFile.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <new>

namespace Marvane::Tessaline::SDK::Engine::ScanFileWriting {

bool writeFileBytes(QBMemoryMapFile& file, std::uint64_t offset, const unsigned char* data,
                    std::uint64_t size)
{
    constexpr std::uint64_t kMaxPiece = 1u << 30;
    while (size > 0) {
        const std::uint64_t piece = std::min(size, kMaxPiece);
        if (offset > static_cast<std::uint64_t>(INT64_MAX) ||
            file.setFilePointer(static_cast<long long>(offset)) < 0 ||
            !file.writeFile(data, static_cast<int>(piece))) {
            return false;
        }
        offset += piece;
        data += piece;
        size -= piece;
    }
    return true;
}

bool writePointRecords(QBMemoryMapFile& file, std::uint64_t offset, const std::vector<VoxelLeafNode>& records)
{
    const std::uint64_t size = VoxelLeafNode::kSerializedSize * records.size();
    std::unique_ptr<unsigned char[]> bytes;
    try {
        bytes = std::make_unique_for_overwrite<unsigned char[]>(size);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (std::size_t i = 0; i < records.size(); ++i) {
        records[i].serialize(bytes.get() + VoxelLeafNode::kSerializedSize * i);
    }
    return writeFileBytes(file, offset, bytes.get(), size);
}

} // namespace Marvane::Tessaline::SDK::Engine::ScanFileWriting
