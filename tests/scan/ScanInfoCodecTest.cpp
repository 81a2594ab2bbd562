/*
 * Pins the byte layout of two side chunks of a scan file, the scan info and the other info.
 * Records are encoded, sizes and offsets are checked in the raw bytes, and the bytes are decoded
 * back into an equal record. Chunks laid out by hand then show what the readers tolerate and what
 * they refuse, and a refusal must leave the caller's record as it was. The last test decodes
 * chunks made by the test file writer, so the codec is not checked against its own encoder alone.
 */
#include "scan/ScanInfoCodec.h"

#include "support/ScanFileBuilder.h"
#include <tessaline/scan/OctreeFileHeader.h>

#include "ByteReading.h"
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using namespace Marvane::Tessaline::SDK::Engine::ScanInfoCodec;
using scantest::u32At;

// The texts cover the cases that matter for a byte count: empty ones, a letter of two UTF-8 bytes,
// one character of four bytes, and a text of 300 bytes, whose count no longer fits in the lowest
// byte of its field.
ScanInfo sampleInfo()
{
    ScanInfo info;
    info.texts = {L"Site A", L"", L"Z\u00fcrich", L"operator", std::wstring(300, L'x'), L"\U0001F600",
                  L"7",      L"", L"end"};
    info.values = {1.5, -2.0, 1e300, 0.0, 42.0};
    return info;
}

TEST(ScanInfo, DefaultsAreEmptyTextsAndZeroValues)
{
    const ScanInfo info;
    for (const std::wstring& text : info.texts) {
        EXPECT_TRUE(text.empty());
    }
    for (double value : info.values) {
        EXPECT_EQ(value, 0.0);
    }
}

TEST(ScanInfoCodec, ScanInfoChunkIsItsCountsTextsAndValues)
{
    const ScanInfo info = sampleInfo();
    const std::vector<unsigned char> bytes = encodeScanInfo(info);
    // Narrow byte counts: 6, 0, 7 (u-umlaut is two bytes), 8, 300, 4, 1, 0, 3.
    const std::size_t texts = 6 + 0 + 7 + 8 + 300 + 4 + 1 + 0 + 3;
    // 36 is nine counts of 4 bytes and 40 is five doubles of 8; with 329 bytes of text the chunk
    // is 405 bytes long.
    EXPECT_EQ(bytes.size(), 36 + texts + 40);
    EXPECT_EQ(scanInfoChunkSize(info), bytes.size());
    // The property size is that of the narrow text alone; the 4 bytes of its count are not part of
    // it.
    EXPECT_EQ(stringPropertySize(L"Z\u00fcrich"), 7);
    EXPECT_EQ(stringPropertySize(L""), 0);

    // The first property: count 6 then "Site A"; the second, empty: its count 0 alone.
    EXPECT_EQ(u32At(bytes, 0), 6u);
    EXPECT_EQ(std::string(bytes.begin() + 4, bytes.begin() + 10), "Site A");
    // The first property takes 4 + 6 bytes, so the second count lies at 10. Being empty, that
    // property ends after its count and the third starts at 14.
    EXPECT_EQ(u32At(bytes, 10), 0u);
    EXPECT_EQ(u32At(bytes, 14), 7u);
    // The 300-byte text: count 300, then its bytes.
    const std::size_t fifth = 4 + 6 + 4 + 0 + 4 + 7 + 4 + 8;
    // The offset is 37: four counts make 16 bytes and the first four texts 6 + 0 + 7 + 8 = 21.
    EXPECT_EQ(u32At(bytes, fifth), 300u);
    // The five doubles end the chunk.
    EXPECT_EQ(scantest::f64At(bytes, bytes.size() - 40), 1.5);
    EXPECT_EQ(scantest::f64At(bytes, bytes.size() - 8), 42.0);

    ScanInfo read;
    ASSERT_TRUE(decodeScanInfo(bytes.data(), bytes.size(), read));
    EXPECT_EQ(read, info);
}

