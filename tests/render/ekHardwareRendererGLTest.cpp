// The renderer's own parts: registries, destruction order, materials, the texture-unit counter,
// the font and text measurement. They run on the OpenGL renderer, the one implementation.

#include "render/RendererTestSupport.h"
#include "render/gl/GL.h"
#include "support/LogCapture.h"
#include <tessaline/core/ekSkinSet.h>
#include <tessaline/render/ekHardwareRenderer.h>
#include <tessaline/render/ekMaterial.h>

#include <text/Gdi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessaline::test {
namespace {

using ekHardwareRendererRegistry = RendererGLTest;

// The registry is an insertion-ordered list in which a name need not be unique. A name look-up
// walks it from the front, and removal by name deletes the matches at once and closes the gaps
// they leave.
TEST_F(ekHardwareRendererRegistry, KeepsDuplicatesFindsTheFirstAndRemovesEveryOneOfAName)
{
    // The renderer takes these raw pointers over: removeShader deletes the matching ones, and what
    // is left goes with the renderer in TearDown. The test must therefore neither delete them nor
    // read through first or second once they are removed; the pointers are only compared.
    auto* first = new RecordingProgram(L"Shared", &m_destroyed);
    auto* other = new RecordingProgram(L"Other", &m_destroyed);
    auto* second = new RecordingProgram(L"Shared", &m_destroyed);
    EXPECT_TRUE(m_renderer->addShader(first));
    EXPECT_TRUE(m_renderer->addShader(other));
    EXPECT_TRUE(m_renderer->addShader(second));
    ASSERT_EQ(m_renderer->shaderSize(), 3);
    EXPECT_EQ(m_renderer->getShader(L"Shared"), first);
    // With the duplicate hidden behind the first entry for name look-ups, its index is the way to
    // reach it.
    EXPECT_EQ(m_renderer->getShader(2), second);
    // Exact, case-sensitive, whole-string comparison.
    EXPECT_EQ(m_renderer->getShader(L"shared"), nullptr);
    EXPECT_EQ(m_renderer->getShader(L"Share"), nullptr);

    // The return value is the number of entries removed, so an unknown name gives 0 and leaves
    // both the list and the objects alone.
    EXPECT_EQ(m_renderer->removeShader(L"Missing"), 0);
    EXPECT_EQ(m_renderer->shaderSize(), 3);
    EXPECT_TRUE(m_destroyed.empty());

    EXPECT_EQ(m_renderer->removeShader(L"Shared"), 2);
    // Both entries log the same text, so this shows that two were destroyed but not which of them
    // went first.
    EXPECT_EQ(m_destroyed, (DestructionLog{L"program Shared", L"program Shared"}));
    ASSERT_EQ(m_renderer->shaderSize(), 1);
    // The survivor moves from index 1 to index 0, so an index obtained before a removal may name
    // another entry, or none, afterwards.
    EXPECT_EQ(m_renderer->getShader(0), other);
    EXPECT_EQ(m_renderer->getShader(L"Shared"), nullptr);
}

TEST_F(ekHardwareRendererRegistry, IndicesOutsideTheRegistriesGiveNull)
{
    m_renderer->addShader(new RecordingProgram(L"P", &m_destroyed));
    m_renderer->registerTexture(new RecordingTexture(L"T", &m_destroyed));
    // One entry per registry makes 0 the only valid index. The value 1 equals the size and catches
    // an off-by-one bound, and -1 catches a check that tests the upper bound alone.
    for (int index : {-1, 1, 1000}) {
        EXPECT_EQ(m_renderer->getShader(index), nullptr) << index;
        EXPECT_EQ(m_renderer->getTexture(index), nullptr) << index;
    }
    EXPECT_NE(m_renderer->getShader(0), nullptr);
    EXPECT_NE(m_renderer->getTexture(0), nullptr);
    EXPECT_EQ(m_renderer->getTexture(L"T"), m_renderer->getTexture(0));
    EXPECT_EQ(m_renderer->getTexture(L"t"), nullptr);
}

TEST_F(ekHardwareRendererRegistry, NullEntriesAreKeptAndMatchNoName)
{
    // A null entry still counts towards the size, so a look-up or removal has to step over it
    // before asking for a name. Both nulls are still registered when TearDown destroys the
    // renderer, so destruction must cope with them too.
    m_renderer->addShader(nullptr);
    m_renderer->registerTexture(nullptr);
    EXPECT_EQ(m_renderer->shaderSize(), 1);
    EXPECT_EQ(m_renderer->getShader(L""), nullptr);
    EXPECT_EQ(m_renderer->getTexture(L""), nullptr);
    EXPECT_EQ(m_renderer->removeShader(L""), 0);
    EXPECT_EQ(m_renderer->shaderSize(), 1);
}

TEST_F(ekHardwareRendererRegistry, DestructionDeletesProgramsTexturesTargetsTextTexturesThenTheNormalTexture)
{
    // The kinds are registered interleaved on purpose, so that the log can only come out grouped
    // by kind if the destructor imposes that order. R1 is registered first yet destroyed fifth,
    // while T1 and T2 keep their registration order within their group.
    m_renderer->registerRenderTarget(new RecordingTarget(L"R1", &m_destroyed));
    m_renderer->registerTexture(new RecordingTexture(L"T1", &m_destroyed));
    m_renderer->addShader(new RecordingProgram(L"P1", &m_destroyed));
    m_renderer->setNormalTexture(new RecordingTexture(L"Normal Tex", &m_destroyed));
    m_renderer->addTempTextTexture(new RecordingTexture(L"", &m_destroyed));
    m_renderer->registerTexture(new RecordingTexture(L"T2", &m_destroyed));
    m_renderer->addShader(new RecordingProgram(L"P2", &m_destroyed));
    // Materials do not write to the log, so this one takes part in the destruction without its
    // position being checked.
    m_renderer->createMaterial(L"M", true);
    // Destroying the renderer here lets the log be read inside the test; the reset in TearDown
    // then finds an empty pointer and does nothing.
    m_renderer.reset();
    EXPECT_EQ(m_destroyed, (DestructionLog{L"program P1", L"program P2", L"texture T1", L"texture T2",
                                           L"target R1", L"texture ", L"texture Normal Tex"}));
}

TEST_F(ekHardwareRendererRegistry, MaterialsAreRegisteredOnlyWhenManaged)
{
    ekMaterial* unmanaged = m_renderer->createMaterial(L"Loose", false);
    ASSERT_NE(unmanaged, nullptr);
    EXPECT_EQ(unmanaged->getMaterialName(), L"Loose");
    EXPECT_EQ(m_renderer->materialSize(), 0);
    // An unmanaged material belongs to the caller, which has to delete it. The managed one below
    // must not be deleted here, because the registry still holds it.
    delete unmanaged;

    ekMaterial* managed = m_renderer->createMaterial(L"Kept", true);
    ASSERT_NE(managed, nullptr);
    EXPECT_EQ(managed->getMaterialName(), L"Kept");
    EXPECT_EQ(m_renderer->materialSize(), 1);
}

using ekHardwareRendererTextureUnits = RendererGLTest;

TEST_F(ekHardwareRendererTextureUnits, NestedBindsPairAndTheCounterStaysWithinTheContextsUnits)
{
    // The limit depends on the GL implementation, so it is read from the context rather than
    // written as a constant. It must exceed 1 for the two nested binds below to succeed.
    GLint units = 0;
    glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &units);
    ASSERT_GT(units, 1);
    EXPECT_EQ(m_renderer->getTextureUnitLimit(), units);
    EXPECT_EQ(m_renderer->getTextureUnit(), 0);

