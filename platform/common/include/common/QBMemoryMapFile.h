#pragma once

// The file class through which scan files and their side files are read and written. Each
// operation makes its own object on a path, opens it, works at explicit 64-bit positions and lets
// the object close the file when it goes.
//
// It is built on positioned input and output (pread/pwrite), not on a memory mapping: a file that
// another process truncates while it is open must make a read fail, never raise SIGBUS. Every read
// either delivers all the bytes asked for or reports failure; a failed read or write marks the
// object failed (failed()), which stays set until clearFailed().
//
// An object is used by one thread at a time; several objects may have one file open at once.

#include <common/QBString.h>

#include <cstdint>

class QBMemoryMapFile {
public:
    // Binds the object to the path; opens nothing.
    explicit QBMemoryMapFile(const QBString& path);
    // Closes whatever is open.
    ~QBMemoryMapFile();

    QBMemoryMapFile(const QBMemoryMapFile&) = delete;
    QBMemoryMapFile& operator=(const QBMemoryMapFile&) = delete;

    // Opens the file for reading. False when it does not exist, is not a regular file or cannot be
    // opened. A handle that was open before is closed first.
    bool createFileHandleOnlyRead();
    // Opens the file for reading and writing without truncating it. A missing file is created only
    // when createIfMissing is set (every caller passes false, so a missing file fails).
    bool createFileHandle(bool createIfMissing);
    // Closes the handle opened by either open operation; false when none was open or closing
    // reported an error.
    bool closeFileHandle();
    // Releases what a read-only open acquired: closes the handle when it was opened read-only and
    // leaves a read-write handle alone.
    void closeMemoryMapHandleOnlyRead();

    // Moves the position to the absolute byte offset and answers it. A negative offset is refused:
    // the position stays, the object is marked failed and -1 is answered. Positions past the end
    // are allowed: reads there fail, writes there extend the file.
    long long setFilePointer(long long offset);
    long long getFilePointer() const { return m_position; }

    // Reads length bytes at the position into buffer and moves past them. False, with the position
    // unchanged, the bytes not read set to zero and the object marked failed, when the bytes could
    // not all be read (end of file, a closed handle, an I/O error) or length is negative.
    bool readFile(void* buffer, int length);
    // Writes length bytes at the position and moves past them; false (object marked failed) on
    // failure, a read-only handle or a negative length.
    bool writeFile(const void* buffer, int length);

    // Typed little-endian reads at an explicit offset; the position is not used or moved. next is
    // always set to the offset behind the value, so reads can be chained by passing next back.
    // A value that cannot be read whole (past the end, negative offset, no handle) answers 0 and
    // marks the object failed.
    int readInt(long long offset, long long& next);
    float readFloat(long long offset, long long& next);
    double readDouble(long long offset, long long& next);
    long long readLongLong(long long offset, long long& next);
    bool readBool(long long offset, long long& next);
    char readChar(long long offset, long long& next);

    // The size of the open file in bytes, -1 without a handle.
    long long getFileSize() const;
    bool isOpen() const { return m_fd >= 0; }
    bool isReadOnly() const { return m_readOnly; }
    const QBString& getPath() const { return m_path; }

    // Whether a read, write or seek failed since the object was made or last cleared.
    bool failed() const { return m_failed; }
    void clearFailed() { m_failed = false; }

private:
    bool openWithFlags(int flags);
    // Reads exactly size bytes at offset; false on a short read or an error.
    bool readExactly(long long offset, void* buffer, std::size_t size);
    template <typename T>
    T readValue(long long offset, long long& next);

    QBString m_path;
    int m_fd = -1;
    bool m_readOnly = false;
    bool m_failed = false;
    long long m_position = 0;
};
