// The sixteen effect classes on the headless context: each initialises, binds its attributes to
// the fixed locations and stores the locations of the uniforms it names; and the programs compute
// what they are meant to, read back from render targets.

#include "render/gl/GL.h"
#include "support/GLOffscreenTarget.h"
#include "support/GLTestContext.h"
#include <tessaline/effects/KAAThickLineEffect.h>
#include <tessaline/effects/KAAThickStippleLineEffect.h>
#include <tessaline/effects/KDownsampleEffect.h>
#include <tessaline/effects/KGaussianEffect.h>
#include <tessaline/effects/KHTexturedQuadEffect.h>
#include <tessaline/effects/KHorizontalGaussianEffect.h>
#include <tessaline/effects/KImageSmoothTransitionEffect.h>
#include <tessaline/effects/KMirrorBallFinalCompoPassEffect.h>
#include <tessaline/effects/KMirrorBallFirstPassEffect.h>
#include <tessaline/effects/KMirrorBallGlowBalloonEffect.h>
#include <tessaline/effects/KMirrorBallHighlightEffect.h>
#include <tessaline/effects/KMirrorBallPanoBoardEffect.h>
#include <tessaline/effects/KMirrorBallPanoBoardFrameEffect.h>
#include <tessaline/effects/KTextEffect.h>
#include <tessaline/effects/KTexturedQuadEffect.h>
#include <tessaline/effects/KVerticalGaussianEffect.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;

using UniformSlots = std::vector<std::pair<std::string, int>>;

// One row of the catalogue table. The concrete effect types share only KEffect as a base, so the
// two std::function members hide the type and one loop can run the same checks on each row.
// `uniforms` returns its pairs by value, so a snapshot taken before init() does not change when
// init() fills in the locations.
struct EffectClass {
    const char* name;
    // A factory, not an instance: building the table constructs no effect, and each loop iteration
    // owns a fresh object that it can look at before init().
    std::function<std::unique_ptr<KEffect>()> make;
    // Attribute names in location order.
    std::vector<const char*> attributes;
    // Each uniform the class names, with the location it stored.
    std::function<UniformSlots(const KEffect&)> uniforms;
};

// Builds a table row for effect type E. Callers spell out E because it cannot be deduced from a
// lambda passed as a std::function parameter. The typed `uniforms` callback is wrapped in one that
// takes the base class and casts back; the reference form of dynamic_cast throws std::bad_cast if
// a row is ever paired with an object of another type.
template <typename E>
EffectClass effectClass(const char* name, std::vector<const char*> attributes,
                        std::function<UniformSlots(const E&)> uniforms)
{
    // The inner lambda copies `uniforms` because the parameter is gone once this function returns,
    // while the row keeps calling it later.
    return {name, [] { return std::make_unique<E>(); }, std::move(attributes),
            [uniforms](const KEffect& e) { return uniforms(dynamic_cast<const E&>(e)); }};
}

