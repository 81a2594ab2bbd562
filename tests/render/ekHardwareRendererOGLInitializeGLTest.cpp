// The OpenGL renderer's start-up: the log of initialize, the normal look-up texture read back
// from GL, and the registration of the twenty default programs with its reuse and failure rules.

#include "render/RendererTestSupport.h"
#include "render/ShaderTestSupport.h"
#include "render/gl/GL.h"
#include "support/LogCapture.h"
#include <tessaline/render/ekHardwareTexture.h>
#include <tessaline/render/gl/LIDARPreviewImageShaderOGL.h>
#include <tessaline/render/gl/TerrestrialPreviewImageShaderOGL.h>
#include <tessaline/render/gl/ekHardwareRendererOGL.h>
#include <tessaline/render/gl/ekHardwareShaderOGL.h>
#include <tessaline/render/gl/ekLidarVoxelShader20BytesOGL.h>
#include <tessaline/render/gl/ekPointCloudHardwareShaderOGL.h>
#include <tessaline/render/gl/ekPointCloudPhongHardwareShaderOGL.h>
#include <tessaline/render/gl/ekVoxelShader12BYTESoffsetHardwareShaderOGL.h>

#include <common/NormalUtils.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace tessaline::test {
namespace {

using ekHardwareRendererOGLInitialize = RendererGLTest;

// Both variants of the first program share this name, so tests that switch variants can look it up
// without knowing its index, which changes with each rebuild.
const std::wstring kTerrestrial = L"Voxel Shader 12BYTES offset";

// The registration order.
const std::vector<std::wstring> kProgramNames = {
    L"Voxel Shader 12BYTES offset",
    L"LIDAR Shader 20 Bytes",
    L"Occlusion Shader",
    L"Occlusion Shader Debug",
    L"Terrestrial Preview Image",
    L"LIDAR Preview Image",
    L"ekPanoShader",
    L"ekDirectionalLightShaderDeferred",
    L"ekDepthWriteShader",
    L"Flat Texture Shader",
    L"Ramp Shader",
    L"MRT Shader",
    L"point cloud shader",
    L"point cloud Phong shader",
    L"ekSpotShader",
    L"ekOmniShader",
    L"ekDirShader",
    L"ekLightIconShader",
    L"Text Shader",
    L"Icon Shader v2",
};

// The log of the plain terrestrial program: its size uniforms of the splat variant are missing.
const std::vector<std::wstring> kPlainTerrestrialLines = {
    missingUniformLine("pointScaleOrtho"),
    missingUniformLine("pointScalePersp"),
    missingUniformLine("viewportSize"),
    L"\t*Voxel Shader 12BYTES offset get uniform handle\t\t     [ FAIL ]",
    L"\t*Voxel Shader 12BYTES offset\t\t    [ OK ]",
};

// The counterpart of the plain list: this variant lacks the one size uniform that the plain one
// has, and has the three that the plain one lacks. A failed uniform look-up is logged but does not
// fail the program, which is why both lists still end in OK.
const std::vector<std::wstring> kSplatTerrestrialLines = {
    missingUniformLine("pointSize"),
    L"\t*Voxel Shader 12BYTES offset get uniform handle\t\t     [ FAIL ]",
    L"\t*Voxel Shader 12BYTES offset\t\t    [ OK ]",
};

// The lines of rows 2 to 20 on this driver, row by row. The two lighting passes read their
// material target without using it, so the compiler drops "tex2" and their look-ups report it
// (the first with the system's own "v" line).
const std::vector<std::vector<std::wstring>> kOtherRowLines = {
    {L"\t*LIDAR Shader 20 Bytes get uniform handle\t\t   [ OK ]",
     L"\t*LIDAR Shader 12BYTES offset\t\t    [ OK ]"},
    {L"\t*Occlusion Shader \t    [ OK ]"},
    {L"\t*Occlusion Shader Debug \t  [ OK ]"},
    {L"\t*Terrestrial Preview Image get uniform handle\t\t    [ OK ]",
     L"\t*Terrestrial Preview Image\t\t  [ OK ]"},
    {L"\t*LIDAR Preview Image get uniform handle\t\t  [ OK ]", L"\t*LIDAR Preview Image\t\t    [ OK ]"},
    {L"\t*Pano Shader\t\t     [ OK ]"},
    {L"\t*Light Shader\t\t    [ OK ]"},
    {L"\t*Depth Write Shader\t\t  [ OK ]"},
    {L"\t*Texture Shader\t\t     [ OK ]"},
    {L"\t*Ramp Shader\t\t     [ OK ]"},
    {L"\t*MRT Shader\t\t     [ OK ]"},
    {missingUniformLine("tex2"), L"\t*v get uniform handle\t\t   [ FAIL ]",
     L"\t*point cloud shader\t    [ OK ]"},
    {missingUniformLine("tex2"), L"\t*point cloud Phong shader get uniform handle\t\t    [ FAIL ]",
     L"\t*point cloud Phong shader\t      [ OK ]"},
    {L"\t*SpotLight Shader\t      [ OK ]"},
    {L"\t*OmniLight Shader\t     [ OK ]"},
    {L"\t*DirectionalLight Shader    [ OK ]"},
    {L"\t*LightIcon Shader\t     [ OK ]"},
    {L"\t*Text Shader\t\t    [ OK ]"},
    {L"\t*Icon Shader v2\t    [ OK ]"},
};

// The log lines of rows 1 to lastRow of a first run in plain mode.
std::vector<std::wstring> programLinesUpTo(std::size_t lastRow)
{
    // Rows count from one and the first has its own list, so row 2 is kOtherRowLines[0]. The
    // argument may run from 1 to 20: 1 gives the five terrestrial lines, 4 gives 5 + 2 + 1 + 1 =
    // 9, and 20 gives 31.
    std::vector<std::wstring> lines = kPlainTerrestrialLines;
    for (std::size_t row = 2; row <= lastRow; ++row) {
        const std::vector<std::wstring>& rowLines = kOtherRowLines[row - 2];
        lines.insert(lines.end(), rowLines.begin(), rowLines.end());
    }
    return lines;
}

// Lists the names by registry index, so comparing the result checks the order as well as the
// content.
std::vector<std::wstring> registeredNames(ekHardwareRenderer& renderer)
{
    std::vector<std::wstring> names;
    for (int i = 0; i < renderer.shaderSize(); ++i) {
        names.push_back(renderer.getShader(i)->getShaderName());
    }
    return names;
}

// Widens byte by byte, which is right for the plain ASCII that drivers report. The pointer must
// not be null: glGetString returns null on an error, and building a std::string from that is
// undefined. Call it with a context current and a valid name.
std::wstring wideOf(const GLubyte* text)
{
    const std::string narrow(reinterpret_cast<const char*>(text));
    return std::wstring(narrow.begin(), narrow.end());
}

// The closing text is a parameter because the last of these lines ends with two extra newlines.
std::wstring integerLine(const wchar_t* label, GLenum name, const wchar_t* end)
{
    GLint value = 0;
    glGetIntegerv(name, &value);
    return std::wstring(label) + std::to_wstring(value) + end;
}

// A program that compiles and links, for registering under a default program's name.
ekHardwareShaderOGL* loadedStandIn(const std::wstring& name)
{
    // The caller receives a raw pointer and has to pass it on to a renderer with addShader. The
    // null argument leaves out the optional third stage.
    auto* program = new ekHardwareShaderOGL(name);
    program->setShaders("void main() { gl_Position = ftransform(); }\n",
                        "void main() { gl_FragColor = vec4(1.0); }\n", nullptr);
    std::wstring errors;
    // An EXPECT rather than an ASSERT, because the fatal form returns without a value and cannot
    // be used in a function that returns one.
    EXPECT_TRUE(program->loadShader(errors));
    return program;
}

TEST_F(ekHardwareRendererOGLInitialize, LogsTheStartUpStepsInOrderWithTheirFlags)
{
    LogCapture log;
    ASSERT_TRUE(m_renderer->initialize());
    EXPECT_TRUE(m_renderer->isInitialized());

    struct Line {
        std::wstring text;
        bool flag;
    };
    // The driver's strings and limits are queried here in the same context, so the expected text
    // fits whatever machine runs the test. The flag is false for the first four lines and true
    // from the shading version onwards.
    std::vector<Line> expected = {
        {L"==========Initializing OpenGL==========", false},
        {L"\t*Vendor name \t\t\t [ " + wideOf(glGetString(GL_VENDOR)) + L" ] ", false},
        {L"\t*Renderer \t\t\t [ " + wideOf(glGetString(GL_RENDERER)) + L" ] ", false},
        {L"\t*OpenGL Version \t\t [ " + wideOf(glGetString(GL_VERSION)) + L" ] ", false},
        {L"\t*Shading version \t\t [ " + wideOf(glGetString(GL_SHADING_LANGUAGE_VERSION)) + L" ]", true},
        {integerLine(L"\t*Max Texture Size\t\t [ ", GL_MAX_TEXTURE_SIZE, L" ]"), true},
        {integerLine(L"\t*Max Vertex Uniforms\t\t [ ", GL_MAX_VERTEX_UNIFORM_COMPONENTS, L" ]"), true},
        {integerLine(L"\t*Max Fragment Uniforms\t\t [ ", GL_MAX_FRAGMENT_UNIFORM_COMPONENTS, L" ] \n\n"),
         true},
        {L"==========Initializing Shaders==========", true},
    };
    for (const std::wstring& text : programLinesUpTo(20)) {
        expected.push_back({text, true});
    }
    expected.push_back({L"\n\n==========Initializing Textures==========", true});

    const std::vector<QBLog::Message> messages = log.messages();
    // Nine opening lines, 31 program lines and the texture heading make 41. The sizes must agree
    // before the loop indexes both lists with the same i.
    ASSERT_EQ(messages.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(messages[i].text, expected[i].text) << "line " << i;
        EXPECT_EQ(messages[i].flag, expected[i].flag) << "line " << i;
    }
    // The context's texts vary by driver; the frame around them does not.
    EXPECT_EQ(messages[1].text.rfind(L"\t*Vendor name \t\t\t [ ", 0), 0u);
    EXPECT_EQ(messages[2].text.substr(messages[2].text.size() - 3), L" ] ");
    EXPECT_NE(messages[3].text.find(L"Compatibility Profile"), std::wstring::npos);
}

TEST_F(ekHardwareRendererOGLInitialize, SecondCallAnswersTrueAndLogsNothing)
{
    ASSERT_TRUE(m_renderer->initialize());
    // Kept to compare the address later: the same pointer means that the second call returned
    // early instead of building a new texture.
    ekHardwareTexture* normals = m_renderer->getNormalTexture();
    LogCapture log;
    EXPECT_TRUE(m_renderer->initialize());
    EXPECT_TRUE(log.texts().empty());
    EXPECT_EQ(m_renderer->shaderSize(), 20);
    EXPECT_EQ(m_renderer->getNormalTexture(), normals);
}

TEST_F(ekHardwareRendererOGLInitialize, PendingErrorFailsBeforeTheFirstLineAndALaterCallSucceeds)
{
    glActiveTexture(0); // GL_INVALID_ENUM
    LogCapture log;
    // initialize checks for a pending error before it logs its heading, so the error text is the
    // single line expected.
    EXPECT_FALSE(m_renderer->initialize());
    EXPECT_EQ(log.texts(), std::vector<std::wstring>{L"OpenGL Error #1280: invalid enumerant\n"});
    EXPECT_FALSE(m_renderer->isInitialized());
    EXPECT_EQ(m_renderer->shaderSize(), 0);
    EXPECT_EQ(m_renderer->getNormalTexture(), nullptr);

    // Nothing is reset in between. Reading the error has cleared it, and the failed call left no
    // program or texture behind, so the same renderer can simply be tried again.
    EXPECT_TRUE(m_renderer->initialize());
    EXPECT_EQ(m_renderer->shaderSize(), 20);
}

TEST_F(ekHardwareRendererOGLInitialize, NormalTextureHoldsNormalNAtTexelN)
{
    ASSERT_TRUE(m_renderer->initialize());
    ekHardwareTexture* texture = m_renderer->getNormalTexture();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->getTextureName(), L"Normal Tex");
    EXPECT_EQ(texture->getTextureWidth(), 128);
    EXPECT_EQ(texture->getTextureHeight(), 128);
    EXPECT_EQ(texture->getTextureFormat(), 23);
    // The renderer owns it outside its registry.
    EXPECT_EQ(m_renderer->getTexture(L"Normal Tex"), nullptr);

