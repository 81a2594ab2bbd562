/*
 * Fixes the bit layout of the two-word point record and the one-word interior node, and the split
 * of a box into eight child cells. Setters are tried on words of zeros and of ones, so that both a
 * missing bit and a disturbed neighbour show, and the byte order is compared with written-out
 * bytes. The self-test cases seed the random source, capture the log while testData runs and then
 * parse the captured lines, with QuietLog silencing the console meanwhile.
 */
#include "support/LogCapture.h"
#include <tessaline/scan/VoxelNodes.h>

#include <common/Math.h>
#include <utility/QBLog.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;

// Keeps the thousands of self-test lines off standard error while a test runs.
class QuietLog {
public:
    // The old setting is read in the initialiser, before the body switches the output off; read
    // any later, it would make the destructor restore the wrong state.
    QuietLog() : m_wasOn(QBLog::getLogFile()->getStandardErrorOutput())
    {
        QBLog::getLogFile()->setStandardErrorOutput(false);
    }
    // Runs also when a fatal assertion returns early from a test, so the tests that follow get the
    // setting back.
    ~QuietLog() { QBLog::getLogFile()->setStandardErrorOutput(m_wasOn); }
    QuietLog(const QuietLog&) = delete;
    QuietLog& operator=(const QuietLog&) = delete;

private:
    bool m_wasOn;
};

// Where each field of a point record lies: word, first bit, width.
struct Field {
    const char* name;
    int word;
    int shift;
    int width;
};

std::uint64_t fieldMask(const Field& f)
{
    // A shift by the full 64 bits is undefined, so that width has its own branch. For the normal,
    // 14 bits wide at bit 32, the mask is 0x3FFF00000000.
    return (f.width == 64 ? ~0ull : ((1ull << f.width) - 1)) << f.shift;
}

// Sets one field of a record to its largest value (or to the given value) through the accessor.
void setField(VoxelLeafNode& r, const std::string& name, std::uint64_t v)
{
    // The offset and colour setters take all their parts at once, so the current parts are read
    // first and handed back beside the changed one. An 18-bit offset is exact in a float, so this
    // round trip loses nothing.
    const QBVector3T<float> o = r.getOffsetFromBoundingBox();
    const auto x = static_cast<std::uint32_t>(o.x);
    const auto y = static_cast<std::uint32_t>(o.y);
    const auto z = static_cast<std::uint32_t>(o.z);
    const QBVector4T<std::uint8_t> c = r.getRGBA();
    const auto b = static_cast<std::uint8_t>(v);
    if (name == "x") {
        r.setOffsetFromBoundingBox(static_cast<std::uint32_t>(v), y, z);
    } else if (name == "y") {
        r.setOffsetFromBoundingBox(x, static_cast<std::uint32_t>(v), z);
    } else if (name == "z") {
        r.setOffsetFromBoundingBox(x, y, static_cast<std::uint32_t>(v));
    } else if (name == "class") {
        r.setLidarClassification(b);
    } else if (name == "delete") {
        r.setDeleteFlag(v != 0);
    } else if (name == "alpha") {
        // The vector holds red, green, blue and alpha as x, y, z and w, while in the word alpha
        // has the lowest of the four bytes and red the highest.
        r.setRGBA({c.x, c.y, c.z, b});
    } else if (name == "blue") {
        r.setRGBA({c.x, c.y, b, c.w});
    } else if (name == "green") {
        r.setRGBA({c.x, b, c.z, c.w});
    } else if (name == "red") {
        r.setRGBA({b, c.y, c.z, c.w});
    } else if (name == "normal") {
        r.setNormal(static_cast<std::uint32_t>(v));
    } else if (name == "primitive") {
        r.setPrimitiveClassification(b);
    }
}

// Bit 62 of word 0 and bits 50 to 63 of word 1 belong to no field. A new row needs a branch in
// setField too, since a name that matches none there changes nothing.
const Field kLeafFields[] = {
    {"x", 0, 0, 18},      {"y", 0, 18, 18},      {"z", 0, 36, 18},        {"class", 0, 54, 8},
    {"delete", 0, 63, 1}, {"alpha", 1, 0, 8},    {"blue", 1, 8, 8},       {"green", 1, 16, 8},
    {"red", 1, 24, 8},    {"normal", 1, 32, 14}, {"primitive", 1, 46, 4},
};

std::uint64_t word(const VoxelLeafNode& r, int index)
{
    return index == 0 ? r.getFirstWord() : r.getSecondWord();
}