// The table that the catalogue test walks, built anew on each call. KGaussianEffect is left out
// because its getProgram() is expected to stay 0 after init(), which the loop's program check
// would reject; the test handles it separately.
std::vector<EffectClass> effectClasses()
{
    // In these three lists the index is the expected attribute location: "vertexIn" must be at 0
    // and "texCoordIn" or "normalIn" at 1. drawArrays() feeds the same two locations, so
    // reordering an entry here would no longer describe what the draws rely on.
    const std::vector<const char*> position = {"vertexIn"};
    const std::vector<const char*> textured = {"vertexIn", "texCoordIn"};
    const std::vector<const char*> lit = {"vertexIn", "normalIn"};
    return {
        effectClass<KAAThickLineEffect>("KAAThickLineEffect", position,
                                        [](const KAAThickLineEffect& e) -> UniformSlots {
                                            // The strings are looked up in the linked program, so
                                            // they must match the GLSL spelling exactly, not the
                                            // C++ field: "_FilterWidth" has a leading underscore
                                            // that FilterWidthLocation lacks.
                                            return {{"WVP", e.WVPLocation},
                                                    {"WindowInfo", e.WindowInfoLocation},
                                                    {"_FilterWidth", e.FilterWidthLocation},
                                                    {"TotalHalfWidth", e.TotalHalfWidthLocation},
                                                    {"LineSmooth", e.LineSmoothLocation},
                                                    {"LineColor", e.LineColorLocation},
                                                    {"NearPlaneZ", e.NearPlaneZLocation}};
                                        }),
        effectClass<KAAThickStippleLineEffect>("KAAThickStippleLineEffect", position,
                                               [](const KAAThickStippleLineEffect& e) -> UniformSlots {
                                                   // The plain thick line's uniforms plus StippleFactor
                                                   // and StipplePattern. The shared field names let
                                                   // setLineUniforms() serve both classes.
                                                   return {{"WVP", e.WVPLocation},
                                                           {"WindowInfo", e.WindowInfoLocation},
                                                           {"_FilterWidth", e.FilterWidthLocation},
                                                           {"TotalHalfWidth", e.TotalHalfWidthLocation},
                                                           {"StippleFactor", e.StippleFactorLocation},
                                                           {"StipplePattern", e.StipplePatternLocation},
                                                           {"LineSmooth", e.LineSmoothLocation},
                                                           {"LineColor", e.LineColorLocation},
                                                           {"NearPlaneZ", e.NearPlaneZLocation}};
                                               }),
        effectClass<KImageSmoothTransitionEffect>("KImageSmoothTransitionEffect", textured,
                                                  [](const KImageSmoothTransitionEffect& e) -> UniformSlots {
                                                      // No matrix is listed, so the tests hand this
                                                      // program clip-space positions and set only samplers
                                                      // and factors.
                                                      return {{"FadeInTexture", e.FadeInTextureLocation},
                                                              {"FadeOutTexture", e.FadeOutTextureLocation},
                                                              {"BlurStrengthIn", e.BlurStrengthInLocation},
                                                              {"BlurStrengthOut", e.BlurStrengthOutLocation},
                                                              {"BlendFactorIn", e.BlendFactorInLocation},
                                                              {"BlendFactorOut", e.BlendFactorOutLocation}};
                                                  }),
        effectClass<KMirrorBallPanoBoardEffect>(
            "KMirrorBallPanoBoardEffect", textured,
            [](const KMirrorBallPanoBoardEffect& e) -> UniformSlots {
                return {{"WVP", e.WVPLocation}, {"MirrorBallTexture", e.MirrorBallTextureLocation}};
            }),
        effectClass<KMirrorBallPanoBoardFrameEffect>(
            "KMirrorBallPanoBoardFrameEffect", position,
            [](const KMirrorBallPanoBoardFrameEffect& e) -> UniformSlots {
                return {{"WVP", e.WVPLocation}, {"FinalColor", e.FinalColorLocation}};
            }),
        effectClass<KMirrorBallGlowBalloonEffect>("KMirrorBallGlowBalloonEffect", lit,
                                                  [](const KMirrorBallGlowBalloonEffect& e) -> UniformSlots {
                                                      return {{"WVP", e.WVPLocation},
                                                              {"World", e.WorldLocation},
                                                              {"Eye", e.EyeLocation},
                                                              {"Inflate", e.InflateLocation},
                                                              {"GlowColor", e.GlowColorLocation},
                                                              {"GlowStrength", e.GlowStrengthLocation}};
                                                  }),
        effectClass<KMirrorBallHighlightEffect>("KMirrorBallHighlightEffect", lit,
                                                [](const KMirrorBallHighlightEffect& e) -> UniformSlots {
                                                    // "ID" is set as a vec4 for this class, while the
                                                    // first-pass class sets its "ID" as a single float;
                                                    // the shared name does not mean a shared type.
                                                    return {{"WVP", e.WVPLocation},
                                                            {"World", e.WorldLocation},
                                                            {"Eye", e.EyeLocation},
                                                            {"ID", e.IDLocation},
                                                            {"Alpha", e.AlphaLocation},
                                                            {"MirrorBallColor", e.MirrorBallColorLocation},
                                                            {"SpecColor", e.SpecColorLocation},
                                                            {"SpecCoef", e.SpecCoefLocation},
                                                            {"SpecExpon", e.SpecExponLocation},
                                                            {"LightVec", e.LightVecLocation},
                                                            {"GlossyMax", e.GlossyMaxLocation},
                                                            {"GlossyMin", e.GlossyMinLocation},
                                                            {"GlossyDrop", e.GlossyDropLocation}};
                                                }),
        effectClass<KTexturedQuadEffect>(
            "KTexturedQuadEffect", textured,
            [](const KTexturedQuadEffect& e) -> UniformSlots {
                return {{"WVP", e.WVPLocation}, {"QUADTexture", e.QUADTextureLocation}};
            }),
        effectClass<KHTexturedQuadEffect>("KHTexturedQuadEffect", textured,
                                          [](const KHTexturedQuadEffect& e) -> UniformSlots {
                                              // Unlike KTexturedQuadEffect there is no WVP entry.
                                              // If the program did keep an active WVP, the
                                              // catalogue test would report it as active but not
                                              // stored.
                                              return {{"QUADTexture", e.QUADTextureLocation}};
                                          }),
        effectClass<KTextEffect>("KTextEffect", textured,
                                 [](const KTextEffect& e) -> UniformSlots {
                                     return {{"WVP", e.WVPLocation}, {"textTexture", e.textTextureLocation}};
                                 }),
        effectClass<KDownsampleEffect>("KDownsampleEffect", textured,
                                       [](const KDownsampleEffect& e) -> UniformSlots {
                                           return {{"QUADTexture", e.QUADTextureLocation}};
                                       }),
        effectClass<KHorizontalGaussianEffect>("KHorizontalGaussianEffect", textured,
                                               [](const KHorizontalGaussianEffect& e) -> UniformSlots {
                                                   // The horizontal and vertical blurs differ in one
                                                   // name, PixelSizeX against PixelSizeY; the other
                                                   // four uniforms are the same.
                                                   return {{"QUADTexture", e.QUADTextureLocation},
                                                           {"FilterWidth", e.FilterWidthLocation},
                                                           {"FilterWidthScale", e.FilterWidthScaleLocation},
                                                           {"FilterStrength", e.FilterStrengthLocation},
                                                           {"PixelSizeX", e.PixelSizeXLocation}};
                                               }),
        effectClass<KVerticalGaussianEffect>("KVerticalGaussianEffect", textured,
                                             [](const KVerticalGaussianEffect& e) -> UniformSlots {
                                                 return {{"QUADTexture", e.QUADTextureLocation},
                                                         {"FilterWidth", e.FilterWidthLocation},
                                                         {"FilterWidthScale", e.FilterWidthScaleLocation},
                                                         {"FilterStrength", e.FilterStrengthLocation},
                                                         {"PixelSizeY", e.PixelSizeYLocation}};
                                             }),
        effectClass<KMirrorBallFirstPassEffect>("KMirrorBallFirstPassEffect", textured,
                                                [](const KMirrorBallFirstPassEffect& e) -> UniformSlots {
                                                    return {
                                                        {"WVP", e.WVPLocation},
                                                        {"ID", e.IDLocation},
                                                        {"BrightScale", e.BrightScaleLocation},
                                                        {"MirrorBallTexture", e.MirrorBallTextureLocation}};
                                                }),
        effectClass<KMirrorBallFinalCompoPassEffect>(
            "KMirrorBallFinalCompoPassEffect", textured,
            [](const KMirrorBallFinalCompoPassEffect& e) -> UniformSlots {
                return {{"QUADTexture1", e.QUADTexture1Location}, {"QUADTexture2", e.QUADTexture2Location}};
            }),
    };
}

// The names of the program's active uniforms (array uniforms without their "[0]").
std::set<std::string> activeUniforms(unsigned int program)
{
    // A set, because the caller only asks whether a name is present, and the order in which the
    // driver lists uniforms carries no meaning.
    std::set<std::string> names;
    GLint count = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    for (GLint i = 0; i < count; ++i) {
        // Holds names of up to 127 characters plus the terminator; GL cuts a longer one to fit,
        // and the cut name would then not be found in the table.
        char name[128] = {};
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(program, static_cast<GLuint>(i), sizeof name, &length, &size, &type, name);
        // `length` excludes the terminator, so the string is built from exactly the characters GL
        // wrote.
        std::string text(name, static_cast<std::size_t>(length));
        // GL reports an array uniform as "name[0]". Cutting at the bracket gives the bare name,
        // which is the form used in the table.
        if (const auto bracket = text.find('['); bracket != std::string::npos) {
            text.resize(bracket);
        }
        names.insert(text);
    }
    return names;
}

// Adds nothing to GLTest; it gives these tests a suite name of their own on top of the shared
// fixture.
class KEffectCatalogueGLTest : public GLTest {};

