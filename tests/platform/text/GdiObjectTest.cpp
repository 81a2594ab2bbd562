/*
 * Exercises the object side of the Gdi functions: the state a device context starts with and
 * keeps, how bad handles fail, which objects may be selected or deleted, and how DIB memory is
 * laid out and limited. State is observed through the calls themselves, since a setter or
 * SelectObject answers what it replaced, and pixels are read through the pointer CreateDIBSection
 * hands out. The order of calls within a test matters, because later checks read what earlier ones
 * left behind.
 */
#include <text/Gdi.h>

#include "GdiTestSupport.h"
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using gditest::Canvas;
using gditest::dibInfo;
using gditest::logicalFont;
using gditest::Pixel;

// Gives a number the type of a handle without any Gdi call having issued it. The tests only pass
// such a value on and never dereference it.
template <typename Handle>
Handle madeUp(std::uintptr_t value)
{
    return reinterpret_cast<Handle>(value);
}

TEST(GdiDeviceContext, NewContextStartsWithTheDefaults)
{
    const Gdi::HDC dc = Gdi::CreateCompatibleDC(nullptr);
    ASSERT_NE(dc, nullptr);
    // Each setter answers the value it replaces: first the default, then what was set.
    EXPECT_EQ(Gdi::SetTextAlign(dc, Gdi::TA_BASELINE), 0u);
    EXPECT_EQ(Gdi::SetTextAlign(dc, 0), Gdi::TA_BASELINE);
    EXPECT_EQ(Gdi::SetBkMode(dc, Gdi::TRANSPARENT), Gdi::OPAQUE);
    EXPECT_EQ(Gdi::SetBkMode(dc, Gdi::OPAQUE), Gdi::TRANSPARENT);
    // A COLORREF keeps red in its lowest byte and blue in its third, so 0xFF0000 is blue and
    // 0x00FFFF below is yellow.
    EXPECT_EQ(Gdi::SetBkColor(dc, 0xFF0000), Gdi::RGB(255, 255, 255));
    EXPECT_EQ(Gdi::SetBkColor(dc, 0), 0xFF0000u);
    EXPECT_EQ(Gdi::SetTextColor(dc, 0x00FFFF), Gdi::RGB(0, 0, 0));
    EXPECT_EQ(Gdi::SetTextColor(dc, 0), 0x00FFFFu);

    // A context made from another does not inherit its state.
    const Gdi::HDC derived = Gdi::CreateCompatibleDC(dc);
    ASSERT_NE(derived, nullptr);
    // The background of dc was 0 when derived was made and is 0x123456 from here on, so the white
    // answered below can have come from neither.
    Gdi::SetBkColor(dc, 0x123456);
    EXPECT_EQ(Gdi::SetBkColor(derived, 0), Gdi::RGB(255, 255, 255));

    // Until a bitmap is selected, text goes into the 1 x 1 default bitmap and succeeds.
    EXPECT_EQ(Gdi::TextOutW(derived, 0, 0, L"Hello", 5), 1);
    EXPECT_EQ(Gdi::DeleteDC(derived), 1);
    EXPECT_EQ(Gdi::DeleteDC(dc), 1);
}

