#include <text/Gdi.h>

#include "GdiTestSupport.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cwchar>
#include <string>
#include <vector>

namespace {

using gditest::Canvas;
using gditest::logicalFont;
using gditest::ReferenceFace;

// The installed sans-serif family every substituted name resolves to on the build machines.
constexpr const char* kSansRegular = "DejaVu Sans:style=Book";
constexpr const char* kSansBold = "DejaVu Sans:style=Bold";

const std::vector<std::wstring> kSampleTexts = {L"Hello", L"Segoe UI 16px", L"Wave AVAWAY 1234567890",
                                                L"caf\u00e9 \u00c5ngstr\u00f6m"};

// Sum of the coverage the text leaves in white on black: how much ink a font puts down.
long inkOf(const Gdi::LOGFONTW& font, const std::wstring& text)
{
    Canvas probe(8, 8, font);
    const Gdi::SIZE size = probe.extent(text);
    Canvas canvas(size.cx, size.cy, font);
    Gdi::SetBkColor(canvas.dc(), Gdi::RGB(0, 0, 0));
    Gdi::SetTextColor(canvas.dc(), Gdi::RGB(255, 255, 255));
    EXPECT_TRUE(canvas.textOut(0, 0, text));
    long ink = 0;
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            ink += canvas.at(x, y).red;
        }
    }
    return ink;
}

TEST(GdiFont, SegoeUiResolvesToTheInstalledSansFaceOfTheRequestedWeight)
{
    struct Case {
        Gdi::LONG weight;
        const char* expectedFace;
        bool bold;
    };
    const std::vector<Case> cases = {{Gdi::FW_NORMAL, kSansRegular, false}, {Gdi::FW_BOLD, kSansBold, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.weight);
        ReferenceFace reference(c.expectedFace, 16);
        ASSERT_TRUE(reference.valid());
        ASSERT_EQ(reference.family(), "DejaVu Sans");
        ASSERT_EQ(reference.bold(), c.bold);

        Canvas canvas(4, 4, logicalFont(L"Segoe UI", -16, c.weight));
        const Gdi::TEXTMETRICW metrics = canvas.metrics();
        EXPECT_EQ(metrics.tmWeight, c.bold ? 700 : 400);
        for (const std::wstring& text : kSampleTexts) {
            SCOPED_TRACE(std::string(text.begin(), text.end()));
            EXPECT_EQ(canvas.extent(text).cx, reference.advanceSum(text));
        }
    }
    // The two faces differ on these strings, so the comparison above tells them apart.
    ReferenceFace regular(kSansRegular, 16);
    ReferenceFace bold(kSansBold, 16);
    EXPECT_NE(regular.advanceSum(kSampleTexts[1]), bold.advanceSum(kSampleTexts[1]));
}

TEST(GdiFont, UnknownOrEmptyFamilyStillResolvesToTheDefaultSansFace)
{
    ReferenceFace reference(kSansRegular, 21);
    ASSERT_TRUE(reference.valid());
    for (const wchar_t* family : {L"No Such Family Qwxz", L"", L"\u65e0\u6b64\u5b57\u4f53"}) {
        const Gdi::LOGFONTW font = logicalFont(family, -21);
        const Gdi::HFONT handle = Gdi::CreateFontIndirectW(&font);
        ASSERT_NE(handle, nullptr);
        Gdi::DeleteObject(handle);
        Canvas canvas(4, 4, font);
        for (const std::wstring& text : kSampleTexts) {
            EXPECT_EQ(canvas.extent(text).cx, reference.advanceSum(text));
        }
    }
}

TEST(GdiFont, FaceNameFillingTheWholeFieldIsReadWithinIt)
{
    // No terminator in the field: the name ends with the field, nothing beyond it is read.
    Gdi::LOGFONTW font = logicalFont(L"", -16);
    for (wchar_t& c : font.lfFaceName) {
        c = L'Q';
    }
    const Gdi::HFONT handle = Gdi::CreateFontIndirectW(&font);
    EXPECT_NE(handle, nullptr);
    EXPECT_EQ(Gdi::DeleteObject(handle), 1);
}

TEST(GdiFont, PositiveHeightIsTheCellHeight)
{
    for (Gdi::LONG height : {1, 7, 16, 23, 64, 301}) {
        SCOPED_TRACE(height);
        Canvas canvas(4, 4, logicalFont(L"Segoe UI", height, Gdi::FW_BOLD));
        const Gdi::TEXTMETRICW metrics = canvas.metrics();
        EXPECT_EQ(metrics.tmHeight, height);
        EXPECT_EQ(metrics.tmAscent + metrics.tmDescent, height);
        EXPECT_GT(metrics.tmAscent, metrics.tmDescent);
        EXPECT_EQ(metrics.tmOverhang, 0);
        EXPECT_EQ(canvas.extent(L"Hello").cy, height);
    }
}

