// Scan information (chunk 10) and the preview image (chunk 5): read by the host, and added to a
// scan file in place; and whether a scan is a structured scan (segment chunks 6 and 7).

#include "scan/ScanFileLayout.h"
#include "scan/ScanFileRules.h"
#include "scan/ScanInfoCodec.h"
#include "scan/internal/LittleEndian.h"
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/QBMemoryMapFile.h>
#include <common/TextCodec.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

bool usable(QBCode code)
{
    return code == QBCodes::SUCCESS || code == QBCodes::LEGACY_VERSION;
}

constexpr long long kNumChunksOffset = static_cast<long long>(OctreeFileHeader::Offsets::numChunks);
constexpr long long kChunkTableOffset = static_cast<long long>(OctreeFileHeader::Offsets::chunks);

bool writeAt(QBMemoryMapFile& file, long long offset, const void* bytes, std::size_t size)
{
    return file.setFilePointer(offset) >= 0 && file.writeFile(bytes, static_cast<int>(size));
}

bool writeI32At(QBMemoryMapFile& file, long long offset, std::int32_t value)
{
    unsigned char bytes[4];
    ScanBytes::putI32(bytes, value);
    return writeAt(file, offset, bytes, sizeof(bytes));
}

// Adds one chunk to an open scan file: its table entry at 301 + 24 x n, the bytes `write` puts at
// the file's end, then n + 1 at 297, in that order, each write checked. A table that is full or
// whose stored count is damaged is never written past; a failed data write leaves the count as it
// was, so the file reads as before.
template <typename WriteData>
bool appendChunk(QBMemoryMapFile& file, std::uint32_t id, std::uint64_t size, WriteData write)
{
    long long next = 0;
    const std::int32_t count = file.readInt(kNumChunksOffset, next);
    if (file.failed() || count < 0 || count >= OctreeFileHeader::kMaxChunks) {
        return false;
    }
    const long long fileSize = file.getFileSize();
    const std::uint64_t offset = fileSize < 1 ? 0 : static_cast<std::uint64_t>(fileSize);
    unsigned char entry[OctreeFileChunk::kSerializedSize];
    OctreeFileChunk(id, offset, size).serialize(entry);
    const long long entryOffset =
        kChunkTableOffset + static_cast<long long>(OctreeFileChunk::kSerializedSize) * count;
    if (!writeAt(file, entryOffset, entry, sizeof(entry))) {
        return false;
    }
    if (file.setFilePointer(static_cast<long long>(offset)) < 0 || !write(file) || file.failed()) {
        return false;
    }
    return writeI32At(file, kNumChunksOffset, count + 1);
}

} // namespace

int VoxelTreeRunTime::getStringPropertySize(const std::wstring& text)
{
    return ScanInfoCodec::stringPropertySize(text);
}

void VoxelTreeRunTime::writeStringProperty(QBMemoryMapFile& file, const std::wstring& text)
{
    const std::string narrow = TextCodec::utf8FromWide(text);
    unsigned char count[4];
    ScanBytes::putI32(count, static_cast<std::int32_t>(narrow.size()));
    if (file.writeFile(count, sizeof(count)) && !narrow.empty()) {
        file.writeFile(narrow.data(), static_cast<int>(narrow.size()));
    }
}

std::wstring VoxelTreeRunTime::readStringProperty(QBMemoryMapFile& file, long long& position) const
{
    long long next = 0;
    const std::int32_t count = file.readInt(position, next);
    if (file.failed()) {
        return {};
    }
    position = next;
    if (count <= 0) {
        return {};
    }
    // A damaged count never asks for more memory than the file holds.
    const long long fileSize = file.getFileSize();
    if (fileSize < 0 || count > fileSize - position) {
        file.setFilePointer(-1); // refused: marks the file failed
        return {};
    }
    std::string bytes(static_cast<std::size_t>(count), '\0');
    if (file.setFilePointer(position) < 0 || !file.readFile(bytes.data(), count)) {
        return {};
    }
    position += count;
    // The text ends at its first NUL byte.
    bytes.resize(std::strlen(bytes.c_str()));
    return TextCodec::wideFromUtf8(bytes);
}