TEST(GdiDeviceContext, SettersRefuseValuesOutsideTheirRangesAndKeepTheState)
{
    const Gdi::HDC dc = Gdi::CreateCompatibleDC(nullptr);
    ASSERT_NE(dc, nullptr);
    // Three values that differ from the defaults, read back at the end. With the defaults, a
    // refused call that reset the state would go unnoticed.
    Gdi::SetTextAlign(dc, Gdi::TA_RIGHT);
    Gdi::SetBkColor(dc, 0x010203);
    Gdi::SetTextColor(dc, 0x040506);
    // TA_UPDATECP (1), right-to-left reading (256), and halves of the two-bit fields.
    for (Gdi::UINT align : {1u, 4u, 16u, 256u, 0x80000000u}) {
        // 4 is TA_CENTER (6) without its TA_RIGHT bit and 16 is TA_BASELINE (24) without its
        // TA_BOTTOM bit: known bits, but no alignment of their own.
        EXPECT_EQ(Gdi::SetTextAlign(dc, align), Gdi::GDI_ERROR) << align;
    }
    // 0 and 3 are the neighbours of TRANSPARENT (1) and OPAQUE (2). 0 is also the failure value,
    // so it could not be told apart if it were a mode.
    for (int mode : {0, 3, -1}) {
        EXPECT_EQ(Gdi::SetBkMode(dc, mode), 0) << mode;
    }
    // A colour has 24 bits, and 0x01000000 is the first value past them. This keeps CLR_INVALID
    // from ever being the answer for a replaced colour.
    for (Gdi::COLORREF colour : {Gdi::CLR_INVALID, 0x01000000u, 0x02FFFFFFu}) {
        EXPECT_EQ(Gdi::SetBkColor(dc, colour), Gdi::CLR_INVALID);
        EXPECT_EQ(Gdi::SetTextColor(dc, colour), Gdi::CLR_INVALID);
    }
    EXPECT_EQ(Gdi::SetTextAlign(dc, 0), Gdi::TA_RIGHT);
    // The mode was not set before the refused calls, so OPAQUE here is the default and shows that
    // none of 0, 3 and -1 was stored.
    EXPECT_EQ(Gdi::SetBkMode(dc, Gdi::OPAQUE), Gdi::OPAQUE);
    EXPECT_EQ(Gdi::SetBkColor(dc, 0), 0x010203u);
    EXPECT_EQ(Gdi::SetTextColor(dc, 0), 0x040506u);
    Gdi::DeleteDC(dc);
}