    // One RGB triple for each of the 128 * 128 = 16384 texels. The fill of -7 is no component of a
    // unit normal and not zero either, so a texel that the read-back did not write fails both
    // comparisons below.
    std::vector<float> texels(128 * 128 * 3, -7.0f);
    glBindTexture(GL_TEXTURE_2D, texture->getTextureId());
    GLint internalFormat = 0;
    GLint minFilter = 0;
    GLint magFilter = 0;
    GLint wrapS = 0;
    GLint wrapT = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internalFormat);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrapS);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrapT);
    // Asks for rows without padding, because the checks below find texel n at float n * 3
    // regardless of the row it is in.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_FLOAT, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    // A 32-bit float format keeps the components bit for bit, which the memcmp below requires.
    EXPECT_EQ(internalFormat, GL_RGB32F);
    // Nearest filtering with clamped edges makes a look-up return one stored normal. Linear
    // filtering would blend neighbouring entries, which are adjacent by index and not by
    // direction.
    EXPECT_EQ(minFilter, GL_NEAREST);
    EXPECT_EQ(magFilter, GL_NEAREST);
    EXPECT_EQ(wrapS, GL_CLAMP_TO_EDGE);
    EXPECT_EQ(wrapT, GL_CLAMP_TO_EDGE);

    const float* normals = NormalUtils::getNormals();
    int mismatches = 0;
    // The table has 16225 normals, numbered 0 to 16224. Differences are counted and reported once,
    // so a wrong upload does not produce thousands of failures.
    for (int n = 0; n <= 16224; ++n) {
        if (std::memcmp(&texels[static_cast<std::size_t>(n) * 3], &normals[static_cast<std::size_t>(n) * 3],
                        3 * sizeof(float)) != 0) {
            ++mismatches;
        }
    }
    EXPECT_EQ(mismatches, 0);
    // Texel 16224, the last that carries a normal, at row 126, column 96.
    const std::size_t last = (126 * 128 + 96) * 3;
    // The first and third components of the last normal are checked by name, so an upload that
    // stops one entry short is reported here directly.
    EXPECT_EQ(texels[last], normals[16224 * 3]);
    EXPECT_EQ(texels[last + 2], normals[16224 * 3 + 2]);
    // A real normal, from the encoder's range: unit length.
    const std::size_t real =
        static_cast<std::size_t>(NormalUtils::indexForNormal(QBVector3T<float>(1, 2, 3))) * 3;
    // The sum of the squared components is the squared length, which is 1 for a unit vector. The
    // argument (1, 2, 3) is not of unit length, so this also shows that the index leads to a
    // normalised entry.
    EXPECT_NEAR(texels[real] * texels[real] + texels[real + 1] * texels[real + 1] +
                    texels[real + 2] * texels[real + 2],
                1.0f, 1e-5f);
    // The 16384 - 16225 = 159 texels after the last normal must hold zeros rather than leftover
    // memory. The fatal form stops at the first wrong float.
    for (std::size_t i = 16225 * 3; i < texels.size(); ++i) {
        ASSERT_EQ(texels[i], 0.0f) << "float " << i;
    }
}