QBCode VoxelTreeRunTime::getScanInfo(const std::wstring& path, ScanInfo& info)
{
    try {
        const QBCode code = readFileHeader(path, nullptr);
        if (!usable(code)) {
            return code;
        }
        OctreeFileChunk chunk;
        if (m_chunks.empty() || !getFileChunk(CHUNK_SCAN_INFO, chunk) ||
            static_cast<std::uint32_t>(chunk.size) == 0 || chunk.offset == 0) {
            return QBCodes::FAILED;
        }
        QBMemoryMapFile file{QBString(path)};
        if (!file.createFileHandleOnlyRead()) {
            return QBCodes::FAILED;
        }
        if (chunk.offset > static_cast<std::uint64_t>(INT64_MAX)) {
            return QBCodes::FAILED;
        }
        // The properties must stay within the chunk (low 32 bits of its size, as the size is
        // read) and within the file.
        const std::uint64_t chunkEnd = chunk.offset + static_cast<std::uint32_t>(chunk.size);
        ScanInfo read;
        auto position = static_cast<long long>(chunk.offset);
        for (std::wstring& text : read.texts) {
            text = readStringProperty(file, position);
            if (file.failed() || static_cast<std::uint64_t>(position) > chunkEnd) {
                return QBCodes::FAILED;
            }
        }
        long long next = position;
        for (double& value : read.values) {
            value = file.readDouble(next, next);
        }
        if (file.failed() || static_cast<std::uint64_t>(next) > chunkEnd) {
            return QBCodes::FAILED;
        }
        info = read;
        return QBCodes::SUCCESS;
    } catch (const std::bad_alloc&) {
        return QBCodes::FAILED;
    }
}

bool VoxelTreeRunTime::writeScanInfo(const std::wstring& path, const ScanInfo& info)
{
    try {
        QBMemoryMapFile file{QBString(path)};
        if (!file.createFileHandle(false)) {
            return false;
        }
        // The nine counts, the nine texts and the five values.
        const std::uint64_t size = ScanInfoCodec::scanInfoChunkSize(info);
        return appendChunk(file, CHUNK_SCAN_INFO, size, [&](QBMemoryMapFile& out) {
            for (const std::wstring& text : info.texts) {
                writeStringProperty(out, text);
            }
            for (double value : info.values) {
                unsigned char bytes[8];
                ScanBytes::putF64(bytes, value);
                out.writeFile(bytes, sizeof(bytes));
            }
            return !out.failed();
        });
    } catch (const std::bad_alloc&) {
        return false;
    }
}

char* VoxelTreeRunTime::getPreviewImage(const std::wstring& path, unsigned int& size)
{
    try {
        if (!usable(readFileHeader(path, nullptr))) {
            size = 0;
            return nullptr;
        }
        OctreeFileChunk chunk;
        if (!getFileChunk(CHUNK_PREVIEW_IMAGE, chunk)) {
            return m_previewBuffer.get();
        }
        m_previewSize = static_cast<std::uint32_t>(chunk.size);
        if (m_previewSize == 0 || chunk.offset == 0) {
            return m_previewBuffer.get();
        }
        // No image rather than an unfilled buffer: a chunk past the file's end, or a failed open
        // or read, releases the buffer and answers null and 0.
        const auto noImage = [&]() -> char* {
            m_previewBuffer.reset();
            m_previewSize = 0;
            size = 0;
            return nullptr;
        };
        QBMemoryMapFile file{QBString(path)};
        if (!file.createFileHandleOnlyRead()) {
            return noImage();
        }
        const long long fileSize = file.getFileSize();
        if (fileSize < 0 || chunk.offset > static_cast<std::uint64_t>(fileSize) ||
            m_previewSize > static_cast<std::uint64_t>(fileSize) - chunk.offset) {
            return noImage();
        }
        m_previewBuffer.reset();
        m_previewBuffer = std::make_unique<char[]>(m_previewSize);
        if (!ScanFileLayout::readFileBytes(
                file, chunk.offset, reinterpret_cast<unsigned char*>(m_previewBuffer.get()), m_previewSize)) {
            return noImage();
        }
        size = m_previewSize;
        return m_previewBuffer.get();
    } catch (const std::bad_alloc&) {
        m_previewBuffer.reset();
        m_previewSize = 0;
        size = 0;
        return nullptr;
    }
}

bool VoxelTreeRunTime::writePreviewImage(std::wstring path, unsigned int size, char* data)
{
    if (size == 0 || data == nullptr) {
        return false;
    }
    try {
        QBMemoryMapFile file{QBString(path)};
        if (!file.createFileHandle(false)) {
            return false;
        }
        return appendChunk(file, CHUNK_PREVIEW_IMAGE, size, [&](QBMemoryMapFile& out) {
            // Written in pieces the file class takes at once (its lengths are int).
            constexpr unsigned int kPiece = 1u << 30;
            for (unsigned int done = 0; done < size;) {
                const unsigned int piece = std::min(kPiece, size - done);
                if (!out.writeFile(data + done, static_cast<int>(piece))) {
                    return false;
                }
                done += piece;
            }
            return true;
        });
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool VoxelTreeRunTime::isStructuredScan() const
{
    OctreeFileChunk chunk;
    return getFileChunk(CHUNK_SEGMENT_INFO, chunk) && getFileChunk(CHUNK_SEGMENT_IDS, chunk);
}

bool VoxelTreeRunTime::isStructuredScan(const OctreeFileHeader& header)
{
    OctreeFileChunk chunk;
    const int used = header.usedChunkCount();
    return findFileChunk(header.chunks, used, CHUNK_SEGMENT_INFO, chunk) &&
           findFileChunk(header.chunks, used, CHUNK_SEGMENT_IDS, chunk);
}

} // namespace Marvane::Tessaline::SDK::Engine