TEST(ScanInfoCodec, ScanInfoReadsDamagedAndOddTextSafely)
{
    // Built from raw bytes: a text that is not UTF-8, one with a NUL inside, a negative count.
    tessaline::test::ScanFileScanInfo raw;
    // 0xE9 opens a three-byte UTF-8 sequence that never continues, which makes the text malformed.
    // The second text needs its explicit length 5, because a string built from the bare literal
    // would stop at the NUL.
    raw.texts = {"caf\xE9", std::string("ab\0cd", 5), "", "", "", "", "", "", ""};
    raw.values = {1, 2, 3, 4, 5};
    std::vector<unsigned char> bytes;
    for (const std::string& text : raw.texts) {
        const auto count = static_cast<std::uint32_t>(text.size());
        for (int i = 0; i < 4; ++i) {
            // Lowest byte first: the count 5 becomes 05 00 00 00.
            bytes.push_back(static_cast<unsigned char>(count >> (8 * i)));
        }
        bytes.insert(bytes.end(), text.begin(), text.end());
    }
    // The third text: count -5 means empty, no bytes follow.
    const std::size_t third = 4 + 4 + 4 + 5;
    // The offset is 17, after a count with 4 text bytes and a count with 5. FB FF FF FF is -5 as a
    // little-endian 32-bit number. The third text was written empty, so the rest of the chunk
    // keeps its place.
    bytes[third] = 0xFB;
    bytes[third + 1] = bytes[third + 2] = bytes[third + 3] = 0xFF;
    for (double value : raw.values) {
        const auto bits = std::bit_cast<std::uint64_t>(value);
        for (int i = 0; i < 8; ++i) {
            bytes.push_back(static_cast<unsigned char>(bits >> (8 * i)));
        }
    }
    ScanInfo read;
    ASSERT_TRUE(decodeScanInfo(bytes.data(), bytes.size(), read));
    EXPECT_EQ(read.texts[0], L"caf\u00e9") << "a byte that is not UTF-8 reads as Latin-1";
    EXPECT_EQ(read.texts[1], L"ab") << "the text ends at its first NUL";
    EXPECT_EQ(read.texts[2], L"");
    EXPECT_EQ(read.values[4], 5.0);

    // Any cut, or a count claiming more than the chunk holds, fails and leaves the record alone.
    const ScanInfo before = sampleInfo();
    // The cuts fall before the first count, inside it, one byte into the second count (the first
    // property ends at 8), and one byte short of the last double. The last cut fails only at the
    // final value, so a decoder that filled the caller's record as it went would be caught.
    for (std::size_t cut : {std::size_t{0}, std::size_t{3}, std::size_t{9}, bytes.size() - 1}) {
        ScanInfo kept = before;
        EXPECT_FALSE(decodeScanInfo(bytes.data(), cut, kept)) << cut;
        EXPECT_EQ(kept, before) << cut;
    }
    std::vector<unsigned char> huge = bytes;
    // This makes the first count 0x7FFFFFFF, the largest positive 32-bit value. It is not
    // negative, so it may not pass as an empty text, and adding it to a position in 32 bits would
    // overflow.
    huge[0] = huge[1] = huge[2] = 0xFF;
    huge[3] = 0x7F;
    ScanInfo kept = before;
    EXPECT_FALSE(decodeScanInfo(huge.data(), huge.size(), kept));
    EXPECT_EQ(kept, before);
}

// The lidar flag decides whether the encoder writes entry 302, the classification flags. The
// height is negative to show that the field is signed, and flag 255 is the last of its array.
OtherScanInfoStruct sampleOther(bool lidar)
{
    OtherScanInfoStruct info;
    info.isLidarData = lidar;
    info.normalizeIntensity = false;
    info.maxIntensity = 2047.5f;
    info.minIntensity = -1.25f;
    info.rangeImageWidth = 10000;
    info.rangeImageHeight = -4;
    info.rangeImageHorizontalStartAngle = 0.5;
    info.rangeImageHorizontalEndAngle = 359.5;
    info.rangeImageVerticalStartAngle = -60.0;
    info.rangeImageVerticalEndAngle = 90.0;
    info.lidarClassificationTypes[2] = true;
    info.lidarClassificationTypes[255] = true;
    return info;
}

TEST(OtherScanInfoStruct, DefaultsSetBothFlagsAndZeroTheRest)
{
    const OtherScanInfoStruct info;
    EXPECT_TRUE(info.isLidarData);
    EXPECT_TRUE(info.normalizeIntensity);
    EXPECT_EQ(info.maxIntensity, 0.0f);
    EXPECT_EQ(info.minIntensity, 0.0f);
    EXPECT_EQ(info.rangeImageWidth, 0);
    EXPECT_EQ(info.rangeImageHeight, 0);
    EXPECT_EQ(info.rangeImageHorizontalStartAngle, 0.0);
    EXPECT_EQ(info.rangeImageVerticalEndAngle, 0.0);
    for (bool flag : info.lidarClassificationTypes) {
        EXPECT_FALSE(flag);
    }
}