TEST(VoxelLeafNode, EachSetterWritesOnlyItsOwnBits)
{
    for (const Field& f : kLeafFields) {
        SCOPED_TRACE(f.name);
        const std::uint64_t largest = f.width == 1 ? 1 : (1ull << f.width) - 1;
        // From a zero record the field alone is set, at its place.
        VoxelLeafNode fromZero;
        setField(fromZero, f.name, largest);
        EXPECT_EQ(word(fromZero, f.word), fieldMask(f));
        // 1 - f.word picks the record's other word, which must not change.
        EXPECT_EQ(word(fromZero, 1 - f.word), 0u);

        // From a record with every bit set, clearing the field clears only its bits.
        VoxelLeafNode fromFull(~0ull, ~0ull);
        setField(fromFull, f.name, 0);
        EXPECT_EQ(word(fromFull, f.word), ~fieldMask(f));
        EXPECT_EQ(word(fromFull, 1 - f.word), ~0ull);
    }
}

TEST(VoxelLeafNode, AccessorsReadTheFormatsExampleBits)
{
    // Word 0: x 1000, y 2000, z 4095, class 200, bit 62 set (unused), delete set. Word 1: colour
    // R 0x11 G 0x22 B 0x33 A 0x44, normal 0x2ABC, primitive class 9, the unused bits 50-63 set.
    const std::uint64_t first =
        1000ull | 2000ull << 18 | 4095ull << 36 | 200ull << 54 | 1ull << 62 | 1ull << 63;
    const std::uint64_t second = 0x11223344ull | 0x2ABCull << 32 | 9ull << 46 | 0x3FFFull << 50;
    const VoxelLeafNode record(first, second);
    EXPECT_EQ(record.getOffsetFromBoundingBox(), QBVector3T<float>(1000.0f, 2000.0f, 4095.0f));
    EXPECT_EQ(record.getLidarClassification(), 200);
    EXPECT_TRUE(record.getDeleteFlag());
    EXPECT_EQ(record.getRGBA(), QBVector4T<std::uint8_t>(0x11, 0x22, 0x33, 0x44));
    EXPECT_EQ(record.getNormal(), 0x2ABCu);
    EXPECT_EQ(record.getPrimitiveClassification(), 9);

    // A container whose cell starts at (10, 20, 30): the point lies at (11, 22, 34.095).
    const QBVector3T<double> p = record.getPositionInCell({10.0, 20.0, 30.0});
    // One offset unit is a thousandth of a coordinate unit: 10 + 1000 / 1000 = 11 for x, and 30 +
    // 4095 / 1000 = 34.095 for z.
    EXPECT_DOUBLE_EQ(p.x, 11.0);
    EXPECT_DOUBLE_EQ(p.y, 22.0);
    EXPECT_DOUBLE_EQ(p.z, 34.095);
}

TEST(VoxelLeafNode, SettersKeepToTheirWidths)
{
    VoxelLeafNode r;
    // An offset above 18 bits keeps its low 18 bits instead of spilling into y.
    r.setOffsetFromBoundingBox(262143 + 1 + 5, 0, 0);
    // The argument is 262149, or 2^18 + 5, so 5 remains and y, which starts at bit 18, stays 0.
    EXPECT_EQ(r.getFirstWord(), 5u);
    r.setOffsetFromBoundingBox(0, 0, 0xFFFFFFFFu);
    EXPECT_EQ(r.getFirstWord(), 0x3FFFFull << 36) << "z stays below the classification bits";
    r.setNormal(0xFFFFFFFFu);
    EXPECT_EQ(r.getNormal(), 0x3FFFu);
    r.setPrimitiveClassification(0xFF);
    EXPECT_EQ(r.getPrimitiveClassification(), 0xF);
    // Comparing the whole word shows that the normal's surplus bits did not reach the primitive
    // class at bit 46, nor those of the class bit 50 and above.
    EXPECT_EQ(r.getSecondWord(), 0x3FFFull << 32 | 0xFull << 46);
    r.setDeleteFlag(true);
    // A setter that merely ORs its bit in would leave the flag on here.
    r.setDeleteFlag(false);
    EXPECT_FALSE(r.getDeleteFlag());
}