    // Two binds and one unbind leave one unit taken.
    EXPECT_TRUE(m_renderer->incrementActiveTextureUnit());
    EXPECT_TRUE(m_renderer->incrementActiveTextureUnit());
    EXPECT_TRUE(m_renderer->decrementActiveTextureUnit());
    EXPECT_EQ(m_renderer->getTextureUnit(), 1);

    // The counter stands at 1 here, so a context with 32 units would take 31 more increments to
    // fill. The assertion inside the loop also ends the test if an increment is refused, since the
    // counter would then stop advancing and the loop would not finish.
    LogCapture log;
    while (m_renderer->getTextureUnit() < units) {
        ASSERT_TRUE(m_renderer->incrementActiveTextureUnit());
    }
    EXPECT_TRUE(log.texts().empty());
    // A refused increment leaves the counter at the limit and logs one line; the successful ones
    // before it logged nothing.
    EXPECT_FALSE(m_renderer->incrementActiveTextureUnit());
    EXPECT_EQ(m_renderer->getTextureUnit(), units);
    const std::wstring limit = std::to_wstring(units);
    EXPECT_EQ(log.texts(),
              (std::vector<std::wstring>{
                  L"Error --> ekHardwareRenderer::incrementActiveTextureUnit(): expected a free texture "
                  L"unit below " +
                  limit + L", got " + limit}));