// Checks the table against the linked program in both directions: each tabled uniform must hold
// the location GL reports, and each active uniform must be in the table. A uniform added to a
// shader without a stored location therefore fails here, as does a stored location looked up under
// the wrong name.
TEST_F(KEffectCatalogueGLTest, EveryClassInitialisesWithItsAttributesAndUniformLocations)
{
    for (const EffectClass& c : effectClasses()) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<KEffect> effect = c.make();
        // Taken before init() so that the -1 defaults are seen. GL ignores a glUniform call on
        // location -1, whereas a default of 0 could address a real uniform.
        const UniformSlots before = c.uniforms(*effect);
        for (const auto& [name, location] : before) {
            EXPECT_EQ(location, -1) << name << " before init";
        }
        // ASSERT rather than EXPECT: the queries below need a linked program, so a failure here
        // ends the whole test, including the classes still to come.
        ASSERT_TRUE(effect->init());
        const unsigned int program = effect->getProgram();
        ASSERT_NE(program, 0u);
        for (std::size_t i = 0; i < c.attributes.size(); ++i) {
            // An attribute the program does not have gives -1, which never equals an index, so a
            // misspelt or dropped attribute fails as well as a misplaced one.
            EXPECT_EQ(glGetAttribLocation(program, c.attributes[i]), static_cast<GLint>(i))
                << c.attributes[i];
        }
        const std::set<std::string> active = activeUniforms(program);
        std::set<std::string> tabled;
        for (const auto& [name, location] : c.uniforms(*effect)) {
            tabled.insert(name);
            // The driver may drop a uniform that does not reach an output; one it keeps must be
            // the stored location.
            EXPECT_EQ(location, glGetUniformLocation(program, name.c_str())) << name;
            // The comparison above also passes when both sides are -1, as for a uniform the driver
            // dropped. This check rules that out for a name the program does keep.
            if (active.count(name) != 0) {
                EXPECT_NE(location, -1) << name;
            }
        }
        // The reverse direction: walks what the driver kept and looks for it in the table,
        // catching uniforms the class does not store.
        for (const std::string& name : active) {
            EXPECT_EQ(tabled.count(name), 1u) << name << " is active but not stored";
        }
        // Inside the loop, so that an error is reported under the class named by SCOPED_TRACE and
        // does not carry over to the next one.
        EXPECT_NO_GL_ERROR();
    }
    // The exception to the table: init() succeeds although no program is created.
    KGaussianEffect gaussian;
    EXPECT_TRUE(gaussian.init());
    EXPECT_EQ(gaussian.getProgram(), 0u);
}

// Column-major orthographic projection of pixels (0 .. width, 0 .. height) onto the window, depth
// passed through.
std::vector<float> pixelProjection(float width, float height)
{
    // Each group of four is a column, so the translation -1, -1 sits in the last group. For a
    // width of 32, x = 10 becomes 10 * 2/32 - 1 = -0.375, and the viewport maps that back to
    // (-0.375 + 1) * 16 = 10. Test coordinates can thus be read as window pixels, with centres at
    // .5.
    return {2.0f / width, 0, 0, 0, 0, 2.0f / height, 0, 0, 0, 0, 1, 0, -1, -1, 0, 1};
}

// For programs with a WVP or World uniform when the test gives its vertices directly in clip
// space.
const std::vector<float> kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Draws `count` vertices from client arrays: positions (three floats) as attribute 0, and
// `second` (components floats per vertex) as attribute 1 when given.
void drawArrays(GLenum mode, const std::vector<float>& positions, const std::vector<float>& second = {},
                int components = 2)
{
    // With client arrays GL stores only the address and reads the floats at glDrawArrays, so both
    // vectors must outlive that call, and no buffer may be bound to GL_ARRAY_BUFFER or the pointer
    // would be taken as an offset. Temporaries passed as arguments live long enough, since the
    // draw happens inside this function.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, positions.data());
    glEnableVertexAttribArray(0);
    // With no second array, attribute 1 stays disabled and a shader that read it would get one
    // constant value for all vertices. Position-only programs are drawn this way.
    if (!second.empty()) {
        glVertexAttribPointer(1, components, GL_FLOAT, GL_FALSE, 0, second.data());
        glEnableVertexAttribArray(1);
    }
    // The vertex count comes from the positions alone, so `second` must hold at least `components`
    // floats for each of them; a shorter vector would be read past its end.
    glDrawArrays(mode, 0, static_cast<GLsizei>(positions.size() / 3));
    // Attribute arrays are context state. Left enabled, they would keep pointing at vectors that
    // no longer exist when a later draw runs. Disabling attribute 1 when it was never enabled has
    // no effect.
    glDisableVertexAttribArray(0);
    glDisableVertexAttribArray(1);
}

// A quad covering the whole target in clip space, with texture coordinates 0 to 1.
void drawFullQuad(bool withTexCoords = true)
{
    // Strip order: bottom left, bottom right, top left, top right, giving two triangles that share
    // the diagonal. The texture coordinates follow the same order, so t = 0 is at the bottom of
    // the target.
    const std::vector<float> positions = {-1, -1, 0, 1, -1, 0, -1, 1, 0, 1, 1, 0};
    const std::vector<float> texCoords = {0, 0, 1, 0, 0, 1, 1, 1};
    drawArrays(GL_TRIANGLE_STRIP, positions, withTexCoords ? texCoords : std::vector<float>{});
}

// An RGBA8 texture of the given texels (rows bottom-up), nearest filtering, clamped.
class TestTexture {
public:
    // Needs a current context and width * height texels, as glTexImage2D reads that many. It
    // copies them, so the vector may be a temporary.
    TestTexture(int width, int height, const std::vector<RgbaColor>& texels)
    {
        glGenTextures(1, &m_name);
        glBindTexture(GL_TEXTURE_2D, m_name);
        // Also needed for completeness: the default minifying filter uses mipmaps, and a texture
        // with only level 0 would then not be sampled properly. Nearest filtering returns texels
        // unmixed, which lets the tests compare with exact colours.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        // Samples beyond an edge repeat the edge texel. The blur test relies on it: taps that
        // leave the row read black instead of wrapping round to the other end.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // Rows are packed without padding, whatever alignment an earlier upload left set.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    // The context must still be current here. The tests declare their textures as locals, so they
    // are deleted before the test body ends.
    ~TestTexture() { glDeleteTextures(1, &m_name); }
    // The object owns the GL name; a copy would delete the same texture a second time.
    TestTexture(const TestTexture&) = delete;
    TestTexture& operator=(const TestTexture&) = delete;

    // Binds the texture to `unit` and points the sampler at it (the program must be current).
    void bind(int unit, int samplerLocation) const
    {
        // The unit is selected before binding, because glBindTexture acts on the active unit. Unit
        // 0 is selected again at the end so that code which binds without choosing a unit works on
        // a known one.
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        glBindTexture(GL_TEXTURE_2D, m_name);
        // A sampler takes the unit's index, not the texture name or the GL_TEXTURE0 enum. A
        // location of -1 is silently ignored and the sampler stays at its default, unit 0.
        glUniform1i(samplerLocation, unit);
        glActiveTexture(GL_TEXTURE0);
    }
    // Static because it clears whatever 2D texture the unit holds. Tests call it once per unit
    // they used, so no binding leaks into the next case.
    static void unbind(int unit)
    {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        glBindTexture(GL_TEXTURE_2D, 0);
        glActiveTexture(GL_TEXTURE0);
    }

private:
    GLuint m_name = 0;
};

// A framebuffer with two RGBA8 colour textures, both draw buffers.
class TwoColourTarget {
public:
    // Leaves the framebuffer bound and the viewport set to its size. Tests that use this class
    // therefore clear and draw straight after constructing it, with no bind call as for
    // GLOffscreenTarget.
    TwoColourTarget(int width, int height) : m_width(width), m_height(height)
    {
        glGenTextures(2, m_textures);
        for (GLuint texture : m_textures) {
            glBindTexture(GL_TEXTURE_2D, texture);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            // A null pointer allocates storage with undefined contents, so a test must clear
            // before it reads pixels that it did not draw.
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &m_framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_textures[0], 0);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, m_textures[1], 0);
        const GLenum buffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
        // A new framebuffer writes to colour attachment 0 only. This list routes fragment output 0
        // to the first texture and output 1 to the second, and makes glClear clear both.
        glDrawBuffers(2, buffers);
        // Checked while the framebuffer is bound and kept, so complete() needs no GL call. Tests
        // assert it before they draw.
        m_complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glViewport(0, 0, width, height);
    }
    ~TwoColourTarget()
    {
        // Returns to the default framebuffer first, so that later drawing does not depend on an
        // object about to be deleted.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &m_framebuffer);
        glDeleteTextures(2, m_textures);
    }
    // Copying would make two objects delete the same framebuffer and textures.
    TwoColourTarget(const TwoColourTarget&) = delete;
    TwoColourTarget& operator=(const TwoColourTarget&) = delete;