TEST_F(ekHardwareRendererOGLInitialize, RegistersTheTwentyProgramsInOrderAllLoaded)
{
    ASSERT_TRUE(m_renderer->initialize());
    EXPECT_EQ(registeredNames(*m_renderer), kProgramNames);
    // Being registered is not enough: each program also has to have been compiled and linked by
    // the time initialize returns.
    for (int i = 0; i < m_renderer->shaderSize(); ++i) {
        EXPECT_TRUE(m_renderer->getShader(i)->isLoaded()) << i;
    }
    // The classes with uniform tables.
    EXPECT_NE(dynamic_cast<ekVoxelShader12BYTESoffsetHardwareShaderOGL*>(m_renderer->getShader(0)), nullptr);
    // An index is the row number minus one, so row 2 is at 1 and row 13 at 12. The casts check the
    // concrete class, since a plain ekHardwareShaderOGL under the same name would lack the uniform
    // locations that drawing code needs.
    EXPECT_NE(dynamic_cast<ekLidarVoxelShader20BytesOGL*>(m_renderer->getShader(1)), nullptr);
    EXPECT_NE(dynamic_cast<TerrestrialPreviewImageShaderOGL*>(m_renderer->getShader(4)), nullptr);
    EXPECT_NE(dynamic_cast<LIDARPreviewImageShaderOGL*>(m_renderer->getShader(5)), nullptr);
    EXPECT_NE(dynamic_cast<ekPointCloudHardwareShaderOGL*>(m_renderer->getShader(12)), nullptr);
    EXPECT_NE(dynamic_cast<ekPointCloudPhongHardwareShaderOGL*>(m_renderer->getShader(13)), nullptr);
    // The plain variant has no geometry stage.
    EXPECT_EQ(attachedShaders(programOf(*m_renderer->getShader(0))).size(), 2u);
}