    // Emptying the capture leaves the comparison at the end with the underflow message alone.
    log.clear();
    while (m_renderer->getTextureUnit() > 0) {
        ASSERT_TRUE(m_renderer->decrementActiveTextureUnit());
    }
    EXPECT_FALSE(m_renderer->decrementActiveTextureUnit());
    EXPECT_EQ(m_renderer->getTextureUnit(), 0);
    EXPECT_EQ(log.texts(),
              (std::vector<std::wstring>{L"Error --> ekHardwareRenderer::decrementActiveTextureUnit(): "
                                         L"expected a bound texture unit, got 0"}));
}

using ekHardwareRendererFont = RendererGLTest;

TEST_F(ekHardwareRendererFont, ConstructionSelectsTheSkinSetsFamilyAtSixteenPixelsBold)
{
    // No setFont call comes first: the constructor alone has to leave a usable font, its
    // description and its metrics behind.
    const ekFontDescription& font = m_renderer->getFontDescription();
    EXPECT_EQ(font.family, ekSkinSet::instance().fontFamily());
    EXPECT_EQ(font.size, 16);
    EXPECT_EQ(font.flags, 1u);
    EXPECT_NE(m_renderer->getFontHandle(), nullptr);
    // A positive height asks for the cell height.
    EXPECT_EQ(m_renderer->getTextMetrics().tmHeight, 16);
    EXPECT_EQ(m_renderer->getTextMetrics().tmWeight, 700);
}

