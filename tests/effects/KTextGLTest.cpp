// Text textures on the headless context: measuring, the font request that reaches the text
// library, the texture's texels and orientation, and the logged failures.

#include "render/gl/GL.h"
#include "support/GLTestContext.h"
#include "support/LogCapture.h"
#include <tessaline/effects/KText.h>

#include <text/Gdi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tessaline::test {
namespace {

using Marvane::Tessaline::SDK::Engine::KText;

// Drives KText against the real text library and a live GL context, so results are read back from
// both and not from KText alone. The usual order is to construct, choose a font with setFont, then
// measure with getStringSize or draw with drawStringToTexture. The size measured for a string is
// the size expected of its texture, which ties the two calls together. Textures returned by
// drawStringToTexture belong to the test, which deletes them by name. Failure paths are checked by
// the returned value together with the captured log text.
class KTextGLTest : public GLTest {};

// Asks the text library what the handle stands for, so the tests see the request that arrived
// there and not the arguments given to setFont.
Gdi::LOGFONTW describedFont(const KText& text)
{
    // Zeroed first, so if GetObjectW fails the caller compares against zeros and an empty face
    // name, not indeterminate memory.
    Gdi::LOGFONTW font{};
    EXPECT_EQ(Gdi::GetObjectW(text.getFontHandle(), sizeof font, &font), static_cast<int>(sizeof font));
    return font;
}

struct TextureImage {
    int width = 0;
    int height = 0;
    // Rows from t = 0 up, four bytes per texel.
    std::vector<std::uint8_t> texels;
};

// Takes the size from GL itself, so it also works for a texture of width 0. It leaves texture 0
// bound and the pack alignment at 1.
TextureImage readTexture(unsigned int texture)
{
    TextureImage image;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &image.width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &image.height);
    // The cast comes first so that the whole product is computed in size_t.
    image.texels.resize(static_cast<std::size_t>(image.width) * image.height * 4);
    // With an alignment of 8, rows of odd width would get 4 bytes of padding and overrun the
    // buffer, which allows exactly width * 4 bytes per row.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return image;
}

TEST_F(KTextGLTest, TheEmptyStringMeasuresTheOverhangByTheFontHeight)
{
    KText text(nullptr);
    ASSERT_TRUE(text.setFont(L"DejaVu Sans", 20, false));
    const Gdi::TEXTMETRICW& metrics = text.getTextMetrics();
    EXPECT_GT(metrics.tmHeight, 0);
    // Starting at -1 shows that the call wrote both values, even where the overhang is 0.
    int width = -1;
    int height = -1;
    EXPECT_TRUE(text.getStringSize(L"", width, height));
    EXPECT_EQ(width, metrics.tmOverhang);
    EXPECT_EQ(height, metrics.tmHeight);
    EXPECT_TRUE(text.getStringSize(L"Hello", width, height));
    EXPECT_GT(width, 0);
    EXPECT_EQ(height, metrics.tmHeight);
}

TEST_F(KTextGLTest, TheFontRequestCarriesHeightWeightQualityAndAFaceNameOfAtMost31Characters)
{
    // The face name field holds 32 characters including the terminator, so 31 survive: "DejaVu
    // Sans Mono " is 17, leaving room for the 14 letters A to N.
    const std::wstring family40 = L"DejaVu Sans Mono ABCDEFGHIJKLMNOPQRSTUVW";
    ASSERT_EQ(family40.size(), 40u);
    KText text(nullptr);
    text.setFont(family40, 18, true);
    ASSERT_NE(text.getFontHandle(), nullptr);
    Gdi::LOGFONTW font = describedFont(text);
    EXPECT_EQ(std::wstring(font.lfFaceName), family40.substr(0, 31));
    EXPECT_EQ(font.lfHeight, 18);
    // The bold flag picks the weight: true gives 700 here, false gives 400 below.
    EXPECT_EQ(font.lfWeight, 700);
    EXPECT_EQ(font.lfQuality, 2);
    EXPECT_EQ(font.lfItalic, 0);
    EXPECT_EQ(font.lfWidth, 0);

    // A negative height must arrive with its sign: the text library takes it as character height,
    // a positive one as cell height. Calling setFont on the same object also shows that the new
    // font replaces the first.
    ASSERT_TRUE(text.setFont(L"DejaVu Sans", -14, false));
    font = describedFont(text);
    EXPECT_EQ(std::wstring(font.lfFaceName), L"DejaVu Sans");
    EXPECT_EQ(font.lfHeight, -14);
    EXPECT_EQ(font.lfWeight, 400);
}