TEST(GdiFont, NegativeHeightIsTheEmHeight)
{
    for (int em : {9, 16, 40}) {
        SCOPED_TRACE(em);
        ReferenceFace reference(kSansRegular, em);
        ASSERT_TRUE(reference.valid());
        Canvas canvas(4, 4, logicalFont(L"Segoe UI", -em));
        const Gdi::TEXTMETRICW metrics = canvas.metrics();
        // The cell holds the face's ascender and descender at this em (equal to its clipping
        // extents in this family).
        EXPECT_EQ(metrics.tmAscent, reference.ascender());
        EXPECT_EQ(metrics.tmDescent, reference.descender());
        EXPECT_EQ(metrics.tmHeight, metrics.tmAscent + metrics.tmDescent);
        EXPECT_EQ(metrics.tmInternalLeading, metrics.tmHeight - em);
        EXPECT_EQ(metrics.tmOverhang, 0);
        for (const std::wstring& text : kSampleTexts) {
            EXPECT_EQ(canvas.extent(text).cx, reference.advanceSum(text));
        }
    }
    // Measured on the build machine: DejaVu Sans at 16 px is 15 + 4 pixels high.
    Canvas canvas(4, 4, logicalFont(L"Segoe UI", -16));
    EXPECT_EQ(canvas.metrics().tmHeight, 19);
}

TEST(GdiFont, NoSelectedFontMeasuresWithTheDefaultSixteenPixelSansFace)
{
    const Gdi::HDC dc = Gdi::CreateCompatibleDC(nullptr);
    ASSERT_NE(dc, nullptr);
    Gdi::TEXTMETRICW metrics{};
    ASSERT_EQ(Gdi::GetTextMetricsW(dc, &metrics), 1);
    Gdi::SIZE size{};
    ASSERT_EQ(Gdi::GetTextExtentPoint32W(dc, L"Hello", 5, &size), 1);
    // Measured on the build machine: "Hello" at 16 px is 12 + 10 + 4 + 4 + 10 pixels wide.
    EXPECT_EQ(size.cx, 40);
    EXPECT_EQ(size.cy, 19);
    EXPECT_EQ(metrics.tmHeight, 19);
    EXPECT_EQ(metrics.tmAscent, 15);
    EXPECT_EQ(metrics.tmWeight, 400);

    // An lfHeight of 0 asks for the same default size.
    Canvas canvas(4, 4, logicalFont(L"", 0));
    EXPECT_EQ(canvas.extent(L"Hello").cx, 40);
    EXPECT_EQ(canvas.metrics().tmHeight, 19);
    Gdi::DeleteDC(dc);
}

// The family of the extra DejaVu package with a single, regular face.
constexpr const wchar_t* kRegularOnlyFamily = L"DejaVu Math TeX Gyre";

// Fontconfig's best face for the family in bold and italic is its regular one, so the library
// must synthesise both styles.
void expectOnlyARegularFace()
{
    ReferenceFace face("DejaVu Math TeX Gyre:bold:italic", 16);
    ASSERT_TRUE(face.valid());
    ASSERT_EQ(face.family(), "DejaVu Math TeX Gyre");
    ASSERT_EQ(face.face()->style_flags & (FT_STYLE_FLAG_BOLD | FT_STYLE_FLAG_ITALIC), 0);
}

// How far right (in pixels) the ink centre of the upper half of what stands between the top of
// the ink and the baseline lies from that of the lower half; white on black.
double leanOfInk(const Canvas& canvas, int baseline)
{
    const auto rowInk = [&](int y) {
        double ink = 0;
        for (int x = 0; x < canvas.width(); ++x) {
            ink += canvas.at(x, y).red;
        }
        return ink;
    };
    int inkTop = 0;
    while (inkTop < baseline && rowInk(inkTop) == 0) {
        ++inkTop;
    }
    const int middle = (inkTop + baseline) / 2;
    double moments[2] = {0, 0};
    double weights[2] = {0, 0};
    for (int y = inkTop; y < baseline; ++y) {
        const int half = y < middle ? 0 : 1;
        for (int x = 0; x < canvas.width(); ++x) {
            moments[half] += x * canvas.at(x, y).red;
            weights[half] += canvas.at(x, y).red;
        }
    }
    EXPECT_GT(weights[0], 0);
    EXPECT_GT(weights[1], 0);
    return moments[0] / std::max(1.0, weights[0]) - moments[1] / std::max(1.0, weights[1]);
}

