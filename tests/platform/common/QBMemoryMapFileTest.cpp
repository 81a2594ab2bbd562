/*
 * Checks file access through an object that opens a path read-only or read-write and offers two
 * ways of reading. Typed reads take an explicit offset, report the offset behind the value and
 * leave the file position alone; block reads and writes share that position and advance it only on
 * success. Failures are reported by return values and, for reads, by a flag that failed() shows
 * and clearFailed() resets. The tests build their files in a temporary directory and compare
 * against contents written out by hand.
 */
#include "support/TempDir.h"

#include <common/QBMemoryMapFile.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace {

using tessaline::test::TempDir;

std::string bytes(std::initializer_list<unsigned> values)
{
    std::string out;
    for (unsigned v : values) {
        // Values above 0x7F may turn negative where char is signed, but the bits written to the
        // file stay the same.
        out.push_back(static_cast<char>(v));
    }
    return out;
}

std::string readAll(const std::filesystem::path& path)
{
    // Binary mode keeps line ends untouched on Windows. Reading through a separate stream checks
    // what reached the file, not what the tested object believes.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

QBString pathOf(const std::filesystem::path& path)
{
    return QBString(path.string());
}

// The byte pattern is spelled out little-endian by hand, so the reader is checked against the
// format, not against a writer of its own.
TEST(QBMemoryMapFile, ChainedTypedReadsFollowAWrittenBytePattern)
{
    // Declared before the file object and therefore destroyed after it, so the directory outlives
    // the open handle.
    TempDir dir;
    const std::string pattern = bytes({0xAA,                                           // skipped
                                       0x44, 0x33, 0x22, 0x11,                         // int 0x11223344
                                       0xFE, 0xFF, 0xFF, 0xFF,                         // int -2
                                       0x00, 0x00, 0xC0, 0x3F,                         // float 1.5
                                       0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0xC0, // double -2.25
                                       0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x81, // long long
                                       0x02, 0x00,                                     // bool true, false
                                       0x5A});                                         // char 'Z'
    // The pattern is 32 bytes long. After the skipped byte the values start at 1, 5, 9, 13, 21,
    // 29, 30 and 31, so the double and the long long sit at odd offsets and reads must not rely on
    // alignment.
    QBMemoryMapFile file(pathOf(dir.write("pattern.bin", pattern)));
    ASSERT_TRUE(file.createFileHandleOnlyRead());

    long long next = 0;
    EXPECT_EQ(file.readInt(1, next), 0x11223344);
    EXPECT_EQ(next, 5);
    // The same variable is both offset and output, so each read begins where the last one ended;
    // the offset has to be used before next is overwritten.
    EXPECT_EQ(file.readInt(next, next), -2);
    EXPECT_EQ(file.readFloat(next, next), 1.5f);
    EXPECT_EQ(file.readDouble(next, next), -2.25);
    // The last byte in the file, 0x81, is the highest one, so the value is negative. The cast
    // gives the expected constant the same bits.
    EXPECT_EQ(file.readLongLong(next, next), static_cast<long long>(0x8102030405060708ULL));
    EXPECT_TRUE(file.readBool(next, next));
    EXPECT_FALSE(file.readBool(next, next));
    EXPECT_EQ(file.readChar(next, next), 'Z');
    EXPECT_EQ(next, static_cast<long long>(pattern.size()));
    EXPECT_FALSE(file.failed());
    // Typed reads use explicit offsets and leave the position alone.
    EXPECT_EQ(file.getFilePointer(), 0);
}

TEST(QBMemoryMapFile, TypedReadsPastTheEndAnswerZeroMoveNextAndMarkFailure)
{
    TempDir dir;
    // The bytes are not zero, so a read that returned part of the data could not pass for the zero
    // answer.
    QBMemoryMapFile file(pathOf(dir.write("ten.bin", std::string(10, '\x7F'))));
    ASSERT_TRUE(file.createFileHandleOnlyRead());
    constexpr long long kMax = std::numeric_limits<long long>::max();
    struct Case {
        long long offset;
        long long expectedNext;
    };
    // The offset behind the value is reported even when nothing was read: 7 + 4 = 11 in a file of
    // 10 bytes. Near the top of the range the sum would overflow a signed type, which is
    // undefined, so it has to stop at the maximum.
    const std::vector<Case> cases = {
        {7, 11},      // three of the four bytes exist
        {10, 14},     // at the end
        {1000, 1004}, // far behind the end
        {1LL << 62, (1LL << 62) + 4},
        {-4, 0},          // negative offsets are never read
        {kMax - 2, kMax}, // next saturates instead of overflowing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        // Cleared for each case, so that failed() below speaks of this read and not of an earlier
        // one.
        file.clearFailed();
        // No case expects -99, so a read that left next alone would show.
        long long next = -99;
        EXPECT_EQ(file.readInt(c.offset, next), 0);
        EXPECT_EQ(next, c.expectedNext);
        EXPECT_TRUE(file.failed());
    }
    file.clearFailed();
    long long next = 0;
    // Eight bytes from offset 3 need bytes 3 to 10, and the last one is 9.
    EXPECT_EQ(file.readDouble(3, next), 0.0);
    EXPECT_EQ(next, 11);
    EXPECT_TRUE(file.failed());
    // A read that fits still works after failures.
    file.clearFailed();
    // Bytes 6 to 9 are the last four of the file, so this read ends exactly at its end.
    EXPECT_EQ(file.readInt(6, next), 0x7F7F7F7F);
    EXPECT_FALSE(file.failed());
}

TEST(QBMemoryMapFile, ShortBlockReadFailsLeavesPositionAndClearsBuffer)
{
    TempDir dir;
    QBMemoryMapFile file(pathOf(dir.write("ten.bin", "0123456789")));
    ASSERT_TRUE(file.createFileHandleOnlyRead());

    char buffer[8];
    EXPECT_EQ(file.setFilePointer(6), 6);
    // Filled with a visible character first, so the zeros found afterwards must come from the
    // failed read. Only four of the eight bytes exist, and even those are not handed over.
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_FALSE(file.readFile(buffer, 8));
    EXPECT_EQ(file.getFilePointer(), 6);
    EXPECT_EQ(std::string(buffer, 8), std::string(8, '\0'));
    EXPECT_TRUE(file.failed());

    file.clearFailed();
    // The position stayed at 6, so a smaller request can still fetch the remaining four bytes.
    EXPECT_TRUE(file.readFile(buffer, 4));
    EXPECT_EQ(std::string(buffer, 4), "6789");
    EXPECT_EQ(file.getFilePointer(), 10);
    EXPECT_TRUE(file.readFile(buffer, 0)); // nothing asked, nothing missing
    EXPECT_FALSE(file.readFile(buffer, 1));
    EXPECT_FALSE(file.readFile(buffer, -1));
    EXPECT_FALSE(file.writeFile(buffer, 1)); // read-only handle
    // A negative position is refused with -1 and the old one is kept.
    EXPECT_EQ(file.setFilePointer(-5), -1);
    EXPECT_EQ(file.getFilePointer(), 10);
}

TEST(QBMemoryMapFile, OpeningFailsForMissingFilesAndFoldersAndClosedObjectsReadNothing)
{
    TempDir dir;
    QBMemoryMapFile missing(pathOf(dir.file("missing.bin")));
    EXPECT_FALSE(missing.createFileHandleOnlyRead());
    EXPECT_FALSE(missing.isOpen());
    long long next = 0;
    EXPECT_EQ(missing.readInt(0, next), 0);
    EXPECT_TRUE(missing.failed());
    // Closing reports failure when there is nothing open, so a false here is no sign of a lost
    // handle.
    EXPECT_FALSE(missing.closeFileHandle());

    // POSIX open() accepts a directory for reading, so refusing one takes a check of its own.
    QBMemoryMapFile folder(pathOf(dir.path()));
    EXPECT_FALSE(folder.createFileHandleOnlyRead());
    EXPECT_FALSE(folder.createFileHandle(false));

    QBMemoryMapFile file(pathOf(dir.write("a.bin", "abcd")));
    ASSERT_TRUE(file.createFileHandleOnlyRead());
    EXPECT_EQ(file.getFileSize(), 4);
    EXPECT_TRUE(file.closeFileHandle());
    char buffer[4];
    // After closing, the object stays usable but answers failure, and the size is -1 rather than
    // 0, which would mean an empty file.
    EXPECT_FALSE(file.readFile(buffer, 4));
    EXPECT_EQ(file.getFileSize(), -1);
}

TEST(QBMemoryMapFile, ReadWriteOpenKeepsContentsAndNeverCreatesAMissingFile)
{
    TempDir dir;
    const auto missingPath = dir.file("missing.bin");
    QBMemoryMapFile missing(pathOf(missingPath));
    // The flag asks for creation. Without it a failed open must not leave an empty file behind.
    EXPECT_FALSE(missing.createFileHandle(false));
    EXPECT_FALSE(std::filesystem::exists(missingPath));

    const auto path = dir.write("data.bin", "abcdef");
    {
        // The block ends the life of the object before readAll opens the same path.
        QBMemoryMapFile file(pathOf(path));
        ASSERT_TRUE(file.createFileHandle(false));
        EXPECT_EQ(file.getFileSize(), 6);
        EXPECT_EQ(file.setFilePointer(2), 2);
        // Overwrites bytes 2 and 3 in place. Reading then goes on from 4, because reads and writes
        // share one position.
        EXPECT_TRUE(file.writeFile("XY", 2));
        EXPECT_EQ(file.getFilePointer(), 4);
        char buffer[2];
        EXPECT_TRUE(file.readFile(buffer, 2));
        EXPECT_EQ(std::string(buffer, 2), "ef");
        EXPECT_FALSE(file.writeFile("Z", -1));
    }
    EXPECT_EQ(readAll(path), "abXYef");

    // Asking for creation makes the file, and still keeps an existing one.
    QBMemoryMapFile created(pathOf(missingPath));
    ASSERT_TRUE(created.createFileHandle(true));
    EXPECT_EQ(created.getFileSize(), 0);
    QBMemoryMapFile existing(pathOf(path));
    // Creation must not truncate: the six bytes written before are still there.
    ASSERT_TRUE(existing.createFileHandle(true));
    EXPECT_EQ(existing.getFileSize(), 6);
}

TEST(QBMemoryMapFile, OffsetsAboveFourGibibytesWorkOnASparseFile)
{
    TempDir dir;
    const auto path = dir.write("sparse.bin", "");
    // The LL suffix makes the shift 64 bits wide; in a 32-bit int it would overflow. Cut to 32
    // bits, the offset would become 1 GiB + 3, and the checks below would notice.
    const long long far = (5LL << 30) + 3; // 5 GiB + 3: above every 32-bit offset
    {
        QBMemoryMapFile writer(pathOf(path));
        ASSERT_TRUE(writer.createFileHandle(false));
        // Seeking beyond the end is allowed, and the write then leaves a hole. Where the file
        // system has no sparse files, the test needs over 5 GiB of disk.
        ASSERT_EQ(writer.setFilePointer(far), far);
        const std::string tail = bytes({0x78, 0x56, 0x34, 0x12, 'e', 'n', 'd'});
        ASSERT_TRUE(writer.writeFile(tail.data(), static_cast<int>(tail.size())));
    }
    // The tail is four bytes of integer and three of text, so the file ends at far + 7.
    EXPECT_EQ(static_cast<long long>(std::filesystem::file_size(path)), far + 7);

    QBMemoryMapFile reader(pathOf(path));
    ASSERT_TRUE(reader.createFileHandleOnlyRead());
    EXPECT_EQ(reader.getFileSize(), far + 7);
    long long next = 0;
    EXPECT_EQ(reader.readInt(far, next), 0x12345678);
    EXPECT_EQ(next, far + 4);
    EXPECT_EQ(reader.readLongLong(4LL << 30, next), 0); // inside the hole: zeros, not a failure
    EXPECT_FALSE(reader.failed());
    char end[3];
    ASSERT_EQ(reader.setFilePointer(far + 4), far + 4);
    EXPECT_TRUE(reader.readFile(end, 3));
    EXPECT_EQ(std::string(end, 3), "end");
    // The previous read ended at the end of the file, so not even one more byte is there.
    EXPECT_FALSE(reader.readFile(end, 1));
}

TEST(QBMemoryMapFile, TwoObjectsOnOneFileKeepTheirOwnPositionsAndSeeEachOthersWrites)
{
    TempDir dir;
    const auto path = dir.write("shared.bin", "0000000000");
    QBMemoryMapFile reader(pathOf(path));
    QBMemoryMapFile writer(pathOf(path));
    ASSERT_TRUE(reader.createFileHandleOnlyRead());
    ASSERT_TRUE(writer.createFileHandle(false));

    char buffer[4];
    ASSERT_TRUE(reader.readFile(buffer, 2));
    writer.setFilePointer(4);
    ASSERT_TRUE(writer.writeFile("abcd", 4));
    EXPECT_EQ(reader.getFilePointer(), 2);
    EXPECT_EQ(writer.getFilePointer(), 8);
    // Continues at the reader's own position 2 and takes bytes 2 to 5: two old zeros, then the
    // first two letters just written. A stale buffer in either object would show here.
    ASSERT_TRUE(reader.readFile(buffer, 4));
    EXPECT_EQ(std::string(buffer, 4), "00ab");

    // Closing one leaves the other working.
    reader.closeMemoryMapHandleOnlyRead();
    EXPECT_FALSE(reader.isOpen());
    writer.closeMemoryMapHandleOnlyRead(); // a read-write handle is not released by it
    ASSERT_TRUE(writer.isOpen());
    // The writer stood at 8 after its four letters, so the mark replaces the ninth byte and the
    // last zero remains.
    EXPECT_TRUE(writer.writeFile("!", 1));
    EXPECT_EQ(readAll(path), "0000abcd!0");
}

TEST(QBMemoryMapFile, FileTruncatedWhileOpenFailsReadsInsteadOfFaulting)
{
    TempDir dir;
    const auto path = dir.write("shrinking.bin", std::string(64 * 1024, 'x'));
    QBMemoryMapFile file(pathOf(path));
    ASSERT_TRUE(file.createFileHandleOnlyRead());
    // On POSIX systems, touching a mapped page that lies wholly behind the end of its file raises
    // SIGBUS. Reads therefore cannot rely on the size the file had when it was opened.
    std::filesystem::resize_file(path, 100);

    std::vector<char> buffer(4096);
    // This position was valid in the original 64 KiB but is far behind the new end at 100.
    file.setFilePointer(32 * 1024);
    EXPECT_FALSE(file.readFile(buffer.data(), static_cast<int>(buffer.size())));
    long long next = 0;
    EXPECT_EQ(file.readInt(40000, next), 0);
    EXPECT_TRUE(file.failed());
    // Bytes 96 to 99 are the last that survive, so the handle still works for what is left.
    file.setFilePointer(96);
    EXPECT_TRUE(file.readFile(buffer.data(), 4));
}

} // namespace
