/*
 * Checks, pixel by pixel, what TextOutW and FillRect write into a bitmap. Text is first drawn
 * white on black to learn its coverage, which then predicts the result for other colours, for
 * transparent mode and for shifted positions, so drawings are compared with each other and not
 * with stored images. Cell sizes come from small throwaway canvases with the same font, and a
 * sentinel colour shows which pixels a call left alone. Underline and strike-out rows are worked
 * out from a face that the test opens through FreeType.
 */
#include <text/Gdi.h>

#include "GdiTestSupport.h"
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using gditest::Canvas;
using gditest::logicalFont;
using gditest::Pixel;
using gditest::pixelOf;
using gditest::ReferenceFace;

// Four different bytes, the last of them not 0. Pixels written by the drawing calls end in 0, so
// none of them can be mistaken for an untouched one.
const Pixel kSentinel{0x5A, 0x6B, 0x7C, 0x8D};

// The coverage (0..255) TextOutW leaves at each pixel, read from white text on black.
std::vector<int> coverageOf(const Gdi::LOGFONTW& font, int width, int height, int x, int y,
                            const std::wstring& text)
{
    // The new bitmap is zero-filled, so pixels outside the text cell are black as well and read as
    // coverage 0.
    Canvas canvas(width, height, font);
    // A new context has a white background, on which white text would not show. With black below
    // and white above, the blend is 0 + 255 * c / 255 = c, so the channel value is the coverage
    // itself.
    Gdi::SetBkColor(canvas.dc(), Gdi::RGB(0, 0, 0));
    Gdi::SetTextColor(canvas.dc(), Gdi::RGB(255, 255, 255));
    EXPECT_TRUE(canvas.textOut(x, y, text));
    std::vector<int> coverage;
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const Pixel p = canvas.at(column, row);
            // Equal channels mean that one coverage value serves the whole pixel, which is what
            // allows red alone to be kept.
            EXPECT_TRUE(p.red == p.green && p.green == p.blue && p.fourth == 0);
            // Stored row by row from the top whatever the order in memory. Callers index it as y *
            // width + x.
            coverage.push_back(p.red);
        }
    }
    return coverage;
}

// What the pixel must be after blending the colour over base with the coverage, within one step
// of 8-bit rounding.
void expectBlend(const Pixel& actual, const Pixel& base, const Pixel& colour, int coverage)
{
    // For example, from 10 to 200 at coverage 128 gives 10 + 190 * 128 / 255 = 105.37. A stored
    // 105 is within the 0.51 allowed: half a step for rounding and a little for floating point.
    const auto channel = [coverage](int from, int to) { return from + (to - from) * coverage / 255.0; };
    EXPECT_NEAR(actual.blue, channel(base.blue, colour.blue), 0.51);
    EXPECT_NEAR(actual.green, channel(base.green, colour.green), 0.51);
    EXPECT_NEAR(actual.red, channel(base.red, colour.red), 0.51);
    // The fourth byte is not blended: it must be 0 even if the base pixel had another value there.
    EXPECT_EQ(actual.fourth, 0);
}

// The rows of the canvas that are wholly the colour.
std::set<int> rowsOfColour(const Canvas& canvas, const Pixel& colour)
{
    std::set<int> rows;
    for (int y = 0; y < canvas.height(); ++y) {
        bool whole = true;
        for (int x = 0; x < canvas.width(); ++x) {
            // Pixel's comparison includes the fourth byte, so a row with the right colour but
            // another fourth byte does not count.
            whole = whole && canvas.at(x, y) == colour;
        }
        if (whole) {
            rows.insert(y);
        }
    }
    return rows;
}