TEST(VoxelLeafNode, SerialisesTwoLittleEndianWords)
{
    // All sixteen bytes differ, so any swap of bytes or of the two words changes the result.
    const VoxelLeafNode record(0x0102030405060708ull, 0x1112131415161718ull);
    unsigned char bytes[16];
    record.serialize(bytes);
    const unsigned char expected[16] = {8,    7,    6,    5,    4,    3,    2,    1,
                                        0x18, 0x17, 0x16, 0x15, 0x14, 0x13, 0x12, 0x11};
    EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 16),
              std::vector<unsigned char>(expected, expected + 16));
    EXPECT_EQ(VoxelLeafNode::deserialize(bytes), record);
    EXPECT_EQ(VoxelLeafNode(), VoxelLeafNode(0, 0));
}

TEST(VoxelInteriorNode, FieldsKeepToTheirBits)
{
    struct Case {
        const char* name;
        std::uint32_t mask;
    };
    VoxelInteriorNode node;
    node.setIndexToChild(0x7FFFF);
    EXPECT_EQ(node.getWord(), 0x7FFFFu);
    node.setChildInfo(0xFF);
    EXPECT_EQ(node.getWord(), 0x7FFFFu | 0xFFu << 19);
    node.setLeafInfo(1);
    EXPECT_EQ(node.getWord(), 0x0FFFFFFFu) << "bits 28-31 stay zero";

    // Arguments wider than a field keep to it: a 20-bit index does not reach the child mask.
    VoxelInteriorNode wide;
    wide.setIndexToChild(0xFFFFFFFFu);
    EXPECT_EQ(wide.getWord(), 0x7FFFFu);
    // The ninth bit of 0x1FF would land on bit 27, the leaf flag, if it were not cut off. The
    // check of the word shifted by 27 below covers that.
    wide.setChildInfo(0x1FF);
    EXPECT_EQ(wide.getChildInfo(), 0xFFu);
    wide.setLeafInfo(2);
    EXPECT_EQ(wide.getLeafInfo(), 0u) << "the leaf flag takes the argument's low bit";
    EXPECT_EQ(wide.getWord() >> 27, 0u);

    // Clearing one field on a full word clears only its bits.
    const Case clears[] = {{"index", 0x7FFFFu}, {"child", 0xFFu << 19}, {"leaf", 1u << 27}};
    for (const Case& c : clears) {
        VoxelInteriorNode full(0x0FFFFFFFu);
        if (std::string(c.name) == "index") {
            full.setIndexToChild(0);
        } else if (std::string(c.name) == "child") {
            full.setChildInfo(0);
        } else {
            full.setLeafInfo(0);
        }
        EXPECT_EQ(full.getWord(), 0x0FFFFFFFu & ~c.mask) << c.name;
    }

    // A leaf word of the builder's form: mask 0, leaf bit, point index 12345.
    const VoxelInteriorNode leaf(1u << 27 | 12345u);
    EXPECT_EQ(leaf.getLeafInfo(), 1u);
    EXPECT_EQ(leaf.getChildIndex(), 12345u);
    EXPECT_EQ(leaf.getChildInfo(), 0u);
    unsigned char bytes[4];
    leaf.serialize(bytes);
    EXPECT_EQ(VoxelInteriorNode::deserialize(bytes).getWord(), leaf.getWord());
    // 12345 is 0x3039, so 0x39 comes first. The leaf flag at bit 27 is bit 3 of the last byte,
    // hence 0x08.
    EXPECT_EQ(bytes[0], 0x39);
    EXPECT_EQ(bytes[3], 0x08);
}

// Each round logs five lines: a rule, "Before", the values, "After", the values read back.
void expectSelfTestLog(const std::vector<std::wstring>& lines, std::size_t valuesPerRound)
{
    // 1000 rounds of five lines each. The function returns void because a fatal assertion leaves
    // it through a plain return.
    ASSERT_EQ(lines.size(), 5000u);
    for (std::size_t round = 0; round < 1000; ++round) {
        const std::size_t at = 5 * round;
        ASSERT_EQ(lines[at], L"================================================") << round;
        ASSERT_EQ(lines[at + 1], L"Before") << round;
        ASSERT_EQ(lines[at + 3], L"After") << round;
        ASSERT_EQ(lines[at + 2], lines[at + 4]) << round;
        std::size_t separators = 0;
        for (std::size_t p = lines[at + 2].find(L", "); p != std::wstring::npos;
             p = lines[at + 2].find(L", ", p + 1)) {
            ++separators;
        }
        // A line of n values has n - 1 separators, so nine values show eight.
        ASSERT_EQ(separators + 1, valuesPerRound) << round;
    }
}

