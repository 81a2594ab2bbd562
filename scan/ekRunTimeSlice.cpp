/*
 * Holds one slice of a scan's nodes in memory, read on demand from a known offset in a file,
 * either as raw bytes or as a zlib stream. Both load overloads end in readFrom, which fills the
 * array with invalid nodes, checks the range, reads and, if needed, inflates. The loaded flag is
 * raised only after all of that succeeds, so a failed load can be tried again. Unloading drops the
 * nodes but keeps the path, offset and sizes that a later load needs.
 */
#include <tessaline/scan/ekRunTimeSlice.h>

#include <common/QBMemoryMapFile.h>
#include <utility/QBLog.h>
#include <utility/QBStringUtils.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {
namespace {

void logUnableToLoad()
{
    QBLog::getLogFile()->addMessage(L"Warning --> ekRunTimeSlice::load() Unable To Load Slice!!", true);
}

// Whether `length` bytes at `offset` lie within the open file.
bool bytesInFile(const QBMemoryMapFile& file, std::uint64_t offset, std::uint64_t length)
{
    // The length is compared with what remains after the offset, since offset + length could wrap.
    // With a size of 100 and an offset of 90, a length of 20 fails against 10.
    const long long size = file.getFileSize();
    return size >= 0 && offset <= static_cast<std::uint64_t>(size) &&
           length <= static_cast<std::uint64_t>(size) - offset;
}

} // namespace

ekRunTimeSlice::ekRunTimeSlice(int nodeCount, const std::wstring& path, std::uint64_t fileOffset, int sliceId)
    : m_nodeCount(std::max(nodeCount, 0)), m_sliceId(sliceId), m_path(path), m_fileOffset(fileOffset)
{
}

// A negative compressed size wraps to a huge unsigned value, -1 to 4294967295, which readFrom
// rejects before allocating a stream.
ekRunTimeSlice::ekRunTimeSlice(const std::wstring& path, std::uint64_t fileOffset, int compressedSize,
                               int sliceId, bool)
    : m_nodeCount(kNodesPerSlice), m_compressedSize(static_cast<std::uint32_t>(compressedSize)),
      m_compressed(1), m_sliceId(sliceId), m_path(path), m_fileOffset(fileOffset)
{
}

// Copies the nodes themselves, so the two slices never share an array; a loaded source gives a
// loaded copy without touching the file.
ekRunTimeSlice::ekRunTimeSlice(const ekRunTimeSlice& other)
    : m_nodeCount(other.m_nodeCount), m_compressedSize(other.m_compressedSize), m_reserved(other.m_reserved),
      m_compressed(other.m_compressed), m_loaded(other.m_loaded), m_allocatedBytes(other.m_allocatedBytes),
      m_sliceId(other.m_sliceId), m_path(other.m_path), m_fileOffset(other.m_fileOffset)
{
    if (other.m_nodes != nullptr) {
        m_nodes = std::make_unique<ekSVOStorageNode[]>(static_cast<std::size_t>(m_nodeCount));
        std::copy_n(other.m_nodes.get(), m_nodeCount, m_nodes.get());
    }
}

ekRunTimeSlice& ekRunTimeSlice::operator=(const ekRunTimeSlice& other)
{
    if (this != &other) {
        // The full copy comes first: if allocating its nodes throws, this slice is still
        // unchanged. After the swap the copy's destructor releases the old array.
        ekRunTimeSlice copy(other);
        std::swap(m_nodes, copy.m_nodes);
        m_nodeCount = copy.m_nodeCount;
        m_compressedSize = copy.m_compressedSize;
        m_reserved = copy.m_reserved;
        m_compressed = copy.m_compressed;
        m_loaded = copy.m_loaded;
        m_allocatedBytes = copy.m_allocatedBytes;
        m_sliceId = copy.m_sliceId;
        m_path = copy.m_path;
        m_fileOffset = copy.m_fileOffset;
    }
    return *this;
}

ekRunTimeSlice::~ekRunTimeSlice() = default;