TEST(GdiTextOut, PaintsTheCellInTheBackgroundAndBlendsTheTextColourByCoverage)
{
    const Gdi::LOGFONTW font = logicalFont(L"Segoe UI", 16, Gdi::FW_BOLD);
    const std::wstring text = L"Hello, 16px";
    // The extent depends on the font and the text and not on the bitmap, so a 4 x 4 canvas is
    // enough to measure with. The size is returned by value and outlives that canvas.
    const Gdi::SIZE size = Canvas(4, 4, font).extent(text);
    // Taken with the same size and origin as the drawings below, so an index means the same pixel
    // in both.
    const std::vector<int> coverage = coverageOf(font, size.cx, size.cy, 0, 0, text);
    // Antialiased text: full, empty and partial coverage all occur.
    EXPECT_EQ(std::set<int>(coverage.begin(), coverage.end()).count(0), 1u);
    EXPECT_EQ(std::set<int>(coverage.begin(), coverage.end()).count(255), 1u);
    // More than 20 different levels rule out black-and-white text and ramps of only a few greys.
    EXPECT_GT(std::set<int>(coverage.begin(), coverage.end()).size(), 20u);

    struct Case {
        const char* what;
        Gdi::COLORREF text;
        Gdi::COLORREF background;
    };
    // The renderer's yellow on blue, the effects' white on black, and mixed channel directions.
    const std::vector<Case> cases = {{"yellow on blue", 0x00FFFF, 0xFF0000},
                                     {"white on black", 0xFFFFFF, 0x000000},
                                     {"mixed", Gdi::RGB(200, 40, 90), Gdi::RGB(10, 220, 30)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Canvas canvas(size.cx, size.cy, font);
        // The canvas is exactly as large as the cell, so no sentinel may survive. A pixel that was
        // skipped would fail on its fourth byte, 0x8D instead of 0.
        canvas.fill(kSentinel);
        Gdi::SetTextColor(canvas.dc(), c.text);
        Gdi::SetBkColor(canvas.dc(), c.background);
        ASSERT_TRUE(canvas.textOut(0, 0, text));
        for (int y = 0; y < size.cy; ++y) {
            for (int x = 0; x < size.cx; ++x) {
                // The base is the background colour and not the sentinel, because opaque mode
                // paints the cell before the glyphs are blended onto it.
                expectBlend(canvas.at(x, y), pixelOf(c.background), pixelOf(c.text),
                            coverage[static_cast<std::size_t>(y) * size.cx + x]);
            }
        }
    }

    // In memory a pixel word is blue, green, red, 0: the renderer's background is FF 00 00 00.
    Canvas canvas(size.cx, size.cy, font);
    Gdi::SetTextColor(canvas.dc(), 0x00FFFF);
    Gdi::SetBkColor(canvas.dc(), 0xFF0000);
    ASSERT_TRUE(canvas.textOut(0, 0, text));
    for (std::size_t i = 0; i < coverage.size(); ++i) {
        const std::uint8_t* word = canvas.bits() + i * 4;
        // i follows the words in memory, so this is a memory row, while coverage counts rows from
        // the top. In this cell of 16 rows, memory row 0 is paired with coverage row 15.
        const int row = static_cast<int>(i) / size.cx;
        const int column = static_cast<int>(i) % size.cx;
        // Memory row 0 is the bottom row of the image.
        const int c = coverage[static_cast<std::size_t>(size.cy - 1 - row) * size.cx + column];
        // Only empty and full coverage give bytes that are exact. Partial coverage was checked
        // above with a tolerance for rounding.
        if (c == 0) {
            EXPECT_EQ(std::vector<int>(word, word + 4), (std::vector<int>{0xFF, 0, 0, 0}));
        } else if (c == 255) {
            EXPECT_EQ(std::vector<int>(word, word + 4), (std::vector<int>{0, 0xFF, 0xFF, 0}));
        }
    }
}

TEST(GdiTextOut, TopOfTheCellIsTheLastRowInMemoryOfABottomUpBitmap)
{
    // "H" stands on the baseline and reaches up to the cap height: its lowest ink row is the row
    // just above the baseline, tmAscent - 1 rows below the top of the cell.
    for (int height : {19, -19}) {
        SCOPED_TRACE(height);
        // A negative font height asks for an em of 16 pixels, which makes a cell of 19 rows, so
        // both canvases hold the cell exactly.
        Canvas canvas(16, height, logicalFont(L"Segoe UI", -16));
        const Gdi::TEXTMETRICW metrics = canvas.metrics();
        ASSERT_EQ(metrics.tmHeight, 19);
        Gdi::SetBkColor(canvas.dc(), Gdi::RGB(0, 0, 0));
        Gdi::SetTextColor(canvas.dc(), Gdi::RGB(255, 255, 255));
        ASSERT_TRUE(canvas.textOut(0, 0, L"H"));
        // -1 means that no ink was found. If nothing is drawn, it stays and the checks below fail.
        int firstInkRow = -1;
        int lastInkRow = -1;
        for (int y = 0; y < canvas.height(); ++y) {
            for (int x = 0; x < canvas.width(); ++x) {
                // Only pixels of more than half coverage count as ink, so a faint antialiased edge
                // does not move the first or last row.
                if (canvas.at(x, y).red > 128) {
                    firstInkRow = firstInkRow < 0 ? y : firstInkRow;
                    lastInkRow = y;
                }
            }
        }
        EXPECT_EQ(lastInkRow, metrics.tmAscent - 1);
        // The internal leading is the part of the cell beyond the em, 19 - 16 = 3 rows, and a
        // capital letter must stay below it.
        EXPECT_GE(firstInkRow, metrics.tmInternalLeading);
        EXPECT_LT(firstInkRow, metrics.tmAscent / 2);
        // Checked in memory directly: the bottom-up bitmap holds the top row last.
        const int memoryRowOfTop = height > 0 ? canvas.height() - 1 : 0;
        EXPECT_EQ(canvas.memoryRow(0), memoryRowOfTop);
    }
}

TEST(GdiTextOut, OpaqueCellIsTheExtentByTheCellHeightPlacedByTheAlignment)
{
    // Spaces put down no ink, so only the cell is painted.
    const Gdi::LOGFONTW font = logicalFont(L"Segoe UI", 16);
    const std::wstring text = L"   ";
    const Gdi::SIZE size = Canvas(4, 4, font).extent(text);
    const Gdi::LONG ascent = Canvas(4, 4, font).metrics().tmAscent;
    // Makes sure that the spaces have a width. With an empty cell the checks below would pass
    // without testing anything.
    ASSERT_GT(size.cx, 4);
    struct Case {
        Gdi::UINT align;
        int mode;
        int left; // expected cell for text at (30, 25)
        int top;
    };
    // Far enough inside the 64 x 64 canvas that the cell is not clipped under any of the
    // alignments. Vertically it spans rows 9 to 24 at the highest and 25 to 40 at the lowest.
    const int x = 30;
    const int y = 25;
    // The point is the cell's corner, its middle or its baseline, depending on the alignment.
    // Centring uses integer division, so a width of 13 would start at 30 - 6 = 24. The last case
    // has the same cell as the first, but transparent mode must leave it unpainted.
    const std::vector<Case> cases = {
        {Gdi::TA_LEFT | Gdi::TA_TOP, Gdi::OPAQUE, x, y},
        {Gdi::TA_RIGHT | Gdi::TA_TOP, Gdi::OPAQUE, x - size.cx, y},
        {Gdi::TA_CENTER | Gdi::TA_TOP, Gdi::OPAQUE, x - size.cx / 2, y},
        {Gdi::TA_LEFT | Gdi::TA_BOTTOM, Gdi::OPAQUE, x, y - size.cy},
        {Gdi::TA_RIGHT | Gdi::TA_BASELINE, Gdi::OPAQUE, x - size.cx, y - ascent},
        {Gdi::TA_LEFT | Gdi::TA_TOP, Gdi::TRANSPARENT, x, y},
    };
    const Pixel background = pixelOf(Gdi::RGB(1, 2, 3));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.align);
        Canvas canvas(64, 64, font);
        canvas.fill(kSentinel);
        ASSERT_NE(Gdi::SetTextAlign(canvas.dc(), c.align), Gdi::GDI_ERROR);
        ASSERT_NE(Gdi::SetBkMode(canvas.dc(), c.mode), 0);
        Gdi::SetBkColor(canvas.dc(), Gdi::RGB(1, 2, 3));
        ASSERT_TRUE(canvas.textOut(x, y, text));
        for (int py = 0; py < canvas.height(); ++py) {
            for (int px = 0; px < canvas.width(); ++px) {
                // Right and bottom edges are exclusive. In transparent mode this is false
                // everywhere, so the whole canvas must still be the sentinel.
                const bool inCell = c.mode == Gdi::OPAQUE && px >= c.left && px < c.left + size.cx &&
                                    py >= c.top && py < c.top + size.cy;
                ASSERT_EQ(canvas.at(px, py), inCell ? background : kSentinel) << px << "," << py;
            }
        }
    }
}

