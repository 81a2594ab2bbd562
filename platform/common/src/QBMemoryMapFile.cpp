/*
 * Reads and writes a regular file through a POSIX descriptor with positioned calls, so the
 * kernel's own file offset is never used. An open call must succeed first. Block transfers with
 * readFile and writeFile start at m_position and advance it, while the typed reads take an
 * explicit offset, hand back the following one and leave m_position alone. Failed transfers set
 * m_failed, which opening and closing do not clear, so a caller can run a series of reads and
 * check once.
 */
#include <common/QBMemoryMapFile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>
#include <type_traits>

namespace {

// offset + size without overflow; a sum that would not fit saturates, so a chained read near the
// top of the range still moves next forward and the next read fails cleanly.
long long offsetBehind(long long offset, long long size)
{
    if (offset > std::numeric_limits<long long>::max() - size) {
        return std::numeric_limits<long long>::max();
    }
    return offset + size;
}

template <typename T>
T fromLittleEndian(const unsigned char* bytes)
{
    using Bits = std::conditional_t<sizeof(T) == 8, std::uint64_t,
                                    std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint8_t>>;
    // A type of another size, such as a two-byte one, falls through to the 8-bit choice above and
    // is stopped here at compile time.
    static_assert(sizeof(Bits) == sizeof(T));
    Bits bits = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        // Builds the value by position, whatever the byte order of the machine: bytes 1, 2, 0, 0
        // give 1 + 2 * 256 = 513. The inner cast widens the byte before the shift, since shifting
        // an int by 32 or more is undefined.
        bits |= static_cast<Bits>(static_cast<Bits>(bytes[i]) << (8 * i));
    }
    return std::bit_cast<T>(bits);
}

} // namespace

QBMemoryMapFile::QBMemoryMapFile(const QBString& path) : m_path(path)
{
}

QBMemoryMapFile::~QBMemoryMapFile()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool QBMemoryMapFile::openWithFlags(int flags)
{
    if (m_fd >= 0) {
        closeFileHandle();
    }
    m_position = 0;
    if (m_path.empty()) {
        return false;
    }
    // O_NONBLOCK keeps the open from waiting on a FIFO; only regular files are accepted below.
    int fd = -1;
    do {
        fd = ::open(m_path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    // The descriptor is stored only after the checks, so m_fd >= 0 means an open regular file, and
    // a failed open leaves the object closed with its position at 0.
    m_fd = fd;
    m_readOnly = (flags & O_ACCMODE) == O_RDONLY;
    return true;
}

bool QBMemoryMapFile::createFileHandleOnlyRead()
{
    return openWithFlags(O_RDONLY);
}

bool QBMemoryMapFile::createFileHandle(bool createIfMissing)
{
    return openWithFlags(O_RDWR | (createIfMissing ? O_CREAT : 0));
}

bool QBMemoryMapFile::closeFileHandle()
{
    if (m_fd < 0) {
        return false;
    }
    // The descriptor is released whatever close answers; retrying after EINTR could close a
    // descriptor another thread has just been given.
    const int result = ::close(m_fd);
    m_fd = -1;
    m_readOnly = false;
    m_position = 0;
    return result == 0;
}

// A file opened for reading and writing stays open here; closeFileHandle closes either kind.
void QBMemoryMapFile::closeMemoryMapHandleOnlyRead()
{
    if (m_fd >= 0 && m_readOnly) {
        closeFileHandle();
    }
}

// A negative offset leaves the position as it was. An offset past the end is accepted: a later
// non-empty read fails there, while a write extends the file.
long long QBMemoryMapFile::setFilePointer(long long offset)
{
    if (offset < 0) {
        m_failed = true;
        return -1;
    }
    m_position = offset;
    return m_position;
}

// Loops because pread may return fewer bytes than asked: after 3 of 8, the next call asks for 5 at
// offset + 3. It leaves m_failed and m_position to its callers.
bool QBMemoryMapFile::readExactly(long long offset, void* buffer, std::size_t size)
{
    if (m_fd < 0 || offset < 0) {
        return false;
    }
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        if (offset > std::numeric_limits<off_t>::max() - static_cast<long long>(done)) {
            return false;
        }
        const ssize_t got = ::pread(m_fd, out + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (got == 0) {
            return false; // end of file before all bytes arrived
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

bool QBMemoryMapFile::readFile(void* buffer, int length)
{
    if (length < 0 || (length > 0 && buffer == nullptr) || m_fd < 0) {
        m_failed = true;
        return false;
    }
    const auto size = static_cast<std::size_t>(length);
    if (!readExactly(m_position, buffer, size)) {
        // What was read of a failed block is not the file's content at any defined position, so
        // the whole block is cleared rather than left half filled.
        std::memset(buffer, 0, size);
        m_failed = true;
        return false;
    }
    m_position = offsetBehind(m_position, length);
    return true;
}

bool QBMemoryMapFile::writeFile(const void* buffer, int length)
{
    if (length < 0 || (length > 0 && buffer == nullptr) || m_fd < 0 || m_readOnly) {
        m_failed = true;
        return false;
    }
    const auto* in = static_cast<const unsigned char*>(buffer);
    const auto size = static_cast<std::size_t>(length);
    std::size_t done = 0;
    while (done < size) {
        if (m_position > std::numeric_limits<off_t>::max() - static_cast<long long>(size)) {
            m_failed = true;
            return false;
        }
        const ssize_t put = ::pwrite(m_fd, in + done, size - done, static_cast<off_t>(m_position + done));
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            m_failed = true;
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    // The position moves only once the whole block is written. After a failure part of the block
    // may already be in the file, and a repeated call starts again at the block's first byte.
    m_position += length;
    return true;
}

template <typename T>
T QBMemoryMapFile::readValue(long long offset, long long& next)
{
    // Set before the read so that a failed field still leaves the following offsets right: an int
    // at 0 gives 4, then a double gives 12. As offset is passed by value, one variable can serve
    // as both offset and next.
    next = offsetBehind(offset, static_cast<long long>(sizeof(T)));
    unsigned char bytes[sizeof(T)];
    if (!readExactly(offset, bytes, sizeof(T))) {
        m_failed = true;
        return T{};
    }
    return fromLittleEndian<T>(bytes);
}

int QBMemoryMapFile::readInt(long long offset, long long& next)
{
    return readValue<std::int32_t>(offset, next);
}

float QBMemoryMapFile::readFloat(long long offset, long long& next)
{
    return readValue<float>(offset, next);
}

double QBMemoryMapFile::readDouble(long long offset, long long& next)
{
    return readValue<double>(offset, next);
}

long long QBMemoryMapFile::readLongLong(long long offset, long long& next)
{
    return readValue<std::int64_t>(offset, next);
}

bool QBMemoryMapFile::readBool(long long offset, long long& next)
{
    return readValue<std::uint8_t>(offset, next) != 0;
}

char QBMemoryMapFile::readChar(long long offset, long long& next)
{
    return static_cast<char>(readValue<std::uint8_t>(offset, next));
}

long long QBMemoryMapFile::getFileSize() const
{
    struct stat info {};
    if (m_fd < 0 || ::fstat(m_fd, &info) != 0) {
        return -1;
    }
    return static_cast<long long>(info.st_size);
}
