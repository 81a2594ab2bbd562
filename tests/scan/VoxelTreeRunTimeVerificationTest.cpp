// The checks a host runs on scan files: the header rule (checkFileFormat) and the checksums of the
// header and of every chunk (checkPointCloudFile), with the block reader behind them.

#include "scan/internal/FileRangeChecksum.h"
#include "support/ScanFileBuilder.h"
#include "support/StderrCapture.h"
#include "support/TempDir.h"
#include "support/TestEngineState.h"
#include <tessaline/scan/QBChecksum.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/QBMemoryMapFile.h>
#include <utility/Filesystem.h>
#include <utility/QBLog.h>

#include "ReferenceChecksum.h"
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::BuiltScanFile;
using tessaline::test::ScanFileDescription;
using tessaline::test::ScanKind;
using tessaline::test::StderrCapture;
using tessaline::test::TempDir;
using tessaline::test::TestEngineState;
using Pairs = std::vector<std::pair<int, unsigned int>>;

// The shared log writes to standard error too; while one lives, captured standard error holds
// only the check's own lines (the throw-away engine state logs its start-up).
class LogOffStandardError {
public:
    // The previous setting is read before the body switches it off, so the destructor puts back
    // what was there, even when it was already off.
    LogOffStandardError() : m_was(QBLog::getLogFile()->getStandardErrorOutput())
    {
        QBLog::getLogFile()->setStandardErrorOutput(false);
    }
    ~LogOffStandardError() { QBLog::getLogFile()->setStandardErrorOutput(m_was); }
    // A copy would restore the setting when it died, while the first object still relied on it
    // being off.
    LogOffStandardError(const LogOffStandardError&) = delete;
    LogOffStandardError& operator=(const LogOffStandardError&) = delete;

private:
    bool m_was;
};

std::wstring widePath(const std::filesystem::path& path)
{
    return Filesystem::fromNativePath(path);
}

// The expected values come from a separate bitwise implementation, so the engine's checksum is not
// compared with itself. Nothing checks the range: offset + size must stay within bytes.
std::uint32_t referenceChecksum(const std::vector<unsigned char>& bytes, std::uint64_t offset,
                                std::uint64_t size)
{
    return scantest::bitwiseChecksum(bytes.data() + offset, static_cast<std::size_t>(size));
}

// A file with chunks 1, 2, 3, 5, 6, 7, 10, 11 and 13.
ScanFileDescription everyChunk()
{
    ScanFileDescription description = ScanFileDescription::grid(ScanKind::Terrestrial, 3, 25, 6);
    description.umbrellaOctree = true;
    description.segments = true;
    description.timeStamps = true;
    description.otherInfo =
        tessaline::test::standardOtherInfo(false, true, 255.0f, 0.0f, 10, 20, {0.0, 1.0, 2.0, 3.0}, {});
    description.scanInfo = tessaline::test::ScanFileScanInfo{};
    description.scanInfo->texts[0] = "operator";
    // Chunk 5 is added as 777 filler bytes and ends up last in the table, which the id list in the
    // checksum test relies on.
    description.extraChunks.push_back({5, std::string(777, '\x5A')});
    return description;
}

// The size field of chunk-table entry `index`.
void resizeEntry(std::vector<unsigned char>& bytes, std::size_t index, std::uint64_t size)
{
    // Entries take 24 bytes each from byte 301, with the size in the last 8, lowest byte first.
    // For index 1 the field starts at 301 + 24 + 16 = 341, and a size of 65 writes 0x41 followed
    // by seven zeros. The index is not checked against the table.
    for (int i = 0; i < 8; ++i) {
        bytes[301 + 24 * index + 16 + static_cast<std::size_t>(i)] =
            static_cast<unsigned char>(size >> (8 * i));
    }
}