TEST(GdiTextOut, TransparentModeBlendsOntoTheExistingPixels)
{
    const Gdi::LOGFONTW font = logicalFont(L"Segoe UI", -20);
    const std::wstring text = L"Transparent";
    const Gdi::SIZE size = Canvas(4, 4, font).extent(text);
    // Leaves 3 columns on either side of the cell and 2 rows above and below it, so pixels around
    // the cell are checked too.
    const int width = size.cx + 6;
    const int height = size.cy + 4;
    // This is drawn in opaque mode, so its use below also requires that the glyph coverage is the
    // same in both modes.
    const std::vector<int> coverage = coverageOf(font, width, height, 3, 2, text);

    Canvas canvas(width, height, font);
    // A different existing colour in each row, written straight into the bitmap.
    std::vector<Pixel> existing;
    for (int y = 0; y < height; ++y) {
        // The casts keep the low eight bits, so a blue of 10 * 26 = 260 would be stored as 4. The
        // fourth byte of 77 tells untouched pixels from blended ones, which end in 0.
        const Pixel p{static_cast<std::uint8_t>(10 * y), 200, static_cast<std::uint8_t>(250 - 9 * y), 77};
        existing.push_back(p);
        for (int x = 0; x < width; ++x) {
            std::memcpy(const_cast<std::uint8_t*>(canvas.bits()) +
                            (static_cast<std::size_t>(canvas.memoryRow(y)) * width + x) * 4,
                        &p, 4);
        }
    }
    ASSERT_EQ(Gdi::SetBkMode(canvas.dc(), Gdi::TRANSPARENT), Gdi::OPAQUE);
    Gdi::SetTextColor(canvas.dc(), Gdi::RGB(250, 5, 128));
    ASSERT_TRUE(canvas.textOut(3, 2, text));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int c = coverage[static_cast<std::size_t>(y) * width + x];
            if (c == 0) {
                // Exact and including the fourth byte: where the coverage is 0, the pixel must not
                // be written at all.
                ASSERT_EQ(canvas.at(x, y), existing[y]);
            } else {
                expectBlend(canvas.at(x, y), existing[y], pixelOf(Gdi::RGB(250, 5, 128)), c);
            }
        }
    }
}

