// The point programs as the renderer registers them, drawing one record per case into a small
// deferred target: where the point lands and its world position in the float target, its colour
// (within one step of 1/255) under each colour mode, transition, clip addressing, limit box,
// layer and selection rule, and which points are dropped (they leave the clear colour). Records
// are packed here from the record layouts, independently of the scan code.

#include "render/DeferredTargetTestSupport.h"
#include "render/RendererTestSupport.h"
#include "render/ShaderTestSupport.h"
#include "render/gl/GL.h"
#include <tessaline/render/ekHardwareTexture.h>
#include <tessaline/render/ekImage.h>
#include <tessaline/render/gl/ekHardwareShaderOGL.h>
#include <tessaline/render/gl/ekLidarVoxelShader20BytesOGL.h>
#include <tessaline/render/gl/ekVoxelShader12BYTESoffsetHardwareShaderOGL.h>

#include <common/NormalUtils.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cwchar>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tessaline::test {
namespace {

using Voxel = ekVoxelShader12BYTESoffsetHardwareShaderOGL;
using Lidar = ekLidarVoxelShader20BytesOGL;

// Positions of one unit per pixel are assumed throughout, so a point at 2.5 m lands on the centre
// of column 2. Test positions have to stay below 8 in x and y to be visible in this target.
constexpr int kSide = 8;
// Texels that still hold this value count as not drawn. 0.2 is exactly 51/255, so the clear value
// survives the conversion to eight bits, and a case whose expected colour came out as (51, 51, 51,
// 51) could not be told from a dropped point.
const Float4 kClear = {0.2f, 0.2f, 0.2f, 0.2f};

// The fields of one point, packed below into either record.
struct Point {
    // Offsets from the container's origin in millimetres; the default lands on pixel (2, 3).
    float xMm = 2500;
    // Together with x = 2500 this is a pixel centre, which keeps a size 1 point on one texel and
    // clear of rounding at pixel borders.
    float yMm = 3500;
    // Three metres gives 0.375 on the 0 to 8 m ramp; the height clip cases put their limits at 2
    // and 4 around it.
    float zMm = 3000;
    // 0 means no layer. Layer L uses row L - 1 of the layer tables. Both records keep seven bits,
    // so 127 is the largest value that survives packing.
    int layer = 0;
    bool inTemporarySelection = false;
    // An index into the normal table, cut to 14 bits by both records. Tests get it from
    // NormalUtils::indexForNormal.
    int normalIndex = 0;
    bool deleted = false;
    bool clipped = false;
    // Carried by the lidar record alone; terrestrialRecord ignores it.
    int classification = 0;
    // The four channel values differ from one another, so a swapped byte in a record or in the
    // attribute setup changes the result.
    std::uint8_t red = 200;
    std::uint8_t green = 100;
    std::uint8_t blue = 50;
    std::uint8_t reflectance = 150;
};

// The 12-byte record: three words, see the terrestrial program.
std::array<std::uint32_t, 3> terrestrialRecord(const Point& p)
{
    // Drops the fraction and keeps the low 12 bits, so a coordinate has to lie in 0 to 4095: 4096
    // would wrap to 0, and converting a negative float to unsigned is undefined. Points that need
    // a negative position get it from the lowerLeftOffset uniform instead.
    const auto mm = [](float v) { return static_cast<std::uint32_t>(v) & 0xFFFu; };
    // Bits 0-11 hold x, 12-23 y, 24-30 the layer and 31 the temporary selection. Layer 5 in
    // temporary selection therefore gives a top byte of 0x85.
    const std::uint32_t w0 = mm(p.xMm) | mm(p.yMm) << 12 |
                             (static_cast<std::uint32_t>(p.layer) & 0x7Fu) << 24 |
                             (p.inTemporarySelection ? 1u : 0u) << 31;
    // Bits 0-11 hold z, 12-25 the normal index, 26 the deleted flag and 27 the clipped flag. The
    // upper four bits stay zero.
    const std::uint32_t w1 = mm(p.zMm) | (static_cast<std::uint32_t>(p.normalIndex) & 0x3FFFu) << 12 |
                             (p.deleted ? 1u : 0u) << 26 | (p.clipped ? 1u : 0u) << 27;
    // Red sits in the top byte and reflectance in the lowest, the reverse of the byte order in the
    // lidar record on a little-endian machine.
    const std::uint32_t w2 = std::uint32_t{p.red} << 24 | std::uint32_t{p.green} << 16 |
                             std::uint32_t{p.blue} << 8 | p.reflectance;
    return {w0, w1, w2};
}

// The 20-byte record: three floats, four colour bytes, one word of fields.
struct LidarRecord {
    // Millimetres like the terrestrial offsets, but as floats, so fractions and negative values
    // are kept.
    float xyz[3];
    // The fourth byte is the reflectance, not an opacity.
    std::uint8_t rgba[4];
    // Bits 0-13 hold the normal index, 14-21 the classification, 22-28 the layer, 29 the temporary
    // selection, 30 deleted and 31 clipped.
    std::uint32_t misc;
};
// The draws pass a literal stride of 20 and byte offsets 12 and 16. Padding would shift those
// fields without a compile error.
static_assert(sizeof(LidarRecord) == 20, "the lidar record has no padding");

// Coordinates and colour bytes are copied unchanged, and misc is built from masked fields, so an
// oversized value is cut instead of spilling into its neighbour. Classification 255 fills its
// eight bits exactly.
LidarRecord lidarRecord(const Point& p)
{
    LidarRecord r{{p.xMm, p.yMm, p.zMm}, {p.red, p.green, p.blue, p.reflectance}, 0};
    r.misc = (static_cast<std::uint32_t>(p.normalIndex) & 0x3FFFu) |
             (static_cast<std::uint32_t>(p.classification) & 0xFFu) << 14 |
             (static_cast<std::uint32_t>(p.layer) & 0x7Fu) << 22 | (p.inTemporarySelection ? 1u : 0u) << 29 |
             (p.deleted ? 1u : 0u) << 30 | (p.clipped ? 1u : 0u) << 31;
    return r;
}

// The colour expected when no mode, layer or selection alters the point. Alpha is the reflectance,
// so the default point gives 150/255 there, not 1.
Float4 ownColour(const Point& p)
{
    return {p.red / 255.0f, p.green / 255.0f, p.blue / 255.0f, p.reflectance / 255.0f};
}

// The test ramp: texel i of 256 is (i, 255 - i, 64, 255), sampled nearest.
Float4 rampAt(float t)
{
    // Nearest sampling picks the texel that contains t. The default height 0.375 x 256 = 96 gives
    // (96, 159, 64), and reflectance 150/255 x 256 = 150.6 gives texel 150.
    int i = static_cast<int>(t * 256.0f);
    // Mirrors the clamping sampler. t = 1 would otherwise ask for texel 256, one past the end.
    i = i < 0 ? 0 : (i > 255 ? 255 : i);
    return {i / 255.0f, (255 - i) / 255.0f, 64 / 255.0f, 1.0f};
}

// Linear blend over four components, where f is the share of b: f = 0 returns a and f = 1 returns
// b. Alpha is blended too, so expected alphas move along with the colours.
Float4 mix(const Float4& a, const Float4& b, float f)
{
    return {a[0] * (1 - f) + b[0] * f, a[1] * (1 - f) + b[1] * f, a[2] * (1 - f) + b[2] * f,
            a[3] * (1 - f) + b[3] * f};
}

// Layer L's colour in the test tables.
Float4 layerColour(int layer)
{
    // Red rises and blue falls with the number, so neighbouring layers differ by 1/64, about four
    // steps of 255. Reading the wrong table row is therefore visible beyond the one-step
    // tolerance.
    return {layer / 64.0f, 0.5f, 1.0f - layer / 64.0f, 1.0f};
}

// Just the first three components are sent to the programs; the expected alpha of 1 has to come
// from the program itself.
const Float4 kNodeColour = {0.2f, 0.4f, 0.6f, 1.0f};
// The test ramp's height range, and the default point's place on it (z = 3 m).
constexpr float kMaxHeight = 8.0f;
// Assumes the default minHeight of 0. Changing that default or kMaxHeight moves the expected ramp
// texel.
const float kHeightT = 3.0f / kMaxHeight;

// The per-call settings of a draw, as the point drawing sets them; cases change what they test.
struct Uniforms {
    // 0 makes the normals mode show white, whatever index the point carries.
    int hasNormals = 1;
    int highLightLimitBox = 0;
    float limitBoxZHeight = 4.0f;
    // 0 is height, 1 reflectance, 2 RGB, 3 normals, 4 node colour and 5 limit-box height; the
    // cases expect grey for a number outside these. The default shows the point's own colour, so a
    // case sees just the effect it configures.
    int colorType = 2;
    // 0 leaves colorType in charge. Otherwise the decimal digits are read as source mode, target
    // mode and three digits of progress, with a mode numbering that differs from colorType's.
    int transition = 0;
    // What happens outside a clip range: 0 ignores the range, 1 falls back to the point's own
    // colour and 2 drops the point.
    int addressing = 0;
    float minHeight = 0.0f;
    float maxHeight = kMaxHeight;
    // The clip ranges start wide enough to contain the default point, so a case has to narrow one
    // before addressing matters.
    float minClipHeight = -100.0f;
    float maxClipHeight = 100.0f;
    float minClipIntensity = 0.0f;
    float maxClipIntensity = 1.0f;
    std::array<Float4, 64> layerInformation{};
    // Component 0 marks a removed layer, 1 a locked one, and 2 is the visibility, which has to be
    // 1 for the points to show: 0.5 already drops them.
    std::array<Float4, 64> layerProperties{};
    // Component 0 marks the layer as hovered and component 1 as selected. Both start at zero.
    std::array<Float4, 64> layerHoverSelected{};
    // Every plane far outside: distance -1 for the default point.
    std::array<Float4, 6> limitBoxPlanes{};
    int useLimitBox = 0;
    std::array<float, 3> lowerLeftOffset = {0, 0, 0};
    // Columns.
    std::array<float, 9> normalMatrix = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // Column-major.
    std::array<float, 16> objectTransform = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // In pixels; the hovered state replaces it with 4.
    float pointSize = 1.0f;
    // 1 takes the layer from the point record. 0 takes it from the first component of row 2 of
    // layerInformation.
    int layerInfoATIFix = 1;
    int mouseHovered = 0;
    // -1 leaves the point's own layer in place. A layer number here replaces it, including for the
    // visibility test.
    int parentLayerIndex = -1;
    // 2 leaves the decision to the point's own bit, 0 turns the temporary selection off and 1
    // turns it on for the whole container.
    int parentIsInTempSelection = 2;
    // Rows 0 to 13; a higher classification has no row and is shown grey.
    std::array<Float4, 14> lidarClassification{};
    int showLidarClassification = 0;

