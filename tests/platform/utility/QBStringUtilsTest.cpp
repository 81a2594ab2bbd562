/*
 * Checks the string helpers by tables of inputs and exact expected results: trimming, UTF-8
 * conversion, both printf-like formatters, Base64 and wide comparison. Most tests loop over their
 * table and name the failing row by its text, which for wide strings goes through narrow().
 * Non-ASCII characters are written as escapes, so the results don't depend on the encoding of the
 * source. One test changes the process-wide locale and must put it back before it asserts
 * anything.
 */
#include "support/CommaLocale.h"

#include <utility/QBStringUtils.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Turns wide text into UTF-8 for failure messages. It relies on wstring2String, which
// NarrowTextIsUtf8BothWays compares with literal bytes.
std::string narrow(const std::wstring& text)
{
    return QBStringUtils::wstring2String(text);
}

TEST(QBStringUtils, TrimRemovesSurroundingWhiteSpaceOnly)
{
    // The no-break space U+00A0 stays, so white space here is narrower than Unicode's. The NUL row
    // passes its length, since a string built from the bare literal would end before the NUL.
    const std::vector<std::pair<std::wstring, std::wstring>> cases = {
        {L"  EPSG:32610 \t\r\n", L"EPSG:32610"},
        {L"inner  space", L"inner  space"},
        {L" \t\v\f ", L""},
        {L"", L""},
        {std::wstring(L"a\0", 2), std::wstring(L"a\0", 2)}, // NUL is not white space
        {L"\u00a0x", L"\u00a0x"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(QBStringUtils::trim(input), expected) << narrow(input);
    }
    EXPECT_EQ(QBStringUtils::trim(std::string("\t name \n")), "name");
}

TEST(QBStringUtils, NarrowTextIsUtf8BothWays)
{
    // The accented letters, the euro sign and the emoji take two, three and four bytes in UTF-8,
    // so each sequence length is covered.
    const std::wstring wide = L"Rampe \u00e9t\u00e9 \u20ac \U0001F600";
    const std::string utf8 = "Rampe \xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80";
    EXPECT_EQ(QBStringUtils::wstring2String(wide), utf8);
    EXPECT_EQ(QBStringUtils::string2WString(utf8), wide);
    // The byte FF can't occur in UTF-8; it becomes the character of the same value, U+00FF, and
    // the text after it is still read.
    EXPECT_EQ(QBStringUtils::string2WString("\xFFz"), std::wstring(L"\u00ffz"));
}

TEST(QBStringUtils, WideFormattingIsTypeSafe)
{
    using QBStringUtils::format;
    const std::string utf8 = "utf8 \xC3\xA9";
    const int* pointer = nullptr;
    struct Case {
        std::wstring actual;
        std::wstring expected;
    };
    // The argument's own type decides how it is read, not the directive: 3.7 under %d is rounded
    // to 4, the integer 2 under %.1f gives 2.0, and the largest 64-bit unsigned value doesn't turn
    // into -1. A star takes its width from the arguments first: 5, 42 gives "   42", then 3, 1
    // with the minus flag gives "1  ".
    const std::vector<Case> cases = {
        {format(L"%d items", 42), L"42 items"},
        {format(L"%5.2f|", 3.14159), L" 3.14|"},
        {format(L"%08.3f", -1.5), L"-001.500"},
        {format(L"%.2fB", 3.0), L"3.00B"},
        {format(L"%-6s|%6s", L"ab", "cd"), L"ab    |    cd"},
        {format(L"%s and %s", utf8, std::wstring(L"wide")), L"utf8 \u00e9 and wide"},
        {format(L"%s", QBString(L"q")), L"q"},
        {format(L"%x %X %o %#x", 255u, 255, 8, 16), L"ff FF 10 0x10"},
        {format(L"%lld %zu %+d", -9000000000000000000LL, std::size_t{7}, 5), L"-9000000000000000000 7 +5"},
        {format(L"%d", 18446744073709551615ULL), L"18446744073709551615"},
        {format(L"%d|%.1f", 3.7, 2), L"4|2.0"},
        {format(L"%c%c%c", L'\u00e9', 65, 'z'), L"\u00e9Az"},
        {format(L"%g %e", 1e20, 0.5), L"1e+20 5.000000e-01"},
        {format(L"%s %s", 1.5, 7), L"1.5 7"},
        {format(L"%*d|%-*d|", 5, 42, 3, 1), L"   42|1  |"},
        {format(L"%.3s", L"abcdef"), L"abc"},
        {format(L"%s", static_cast<const wchar_t*>(nullptr)), L"(null)"},
        {format(L"%p", pointer), L"0x0"},
        {format(L"100%%"), L"100%"},
        {format(L"%d %d", 1), L"1 %d"}, // a directive without an argument stays as written
        {format(L"a%nb", 5), L"ab"},    // %n never writes anywhere
        {format(L"%y|%d", 1), L"%y|1"}, // unknown directives stay as written
        {format(L"tail %"), L"tail %"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.actual, c.expected) << narrow(c.expected);
    }
}

TEST(QBStringUtils, NarrowFormattingIsPrintfStyle)
{
    EXPECT_EQ(QBStringUtils::format("%s=%d %.3f %5s|", "x", 7, 0.5, "ab"), "x=7 0.500    ab|");
    // The result has 1002 characters, so a formatter that cut its output at a short fixed buffer
    // would fail here.
    const std::string longText(1000, 'a');
    EXPECT_EQ(QBStringUtils::format("[%s]", longText.c_str()), "[" + longText + "]");
    EXPECT_EQ(QBStringUtils::format("%ls", L"\u00e9\u20ac"), "\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(QBStringUtils::format("%%"), "%");
}

TEST(QBStringUtils, FormattingIgnoresACommaDecimalLocale)
{
    std::string whyMissing;
    const auto comma = tessaline::test::commaDecimalLocale(whyMissing);
    if (!comma) {
        GTEST_SKIP() << whyMissing;
    }
    std::locale::global(*comma); // also switches the C runtime, since the locale has a name
    // A stream takes the global locale when it is constructed, so it has to be made after the
    // switch.
    std::ostringstream localeDependent;
    localeDependent << 3.25;
    char cFormatted[16];
    std::snprintf(cFormatted, sizeof cFormatted, "%.2f", 3.25);
    // Results are only collected while the comma locale is in force. The checks come after the
    // classic locale is back, because a failing ASSERT returns at once and would leave later tests
    // with the comma.
    const std::string narrowResult = QBStringUtils::format("%.2f", 3.25);
    const std::wstring wideResult = QBStringUtils::format(L"%.2f %g", 3.25, 0.5);
    std::locale::global(std::locale::classic());

    // The locale really was in force for everything else.
    ASSERT_EQ(localeDependent.str(), "3,25");
    ASSERT_EQ(std::string(cFormatted), "3,25");
    EXPECT_EQ(narrowResult, "3.25");
    EXPECT_EQ(wideResult, L"3.25 0.5");
}

TEST(QBStringUtils, Base64MatchesTheRfc4648VectorsAndRoundTrips)
{
    // The rows cover each padding length. FB FF splits into the six-bit groups 62, 63 and 60,
    // giving "+/8=", which reaches the last two characters of the alphabet.
    const std::vector<std::pair<std::string, std::string>> vectors = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xFB\xFF", 2), "+/8="},
        {std::string("\0\0\0", 3), "AAAA"},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(QBStringUtils::encodeBase64(plain.data(), plain.size()), encoded);
        std::vector<unsigned char> decoded;
        ASSERT_TRUE(QBStringUtils::decodeBase64(encoded, decoded)) << encoded;
        EXPECT_EQ(std::string(decoded.begin(), decoded.end()), plain);
    }
    // Every byte value once; 256 is 3 * 85 + 1, so the encoded text also ends in two padding
    // characters.
    std::vector<unsigned char> all(256);
    for (int i = 0; i < 256; ++i) {
        all[static_cast<std::size_t>(i)] = static_cast<unsigned char>(i);
    }
    std::vector<unsigned char> back;
    ASSERT_TRUE(QBStringUtils::decodeBase64(QBStringUtils::encodeBase64(all), back));
    EXPECT_EQ(back, all);
}

TEST(QBStringUtils, Base64DecodingRefusesNonCanonicalText)
{
    // Besides wrong padding, white space and the URL-safe alphabet, this includes unused bits that
    // aren't zero: "Zg==" encodes "f", while h in "Zh==" is 33, binary 100001, whose low four bits
    // belong to no byte. "Zm9=" does the same with its low two bits.
    for (const char* bad : {"Zg=", "Zg=a", "Z===", "====", "Zh==", "Zm9=", "Zm9v\n", "Zm9v YmFy", "Zm=v",
                            "Zg==Zg==", "Zm9*", "Zm9v-_8="}) {
        // Filled beforehand, so the emptiness check proves that a refused decode clears the
        // output.
        std::vector<unsigned char> out = {1, 2, 3};
        EXPECT_FALSE(QBStringUtils::decodeBase64(bad, out)) << bad;
        EXPECT_TRUE(out.empty()) << bad;
    }
}

TEST(QBStringUtils, WequalComparesExactlyOrIgnoringAsciiCase)
{
    struct Case {
        std::wstring a;
        std::wstring b;
        bool caseSensitive;
        bool expected;
    };
    // The last row differs only in the case of an accented letter and stays unequal, since only
    // ASCII letters are folded.
    const std::vector<Case> cases = {
        {L"EPSG:32610", L"EPSG:32610", true, true},
        {L"epsg:32610", L"EPSG:32610", true, false},
        {L"epsg:32610", L"EPSG:32610", false, true},
        {L"EPSG:3261", L"EPSG:32610", false, false},
        {L"", L"", true, true},
        {L"\u00c9", L"\u00e9", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QBStringUtils::wequal(c.a, c.b, c.caseSensitive), c.expected)
            << narrow(c.a) << " / " << narrow(c.b);
    }
}

} // namespace