TEST_F(KTextGLTest, BoldTextIsWiderThanRegular)
{
    KText regular(nullptr);
    KText bold(nullptr);
    ASSERT_TRUE(regular.setFont(L"DejaVu Sans", 20, false));
    ASSERT_TRUE(bold.setFont(L"DejaVu Sans", 20, true));
    int regularWidth = 0;
    int boldWidth = 0;
    int height = 0;
    ASSERT_TRUE(regular.getStringSize(L"Scan position 12", regularWidth, height));
    ASSERT_TRUE(bold.getStringSize(L"Scan position 12", boldWidth, height));
    EXPECT_GT(boldWidth, regularWidth);
}

TEST_F(KTextGLTest, ATextTextureIsGreyWithAlphaZeroAndUprightRowsFromTheBottom)
{
    KText text(nullptr);
    ASSERT_TRUE(text.setFont(L"DejaVu Sans", 24, false));
    int width = 0;
    int height = 0;
    // Measured before drawing, as the expected texture size.
    ASSERT_TRUE(text.getStringSize(L"TT", width, height));
    const unsigned int texture = text.drawStringToTexture(L"TT");
    ASSERT_NE(texture, 0u);
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    // Drawing must leave no texture bound.
    EXPECT_EQ(bound, 0);

    const TextureImage image = readTexture(texture);
    EXPECT_EQ(image.width, width);
    EXPECT_EQ(image.height, height);
    int lit = 0;
    std::vector<int> inkPerRow(static_cast<std::size_t>(image.height), 0);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* texel = &image.texels[(static_cast<std::size_t>(y) * image.width + x) * 4];
            // ASSERT, not EXPECT, so a wrong image stops at its first bad texel instead of
            // reporting thousands.
            ASSERT_EQ(texel[0], texel[1]) << x << ", " << y;
            ASSERT_EQ(texel[0], texel[2]) << x << ", " << y;
            ASSERT_EQ(texel[3], 0) << x << ", " << y;
            // Only texels brighter than half count as lit, while the row sums below also take in
            // the faint edges of the glyphs.
            lit += texel[0] > 128 ? 1 : 0;
            inkPerRow[static_cast<std::size_t>(y)] += texel[0];
        }
    }
    // An all-black texture would pass the grey and alpha checks above, so this proves that
    // something was drawn.
    EXPECT_GT(lit, 20);
    // The crossbars of "TT" carry the most ink; rows are stored bottom-up (t = 0 is the bottom of
    // the text), so they lie in the upper half of the rows.
    const auto heaviest = std::max_element(inkPerRow.begin(), inkPerRow.end()) - inkPerRow.begin();
    // For a height of 28 the heaviest row must have index 15 or more. A texture stored top-down
    // would put the crossbars in the low rows and fail.
    EXPECT_GT(heaviest, image.height / 2);

    GLint parameter = 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    for (const auto& [name, expected] :
         std::vector<std::pair<GLenum, GLint>>{{GL_TEXTURE_MIN_FILTER, GL_LINEAR},
                                               {GL_TEXTURE_MAG_FILTER, GL_LINEAR},
                                               {GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE},
                                               {GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE}}) {
        // GL's own defaults are a mipmapped minification filter and repeat wrapping, so those
        // three values hold only if they were set for this texture. Linear magnification is the
        // default anyway.
        glGetTexParameteriv(GL_TEXTURE_2D, name, &parameter);
        EXPECT_EQ(parameter, expected) << name;
    }
    GLint format = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    EXPECT_EQ(format, GL_RGBA8);
    glBindTexture(GL_TEXTURE_2D, 0);
    // The caller's to delete.
    GLuint name = texture;
    glDeleteTextures(1, &name);
}