    bool complete() const { return m_complete; }

    // Reads one attachment (0 or 1) of the framebuffer bound at that moment, so this target must
    // still be bound. It changes the read buffer but not the draw buffers, so a test may go on
    // drawing after a read.
    RgbaImage read(int attachment) const
    {
        RgbaImage image(m_width, m_height);
        glReadBuffer(GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(attachment));
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, m_width, m_height, GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
        return image;
    }

private:
    int m_width;
    int m_height;
    GLuint m_textures[2] = {0, 0};
    GLuint m_framebuffer = 0;
    bool m_complete = false;
};

// Clears the colour draw buffers of the bound framebuffer; with a TwoColourTarget bound that means
// both textures. Tests pick a clear colour that differs from the expected result, so that an
// undrawn pixel shows up.
void clearTo(float r, float g, float b, float a)
{
    glClearColor(r, g, b, a);
    glClear(GL_COLOR_BUFFER_BIT);
}

// Sets the thick-line uniforms (the program must be current).
template <typename LineEffect>
void setLineUniforms(const LineEffect& effect, const std::vector<float>& wvp, float width, float height,
                     float totalHalfWidth, float lineSmooth, float nearPlaneZ)
{
    // Works for both line effects because it needs only the location fields they have in common;
    // the stipple tests set their two extra uniforms themselves. GL_FALSE means the matrix is
    // already column-major, as pixelProjection() returns it.
    glUniformMatrix4fv(effect.WVPLocation, 1, GL_FALSE, wvp.data());
    // The window size and its reciprocals in one vector: a 32 x 32 target gives 32, 32, 0.03125,
    // 0.03125. The size must be that of the bound target, or widths in pixels come out wrong.
    glUniform4f(effect.WindowInfoLocation, width, height, 1.0f / width, 1.0f / height);
    glUniform1f(effect.FilterWidthLocation, 1.0f);
    glUniform1f(effect.TotalHalfWidthLocation, totalHalfWidth);
    glUniform1f(effect.LineSmoothLocation, lineSmooth);
    // Stored in eight bits this is 255, 127.5 and 63.75, hence the 255, 128, 64 that
    // hasLineColour() looks for. Change the two together.
    glUniform4f(effect.LineColorLocation, 1.0f, 0.5f, 0.25f, 1.0f);
    glUniform1f(effect.NearPlaneZLocation, nearPlaneZ);
}

bool hasLineColour(RgbaColor c)
{
    return std::abs(c.r - 255) <= 1 && std::abs(c.g - 128) <= 1 && std::abs(c.b - 64) <= 1;
}

// Draws one horizontal line whose rectangle spans 4.5 to 27.5 in x and 4.5 to 15.5 in y, then
// checks the axis, the untouched surroundings, the border itself and the rise of alpha in between.
TEST_F(KEffectCatalogueGLTest, AThickLineIsFullInTheMiddleAndTransparentOnItsBorders)
{
    GLOffscreenTarget target(32, 32);
    ASSERT_TRUE(target.complete());
    target.bind();
    // Opaque black, so that an untouched pixel (alpha 255) differs from a border pixel written
    // with alpha 0.
    clearTo(0, 0, 0, 1);
    KAAThickLineEffect effect;
    ASSERT_TRUE(effect.init());
    effect.beginEffect();
    // Along y = 10 (between rows 9 and 10) from x = 10 to 22, 5.5 pixels beyond it on each side:
    // the borders pass through the pixel centres of rows 4 and 15 and columns 4 and 27.
    setLineUniforms(effect, pixelProjection(32, 32), 32, 32, 5.5f, 0.7f, -1.0f);
    drawArrays(GL_LINES, {10, 10, 0, 22, 10, 0});
    effect.endEffect();
    const RgbaImage image = target.readColor();
    target.unbind();

    // The centres of rows 9 and 10 lie half a pixel either side of the axis, so both must show the
    // line colour at full alpha.
    EXPECT_TRUE(colorsMatch({255, 128, 64, 255}, image.at(16, 9), 1));
    EXPECT_TRUE(colorsMatch({255, 128, 64, 255}, image.at(16, 10), 1));
    // Rows and columns beyond the borders are untouched.
    for (int x = 0; x < 32; ++x) {
        EXPECT_TRUE(colorsMatch({0, 0, 0, 255}, image.at(x, 3), 0)) << x;
        EXPECT_TRUE(colorsMatch({0, 0, 0, 255}, image.at(x, 16), 0)) << x;
    }
    for (int y = 0; y < 32; ++y) {
        EXPECT_TRUE(colorsMatch({0, 0, 0, 255}, image.at(3, y), 0)) << y;
        EXPECT_TRUE(colorsMatch({0, 0, 0, 255}, image.at(28, y), 0)) << y;
    }
    // A pixel centre on a border is written with alpha 0 (on the edges the rasteriser includes);
    // alpha grows towards the middle.
    int borderPixels = 0;
    for (int x = 4; x <= 27; ++x) {
        for (int y : {4, 15}) {
            if (hasLineColour(image.at(x, y))) {
                ++borderPixels;
                EXPECT_EQ(image.at(x, y).a, 0) << x << ", " << y;
            }
        }
    }
    for (int y = 4; y <= 15; ++y) {
        for (int x : {4, 27}) {
            if (hasLineColour(image.at(x, y))) {
                ++borderPixels;
                EXPECT_EQ(image.at(x, y).a, 0) << x << ", " << y;
            }
        }
    }
    EXPECT_GT(borderPixels, 0);
    // Row centres 5.5, 6.5 and 7.5 lie 1, 2 and 3 pixels inside the lower border at 4.5. Alpha
    // must rise strictly between them; from row 7 to row 9 equality is allowed, since it may
    // already have reached its maximum.
    EXPECT_LT(image.at(16, 5).a, image.at(16, 6).a);
    EXPECT_LT(image.at(16, 6).a, image.at(16, 7).a);
    EXPECT_LE(image.at(16, 7).a, image.at(16, 9).a);
}