TEST(VoxelTreeRunTimeVerification, CheckFileFormatAppliesTheHeaderRuleAndChangesNothing)
{
    struct Case {
        const char* what;
        std::function<void(ScanFileDescription&)> describe;
        QBCode code;
    };
    // The first case keeps just the 98,605 bytes that the header checksum covers, and that is
    // still too short. The last case leaves the description untouched, so it also pins that the
    // builder's default version passes.
    const std::vector<Case> cases = {
        {"98,605 bytes", [](ScanFileDescription& d) { d.corruption.truncateTo = 98605; }, 100001},
        {"version 3.1", [](ScanFileDescription& d) { d.minorVersion = 1; }, 100003},
        {"version 4.0",
         [](ScanFileDescription& d) {
             d.majorVersion = 4;
             d.minorVersion = 0;
         },
         100005},
        {"version 2.9",
         [](ScanFileDescription& d) {
             d.majorVersion = 2;
             d.minorVersion = 9;
         },
         100004},
        {"version 3.7", [](ScanFileDescription& d) { d.minorVersion = 7; }, 100004},
        {"version 3.2", [](ScanFileDescription&) {}, 100},
    };
    TempDir dir;
    TestEngineState state;
    VoxelTreeRunTime scan(&state);
    // A missing file answers the same code as one that is too short.
    EXPECT_EQ(scan.checkFileFormat(widePath(dir.file("missing.tsl"))), 100001);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh description, so one case's version or truncation does not
        // leak into the next.
        ScanFileDescription description = ScanFileDescription::grid(ScanKind::Terrestrial, 1, 4);
        c.describe(description);
        const BuiltScanFile built = writeScanFile(description, dir.file("checked.tsl"));
        EXPECT_EQ(scan.checkFileFormat(widePath(built.path)), c.code);
        // One scan object serves all the cases, so these getters also show that neither an
        // accepted nor a refused file leaves a name, containers or chunks behind.
        EXPECT_TRUE(scan.getFileName().empty());
        EXPECT_EQ(scan.getAmountOfVoxelContainers(), 0);
        EXPECT_TRUE(scan.getChunks().empty());
    }
}

TEST(VoxelTreeRunTimeVerification, ChecksumsComeInTableOrderOverEachEntrysBytes)
{
    TempDir dir;
    const BuiltScanFile built = writeScanFile(everyChunk(), dir.file("every.tsl"));
    // The made-up pair must be gone afterwards: the check replaces the caller's list instead of
    // appending to it.
    Pairs checksums = {{7, 7u}};
    StderrCapture stderrCapture;
    ASSERT_TRUE(VoxelTreeRunTime::checkPointCloudFile(widePath(built.path), checksums));
    stderrCapture.release();
    EXPECT_EQ(stderrCapture.text().find("Error"), std::string::npos);

    // The header comes first, under the id -1, which no chunk in this file uses.
    Pairs expected = {{-1, referenceChecksum(built.bytes, 0, 98605)}};
    for (const auto& chunk : built.chunks) {
        // Chunk 13 too over its table size from its offset, which leaves its last 4 bytes out.
        expected.emplace_back(static_cast<int>(chunk.id),
                              referenceChecksum(built.bytes, chunk.offset, chunk.size));
    }
    EXPECT_EQ(checksums, expected);
    std::vector<int> ids;
    for (const auto& pair : checksums) {
        ids.push_back(pair.first);
    }
    // The literal order is pinned as well, because the comparison above would follow the builder
    // if its order changed. The table is not sorted by id.
    EXPECT_EQ(ids, (std::vector<int>{-1, 2, 3, 1, 6, 7, 13, 11, 10, 5}));
}

