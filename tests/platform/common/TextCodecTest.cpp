/*
 * Checks the conversions between wide strings, UTF-8, UTF-16 and Latin-1, and the string class
 * that offers both a wide and a UTF-8 form. Malformed input does not fail: bad UTF-8 bytes become
 * the Latin-1 characters of the same value, while bad wide values and lone surrogates become
 * U+FFFD.
 */
#include <common/QBString.h>
#include <common/TextCodec.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Utf8Case {
    std::wstring wide;
    std::string utf8;
};

TEST(TextCodec, EncodesAndDecodesUtf8AcrossSequenceLengths)
{
    const std::vector<Utf8Case> cases = {
        {L"", ""},
        {L"abc", "abc"},
        {L"\u00e9", "\xC3\xA9"},
        {L"\u20ac", "\xE2\x82\xAC"},
        {L"\U0001F600", "\xF0\x9F\x98\x80"},
        {L"a\u00e9\u20ac\U0001F600z", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextCodec::utf8FromWide(c.wide), c.utf8);
        EXPECT_EQ(TextCodec::wideFromUtf8(c.utf8), c.wide);
    }
}

TEST(TextCodec, InvalidUtf8BytesDecodeAsLatin1WithoutLoss)
{
    // A lone continuation byte, a truncated sequence, an overlong slash and an encoded surrogate.
    EXPECT_EQ(TextCodec::wideFromUtf8("a\x80z"), std::wstring(L"a\u0080z"));
    // The fallback works byte by byte: E2 82 lacks its third byte, so it gives the two characters
    // U+00E2 and U+0082.
    EXPECT_EQ(TextCodec::wideFromUtf8("\xE2\x82"), std::wstring(L"\u00e2\u0082"));
    EXPECT_EQ(TextCodec::wideFromUtf8("\xC0\xAF"), std::wstring(L"\u00c0\u00af"));
    EXPECT_EQ(TextCodec::wideFromUtf8("\xED\xA0\x80"), std::wstring(L"\u00ed\u00a0\u0080"));
    EXPECT_EQ(TextCodec::wideFromLatin1("\xFF\x01"), std::wstring(L"\u00ff\u0001"));
}

TEST(TextCodec, InvalidWideValuesEncodeAsReplacementCharacter)
{
    // A surrogate, the first value past U+10FFFF and a negative value. This needs a wchar_t of 32
    // bits, as 0x110000 does not fit in 16.
    const std::wstring bad = {static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110000),
                              static_cast<wchar_t>(-1)};
    EXPECT_EQ(TextCodec::utf8FromWide(bad), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(TextCodec, Utf16UsesSurrogatePairsAboveTheBasicPlane)
{
    const std::u16string units = TextCodec::utf16FromWide(L"A\U0001F600");
    ASSERT_EQ(units.size(), 3u);
    EXPECT_EQ(units[0], u'A');
    // 0x1F600 - 0x10000 = 0xF600; its upper ten bits, 0x3D, are added to 0xD800 and its lower ten,
    // 0x200, to 0xDC00.
    EXPECT_EQ(units[1], 0xD83D);
    EXPECT_EQ(units[2], 0xDE00);
    EXPECT_EQ(TextCodec::wideFromUtf16(units), std::wstring(L"A\U0001F600"));
    EXPECT_EQ(TextCodec::wideFromUtf16(std::u16string(1, char16_t(0xDC00))), std::wstring(L"\uFFFD"));
}

TEST(QBString, KeepsWideAndUtf8FormsInStepAndOrdersTotally)
{
    const QBString fromWide(L"Gr\u00fc\u00dfe");
    // The literal is split because e is a hexadecimal digit and would otherwise be read as part of
    // the escape \x9F.
    const QBString fromNarrow("Gr\xC3\xBC\xC3\x9F"
                              "e");
    EXPECT_EQ(fromWide, fromNarrow);
    EXPECT_STREQ(fromWide.c_str(), "Gr\xC3\xBC\xC3\x9F"
                                   "e");
    EXPECT_EQ(std::wstring(fromNarrow.w_str()), L"Gr\u00fc\u00dfe");

    QBString copy = fromWide;
    copy = QBString(L"b");
    EXPECT_TRUE(QBString(L"a") < copy);
    EXPECT_FALSE(copy < QBString(L"a"));
    EXPECT_FALSE(copy < copy);
    // The cast picks the wide constructor, for which a null pointer means an empty string.
    EXPECT_TRUE(QBString(static_cast<const wchar_t*>(nullptr)).empty());
}

} // namespace