TEST(ScanInfoCodec, OtherInfoChunkWritesTheKeysInOrderWithTheirSizes)
{
    struct Case {
        bool lidar;
        std::size_t entries;
        std::size_t size;
    };
    // 4 + 8 per entry + values: 1 + 4 + 4 + 4 + 4 + 4 x 8 + 1 = 50 for ten entries; 256 more
    // for entry 302.
    const Case cases[] = {{false, 10, 4 + 80 + 50}, {true, 11, 4 + 88 + 50 + 256}};
    // The two sizes come to 134 bytes without entry 302 and 398 with it.
    for (const Case& c : cases) {
        const OtherScanInfoStruct info = sampleOther(c.lidar);
        const std::vector<unsigned char> bytes = encodeOtherScanInfo(info);
        ASSERT_EQ(bytes.size(), c.size) << c.lidar;
        EXPECT_EQ(otherScanInfoChunkSize(info), c.size);
        EXPECT_EQ(u32At(bytes, 0), c.entries);
        // Keys and value sizes in the order in which they must lie in the chunk. The loop stops at
        // the case's entry count, so the last pair is compared only for lidar.
        const std::int32_t keys[] = {100, 101, 102, 201, 202, 203, 204, 205, 206, 301, 302};
        const std::int32_t sizes[] = {1, 4, 4, 4, 4, 8, 8, 8, 8, 1, 256};
        std::size_t at = 4;
        for (std::size_t e = 0; e < c.entries; ++e) {
            ASSERT_EQ(static_cast<std::int32_t>(u32At(bytes, at)), keys[e]) << e;
            ASSERT_EQ(static_cast<std::int32_t>(u32At(bytes, at + 4)), sizes[e]) << e;
            // Key and size take 8 bytes, then comes the value. Entry 100 runs from 4 to 13, so
            // entry 101 starts at 13 and its value at 21.
            at += 8 + static_cast<std::size_t>(sizes[e]);
        }
        EXPECT_EQ(at, bytes.size());
        // Key 101's value right after its key and size.
        EXPECT_EQ(std::bit_cast<float>(u32At(bytes, 4 + 9 + 8)), 2047.5f);

        OtherScanInfoStruct read;
        ASSERT_TRUE(decodeOtherScanInfo(bytes.data(), bytes.size(), read));
        OtherScanInfoStruct expected = info;
        if (!c.lidar) {
            // Without entry 302 the flags keep the values the reader started from.
            expected.lidarClassificationTypes = OtherScanInfoStruct().lidarClassificationTypes;
        }
        EXPECT_EQ(read, expected);
    }
}

std::string le32(std::int32_t value)
{
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) {
        // The value is made unsigned before the shift, so a negative number gives its two's
        // complement bytes: -8 becomes F8 FF FF FF.
        bytes[static_cast<std::size_t>(i)] = static_cast<char>(static_cast<std::uint32_t>(value) >> (8 * i));
    }
    return bytes;
}

// The count is written as given and not taken from the entries, and each size field may differ
// from the length of its value, so a chunk can contradict itself.
std::vector<unsigned char> entriesChunk(const std::vector<tessaline::test::ScanFileOtherInfoEntry>& entries,
                                        std::int32_t count)
{
    std::string bytes = le32(count);
    for (const auto& e : entries) {
        bytes += le32(e.key) + le32(e.size) + e.value;
    }
    return {bytes.begin(), bytes.end()};
}