TEST(GdiFont, ItalicSlantsTheGlyphs)
{
    ASSERT_NO_FATAL_FAILURE(expectOnlyARegularFace());
    // A tall stroke: the ink of its upper half lies right of its lower half only when slanted.
    // DejaVu Sans has an oblique face; the math family has none, so its slant is synthesised.
    struct Case {
        const wchar_t* family;
        bool italic;
        bool slanted;
    };
    const std::vector<Case> cases = {{L"Segoe UI", false, false},
                                     {L"Segoe UI", true, true},
                                     {kRegularOnlyFamily, false, false},
                                     {kRegularOnlyFamily, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.family, c.family + std::wcslen(c.family)) + (c.italic ? " italic" : ""));
        Gdi::LOGFONTW font = logicalFont(c.family, -48);
        font.lfItalic = c.italic ? 1 : 0;
        const Gdi::TEXTMETRICW cell = Canvas(4, 4, font).metrics();
        Canvas canvas(64, cell.tmHeight, font);
        EXPECT_EQ(cell.tmItalic != 0, c.italic);
        Gdi::SetBkColor(canvas.dc(), Gdi::RGB(0, 0, 0));
        Gdi::SetTextColor(canvas.dc(), Gdi::RGB(255, 255, 255));
        ASSERT_TRUE(canvas.textOut(8, 0, L"l"));
        const double lean = leanOfInk(canvas, cell.tmAscent);
        if (c.slanted) {
            EXPECT_GT(lean, 3.0);
        } else {
            EXPECT_LT(std::abs(lean), 1.0);
        }
    }
}

TEST(GdiFont, BoldOfAFamilyWithoutABoldFaceIsSynthesised)
{
    ASSERT_NO_FATAL_FAILURE(expectOnlyARegularFace());
    const std::wstring text = L"Hello bold";
    for (const wchar_t* family : {kRegularOnlyFamily, L"Segoe UI"}) {
        const long regularInk = inkOf(logicalFont(family, -24, Gdi::FW_NORMAL), text);
        const long boldInk = inkOf(logicalFont(family, -24, Gdi::FW_BOLD), text);
        EXPECT_GT(boldInk, regularInk * 6 / 5);
        Canvas canvas(4, 4, logicalFont(family, -24, Gdi::FW_BOLD));
        EXPECT_EQ(canvas.metrics().tmWeight, 700);
    }
}

TEST(GdiFont, WidthAsksForTheAverageCharacterWidth)
{
    Canvas natural(4, 4, logicalFont(L"Segoe UI", -16));
    for (Gdi::LONG width : {4, 20, -20}) {
        Gdi::LOGFONTW font = logicalFont(L"Segoe UI", -16);
        font.lfWidth = width;
        Canvas canvas(4, 4, font);
        EXPECT_NEAR(canvas.metrics().tmAveCharWidth, std::abs(width), 1);
        EXPECT_EQ(canvas.metrics().tmHeight, natural.metrics().tmHeight);
        const bool wider = std::abs(width) > natural.metrics().tmAveCharWidth;
        EXPECT_EQ(canvas.extent(L"Hello world").cx > natural.extent(L"Hello world").cx, wider);
    }
}