TEST_F(ekHardwareRendererFont, TheSameDescriptionBuildsNothingAndANewOneReleasesTheOldFont)
{
    const Gdi::HFONT constructed = m_renderer->getFontHandle();
    const std::wstring family = m_renderer->getFontDescription().family;
    LogCapture log;
    // These values equal the ones the constructor selected, so the call must keep the existing
    // handle.
    m_renderer->setFont(family, 16, 1);
    EXPECT_EQ(m_renderer->getFontHandle(), constructed);

    m_renderer->setFont(family, 12, 16);
    EXPECT_NE(m_renderer->getFontHandle(), constructed);
    EXPECT_EQ(m_renderer->getFontDescription().size, 12);
    EXPECT_EQ(m_renderer->getFontDescription().flags, 16u);
    // The old font was deleted, so deleting it again fails.
    EXPECT_EQ(Gdi::DeleteObject(constructed), 0);

    // Repeating the new description shows that setFont compares with the most recent request, not
    // with the constructor's.
    const Gdi::HFONT rebuilt = m_renderer->getFontHandle();
    m_renderer->setFont(family, 12, 16);
    EXPECT_EQ(m_renderer->getFontHandle(), rebuilt);
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(ekHardwareRendererFont, StyleFlagsGiveWeightItalicUnderlineAndStrikeOut)
{
    // The flags are independent bits: 1 sets weight 700, 2 italic, 4 underline and 16 strike-out,
    // while 8 changes none of these metrics. The last row combines them, 23 = 16 + 4 + 2 + 1.
    const struct {
        unsigned int flags;
        int weight;
        bool italic;
        bool underlined;
        bool struckOut;
    } cases[] = {
        {0, 400, false, false, false}, {1, 700, false, false, false}, {2, 400, true, false, false},
        {4, 400, false, true, false},  {8, 400, false, false, false}, {16, 400, false, false, true},
        {23, 700, true, true, true},
    };
    for (const auto& c : cases) {
        m_renderer->setFont(L"DejaVu Sans", 12, c.flags);
        const Gdi::TEXTMETRICW& metrics = m_renderer->getTextMetrics();
        EXPECT_EQ(metrics.tmHeight, 12) << "flags " << c.flags;
        EXPECT_EQ(metrics.tmWeight, c.weight) << "flags " << c.flags;
        EXPECT_EQ(metrics.tmItalic != 0, c.italic) << "flags " << c.flags;
        EXPECT_EQ(metrics.tmUnderlined != 0, c.underlined) << "flags " << c.flags;
        EXPECT_EQ(metrics.tmStruckOut != 0, c.struckOut) << "flags " << c.flags;
    }
}

// The renderer's measurement against the text library's own, through a context and font made
// here with the same description.
TEST_F(ekHardwareRendererFont, StringSizeIsTheTextExtentInTheCurrentFont)
{
    // The description built by hand below has to match this call: size 20 becomes lfHeight 20 and
    // flag 1 becomes the bold weight. Its other fields stay zero, so no further style is
    // requested.
    m_renderer->setFont(L"DejaVu Sans", 20, 1);
    Gdi::HDC dc = Gdi::CreateCompatibleDC(nullptr);
    ASSERT_NE(dc, nullptr);
    Gdi::LOGFONTW description{};
    description.lfHeight = 20;
    description.lfWeight = Gdi::FW_BOLD;
    std::wcscpy(description.lfFaceName, L"DejaVu Sans");
    Gdi::HFONT font = Gdi::CreateFontIndirectW(&description);
    ASSERT_NE(font, nullptr);
    // The extents are measured with whatever font the context has selected, so this must come
    // before the loop.
    ASSERT_NE(Gdi::SelectObject(dc, font), nullptr);

    for (const std::wstring text : {L"Hello", L"Wide text, 12.5 m", L"x"}) {
        Gdi::SIZE expected{};
        ASSERT_NE(Gdi::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &expected), 0);
        ASSERT_GT(expected.cx, 0);
        const QBVector2T<float> size = m_renderer->getStringSize(text);
        // The overhang is added once per string, not per character, and only to the width.
        EXPECT_EQ(size.x, static_cast<float>(expected.cx + m_renderer->getTextMetrics().tmOverhang));
        EXPECT_EQ(size.y, static_cast<float>(expected.cy));
    }
    EXPECT_EQ(m_renderer->getStringSize(L"").x, 0.0f);
    EXPECT_EQ(m_renderer->getStringSize(L"").y, 20.0f);

    // The context goes first because the font is still selected into it, and GDI does not allow a
    // selected font to be deleted.
    Gdi::DeleteDC(dc);
    Gdi::DeleteObject(font);
}

TEST_F(ekHardwareRendererFont, LongFamilyNamesAreCutToTheFaceNameField)
{
    // 40 characters: the first 31 reach the text library, which falls back to a default face.
    const std::wstring family(40, L'q');
    LogCapture log;
    m_renderer->setFont(family, 14, 0);
    // Only the name passed to the text library is cut; the stored description keeps all 40
    // characters, so it still equals the family that was asked for.
    EXPECT_EQ(m_renderer->getFontDescription().family, family);
    EXPECT_NE(m_renderer->getFontHandle(), nullptr);
    // The fallback face still honours the requested height, and the shortening is not logged.
    EXPECT_EQ(m_renderer->getTextMetrics().tmHeight, 14);
    EXPECT_TRUE(log.texts().empty());
}

} // namespace
} // namespace tessaline::test