TEST(VoxelTreeRunTimeVerification, FailuresGoToStandardErrorAndKeepThePairsBeforeThem)
{
    TempDir dir;
    // An empty table: the header's pair alone.
    ScanFileDescription empty = ScanFileDescription::grid(ScanKind::Terrestrial, 1, 4);
    // Only the chunk count is set to 0. That changes the header's bytes, so the expected checksum
    // is taken from the file as written.
    empty.corruption.numChunks = 0;
    const BuiltScanFile emptyTable = writeScanFile(empty, dir.file("empty.tsl"));
    Pairs checksums;
    ASSERT_TRUE(VoxelTreeRunTime::checkPointCloudFile(widePath(emptyTable.path), checksums));
    EXPECT_EQ(checksums, (Pairs{{-1, referenceChecksum(emptyTable.bytes, 0, 98605)}}));

    // A chunk 8 whose entry runs past the end of the file.
    ScanFileDescription description = ScanFileDescription::grid(ScanKind::Terrestrial, 2, 6);
    description.extraChunks.push_back({8, std::string(64, '\x11')});
    const BuiltScanFile built = buildScanFile(description);
    std::vector<unsigned char> bytes = built.bytes;
    // The chunk holds 64 bytes, so a size of 65 asks for a single byte beyond the file. This needs
    // chunk 8 to be the last entry, hence size() - 1.
    resizeEntry(bytes, built.chunks.size() - 1, 65);
    const std::filesystem::path past = dir.write("past.tsl", std::string(bytes.begin(), bytes.end()));
    {
        // Declared before the capture, so it is destroyed after it and the log stays quiet for as
        // long as standard error is captured.
        const LogOffStandardError quiet;
        StderrCapture stderrCapture;
        EXPECT_FALSE(VoxelTreeRunTime::checkPointCloudFile(widePath(past), checksums));
        stderrCapture.release();
        EXPECT_EQ(stderrCapture.text(), "Error reading |" + past.string() + "| at chunk 8.\n");
    }
    // One pair for the header plus one for each chunk except the failed last one: with N chunks, 1
    // + (N - 1) = N.
    ASSERT_EQ(checksums.size(), built.chunks.size());
    // Taken over the patched bytes, since the changed table entry lies inside the header's range.
    EXPECT_EQ(checksums.front(), std::make_pair(-1, referenceChecksum(bytes, 0, 98605)));
    EXPECT_EQ(checksums.back().first, static_cast<int>(built.chunks[built.chunks.size() - 2].id));

    // An unreadable header under a name that is not ASCII: the message names it intact, in UTF-8.
    ScanFileDescription old = ScanFileDescription::grid(ScanKind::Terrestrial, 1, 4);
    old.majorVersion = 2;
    const std::wstring name = L"Z\u00FCrich \u6E2C\u91CF.tsl";
    const std::wstring oldPath = widePath(dir.path()) + L"/" + name;
    writeScanFile(old, Filesystem::toNativePath(oldPath));
    // Seeded again, to show that the list is emptied even when the header fails and no pair is
    // ever added.
    checksums = {{1, 1u}};
    {
        const LogOffStandardError quiet;
        StderrCapture stderrCapture;
        EXPECT_FALSE(VoxelTreeRunTime::checkPointCloudFile(oldPath, checksums));
        stderrCapture.release();
        // U+00FC becomes C3 BC, and the two last characters become three bytes each. A hex escape
        // runs on over any hex digit that follows, so the literal works only because 'r', the
        // space and '.' are not hex digits.
        EXPECT_EQ(stderrCapture.text(), "Error: couldn't parse header for |" + dir.path().string() +
                                            "/Z\xC3\xBCrich \xE6\xB8\xAC\xE9\x87\x8F.tsl|\n");
    }
    EXPECT_TRUE(checksums.empty());
}

// Blocks of every size give the checksum of one read; a read that fails is reported.
TEST(FileRangeChecksumConcurrency, BlocksReadAheadGiveTheChecksumOfOneRead)
{
    TempDir dir;
    // Three bytes more than the range read below, so a range that starts at 3 ends exactly on the
    // last byte of the file.
    std::string bytes(100'003, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The product alone repeats every 256 bytes. Mixing in i >> 7 makes neighbouring
        // 4,096-byte blocks differ, so blocks taken in the wrong order would change the checksum.
        bytes[i] = static_cast<char>((i * 131u) ^ (i >> 7));
    }
    const std::filesystem::path path = dir.write("range.bin", bytes);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    // The sizes cover a block larger than the range, 24 full blocks with 1,696 bytes left over,
    // many tiny blocks with 5 bytes left over, and one block that fits exactly.
    for (const std::size_t block :
         {std::size_t{1} << 20, std::size_t{4096}, std::size_t{7}, std::size_t{100'000}}) {
        SCOPED_TRACE(block);
        QBMemoryMapFile file{QBString(widePath(path))};
        ASSERT_TRUE(file.createFileHandleOnlyRead());
        QBChecksum sink;
        ASSERT_TRUE(FileRangeChecksum::update(file, 3, 100'000, sink, block));
        EXPECT_EQ(sink.getChecksum(), scantest::bitwiseChecksum(data + 3, 100'000));
    }
    QBMemoryMapFile file{QBString(widePath(path))};
    ASSERT_TRUE(file.createFileHandleOnlyRead());
    QBChecksum sink;
    // Past the end: the last blocks cannot be read.
    EXPECT_FALSE(FileRangeChecksum::update(file, 50'000, 60'000, sink, 4096));
    // An empty range succeeds, even on the file and sink of the failed call.
    EXPECT_TRUE(FileRangeChecksum::update(file, 0, 0, sink, 4096));
}

} // namespace