    Uniforms()
    {
        for (int row = 0; row < 64; ++row) {
            // Row 0 describes layer 1, hence the row + 1.
            layerInformation[static_cast<std::size_t>(row)] = layerColour(row + 1);
            // The table's fourth component is zero while the expected colours from layerColour
            // have alpha 1, so the programs must not take the blended alpha from the table.
            layerInformation[static_cast<std::size_t>(row)][3] = 0.0f;
            // Neither removed nor locked, and fully visible.
            layerProperties[static_cast<std::size_t>(row)] = {0, 0, 1, 0};
        }
        for (auto& plane : limitBoxPlanes) {
            plane = {0, 0, 0, -1};
        }
        for (int c = 0; c < 14; ++c) {
            // Red and green run in opposite directions, so each row has its own colour: class 3 is
            // (3/16, 13/16, 0.25, 1).
            lidarClassification[static_cast<std::size_t>(c)] = {c / 16.0f, 1.0f - c / 16.0f, 0.25f, 1.0f};
        }
    }
};

// The uniforms both point programs have, through the class's locations as the drawing sets them.
template <typename Program>
void setCommonUniforms(Program& program, const Uniforms& u)
{
    // The classes hold locations as unsigned values. The cast turns a stored -1 back into -1,
    // which glUniform ignores without raising an error.
    const auto at = [](unsigned int location) { return static_cast<GLint>(location); };
    // glUniform acts on the program in use, so beginUse has to come before this function. The
    // template works for both classes because their location members share the same names.
    glUniform1i(at(program.hasNormalsLocation), u.hasNormals);
    glUniform1i(at(program.highLightLimitBoxLocation), u.highLightLimitBox);
    glUniform1f(at(program.limitBoxZHeightLocation), u.limitBoxZHeight);
    glUniform1i(at(program.pointCloudColorTypeLocation), u.colorType);
    glUniform1i(at(program.colorDisplayType4TransLocation), u.transition);
    glUniform1i(at(program.colorDisplayAddressingModeLocation), u.addressing);
    glUniform1f(at(program.minHeightZLocation), u.minHeight);
    glUniform1f(at(program.maxHeightZLocation), u.maxHeight);
    glUniform1f(at(program.minClipHeightZLocation), u.minClipHeight);
    glUniform1f(at(program.maxClipHeightZLocation), u.maxClipHeight);
    glUniform1f(at(program.minClipIntensityLocation), u.minClipIntensity);
    glUniform1f(at(program.maxClipIntensityLocation), u.maxClipIntensity);
    // Passing the first row's data covers all 64, since the rows lie one after another without
    // gaps. The count is in vec4 units, not floats.
    glUniform4fv(at(program.layerInformationLocation), 64, u.layerInformation[0].data());
    glUniform4fv(at(program.layerPropertiesLocation), 64, u.layerProperties[0].data());
    glUniform4fv(at(program.layerHoverSelectedLocation), 64, u.layerHoverSelected[0].data());
    glUniform4fv(at(program.limitBoxPlanesLocation), 6, u.limitBoxPlanes[0].data());
    glUniform1i(at(program.useLimitBoxLocation), u.useLimitBox);
    glUniform3f(at(program.lowerLeftOffsetLocation), u.lowerLeftOffset[0], u.lowerLeftOffset[1],
                u.lowerLeftOffset[2]);
    // Sent as three vec3 columns rather than as a mat3, so no transpose flag applies and the order
    // of the nine floats decides between a rotation and its inverse.
    glUniform3fv(at(program.normalMatrixDataLocation), 3, u.normalMatrix.data());
    glUniformMatrix4fv(at(program.objectTransformLocation), 1, GL_FALSE, u.objectTransform.data());
    glUniform1f(at(program.pointSizeLocation), u.pointSize);
    glUniform1i(at(program.layerInfoATIFixLocation), u.layerInfoATIFix);
    glUniform3f(at(program.nodeColorLocation), kNodeColour[0], kNodeColour[1], kNodeColour[2]);
    glUniform1i(at(program.mouseHoveredLocation), u.mouseHovered);
    glUniform1i(at(program.parentLayerIndexLocation), u.parentLayerIndex);
    glUniform1i(at(program.parentIsInTempSelectionLocation), u.parentIsInTempSelection);
}

// How many colour texels differ from the clear colour.
int litTexelsOf(const DeferredTestTarget& target)
{
    // Compares in eight bits, so a texel counts as lit only if its stored colour differs from the
    // stored clear colour.
    int lit = 0;
    for (const Rgba8& texel : target.colours()) {
        lit += texel != toRgba8(kClear) ? 1 : 0;
    }
    return lit;
}

// Owns the small target and the ramp texture, and supplies one draw helper for each record type. A
// draw clears the target first, so a result read afterwards belongs to the latest draw alone.
class DefaultPointPrograms : public RendererGLTest {
protected:
    void SetUp() override
    {
        RendererGLTest::SetUp();
        // A fatal assertion in the base class leaves only that function, so without this check the
        // setup would go on with a renderer that may not exist.
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(m_renderer->initialize());
        m_deferred = std::make_unique<DeferredTestTarget>(*m_renderer, kSide, kSide);
        ASSERT_TRUE(m_deferred->complete());

        // The texels must match rampAt, because the expected colours are computed there and not
        // read back from the texture.
        ekImage ramp;
        unsigned char* texels = ramp.create(4, 256, 1, 1, 1, 1);
        for (int i = 0; i < 256; ++i) {
            texels[i * 4] = static_cast<unsigned char>(i);
            texels[i * 4 + 1] = static_cast<unsigned char>(255 - i);
            texels[i * 4 + 2] = 64;
            texels[i * 4 + 3] = 255;
        }
        ramp.setName(L"Test Ramp");
        // Nearest filtering is needed for exact colours: linear filtering would blend neighbouring
        // texels and rampAt would no longer predict the result.
        m_ramp.reset(m_renderer->createTexture(&ramp, nearestClampSampler(), false));
        ASSERT_NE(m_ramp, nullptr);
    }

