/*
 * Writes byte ranges at given offsets of an open scan file, either freshly serialized point
 * records or a run read earlier and edited in memory. Both paths end in writeFileBytes, which
 * reports failure as false and does not undo pieces already written. A StoredRecordRun must be
 * read before its flags are used or it is written, since read sets the offset, count and byte
 * pointer the other methods rely on.
 */
#include "scan/internal/ScanFileWriting.h"

#include "scan/ScanFileLayout.h"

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
    // The length is passed to writeFile as an int, so a piece stays at 2^30 bytes: 2.5 GiB goes
    // out as two pieces of 1 GiB and one of 0.5 GiB.
    constexpr std::uint64_t kMaxPiece = 1u << 30;
    while (size > 0) {
        const std::uint64_t piece = std::min(size, kMaxPiece);
        // Tested before the cast, for each piece, as an offset above INT64_MAX would turn
        // negative.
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

namespace {

constexpr std::uint64_t kRecordSize = VoxelLeafNode::kSerializedSize;
// The delete bit: bit 63 of the little-endian first word.
constexpr std::uint64_t kDeleteByte = 7;
constexpr unsigned char kDeleteMask = 0x80;

std::vector<unsigned char>& threadBuffer()
{
    thread_local std::vector<unsigned char> buffer;
    return buffer;
}

} // namespace

bool StoredRecordRun::read(QBMemoryMapFile& file, std::uint64_t offset, std::uint64_t count)
{
    std::vector<unsigned char>& buffer = threadBuffer();
    try {
        // The buffer only grows; growing can move it, after which the m_bytes of an earlier run on
        // this thread no longer points into it.
        if (buffer.size() < kRecordSize * count) {
            buffer.resize(kRecordSize * count);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_offset = offset;
    m_count = count;
    m_bytes = buffer.data();
    return ScanFileLayout::readFileBytes(file, offset, m_bytes, kRecordSize * count);
}

bool StoredRecordRun::deleteFlag(std::uint64_t record) const
{
    // With 16-byte records, the flag of record 2 is in byte 16 x 2 + 7 = 39.
    return (m_bytes[kRecordSize * record + kDeleteByte] & kDeleteMask) != 0;
}

void StoredRecordRun::setDeleteFlag(std::uint64_t record, bool deleted)
{
    unsigned char& byte = m_bytes[kRecordSize * record + kDeleteByte];
    byte = static_cast<unsigned char>(deleted ? byte | kDeleteMask : byte & ~kDeleteMask);
}

bool StoredRecordRun::write(QBMemoryMapFile& file) const
{
    return writeFileBytes(file, m_offset, m_bytes, kRecordSize * m_count);
}

} // namespace Marvane::Tessaline::SDK::Engine::ScanFileWriting