TEST(GdiFont, DescriptionsThatCannotBeHonouredGiveNoFont)
{
    EXPECT_EQ(Gdi::CreateFontIndirectW(nullptr), nullptr);
    struct Case {
        const char* what;
        void (*change)(Gdi::LOGFONTW&);
    };
    const std::vector<Case> cases = {
        {"escapement", [](Gdi::LOGFONTW& f) { f.lfEscapement = 900; }},
        {"orientation", [](Gdi::LOGFONTW& f) { f.lfOrientation = 900; }},
        {"height too large", [](Gdi::LOGFONTW& f) { f.lfHeight = Gdi::kMaxFontPixels + 1; }},
        {"em too large", [](Gdi::LOGFONTW& f) { f.lfHeight = -Gdi::kMaxFontPixels - 1; }},
        {"most negative height", [](Gdi::LOGFONTW& f) { f.lfHeight = INT_MIN; }},
        {"width too large", [](Gdi::LOGFONTW& f) { f.lfWidth = Gdi::kMaxFontPixels + 1; }},
        {"most negative width", [](Gdi::LOGFONTW& f) { f.lfWidth = INT_MIN; }},
        {"negative weight", [](Gdi::LOGFONTW& f) { f.lfWeight = -1; }},
        {"weight above 1000", [](Gdi::LOGFONTW& f) { f.lfWeight = 1001; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Gdi::LOGFONTW font = logicalFont(L"Segoe UI", -16);
        c.change(font);
        EXPECT_EQ(Gdi::CreateFontIndirectW(&font), nullptr);
    }
    // The limits themselves are accepted.
    const Gdi::LOGFONTW largest = logicalFont(L"Segoe UI", -Gdi::kMaxFontPixels, 1000);
    const Gdi::HFONT handle = Gdi::CreateFontIndirectW(&largest);
    EXPECT_NE(handle, nullptr);
    Gdi::DeleteObject(handle);
}

TEST(GdiTextExtent, IsTheSumOfHintedAdvancesWithoutKerning)
{
    const std::vector<std::wstring> texts = {
        L"", L"AVAWAY To", L"Wave 1234567890", L"\u00e9\u00c5\u03a9\u0416",
        // A character the face lacks and values that are not code points: the missing glyph.
        std::wstring(L"a\U0001F9FFb"),
        std::wstring{L'x', static_cast<wchar_t>(0xD800), static_cast<wchar_t>(-5)}};
    for (int em : {11, 16, 37}) {
        SCOPED_TRACE(em);
        ReferenceFace reference(kSansRegular, em);
        ASSERT_TRUE(reference.valid());
        Canvas canvas(4, 4, logicalFont(L"Segoe UI", -em));
        for (const std::wstring& text : texts) {
            const Gdi::SIZE size = canvas.extent(text);
            EXPECT_EQ(size.cx, reference.advanceSum(text));
            EXPECT_EQ(size.cy, canvas.metrics().tmHeight);
        }
        // The face does kern these pairs, so equality above means kerning was left out.
        if (FT_HAS_KERNING(reference.face())) {
            EXPECT_NE(reference.kernedSum(texts[1]), reference.advanceSum(texts[1]));
        }
    }
}

TEST(GdiTextExtent, RefusesBadArguments)
{
    Canvas canvas(4, 4);
    Gdi::SIZE size{-1, -1};
    EXPECT_EQ(Gdi::GetTextExtentPoint32W(canvas.dc(), L"abc", -1, &size), 0);
    EXPECT_EQ(Gdi::GetTextExtentPoint32W(canvas.dc(), nullptr, 3, &size), 0);
    EXPECT_EQ(Gdi::GetTextExtentPoint32W(canvas.dc(), L"abc", 3, nullptr), 0);
    EXPECT_EQ(size.cx, -1);
    // No characters: no width, the cell's height.
    ASSERT_EQ(Gdi::GetTextExtentPoint32W(canvas.dc(), nullptr, 0, &size), 1);
    EXPECT_EQ(size.cx, 0);
    EXPECT_EQ(size.cy, canvas.metrics().tmHeight);
    // Only the count given is measured.
    ASSERT_EQ(Gdi::GetTextExtentPoint32W(canvas.dc(), L"HelloHello", 5, &size), 1);
    EXPECT_EQ(size.cx, 40);
}

TEST(GdiFont, GetObjectDescribesAFontAsItWasAskedFor)
{
    Gdi::LOGFONTW asked = logicalFont(L"No Such Family Anywhere", 23, Gdi::FW_BOLD);
    asked.lfItalic = 1;
    const Gdi::HFONT font = Gdi::CreateFontIndirectW(&asked);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(Gdi::GetObjectW(font, 0, nullptr), static_cast<int>(sizeof(Gdi::LOGFONTW)));
    Gdi::LOGFONTW described{};
    ASSERT_EQ(Gdi::GetObjectW(font, sizeof described, &described), static_cast<int>(sizeof(Gdi::LOGFONTW)));
    // The request, not the face that was found for it.
    EXPECT_EQ(std::wstring(described.lfFaceName), L"No Such Family Anywhere");
    EXPECT_EQ(described.lfHeight, 23);
    EXPECT_EQ(described.lfWeight, Gdi::FW_BOLD);
    EXPECT_EQ(described.lfItalic, 1);
    EXPECT_EQ(described.lfQuality, 2);

    Gdi::LOGFONTW untouched{};
    untouched.lfHeight = 77;
    EXPECT_EQ(Gdi::GetObjectW(font, sizeof untouched - 1, &untouched), 0);
    EXPECT_EQ(untouched.lfHeight, 77);
    EXPECT_EQ(Gdi::GetObjectW(Gdi::GetStockObject(Gdi::BLACK_BRUSH), sizeof untouched, &untouched), 0);
    EXPECT_EQ(Gdi::GetObjectW(nullptr, sizeof untouched, &untouched), 0);
    ASSERT_EQ(Gdi::DeleteObject(font), 1);
    EXPECT_EQ(Gdi::GetObjectW(font, sizeof untouched, &untouched), 0);
    EXPECT_EQ(untouched.lfHeight, 77);
}

} // namespace
