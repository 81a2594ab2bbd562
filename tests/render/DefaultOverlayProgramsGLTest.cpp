// The default overlay, light and lighting-pass programs as the renderer registers them, each
// drawing one full-target quad over uniform input textures: the colour each writes (within one
// step of 1/255), what each discards, and the depth the depth-write program writes.

#include "render/DeferredTargetTestSupport.h"
#include "render/RendererTestSupport.h"
#include "render/gl/GL.h"
#include "support/GLImageCompare.h"
#include "support/GLOffscreenTarget.h"
#include <tessaline/render/ekHardwareTexture.h>
#include <tessaline/render/ekImage.h>
#include <tessaline/render/gl/ekHardwareShaderOGL.h>

#include <common/QBProjection.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tessaline::test {
namespace {

// 0.2 is exactly 51 of 255. A pixel that still reads 51 in its four channels was not written,
// which is how a discard is told from a pass that writes black.
const Float4 kClear = {0.2f, 0.2f, 0.2f, 0.2f};

using Texture = std::unique_ptr<ekHardwareTexture>;
using Samplers = std::vector<std::pair<const char*, ekHardwareTexture*>>;

// What the quad carries besides its texture coordinate 0 ((0, 0) to (1, 1) over the target).
struct Quad {
    // White leaves the result unchanged in programs that multiply by the vertex colour; the tests
    // that look at the tint set another one.
    Float4 vertexColour = {1, 1, 1, 1};
    // Sent as the GL normal. The pano cases use it as the direction that picks a cube face.
    QBVector3T<float> normal{0, 0, 1};
    // A generic attribute fed with the texture coordinate too.
    const char* coordinateAttribute = nullptr;
};

Rgba8 rgbaOf(const RgbaColor& c)
{
    return {c.r, c.g, c.b, c.a};
}

// Alpha is scaled as well, so an expected colour of half the light also has half the alpha.
Float4 scaled(const Float4& c, float f)
{
    return {c[0] * f, c[1] * f, c[2] * f, c[3] * f};
}

Float4 times(const Float4& a, const Float4& b)
{
    return {a[0] * b[0], a[1] * b[1], a[2] * b[2], a[3] * b[3]};
}

// The sum is not clamped. In the Phong case halfway to unlit, blue is 0.5 * 1.12 + 0.5 * 0.6 =
// 0.86; clamping the 1.12 first would give 0.8.
Float4 plus(const Float4& a, const Float4& b)
{
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2], a[3] + b[3]};
}

class DefaultOverlayPrograms : public RendererGLTest {
protected:
    void SetUp() override
    {
        RendererGLTest::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so the failure has to be
        // checked here before the renderer is used.
        if (HasFatalFailure()) {
            return;
        }
        // Initialising makes the default programs available to getShader(), which program() relies
        // on.
        ASSERT_TRUE(m_renderer->initialize());
    }

    ekHardwareShaderOGL& program(const wchar_t* name)
    {
        // The renderer hands out its general shader type. The cast gives the OpenGL class, whose
        // uniform and sampler setters the tests call.
        auto* found = dynamic_cast<ekHardwareShaderOGL*>(m_renderer->getShader(name));
        EXPECT_NE(found, nullptr);
        return *found;
    }

    // A 2 x 2 texture of one colour: code 4 (8-bit) or 24 (float).
    Texture uniformTexture(const Float4& colour, int code = 24)
    {
        // The default float code keeps 0.5 exact, where a byte could only hold 127 or 128. The
        // encoded normals and depths below rely on that to decode to exactly 0.
        ekImage image;
        unsigned char* pixels = image.create(code, 2, 2, 1, 1, 1);
        for (int i = 0; i < 4; ++i) {
            // A float texel takes 16 bytes (four floats) and a byte texel 4. The four texels are
            // written one after another without row padding.
            if (code == 24) {
                std::memcpy(pixels + i * 16, colour.data(), 16);
            } else {
                const Rgba8 bytes = toRgba8(colour);
                std::memcpy(pixels + i * 4, bytes.data(), 4);
            }
        }
        image.setName(L"Test Input");
        // The image is destroyed on return while the texture lives on, so the texels must have
        // been taken over by the end of this call.
        return Texture(m_renderer->createTexture(&image, nearestClampSampler(), false));
    }