TEST_F(KTextGLTest, AHostsUnpackStateDoesNotReachTheUpload)
{
    KText text(nullptr);
    ASSERT_TRUE(text.setFont(L"DejaVu Sans", 16, false));
    // Drawn under the unpack state as it stands, as the reference for the second texture.
    const unsigned int plain = text.drawStringToTexture(L"Ab");
    // If the upload used these, GL would step 3 texels from row to row and start one texel in,
    // giving a skewed image.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 3);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 1);
    const unsigned int withHostState = text.drawStringToTexture(L"Ab");
    GLint rowLength = 0;
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
    // The host's value must still be in place after the call, not reset to 0.
    EXPECT_EQ(rowLength, 3);
    // Back to GL's defaults, so later uploads on this context are not affected.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    EXPECT_EQ(readTexture(plain).texels, readTexture(withHostState).texels);
    const GLuint names[2] = {plain, withHostState};
    glDeleteTextures(2, names);
}

TEST_F(KTextGLTest, AFontThatCannotBeMadeKeepsThePreviousOne)
{
    KText text(nullptr);
    ASSERT_TRUE(text.setFont(L"DejaVu Sans", 16, false));
    const Gdi::HFONT before = text.getFontHandle();
    // Started after the successful setFont, so the exact list below holds only what the failing
    // call logs.
    LogCapture log;
    // Beyond the largest size the text library makes.
    EXPECT_FALSE(text.setFont(L"DejaVu Sans", 100000, false));
    EXPECT_EQ(log.texts(),
              (std::vector<std::wstring>{L"Error --> ekHardwareRenderer::setFont()",
                                         L"Error --> ekHardwareRenderer::setFont() SelectObject "}));
    EXPECT_EQ(text.getFontHandle(), before);
    // Equal handles alone would not show that the font still exists; describing it does, and gives
    // the old height of 16.
    EXPECT_EQ(describedFont(text).lfHeight, 16);
    int width = 0;
    int height = 0;
    // Measuring still works, so the failed request left a usable font selected.
    EXPECT_TRUE(text.getStringSize(L"still measured", width, height));
    EXPECT_GT(width, 0);
}

TEST_F(KTextGLTest, TheEmptyStringStillGivesATextureAndLogsTheMissingBitmap)
{
    KText text(nullptr);
    ASSERT_TRUE(text.setFont(L"DejaVu Sans", 16, false));
    LogCapture log;
    const unsigned int texture = text.drawStringToTexture(L"");
    EXPECT_NE(texture, 0u);
    // Both messages come from one call: drawing goes on after the bitmap fails and still returns a
    // texture name.
    EXPECT_TRUE(log.contains(L"Error -> drawString() Cannot Create DIB Section"));
    EXPECT_TRUE(log.contains(L"Error -> drawString() SelectObject Failed"));
    EXPECT_EQ(readTexture(texture).width, 0);
    GLuint name = texture;
    glDeleteTextures(1, &name);
}

TEST_F(KTextGLTest, WithoutAMemoryContextNothingIsMeasuredOrDrawn)
{
    // Must exist before the KText, because the first message is logged by the constructor.
    LogCapture log;
    // A handle that names no device context makes CreateCompatibleDC fail.
    KText text(reinterpret_cast<Gdi::HDC>(std::uintptr_t{0xDEAD0000}));
    EXPECT_EQ(log.count(L"Error --> KText::KText(): expected a device context, got a handle the text library "
                        L"does not know; no text can be drawn"),
              1u);
    EXPECT_FALSE(text.setFont(L"DejaVu Sans", 16, false));
    // Starting at 7 shows that a failed measurement writes zeros and does not leave the caller's
    // values alone.
    int width = 7;
    int height = 7;
    EXPECT_FALSE(text.getStringSize(L"text", width, height));
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    EXPECT_EQ(text.drawStringToTexture(L"text"), 0u);
    // These counts cover everything logged since the capture began, across all the calls above.
    EXPECT_EQ(log.count(L"Error --> ekHardwareRenderer::setFont() SelectObject "), 1u);
    EXPECT_EQ(log.count(L"Error --> ekHardwareRenderer::getStringSize()"), 2u);
}

} // namespace
} // namespace tessaline::test
