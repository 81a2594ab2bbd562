/*
 * Writes a scan file front to back: writeHeader opens it, each chunk is appended at the end,
 * writeChunkTable goes back to fill in the table and close forces everything to disk. m_chunks
 * collects an entry per chunk, with offsets taken from m_fileSize, the running length of the file.
 * Point data, segment ids and time stamps can grow through repeated appends, often from temporary
 * files that are removed once copied. A failed write sets m_failed, which blocks further writes
 * and makes close return false.
 */
#include "scan/QBSWriter.h"

#include "scan/ScanInfoCodec.h"
#include "scan/internal/LittleEndian.h"

#include <utility/Filesystem.h>
#include <utility/QBLog.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <new>
#include <utility>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

// Sizes in bytes of one element in the file. They are 64-bit so that products with a 32-bit count
// do not wrap.
constexpr std::uint64_t kNodeWordSize = 4;
constexpr std::uint64_t kPointRecordSize = 16;
constexpr std::uint64_t kSegmentRecordSize = 80;
constexpr std::uint64_t kSegmentIdSize = 2;
constexpr std::uint64_t kTimeStampSize = 8;
// Where writeChunkTable puts the entry count, directly followed by the entries. It must agree with
// the header layout.
constexpr long kChunkTableOffset = 297;
constexpr std::size_t kMaxChunkEntries = 4096;

// Guards nothing but itself: writers read it once, when they are made.
std::atomic<int> failingWriteForTesting{0};

std::vector<unsigned char> u32Bytes(std::uint32_t value)
{
    std::vector<unsigned char> bytes(4);
    ScanBytes::putU32(bytes.data(), value);
    return bytes;
}

} // namespace

QBSWriter::QBSWriter(std::wstring path)
    : m_path(std::move(path)), m_failingWrite(failingWriteForTesting.load())
{
}

// Releases the handle of a writer that was abandoned before close. Nothing is synced and no error
// is reported, so a finished file needs close.
QBSWriter::~QBSWriter()
{
    if (m_file != nullptr) {
        std::fclose(m_file);
    }
}

void QBSWriter::failWriteForTesting(int write)
{
    failingWriteForTesting = write;
}

// Once one write has failed, later calls return false without touching the file, so callers can
// chain writes and check the result at the end.
bool QBSWriter::append(const void* bytes, std::uint64_t size)
{
    if (m_failed || m_file == nullptr) {
        return false;
    }
    // Seeks to the end each time, since writeChunkTable leaves the position in the front part of
    // the file. An empty write skips fwrite, so bytes may be null when size is 0, but it still
    // counts as a write for the test hook.
    if (++m_writes == m_failingWrite || std::fseek(m_file, 0, SEEK_END) != 0 ||
        (size > 0 && std::fwrite(bytes, 1, size, m_file) != size)) {
        m_failed = true;
        return false;
    }
    m_fileSize += size;
    return true;
}

// Only notes the entry; the bytes follow through append. It has to come before the chunk's first
// append, because the current file length becomes the chunk's offset.
bool QBSWriter::startChunk(std::uint32_t id, std::uint64_t size)
{
    if (m_failed || m_file == nullptr) {
        return false;
    }
    // Each chunk starts where the file ends.
    m_chunks.emplace_back(id, m_fileSize, size);
    return true;
}

// Starts the file over: an open handle is closed, the noted chunks are forgotten and an existing
// file is truncated. m_failed is not cleared, so a writer that has failed stays failed. The header
// must hold kSerializedSize bytes.
bool QBSWriter::writeHeader(const unsigned char* header)
{
    if (m_file != nullptr) {
        std::fclose(m_file);
    }
    m_chunks.clear();
    m_pointChunk = m_segmentIdChunk = m_timeStampChunk = -1;
    m_fileSize = 0;
    m_file = std::fopen(Filesystem::toNativePath(m_path).c_str(), "w+b");
    if (m_file == nullptr) {
        m_failed = true;
        return false;
    }
    return append(header, OctreeFileHeader::kSerializedSize);
}