TEST_F(ekHardwareRendererOGLInitialize, ASecondRunRebuildsOnlyTheTerrestrialProgram)
{
    ASSERT_TRUE(m_renderer->initialize());
    std::vector<ekHardwareShader*> before;
    // Starts at 1 because the terrestrial program at 0 is the one that will be rebuilt; the 19
    // others are remembered by address.
    for (int i = 1; i < 20; ++i) {
        before.push_back(m_renderer->getShader(i));
    }
    LogCapture log;
    // The flag was already false, so the rebuild follows from the call and not from a change of
    // value.
    m_renderer->setRenderingSplats(false);
    EXPECT_EQ(log.texts(), kPlainTerrestrialLines);
    // The others are reused; the new terrestrial program replaced the old one at the end.
    ASSERT_EQ(m_renderer->shaderSize(), 20);
    // Removing the first program moves the others down by one: what was at index 1 is now at 0,
    // and what was at 19 is now at 18.
    for (int i = 0; i < 19; ++i) {
        EXPECT_EQ(m_renderer->getShader(i), before[static_cast<std::size_t>(i)]) << i;
    }
    EXPECT_EQ(m_renderer->getShader(19)->getShaderName(), kTerrestrial);
}

TEST_F(ekHardwareRendererOGLInitialize, TogglingSplatsTwiceLeavesOneProgramOfTheLastVariant)
{
    ASSERT_TRUE(m_renderer->initialize());
    LogCapture log;
    // This call builds the splat variant, so the log is the splat list and no other program
    // appears in it.
    m_renderer->setRenderingSplats(true);
    EXPECT_EQ(log.texts(), kSplatTerrestrialLines);
    auto* splat =
        dynamic_cast<ekVoxelShader12BYTESoffsetHardwareShaderOGL*>(m_renderer->getShader(kTerrestrial));
    ASSERT_NE(splat, nullptr);
    EXPECT_TRUE(splat->isLoaded());
    // The splat variant adds a geometry stage that may emit up to four vertices for each input,
    // which makes three attached shaders instead of two.
    EXPECT_EQ(splat->getMaxVerticesOut(), 4);
    EXPECT_EQ(attachedShaders(programOf(*splat)).size(), 3u);
    // The locations mirror the log: viewportSize is found and pointSize is not. After the switch
    // back below, the two have changed places.
    EXPECT_NE(splat->viewportSizeLocation, ekHardwareShaderOGL::kNoLocation);
    EXPECT_EQ(splat->pointSizeLocation, ekHardwareShaderOGL::kNoLocation);

    // This call replaces the program that splat points to, so the pointer is not used past this
    // line and the plain one is looked up afresh by name.
    m_renderer->setRenderingSplats(false);
    int terrestrialCount = 0;
    for (const std::wstring& name : registeredNames(*m_renderer)) {
        terrestrialCount += name == kTerrestrial ? 1 : 0;
    }
    // Counting by name shows that the old variant was taken out of the registry rather than left
    // beside the new one.
    EXPECT_EQ(terrestrialCount, 1);
    EXPECT_EQ(m_renderer->shaderSize(), 20);
    auto* plain =
        dynamic_cast<ekVoxelShader12BYTESoffsetHardwareShaderOGL*>(m_renderer->getShader(kTerrestrial));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(attachedShaders(programOf(*plain)).size(), 2u);
    EXPECT_NE(plain->pointSizeLocation, ekHardwareShaderOGL::kNoLocation);
    EXPECT_EQ(plain->viewportSizeLocation, ekHardwareShaderOGL::kNoLocation);
}