    void TearDown() override
    {
        // The texture and the target were made with the renderer, so they are released before the
        // base class tears it down.
        m_ramp.reset();
        m_deferred.reset();
        RendererGLTest::TearDown();
    }

    template <typename Program>
    Program& program(const wchar_t* name)
    {
        // The cast also checks the registered class. The tests use the location members of Voxel
        // and Lidar, while the preview and occlusion programs need just the base class.
        auto* found = dynamic_cast<Program*>(m_renderer->getShader(name));
        EXPECT_NE(found, nullptr);
        return *found;
    }

    // Binds the two samplers as the point drawing does, then the uniforms.
    template <typename Program>
    void beginProgram(Program& shader, const Uniforms& u)
    {
        // The program has to be in use first, because the samplers and uniforms that follow are
        // set on the current program.
        ASSERT_TRUE(shader.beginUse());
        ASSERT_TRUE(shader.setSampler(static_cast<int>(shader.normalLookUpTableLocation),
                                      m_renderer->getNormalTexture(), true));
        ASSERT_TRUE(shader.setSampler(static_cast<int>(shader.gradientTextureLocation), m_ramp.get(), true));
        setCommonUniforms(shader, u);
    }

    // afterBegin may change the matrices or set further uniforms, with the program in use.
    void drawTerrestrial(DeferredTestTarget& target, const Point& p, const Uniforms& u, Voxel& shader,
                         const std::function<void()>& afterBegin = nullptr)
    {
        // A local array that the vertex pointer refers to directly. It has to stay alive until
        // glDrawArrays has read it.
        const std::array<std::uint32_t, 3> record = terrestrialRecord(p);
        target.begin(kClear);
        beginProgram(shader, u);
        if (afterBegin) {
            // Runs last before the draw, so what it sets replaces the matrices and the common
            // uniforms. The splat test uses this to install its own projection.
            afterBegin();
        }
        const GLint location = shader.getAttributeLocation("voxel_in");
        ASSERT_GE(location, 0);
        glEnableVertexAttribArray(static_cast<GLuint>(location));
        // The integer variant hands the 32-bit words to the shader untouched. The float variant
        // would convert them, and a float cannot hold 32 bits exactly, so the low packed bits
        // would be lost.
        glVertexAttribIPointer(static_cast<GLuint>(location), 3, GL_UNSIGNED_INT, 12, record.data());
        glDrawArrays(GL_POINTS, 0, 1);
        // The pointer refers to the local record. Leaving the array enabled would let a later draw
        // read memory that is gone.
        glDisableVertexAttribArray(static_cast<GLuint>(location));
        shader.endUse();
        target.end();
    }

    void drawTerrestrial(const Point& p, const Uniforms& u)
    {
        drawTerrestrial(*m_deferred, p, u, program<Voxel>(L"Voxel Shader 12BYTES offset"));
    }

    void drawLidar(const Point& p, const Uniforms& u)
    {
        Lidar& shader = program<Lidar>(L"LIDAR Shader 20 Bytes");
        const LidarRecord record = lidarRecord(p);
        m_deferred->begin(kClear);
        beginProgram(shader, u);
        // These two uniforms exist in the lidar program alone, so they are set here and not in
        // setCommonUniforms.
        glUniform4fv(static_cast<GLint>(shader.lidarClassificationLocation), 14,
                     u.lidarClassification[0].data());
        glUniform1i(static_cast<GLint>(shader.showLidarClassificationLocation), u.showLidarClassification);
        const GLint xyz = shader.getAttributeLocation("xyz_in");
        const GLint colour = shader.getAttributeLocation("color_in");
        const GLint misc = shader.getAttributeLocation("misc_in");
        ASSERT_GE(xyz, 0);
        ASSERT_GE(colour, 0);
        ASSERT_GE(misc, 0);
        // Byte offsets into the record replace a vertex buffer: position at 0, colour at 12 and
        // the packed fields at 16.
        const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
        for (const GLint location : {xyz, colour, misc}) {
            glEnableVertexAttribArray(static_cast<GLuint>(location));
        }
        glVertexAttribPointer(static_cast<GLuint>(xyz), 3, GL_FLOAT, GL_FALSE, 20, bytes);
        // Not normalised, so the shader receives 0 to 255 as floats and has to scale the colour
        // itself.
        glVertexAttribPointer(static_cast<GLuint>(colour), 4, GL_UNSIGNED_BYTE, GL_FALSE, 20, bytes + 12);
        // Integer variant again, because misc holds packed bits up to bit 31.
        glVertexAttribIPointer(static_cast<GLuint>(misc), 1, GL_UNSIGNED_INT, 20, bytes + 16);
        glDrawArrays(GL_POINTS, 0, 1);
        for (const GLint location : {xyz, colour, misc}) {
            glDisableVertexAttribArray(static_cast<GLuint>(location));
        }
        shader.endUse();
        m_deferred->end();
    }

    int litTexels() const { return litTexelsOf(*m_deferred); }