bool QBSWriter::writeVoxelTable(const std::vector<OctreeLeafSaveData>& records)
{
    // An 8-byte record count comes first, then the records back to back. An empty table is still a
    // chunk of 8 bytes.
    std::vector<unsigned char> bytes(8 + OctreeLeafSaveData::kSerializedSize * records.size());
    ScanBytes::putU64(bytes.data(), records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        records[i].serialize(bytes.data() + 8 + OctreeLeafSaveData::kSerializedSize * i);
    }
    return startChunk(CHUNK_VOXEL_TABLE, bytes.size()) && append(bytes.data(), bytes.size());
}

bool QBSWriter::writeUmbrellaOctree(const std::vector<std::uint32_t>& levelCounts,
                                    const std::vector<UmbrellaOctreeData>& nodes)
{
    // The level counts come first, 4 bytes each, followed by the nodes. The number of levels is
    // not stored in this chunk, so a reader has to know it from elsewhere.
    std::vector<unsigned char> bytes(4 * levelCounts.size() +
                                     UmbrellaOctreeData::kSerializedSize * nodes.size());
    for (std::size_t i = 0; i < levelCounts.size(); ++i) {
        ScanBytes::putU32(bytes.data() + 4 * i, levelCounts[i]);
    }
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        nodes[i].serialize(bytes.data() + 4 * levelCounts.size() + UmbrellaOctreeData::kSerializedSize * i);
    }
    return startChunk(CHUNK_UMBRELLA_OCTREE, bytes.size()) && append(bytes.data(), bytes.size());
}

// Opens the chunk with size 0; appendContainerData enlarges it. All containers must be appended
// before another chunk is started, because bytes go to the end of the file and the chunk is
// described by a single offset and size.
bool QBSWriter::beginPointChunk()
{
    if (!startChunk(CHUNK_POINT_DATA, 0)) {
        return false;
    }
    // Kept as an index, since a reference into m_chunks would dangle when the vector reallocates.
    m_pointChunk = static_cast<int>(m_chunks.size()) - 1;
    return true;
}

bool QBSWriter::appendContainerData(const unsigned char* nodeWords, std::uint64_t words,
                                    const unsigned char* records, std::uint64_t points)
{
    if (m_pointChunk < 0 || m_failed) {
        m_failed = true;
        return false;
    }
    // Ten node words and five points add 40 + 80 = 120 bytes. The size grows before the write,
    // which does no harm on failure: m_failed then keeps the table from being written.
    m_chunks[static_cast<std::size_t>(m_pointChunk)].size +=
        kNodeWordSize * words + kPointRecordSize * points;
    return append(nodeWords, kNodeWordSize * words) && append(records, kPointRecordSize * points);
}

bool QBSWriter::readTempFile(const std::wstring& tempName, const std::wstring& tempFolder,
                             const wchar_t* suffix, std::uint64_t size, std::vector<unsigned char>& bytes,
                             std::wstring& path) const
{
    // No separator is inserted, so tempFolder has to end with one. The path is handed back so that
    // the caller can remove the file after using it.
    path = tempFolder + Filesystem::basename(tempName) + suffix;
    // An exact match is required: a file that is shorter or longer than the record's counts imply
    // would be split at the wrong place.
    if (Filesystem::fileSize(path) != static_cast<long long>(size)) {
        QBLog::getLogFile()->addMessage(L"Error --> QBSWriter::readTempFile(): expected " +
                                            std::to_wstring(size) + L" bytes in " + path + L", got " +
                                            std::to_wstring(Filesystem::fileSize(path)),
                                        true);
        return false;
    }
    try {
        bytes.resize(size);
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::ifstream in(Filesystem::toNativePath(path), std::ios::binary);
    return in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)) &&
           in.gcount() == static_cast<std::streamsize>(size);
}