TEST(GdiTextOut, UnderlineAndStrikeOutAreFullBarsAtTheFontsOwnPositions)
{
    // The expected rows come from this face at an em of 16, so the test holds only where "Segoe
    // UI" at height -16 is drawn with the same face.
    ReferenceFace reference("DejaVu Sans:style=Book", 16);
    ASSERT_TRUE(reference.valid());
    // The table belongs to the face and is not freed here. It stays valid as long as reference
    // does.
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(reference.face(), FT_SFNT_OS2));
    ASSERT_NE(os2, nullptr);
    // Pixel rows (from the top of the cell) holding the centre of each bar as the face puts it.
    const int ascent = 15;
    // FreeType gives the centre of the underline in font units, negative below the baseline, so
    // the sign is turned to get a distance downwards.
    const double underlineCentreBelow = reference.pixels(-reference.face()->underline_position);
    // Row 15 is the first below the baseline. A centre 1.2 pixels down, for instance, falls in row
    // 15 + 1 = 16.
    const int underlineRow = ascent + static_cast<int>(std::floor(underlineCentreBelow));
    // The strike-out position in the OS/2 table is the top edge of the bar, so half its thickness
    // is taken off to reach the centre.
    const double strikeCentreAbove = reference.pixels(os2->yStrikeoutPosition - os2->yStrikeoutSize / 2.0);
    // Rows above the baseline count backwards from 14, hence the rounding up: a centre 4.3 pixels
    // up would fall in row 15 - 5 = 10, which spans 4 to 5 pixels above the baseline.
    const int strikeRow = ascent - static_cast<int>(std::ceil(strikeCentreAbove));

    struct Case {
        bool underline;
        bool strikeOut;
    };
    const Pixel text = pixelOf(Gdi::RGB(255, 255, 0));
    for (const Case& c : std::vector<Case>{{true, false}, {false, true}, {true, true}}) {
        SCOPED_TRACE(std::string(c.underline ? "underline " : "") + (c.strikeOut ? "strike-out" : ""));
        Gdi::LOGFONTW font = logicalFont(L"Segoe UI", -16);
        font.lfUnderline = c.underline ? 1 : 0;
        font.lfStrikeOut = c.strikeOut ? 1 : 0;
        // The spaces show the bars alone, and "Hello" shows that they stay whole when glyphs are
        // drawn with them.
        for (const std::wstring& string : {std::wstring(L"     "), std::wstring(L"Hello")}) {
            const Gdi::SIZE size = Canvas(4, 4, font).extent(string);
            // The canvas is as wide as the cell, so a row wholly in the text colour means a bar
            // running the full width.
            Canvas canvas(size.cx, size.cy, font);
            ASSERT_EQ(canvas.metrics().tmAscent, ascent);
            EXPECT_EQ(canvas.metrics().tmUnderlined != 0, c.underline);
            EXPECT_EQ(canvas.metrics().tmStruckOut != 0, c.strikeOut);
            Gdi::SetTextColor(canvas.dc(), Gdi::RGB(255, 255, 0));
            Gdi::SetBkColor(canvas.dc(), Gdi::RGB(0, 0, 255));
            ASSERT_TRUE(canvas.textOut(0, 0, string));
            const std::set<int> barRows = rowsOfColour(canvas, text);
            // Checked both ways: the row must be filled when the bar is asked for and must not be
            // when it is not.
            EXPECT_EQ(barRows.count(underlineRow) == 1, c.underline);
            EXPECT_EQ(barRows.count(strikeRow) == 1, c.strikeOut);
            if (string.front() == L' ') {
                // Without glyphs the bars are all that is drawn: one pixel high each at this size.
                EXPECT_EQ(barRows.size(), (c.underline ? 1u : 0u) + (c.strikeOut ? 1u : 0u));
                for (int y = 0; y < canvas.height(); ++y) {
                    if (barRows.count(y) == 0) {
                        EXPECT_EQ(canvas.at(0, y), pixelOf(Gdi::RGB(0, 0, 255)));
                    }
                }
            }
        }
    }
    // Guards the arithmetic above: the underline has to come out below the baseline and the
    // strike-out above it.
    EXPECT_GE(underlineRow, ascent);
    EXPECT_LT(strikeRow, ascent);
}