    std::unique_ptr<DeferredTestTarget> m_deferred;
    std::unique_ptr<ekHardwareTexture> m_ramp;
};

// One draw: the point, what the case changes, and what the colour target shows at the point's
// pixel (nothing when dropped).
struct ColourCase {
    const char* name;
    Point point;
    // May be null, which draws with the default uniforms.
    std::function<void(Uniforms&)> configure;
    bool dropped;
    // Ignored when dropped is set; those cases expect the clear colour and leave this empty.
    Float4 colour;
};

// The constants below derive from this point and are initialised in declaration order, so they
// have to stay after it.
const Point kPoint{};
// The default point's world position: millimetres times 0.001 in single precision.
const Float4 kWorld = {2500.0f * 0.001f, 3500.0f * 0.001f, 3000.0f * 0.001f, 1.0f};
const Float4 kOwn = ownColour(kPoint);
const Float4 kHeightColour = rampAt(kHeightT);
// The reflectance byte is scaled to 0 to 1 before the lookup, the same scale the intensity clip
// limits use.
const Float4 kReflectanceColour = rampAt(150 / 255.0f);

Point withLayer(int layer)
{
    Point p;
    p.layer = layer;
    return p;
}

// Layer 0 by default, for which the selection blends towards white. With a layer it blends towards
// that layer's colour.
Point inTemporarySelection(int layer = 0)
{
    Point p = withLayer(layer);
    p.inTemporarySelection = true;
    return p;
}

// Which plane drops or marks the point does not matter; plane 3 is the one that comes close.
std::function<void(Uniforms&)> limitBoxAt(float distance, int highlight)
{
    // The arguments are captured by value, since the returned function is called long after this
    // one has ended. Negative distances lie inside the box. Near 2.5 a float has steps of about
    // 2.4e-7, fine enough to tell the case at -0.0010005 from -0.001.
    return [distance, highlight](Uniforms& u) {
        u.useLimitBox = 1;
        u.highLightLimitBox = highlight;
        // Normal +x: distance = x + w with x = 2.5 m.
        u.limitBoxPlanes[3] = {1, 0, 0, distance - 2.5f};
    };
}

// The cases both point programs share: colour modes, transitions, addressing, limit box, layers,
// temporary selection and the dropping bits.
std::vector<ColourCase> sharedColourCases()
{
    // Selects by the colorType numbering, which is not the one used inside transition values.
    const auto mode = [](int colorType) { return [colorType](Uniforms& u) { u.colorType = colorType; }; };
    const auto normalPoint = [](const QBVector3T<float>& direction) {
        Point p;
        p.normalIndex = NormalUtils::indexForNormal(direction);
        return p;
    };
    return {
        {"rgb", kPoint, mode(2), false, kOwn},
        {"height", kPoint, mode(0), false, kHeightColour},
        {"height outside the clip range, addressing 1, own colour", kPoint,
         [](Uniforms& u) {
             // The point's height of 3 m lies above the limit of 2 m, so addressing 1 swaps the
             // ramp colour for the point's own.
             u.colorType = 0;
             u.maxClipHeight = 2.0f;
             u.addressing = 1;
         },
         false, kOwn},
        {"height outside the clip range, addressing 2, dropped",
         kPoint,
         [](Uniforms& u) {
             // The same 3 m against 2 m, but addressing 2 removes the point instead of recolouring
             // it.
             u.colorType = 0;
             u.maxClipHeight = 2.0f;
             u.addressing = 2;
         },
         true,
         {}},
        {"height inside the clip range, addressing 2, kept", kPoint,
         [](Uniforms& u) {
             // 3 m lies between 2 m and 4 m, so the strictest addressing still keeps the point.
             // The ramp position is unchanged, because it comes from minHeight and maxHeight and
             // not from the clip range.
             u.colorType = 0;
             u.minClipHeight = 2.0f;
             u.maxClipHeight = 4.0f;
             u.addressing = 2;
         },
         false, kHeightColour},
        {"height outside the clip range, no addressing, ramp", kPoint,
         [](Uniforms& u) {
             // Addressing stays 0, so the narrowed range has no effect and the colour is still
             // ramp texel 96.
             u.colorType = 0;
             u.maxClipHeight = 2.0f;
         },
         false, kHeightColour},
        {"reflectance", kPoint, mode(1), false, kReflectanceColour},
        {"reflectance outside the clip range, addressing 1, own colour", kPoint,
         [](Uniforms& u) {
             // The point's intensity is 150/255 = 0.588, just above the 0.5 limit.
             u.colorType = 1;
             u.maxClipIntensity = 0.5f;
             u.addressing = 1;
         },
         false, kOwn},
        {"reflectance outside the clip range, addressing 2, dropped",
         kPoint,
         [](Uniforms& u) {
             // Tests the lower limit this time: 0.588 is below 0.6.
             u.colorType = 1;
             u.minClipIntensity = 0.6f;
             u.addressing = 2;
         },
         true,
         {}},
        {"normals through the normal matrix's columns",
         normalPoint({1, 0, 0}),
         [](Uniforms& u) {
             // The first column is (0, 1, 0), so the normal (1, 0, 0) becomes (0, 1, 0) and shows
             // as (0.5, 1, 0.5). Reading the nine floats as rows would give (0, -1, 0) and a green
             // of 0.
             u.colorType = 3;
             // A quarter turn about z: x to y.
             u.normalMatrix = {0, 1, 0, -1, 0, 0, 0, 0, 1};
         },
         false,
         {0.5f, 1.0f, 0.5f, 1.0f}},
        {"normals without normal indices",
         normalPoint({1, 0, 0}),
         [](Uniforms& u) {
             // The record still carries a valid index, which shows that the uniform and not the
             // index decides.
             u.colorType = 3;
             u.hasNormals = 0;
         },
         false,
         {1, 1, 1, 1}},
        {"node colour", kPoint, mode(4), false, kNodeColour},
        {"limit-box height", kPoint,
         [](Uniforms& u) {
             // useLimitBox stays 0, so plane 0 serves as a height reference and its positive
             // distance does not drop the point.
             u.colorType = 5;
             // Distance to plane 0 is z - 1 = 2; over the height 4 the ramp is at 0.5.
             u.limitBoxPlanes[0] = {0, 0, 1, -1};
         },
         false, rampAt(0.5f)},
        {"unknown mode, grey", kPoint, mode(9), false, {0.5f, 0.5f, 0.5f, 0.5f}},
        {"transition 21500: reflectance into height by 500/999", kPoint,
         [](Uniforms& u) { u.transition = 21500; }, false,
         mix(kReflectanceColour, kHeightColour, 500.0f / 999.0f)},
        {"transition 1999: RGB fully into height", kPoint, [](Uniforms& u) { u.transition = 1999; }, false,
         kHeightColour},
        {"transition 43000: normals, numbered 4 in transitions",
         normalPoint({0, 0, 1}),
         [](Uniforms& u) { u.transition = 43000; },
         false,
         {0.5f, 0.5f, 1.0f, 1.0f}},
        {"transition 34000: node colour, numbered 3 in transitions", kPoint,
         [](Uniforms& u) { u.transition = 34000; }, false, kNodeColour},
        {"transition 1000: RGB, no clip addressing", kPoint,
         [](Uniforms& u) {
             // 1000 reads as source 0, target 1, progress 000. Transitions number RGB 0, height 1,
             // reflectance 2, node colour 3 and normals 4; 21500 is thus reflectance to height at
             // 500/999. The clip settings here would drop the point in plain height mode, but a
             // transition ignores them.
             u.transition = 1000;
             u.maxClipHeight = 2.0f;
             u.addressing = 2;
         },
         false, kOwn},
        {"limit box: distance -0.001 dropped", kPoint, limitBoxAt(-0.001f, 0), true, {}},
        {"limit box: distance -0.0010005, within 1e-6 of -0.001, dropped",
         kPoint,
         limitBoxAt(-0.0010005f, 0),
         true,
         {}},
        {"limit box: distance -0.0009 dropped", kPoint, limitBoxAt(-0.0009f, 0), true, {}},
        {"limit box: distance -0.0011 kept, near a face, highlighted",
         kPoint,
         limitBoxAt(-0.0011f, 1),
         false,
         {1, 0, 0, 0}},
        {"limit box: distance -0.0011 kept without highlight", kPoint, limitBoxAt(-0.0011f, 0), false, kOwn},
        {"limit box: distance -0.1 kept, not near", kPoint, limitBoxAt(-0.1f, 1), false, kOwn},
        {"limit box off: the planes drop nothing", kPoint,
         [](Uniforms& u) {
             // The distance would be 2.5, well outside, so the point survives just because
             // useLimitBox is 0.
             u.limitBoxPlanes[3] = {1, 0, 0, 0};
         },
         false, kOwn},
        {"layer 61 dropped whatever the tables say", withLayer(61), nullptr, true, {}},
        {"parent layer 61 dropped", kPoint, [](Uniforms& u) { u.parentLayerIndex = 61; }, true, {}},
        {"hidden layer: visibility 0.5 drops",
         withLayer(5),
         [](Uniforms& u) { u.layerProperties[4][2] = 0.5f; },
         true,
         {}},
        {"visible layer: own colour", withLayer(5), nullptr, false, kOwn},
        {"layer of the parent replaces the point's",
         withLayer(5),
         [](Uniforms& u) {
             // Layer 6 uses row 5, which is hidden here, while the point's own layer 5 in row 4
             // stays visible. The drop proves that the parent's layer is the one looked up.
             u.parentLayerIndex = 6;
             u.layerProperties[5][2] = 0.0f;
         },
         true,
         {}},
        {"layer from row 2 of the layer table without the point-layer switch",
         kPoint,
         [](Uniforms& u) {
             // The point itself has layer 0. With the switch off, its layer becomes the 5 stored
             // in row 2, and row 4 hides it.
             u.layerInfoATIFix = 0;
             u.layerInformation[2][0] = 5.0f;
             u.layerProperties[4][2] = 0.0f;
         },
         true,
         {}},
        {"hovered layer", withLayer(5), [](Uniforms& u) { u.layerHoverSelected[4][0] = 1.0f; }, false,
         mix(kOwn, layerColour(5), 0.7f)},
        {"selected layer", withLayer(5), [](Uniforms& u) { u.layerHoverSelected[4][1] = 1.0f; }, false,
         mix(kOwn, layerColour(5), 0.5f)},
        {"hovered and selected layer", withLayer(5),
         [](Uniforms& u) {
             // Both blends go towards the same layer colour, 0.7 and then 0.5, which leaves the
             // point's own colour a share of 0.3 x 0.5 = 0.15.
             u.layerHoverSelected[4][0] = 1.0f;
             u.layerHoverSelected[4][1] = 1.0f;
         },
         false, mix(mix(kOwn, layerColour(5), 0.7f), layerColour(5), 0.5f)},
        {"layer beyond the 64 rows: shown as it is", withLayer(100), nullptr, false, kOwn},
        {"temporary selection without a layer", inTemporarySelection(), nullptr, false,
         mix(kOwn, {1, 1, 1, 1}, 0.75f)},
        {"temporary selection in a layer", inTemporarySelection(5), nullptr, false,
         mix(kOwn, layerColour(5), 0.5f)},
        {"temporary selection in a locked layer", inTemporarySelection(5),
         [](Uniforms& u) { u.layerProperties[4][1] = 1.0f; }, false, kOwn},
        {"temporary selection in a removed layer", inTemporarySelection(5),
         [](Uniforms& u) { u.layerProperties[4][0] = 1.0f; }, false, kOwn},
        {"temporary selection turned off for the container", inTemporarySelection(),
         [](Uniforms& u) { u.parentIsInTempSelection = 0; }, false, kOwn},
        {"temporary selection turned on for the container", kPoint,
         [](Uniforms& u) { u.parentIsInTempSelection = 1; }, false, mix(kOwn, {1, 1, 1, 1}, 0.75f)},
        {"deleted bit dropped",
         [] {
             // Sets bit 26 of the second terrestrial word or bit 30 of the lidar word; everything
             // else is the default point.
             Point p;
             p.deleted = true;
             return p;
         }(),
         nullptr,
         true,
         {}},
        {"clipped bit dropped",
         [] {
             // The neighbouring bit, 27 or 31. It is set alone so that each flag is shown to drop
             // the point by itself.
             Point p;
             p.clipped = true;
             return p;
         }(),
         nullptr,
         true,
         {}},
    };
}

template <typename Draw>
void expectColourCases(const std::vector<ColourCase>& cases, DeferredTestTarget& target, Draw&& draw)
{
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so settings do not leak from one case into the next.
        Uniforms u;
        if (c.configure) {
            c.configure(u);
        }
        draw(c.point, u);
        // Reads a fixed pixel, so the cases in the list have to keep the default x and y.
        const Rgba8 colour = target.colourAt(2, 3);
        if (c.dropped) {
            EXPECT_EQ(colour, toRgba8(kClear));
            // The world point target is cleared to zero, unlike the colour target. A drawn point
            // has 1 in the fourth component, so the two states cannot be confused.
            EXPECT_EQ(target.worldPointAt(2, 3), (Float4{0, 0, 0, 0}));
        } else {
            EXPECT_TRUE(rgbaNear(c.colour, colour));
            // Exact equality works because kWorld is computed with the same single-precision
            // product. It also shows that colour settings do not move the point.
            EXPECT_EQ(target.worldPointAt(2, 3), kWorld);
        }
    }
}