// Rows 3 and 4 are never touched when present; the other rows reuse a loaded program of their
// name without building their own.
TEST_F(ekHardwareRendererOGLInitialize, ProgramsAlreadyRegisteredAreReusedOrLeftAlone)
{
    // Its loadShader would fail: only leaving it alone lets the run succeed.
    auto* occlusion = new RecordingProgram(L"Occlusion Shader", &m_destroyed);
    // Registered before initialize, so the run meets the name already in place. The renderer takes
    // over the pointer; the test keeps its copy just to compare addresses.
    m_renderer->addShader(occlusion);
    ekHardwareShaderOGL* text = loadedStandIn(L"Text Shader");
    m_renderer->addShader(text);

    LogCapture log;
    ASSERT_TRUE(m_renderer->initialize());
    // The two programs added beforehand count towards the twenty, so the run itself registers the
    // other eighteen.
    EXPECT_EQ(m_renderer->shaderSize(), 20);
    EXPECT_EQ(m_renderer->getShader(L"Occlusion Shader"), occlusion);
    EXPECT_EQ(m_renderer->getShader(L"Text Shader"), text);
    // The OK line comes from building a program, so its absence shows that neither row was built
    // again.
    EXPECT_FALSE(log.contains(L"\t*Occlusion Shader \t    [ OK ]"));
    EXPECT_FALSE(log.contains(L"\t*Text Shader\t\t    [ OK ]"));
    // The last row is still reported, so the run carried on past both of the programs it found.
    EXPECT_TRUE(log.contains(L"\t*Icon Shader v2\t    [ OK ]"));
    // The recording program would have noted its destruction here if the run had replaced it.
    EXPECT_TRUE(m_destroyed.empty());
}

