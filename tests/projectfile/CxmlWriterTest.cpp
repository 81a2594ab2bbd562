/*
 * Checks the free functions that write one attribute or an element's text to a CxmlWriter. A
 * recording stream keeps each insertion as a typed value, so the tests see what was handed to the
 * stream before any formatting. Further tests cover how insertions are chained from stream to
 * stream and what happens when the writer has no stream.
 */
#include <tessaline/projectfile/CxmlWriter.h>

#include "RecordingStream.h"
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::attributeInsertions;
using tessaline::test::Insertion;
using tessaline::test::Insertions;
using tessaline::test::RecordingStream;
using tessaline::test::RecordingWriter;

struct EscapeCase {
    std::wstring value;
    std::wstring written;
};

// Only a complete "&amp;" is left as it is. Other entities get their ampersand escaped, so "&lt;"
// becomes "&amp;lt;", and so does "&amp" without its semicolon. Greater-than signs, apostrophes
// and control characters pass unchanged.
TEST(CxmlWriter, StringAttributeEscapesQuotesLessThanAndBareAmpersands)
{
    const std::vector<EscapeCase> cases = {
        {L"a&b", L"a&amp;b"},
        {L"&amp;", L"&amp;"},
        {L"x&amp;y", L"x&amp;y"},
        {L"&lt;", L"&amp;lt;"},
        {L"&quot;", L"&amp;quot;"},
        {L"<a>", L"&lt;a>"},
        {L"say \"hi\"", L"say &quot;hi&quot;"},
        {L"it's", L"it's"},
        {L"", L""},
        {L"&&&", L"&amp;&amp;&amp;"},
        {L"&amp", L"&amp;amp"},
        {L"&amp;&", L"&amp;&amp;"},
        {L"\t\r\n\u00e9\u20ac\U0001F600\x01", L"\t\r\n\u00e9\u20ac\U0001F600\x01"},
    };
    for (const auto& c : cases) {
        RecordingWriter recording;
        writeStringAttribute(recording.writer, L"Name", c.value);
        EXPECT_EQ(recording.stream.insertions, attributeInsertions(L"Name", c.written))
            << "value: " << testing::PrintToString(c.value);
    }
}

// The six items are blank, name, equals sign, opening quote, value and closing quote. A scale of 0
// hands 1.0 / 3.0 over unrounded.
TEST(CxmlWriter, EachWriterInsertsSixItemsWithTheValueThroughItsTypedInsertion)
{
    RecordingWriter recording;
    writeIntAttribute(recording.writer, L"i", -7);
    writeUnsignedAttribute(recording.writer, L"u", std::numeric_limits<std::uint32_t>::max());
    writeDoubleAttribute(recording.writer, L"d", 1.0 / 3.0, 0);
    writeStringAttribute(recording.writer, L"s", L"text");

    const Insertions expected = tessaline::test::concatenate({
        attributeInsertions(L"i", std::int32_t{-7}),
        attributeInsertions(L"u", std::numeric_limits<std::uint32_t>::max()),
        attributeInsertions(L"d", 1.0 / 3.0),
        attributeInsertions(L"s", std::wstring(L"text")),
    });
    EXPECT_EQ(recording.stream.insertions, expected);
}

struct RoundingCase {
    double value;
    std::uint32_t scale;
    double written;
};

// The scaled results agree with floor(value * scale + 0.5) / scale. For -0.25 and 10 that is
// floor(-2.0) / 10 = -0.2, so a negative half moves towards zero.
TEST(CxmlWriter, DoubleAttributeRoundsHalvesUpOnlyWithAScale)
{
    const std::vector<RoundingCase> cases = {
        {0.25, 0, 0.25},    {-0.25, 0, -0.25}, {0.123456789, 0, 0.123456789},
        {0.25, 10, 0.3},    {-0.25, 10, -0.2}, {1.005, 100, 1.0}, // 100.49999... in binary: below the half
        {2.675, 100, 2.68}, // the product rounds to exactly 267.5: the half goes up
        {-1.5, 1, -1.0},    {7.0, 3, 7.0},
    };
    for (const auto& c : cases) {
        RecordingWriter recording;
        writeDoubleAttribute(recording.writer, L"t", c.value, c.scale);
        // Index 4 below is the value, the fifth of the six insertions; the size has to be right
        // before it is read.
        ASSERT_EQ(recording.stream.insertions.size(), 6u);
        // The exact double handed over, not a formatted text.
        EXPECT_EQ(recording.stream.insertions[4], Insertion(c.written))
            << c.value << " with scale " << c.scale;
    }
}

TEST(CxmlWriter, ElementTextIsOneUnescapedInsertion)
{
    RecordingWriter recording;
    writeElementText(recording.writer, L"a&b <c> \"d\"");
    EXPECT_EQ(recording.stream.insertions, Insertions{std::wstring(L"a&b <c> \"d\"")});
}

// Inserting into the first stream returns the second, so only the leading blank stays in the
// first. A writer that kept using its original stream would put all six items there.
TEST(CxmlWriter, EachInsertionGoesToTheStreamTheLastOneReturned)
{
    RecordingStream first;
    RecordingStream second;
    first.next = &second;
    CxmlWriter writer;
    writer.stream = &first;

    writeIntAttribute(writer, L"Index", 3);

    EXPECT_EQ(first.insertions, Insertions{L' '});
    EXPECT_EQ(second.insertions, (Insertions{std::wstring(L"Index"), L'=', L'"', std::int32_t{3}, L'"'}));
}

// A null stream is a valid state in which every write function does nothing, and the host pointer
// must come through unchanged.
TEST(CxmlWriter, WriterWithoutStreamWritesNothingAndLeavesTheHostMemberAlone)
{
    int hostState = 0;
    CxmlWriter writer;
    writer.host = &hostState;
    writeStringAttribute(writer, L"s", L"v");
    writeIntAttribute(writer, L"i", 1);
    writeUnsignedAttribute(writer, L"u", 1);
    writeDoubleAttribute(writer, L"d", 1.0, 10);
    writeElementText(writer, L"text");
    EXPECT_EQ(writer.host, &hostState);
    EXPECT_EQ(writer.stream, nullptr);
}

} // namespace