// Covers the choices made per segment: drop it, cut it at the plane or leave it whole, with
// clipping switched off when NearPlaneZ is 0 or negative.
TEST_F(KEffectCatalogueGLTest, APositiveNearPlaneCutsThickLinesBehindIt)
{
    // Identity WVP: the vertices are clip-space positions with w = 1, so z is compared with
    // -NearPlaneZ directly.
    const struct {
        const char* name;
        std::vector<float> segment;
        // With 0.5, a vertex is behind when z < -0.5. In the "one behind" case the cut is at (-0.5
        // + 0.8) / (0.4 + 0.8) = 0.25 of the length, so x = -0.75 + 0.25 * 1.5 = -0.375, which is
        // window 20, and 2 pixels before that is column 18. An uncut segment starts at window 8
        // and is drawn from column 6.
        float nearPlaneZ;
        // The first column drawn, -1 for none. The segment runs from window x = 8 to 56, and its
        // rectangle starts 2 pixels before its (possibly cut) first end.
        int firstColumn;
    } cases[] = {
        {"both behind", {-0.75f, 0, -0.8f, 0.75f, 0, -0.9f}, 0.5f, -1},
        {"both behind, no clipping at 0", {-0.75f, 0, -0.8f, 0.75f, 0, -0.9f}, 0.0f, 6},
        {"both behind, no clipping below 0", {-0.75f, 0, -0.8f, 0.75f, 0, -0.9f}, -1.0f, 6},
        // Cut where z = -0.5: a quarter of the way along, at x = -0.375 (window 20).
        {"one behind", {-0.75f, 0, -0.8f, 0.75f, 0, 0.4f}, 0.5f, 18},
        {"both in front", {-0.75f, 0, -0.2f, 0.75f, 0, 0.4f}, 0.5f, 6},
    };
    GLOffscreenTarget target(64, 16);
    ASSERT_TRUE(target.complete());
    // One effect serves all the cases. Each pass sets the full set of line uniforms again, because
    // a program keeps its uniform values between draws.
    KAAThickLineEffect effect;
    ASSERT_TRUE(effect.init());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        target.bind();
        clearTo(0, 0, 0, 0);
        effect.beginEffect();
        setLineUniforms(effect, kIdentity, 64, 16, 2.0f, 0.7f, c.nearPlaneZ);
        drawArrays(GL_LINES, c.segment);
        effect.endEffect();
        const RgbaImage image = target.readColor();
        target.unbind();
        int first = -1;
        // The segment lies at clip y = 0, which is window y = 8, so row 8 (centre 8.5) is inside
        // the rectangle. The loop stops at the first hit and leaves -1 if there is none.
        for (int x = 0; x < 64 && first < 0; ++x) {
            if (hasLineColour(image.at(x, 8))) {
                first = x;
            }
        }
        EXPECT_EQ(first, c.firstColumn);
        if (c.firstColumn < 0) {
            // The scan above sees a single row. For a dropped segment the whole target, all 1024
            // pixels, must still hold the clear value.
            EXPECT_EQ(image.countNear({0, 0, 0, 0}, 0), 64 * 16);
        }
    }
}

// Checks that the pattern starts at the extended end of the rectangle and not at the line's first
// vertex, and that the lowest bit comes first.
TEST_F(KEffectCatalogueGLTest, StipplePatternCountsFromTheBasePoint)
{
    GLOffscreenTarget target(64, 32);
    ASSERT_TRUE(target.complete());
    target.bind();
    clearTo(0, 0, 0, 1);
    KAAThickStippleLineEffect effect;
    ASSERT_TRUE(effect.init());
    effect.beginEffect();
    // From x = 8 to 56 along y = 16, 4 pixels beyond: the base point is x = 4.
    setLineUniforms(effect, pixelProjection(64, 32), 64, 32, 4.0f, 0.7f, -1.0f);
    glUniform1i(effect.StippleFactorLocation, 1);
    // The low eight bits are set, so with factor 1 each run of 16 pixels has 8 drawn and then 8
    // left out: columns 4 to 11 are a dash, 12 to 19 a gap.
    glUniform1i(effect.StipplePatternLocation, 0x00FF);
    drawArrays(GL_LINES, {8, 16, 0, 56, 16, 0});
    effect.endEffect();
    const RgbaImage image = target.readColor();
    target.unbind();
    for (int x = 0; x < 64; ++x) {
        // The rectangle runs from 8 - 4 = 4 to 56 + 4 = 60, so 59 is the last column with its
        // centre inside. Column 59 is 55 pixels from the base, 55 % 16 = 7, and so ends the last
        // dash.
        const bool inRectangle = x >= 4 && x <= 59;
        const bool dash = inRectangle && (x - 4) % 16 < 8;
        // Equality instead of a plain expectation, so that a pixel drawn in a gap or outside the
        // rectangle fails just like a missing dash pixel.
        EXPECT_EQ(hasLineColour(image.at(x, 17)), dash) << x;
    }
}

TEST_F(KEffectCatalogueGLTest, StippleFactorStretchesEachBit)
{
    GLOffscreenTarget target(64, 16);
    ASSERT_TRUE(target.complete());
    target.bind();
    clearTo(0, 0, 0, 1);
    KAAThickStippleLineEffect effect;
    ASSERT_TRUE(effect.init());
    effect.beginEffect();
    // Half width 2 puts the base point at x = 4 - 2 = 2 and the far end at 62, the range the loop
    // below covers.
    setLineUniforms(effect, pixelProjection(64, 16), 64, 16, 2.0f, 0.7f, -1.0f);
    // Factor 3, bits 0 and 2 of 0b0101: pixels 0-2 and 6-8 of each 48-pixel run.
    glUniform1i(effect.StippleFactorLocation, 3);
    // Bit n covers pixels 3n to 3n + 2, and 16 bits of 3 pixels make a run of 48. The rectangle is
    // 60 pixels long, so the pattern wraps once: dashes at columns 2-4 and 8-10, then again at
    // 50-52 and 56-58.
    glUniform1i(effect.StipplePatternLocation, 0x5);
    drawArrays(GL_LINES, {4, 8, 0, 60, 8, 0});
    effect.endEffect();
    const RgbaImage image = target.readColor();
    target.unbind();
    for (int x = 2; x < 62; ++x) {
        const int k = (x - 2) % 48;
        const bool dash = k <= 2 || (k >= 6 && k <= 8);
        EXPECT_EQ(hasLineColour(image.at(x, 8)), dash) << x;
    }
}