// The temporary file holds the node words of all levels and then the point records. With interior
// counts 1 and 3, leaf counts 0 and 10 and five points, that is 14 words, so 56 + 80 = 136 bytes
// are expected.
bool QBSWriter::appendContainerFromTempFile(const OctreeLeafSaveData& record, const std::wstring& tempName,
                                            const std::wstring& tempFolder)
{
    std::uint64_t words = 0;
    // Keeps the loop inside the per-level arrays; a record with numLevels 0 still has its level 0
    // counted.
    const int levels = std::clamp(record.numLevels, 1, OctreeLeafSaveData::kMaxLevels);
    for (int level = 0; level < levels; ++level) {
        // The cast makes the addition 64-bit, so two large 32-bit counts cannot wrap.
        words +=
            static_cast<std::uint64_t>(record.interiorNodesPerLevel[level]) + record.leafNodesPerLevel[level];
    }
    const std::uint64_t points = record.numPoints > 0 ? static_cast<std::uint64_t>(record.numPoints) : 0;
    std::vector<unsigned char> bytes;
    std::wstring path;
    if (!readTempFile(tempName, tempFolder, L".temp07", kNodeWordSize * words + kPointRecordSize * points,
                      bytes, path) ||
        !appendContainerData(bytes.data(), words, bytes.data() + kNodeWordSize * words, points)) {
        m_failed = true;
        return false;
    }
    // Removed only after its contents were appended; after a failure the temporary file stays.
    Filesystem::remove(path);
    return true;
}

bool QBSWriter::writeSegmentTable(std::uint32_t count, const unsigned char* records)
{
    const std::vector<unsigned char> head = u32Bytes(count);
    // The 4-byte count belongs to the chunk size here: 3 segments give 4 + 240 = 244 bytes.
    return startChunk(CHUNK_SEGMENT_INFO, 4 + kSegmentRecordSize * count) &&
           append(head.data(), head.size()) && append(records, kSegmentRecordSize * count);
}

bool QBSWriter::beginSegmentIdChunk(std::uint32_t count)
{
    const std::vector<unsigned char> head = u32Bytes(count);
    // The size starts at 4 to include the count, so 100 ids bring it to 204. The count is written
    // now and is not compared with the ids appended later.
    if (!startChunk(CHUNK_SEGMENT_IDS, 4) || !append(head.data(), head.size())) {
        return false;
    }
    m_segmentIdChunk = static_cast<int>(m_chunks.size()) - 1;
    return true;
}

bool QBSWriter::appendSegmentIds(const unsigned char* ids, std::uint64_t count)
{
    if (m_segmentIdChunk < 0 || m_failed) {
        m_failed = true;
        return false;
    }
    m_chunks[static_cast<std::size_t>(m_segmentIdChunk)].size += kSegmentIdSize * count;
    return append(ids, kSegmentIdSize * count);
}

bool QBSWriter::appendSegmentIdsFromTempFile(const OctreeLeafSaveData& record, const std::wstring& tempName,
                                             const std::wstring& tempFolder)
{
    // A negative point count is treated as 0, so the conversion to unsigned cannot turn it into a
    // huge size.
    const std::uint64_t points = record.numPoints > 0 ? static_cast<std::uint64_t>(record.numPoints) : 0;
    std::vector<unsigned char> bytes;
    std::wstring path;
    if (!readTempFile(tempName, tempFolder, L".temp06", kSegmentIdSize * points, bytes, path) ||
        !appendSegmentIds(bytes.data(), points)) {
        m_failed = true;
        return false;
    }
    Filesystem::remove(path);
    return true;
}

bool QBSWriter::beginTimeStampChunk(std::uint32_t total)
{
    // The total stands in front of the stamps and outside the chunk's size.
    const std::vector<unsigned char> head = u32Bytes(total);
    // The chunk's offset still points at the total, so the stamps begin 4 bytes after it. Ten
    // stamps occupy 84 bytes in the file, while the entry says 80.
    if (!startChunk(CHUNK_TIME_STAMPS, 0) || !append(head.data(), head.size())) {
        return false;
    }
    m_timeStampChunk = static_cast<int>(m_chunks.size()) - 1;
    return true;
}