std::vector<unsigned long long> numbers(const std::wstring& line)
{
    std::vector<unsigned long long> values;
    std::size_t start = 0;
    while (start <= line.size()) {
        const std::size_t end = line.find(L", ", start);
        // For the last number end is npos, and substr cuts the oversized count to the rest of the
        // line. On "12, 7" start is 0 and then 4. A part without a leading number, as in an empty
        // line, makes stoull throw.
        values.push_back(std::stoull(line.substr(start, end - start)));
        if (end == std::wstring::npos) {
            break;
        }
        start = end + 2;
    }
    return values;
}

TEST(VoxelLeafNode, SelfTestLogsEveryRoundWithinTheStatedRanges)
{
    const QuietLog quiet;
    Math::seedRandom(7);
    // The capture has to exist before testData starts, because expectSelfTestLog counts the lines
    // from the first round on.
    tessaline::test::LogCapture capture;
    EXPECT_TRUE(VoxelLeafNode::testData());
    const std::vector<std::wstring> lines = capture.texts();
    expectSelfTestLog(lines, 9);
    for (std::size_t round = 0; round < 1000; ++round) {
        const std::vector<unsigned long long> v = numbers(lines[5 * round + 2]);
        // The first three values stay below the 18-bit limit of 262143, the fourth fits in 14
        // bits, and the last five are bytes with their top bit set, so fields of these widths lose
        // nothing.
        for (int a = 0; a < 3; ++a) {
            ASSERT_GE(v[static_cast<std::size_t>(a)], 1u);
            ASSERT_LE(v[static_cast<std::size_t>(a)], 100000u);
        }
        ASSERT_LE(v[3], 16383u);
        for (std::size_t b = 4; b < 9; ++b) {
            ASSERT_GE(v[b], 128u);
            ASSERT_LE(v[b], 255u);
        }
    }
}

TEST(VoxelInteriorNode, SelfTestLogsEveryRoundWithinTheStatedRanges)
{
    const QuietLog quiet;
    Math::seedRandom(11);
    tessaline::test::LogCapture capture;
    EXPECT_TRUE(VoxelInteriorNode::testData());
    const std::vector<std::wstring> lines = capture.texts();
    expectSelfTestLog(lines, 3);
    bool sawLeaf = false;
    bool sawInterior = false;
    for (std::size_t round = 0; round < 1000; ++round) {
        const std::vector<unsigned long long> v = numbers(lines[5 * round + 2]);
        ASSERT_GE(v[0], 1u);
        // 512000 lies below 2^19 = 524288, so the value fits a 19-bit index.
        ASSERT_LE(v[0], 512000u);
        ASSERT_LE(v[1], 255u);
        ASSERT_LE(v[2], 1u);
        sawLeaf = sawLeaf || v[2] == 1;
        sawInterior = sawInterior || v[2] == 0;
    }
    // Both flag values must turn up within the 1000 rounds; the range check alone would also pass
    // for a flag stuck at 0.
    EXPECT_TRUE(sawLeaf && sawInterior);
}

TEST(BoundsForId, ChildCellsOfEveryOctant)
{
    const QBBox box({0, 0, 0}, {2, 2, 2});
    struct Case {
        int id;
        QBBox expected;
    };
    // Bit 0 of the id picks the upper half in x, bit 1 in y and bit 2 in z, so 6, binary 110,
    // means lower x with upper y and z. The ids 8 and -1, just outside the eight children, give a
    // default box.
    const Case cases[] = {
        {0, QBBox({0, 0, 0}, {1, 1, 1})},
        {1, QBBox({1, 0, 0}, {2, 1, 1})},
        {2, QBBox({0, 1, 0}, {1, 2, 1})},
        {3, QBBox({1, 1, 0}, {2, 2, 1})},
        {4, QBBox({0, 0, 1}, {1, 1, 2})},
        {5, QBBox({1, 0, 1}, {2, 1, 2})},
        {6, QBBox({0, 1, 1}, {1, 2, 2})},
        {7, QBBox({1, 1, 1}, {2, 2, 2})},
        {8, QBBox()},
        {-1, QBBox()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(boundsForId(box, c.id), c.expected) << c.id;
    }
    // Uneven extents and a negative corner: the halves meet at the centre on each axis.
    EXPECT_EQ(boundsForId(QBBox({-4, 10, 0}, {4, 11, 100}), 6), QBBox({-4, 10.5, 50}, {0, 11, 100}));
}

} // namespace
