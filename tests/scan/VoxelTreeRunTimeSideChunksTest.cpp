// Scan information (chunk 10) and preview images (chunk 5) read from and added to scan files,
// and structured scans (chunks 6 and 7).

#include "support/ScanFileBuilder.h"
#include "support/TempDir.h"
#include "support/TestEngineState.h"
#include <tessaline/scan/ScanInfo.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/TextCodec.h>
#include <utility/Filesystem.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::BuiltScanFile;
using tessaline::test::ScanFileDescription;
using tessaline::test::ScanKind;
using tessaline::test::TempDir;
using tessaline::test::TestEngineState;

// TempDir and the file builder deal in filesystem paths while the scan's calls take wide strings,
// so paths are converted here before they reach the engine.
std::wstring widePath(const std::filesystem::path& path)
{
    return Filesystem::fromNativePath(path);
}

// Reads in binary mode so that no byte is translated. The stream closes on return, so no handle is
// left open when a later call writes to the same file. A file that does not open gives an empty
// vector.
std::vector<unsigned char> fileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // The braces pick the iterator-range constructor, because an iterator cannot become an
    // unsigned char element.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Assembles the value byte by byte, low byte first, so the result does not depend on the host's
// byte order: 0A 00 00 00 gives 10. The subscripts are unchecked, so offset + 4 must lie within
// the vector.
std::uint32_t u32At(const std::vector<unsigned char>& bytes, std::size_t offset)
{
    return static_cast<std::uint32_t>(bytes[offset]) | static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

// The low half comes first, so the word at offset + 4 is shifted up by 32. It needs eight bytes
// from offset on.
std::uint64_t u64At(const std::vector<unsigned char>& bytes, std::size_t offset)
{
    return static_cast<std::uint64_t>(u32At(bytes, offset)) |
           static_cast<std::uint64_t>(u32At(bytes, offset + 4)) << 32;
}

// The values are picked for their edges: empty texts, a length that does not fit in one byte,
// characters of two and three UTF-8 bytes, and 1e300, which a float could not hold. The texts come
// to 8 + 0 + 300 + 7 + 6 + 0 + 3 + 3 + 1 = 328 bytes in UTF-8.
ScanInfo sampleInfo()
{
    ScanInfo info;
    info.texts = {L"Operator", L"", std::wstring(300, L'x'), L"M\u00FCller", L"Site 4", L"", L"a&b",
                  L"\u6E2C",   L"9"};
    info.values = {1.5, -2.25, 1e300, 0.0, 42.0};
    return info;
}

// Two containers of six points, with neither a chunk 10 nor a chunk 5, so the tests can add these
// themselves.
BuiltScanFile plainScan(const TempDir& dir, const std::string& name)
{
    return writeScanFile(ScanFileDescription::grid(ScanKind::Terrestrial, 2, 6), dir.file(name));
}

// Checks the raw bytes first and the reader afterwards, so that a matching mistake in writer and
// reader cannot cancel out.
TEST(VoxelTreeRunTimeSideChunks, ScanInfoIsWrittenAtTheEndAndReadBack)
{
    TempDir dir;
    const BuiltScanFile built = plainScan(dir, "info.tsl");
    // Declared before the scan, and therefore destroyed after it, because the scan is given a
    // pointer to it.
    TestEngineState state;
    VoxelTreeRunTime scan(&state);
    const ScanInfo info = sampleInfo();
    ASSERT_TRUE(scan.writeScanInfo(widePath(built.path), info));

    const std::vector<unsigned char> bytes = fileBytes(built.path);
    const std::size_t n = built.chunks.size();
    ASSERT_EQ(u32At(bytes, 297), n + 1);
    // The chunk table starts at byte 301 with 24 bytes an entry: id at 0, offset at 8, size at 16.
    // Entry n is the first one behind the n existing entries.
    const std::size_t entry = 301 + 24 * n;
    EXPECT_EQ(u32At(bytes, entry), 10u);
    // The new chunk starts where the old file ended, so the offsets of the earlier chunks stay
    // valid.
    EXPECT_EQ(u64At(bytes, entry + 8), built.bytes.size());
    // The nine counts, the UTF-8 bytes of the texts and the five values.
    std::uint64_t textBytes = 0;
    for (const std::wstring& text : info.texts) {
        textBytes += TextCodec::utf8FromWide(text).size();
    }
    // Nine 4-byte counts and five 8-byte values make 36 + 40 = 76. With the 328 text bytes of the
    // sample the chunk takes 404.
    EXPECT_EQ(u64At(bytes, entry + 16), 76 + textBytes);
    EXPECT_EQ(bytes.size(), built.bytes.size() + 76 + textBytes);
    // Texts 0 to 2 in the file: "Operator", the empty text as its count alone, 300 bytes.
    std::size_t at = built.bytes.size();
    EXPECT_EQ(u32At(bytes, at), 8u);
    EXPECT_EQ(
        std::string(bytes.begin() + static_cast<long>(at) + 4, bytes.begin() + static_cast<long>(at) + 12),
        "Operator");
    // Steps over the 4-byte count and the 8 bytes of the first text.
    at += 12;
    EXPECT_EQ(u32At(bytes, at), 0u);
    at += 4;
    EXPECT_EQ(u32At(bytes, at), 300u);
    EXPECT_EQ(
        std::string(bytes.begin() + static_cast<long>(at) + 4, bytes.begin() + static_cast<long>(at) + 304),
        std::string(300, 'x'));

    ScanInfo read;
    ASSERT_EQ(scan.getScanInfo(widePath(built.path), read), 100);
    EXPECT_EQ(read, info);

    // A second write adds a second entry; readers keep the first.
    ScanInfo second = info;
    second.texts[0] = L"Someone else";
    ASSERT_TRUE(scan.writeScanInfo(widePath(built.path), second));
    EXPECT_EQ(u32At(fileBytes(built.path), 297), n + 2);
    // A new scan has nothing remembered from the writes above, so its answer comes from the file.
    // Its chunk list is filled by getScanInfo alone, without loadFromMedium.
    VoxelTreeRunTime fresh(&state);
    ASSERT_EQ(fresh.getScanInfo(widePath(built.path), read), 100);
    EXPECT_EQ(read, info);
    EXPECT_EQ(fresh.getChunks().size(), n + 2);
}

// One ScanInfo goes through the failing calls and is compared at the end, which shows that a
// failure leaves the caller's object as it was.
TEST(VoxelTreeRunTimeSideChunks, ScanInfoReadingFailures)
{
    TempDir dir;
    TestEngineState state;
    VoxelTreeRunTime scan(&state);
    ScanInfo info = sampleInfo();
    const ScanInfo kept = info;

    // No chunk 10.
    const BuiltScanFile plain = plainScan(dir, "plain.tsl");
    EXPECT_EQ(scan.getScanInfo(widePath(plain.path), info), 101);
    // A refused header answers its code.
    ScanFileDescription old = ScanFileDescription::grid(ScanKind::Terrestrial, 1, 4);
    old.minorVersion = 9;
    EXPECT_EQ(scan.getScanInfo(widePath(writeScanFile(old, dir.file("old.tsl")).path), info), 100004);
    // A count that runs past the chunk, and one that runs past the file.
    ScanFileDescription described = ScanFileDescription::grid(ScanKind::Terrestrial, 1, 4);
    described.scanInfo = tessaline::test::ScanFileScanInfo{};
    described.scanInfo->texts[1] = "abc";
    const BuiltScanFile withInfo = buildScanFile(described);
    const std::uint64_t offset = withInfo.chunk(10)->offset;
    for (const std::uint32_t count : {200u, 0x7FFFFFF0u}) {
        SCOPED_TRACE(count);
        std::vector<unsigned char> bytes = withInfo.bytes;
        for (int i = 0; i < 4; ++i) {
            // Overwrites the count of text 1, low byte first. It sits 4 bytes into the chunk
            // because text 0 is empty and takes up just its own count.
            bytes[offset + 4 + static_cast<std::size_t>(i)] = static_cast<unsigned char>(count >> (8 * i));
        }
        const auto path = dir.write("damaged.tsl", std::string(bytes.begin(), bytes.end()));
        EXPECT_EQ(scan.getScanInfo(widePath(path), info), 101);
    }
    EXPECT_EQ(info, kept);
}

TEST(VoxelTreeRunTimeSideChunks, WritersRefuseAFullOrDamagedTableAndWriteNothing)
{
    TempDir dir;
    TestEngineState state;
    VoxelTreeRunTime scan(&state);
    // The table has room for 4096 entries, ending at 301 + 24 * 4096 = 98605, so a count of 4096
    // leaves no free place. A count of -1 must be refused before it is used to work out an entry's
    // position.
    for (const std::int32_t count : {4096, -1}) {
        SCOPED_TRACE(count);
        ScanFileDescription description = ScanFileDescription::grid(ScanKind::Terrestrial, 1, 4);
        description.corruption.numChunks = count;
        const BuiltScanFile built = writeScanFile(description, dir.file("full.tsl"));
        char image[16] = {};
        EXPECT_FALSE(scan.writeScanInfo(widePath(built.path), sampleInfo()));
        EXPECT_FALSE(scan.writePreviewImage(widePath(built.path), sizeof(image), image));
        EXPECT_EQ(fileBytes(built.path), built.bytes);
    }
    // A file that does not open for writing.
    char image[4] = {1, 2, 3, 4};
    EXPECT_FALSE(scan.writeScanInfo(widePath(dir.file("missing.tsl")), sampleInfo()));
    EXPECT_FALSE(scan.writePreviewImage(widePath(dir.file("missing.tsl")), sizeof(image), image));
}

// The null pointer is the sign of failure. The size alone will not do: it stays untouched when the
// chunk is absent, but becomes 0 for a cut entry or a refused header.
TEST(VoxelTreeRunTimeSideChunks, PreviewImageRoundTripAndItsFailures)
{
    TempDir dir;
    const BuiltScanFile built = plainScan(dir, "preview.tsl");
    TestEngineState state;

    // A fresh scan on a file without chunk 5: null, and the caller's size stays.
    VoxelTreeRunTime fresh(&state);
    unsigned int size = 1234;
    EXPECT_EQ(fresh.getPreviewImage(widePath(built.path), size), nullptr);
    EXPECT_EQ(size, 1234u);

    VoxelTreeRunTime scan(&state);
    char none[1] = {0};
    EXPECT_FALSE(scan.writePreviewImage(widePath(built.path), 0, none));
    EXPECT_FALSE(scan.writePreviewImage(widePath(built.path), 8, nullptr));
    EXPECT_EQ(fileBytes(built.path), built.bytes);

    std::string jpeg(5000, '\0');
    for (std::size_t i = 0; i < jpeg.size(); ++i) {
        // The bytes start with a zero and contain more of them, so the round trip works only if
        // the length is carried separately.
        jpeg[i] = static_cast<char>(i * 7);
    }
    ASSERT_TRUE(
        scan.writePreviewImage(widePath(built.path), static_cast<unsigned int>(jpeg.size()), jpeg.data()));
    const std::vector<unsigned char> bytes = fileBytes(built.path);
    EXPECT_EQ(u32At(bytes, 297), built.chunks.size() + 1);
    EXPECT_EQ(u32At(bytes, 301 + 24 * built.chunks.size()), 5u);
    char* image = scan.getPreviewImage(widePath(built.path), size);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(size, jpeg.size());
    // The bytes are compared before the next getPreviewImage call on this scan, which replaces the
    // buffer.
    EXPECT_EQ(std::string(image, size), jpeg);

    // An entry that runs past the end of the file: null and 0, the earlier buffer released.
    std::vector<unsigned char> cut = bytes;
    cut.resize(cut.size() - 1);
    const auto cutPath = dir.write("cut.tsl", std::string(cut.begin(), cut.end()));
    size = 77;
    EXPECT_EQ(scan.getPreviewImage(widePath(cutPath), size), nullptr);
    EXPECT_EQ(size, 0u);
    // A refused header: null and 0.
    ScanFileDescription old = ScanFileDescription::grid(ScanKind::Terrestrial, 1, 4);
    old.majorVersion = 5;
    size = 9;
    EXPECT_EQ(scan.getPreviewImage(widePath(writeScanFile(old, dir.file("old.tsl")).path), size), nullptr);
    EXPECT_EQ(size, 0u);
}

// Both chunks are needed. The member, the static check on a bare header and hasSegmentInfo must
// give the same answer.
TEST(VoxelTreeRunTimeSideChunks, AStructuredScanHasBothSegmentChunks)
{
    TempDir dir;
    ScanFileDescription description = ScanFileDescription::grid(ScanKind::Terrestrial, 2, 5);
    description.segments = true;
    const BuiltScanFile both = buildScanFile(description);
    std::vector<unsigned char> idsOnly = both.bytes;
    // Entry of chunk 6 renamed to the unused 12: chunk 7 alone.
    for (std::size_t i = 0; i < both.chunks.size(); ++i) {
        if (both.chunks[i].id == 6) {
            // Changing the low byte is enough, since the id 6 has zeros in its other three.
            idsOnly[301 + 24 * i] = 12;
        }
    }
    TestEngineState state;
    for (const auto& [what, bytes, structured] :
         {std::tuple{"chunks 6 and 7", both.bytes, true}, std::tuple{"chunk 7 alone", idsOnly, false}}) {
        SCOPED_TRACE(what);
        const auto path = dir.write("segments.tsl", std::string(bytes.begin(), bytes.end()));
        VoxelTreeRunTime scan(&state);
        ASSERT_EQ(scan.loadFromMedium(widePath(path)), 100);
        EXPECT_EQ(scan.isStructuredScan(), structured);
        OctreeFileHeader header;
        header.deserialize(bytes.data());
        EXPECT_EQ(VoxelTreeRunTime::isStructuredScan(header), structured);
        EXPECT_EQ(scan.hasSegmentInfo(), structured);
    }
}

} // namespace