TEST_F(KEffectCatalogueGLTest, TextAlphaIsRedPlusAFifth)
{
    GLOffscreenTarget target(2, 1);
    ASSERT_TRUE(target.complete());
    target.bind();
    clearTo(0, 0, 1, 1);
    // Both texels have alpha 0, so any alpha in the result must come from the red channel.
    const TestTexture text(2, 1, {{0, 0, 0, 0}, {255, 255, 255, 0}});
    KTextEffect effect;
    ASSERT_TRUE(effect.init());
    effect.beginEffect();
    glUniformMatrix4fv(effect.WVPLocation, 1, GL_FALSE, kIdentity.data());
    text.bind(0, effect.textTextureLocation);
    drawFullQuad();
    effect.endEffect();
    TestTexture::unbind(0);
    const RgbaImage image = target.readColor();
    target.unbind();
    // Red 0 gives alpha 0 + 0.2, stored as 51. For the white texel 1 + 0.2 is clamped to 1, stored
    // as 255. The blue clear colour would show if a pixel had not been drawn.
    EXPECT_TRUE(colorsMatch({0, 0, 0, 51}, image.at(0, 0), 1));
    EXPECT_TRUE(colorsMatch({255, 255, 255, 255}, image.at(1, 0), 0));
}

TEST_F(KEffectCatalogueGLTest, QuadProgramsFlipTOnlyWhereMeantTo)
{
    // Texture row 0 red, row 1 green; the target's bottom row shows row 0 unless t is flipped.
    const TestTexture texture(1, 2, {{255, 0, 0, 255}, {0, 255, 0, 255}});
    const struct {
        const char* name;
        std::function<std::unique_ptr<KEffect>()> make;
        // Called between beginEffect() and endEffect(), since glUniform acts on the current
        // program. Each callback casts to its own class to reach the locations and binds the
        // shared texture to unit 0, which the loop unbinds afterwards.
        std::function<void(KEffect&)> setUniforms;
        // The centre of the lower pixel has t = 0.25, which falls in row 0, red. A program that
        // flips t samples at 0.75 and gets row 1, green, as expected for KTexturedQuadEffect
        // alone.
        RgbaColor bottom;
    } cases[] = {
        {"TexturedQuad",
         [] { return std::make_unique<KTexturedQuadEffect>(); },
         [&](KEffect& e) {
             auto& q = dynamic_cast<KTexturedQuadEffect&>(e);
             glUniformMatrix4fv(q.WVPLocation, 1, GL_FALSE, kIdentity.data());
             texture.bind(0, q.QUADTextureLocation);
         },
         {0, 255, 0, 255}},
        {"HTexturedQuad",
         [] { return std::make_unique<KHTexturedQuadEffect>(); },
         [&](KEffect& e) { texture.bind(0, dynamic_cast<KHTexturedQuadEffect&>(e).QUADTextureLocation); },
         {255, 0, 0, 255}},
        {"MirrorBallPanoBoard",
         [] { return std::make_unique<KMirrorBallPanoBoardEffect>(); },
         [&](KEffect& e) {
             auto& q = dynamic_cast<KMirrorBallPanoBoardEffect&>(e);
             glUniformMatrix4fv(q.WVPLocation, 1, GL_FALSE, kIdentity.data());
             texture.bind(0, q.MirrorBallTextureLocation);
         },
         {255, 0, 0, 255}},
        {"Downsample",
         [] { return std::make_unique<KDownsampleEffect>(); },
         [&](KEffect& e) { texture.bind(0, dynamic_cast<KDownsampleEffect&>(e).QUADTextureLocation); },
         {255, 0, 0, 255}},
    };
    GLOffscreenTarget target(1, 2);
    ASSERT_TRUE(target.complete());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<KEffect> effect = c.make();
        ASSERT_TRUE(effect->init());
        target.bind();
        clearTo(0, 0, 0, 0);
        effect->beginEffect();
        c.setUniforms(*effect);
        drawFullQuad();
        effect->endEffect();
        TestTexture::unbind(0);
        const RgbaImage image = target.readColor();
        target.unbind();
        EXPECT_TRUE(colorsMatch(c.bottom, image.at(0, 0), 0));
    }
}

// Draws the same quad with its normals towards the eye and then away from it, and reads both
// outputs: the first carries the shade, the second the ID uniform unchanged.
TEST_F(KEffectCatalogueGLTest, TheHighlightWritesItsIdentifierIntoTheSecondOutput)
{
    TwoColourTarget target(4, 4);
    ASSERT_TRUE(target.complete());
    KMirrorBallHighlightEffect effect;
    ASSERT_TRUE(effect.init());
    const std::vector<float> positions = {-1, -1, 0, 1, -1, 0, -1, 1, 0, 1, 1, 0};
    for (float normalZ : {1.0f, -1.0f}) {
        SCOPED_TRACE(normalZ);
        // Both attachments are cleared on each pass; otherwise the identifier left by the first
        // pass would hide the discard expected in the second.
        clearTo(0, 0, 0, 0);
        effect.beginEffect();
        glUniformMatrix4fv(effect.WVPLocation, 1, GL_FALSE, kIdentity.data());
        glUniformMatrix4fv(effect.WorldLocation, 1, GL_FALSE, kIdentity.data());
        glUniform3f(effect.EyeLocation, 0, 0, 5);
        glUniform4f(effect.IDLocation, 0.2f, 0.4f, 0.6f, 0.8f);
        glUniform1f(effect.AlphaLocation, 0.6f);
        glUniform4f(effect.MirrorBallColorLocation, 0.5f, 0.5f, 0.5f, 1);
        glUniform4f(effect.SpecColorLocation, 1, 1, 1, 1);
        // With a coefficient of 0 the expected shade has no specular part: 1 * 0.5 + 0.02 = 0.52,
        // and 0.52 * 255 = 132.6, stored as 133. Raising it would change the numbers compared
        // below.
        glUniform1f(effect.SpecCoefLocation, 0.0f);
        glUniform1f(effect.SpecExponLocation, 8.0f);
        glUniform3f(effect.LightVecLocation, 0, 0, 1);
        glUniform1f(effect.GlossyMaxLocation, 1.0f);
        glUniform1f(effect.GlossyMinLocation, 0.0f);
        glUniform1f(effect.GlossyDropLocation, 0.5f);
        // One three-component normal per vertex, so drawArrays() is told 3 instead of its default
        // of 2.
        const std::vector<float> normals = {0, 0, normalZ, 0, 0, normalZ, 0, 0, normalZ, 0, 0, normalZ};
        drawArrays(GL_TRIANGLE_STRIP, positions, normals, 3);
        effect.endEffect();
        const RgbaImage shading = target.read(0);
        const RgbaImage identifier = target.read(1);
        if (normalZ > 0) {
            // Diffuse |dL| = 1 times 0.5, plus 0.02; alpha from Alpha.
            EXPECT_TRUE(colorsMatch({133, 133, 133, 153}, shading.at(1, 2), 1));
            // 0.2, 0.4, 0.6 and 0.8 times 255 are the whole numbers 51, 102, 153 and 204, so the
            // comparison can be exact. All 16 pixels of the 4 x 4 target must carry them.
            EXPECT_EQ(identifier.countNear({51, 102, 153, 204}, 0), 16);
        } else {
            // Facing away from the eye: discarded.
            EXPECT_EQ(identifier.countNear({0, 0, 0, 0}, 0), 16);
        }
    }
}