TEST_F(DefaultPointPrograms, TerrestrialColoursAndDrops)
{
    expectColourCases(sharedColourCases(), *m_deferred,
                      [this](const Point& p, const Uniforms& u) { drawTerrestrial(p, u); });
    EXPECT_NO_GL_ERROR();
}

TEST_F(DefaultPointPrograms, LidarColoursAndDrops)
{
    // Runs the shared list through the other record and adds the classification cases, which need
    // a field the terrestrial record does not have.
    std::vector<ColourCase> cases = sharedColourCases();
    const auto classified = [](int classification) {
        Point p;
        p.classification = classification;
        return p;
    };
    // Height mode is set as well so that the override can be seen: the ramp would give (96, 159,
    // 64), while class 3 gives (48, 207, 64).
    const auto showClasses = [](Uniforms& u) {
        u.showLidarClassification = 1;
        u.colorType = 0;
    };
    cases.push_back({"classification display overrides the height mode",
                     classified(3),
                     showClasses,
                     false,
                     {3 / 16.0f, 13 / 16.0f, 0.25f, 1.0f}});
    // 13 is the highest row of the 14-row table; one more has to fall back to grey rather than
    // read past it.
    cases.push_back({"classification 13, the table's last row",
                     classified(13),
                     showClasses,
                     false,
                     {13 / 16.0f, 3 / 16.0f, 0.25f, 1.0f}});
    cases.push_back(
        {"classification 14 and beyond: grey", classified(14), showClasses, false, {0.5f, 0.5f, 0.5f, 0.5f}});
    cases.push_back(
        {"classification 255: grey", classified(255), showClasses, false, {0.5f, 0.5f, 0.5f, 0.5f}});
    // The record still carries class 3, so the height colour shows that the switch decides and not
    // the presence of a class.
    cases.push_back({"classification display off: the colour mode", classified(3),
                     [](Uniforms& u) { u.colorType = 0; }, false, kHeightColour});
    expectColourCases(cases, *m_deferred, [this](const Point& p, const Uniforms& u) { drawLidar(p, u); });
    EXPECT_NO_GL_ERROR();
}