bool QBSWriter::appendTimeStamps(const unsigned char* stamps, std::uint64_t count)
{
    // Appending without an open time stamp chunk marks the whole writer as failed, not just this
    // call.
    if (m_timeStampChunk < 0 || m_failed) {
        m_failed = true;
        return false;
    }
    m_chunks[static_cast<std::size_t>(m_timeStampChunk)].size += kTimeStampSize * count;
    return append(stamps, kTimeStampSize * count);
}

bool QBSWriter::appendTimeStampsFromTempFile(const OctreeLeafSaveData& record, const std::wstring& tempName,
                                             const std::wstring& tempFolder)
{
    const std::uint64_t points = record.numPoints > 0 ? static_cast<std::uint64_t>(record.numPoints) : 0;
    std::vector<unsigned char> bytes;
    std::wstring path;
    if (!readTempFile(tempName, tempFolder, L".temp013", kTimeStampSize * points, bytes, path) ||
        !appendTimeStamps(bytes.data(), points)) {
        m_failed = true;
        return false;
    }
    Filesystem::remove(path);
    return true;
}

bool QBSWriter::writeChunk(const std::vector<std::vector<unsigned char>>& blocks, std::uint32_t id)
{
    // The sizes are summed first because the entry is noted with its final size. The blocks are
    // written back to back, with nothing marking where one ends.
    std::uint64_t size = 0;
    for (const std::vector<unsigned char>& block : blocks) {
        size += block.size();
    }
    if (!startChunk(id, size)) {
        return false;
    }
    for (const std::vector<unsigned char>& block : blocks) {
        if (!append(block.data(), block.size())) {
            return false;
        }
    }
    return true;
}

bool QBSWriter::writeOtherInfoChunk(const OtherScanInfoStruct& info)
{
    const std::vector<unsigned char> bytes = ScanInfoCodec::encodeOtherScanInfo(info);
    return startChunk(CHUNK_OTHER_INFO, bytes.size()) && append(bytes.data(), bytes.size());
}

// To be called after the last chunk: an entry noted later is missing from the file unless the
// table is written again. It overwrites bytes in place instead of appending, so m_fileSize does
// not change.
bool QBSWriter::writeChunkTable()
{
    // Too many chunks are refused before anything is written, and the failure also reaches the
    // result of close.
    if (m_failed || m_file == nullptr || m_chunks.size() > kMaxChunkEntries) {
        m_failed = true;
        return false;
    }
    std::vector<unsigned char> bytes(4 + OctreeFileChunk::kSerializedSize * m_chunks.size());
    ScanBytes::putU32(bytes.data(), static_cast<std::uint32_t>(m_chunks.size()));
    for (std::size_t i = 0; i < m_chunks.size(); ++i) {
        m_chunks[i].serialize(bytes.data() + 4 + OctreeFileChunk::kSerializedSize * i);
    }
    if (++m_writes == m_failingWrite || std::fseek(m_file, kChunkTableOffset, SEEK_SET) != 0 ||
        std::fwrite(bytes.data(), 1, bytes.size(), m_file) != bytes.size()) {
        m_failed = true;
        return false;
    }
    QBLog* log = QBLog::getLogFile();
    log->addMessage(L"===== CHUNK INFO====", true);
    for (const OctreeFileChunk& chunk : m_chunks) {
        log->addMessage(L"Chunk ID: " + std::to_wstring(chunk.id) + L", Chunk Size: " +
                            std::to_wstring(chunk.size) + L", offset start: " + std::to_wstring(chunk.offset),
                        true);
    }
    return true;
}

bool QBSWriter::close()
{
    if (m_file == nullptr) {
        return false;
    }
    // On the disk before it can take the scan file's place: a crash after the rename must not
    // find a file whose blocks were never written.
    const bool flushed = std::fflush(m_file) == 0 && ::fsync(::fileno(m_file)) == 0;
    // Closes even when the flush failed, so the handle is not leaked. Clearing m_file keeps the
    // destructor from closing it again and makes a second close return false.
    const bool closed = std::fclose(m_file) == 0;
    m_file = nullptr;
    return flushed && closed && !m_failed;
}

} // namespace Marvane::Tessaline::SDK::Engine
