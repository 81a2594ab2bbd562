// Text drawn through the text library into temporary textures: the cache of temporary textures,
// the pixels of drawString against the text library's own rasterisation of the same string,
// the colour runs of drawMultiColorString, and the cases that draw nothing.

#include "render/ClientArrayRecorder.h"
#include "render/RendererTestSupport.h"
#include "render/gl/GL.h"
#include "support/GLImageCompare.h"
#include "support/GLOffscreenTarget.h"
#include "support/GLTestContext.h"
#include "support/LogCapture.h"
#include <tessaline/render/gl/ekHardwareRendererOGL.h>

#include <common/QBVector2T.h>
#include <common/QBVector4T.h>
#include <text/Gdi.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tessaline::test {
namespace {

using Color = QBVector4T<float>;

// The target is wider than it is tall so that a short line of 16-unit text fits on it. The pixel
// loops visit every position, so a larger target costs more checks.
constexpr int kWidth = 128;
constexpr int kHeight = 64;
// Must stay equal to the clear colour in SetUp, since untouched pixels are compared with it at a
// tolerance of 0.
const RgbaColor kGrey{40, 40, 40, 255};
// Family and size are shared by SetUp, which gives them to the renderer, and by Coverage, which
// builds its own font from them. If the two sides differed, the glyph comparison would fail
// without any error in the renderer.
const std::wstring kFamily = L"DejaVu Sans";
constexpr int kFontSize = 16;

// Doubles from 1 until the extent fits, which gives the side length the tests expect of a cached
// texture. An extent of 33 gives 64, exactly 64 stays 64, and 0 gives 1.
int powerOfTwoAtLeast(float extent)
{
    int side = 1;
    while (static_cast<float>(side) < extent) {
        side *= 2;
    }
    return side;
}

// The text library's coverage of a string in the renderer's font: 0 (background) to 255 (glyph),
// row 0 the top row, as the text library itself rasterises it on a context made here.
class Coverage {
public:
    // Draws the text in white on black into a bitmap of the given size and keeps one byte per
    // pixel. Width and height should be the renderer's own measurement of the same string, so that
    // both rasterisations cover the same cell.
    Coverage(const std::wstring& text, int width, int height) : m_width(width), m_height(height)
    {
        Gdi::HDC dc = Gdi::CreateCompatibleDC(nullptr);
        Gdi::LOGFONTW description{};
        description.lfHeight = kFontSize;
        // Bold, to match the flag 1 that SetUp passes to setFont. A regular weight would give
        // thinner glyphs and a different coverage.
        description.lfWeight = Gdi::FW_BOLD;
        std::wcscpy(description.lfFaceName, kFamily.c_str());
        Gdi::HFONT font = Gdi::CreateFontIndirectW(&description);
        Gdi::SelectObject(dc, font);
        // With white text on black, each colour channel of a pixel equals its coverage, so reading
        // the low byte alone is enough later on.
        Gdi::SetTextColor(dc, Gdi::RGB(255, 255, 255));
        Gdi::SetBkColor(dc, Gdi::RGB(0, 0, 0));
        Gdi::BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(Gdi::BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height; // top-down
        info.bmiHeader.biPlanes = 1;
        // At 32 bits a pixel fills one whole word and rows need no padding, which lets the copy
        // loop walk the bitmap as a flat array of width * height words.
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = Gdi::BI_RGB;
        void* bits = nullptr;
        Gdi::HBITMAP bitmap = Gdi::CreateDIBSection(dc, &info, Gdi::DIB_RGB_COLORS, &bits, nullptr, 0);
        // The bitmap that was selected before is kept, because a bitmap has to be taken out of its
        // context before it can be deleted.
        Gdi::HGDIOBJ previous = Gdi::SelectObject(dc, bitmap);
        Gdi::TextOutW(dc, 0, 0, text.c_str(), static_cast<int>(text.size()));
        const auto* words = static_cast<const std::uint32_t*>(bits);
        // If the bitmap could not be created, bits stays null, nothing is copied, and ok() reports
        // the failure through the size of m_values.
        for (int i = 0; bits != nullptr && i < width * height; ++i) {
            m_values.push_back(static_cast<std::uint8_t>(words[i] & 0xFF));
        }
        // The order matters: the old bitmap goes back first, so that ours is free to be deleted.
        // The font is still selected in the context, so it is deleted only after the context is
        // gone.
        Gdi::SelectObject(dc, previous);
        Gdi::DeleteObject(bitmap);
        Gdi::DeleteDC(dc);
        Gdi::DeleteObject(font);
    }

    bool ok() const { return static_cast<int>(m_values.size()) == m_width * m_height; }
    // Does no range check. The caller has to make sure that ok() holds and that the position lies
    // inside the cell.
    int at(int column, int rowFromTop) const
    {
        return m_values[static_cast<std::size_t>(rowFromTop * m_width + column)];
    }

private:
    int m_width;
    int m_height;
    std::vector<std::uint8_t> m_values;
};

// Each test starts with a grey target, identity matrices, the shared font and overlay drawing
// already begun, so test bodies can call the text functions at once. TearDown closes the overlay
// again.
class TextRendering : public GLTest {
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so the failure has
        // to be looked for here before any GL call is made.
        if (HasFatalFailure()) {
            return;
        }
        m_target = std::make_unique<GLOffscreenTarget>(kWidth, kHeight);
        ASSERT_TRUE(m_target->complete());
        m_target->bind();
        // 40/255 is stored as 40 in an 8-bit channel, which is kGrey exactly.
        glClearColor(40.0f / 255.0f, 40.0f / 255.0f, 40.0f / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDisable(GL_BLEND);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        m_renderer = std::make_unique<InspectableRenderer>(nullptr, sharedRenderContext());
        // SetUp runs on the finished object, so the override in a derived fixture is the one
        // called here. From a constructor the base version would run instead.
        if (initializeRenderer()) {
            ASSERT_TRUE(m_renderer->initialize());
        }
        m_renderer->setFont(kFamily, kFontSize, 1);
        // Comes last: from here on, positions are overlay pixels counted from the top left, which
        // is what the drawing calls in the tests use.
        m_renderer->beginOverlayDrawing();
    }