    // Texels as bytes; one row makes a 1-D texture.
    Texture byteTexture(int width, int height, const std::vector<Rgba8>& texels)
    {
        ekImage image;
        unsigned char* pixels = image.create(4, width, height, 1, 1, 1);
        // The size copied comes from the vector, so it has to hold exactly width x height texels
        // or the copy misses or overruns the image.
        std::memcpy(pixels, texels.data(), texels.size() * 4);
        image.setName(L"Test Input");
        return Texture(m_renderer->createTexture(&image, nearestClampSampler(), false));
    }

    // Draws the quad with the program into a fresh width x height RGBA8 target cleared to kClear.
    RgbaImage drawQuad(ekHardwareShaderOGL& shader, const Samplers& samplers,
                       const std::function<void()>& uniforms, const Quad& quad = {}, int width = 1,
                       int height = 1)
    {
        GLOffscreenTarget target(width, height);
        EXPECT_TRUE(target.complete());
        target.bind();
        glClearColor(kClear[0], kClear[1], kClear[2], kClear[3]);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // With depth test and blending off, the pixel read back is what the program wrote and not
        // a mix with the clear colour.
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // Positions from 0 to 1 span the target, so a vertex position equals its texture
        // coordinate. In a 1 x 1 target the only pixel centre is at (0.5, 0.5).
        glOrtho(0, 1, 0, 1, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        drawQuadHere(shader, samplers, uniforms, quad);
        // The pixels are read while the target is still bound and before it is destroyed at the
        // end of the function.
        RgbaImage image = target.readColor();
        target.unbind();
        return image;
    }

    // Draws into whatever target and matrices are current and sets neither, so a caller with its
    // own target, such as the test of the three targets, has to prepare both first.
    void drawQuadHere(ekHardwareShaderOGL& shader, const Samplers& samplers,
                      const std::function<void()>& uniforms, const Quad& quad)
    {
        // The program has to be in use before the samplers and uniforms are set, and it stays in
        // use until the quad is drawn.
        EXPECT_TRUE(shader.beginUse());
        // A sampler the program does not read (the directional pass needs no depth) is refused;
        // the pixels show whether the others were bound.
        for (const auto& [name, texture] : samplers) {
            shader.setSampler(name, texture, true);
        }
        // A null callback arrives as an empty std::function, and calling that would throw.
        if (uniforms) {
            uniforms();
        }
        GLint coordinate = -1;
        if (quad.coordinateAttribute != nullptr) {
            coordinate = shader.getAttributeLocation(quad.coordinateAttribute);
            // Location 0 is ruled out as well as -1: in compatibility GL, generic attribute 0
            // stands for the vertex position, so writing it between glBegin and glEnd would emit a
            // vertex of its own.
            EXPECT_GT(coordinate, 0) << quad.coordinateAttribute;
        }
        // Colour and normal are current GL state, so setting them once before glBegin covers the
        // four vertices.
        glColor4f(quad.vertexColour[0], quad.vertexColour[1], quad.vertexColour[2], quad.vertexColour[3]);
        glNormal3f(quad.normal.x, quad.normal.y, quad.normal.z);
        glBegin(GL_QUADS);
        for (const auto& [u, v] : {std::pair{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}}) {
            // glVertex2f emits the vertex with the values current at that moment, so both
            // coordinates have to be set before it.
            glTexCoord2f(u, v);
            if (coordinate > 0) {
                glVertexAttrib2f(static_cast<GLuint>(coordinate), u, v);
            }
            glVertex2f(u, v);
        }
        glEnd();
        shader.endUse();
    }
};

TEST_F(DefaultOverlayPrograms, TexturedOverlayPrograms)
{
    // These values are whole bytes (204, 102, 51 and 153), so the 8-bit texture stores them
    // without rounding.
    const Float4 texel = {0.8f, 0.4f, 0.2f, 0.6f};
    const Texture plain = uniformTexture(texel, 4);
    const Texture ramp = byteTexture(2, 1, {{255, 0, 0, 255}, {0, 0, 255, 255}});
    const Texture cyan = uniformTexture({0, 1, 1, 1}, 4);
    // Blue 252 is three steps below full. The discard test must be narrow enough to keep this
    // colour while it drops exact cyan.
    const Texture nearlyCyan = byteTexture(2, 2, std::vector<Rgba8>(4, Rgba8{0, 255, 252, 255}));
    const Texture white = uniformTexture({1, 1, 1, 1}, 4);
    // Text as GDI draws it: coverage 1 - max(red, alpha) = 0.6 at brightness 0, green 0.8 at 1.
    const Texture text = uniformTexture({0.2f, 0.8f, 0.0f, 0.4f}, 4);
    ASSERT_TRUE(plain && ramp && cyan && nearlyCyan && white && text);
    // Green is halved, so a program that ignores the vertex colour gives a visibly different
    // result.
    const Quad tinted{{1.0f, 0.5f, 1.0f, 1.0f}, {0, 0, 1}, nullptr};

    struct Case {
        const char* name;
        const wchar_t* program;
        Samplers samplers;
        // The callback gets the shader as a parameter because the table is built before the loop
        // looks up each case's program.
        std::function<void(ekHardwareShaderOGL&)> uniforms;
        Quad quad;
        // When set, the pixel must still hold the clear colour, and the field below is ignored.
        bool discarded;
        Float4 colour;
    };
    // The texture is white, so the result is the cube face's colour alone. The six faces have six
    // different colours, from (1, 0.5, 0.5) for +x to (0.5, 1, 0.5) for -y, so a wrong face shows.
    // The callback copies cubeColours because it runs after this helper has returned.
    const auto pano = [&](const char* name, QBVector3T<float> direction, int cubeColours, Float4 colour) {
        return Case{name,
                    L"ekPanoShader",
                    {{"tex0", white.get()}},
                    [cubeColours](ekHardwareShaderOGL& s) { s.setInt("useCubeColors", cubeColours); },
                    Quad{{1, 1, 1, 1}, direction, nullptr},
                    false,
                    colour};
    };
    // The text colour's red, green and blue pass unchanged, and coverage scales its alpha alone:
    // 0.8 * 0.6 = 0.48 at brightness 0. Brightness mixes the two coverages, so 0.5 gives (0.6 +
    // 0.8) / 2 = 0.7.
    const auto textCase = [&](const char* name, float brightness, float coverage) {
        return Case{name,
                    L"Text Shader",
                    {{"tex", text.get()}},
                    [brightness](ekHardwareShaderOGL& s) {
                        s.setVector4("textColor", QBVector4T<float>(0.1f, 0.9f, 0.5f, 0.8f));
                        s.setFloat("brightnessUniform", brightness);
                    },
                    Quad{},
                    false,
                    Float4{0.1f, 0.9f, 0.5f, 0.8f * coverage}};
    };
    const std::vector<Case> cases = {
        {"flat texture", L"Flat Texture Shader", {{"tex", plain.get()}}, nullptr, Quad{}, false, texel},
        {"light icon tinted by the vertex colour",
         L"ekLightIconShader",
         {{"tex", plain.get()}},
         nullptr,
         tinted,
         false,
         times(texel, tinted.vertexColour)},
        {"light icon: pure cyan discarded",
         L"ekLightIconShader",
         {{"tex", cyan.get()}},
         nullptr,
         tinted,
         true,
         {}},
        {"light icon: (0, 1, 0.99) kept",
         L"ekLightIconShader",
         {{"tex", nearlyCyan.get()}},
         nullptr,
         tinted,
         false,
         {0, 0.5f, 252 / 255.0f, 1}},
        {"icon v2: colour times texture at its own coordinates",
         L"Icon Shader v2",
         {{"tex", plain.get()}},
         [](ekHardwareShaderOGL& s) { s.setVector4("color", QBVector4T<float>(0.5f, 1.0f, 1.0f, 1.0f)); },
         Quad{{1, 1, 1, 1}, {0, 0, 1}, "uvCoords"},
         false,
         times(texel, {0.5f, 1, 1, 1})},
        textCase("text, brightness 0: 1 - max(red, alpha)", 0.0f, 0.6f),
        textCase("text, brightness 1: green", 1.0f, 0.8f),
        textCase("text, brightness 0.5: between", 0.5f, 0.7f),
        pano("pano without cube colours", {1, 0, 0}, 0, {1, 1, 1, 1}),
        pano("pano (1, 1, 0): the tie goes to x", {1, 1, 0}, 1, {1, 0.5f, 0.5f, 1}),
        pano("pano (0, 1, 1): the tie goes to z", {0, 1, 1}, 1, {1, 0.5f, 1, 1}),
        pano("pano -x", {-1, 0.5f, 0}, 1, {1, 1, 0.5f, 1}),
        pano("pano -z", {0, 0.5f, -1}, 1, {0.5f, 0.5f, 1, 1}),
        pano("pano +y", {0.5f, 1, 0}, 1, {0.5f, 1, 1, 1}),
        pano("pano -y", {0, -1, 0.5f}, 1, {0.5f, 1, 0.5f, 1}),
    };
    // The ramp along the first coordinate: s = 0.25 and 0.75 at the two pixels' centres.
    const RgbaImage ramped = drawQuad(program(L"Ramp Shader"), {{"tex", ramp.get()}}, nullptr, Quad{}, 2, 1);
    // The comparison is exact: nearest sampling at 0.25 and 0.75 hits the centres of the two
    // texels, so nothing is blended.
    EXPECT_EQ(rgbaOf(ramped.at(0, 0)), (Rgba8{255, 0, 0, 255}));
    EXPECT_EQ(rgbaOf(ramped.at(1, 0)), (Rgba8{0, 0, 255, 255}));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ekHardwareShaderOGL& shader = program(c.program);
        const RgbaImage image = drawQuad(
            shader, c.samplers,
            [&] {
                if (c.uniforms) {
                    c.uniforms(shader);
                }
            },
            c.quad);
        const Rgba8 colour = rgbaOf(image.at(0, 0));
        if (c.discarded) {
            // Exact as well, since a discarded pixel keeps the clear colour untouched.
            EXPECT_EQ(colour, toRgba8(kClear));
        } else {
            EXPECT_TRUE(rgbaNear(c.colour, colour));
        }
    }
    EXPECT_NO_GL_ERROR();
}