// Positions: 12-bit millimetre offsets from the container's origin, then the scan's transform.
TEST_F(DefaultPointPrograms, TerrestrialPositionsAreExactInTheWorldPointTarget)
{
    Point far;
    // 4095 sets all twelve bits in each coordinate, the largest offset a record can hold. A wrong
    // mask or shift in the program would spill between x and y.
    far.xMm = far.yMm = far.zMm = 4095;
    drawTerrestrial(far, Uniforms{});
    // Uses the same float multiplication as the program, so the result can be compared for
    // equality. 4.095 falls in pixel 4 on both axes.
    const float offset = 4095.0f * 0.001f;
    EXPECT_NEAR(offset, 4.095f, 1e-6f);
    EXPECT_EQ(m_deferred->worldPointAt(4, 4), (Float4{offset, offset, offset, 1.0f}));
    EXPECT_EQ(litTexels(), 1);

    // (1000, 500, 250) mm from the origin (1, 2, 0), moved by (0.5, 0.25, 1): (2.5, 2.75, 1.25).
    Point moved;
    // These offsets times 0.001f round to exactly 1, 0.5 and 0.25 in single precision. The sums
    // that follow are exact as well, which allows the equality check below.
    moved.xMm = 1000;
    moved.yMm = 500;
    moved.zMm = 250;
    Uniforms u;
    u.lowerLeftOffset = {1, 2, 0};
    // Elements 12 to 14 are the translation of a column-major matrix. x becomes 1 + 1 + 0.5 = 2.5
    // and y becomes 0.5 + 2 + 0.25 = 2.75, so the point lands on pixel (2, 2).
    u.objectTransform[12] = 0.5f;
    u.objectTransform[13] = 0.25f;
    u.objectTransform[14] = 1.0f;
    drawTerrestrial(moved, u);
    EXPECT_EQ(m_deferred->worldPointAt(2, 2), (Float4{2.5f, 2.75f, 1.25f, 1.0f}));
    EXPECT_TRUE(rgbaNear(kOwn, m_deferred->colourAt(2, 2)));
    EXPECT_NO_GL_ERROR();
}

TEST_F(DefaultPointPrograms, LidarPositionsAreFloatMillimetresFromTheOrigin)
{
    Point p;
    // A half millimetre here and a negative z below are values that the 12-bit terrestrial fields
    // could not hold.
    p.xMm = 1250.5f;
    p.yMm = 500;
    p.zMm = -125;
    Uniforms u;
    // Moves the point to x = 5.2505 and y = 6.5, hence pixel (5, 6).
    u.lowerLeftOffset = {4, 6, 1};
    drawLidar(p, u);
    // The multiply and add may be fused: within a unit in the last place.
    const Float4 expected = {1250.5f * 0.001f + 4.0f, 500.0f * 0.001f + 6.0f, -125.0f * 0.001f + 1.0f, 1.0f};
    const Float4 actual = m_deferred->worldPointAt(5, 6);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(actual[i], expected[i], 1e-6f) << i;
    }
    EXPECT_EQ(litTexels(), 1);
    EXPECT_NO_GL_ERROR();
}

// The normal target holds the normal through the normal matrix, mapped to colour components.
TEST_F(DefaultPointPrograms, NormalTargetHoldsTheMappedNormal)
{
    Point p;
    // A direction n is stored as n x 0.5 + 0.5, so (0, -1, 0) should read back as (0.5, 0, 0.5).
    p.normalIndex = NormalUtils::indexForNormal(QBVector3T<float>(0, -1, 0));
    Uniforms u;
    drawTerrestrial(p, u);
    // 0.5 lies between two steps of a ten-bit channel, 511/1023 and 512/1023, so the comparison
    // allows one step.
    const Float4 normal = m_deferred->normalAt(2, 3);
    // Ten bits per component, two for alpha.
    EXPECT_NEAR(normal[0], 0.5f, 1.0f / 1023);
    EXPECT_NEAR(normal[1], 0.0f, 1.0f / 1023);
    EXPECT_NEAR(normal[2], 0.5f, 1.0f / 1023);
    EXPECT_EQ(normal[3], 1.0f);

    // A normal that needs the whole table: every component non-zero.
    const QBVector3T<float> direction =
        NormalUtils::normalForIndex(NormalUtils::indexForNormal(QBVector3T<float>(0.3f, -0.5f, 0.81f)));
    // The direction has already been through the table once, so looking it up again leaves the
    // table's own rounding out of the comparison. The lidar program draws it, which covers the
    // normal output of both programs.
    p.normalIndex = NormalUtils::indexForNormal(direction);
    drawLidar(p, u);
    const Float4 lidarNormal = m_deferred->normalAt(2, 3);
    EXPECT_NEAR(lidarNormal[0], (direction.x + 1) * 0.5f, 1.0f / 1023);
    EXPECT_NEAR(lidarNormal[1], (direction.y + 1) * 0.5f, 1.0f / 1023);
    EXPECT_NEAR(lidarNormal[2], (direction.z + 1) * 0.5f, 1.0f / 1023);
    EXPECT_NO_GL_ERROR();
}

TEST_F(DefaultPointPrograms, PointSizeAndTheHoveredScansSizeFour)
{
    // Expected counts are the square of the size. Size 4 around (2.5, 3.5) spans columns 0.5 to
    // 4.5 and rows 1.5 to 5.5, so its 16 texels fit in the target without being cut off.
    struct SizeCase {
        const char* name;
        float pointSize;
        int hovered;
        int lit;
    };
    // The hovered cases use one size below 4 and one above, which shows that 4 replaces the size
    // instead of acting as a minimum or maximum.
    const SizeCase cases[] = {
        {"size 1", 1.0f, 0, 1},
        {"size 2", 2.0f, 0, 4},
        {"hovered: 4 whatever the size", 1.0f, 1, 16},
        {"hovered: 4 also above", 3.0f, 1, 16},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Uniforms u;
        u.pointSize = c.pointSize;
        u.mouseHovered = c.hovered;
        drawTerrestrial(kPoint, u);
        EXPECT_EQ(litTexels(), c.lit) << "terrestrial";
        drawLidar(kPoint, u);
        EXPECT_EQ(litTexels(), c.lit) << "lidar";
    }
    EXPECT_NO_GL_ERROR();
}

