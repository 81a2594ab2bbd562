/*
 * Checks the scan checksum by computing it along several paths and demanding the same 32-bit
 * register from each. The bitwise reference is first held against known values and then serves as
 * the yardstick for the buffer function, the sink fed in pieces, and the table and carry-less
 * kernels. The sink's typed writes are compared with the bytes they should amount to, and the
 * header checksum with that of the serialized header. The register carries over from one write to
 * the next, so each comparison starts a new sink.
 */
#include "scan/internal/ScanChecksumKernels.h"
#include <tessaline/scan/OctreeFileHeader.h>
#include <tessaline/scan/QBChecksum.h>

#include "ReferenceChecksum.h"
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;

using scantest::bitwiseChecksum;

// The length comes from the string's size and not from a terminator, so a zero byte inside the
// text is counted.
std::uint32_t checksumOf(const std::string& text)
{
    return computeBufferChecksum(text.data(), text.size());
}

TEST(QBChecksum, PublishedCheckValuesOfTheMpeg2Variant)
{
    struct Case {
        std::string input;
        std::uint32_t expected;
    };
    // The single zero byte is built with a count and a character, because a string made from the
    // literal "\0" would be empty. It still changes the result, since the register does not start
    // at zero.
    const Case cases[] = {
        {"123456789", 0x0376E6E7u}, // the published check value
        {"", 0xFFFFFFFFu},          // nothing written: the initial register
        {std::string(1, '\0'), 0x4E08BFB4u},
        {"a", 0xE66C6494u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(checksumOf(c.input), c.expected) << '"' << c.input << '"';
        // The reference is held to the same constants, so the later tests that rely on it do not
        // merely compare two implementations with each other.
        EXPECT_EQ(bitwiseChecksum(reinterpret_cast<const unsigned char*>(c.input.data()), c.input.size()),
                  c.expected)
            << "reference for \"" << c.input << '"';
    }
    // zlib's crc32 of the same bytes is 0xCBF43926: a reflected variant, not this one.
    EXPECT_NE(checksumOf("123456789"), 0xCBF43926u);
}

TEST(QBChecksum, EightByteStepsAgreeWithTheBitwiseDefinitionAtEveryLengthAndSplit)
{
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(42);
    std::vector<unsigned char> data(4099);
    for (unsigned char& b : data) {
        b = static_cast<unsigned char>(random());
    }
    // The lengths sit just below, at and just above multiples of 8, where whole steps hand over to
    // the remaining bytes. 4099 is 512 steps and 3 bytes.
    for (std::size_t length : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 63u, 64u, 65u, 1000u, 4099u}) {
        for (std::size_t start : {0u, 1u, 3u}) {
            // Skips length 4099 at starts 1 and 3, which would read past the end; the other
            // combinations fit.
            if (start + length > data.size()) {
                continue;
            }
            const unsigned char* bytes = data.data() + start;
            const std::uint32_t expected = bitwiseChecksum(bytes, length);
            EXPECT_EQ(computeBufferChecksum(bytes, length), expected) << length << " at " << start;
            // Written in two pieces the register ends the same.
            QBChecksum sink;
            // The cut rarely falls on a step boundary: length 17 splits into 5 and 12. Length 1
            // splits into 0 and 1, so an empty write must leave the register alone.
            sink.writeBytes(bytes, length / 3);
            sink.writeBytes(bytes + length / 3, length - length / 3);
            EXPECT_EQ(sink.getChecksum(), expected) << length << " split";
        }
    }
}