    void TearDown() override
    {
        // The renderer is null when SetUp stopped early. Otherwise the overlay is ended first,
        // then the renderer is released, then the target, all before the base class takes down its
        // part.
        if (m_renderer != nullptr) {
            m_renderer->endOverlayDrawing();
        }
        m_renderer.reset();
        if (m_target != nullptr) {
            m_target->unbind();
            m_target.reset();
        }
        GLTest::TearDown();
    }

    virtual bool initializeRenderer() const { return true; }

    // The target's pixel at overlay position (x, y): x from the left, y from the top.
    static RgbaColor overlayPixel(const RgbaImage& image, int x, int y)
    {
        // The image counts rows from the bottom, so the row is flipped: overlay y 0 reads image
        // row 63, and y 63 reads row 0.
        return image.at(x, kHeight - 1 - y);
    }

    std::unique_ptr<GLOffscreenTarget> m_target;
    std::unique_ptr<InspectableRenderer> m_renderer;
};

using ekHardwareRendererOGLText = TextRendering;

// The strings are drawn far off the target because only the cache is examined here, not the
// pixels.
TEST_F(ekHardwareRendererOGLText, StringsOfOnePowerOfTwoSizeShareOneTexture)
{
    const QBVector2T<float> first = m_renderer->getStringSize(L"Hello");
    const QBVector2T<float> second = m_renderer->getStringSize(L"Hello!");
    // Without different widths the test would prove nothing: it has to show that textures are
    // shared by rounded size, not by exact size. Widths of 45 and 50, for example, would both need
    // a side of 64.
    ASSERT_NE(first.x, second.x);
    ASSERT_EQ(powerOfTwoAtLeast(first.x), powerOfTwoAtLeast(second.x)) << "the strings must share a size";
    m_renderer->drawString(-1000, -1000, L"Hello", Color(1, 1, 1, 1));
    m_renderer->drawString(-1000, -1000, L"Hello!", Color(1, 1, 1, 1));
    EXPECT_EQ(m_renderer->getTempTextTextureCount(), 1);
    // Four bytes per texel, over the rounded sides rather than the measured ones.
    EXPECT_EQ(m_renderer->getTempTextTextureBytes(),
              powerOfTwoAtLeast(first.x) * powerOfTwoAtLeast(first.y) * 4);
    EXPECT_NO_GL_ERROR();
}

TEST_F(ekHardwareRendererOGLText, CachePastEightMebibytesStartsAgainAtTheNextNewSize)
{
    // Wide lines of a large font, each of a size not yet cached, until more than 8 MiB are held.
    m_renderer->setFont(kFamily, 120, 0);
    // Mirrors what the cache should hold: one entry per pair of rounded sides, with total as the
    // bytes of all of them.
    std::set<std::pair<int, int>> sizes;
    long long total = 0;
    std::wstring text = L"W";
    // 0x800000 is 8 MiB. The loop ends with the first texture that takes the total past this
    // limit, so the cache is left over its limit but not yet emptied.
    while (total <= 0x800000) {
        const QBVector2T<float> size = m_renderer->getStringSize(text);
        const std::pair<int, int> side{powerOfTwoAtLeast(size.x), powerOfTwoAtLeast(size.y)};
        // Only a size not seen before is drawn and counted. Two lengths that round to the same
        // sides would share a texture and add no bytes.
        if (sizes.insert(side).second) {
            m_renderer->drawString(-10000, -10000, text, Color(1, 1, 1, 1));
            // Widened before the multiplication, so the product is formed in 64 bits.
            total += static_cast<long long>(side.first) * side.second * 4;
            // Checked after each new size, which shows that nothing is dropped while filling, not
            // even by the texture that crosses the limit.
            ASSERT_EQ(m_renderer->getTempTextTextureBytes(), total);
        }
        text += text;
        // Stops the doubling if the limit is never reached: lengths 1 to 2048 are tried at most.
        ASSERT_LT(text.size(), 4096u);
    }
    ASSERT_GT(sizes.size(), 2u) << "several sizes before the flush";
    EXPECT_EQ(m_renderer->getTempTextTextureCount(), static_cast<int>(sizes.size()));

    // A size met before is still reused, without a flush.
    m_renderer->drawString(-10000, -10000, L"W", Color(1, 1, 1, 1));
    // The total is already past the limit here, so an unchanged count shows that reusing a size
    // does not trigger the flush.
    EXPECT_EQ(m_renderer->getTempTextTextureCount(), static_cast<int>(sizes.size()));

    // A new one: the cache is emptied first, and holds only the new texture.
    m_renderer->setFont(kFamily, 10, 0);
    // The much smaller font is there to give a pair of sides that is not among those cached above.
    // With a known size the texture would be reused and the count would not fall to 1.
    const QBVector2T<float> small = m_renderer->getStringSize(L"ab");
    m_renderer->drawString(-10000, -10000, L"ab", Color(1, 1, 1, 1));
    EXPECT_EQ(m_renderer->getTempTextTextureCount(), 1);
    EXPECT_EQ(m_renderer->getTempTextTextureBytes(),
              powerOfTwoAtLeast(small.x) * powerOfTwoAtLeast(small.y) * 4);
    EXPECT_NO_GL_ERROR();
}

// Compares the target pixel by pixel with Coverage. An upside-down, shifted or wrongly coloured
// string fails, because T and g differ between top and bottom.
TEST_F(ekHardwareRendererOGLText, StringStandsUprightOnItsBaselineInItsColour)
{
    const std::wstring text = L"Tg";
    const QBVector2T<float> size = m_renderer->getStringSize(text);
    const int width = static_cast<int>(size.x);
    const int height = static_cast<int>(size.y);
    const Coverage coverage(text, width, height);
    ASSERT_TRUE(coverage.ok());

    const int x = 20;
    const int y = 50;
    LogCapture log;
    m_renderer->drawString(x, y, text, Color(1.0f, 0.5f, 0.0f, 1.0f));
    EXPECT_TRUE(log.texts().empty());
    const RgbaImage image = m_target->readColor();

    int glyphPixels = 0;
    for (int oy = 0; oy < kHeight; ++oy) {
        for (int ox = 0; ox < kWidth; ++ox) {
            const RgbaColor pixel = overlayPixel(image, ox, oy);
            const int column = ox - x;
            // The y passed to drawString is the bottom edge of the text cell. With a height of 20
            // and y = 50, overlay row 30 is cell row 0 and overlay row 49 is cell row 19.
            const int row = oy - (y - height);
            const bool inside = column >= 0 && column < width && row >= 0 && row < height;
            // Outside the rectangle and on the cell's background: untouched. Full coverage: the
            // colour itself. Edges blend between the two.
            const int value = inside ? coverage.at(column, row) : 0;
            if (value == 0) {
                ASSERT_TRUE(colorsMatch(kGrey, pixel, 0)) << ox << ", " << oy;
            } else if (value == 255) {
                // A channel of 0.5 is 127.5 in 8 bits and may round either way, hence the
                // tolerance of 1.
                ASSERT_TRUE(colorsMatch(RgbaColor{255, 128, 0, 255}, pixel, 1)) << ox << ", " << oy;
                ++glyphPixels;
            }
        }
    }
    // Guards against a pass in which Coverage came out blank and every pixel was merely compared
    // with the background.
    EXPECT_GT(glyphPixels, 20);
    EXPECT_NO_GL_ERROR();
}

TEST_F(ekHardwareRendererOGLText, InvisibleOrEmptyTextLeavesTheTargetAlone)
{
    const RgbaImage before = m_target->readColor();
    LogCapture log;
    ClientArrayRecorder recorder;
    m_renderer->drawString(10, 40, L"Hidden", Color(1.0f, 1.0f, 1.0f, 0.0f));
    m_renderer->refreshTextRenderer();
    // Taken before the empty string is drawn, so that the two counts below separate the
    // transparent texts from the empty one.
    const std::size_t drawn = recorder.batches().size();
    m_renderer->drawString(10, 40, L"", Color(1.0f, 1.0f, 1.0f, 1.0f));
    EXPECT_EQ(drawn, 2u) << "the transparent texts still run the whole path";
    EXPECT_EQ(recorder.batches().size(), drawn) << "the empty string draws nothing";
    EXPECT_TRUE(imagesMatch(before, m_target->readColor(), 0));
    EXPECT_TRUE(log.texts().empty());
    EXPECT_NO_GL_ERROR();
}

TEST_F(ekHardwareRendererOGLText, TextLeavesItsStateAsItFoundIt)
{
    glEnable(GL_BLEND);
    // Blending is on with factors that copy the source, so a text path that left its own switch or
    // source factor behind would show in the queries below.
    glBlendFunc(GL_ONE, GL_ZERO);
    m_renderer->drawString(10, 40, L"State", Color(1, 1, 1, 1));
    EXPECT_EQ(glIsEnabled(GL_BLEND), GL_TRUE);
    GLint source = 0;
    glGetIntegerv(GL_BLEND_SRC_RGB, &source);
    EXPECT_EQ(source, GL_ONE);
    // Starts at -1 so that a query that writes nothing cannot pass for program 0.
    GLint program = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    EXPECT_EQ(program, 0);
    EXPECT_EQ(m_renderer->getTextureUnit(), 0);
    EXPECT_EQ(glIsEnabled(GL_TEXTURE_COORD_ARRAY), GL_FALSE);
    EXPECT_EQ(glIsEnabled(GL_VERTEX_ARRAY), GL_FALSE);
    glDisable(GL_BLEND);
    EXPECT_NO_GL_ERROR();
}

TEST_F(ekHardwareRendererOGLText, TextTooLargeForATextureIsRefusedWithItsSize)
{
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    std::wstring text = L"W";
    // Doubles the text until its measured width exceeds the largest texture side, whatever that
    // limit is on the current driver.
    while (m_renderer->getStringSize(text).x <= static_cast<float>(maxSize)) {
        text += text;
    }
    const int width = static_cast<int>(m_renderer->getStringSize(text).x);
    LogCapture log;
    ClientArrayRecorder recorder;
    m_renderer->drawString(0, 40, text, Color(1, 1, 1, 1));
    EXPECT_TRUE(recorder.batches().empty());
    ASSERT_EQ(log.texts().size(), 1u);
    EXPECT_NE(log.texts()[0].find(std::to_wstring(width)), std::wstring::npos) << "the line gives the size";
    // The refusal has to come before a texture enters the cache, so the count is still 0.
    EXPECT_EQ(m_renderer->getTempTextTextureCount(), 0);
    EXPECT_NO_GL_ERROR();
}

TEST_F(ekHardwareRendererOGLText, ColourRunsSplitAtTheMeasuredWidthOfEachPart)
{
    const Color red(1, 0, 0, 1);
    const Color blue(0, 0, 1, 1);
    const int x = 10;
    const int y = 40;
    // Pixels left of this column belong to the first part. The boundary is the measured width of
    // "ab", so each colour run must begin where the text library places the next part.
    const int boundary = x + static_cast<int>(m_renderer->getStringSize(L"ab").x);
    const int right = x + static_cast<int>(m_renderer->getStringSize(L"abcd").x);
    struct Case {
        const char* name;
        std::vector<Color> colors;
        bool blueRight;
    };
    // The second case gives fewer colours than parts: the last colour then serves for the
    // remaining parts, which are still drawn as separate batches.
    const Case cases[] = {{"red then blue", {red, blue}, true}, {"one colour for both", {red}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the pixels of the previous case, which would otherwise be counted again.
        glClear(GL_COLOR_BUFFER_BIT);
        ClientArrayRecorder recorder;
        m_renderer->drawMultiColorString(x, y, L"abcd", {L"ab", L"cd"}, c.colors);
        EXPECT_EQ(recorder.batches().size(), 2u);
        const RgbaImage image = m_target->readColor();
        int redLeft = 0, redRight = 0, blueLeft = 0, blueRight = 0;
        for (int oy = 0; oy < kHeight; ++oy) {
            for (int ox = 0; ox < kWidth; ++ox) {
                const RgbaColor p = overlayPixel(image, ox, oy);
                // Blended edges count as well: half-covered red over grey is about (148, 20, 20),
                // still above grey in red and below it in blue.
                const bool isRed = p.r > kGrey.r && p.b < kGrey.b;
                const bool isBlue = p.b > kGrey.b && p.r < kGrey.r;
                ASSERT_FALSE(ox >= right && (isRed || isBlue)) << "past the text at " << ox;
                (ox < boundary ? redLeft : redRight) += isRed ? 1 : 0;
                (ox < boundary ? blueLeft : blueRight) += isBlue ? 1 : 0;
            }
        }
        EXPECT_GT(redLeft, 0);
        EXPECT_EQ(blueLeft, 0);
        if (c.blueRight) {
            EXPECT_EQ(redRight, 0);
            EXPECT_GT(blueRight, 0);
        } else {
            EXPECT_GT(redRight, 0);
            EXPECT_EQ(blueRight, 0);
        }
    }
    EXPECT_NO_GL_ERROR();
}

TEST_F(ekHardwareRendererOGLText, ColourRunsStayInsideTheTextsBitmap)
{
    ClientArrayRecorder recorder;
    const QBVector2T<float> size = m_renderer->getStringSize(L"ab");
    // Parts longer than the text: the runs are cut at the bitmap's right edge.
    m_renderer->drawMultiColorString(10, 40, L"ab", {L"abcdef", L"ghij"},
                                     {Color(1, 0, 0, 1), Color(0, 0, 1, 1)});
    // The first part already reaches the right edge of the bitmap, so the second has no width left
    // and only one batch is recorded.
    ASSERT_EQ(recorder.batches().size(), 1u);
    const DrawBatch& run = recorder.batches()[0];
    ASSERT_EQ(run.positions.size(), 4u);
    ASSERT_EQ(run.texCoords.size(), 8u);
    EXPECT_FLOAT_EQ(run.positions[1].x, 10.0f + size.x);
    // Texture coordinates come in pairs, so index 2 is the horizontal coordinate of corner 1. A
    // text 20 wide in a texture of 32 would end at 0.625, not at 1.
    EXPECT_FLOAT_EQ(run.texCoords[2], size.x / static_cast<float>(powerOfTwoAtLeast(size.x)));

    // Without colours, nothing.
    recorder.clear();
    m_renderer->drawMultiColorString(10, 40, L"ab", {L"a", L"b"}, {});
    EXPECT_TRUE(recorder.batches().empty());
    EXPECT_NO_GL_ERROR();
}

// Runs the same fixture on a renderer that was never initialised, and so has no programs to draw
// with.
class TextWithoutPrograms : public TextRendering {
protected:
    bool initializeRenderer() const override { return false; }
};

TEST_F(TextWithoutPrograms, DrawsNothingAndLogsNothing)
{
    const RgbaImage before = m_target->readColor();
    LogCapture log;
    ClientArrayRecorder recorder;
    m_renderer->drawString(10, 40, L"Text", Color(1, 1, 1, 1));
    m_renderer->drawMultiColorString(10, 40, L"ab", {L"a", L"b"}, {Color(1, 1, 1, 1)});
    EXPECT_TRUE(recorder.batches().empty());
    EXPECT_TRUE(imagesMatch(before, m_target->readColor(), 0));
    EXPECT_TRUE(log.texts().empty());
    // The bitmaps were still rasterised and uploaded.
    std::set<std::pair<int, int>> sizes;
    // The expected count is built as a set because both texts may round to the same sides and then
    // share one texture.
    for (const wchar_t* text : {L"Text", L"ab"}) {
        const QBVector2T<float> size = m_renderer->getStringSize(text);
        sizes.insert({powerOfTwoAtLeast(size.x), powerOfTwoAtLeast(size.y)});
    }
    EXPECT_EQ(m_renderer->getTempTextTextureCount(), static_cast<int>(sizes.size()));
    EXPECT_NO_GL_ERROR();
}

} // namespace
} // namespace tessaline::test