// Output 0 is the visible ball colour; output 1 is that colour times BrightScale, with the ID in
// alpha. One black and one coloured texel separate the replacement of black from the ordinary
// path.
TEST_F(KEffectCatalogueGLTest, TheFirstPassShowsBlackAsGreyAndWritesBrightnessWithItsIdentifier)
{
    TwoColourTarget target(2, 1);
    ASSERT_TRUE(target.complete());
    // The coloured texel has alpha 0 while the ball is expected to be opaque, which shows that the
    // texture's alpha is not passed on.
    const TestTexture panorama(2, 1, {{0, 0, 0, 255}, {102, 51, 204, 0}});
    KMirrorBallFirstPassEffect effect;
    ASSERT_TRUE(effect.init());
    clearTo(0, 0, 0, 0);
    effect.beginEffect();
    glUniformMatrix4fv(effect.WVPLocation, 1, GL_FALSE, kIdentity.data());
    glUniform1f(effect.IDLocation, 0.4f);
    glUniform1f(effect.BrightScaleLocation, 0.5f);
    panorama.bind(0, effect.MirrorBallTextureLocation);
    drawFullQuad();
    effect.endEffect();
    TestTexture::unbind(0);
    const RgbaImage ball = target.read(0);
    const RgbaImage bright = target.read(1);
    // Black is shown as 0.7 grey, 178.5 in eight bits, and its brightness is half of that, 89.25.
    // So the scaling applies to the replaced colour, not to the black that was sampled. The ID 0.4
    // becomes alpha 102 in both pixels.
    EXPECT_TRUE(colorsMatch({179, 179, 179, 255}, ball.at(0, 0), 1));
    EXPECT_TRUE(colorsMatch({102, 51, 204, 255}, ball.at(1, 0), 0));
    EXPECT_TRUE(colorsMatch({89, 89, 89, 102}, bright.at(0, 0), 1));
    EXPECT_TRUE(colorsMatch({51, 26, 102, 102}, bright.at(1, 0), 1));
}

// G(x, deviation) of the blur.
double gaussian(double x, double deviation)
{
    return (1.0 / std::sqrt(2.0 * 3.141592 * deviation)) * std::exp(-(x * x) / (2.0 * deviation));
}

TEST_F(KEffectCatalogueGLTest, TheGaussianTakesAtMostTwentyTaps)
{
    // One row of 40 texels, white at 20. With FilterWidth 24 (offsets i - 12 are whole texels)
    // the taps i = 0 .. 19 reach texels x - 12 .. x + 7 of output x; taps 20 .. 23 would reach
    // x + 8 .. x + 11 and are not taken, so outputs 9 .. 12 stay black.
    constexpr int kWidth = 40;
    constexpr int kLit = 20;
    std::vector<RgbaColor> texels(kWidth, RgbaColor{0, 0, 0, 255});
    texels[kLit] = {255, 255, 255, 255};
    const TestTexture row(kWidth, 1, texels);
    GLOffscreenTarget target(kWidth, 1);
    ASSERT_TRUE(target.complete());
    KHorizontalGaussianEffect effect;
    ASSERT_TRUE(effect.init());
    target.bind();
    // Red is 0 in the clear colour too, so the black outputs alone would not show that anything
    // was drawn. Clearing alpha to 0 and expecting 255 does.
    clearTo(0, 0, 1, 0);
    effect.beginEffect();
    glUniform1i(effect.FilterWidthLocation, 24);
    glUniform1f(effect.FilterWidthScaleLocation, 1.0f);
    glUniform1f(effect.FilterStrengthLocation, 0.0f);
    // The step between taps is one texel in texture coordinates. The target is as wide as the
    // texture, so each output samples at a texel centre.
    glUniform1f(effect.PixelSizeXLocation, 1.0f / kWidth);
    row.bind(0, effect.QUADTextureLocation);
    drawFullQuad();
    effect.endEffect();
    TestTexture::unbind(0);
    const RgbaImage image = target.readColor();
    target.unbind();

    const double halfBlur = 12.0;
    // 12 * 0.35 = 4.2, squared to 17.64, as gaussian() expects.
    const double deviation = (halfBlur * 0.35) * (halfBlur * 0.35);
    for (int x = 0; x < kWidth; ++x) {
        double sum = 0.0;
        for (int i = 0; i < 20; ++i) {
            // At most one tap per output hits the white texel: i = 32 - x. It must lie in 0 to 19,
            // so only outputs 13 to 32 receive light; output 20 uses i = 12 at distance 0 and is
            // the brightest.
            if (x + i - 12 == kLit) {
                sum += gaussian(i - halfBlur, deviation);
            }
        }
        const int expected = static_cast<int>(std::lround(std::min(sum, 1.0) * 255.0));
        EXPECT_NEAR(image.at(x, 0).r, expected, 1) << x;
        EXPECT_EQ(image.at(x, 0).a, 255) << x;
    }
    // Checked exactly, because the tolerance above is too wide for it: a tap 23 would add only
    // about 0.8 of 255 to output 9, which a tolerance of 1 would let through. Output 13, lit by
    // tap 19, must be above 0, so the cut lies exactly between the two.
    for (int x = 9; x <= 12; ++x) {
        EXPECT_EQ(image.at(x, 0).r, 0) << x;
    }
    EXPECT_GT(image.at(13, 0).r, 0);
}