// The carry-less multiplication kernel against the table kernel and the bitwise definition: every
// length around its 64-byte steps, misaligned starts, any register in flight, and a large buffer.
TEST(QBChecksum, BothKernelsGiveTheSameValues)
{
    namespace kernels = ScanChecksumKernels;
    if (!kernels::hasCarryLessMultiply()) {
        GTEST_SKIP() << "this processor has no PCLMULQDQ; the table kernel alone is used";
    }
    std::mt19937 random(7);
    std::vector<unsigned char> bytes(1 << 20);
    for (unsigned char& b : bytes) {
        b = static_cast<unsigned char>(random());
    }
    for (std::size_t size = 0; size <= 600; ++size) {
        for (const std::size_t start : {std::size_t{0}, std::size_t{1}, std::size_t{13}}) {
            // A kernel has to continue from any register, not just the initial one. Zero is a case
            // of its own, because leading zero bytes then leave it unchanged.
            for (const std::uint32_t crc : {0xFFFFFFFFu, 0u, 0x12345678u}) {
                const unsigned char* data = bytes.data() + start;
                const std::uint32_t expected = bitwiseChecksum(data, size, crc);
                ASSERT_EQ(kernels::carryLessUpdate(crc, data, size), expected) << size << " from " << start;
                // The wide kernel needs its own processor support, so it is called only after this
                // check.
                if (kernels::hasWideCarryLessMultiply()) {
                    ASSERT_EQ(kernels::wideCarryLessUpdate(crc, data, size), expected)
                        << size << " from " << start << " (wide)";
                }
                ASSERT_EQ(kernels::tableUpdate(crc, data, size), expected) << size << " from " << start;
            }
        }
    }
    const std::uint32_t whole = bitwiseChecksum(bytes.data() + 5, bytes.size() - 5);
    EXPECT_EQ(kernels::carryLessUpdate(0xFFFFFFFFu, bytes.data() + 5, bytes.size() - 5), whole);
    if (kernels::hasWideCarryLessMultiply()) {
        EXPECT_EQ(kernels::wideCarryLessUpdate(0xFFFFFFFFu, bytes.data() + 5, bytes.size() - 5), whole);
    }
    // The public function starts from 0xFFFFFFFF itself and must match whichever kernel it uses.
    EXPECT_EQ(computeBufferChecksum(bytes.data() + 5, bytes.size() - 5), whole);
}

TEST(QBSerialSink, TypedWritesAreTheirLittleEndianBytes)
{
    const auto afterBytes = [](std::initializer_list<unsigned char> bytes) {
        const std::vector<unsigned char> v(bytes);
        return bitwiseChecksum(v.data(), v.size());
    };
    QBChecksum u32;
    u32.writeUInt32(0x11223344u);
    EXPECT_EQ(u32.getChecksum(), afterBytes({0x44, 0x33, 0x22, 0x11}));

    QBChecksum dbl;
    dbl.writeDouble(-2.25);
    // -2.25 is -1.125 x 2, stored as 0xC002000000000000, so the two non-zero bytes come last.
    EXPECT_EQ(dbl.getChecksum(), afterBytes({0, 0, 0, 0, 0, 0, 0x02, 0xC0}));

    // writeBool(true) is writeUInt32(1); false is writeUInt32(0).
    QBChecksum yes;
    yes.writeBool(true);
    QBChecksum one;
    one.writeUInt32(1);
    EXPECT_EQ(yes.getChecksum(), one.getChecksum());
    QBChecksum no;
    no.writeBool(false);
    // A bool takes four bytes, not one.
    EXPECT_EQ(no.getChecksum(), afterBytes({0, 0, 0, 0}));
    EXPECT_NE(yes.getChecksum(), no.getChecksum());

    // An empty wide string is its count alone, writeUInt32(0).
    QBChecksum empty;
    empty.writeWString(L"");
    QBChecksum zero;
    zero.writeUInt32(0);
    EXPECT_EQ(empty.getChecksum(), zero.getChecksum());

    // The count is of UTF-16 units: "A", U+00E9, U+1F600 (a surrogate pair) count 4 units.
    QBChecksum text;
    text.writeWString(L"A\u00e9\U0001F600");
    // The count 4 is written as a 32-bit value before the text. U+1F600 becomes 0xD83D and 0xDE00,
    // each with its low byte first, even where wchar_t holds it as one element.
    EXPECT_EQ(text.getChecksum(), afterBytes({4, 0, 0, 0, 0x41, 0x00, 0xE9, 0x00, 0x3D, 0xD8, 0x00, 0xDE}));
}

TEST(QBChecksum, TheHeaderChecksumIsThatOfItsFileForm)
{
    auto header = std::make_unique<OctreeFileHeader>();
    header->numPoints = 77;
    header->setIdText(L"{header}");
    ASSERT_TRUE(header->addChunk(OctreeFileChunk(1, 98605, 16)));
    std::vector<unsigned char> bytes(OctreeFileHeader::kSerializedSize);
    header->serialize(bytes.data());
    const std::uint32_t expected = bitwiseChecksum(bytes.data(), bytes.size());
    // The checksum taken from the object must equal that of the serialized bytes, so padding in
    // memory cannot influence it.
    EXPECT_EQ(computeHeaderChecksum(*header), expected);
    // One changed field changes it.
    header->numPoints = 78;
    EXPECT_NE(computeHeaderChecksum(*header), expected);
}

} // namespace