// The deferred light passes over a pixel whose world point is the origin: texture coordinate
// (0.5, 0.5), depth 0.5 and the identity as inverse matrix.
TEST_F(DefaultOverlayPrograms, DeferredLightPasses)
{
    const Float4 base = {0.8f, 0.6f, 0.4f, 1.0f};
    // Green is halved so that a pass which leaves out the light's colour fails: base times light
    // is (0.8, 0.3, 0.4, 1).
    const Float4 lightColour = {1.0f, 0.5f, 1.0f, 1.0f};
    const Texture colour = uniformTexture(base);
    // The normal (0, 0, 1), mapped to colour components.
    const Texture normal = uniformTexture({0.5f, 0.5f, 1.0f, 1.0f});
    const Texture material = uniformTexture({0, 0, 0, 0});
    // Depth 0.5 maps to 2 * 0.5 - 1 = 0, as do both texture coordinates, which puts the point at
    // the origin under the identity matrix.
    const Texture depth = uniformTexture({0.5f, 0, 0, 1});
    ASSERT_TRUE(colour && normal && material && depth);
    // These passes read depth from tex3. The deferred directional program below reads it from tex2
    // and has the material in tex3.
    const Samplers targets = {{"tex0", colour.get()}, {"tex1", normal.get()}, {"tex3", depth.get()}};

    struct Case {
        const char* name;
        const wchar_t* program;
        std::function<void(ekHardwareShaderOGL&)> uniforms;
        Float4 colour;
    };
    // The direction points from the light towards the surface, so it is negated against the normal
    // (0, 0, 1): (0, -0.6, -0.8) gives cosine 0.8, and (0, 0, 1) comes from behind.
    const auto directional = [&](QBVector3T<float> direction) {
        return [=](ekHardwareShaderOGL& s) {
            s.setVector4("lightColor", QBVector4T<float>(lightColour[0], lightColour[1], lightColour[2], 1));
            s.setVector3("lightDirection", direction);
        };
    };
    // The light stands straight above the point, so the cosine is 1 and only the falloff shows:
    // height 2 with radius 4 gives 1 - 2 / 4 = 0.5. Height 5 would give -0.25 and must end at 0.
    const auto omni = [&](float height, float radius) {
        return [=](ekHardwareShaderOGL& s) {
            s.setVector3("lightPos", QBVector3T<float>(0, 0, height));
            s.setVector4("lightColor", QBVector4T<float>(lightColour[0], lightColour[1], lightColour[2], 1));
            s.setFloat("invLightRadius", 1.0f / radius);
        };
    };
    // A spot 2 above the point, its axis tilted so that the point lies at cosine `a` off it.
    const auto spot = [&](float a, float inner, float outer) {
        return [=](ekHardwareShaderOGL& s) {
            s.setVector3("lightPos", QBVector3T<float>(0, 0, 2));
            s.setVector4("lightColor", QBVector4T<float>(lightColour[0], lightColour[1], lightColour[2], 1));
            // The axis has length 1 for an `a` from -1 to 1. The point lies in direction (0, 0,
            // -1) from the light, so its dot product with the axis is `a`.
            s.setVector3("lightDirection", QBVector3T<float>(0, std::sqrt(1 - a * a), -a));
            // Both cone values are cosines in spite of their names. The expected light is (a -
            // inner) / (inner - outer), limited to 0 to 1: for 0.95, 0.9 and 0.8 that is 0.05 /
            // 0.1 = 0.5, and for 0.85 it is negative, so 0.
            s.setFloat("innerConeAngle", inner);
            s.setFloat("outerConeAngle", outer);
        };
    };
    const Float4 lit = times(base, lightColour);
    // The cases with nothing expect zeros, not the clear colour: these passes write black with
    // alpha 0 and do not discard the pixel.
    const std::vector<Case> cases = {
        {"directional, head on", L"ekDirShader", directional({0, 0, -1}), lit},
        {"directional, at cosine 0.8", L"ekDirShader", directional({0, -0.6f, -0.8f}), scaled(lit, 0.8f)},
        {"directional, from behind: nothing", L"ekDirShader", directional({0, 0, 1}), {0, 0, 0, 0}},
        {"omni at half its radius", L"ekOmniShader", omni(2, 4), scaled(lit, 0.5f)},
        {"omni at its radius: nothing", L"ekOmniShader", omni(4, 4), {0, 0, 0, 0}},
        {"omni beyond its radius: nothing", L"ekOmniShader", omni(5, 4), {0, 0, 0, 0}},
        {"spot on its axis", L"ekSpotShader", spot(1.0f, 0.9f, 0.8f), lit},
        {"spot halfway from the inner cone", L"ekSpotShader", spot(0.95f, 0.9f, 0.8f), scaled(lit, 0.5f)},
        {"spot exactly on the inner cone: nothing", L"ekSpotShader", spot(0.9f, 0.9f, 0.8f), {0, 0, 0, 0}},
        {"spot outside the inner cone: nothing", L"ekSpotShader", spot(0.85f, 0.9f, 0.8f), {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ekHardwareShaderOGL& shader = program(c.program);
        const RgbaImage image = drawQuad(shader, targets, [&] {
            // Set anew for each case because the cases run several programs, and a uniform belongs
            // to one program.
            shader.setMatrix4("invMat", QBProjection());
            c.uniforms(shader);
        });
        EXPECT_TRUE(rgbaNear(c.colour, rgbaOf(image.at(0, 0))));
    }
    EXPECT_NO_GL_ERROR();
}

// The directional light of the deferred renderer: point-cloud pixels (material above 0.99) take
// their normal as stored and the light's direction made positive.
TEST_F(DefaultOverlayPrograms, DirectionalLightShaderDeferred)
{
    // Alpha is 0.5 on purpose: it shows that the pass writes 1 and does not hand on the texture's
    // alpha.
    const Float4 base = {0.8f, 0.6f, 0.4f, 0.5f};
    const Texture colour = uniformTexture(base);
    // Its length is about 0.92, not 1. The expected 0.44 comes from the raw values, so a program
    // that normalised them would miss it.
    const Texture storedNormal = uniformTexture({0.2f, 0.4f, 0.8f, 1.0f});
    const Texture pointCloud = uniformTexture({1, 1, 1, 1});
    const Texture surface = uniformTexture({0.5f, 0.5f, 0.5f, 1});
    const Texture depthHalf = uniformTexture({0.5f, 0, 0, 1});
    const Texture depthFar = uniformTexture({1.0f, 0, 0, 1});
    ASSERT_TRUE(colour && storedNormal && pointCloud && surface && depthHalf && depthFar);

    struct Case {
        const char* name;
        // Plain pointers into the textures above, which own them and outlive the table.
        ekHardwareTexture* material;
        ekHardwareTexture* depth;
        int useLighting;
        int edge;
        int skyBox;
        Float4 colour;
    };
    // |(0.6, -0.8, 0)| . (0.2, 0.4, 0.8) = 0.44; the light's colour is (1, 0.5, 1).
    const Float4 lightColour = {1, 0.5f, 1, 1};
    // The lit point-cloud pixel is this times 0.44 times the light: (0.352, 0.132, 0.176). Edge
    // lighting uses 1 - 0.44 = 0.56 instead.
    const Float4 opaque = {base[0], base[1], base[2], 1};
    // Surface pixels: the stored normal decodes to (-0.6, -0.2, 0.6) / |.|, and only point-cloud
    // pixels are lit, so diff stays 1.
    const std::vector<Case> cases = {
        {"point-cloud pixel lit", pointCloud.get(), depthHalf.get(), 1, 0, 0,
         times(scaled(opaque, 0.44f), lightColour)},
        {"point-cloud pixel, edge lighting", pointCloud.get(), depthHalf.get(), 1, 1, 0,
         times(scaled(opaque, 0.56f), lightColour)},
        {"point-cloud pixel, lighting off", pointCloud.get(), depthHalf.get(), 0, 0, 0,
         times(opaque, lightColour)},
        {"surface pixel: not lit", surface.get(), depthHalf.get(), 1, 0, 0, times(opaque, lightColour)},
        {"background without sky box: the vertex colour",
         pointCloud.get(),
         depthFar.get(),
         1,
         0,
         0,
         {0.3f, 0.6f, 0.9f, 1.0f}},
        {"background with sky box: shaded", pointCloud.get(), depthFar.get(), 1, 0, 1,
         times(scaled(opaque, 0.44f), lightColour)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ekHardwareShaderOGL& shader = program(L"ekDirectionalLightShaderDeferred");
        const Samplers samplers = {
            {"tex0", colour.get()}, {"tex1", storedNormal.get()}, {"tex2", c.depth}, {"tex3", c.material}};
        const RgbaImage image = drawQuad(
            shader, samplers,
            [&] {
                shader.setMatrix4("invMat", QBProjection());
                // The negative y matters: the plain dot product would be 0.12 - 0.32 = -0.2, while
                // the direction made positive gives 0.12 + 0.32 = 0.44.
                shader.setVector3("lightDirection", QBVector3T<float>(0.6f, -0.8f, 0));
                // This program takes the light's colour as three components, where the other light
                // passes take four.
                shader.setVector3("lightColor", QBVector3T<float>(1, 0.5f, 1));
                shader.setInt("useLighting", c.useLighting);
                shader.setInt("edgeShader", c.edge);
                shader.setInt("useSkyBox", c.skyBox);
            },
            Quad{{0.3f, 0.6f, 0.9f, 1.0f}, {0, 0, 1}, nullptr});
        // The pass writes alpha 1.
        Float4 expected = c.colour;
        expected[3] = 1.0f;
        EXPECT_TRUE(rgbaNear(expected, rgbaOf(image.at(0, 0))));
    }
    EXPECT_NO_GL_ERROR();
}

// The two screen-space lighting passes of the point buffers. The eye is far along the normal, so
// the fade term dot(to eye, normal) is 1 up to 1e-6 at every pixel.
TEST_F(DefaultOverlayPrograms, PointCloudLightingPasses)
{
    const Float4 base = {0.4f, 0.2f, 0.6f, 1.0f};
    const Texture colour = uniformTexture(base);
    const Texture normal = uniformTexture({0.5f, 0.5f, 1.0f, 1.0f});
    const Texture material = uniformTexture({1, 1, 1, 1});
    const Texture depthHalf = uniformTexture({0.5f, 0, 0, 1});
    const Texture depthFar = uniformTexture({1.0f, 0, 0, 1});
    ASSERT_TRUE(colour && normal && material && depthHalf && depthFar);
    const Float4 lightColour = {1.0f, 0.5f, 1.0f, 1.0f};
    const Float4 lit = times(base, lightColour);
    // Blue at the bottom and red at the top, so a gradient drawn upside down swaps the two
    // channels.
    const Float4 bottom = {0, 0, 1, 1};
    const Float4 top = {1, 0, 0, 1};

    // An empty {} in the table means these defaults: lit, without edge lighting, single-sided.
    struct Settings {
        int lighting = 1;
        int edge = 0;
        int edgeMode = 1;
        int doubleSided = 0;
    };
    struct Case {
        const char* name;
        const wchar_t* program;
        QBVector3T<float> lightDirection;
        Settings first;
        // Takes part only when transition is 1; the result then moves from the first settings to
        // these by factor.
        Settings second;
        int transition;
        float factor;
        Float4 colour;
    };
    const QBVector3T<float> headOn(0, 0, -1);
    const QBVector3T<float> slanted(0, -0.6f, -0.8f);
    // The cosine is -1 here. Single-sided lighting stops at the floor of 0.4, and double-sided
    // lighting takes it as 1.
    const QBVector3T<float> behind(0, 0, 1);
    const Settings off{0, 0, 1, 0};
    const Settings edge{1, 1, 1, 0};
    // Edge mode 2 also fades by how far the surface turns from the eye. The fade term is 1 here,
    // so nothing is left.
    const Settings fadingEdge{1, 1, 2, 0};
    const Settings twoSided{1, 0, 1, 1};
    // Phong: the reflected light (0, -0.6, 0.8) meets the eye at cosine 0.8, to the power 2.
    const Float4 specular = scaled(lightColour, 0.64f);
    // With lighting off the two programs differ: the first still multiplies by the light's colour
    // (lit), the Phong one gives the plain base. The quarter transition mixes 0.8 * 0.75 + 1 *
    // 0.25 = 0.85 of lit.
    const std::vector<Case> cases = {
        {"head on", L"point cloud shader", headOn, {}, {}, 0, 0, lit},
        {"at cosine 0.8", L"point cloud shader", slanted, {}, {}, 0, 0, scaled(lit, 0.8f)},
        {"from behind: at least 0.4", L"point cloud shader", behind, {}, {}, 0, 0, scaled(lit, 0.4f)},
        {"from behind, double-sided", L"point cloud shader", behind, twoSided, {}, 0, 0, lit},
        {"lighting off", L"point cloud shader", slanted, off, {}, 0, 0, lit},
        {"edge lighting: 1 - 0.8", L"point cloud shader", slanted, edge, {}, 0, 0, scaled(lit, 0.2f)},
        {"fading edge lighting facing the eye: nothing",
         L"point cloud shader",
         slanted,
         fadingEdge,
         {},
         0,
         0,
         {0, 0, 0, 0}},
        {"transition a quarter from lit to unlit",
         L"point cloud shader",
         slanted,
         {},
         off,
         1,
         0.25f,
         scaled(lit, 0.8f * 0.75f + 0.25f)},
        {"Phong: diffuse and specular",
         L"point cloud Phong shader",
         slanted,
         {},
         {},
         0,
         0,
         plus(scaled(lit, 0.8f), specular)},
        {"Phong: from behind, no specular, at least 0.4",
         L"point cloud Phong shader",
         behind,
         {},
         {},
         0,
         0,
         scaled(lit, 0.4f)},
        {"Phong: lighting off", L"point cloud Phong shader", slanted, off, {}, 0, 0, base},
        {"Phong: edge lighting drops the specular",
         L"point cloud Phong shader",
         slanted,
         edge,
         {},
         0,
         0,
         scaled(lit, 0.2f)},
        {"Phong: fading edge facing the eye: nothing",
         L"point cloud Phong shader",
         slanted,
         fadingEdge,
         {},
         0,
         0,
         {0, 0, 0, 0}},
        {"Phong: transition halfway to unlit",
         L"point cloud Phong shader",
         slanted,
         {},
         off,
         1,
         0.5f,
         plus(scaled(plus(scaled(lit, 0.8f), specular), 0.5f), scaled(base, 0.5f))},
    };
    // Sets the full list of uniforms each time: they keep their values in the program between
    // draws, and one program serves several cases, so one left out would carry over from the case
    // before.
    const auto setUniforms = [&](ekHardwareShaderOGL& s, const QBVector3T<float>& direction,
                                 const Settings& a, const Settings& b, int transition, float factor) {
        s.setMatrix4("invMat", QBProjection());
        s.setVector4("lightColor", QBVector4T<float>(lightColour[0], lightColour[1], lightColour[2], 1));
        s.setVector3("lightDirection", direction);
        s.setVector3("camPos", QBVector3T<float>(0, 0, 1.0e6f));
        // The exponent behind the expected specular: 0.8 to the power 2 is 0.64.
        s.setFloat("specularShiness", 2.0f);
        s.setInt("useLighting", a.lighting);
        s.setInt("edgeLighting", a.edge);
        s.setInt("edgeLightingMode", a.edgeMode);
        s.setInt("doubleSided", a.doubleSided);
        s.setInt("useLighting2", b.lighting);
        s.setInt("edgeLighting2", b.edge);
        s.setInt("edgeLightingMode2", b.edgeMode);
        s.setInt("doubleSided2", b.doubleSided);
        // Width 1 and height 4 match the target of the background draw below, where the gradient
        // divides by the height. The 1 x 1 cases are no background, so the gradient does not reach
        // their colour.
        s.setVector4("screenDims", QBVector4T<float>(1, 4, 0, 0));
        s.setVector4("topColor", QBVector4T<float>(top[0], top[1], top[2], top[3]));
        s.setVector4("botColor", QBVector4T<float>(bottom[0], bottom[1], bottom[2], bottom[3]));
        s.setInt("transitionMode", transition);
        s.setFloat("interpFactor4VS", factor);
    };
    const Quad quad{{1, 1, 1, 1}, {0, 0, 1}, "texCoordIn"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ekHardwareShaderOGL& shader = program(c.program);
        const Samplers samplers = {{"tex0", colour.get()}, {"tex1", normal.get()}, {"tex3", depthHalf.get()}};
        const RgbaImage image = drawQuad(
            shader, samplers,
            [&] { setUniforms(shader, c.lightDirection, c.first, c.second, c.transition, c.factor); }, quad);
        EXPECT_TRUE(rgbaNear(c.colour, rgbaOf(image.at(0, 0))));
    }

    // The background: the vertical gradient from the bottom colour, by pixel row over the height.
    for (const wchar_t* name : {L"point cloud shader", L"point cloud Phong shader"}) {
        ekHardwareShaderOGL& shader = program(name);
        // Depth 1.0 marks the pixel as background, and the gradient replaces the shaded colour.
        const Samplers samplers = {{"tex0", colour.get()}, {"tex1", normal.get()}, {"tex3", depthFar.get()}};
        const RgbaImage image = drawQuad(
            shader, samplers, [&] { setUniforms(shader, headOn, {}, {}, 0, 0); }, quad, 1, 4);
        for (int y = 0; y < 4; ++y) {
            // Taken at the pixel's centre: row 0 gives 0.125, so the colour is (0.125, 0, 0.875),
            // and row 3 gives 0.875.
            const float f = (y + 0.5f) / 4.0f;
            EXPECT_TRUE(rgbaNear(plus(scaled(bottom, 1 - f), scaled(top, f)), rgbaOf(image.at(0, y)))) << y;
        }
    }
    EXPECT_NO_GL_ERROR();
}

// The test pattern of three targets, and the depth-write program's depth from a texture.
TEST_F(DefaultOverlayPrograms, MrtPatternAndDepthWrite)
{
    DeferredTestTarget deferred(*m_renderer, 2, 2);
    ASSERT_TRUE(deferred.complete());
    deferred.begin(kClear);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 1, 0, 1, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    // The program reads no texture and no uniform from the test. The projection is set after
    // begin(), since drawQuadHere() uses what is current.
    drawQuadHere(program(L"MRT Shader"), {}, nullptr, Quad{});
    deferred.end();
    EXPECT_TRUE(rgbaNear({0.9f, 0, 0, 1}, deferred.colourAt(1, 1)));
    const Float4 second = deferred.normalAt(1, 1);
    // The tolerance is one step of a 10-bit channel, coarser than a float and finer than the 8-bit
    // comparison of the first target.
    EXPECT_NEAR(second[1], 0.9f, 1.0f / 1023);
    EXPECT_NEAR(second[0], 0.0f, 1.0f / 1023);
    // Compared exactly, so this target must hold 0.9f without rounding, which takes float
    // channels.
    EXPECT_EQ(deferred.worldPointAt(1, 1), (Float4{0, 0, 0.9f, 1}));

    // The quad lies at z = 0, for which the projection gives depth 0.5. Reading 0.25 therefore
    // shows that the program wrote the texture's value.
    const Texture depth = uniformTexture({0.25f, 0, 0, 1});
    ASSERT_NE(depth, nullptr);
    GLOffscreenTarget target(2, 2);
    ASSERT_TRUE(target.complete());
    target.bind();
    glClearColor(kClear[0], kClear[1], kClear[2], kClear[3]);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // GL writes no depth while the depth test is off, so it is switched on here, and GL_ALWAYS
    // lets the fragment pass whatever the buffer holds.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    glDepthMask(GL_TRUE);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 1, 0, 1, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    drawQuadHere(program(L"ekDepthWriteShader"), {{"tex", depth.get()}}, nullptr,
                 Quad{{0.1f, 0.7f, 0.3f, 1.0f}, {0, 0, 1}, nullptr});
    // -1 lies outside the depth range, so a read that does nothing cannot look like a result.
    float written = -1.0f;
    // The read needs the target still bound, so it comes before unbind().
    glReadPixels(1, 1, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &written);
    const RgbaImage image = target.readColor();
    target.unbind();
    EXPECT_NEAR(written, 0.25f, 1e-6f);
    // The colour is the quad's vertex colour: the texture feeds the depth alone.
    EXPECT_TRUE(rgbaNear({0.1f, 0.7f, 0.3f, 1.0f}, rgbaOf(image.at(1, 1))));
    EXPECT_NO_GL_ERROR();
}

} // namespace
} // namespace tessaline::test