TEST_F(KEffectCatalogueGLTest, TheCrossFadeWithoutBlurIsThePlainMix)
{
    const std::vector<RgbaColor> in = {
        {200, 0, 40, 255}, {0, 100, 0, 255}, {40, 40, 40, 255}, {255, 255, 0, 255}};
    const std::vector<RgbaColor> out = {
        {0, 200, 80, 255}, {100, 0, 0, 255}, {80, 80, 80, 255}, {0, 0, 255, 255}};
    const TestTexture fadeIn(2, 2, in);
    const TestTexture fadeOut(2, 2, out);
    GLOffscreenTarget target(2, 2);
    ASSERT_TRUE(target.complete());
    KImageSmoothTransitionEffect effect;
    ASSERT_TRUE(effect.init());
    // Draws the fade with one blur strength for both images and returns the pixels. It binds and
    // clears the target itself and unbinds everything at the end, so it can be called again
    // without stale state.
    const auto draw = [&](float blur) {
        target.bind();
        clearTo(0, 0, 0, 0);
        effect.beginEffect();
        fadeIn.bind(0, effect.FadeInTextureLocation);
        fadeOut.bind(1, effect.FadeOutTextureLocation);
        glUniform1f(effect.BlurStrengthInLocation, blur);
        glUniform1f(effect.BlurStrengthOutLocation, blur);
        // The weights add up to 1. For the first pixel that gives red 0.25 * 200 = 50, green 0.75
        // * 200 = 150 and blue 0.25 * 40 + 0.75 * 80 = 70.
        glUniform1f(effect.BlendFactorInLocation, 0.25f);
        glUniform1f(effect.BlendFactorOutLocation, 0.75f);
        drawFullQuad();
        effect.endEffect();
        TestTexture::unbind(0);
        TestTexture::unbind(1);
        const RgbaImage image = target.readColor();
        target.unbind();
        return image;
    };
    const RgbaImage plain = draw(0.0f);
    RgbaImage mix(2, 2);
    for (int i = 0; i < 4; ++i) {
        const auto blend = [](int a, int b) {
            return static_cast<std::uint8_t>(std::lround(0.25 * a + 0.75 * b));
        };
        // Index i runs along the bottom row first, the order in which TestTexture takes its
        // texels, so the expected image lines up with the one read back.
        mix.set(i % 2, i / 2,
                {blend(in[i].r, out[i].r), blend(in[i].g, out[i].g), blend(in[i].b, out[i].b), 255});
    }
    EXPECT_TRUE(imagesMatch(mix, plain, 1));
    // A full blur reaches towards the centre, so the corners change.
    EXPECT_FALSE(imagesMatch(mix, draw(1.0f), 1));
}

TEST_F(KEffectCatalogueGLTest, TheFinalCompositeAddsAndClamps)
{
    const TestTexture first(2, 1, {{100, 200, 0, 0}, {10, 20, 30, 0}});
    const TestTexture second(2, 1, {{100, 100, 50, 0}, {1, 2, 3, 0}});
    GLOffscreenTarget target(2, 1);
    ASSERT_TRUE(target.complete());
    KMirrorBallFinalCompoPassEffect effect;
    ASSERT_TRUE(effect.init());
    target.bind();
    clearTo(0, 0, 0, 0);
    effect.beginEffect();
    first.bind(0, effect.QUADTexture1Location);
    // The two samplers need different units; both on unit 0 would add one image to itself.
    second.bind(1, effect.QUADTexture2Location);
    drawFullQuad();
    effect.endEffect();
    TestTexture::unbind(0);
    TestTexture::unbind(1);
    const RgbaImage image = target.readColor();
    target.unbind();
    // Green is 200 + 100 = 300, clamped to 255, while the other sums stay in range. Alpha is
    // expected to be 255 although both inputs have 0.
    EXPECT_TRUE(colorsMatch({200, 255, 50, 255}, image.at(0, 0), 1));
    EXPECT_TRUE(colorsMatch({11, 22, 33, 255}, image.at(1, 0), 1));
}

TEST_F(KEffectCatalogueGLTest, TheGlowIsBrightestAtTheRimAndTheFrameIsOneColour)
{
    GLOffscreenTarget target(2, 1);
    ASSERT_TRUE(target.complete());
    KMirrorBallGlowBalloonEffect glow;
    ASSERT_TRUE(glow.init());
    target.bind();
    clearTo(0, 0, 0, 0);
    glow.beginEffect();
    glUniformMatrix4fv(glow.WVPLocation, 1, GL_FALSE, kIdentity.data());
    glUniformMatrix4fv(glow.WorldLocation, 1, GL_FALSE, kIdentity.data());
    // Far away on the z axis, so the direction to the eye is almost +z over the whole quad and the
    // two normals give nearly the extreme cases.
    glUniform3f(glow.EyeLocation, 0, 0, 100);
    glUniform1f(glow.InflateLocation, 0.0f);
    glUniform4f(glow.GlowColorLocation, 1, 1, 0, 1);
    glUniform1f(glow.GlowStrengthLocation, 1.0f);
    // Left half faces the eye (no glow), right half is seen edge-on (full glow).
    const std::vector<float> positions = {-1, -1, 0, 0, -1, 0, -1, 1, 0, 0, 1, 0,
                                          0,  -1, 0, 1, -1, 0, 0,  1, 0, 1, 1, 0};
    // The right half's normal points to -x, so from the eye it is seen at a grazing angle.
    const std::vector<float> normals = {0,  0, 1, 0,  0, 1, 0,  0, 1, 0,  0, 1,
                                        -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0};
    // Set up by hand instead of through drawArrays(), because two strips are drawn from one pair
    // of arrays. A single strip of eight vertices would add joining triangles, one of them over
    // the left half with mixed normals.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, positions.data());
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 0, normals.data());
    glEnableVertexAttribArray(1);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDrawArrays(GL_TRIANGLE_STRIP, 4, 4);
    glDisableVertexAttribArray(0);
    glDisableVertexAttribArray(1);
    glow.endEffect();
    RgbaImage image = target.readColor();
    EXPECT_TRUE(colorsMatch({0, 0, 0, 0}, image.at(0, 0), 1));
    // At the right pixel's centre, x = 0.5, the cosine between the normal and the direction to the
    // eye is about 0.005, not quite 0, hence the wider tolerance of 2. On the left the expected
    // alpha is 0 too, so the glow scales alpha along with the colour.
    EXPECT_TRUE(colorsMatch({255, 255, 0, 255}, image.at(1, 0), 2));

    KMirrorBallPanoBoardFrameEffect frame;
    ASSERT_TRUE(frame.init());
    // The target is still bound from the glow part; clearing removes that result so the count
    // below sees only the frame's pixels.
    clearTo(0, 0, 0, 0);
    frame.beginEffect();
    glUniformMatrix4fv(frame.WVPLocation, 1, GL_FALSE, kIdentity.data());
    glUniform4f(frame.FinalColorLocation, 0.2f, 0.4f, 0.6f, 0.8f);
    // This program has only a position attribute, so no texture coordinates are supplied.
    drawFullQuad(false);
    frame.endEffect();
    image = target.readColor();
    target.unbind();
    // Both pixels of the 2 x 1 target must hold FinalColor exactly, alpha included.
    EXPECT_EQ(image.countNear({51, 102, 153, 204}, 0), 2);
}

} // namespace
} // namespace tessaline::test