TEST(GdiHandles, UnknownDeletedAndWrongKindHandlesGiveTheFailureValue)
{
    const Gdi::LOGFONTW fontDescription = logicalFont(L"Segoe UI", 16);
    // This font stays alive through all the failing calls, so the end of the test can show that
    // they did not harm it.
    const Gdi::HFONT font = Gdi::CreateFontIndirectW(&fontDescription);
    ASSERT_NE(font, nullptr);
    const Gdi::HDC deletedDc = Gdi::CreateCompatibleDC(nullptr);
    ASSERT_EQ(Gdi::DeleteDC(deletedDc), 1);
    const Gdi::HFONT deletedFont = Gdi::CreateFontIndirectW(&fontDescription);
    ASSERT_EQ(Gdi::DeleteObject(deletedFont), 1);
    const Gdi::BITMAPINFO info = dibInfo(4, 4);
    // A null address for the bits is accepted. That the bitmap was really made shows in the
    // deletion below, which answers 1, while deleting null answers 0.
    const Gdi::HBITMAP deletedBitmap =
        Gdi::CreateDIBSection(nullptr, &info, Gdi::DIB_RGB_COLORS, nullptr, nullptr, 0);
    ASSERT_EQ(Gdi::DeleteObject(deletedBitmap), 1);

    struct BadDc {
        const char* what;
        Gdi::HDC dc;
    };
    // The last entry is a live handle of another kind, so it is not enough for a call to find the
    // handle: the kind must match too.
    const std::vector<BadDc> badDcs = {{"null", nullptr},
                                       {"made up", madeUp<Gdi::HDC>(0xDEAD0000)},
                                       {"deleted", deletedDc},
                                       {"a font", reinterpret_cast<Gdi::HDC>(font)}};
    const Gdi::RECT rect{0, 0, 1, 1};
    const auto brush = static_cast<Gdi::HBRUSH>(Gdi::GetStockObject(Gdi::BLACK_BRUSH));
    for (const BadDc& bad : badDcs) {
        SCOPED_TRACE(bad.what);
        if (bad.dc != nullptr) {
            // A null context is allowed here: it means "compatible with the screen".
            EXPECT_EQ(Gdi::CreateCompatibleDC(bad.dc), nullptr);
            int notPixels = 0;
            // Starts at a valid address, so a null afterwards can only have been written by the
            // failing call.
            void* bits = &notPixels;
            EXPECT_EQ(Gdi::CreateDIBSection(bad.dc, &info, Gdi::DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
            EXPECT_EQ(bits, nullptr);
        }
        // For the font entry this must leave the font alive, because the next call and the end of
        // the test still use it.
        EXPECT_EQ(Gdi::DeleteDC(bad.dc), 0);
        // The font is valid, as are the output structures, rectangle and brush below, so the
        // context is the only reason for these calls to fail.
        EXPECT_EQ(Gdi::SelectObject(bad.dc, font), nullptr);
        EXPECT_EQ(Gdi::SetTextAlign(bad.dc, 0), Gdi::GDI_ERROR);
        EXPECT_EQ(Gdi::SetBkColor(bad.dc, 0), Gdi::CLR_INVALID);
        EXPECT_EQ(Gdi::SetTextColor(bad.dc, 0), Gdi::CLR_INVALID);
        EXPECT_EQ(Gdi::SetBkMode(bad.dc, Gdi::OPAQUE), 0);
        Gdi::TEXTMETRICW metrics{};
        EXPECT_EQ(Gdi::GetTextMetricsW(bad.dc, &metrics), 0);
        Gdi::SIZE size{};
        EXPECT_EQ(Gdi::GetTextExtentPoint32W(bad.dc, L"a", 1, &size), 0);
        EXPECT_EQ(Gdi::TextOutW(bad.dc, 0, 0, L"a", 1), 0);
        EXPECT_EQ(Gdi::FillRect(bad.dc, &rect, brush), 0);
    }

    struct BadObject {
        const char* what;
        Gdi::HGDIOBJ object;
    };
    // Made after the deletions above. If handle values were reused, its context or bitmap could
    // take a deleted value and the deleted cases would reach a live object.
    Canvas canvas(4, 4);
    const std::vector<BadObject> badObjects = {{"null", nullptr},
                                               {"made up", madeUp<Gdi::HGDIOBJ>(0xDEAD0000)},
                                               {"small number", madeUp<Gdi::HGDIOBJ>(1)},
                                               {"deleted font", deletedFont},
                                               {"deleted bitmap", deletedBitmap},
                                               {"a device context", canvas.dc()}};
    for (const BadObject& bad : badObjects) {
        SCOPED_TRACE(bad.what);
        EXPECT_EQ(Gdi::SelectObject(canvas.dc(), bad.object), nullptr);
        // In the last entry this is the canvas's own context. It must survive, since the calls
        // below draw through it and the canvas deletes it with DeleteDC.
        EXPECT_EQ(Gdi::DeleteObject(bad.object), 0);
        EXPECT_EQ(Gdi::FillRect(canvas.dc(), &rect, static_cast<Gdi::HBRUSH>(bad.object)), 0);
    }
    // A brush cannot be selected, nor a font used as a brush; other stock indices do not exist.
    EXPECT_EQ(Gdi::SelectObject(canvas.dc(), brush), nullptr);
    EXPECT_EQ(Gdi::FillRect(canvas.dc(), &rect, reinterpret_cast<Gdi::HBRUSH>(font)), 0);
    EXPECT_EQ(Gdi::FillRect(canvas.dc(), nullptr, brush), 0);
    EXPECT_EQ(Gdi::GetStockObject(0), nullptr);
    EXPECT_EQ(Gdi::GetStockObject(-1), nullptr);
    // The failed calls changed nothing: the context still draws with the font.
    EXPECT_NE(Gdi::SelectObject(canvas.dc(), font), nullptr);
    // A positive height asks for the whole cell, so the font of height 16 gives exactly 16. The
    // default font would give 19.
    EXPECT_EQ(canvas.extent(L"Hello").cy, 16);
    // The length is a plain count: -1 does not mean "up to the terminator". A null string passes
    // only with a length of 0.
    EXPECT_EQ(Gdi::TextOutW(canvas.dc(), 0, 0, L"Hello", -1), 0);
    EXPECT_EQ(Gdi::TextOutW(canvas.dc(), 0, 0, nullptr, 2), 0);
    EXPECT_EQ(Gdi::TextOutW(canvas.dc(), 0, 0, nullptr, 0), 1);
    Gdi::TEXTMETRICW* noMetrics = nullptr;
    EXPECT_EQ(Gdi::GetTextMetricsW(canvas.dc(), noMetrics), 0);
}

TEST(GdiHandles, SelectObjectAnswersTheReplacedObjectAndSelectedObjectsCannotBeDeleted)
{
    // The height of 30 tells this font from the default one, whose cell is 19 high.
    const Gdi::LOGFONTW description = logicalFont(L"Segoe UI", 30);
    const Gdi::HFONT font = Gdi::CreateFontIndirectW(&description);
    const Gdi::BITMAPINFO info = dibInfo(8, 8);
    const Gdi::HBITMAP bitmap =
        Gdi::CreateDIBSection(nullptr, &info, Gdi::DIB_RGB_COLORS, nullptr, nullptr, 0);
    const Gdi::HDC first = Gdi::CreateCompatibleDC(nullptr);
    const Gdi::HDC second = Gdi::CreateCompatibleDC(nullptr);
    ASSERT_TRUE(font != nullptr && bitmap != nullptr && first != nullptr && second != nullptr);

    // Selecting answers the default objects of the new context, and selecting them back answers
    // what replaced them.
    const Gdi::HGDIOBJ defaultFont = Gdi::SelectObject(first, font);
    const Gdi::HGDIOBJ defaultBitmap = Gdi::SelectObject(first, bitmap);
    ASSERT_NE(defaultFont, nullptr);
    ASSERT_NE(defaultBitmap, nullptr);
    Gdi::TEXTMETRICW metrics{};
    ASSERT_EQ(Gdi::GetTextMetricsW(first, &metrics), 1);
    EXPECT_EQ(metrics.tmHeight, 30);

    // A font may be selected into several contexts, a bitmap into one only.
    EXPECT_EQ(Gdi::SelectObject(second, font), defaultFont);
    // The refusal leaves the default bitmap in the second context, which is why selecting the
    // bitmap there later answers defaultBitmap.
    EXPECT_EQ(Gdi::SelectObject(second, bitmap), nullptr);
    // Selecting the bitmap again where it already is counts as no conflict, and it is answered as
    // its own predecessor.
    EXPECT_EQ(Gdi::SelectObject(first, bitmap), bitmap);

    // Objects in use cannot be deleted.
    EXPECT_EQ(Gdi::DeleteObject(font), 0);
    EXPECT_EQ(Gdi::DeleteObject(bitmap), 0);
    EXPECT_EQ(Gdi::SelectObject(first, defaultFont), font);
    EXPECT_EQ(Gdi::DeleteObject(font), 0); // still in the second context
    EXPECT_EQ(Gdi::SelectObject(second, defaultFont), font);

    // Deleting a context frees the bitmap it held, for another context or for deletion.
    EXPECT_EQ(Gdi::DeleteDC(first), 1);
    // The same call failed while the first context held the bitmap. Nothing but the deletion of
    // that context has released it.
    EXPECT_EQ(Gdi::SelectObject(second, bitmap), defaultBitmap);
    EXPECT_EQ(Gdi::SelectObject(second, defaultBitmap), bitmap);
    EXPECT_EQ(Gdi::DeleteObject(bitmap), 1);
    EXPECT_EQ(Gdi::DeleteObject(font), 1);

    // Stock objects survive DeleteObject and stay usable.
    EXPECT_EQ(Gdi::DeleteObject(defaultFont), 1);
    // Both defaults are selected into the second context at this point, yet the answer is 1, where
    // an ordinary object in use gives 0.
    EXPECT_EQ(Gdi::DeleteObject(defaultBitmap), 1);
    const Gdi::HGDIOBJ brush = Gdi::GetStockObject(Gdi::BLACK_BRUSH);
    EXPECT_EQ(Gdi::DeleteObject(brush), 1);
    EXPECT_EQ(Gdi::GetStockObject(Gdi::BLACK_BRUSH), brush);
    const Gdi::RECT rect{0, 0, 1, 1};
    EXPECT_NE(Gdi::FillRect(second, &rect, static_cast<Gdi::HBRUSH>(brush)), 0);
    ASSERT_EQ(Gdi::GetTextMetricsW(second, &metrics), 1);
    // 19 is the default font's height. The structure still held 30 from the first reading, so the
    // value is a fresh one.
    EXPECT_EQ(metrics.tmHeight, 19);
    EXPECT_EQ(Gdi::DeleteDC(second), 1);
    // Handles are not reused: the deleted ones stay unknown after new objects are made.
    const Gdi::HFONT another = Gdi::CreateFontIndirectW(&description);
    EXPECT_NE(another, font);
    // The new font has the same description as the deleted one, but the old value must not lead to
    // it.
    EXPECT_EQ(Gdi::DeleteObject(font), 0);
    Gdi::DeleteObject(another);
}

TEST(GdiDib, RowsAreStoredBottomUpForAPositiveHeightAndTopDownForANegativeOne)
{
    // memoryRowOfTop is where the top row lies among the three rows in memory: 3 - 1 - 0 = 2 when
    // stored bottom-up, 0 when stored top-down.
    struct Case {
        Gdi::LONG height;
        Gdi::DWORD compression;
        int memoryRowOfTop;
    };
    for (const Case& c :
         std::vector<Case>{{3, Gdi::BI_BITFIELDS, 2}, {3, Gdi::BI_RGB, 2}, {-3, Gdi::BI_BITFIELDS, 0}}) {
        SCOPED_TRACE(c.height);
        Gdi::BITMAPINFO info = dibInfo(5, c.height);
        // The masks that dibInfo filled in stay in place for BI_RGB as well, and creation has to
        // accept them there.
        info.bmiHeader.biCompression = c.compression;
        void* bits = nullptr;
        const Gdi::HBITMAP bitmap =
            Gdi::CreateDIBSection(nullptr, &info, Gdi::DIB_RGB_COLORS, &bits, nullptr, 0);
        ASSERT_NE(bitmap, nullptr);
        ASSERT_NE(bits, nullptr);
        auto* bytes = static_cast<std::uint8_t*>(bits);
        // Zero-filled on creation.
        EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 5 * 3 * 4),
                  std::vector<std::uint8_t>(5 * 3 * 4, 0));

        // On white pixels, paint the second pixel of the top row black and find it in memory.
        const Gdi::HDC dc = Gdi::CreateCompatibleDC(nullptr);
        ASSERT_NE(Gdi::SelectObject(dc, bitmap), nullptr);
        // Right and bottom are exclusive, so {1, 0, 2, 1} covers the single pixel at x = 1, y = 0.
        const Gdi::RECT topRow{1, 0, 2, 1};
        // Has to come after the check for zeros and before the fill: black is written as four zero
        // bytes and would not show on fresh memory.
        std::memset(bytes, 0xFF, 5 * 3 * 4);
        ASSERT_NE(Gdi::FillRect(dc, &topRow, static_cast<Gdi::HBRUSH>(Gdi::GetStockObject(Gdi::BLACK_BRUSH))),
                  0);
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 5; ++column) {
                // Rows of 32-bit pixels have no padding, so a row is 5 * 4 = 20 bytes. The painted
                // pixel starts at byte (2 * 5 + 1) * 4 = 44 bottom-up and at byte 4 top-down.
                const std::uint8_t* word = bytes + (row * 5 + column) * 4;
                const bool painted = row == c.memoryRowOfTop && column == 1;
                EXPECT_EQ(word[0] == 0 && word[1] == 0 && word[2] == 0 && word[3] == 0, painted)
                    << row << "," << column;
            }
        }
        // The context goes first, because a bitmap that is still selected cannot be deleted.
        Gdi::DeleteDC(dc);
        Gdi::DeleteObject(bitmap);
    }
}

