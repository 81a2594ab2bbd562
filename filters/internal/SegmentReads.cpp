/*
 * Reads segment ids and segment records from a scan's file, checking the offsets and sizes that
 * the scan reports against the real file size before any byte is read. A record read opens a file
 * of its own through the shared open function, whereas an id read works on a file the caller has
 * already opened. Failures come back as null, an empty list or false, with no log line.
 */
#include "filters/internal/SegmentReads.h"

#include <tessaline/filters/SegmentInfo.h>
#include <tessaline/scan/OctreeFileHeader.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/QBMemoryMapFile.h>

#include <limits>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

constexpr unsigned int kSegmentInfoChunk = 6;
// The chunk's leading 4 bytes come before the records; the engine carries them uninterpreted.
constexpr std::uint64_t kSegmentInfoHead = 4;
// readFile takes its byte count as an int, so a longer block is refused before the cast could
// change its value.
constexpr std::uint64_t kMaxReadBytes = static_cast<std::uint64_t>(std::numeric_limits<int>::max());

} // namespace

std::unique_ptr<QBMemoryMapFile> openScanFileReadOnly(const VoxelTreeRunTime* scan)
{
    if (scan == nullptr) {
        return nullptr;
    }
    auto file = std::make_unique<QBMemoryMapFile>(QBString(scan->getFileName()));
    if (!file->createFileHandleOnlyRead()) {
        return nullptr;
    }
    return file;
}

std::vector<unsigned short> readSegmentIds(QBMemoryMapFile& file, const VoxelContainer& container, int level)
{
    const std::uint64_t offset = container.getSegmentIdOffset();
    const std::uint64_t count = container.getPointsOfLevel(level);
    const long long fileSize = file.getFileSize();
    if (offset == 0 || count == 0 || fileSize <= 0) {
        return {};
    }
    const std::uint64_t bytes = count * sizeof(unsigned short);
    const auto size = static_cast<std::uint64_t>(fileSize);
    // Comparing with size - offset, once offset > size is ruled out, avoids a sum that could wrap.
    // With size 100 and offset 90, 10 bytes pass and 12 do not.
    if (bytes > kMaxReadBytes || offset > size || bytes > size - offset) {
        return {};
    }
    std::vector<unsigned char> raw(static_cast<std::size_t>(bytes));
    if (file.setFilePointer(static_cast<long long>(offset)) != static_cast<long long>(offset) ||
        !file.readFile(raw.data(), static_cast<int>(bytes))) {
        return {};
    }
    // Little-endian 16-bit ids.
    std::vector<unsigned short> ids(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // Joining the bytes by hand gives the same ids whatever the host's byte order: 0x34 then
        // 0x12 becomes 0x1234.
        ids[i] = static_cast<unsigned short>(raw[2 * i] | (raw[2 * i + 1] << 8));
    }
    return ids;
}

bool readSegmentRecord(const VoxelTreeRunTime& scan, int segmentId, SegmentInfo& info)
{
    if (segmentId < 0) {
        return false;
    }
    OctreeFileChunk chunk;
    if (!scan.getFileChunk(kSegmentInfoChunk, chunk)) {
        return false;
    }
    const std::uint64_t recordSize = SegmentInfo::getSerializedSize();
    // With records of 80 bytes, segment 2 ends at 4 + 80 x 3 = 244 and begins at 164. Widening the
    // id before adding 1 keeps the largest int from overflowing.
    const std::uint64_t recordEnd =
        kSegmentInfoHead + recordSize * (static_cast<std::uint64_t>(segmentId) + 1);
    if (recordEnd > chunk.size) {
        return false;
    }
    std::unique_ptr<QBMemoryMapFile> file = openScanFileReadOnly(&scan);
    if (file == nullptr) {
        return false;
    }
    // The chunk table comes from the file: the record must lie inside the file too (checked
    // without forming a sum that could wrap).
    const long long fileSize = file->getFileSize();
    if (fileSize <= 0 || chunk.offset > static_cast<std::uint64_t>(fileSize) ||
        recordEnd > static_cast<std::uint64_t>(fileSize) - chunk.offset) {
        return false;
    }
    const std::uint64_t start = chunk.offset + recordEnd - recordSize;
    if (file->setFilePointer(static_cast<long long>(start)) != static_cast<long long>(start)) {
        return false;
    }
    // Decoded into a local first, so that a read failing halfway leaves the caller's info as it
    // was.
    const SegmentInfo read = SegmentInfo::deserialize(*file);
    if (file->failed()) {
        return false;
    }
    info = read;
    return true;
}

} // namespace Marvane::Tessaline::SDK::Engine