// The preview programs show every point in its own colour, normal in target 1, and mark target 2
// white.
TEST_F(DefaultPointPrograms, PreviewProgramsDrawEveryPointInItsOwnColour)
{
    Point p;
    // The deleted bit and layer 61 would each drop the point in the regular programs, so a visible
    // result shows that the previews ignore both.
    p.deleted = true;
    p.layer = 61;
    p.normalIndex = NormalUtils::indexForNormal(QBVector3T<float>(1, 0, 0));
    for (const wchar_t* name : {L"Terrestrial Preview Image", L"LIDAR Preview Image"}) {
        SCOPED_TRACE(std::string(name, name + std::wcslen(name)));
        ekHardwareShaderOGL& shader = program<ekHardwareShaderOGL>(name);
        // The name selects the record layout and the attributes; the rest of the loop is the same
        // for both programs.
        const bool lidar = std::wstring(name) == L"LIDAR Preview Image";
        const std::array<std::uint32_t, 3> terrestrial = terrestrialRecord(p);
        const LidarRecord lidarPoint = lidarRecord(p);
        m_deferred->begin(kClear);
        ASSERT_TRUE(shader.beginUse());
        // The uniforms are set by name here, because the base class has none of the location
        // members that setCommonUniforms uses. The checked results make a missing or misspelt
        // uniform fail the test.
        ASSERT_TRUE(shader.setSampler("normalLookUpTable", m_renderer->getNormalTexture(), true));
        ASSERT_TRUE(shader.setInt("hasNormals", 1));
        const QBVector3T<float> identity[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        ASSERT_TRUE(shader.setVector3Array("normalMatrixData", identity, 3));
        ASSERT_TRUE(shader.setMatrix4("objectTransform", QBProjection()));
        ASSERT_TRUE(shader.setFloat("pointSize", 2.0f));
        ASSERT_TRUE(shader.setVector3("lowerLeftOffset", QBVector3T<float>(0, 0, 0)));
        // Remembers which arrays this record type uses, so that exactly those are disabled after
        // the draw.
        std::vector<GLuint> enabled;
        if (lidar) {
            const auto* bytes = reinterpret_cast<const unsigned char*>(&lidarPoint);
            const GLint xyz = shader.getAttributeLocation("xyz_in");
            const GLint colour = shader.getAttributeLocation("color_in");
            const GLint misc = shader.getAttributeLocation("misc_in");
            ASSERT_TRUE(xyz >= 0 && colour >= 0 && misc >= 0);
            glVertexAttribPointer(static_cast<GLuint>(xyz), 3, GL_FLOAT, GL_FALSE, 20, bytes);
            glVertexAttribPointer(static_cast<GLuint>(colour), 4, GL_UNSIGNED_BYTE, GL_FALSE, 20, bytes + 12);
            glVertexAttribIPointer(static_cast<GLuint>(misc), 1, GL_UNSIGNED_INT, 20, bytes + 16);
            enabled = {static_cast<GLuint>(xyz), static_cast<GLuint>(colour), static_cast<GLuint>(misc)};
        } else {
            const GLint voxel = shader.getAttributeLocation("voxel_in");
            ASSERT_GE(voxel, 0);
            glVertexAttribIPointer(static_cast<GLuint>(voxel), 3, GL_UNSIGNED_INT, 12, terrestrial.data());
            enabled = {static_cast<GLuint>(voxel)};
        }
        for (const GLuint location : enabled) {
            glEnableVertexAttribArray(location);
        }
        glDrawArrays(GL_POINTS, 0, 1);
        for (const GLuint location : enabled) {
            glDisableVertexAttribArray(location);
        }
        shader.endUse();
        m_deferred->end();

        // Point size 2 covers 2 x 2 texels.
        EXPECT_EQ(litTexels(), 4);
        EXPECT_TRUE(rgbaNear(kOwn, m_deferred->colourAt(2, 3)));
        const Float4 normal = m_deferred->normalAt(2, 3);
        EXPECT_NEAR(normal[0], 1.0f, 1.0f / 1023);
        EXPECT_NEAR(normal[1], 0.5f, 1.0f / 1023);
        // White stands in place of the position, so these pixels cannot be read back as world
        // coordinates.
        EXPECT_EQ(m_deferred->worldPointAt(2, 3), (Float4{1, 1, 1, 1}));
    }
    EXPECT_NO_GL_ERROR();
}

// The extent of the lit texels of a target.
struct Footprint {
    // Counts the lit texels, whereas columns and rows below give the bounding box. A slanted or
    // ragged shape can have fewer lit texels than columns times rows.
    int lit = 0;
    int columns = 0;
    int rows = 0;
};

Footprint footprintOf(const DeferredTestTarget& target)
{
    const std::vector<Rgba8> texels = target.colours();
    // The minimum starts past the last column and the maximum before the first, so the first lit
    // texel sets both.
    int minX = target.width();
    int maxX = -1;
    int minY = target.height();
    int maxY = -1;
    Footprint f;
    for (int y = 0; y < target.height(); ++y) {
        for (int x = 0; x < target.width(); ++x) {
            // Texels are stored row by row, so the index is y times the width plus x.
            if (texels[static_cast<std::size_t>(y * target.width() + x)] == toRgba8(kClear)) {
                continue;
            }
            ++f.lit;
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
    }
    // Without a lit texel the starting values would give a negative extent, so an empty target
    // reports 0.
    f.columns = f.lit > 0 ? maxX - minX + 1 : 0;
    f.rows = f.lit > 0 ? maxY - minY + 1 : 0;
    return f;
}

// Splats: each point becomes an ellipse across its normal, sized by the point scales. The view
// looks down -z from the origin with an orthographic projection whose centre is pixel (15, 15)'s
// centre; the point lies on the axis at z = -5.
TEST_F(DefaultPointPrograms, SplatsAreRoundWhenFacingAndOnePixelThinWhenGrazing)
{
    // Large enough for the capped splat of 16 pixels around pixel 15, which reaches from about 7.5
    // to 23.5.
    constexpr int kSplatSide = 32;
    // Switched on before the lookup, so the program found under the usual name is the one that
    // draws splats and has the point scale uniforms.
    m_renderer->setRenderingSplats(true);
    auto& splats = program<Voxel>(L"Voxel Shader 12BYTES offset");
    ASSERT_TRUE(splats.isLoaded());
    DeferredTestTarget target(*m_renderer, kSplatSide, kSplatSide);
    ASSERT_TRUE(target.complete());

    // Uses ranges instead of exact counts, because which border texels an ellipse covers depends
    // on rasterisation.
    struct SplatCase {
        const char* name;
        QBVector3T<float> normal;
        float scaleOrtho;
        float scalePersp;
        int hovered;
        bool deleted;
        bool beyondFarPlane;
        // Lit texels and the footprint's columns and rows, each in [min, max].
        int minLit, maxLit, minColumns, maxColumns, minRows, maxRows;
    };
    // An ellipse of the point size 8 covers about pi 4^2 = 50 texels. Edge-on, the minor axis is
    // one pixel long in each component, which slants the ellipse: half axes (0.5, 4) and (0.5, 0.5)
    // pixels leave |x| <= 0.71 (one column) and |y| <= 2.5 on it.
    const SplatCase cases[] = {
        {"facing: round, the point size across", {0, 0, 1}, 8, 0, 0, false, false, 44, 56, 7, 9, 7, 9},
        {"facing, size from the perspective term: 40 / distance 5",
         {0, 0, 1},
         0,
         40,
         0,
         false,
         false,
         44,
         56,
         7,
         9,
         7,
         9},
        {"facing, size capped at 16", {0, 0, -1}, 40, 0, 0, false, false, 180, 216, 15, 17, 15, 17},
        {"hovered: size 4", {0, 0, 1}, 8, 0, 1, false, false, 9, 16, 3, 5, 3, 5},
        {"grazing, normal along x: one column", {1, 0, 0}, 8, 0, 0, false, false, 4, 9, 1, 1, 4, 9},
        {"grazing, normal along y: one row", {0, 1, 0}, 8, 0, 0, false, false, 4, 9, 4, 9, 1, 1},
        {"dropped point: nothing", {0, 0, 1}, 8, 0, 0, true, false, 0, 0, 0, 0, 0, 0},
        {"beyond the far plane: nothing", {0, 0, 1}, 8, 0, 0, false, true, 0, 0, 0, 0, 0, 0},
    };
    for (const SplatCase& c : cases) {
        SCOPED_TRACE(c.name);
        Point p;
        // The record cannot hold a negative z, so the point sits at the container's origin and
        // lowerLeftOffset supplies the depth.
        p.xMm = p.yMm = 0;
        p.zMm = 0;
        p.normalIndex = NormalUtils::indexForNormal(c.normal);
        p.deleted = c.deleted;
        Uniforms u;
        // The projection shows depths 1 to 10 along -z: -5 lies inside and -20 behind the far
        // plane.
        u.lowerLeftOffset = {0, 0, c.beyondFarPlane ? -20.0f : -5.0f};
        u.mouseHovered = c.hovered;
        drawTerrestrial(target, p, u, splats, [&] {
            // Replaces the projection that was active for the target, which is why this runs in
            // the callback after the target has begun.
            glMatrixMode(GL_PROJECTION);
            glLoadIdentity();
            // 32 units over 32 pixels keep one unit per pixel, and the half-unit shift puts x = 0
            // at 15.5, the centre of pixel 15.
            glOrtho(-15.5, 16.5, -15.5, 16.5, 1, 10);
            glMatrixMode(GL_MODELVIEW);
            // The splat uniforms are outside setCommonUniforms and need the program in use, so
            // they are set here for each case.
            glUniform1f(static_cast<GLint>(splats.pointScaleOrthoLocation), c.scaleOrtho);
            glUniform1f(static_cast<GLint>(splats.pointScalePerspLocation), c.scalePersp);
            glUniform2f(static_cast<GLint>(splats.viewportSizeLocation), kSplatSide, kSplatSide);
        });
        const Footprint f = footprintOf(target);
        EXPECT_GE(f.lit, c.minLit);
        EXPECT_LE(f.lit, c.maxLit);
        EXPECT_GE(f.columns, c.minColumns);
        EXPECT_LE(f.columns, c.maxColumns);
        EXPECT_GE(f.rows, c.minRows);
        EXPECT_LE(f.rows, c.maxRows);
        // Cases that expect an empty target have no texel to examine.
        if (c.maxLit > 0) {
            // Every texel of the splat carries the point: colour, world point, mapped normal.
            EXPECT_TRUE(rgbaNear(kOwn, target.colourAt(15, 15)));
            EXPECT_EQ(target.worldPointAt(15, 15), (Float4{0, 0, -5, 1}));
            const Float4 normal = target.normalAt(15, 15);
            EXPECT_NEAR(normal[0], (c.normal.x + 1) * 0.5f, 1.0f / 1023);
            EXPECT_NEAR(normal[1], (c.normal.y + 1) * 0.5f, 1.0f / 1023);
            EXPECT_NEAR(normal[2], (c.normal.z + 1) * 0.5f, 1.0f / 1023);
        }
    }
    EXPECT_NO_GL_ERROR();
}

// The occlusion program writes the scan, the node index in two 16-bit digits and the projected
// size into a 16-bit target; the debug program writes the node's colour. Both cut to the mask.
TEST_F(DefaultPointPrograms, OcclusionProgramsWriteTheNodeIntoSixteenBitChannels)
{
    // The node values are read back as 16-bit integers, so these draws go to a target of their own
    // instead of the fixture's.
    DeferredTestTarget feedback(*m_renderer, kSide, kSide, 8);
    ASSERT_TRUE(feedback.complete());
    const auto mask = [this](unsigned char value) {
        ekImage image;
        unsigned char* texels = image.create(4, 2, 2, 1, 1, 1);
        // 2 x 2 texels of four channels make 16 bytes. Filling them alike means neither the
        // sampled position nor the channel matters.
        std::fill(texels, texels + 16, value);
        image.setName(L"Test Mask");
        return std::unique_ptr<ekHardwareTexture>(
            m_renderer->createTexture(&image, nearestClampSampler(), false));
    };
    // Both masks belong to the test body, so they are released before TearDown ends the renderer.
    const std::unique_ptr<ekHardwareTexture> open = mask(255);
    const std::unique_ptr<ekHardwareTexture> closed = mask(0);
    ASSERT_TRUE(open != nullptr && closed != nullptr);

    ekHardwareShaderOGL& occlusion = program<ekHardwareShaderOGL>(L"Occlusion Shader");
    ekHardwareShaderOGL& debug = program<ekHardwareShaderOGL>(L"Occlusion Shader Debug");
    // One vertex at pixel (2, 3), 2 in front of the near plane z = 0; node 70000 of radius 2.
    const float vertex[3] = {2.5f, 3.5f, -2.0f};
    // The node index travels as a float. 70000 is below 2^24 and therefore exact, and it is above
    // 65535 so that the second digit is used.
    const float voxInfo[2] = {70000.0f, 2.0f};
    const float uv[2] = {0.5f, 0.5f};
    // Draws the same vertex with either program and either mask, so differences in the target come
    // from those two alone.
    const auto draw = [&](ekHardwareShaderOGL& shader, ekHardwareTexture* maskTexture) {
        feedback.begin(kClear);
        // The programs leave the point size to the fixed-function state.
        glDisable(GL_VERTEX_PROGRAM_POINT_SIZE);
        ASSERT_TRUE(shader.beginUse());
        ASSERT_TRUE(shader.setSampler("tex", maskTexture, true));
        // Results of these setters are not checked, unlike the sampler's, so a program without one
        // of these uniforms is still drawn.
        shader.setInt("treeIndex", 4);
        shader.setVector4("nearPlaneEq", QBVector4T<float>(0, 0, 1, 0));
        shader.setFloat("distanceNearPlane", 1.0f);
        shader.setFloat("pixelSize", 10.0f);
        shader.setVector4("nodeColor", QBVector4T<float>(0.25f, 0.75f, 1.0f, 1.0f));
        const GLint info = shader.getAttributeLocation("voxInfo");
        const GLint coords = shader.getAttributeLocation("uvCoords");
        // The position goes through the fixed-function vertex array, while the node values use
        // generic attributes.
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, vertex);
        for (const auto& [location, values] : {std::pair{info, voxInfo}, std::pair{coords, uv}}) {
            // An attribute the program lacks has location -1. Enabling that as an unsigned index
            // would raise a GL error and fail the check at the end.
            if (location >= 0) {
                glEnableVertexAttribArray(static_cast<GLuint>(location));
                glVertexAttribPointer(static_cast<GLuint>(location), 2, GL_FLOAT, GL_FALSE, 0, values);
            }
        }
        glDrawArrays(GL_POINTS, 0, 1);
        for (const GLint location : {info, coords}) {
            if (location >= 0) {
                glDisableVertexAttribArray(static_cast<GLuint>(location));
            }
        }
        glDisableClientState(GL_VERTEX_ARRAY);
        shader.endUse();
        feedback.end();
    };

    draw(occlusion, open.get());
    // Red: scan 4 + 1; green and blue: 70000 = 1 x 65535 + 4465; alpha: 1 / 2 x 10 x 2 pixels.
    EXPECT_EQ(feedback.colour16At(2, 3), (std::array<std::uint16_t, 4>{5, 4465, 1, 10}));
    EXPECT_EQ(litTexelsOf(feedback), 1);

    draw(occlusion, closed.get());
    // A mask value of 0 discards the fragment, so the clear colour stays.
    EXPECT_EQ(litTexelsOf(feedback), 0);

    draw(debug, open.get());
    // Colour components scaled to 16 bits and rounded: 0.25 x 65535 = 16383.75 gives 16384, and
    // 0.75 x 65535 = 49151.25 gives 49151.
    EXPECT_EQ(feedback.colour16At(2, 3), (std::array<std::uint16_t, 4>{16384, 49151, 65535, 65535}));
    draw(debug, closed.get());
    EXPECT_EQ(litTexelsOf(feedback), 0);
    EXPECT_NO_GL_ERROR();
}

} // namespace
} // namespace tessaline::test