TEST(ScanInfoCodec, OtherInfoReaderSkipsUnknownKeysAndRefusesDamage)
{
    using Entry = tessaline::test::ScanFileOtherInfoEntry;
    // An unknown key skipped by its size; key 202 whose size field lies (its value is read as
    // an i32 regardless).
    const std::vector<Entry> entries = {
        {999, 3, "abc"}, {202, 77, le32(480)}, {301, 1, std::string(1, '\0')}};
    const std::vector<unsigned char> bytes = entriesChunk(entries, 3);
    OtherScanInfoStruct read;
    ASSERT_TRUE(decodeOtherScanInfo(bytes.data(), bytes.size(), read));
    // Entry 202 claims 77 bytes but holds 4. Had the reader stepped on by 77 it would have left
    // the 36-byte chunk and never reached entry 301, whose zero byte turns isLidarData off.
    EXPECT_EQ(read.rangeImageHeight, 480);
    EXPECT_FALSE(read.isLidarData);
    EXPECT_TRUE(read.normalizeIntensity) << "absent keys keep their values";

    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
    };
    // In the first case three entries decode before the missing fourth fails, and none of them may
    // reach the caller's record. A size of -8 would move the reading position from 12 back to 4,
    // the start of the same entry.
    const std::vector<Case> damaged = {
        {"count beyond the entries", entriesChunk(entries, 4)},
        {"a huge count", entriesChunk(entries, 0x7FFFFFFF)},
        {"an unknown key with a negative size", entriesChunk({{7, -8, ""}}, 1)},
        {"an unknown key larger than the chunk", entriesChunk({{7, 1000, "xyz"}}, 1)},
        {"a known value cut short", entriesChunk({{203, 8, "1234"}}, 1)},
        {"no count", {}},
    };
    for (const Case& c : damaged) {
        OtherScanInfoStruct kept = sampleOther(true);
        // For the case without bytes the vector may hand over a null pointer together with the
        // size 0.
        EXPECT_FALSE(decodeOtherScanInfo(c.bytes.data(), c.bytes.size(), kept)) << c.name;
        EXPECT_EQ(kept, sampleOther(true)) << c.name;
    }
}

TEST(ScanInfoCodec, TheBuildersSideChunksDecode)
{
    tessaline::test::ScanFileDescription d =
        tessaline::test::ScanFileDescription::grid(tessaline::test::ScanKind::Lidar, 1, 4);
    std::array<bool, 256> classes{};
    classes[6] = true;
    d.otherInfo =
        tessaline::test::standardOtherInfo(true, false, 65535.0f, 3.0f, 640, 480, {1, 2, 3, 4}, classes);
    tessaline::test::ScanFileScanInfo scanInfo;
    // The last letter of the third text is written as \x65 because a plain e after \xA9 would be
    // read as one more hexadecimal digit.
    scanInfo.texts = {"one", "", "thr\xC3\xA9\x65", "", "", "", "", "", "nine"};
    scanInfo.values = {9, 8, 7, 6, 5};
    d.scanInfo = scanInfo;
    const auto built = tessaline::test::buildScanFile(d);

    const tessaline::test::BuiltChunk* other = built.chunk(CHUNK_OTHER_INFO);
    ASSERT_NE(other, nullptr);
    OtherScanInfoStruct read;
    // The decoder gets only the chunk's own slice of the file, so it cannot borrow bytes from
    // whatever follows.
    ASSERT_TRUE(decodeOtherScanInfo(built.bytes.data() + other->offset, other->size, read));
    EXPECT_TRUE(read.isLidarData);
    EXPECT_FALSE(read.normalizeIntensity);
    EXPECT_EQ(read.maxIntensity, 65535.0f);
    EXPECT_EQ(read.rangeImageWidth, 640);
    EXPECT_EQ(read.rangeImageVerticalEndAngle, 4.0);
    EXPECT_TRUE(read.lidarClassificationTypes[6]);
    EXPECT_FALSE(read.lidarClassificationTypes[7]);
    // The decoded record must lead back to the same size, which ties the writer's layout to the
    // codec's size calculation.
    EXPECT_EQ(other->size, otherScanInfoChunkSize(read));

    const tessaline::test::BuiltChunk* info = built.chunk(CHUNK_SCAN_INFO);
    ASSERT_NE(info, nullptr);
    ScanInfo readInfo;
    ASSERT_TRUE(decodeScanInfo(built.bytes.data() + info->offset, info->size, readInfo));
    EXPECT_EQ(readInfo.texts[0], L"one");
    EXPECT_EQ(readInfo.texts[2], L"thr\u00e9e");
    EXPECT_EQ(readInfo.texts[8], L"nine");
    EXPECT_EQ(readInfo.values[0], 9.0);
    EXPECT_EQ(info->size, scanInfoChunkSize(readInfo));
}

} // namespace