// A program registered under a later row's name whose loadShader fails ends the run at that row:
// no line for it, nothing after it built, everything before it kept.
TEST_F(ekHardwareRendererOGLInitialize, FirstFailingProgramEndsTheRunAndInitializeReportsIt)
{
    // Rows 3 and 4 would not serve, because a program found under their names is left alone and
    // its failing loadShader would not be called. The chosen rows lie early, in the middle and at
    // the very end.
    for (const std::size_t row : {5u, 13u, 20u}) {
        SCOPED_TRACE(row);
        // Each pass needs a renderer with an empty registry; otherwise the programs from the
        // previous row would be reused and their lines would be missing from the log.
        m_renderer = std::make_unique<InspectableRenderer>(nullptr, sharedRenderContext());
        const std::wstring& name = kProgramNames[row - 1];
        auto* failing = new RecordingProgram(name, &m_destroyed);
        m_renderer->addShader(failing);

        LogCapture log;
        EXPECT_FALSE(m_renderer->initialize());
        EXPECT_FALSE(m_renderer->isInitialized());
        // The normal texture is made after the programs, so a failure among them means that it is
        // never started.
        EXPECT_EQ(m_renderer->getNormalTexture(), nullptr);

        std::vector<std::wstring> texts = log.texts();
        // At least the nine opening lines and the closing failure line must be there before the
        // list is indexed at 8 and cut at both ends.
        ASSERT_GE(texts.size(), 10u);
        ASSERT_EQ(texts[8], L"==========Initializing Shaders==========");
        // Cuts off the nine opening lines and the last one, leaving the lines of the programs. For
        // row 5 these are the 9 lines of rows 1 to 4, which makes 19 messages in all.
        std::vector<std::wstring> programLines(texts.begin() + 9, texts.end() - 1);
        EXPECT_EQ(programLines, programLinesUpTo(row - 1));
        EXPECT_EQ(texts.back(), L"*\tInitialize Shaders\t\t [ FAIL ]");

        // The failing program was registered before the run, so it comes first, followed by the
        // rows built ahead of it. For row 5 that is its own name and then rows 1 to 4, five names
        // altogether.
        std::vector<std::wstring> expectedNames = {name};
        expectedNames.insert(expectedNames.end(), kProgramNames.begin(),
                             kProgramNames.begin() + static_cast<std::ptrdiff_t>(row - 1));
        EXPECT_EQ(registeredNames(*m_renderer), expectedNames);
        // The failing program stays registered under its name; the run neither removes nor
        // replaces it.
        EXPECT_EQ(m_renderer->getShader(name), failing);
        EXPECT_NO_GL_ERROR();
    }
}

} // namespace
} // namespace tessaline::test