// Leaves an array of m_nodeCount invalid nodes, whether new or reused. Reuse relies on the array
// and its count changing together, as they do in assignment.
void ekRunTimeSlice::allocateNodes()
{
    if (m_nodes == nullptr) {
        // make_unique value-initialises through the constructor: every node starts invalid.
        m_nodes = std::make_unique<ekSVOStorageNode[]>(static_cast<std::size_t>(m_nodeCount));
    } else {
        refillInvalid();
    }
    m_allocatedBytes = static_cast<std::uint32_t>(m_nodeCount) * ekSVOStorageNode::kBytes;
}

void ekRunTimeSlice::refillInvalid()
{
    // Every byte 0xFF is the invalid node; the array is a plain block of 13-byte nodes.
    std::memset(static_cast<void*>(m_nodes.get()), 0xFF,
                static_cast<std::size_t>(m_nodeCount) * ekSVOStorageNode::kBytes);
}

void ekRunTimeSlice::freeNodes()
{
    m_nodes.reset();
    m_loaded = 0;
    m_allocatedBytes = 0;
}

std::uint32_t ekRunTimeSlice::unload()
{
    // Taken before freeNodes zeroes the count. It depends on the array, not the loaded flag, so
    // memory left by a failed load is counted too.
    const std::uint32_t freed = m_nodes != nullptr ? m_allocatedBytes : 0;
    freeNodes();
    return freed;
}

bool ekRunTimeSlice::load()
{
    if (m_loaded != 0) {
        return true;
    }
    QBMemoryMapFile file{QBString(m_path)};
    if (!file.createFileHandleOnlyRead()) {
        logUnableToLoad();
        freeNodes();
        return false;
    }
    return readFrom(file);
}

// Reads through the caller's open file and moves its file pointer; m_path is not used. A null file
// leaves existing nodes in place, whereas the other overload frees them when it cannot open its
// file.
bool ekRunTimeSlice::load(QBMemoryMapFile* file)
{
    if (m_loaded != 0) {
        return true;
    }
    if (file == nullptr) {
        logUnableToLoad();
        return false;
    }
    return readFrom(*file);
}

// On failure returns false with the array still allocated and all its nodes invalid.
bool ekRunTimeSlice::readFrom(QBMemoryMapFile& file)
{
    allocateNodes();
    const std::uint64_t sliceBytes = static_cast<std::uint64_t>(m_nodeCount) * ekSVOStorageNode::kBytes;
    const std::uint64_t storedBytes = m_compressed != 0 ? m_compressedSize : sliceBytes;
    // The stored bytes must all be in the file: a truncated file leaves the slice unloaded (and
    // never makes us allocate for a compressed size the file cannot hold).
    if (m_fileOffset > static_cast<std::uint64_t>(std::numeric_limits<long long>::max()) ||
        !bytesInFile(file, m_fileOffset, storedBytes) ||
        storedBytes > std::uint64_t(std::numeric_limits<int>::max()) ||
        file.setFilePointer(static_cast<long long>(m_fileOffset)) < 0) {
        logUnableToLoad();
        return false;
    }
    if (m_compressed == 0) {
        if (!file.readFile(m_nodes.get(), static_cast<int>(sliceBytes))) {
            // A failed read may have overwritten part of the array, so the invalid fill is
            // restored.
            refillInvalid();
            logUnableToLoad();
            return false;
        }
    } else {
        std::vector<unsigned char> stream(m_compressedSize);
        // The bytes go to a separate buffer, so on failure the nodes are still untouched and need
        // no refill.
        if (!file.readFile(stream.data(), static_cast<int>(m_compressedSize))) {
            logUnableToLoad();
            return false;
        }
        // On entry this is the room in the node array, which uncompress will not exceed; a longer
        // stream gives an error. A shorter one can still give Z_OK, and the nodes past its end
        // then keep their invalid fill.
        uLongf inflated = static_cast<uLongf>(sliceBytes);
        const int result = uncompress(reinterpret_cast<Bytef*>(m_nodes.get()), &inflated, stream.data(),
                                      static_cast<uLong>(m_compressedSize));
        if (result != Z_OK) {
            QBLog::getLogFile()->addMessage(
                QBStringUtils::format("Error --> ekRunTimeSlice::decompressSlice() Error code is %d", result),
                true);
            // Inflation can fail after writing some output, so those nodes are wiped.
            refillInvalid();
            return false;
        }
    }
    m_loaded = 1;
    return true;
}

} // namespace Marvane::Tessaline::SDK::Engine