TEST(GdiDib, ZeroOversizeAndUnsupportedBitmapsAreRefused)
{
    // change spoils one property of a description that is otherwise accepted, so a refusal can be
    // traced to that property.
    struct Case {
        const char* what;
        void (*change)(Gdi::BITMAPINFO&);
    };
    // The extreme sizes also probe the arithmetic: INT_MIN has no positive counterpart in an int,
    // and INT_MAX pixels of 4 bytes do not fit in 32 bits. Swapping the first and last mask asks
    // for red and blue in exchanged places.
    const std::vector<Case> cases = {
        {"zero width", [](Gdi::BITMAPINFO& i) { i.bmiHeader.biWidth = 0; }},
        {"zero height", [](Gdi::BITMAPINFO& i) { i.bmiHeader.biHeight = 0; }},
        {"negative width", [](Gdi::BITMAPINFO& i) { i.bmiHeader.biWidth = -4; }},
        {"width over the limit", [](Gdi::BITMAPINFO& i) { i.bmiHeader.biWidth = Gdi::kMaxBitmapSide + 1; }},
        {"height over the limit", [](Gdi::BITMAPINFO& i) { i.bmiHeader.biHeight = Gdi::kMaxBitmapSide + 1; }},
        {"top-down height over the limit",
         [](Gdi::BITMAPINFO& i) { i.bmiHeader.biHeight = -Gdi::kMaxBitmapSide - 1; }},
        {"largest width", [](Gdi::BITMAPINFO& i) { i.bmiHeader.biWidth = INT_MAX; }},
        {"most negative height", [](Gdi::BITMAPINFO& i) { i.bmiHeader.biHeight = INT_MIN; }},
        {"24 bits", [](Gdi::BITMAPINFO& i) { i.bmiHeader.biBitCount = 24; }},
        {"two planes", [](Gdi::BITMAPINFO& i) { i.bmiHeader.biPlanes = 2; }},
        {"run-length compression", [](Gdi::BITMAPINFO& i) { i.bmiHeader.biCompression = 1; }},
        {"other masks", [](Gdi::BITMAPINFO& i) { std::swap(i.bmiColors[0], i.bmiColors[2]); }},
        {"header size 0", [](Gdi::BITMAPINFO& i) { i.bmiHeader.biSize = 0; }},
        {"larger header", [](Gdi::BITMAPINFO& i) { i.bmiHeader.biSize = 124; }},
        {"palette", [](Gdi::BITMAPINFO& i) { i.bmiHeader.biClrUsed = 16; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each case, so that changes do not pile up.
        Gdi::BITMAPINFO info = dibInfo(16, 16);
        c.change(info);
        void* bits = &info;
        EXPECT_EQ(Gdi::CreateDIBSection(nullptr, &info, Gdi::DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
        EXPECT_EQ(bits, nullptr);
    }
    const Gdi::BITMAPINFO good = dibInfo(16, 16);
    void* bits = &bits;
    // Only its address matters: a non-null section argument, which asks for the bits to lie in a
    // file mapping, is refused.
    int mapping = 0;
    EXPECT_EQ(Gdi::CreateDIBSection(nullptr, nullptr, Gdi::DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    EXPECT_EQ(Gdi::CreateDIBSection(nullptr, &good, 1, &bits, nullptr, 0), nullptr);
    EXPECT_EQ(Gdi::CreateDIBSection(nullptr, &good, Gdi::DIB_RGB_COLORS, &bits, &mapping, 0), nullptr);
    EXPECT_EQ(bits, nullptr);

    // The limit itself is accepted, in both row orders.
    for (Gdi::LONG height : {1, -1}) {
        // A single row keeps the allocation small while the width is at the limit. bits is null
        // before the first round, so the pointer must come from the call.
        const Gdi::BITMAPINFO widest = dibInfo(Gdi::kMaxBitmapSide, height);
        const Gdi::HBITMAP bitmap =
            Gdi::CreateDIBSection(nullptr, &widest, Gdi::DIB_RGB_COLORS, &bits, nullptr, 0);
        EXPECT_NE(bitmap, nullptr);
        EXPECT_NE(bits, nullptr);
        Gdi::DeleteObject(bitmap);
    }
}

} // namespace