TEST(GdiTextOut, DrawingIsClippedToTheBitmap)
{
    const Gdi::LOGFONTW font = logicalFont(L"Segoe UI", 16);
    const std::wstring text = L"Clipped text";
    const Gdi::SIZE size = Canvas(4, 4, font).extent(text);
    // Ink may reach past the cell, so the reference image has room for all of it.
    const int margin = 16;
    const int wholeWidth = size.cx + margin;
    const std::vector<int> whole = coverageOf(font, wholeWidth, size.cy + margin, 0, 0, text);

    // Drawn up and to the left of the bitmap: what remains is the rest of the same image.
    const int dx = 7;
    const int dy = 5;
    // Drawn at (-7, -5), pixel (0, 0) must equal pixel (7, 5) of the whole image. The margin of 16
    // exceeds both shifts, so the lookups below stay inside that image.
    const std::vector<int> shifted = coverageOf(font, size.cx, size.cy, -dx, -dy, text);
    for (int y = 0; y < size.cy; ++y) {
        for (int x = 0; x < size.cx; ++x) {
            ASSERT_EQ(shifted[static_cast<std::size_t>(y) * size.cx + x],
                      whole[static_cast<std::size_t>(y + dy) * wholeWidth + x + dx])
                << x << "," << y;
        }
    }

    // Wholly outside, at the extremes of the coordinates: nothing changes.
    Canvas canvas(size.cx, size.cy, font);
    canvas.fill(kSentinel);
    // The cells at (size.cx, 0), (0, size.cy) and (0, -size.cy) just touch the bitmap from
    // outside. At INT_MAX, adding the cell size to the position would overflow an int, so clipping
    // must not rely on that sum.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{-100000, 0},
                                                               {size.cx, 0},
                                                               {0, size.cy},
                                                               {0, -size.cy},
                                                               {INT_MIN, INT_MIN},
                                                               {INT_MAX, INT_MAX}}) {
        // Text that is clipped away completely still counts as drawn, so the call has to succeed.
        ASSERT_TRUE(canvas.textOut(x, y, text));
    }
    EXPECT_EQ(rowsOfColour(canvas, kSentinel).size(), static_cast<std::size_t>(size.cy));
}

