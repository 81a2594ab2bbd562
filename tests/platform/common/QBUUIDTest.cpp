/*
 * Checks the 38-character braced text form of an id: that newly created ones are well formed and
 * distinct, and that the text follows the order of the bytes.
 */
#include <common/QBUUID.h>

#include <gtest/gtest.h>

#include <cwctype>
#include <set>
#include <string>

namespace {

TEST(QBUUID, LegacyStringIsThirtyEightBracedCharacters)
{
    std::set<std::wstring> seen;
    for (int i = 0; i < 200; ++i) {
        const std::wstring text = QBUUID::CreateLegacyString();
        ASSERT_EQ(text.size(), 38u) << std::string(text.begin(), text.end());
        EXPECT_EQ(text.front(), L'{');
        EXPECT_EQ(text.back(), L'}');
        for (std::size_t k = 1; k < 37; ++k) {
            // The groups have 8, 4, 4, 4 and 12 digits, so with the brace at 0 the hyphens fall at
            // 9, 14, 19 and 24.
            if (k == 9 || k == 14 || k == 19 || k == 24) {
                EXPECT_EQ(text[k], L'-') << "position " << k;
            } else {
                EXPECT_TRUE(std::iswxdigit(text[k]) && !std::iswlower(text[k])) << "position " << k;
            }
        }
        // Version 4 (random) and the RFC 4122 variant.
        EXPECT_EQ(text[15], L'4');
        EXPECT_NE(std::wstring(L"89AB").find(text[20]), std::wstring::npos);
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(QBUUID, TextHoldsTheBytesInOrder)
{
    const QBUUID id(
        {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF});
    EXPECT_EQ(id.toLegacyString(), L"{00112233-4455-6677-8899-AABBCCDDEEFF}");
    EXPECT_EQ(id, QBUUID(id.getBytes()));
    // Two default-constructed ids differ, so a default id is not a fixed nil value.
    EXPECT_FALSE(QBUUID() == QBUUID());
}

} // namespace