TEST(GdiTextOut, FillRectPaintsTheClippedRectangleWithTheStockBlackBrush)
{
    const auto brush = static_cast<Gdi::HBRUSH>(Gdi::GetStockObject(Gdi::BLACK_BRUSH));
    ASSERT_NE(brush, nullptr);
    struct Case {
        Gdi::RECT rect;
        int left, top, right, bottom; // the painted part of the 10 x 6 bitmap
    };
    // Right and bottom are exclusive: {-5, 2, 3, 100} paints columns 0 to 2 and rows 2 to 5.
    // Empty, reversed and outside rectangles expect 0, 0, 0, 0, which contains no pixel. The
    // rectangle from INT_MIN to INT_MAX has a width that does not fit in an int.
    const std::vector<Case> cases = {
        {{0, 0, 10, 6}, 0, 0, 10, 6},  {{2, 1, 5, 3}, 2, 1, 5, 3},
        {{-5, 2, 3, 100}, 0, 2, 3, 6}, {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, 0, 0, 10, 6},
        {{5, 5, 5, 6}, 0, 0, 0, 0},    {{8, 4, 2, 1}, 0, 0, 0, 0},
        {{10, 0, 20, 6}, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Canvas canvas(10, -6);
        canvas.fill(kSentinel);
        // Must succeed for the rectangles that paint nothing as well.
        ASSERT_NE(Gdi::FillRect(canvas.dc(), &c.rect, brush), 0);
        for (int y = 0; y < 6; ++y) {
            for (int x = 0; x < 10; ++x) {
                const bool inside = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
                // The brush writes the whole word, so the sentinel's fourth byte has to become 0
                // too.
                const Pixel expected = inside ? Pixel{0, 0, 0, 0} : kSentinel;
                ASSERT_EQ(canvas.at(x, y), expected) << x << "," << y;
            }
        }
    }
}

} // namespace
