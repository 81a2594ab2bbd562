// The renderer's twenty default programs: their names, classes, built-in GLSL and start-up log
// lines, and their registration. Callers find the programs by these names.

#include "render/gl/GL.h"
#include "render/gl/GLError.h"
#include "render/glsl/DefaultProgramSources.h"
#include <tessaline/render/gl/LIDARPreviewImageShaderOGL.h>
#include <tessaline/render/gl/TerrestrialPreviewImageShaderOGL.h>
#include <tessaline/render/gl/ekHardwareRendererOGL.h>
#include <tessaline/render/gl/ekHardwareShaderOGL.h>
#include <tessaline/render/gl/ekLidarVoxelShader20BytesOGL.h>
#include <tessaline/render/gl/ekPointCloudHardwareShaderOGL.h>
#include <tessaline/render/gl/ekPointCloudPhongHardwareShaderOGL.h>
#include <tessaline/render/gl/ekVoxelShader12BYTESoffsetHardwareShaderOGL.h>

#include <utility/QBLog.h>

#include <array>
#include <memory>
#include <string>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

// What a run does with a program already registered under the row's name.
enum class WhenPresent {
    // Nothing is called on it.
    leftUnchanged,
    // loadShader again (true at once for a loaded program); a false answer ends the run.
    loadedAgain,
};

// One row holds what registerDefaultProgram needs to build, load and log a program. Names, sources
// and log lines are held as plain pointers, so what they point to must outlive the table.
struct DefaultProgram {
    const wchar_t* name;
    // The caller owns the object returned. This function and lookUpUniforms must be instantiated
    // for the same class within a row, because the look-up casts to that class unchecked.
    ekHardwareShaderOGL* (*make)(const std::wstring& name);
    // Fills the class's table of uniform locations; null for the plain program class.
    bool (*lookUpUniforms)(ekHardwareShaderOGL& program);
    // A row has no geometry source; registerDefaultProgram passes null for that stage.
    const char* vertexSource;
    const char* fragmentSource;
    WhenPresent whenPresent;
    // Logged after the uniform look-up, so in the log it follows the line about the handles.
    const wchar_t* successLine;
    const wchar_t* failureLine;
    // The lines of the uniform look-up (classes with a table only).
    const wchar_t* handlesFoundLine;
    // Must be set, like the line above it, whenever lookUpUniforms is; rows without a look-up
    // leave both null and they are never read.
    const wchar_t* handlesMissingLine;
    // The failure line is followed by the compile and link text.
    bool failureLogsErrors;
};

// Each instantiation is an ordinary function whose address fits the make field, which lets one
// table create objects of different classes.
template <typename Program>
ekHardwareShaderOGL* makeProgram(const std::wstring& name)
{
    return new Program(name);
}

// Only for objects that makeProgram<Program> of the same row made.
template <typename Program>
bool lookUpUniforms(ekHardwareShaderOGL& program)
{
    // The cast has no run-time check; a row that paired this with another class's makeProgram
    // would write locations into the wrong object.
    return static_cast<Program&>(program).ekGetUniformHandles();
}

using Base = ekHardwareShaderOGL;

// The terrestrial point program, rebuilt on every run in the variant of the splat flag. The splat
// variant's geometry stage takes points and emits a four-vertex triangle strip.
constexpr const wchar_t* kTerrestrialName = L"Voxel Shader 12BYTES offset";
constexpr const wchar_t* kTerrestrialSuccessLine = L"\t*Voxel Shader 12BYTES offset\t\t    [ OK ]";
constexpr const wchar_t* kTerrestrialFailureLine = L"\t*Voxel Shader 12BYTES offset\t\t    [ FAIL ]";
constexpr const wchar_t* kTerrestrialHandlesFoundLine =
    L"\t*Voxel Shader 12BYTES offset get uniform handle\t\t  [ OK ]";
// Logged on an ordinary rebuild too, since neither variant has all the uniforms the class asks
// for. It does not stop the registration.
constexpr const wchar_t* kTerrestrialHandlesMissingLine =
    L"\t*Voxel Shader 12BYTES offset get uniform handle\t\t     [ FAIL ]";
// A strip of n vertices gives n - 2 triangles, so 4 give two triangles, enough for one quad per
// point.
constexpr int kSplatVerticesOut = 4;

// The other nineteen, in registration order. The log texts are the system's own, irregular
// spacing and all.
const std::array<DefaultProgram, 19> kDefaultPrograms = {{
    {L"LIDAR Shader 20 Bytes", makeProgram<ekLidarVoxelShader20BytesOGL>,
     lookUpUniforms<ekLidarVoxelShader20BytesOGL>, glsl::LidarPoints20Bytes_vert,
     glsl::LidarPoints20Bytes_frag, WhenPresent::loadedAgain, L"\t*LIDAR Shader 12BYTES offset\t\t    [ OK ]",
     L"\t*LIDAR Shader 20 Bytes offset\t\t   [ FAIL ]",
     L"\t*LIDAR Shader 20 Bytes get uniform handle\t\t   [ OK ]",
     L"\t*LIDAR Shader 20 Bytes get uniform handle\t\t   [ FAIL ]", false},
    {L"Occlusion Shader", makeProgram<Base>, nullptr, glsl::Occlusion_vert, glsl::Occlusion_frag,
     WhenPresent::leftUnchanged, L"\t*Occlusion Shader \t    [ OK ]", L"\t*Occlusion Shader ATI\t  [ FAIL ]",
     nullptr, nullptr, true},
    {L"Occlusion Shader Debug", makeProgram<Base>, nullptr, glsl::OcclusionDebug_vert,
     glsl::OcclusionDebug_frag, WhenPresent::leftUnchanged, L"\t*Occlusion Shader Debug \t  [ OK ]",
     L"\t*Occlusion Shader Debug\t    [ FAIL ]", nullptr, nullptr, false},
    {L"Terrestrial Preview Image", makeProgram<TerrestrialPreviewImageShaderOGL>,
     lookUpUniforms<TerrestrialPreviewImageShaderOGL>, glsl::TerrestrialPreview_vert, glsl::PreviewImage_frag,
     WhenPresent::loadedAgain, L"\t*Terrestrial Preview Image\t\t  [ OK ]",
     L"\t*Terrestrial Preview Image\t\t  [ FAIL ]",
     L"\t*Terrestrial Preview Image get uniform handle\t\t    [ OK ]",
     L"\t*Terrestrial Preview Image get uniform handle\t\t   [ FAIL ]", false},
    {L"LIDAR Preview Image", makeProgram<LIDARPreviewImageShaderOGL>,
     lookUpUniforms<LIDARPreviewImageShaderOGL>, glsl::LidarPreview_vert, glsl::PreviewImage_frag,
     WhenPresent::loadedAgain, L"\t*LIDAR Preview Image\t\t    [ OK ]",
     L"\t*LIDAR Preview Image\t\t    [ FAIL ]", L"\t*LIDAR Preview Image get uniform handle\t\t  [ OK ]",
     L"\t*LIDAR Preview Image get uniform handle\t\t     [ FAIL ]", false},
    {L"ekPanoShader", makeProgram<Base>, nullptr, glsl::Pano_vert, glsl::Pano_frag, WhenPresent::loadedAgain,
     L"\t*Pano Shader\t\t     [ OK ]", L"\t*Pano Shader\t\t     [ FAIL ]", nullptr, nullptr, false},
    {L"ekDirectionalLightShaderDeferred", makeProgram<Base>, nullptr, glsl::DirectionalLightDeferred_vert,
     glsl::DirectionalLightDeferred_frag, WhenPresent::loadedAgain, L"\t*Light Shader\t\t    [ OK ]",
     L"\t*Light Shader\t\t    [ FAIL ]", nullptr, nullptr, false},
    {L"ekDepthWriteShader", makeProgram<Base>, nullptr, glsl::DepthWrite_vert, glsl::DepthWrite_frag,
     WhenPresent::loadedAgain, L"\t*Depth Write Shader\t\t  [ OK ]", L"\t*Depth Write Shader\t\t  [ FAIL ]",
     nullptr, nullptr, false},
    {L"Flat Texture Shader", makeProgram<Base>, nullptr, glsl::TexCoordPassThrough_vert,
     glsl::FlatTexture_frag, WhenPresent::loadedAgain, L"\t*Texture Shader\t\t     [ OK ]",
     L"\t*Texture Shader\t\t     [ FAIL ]", nullptr, nullptr, false},
    {L"Ramp Shader", makeProgram<Base>, nullptr, glsl::TexCoordPassThrough_vert, glsl::Ramp_frag,
     WhenPresent::loadedAgain, L"\t*Ramp Shader\t\t     [ OK ]", L"\t*Ramp Shader\t\t    [ FAIL ]", nullptr,
     nullptr, false},
    {L"MRT Shader", makeProgram<Base>, nullptr, glsl::MRT_vert, glsl::MRT_frag, WhenPresent::loadedAgain,
     L"\t*MRT Shader\t\t     [ OK ]", L"\t*MRT Shader\t\t     [ FAIL ]", nullptr, nullptr, false},
    {L"point cloud shader", makeProgram<ekPointCloudHardwareShaderOGL>,
     lookUpUniforms<ekPointCloudHardwareShaderOGL>, glsl::PointCloudLighting_vert,
     glsl::PointCloudLighting_frag, WhenPresent::loadedAgain, L"\t*point cloud shader\t    [ OK ]",
     L"\t*point cloud shader\t   [ FAIL ]", L"\t*point cloud shader get uniform handle\t\t   [ OK ]",
     L"\t*v get uniform handle\t\t   [ FAIL ]", false},
    {L"point cloud Phong shader", makeProgram<ekPointCloudPhongHardwareShaderOGL>,
     lookUpUniforms<ekPointCloudPhongHardwareShaderOGL>, glsl::PointCloudLighting_vert,
     glsl::PointCloudPhong_frag, WhenPresent::loadedAgain, L"\t*point cloud Phong shader\t      [ OK ]",
     L"\t*point cloud Phong shader\t     [ FAIL ]",
     L"\t*point cloud Phong shader get uniform handle\t\t     [ OK ]",
     L"\t*point cloud Phong shader get uniform handle\t\t    [ FAIL ]", false},
    {L"ekSpotShader", makeProgram<Base>, nullptr, glsl::TexCoordPassThrough_vert, glsl::SpotLight_frag,
     WhenPresent::loadedAgain, L"\t*SpotLight Shader\t      [ OK ]", L"\t*SpotLight Shader\t     [ FAIL ]",
     nullptr, nullptr, false},
    {L"ekOmniShader", makeProgram<Base>, nullptr, glsl::TexCoordPassThrough_vert, glsl::OmniLight_frag,
     WhenPresent::loadedAgain, L"\t*OmniLight Shader\t     [ OK ]", L"\t*OmniLight Shader\t     [ FAIL ]",
     nullptr, nullptr, false},
    {L"ekDirShader", makeProgram<Base>, nullptr, glsl::TexCoordPassThrough_vert, glsl::DirectionalLight_frag,
     WhenPresent::loadedAgain, L"\t*DirectionalLight Shader    [ OK ]",
     L"\t*DirectionalLight Shader    [ FAIL ]", nullptr, nullptr, false},
    {L"ekLightIconShader", makeProgram<Base>, nullptr, glsl::TexCoordColorPassThrough_vert,
     glsl::LightIcon_frag, WhenPresent::loadedAgain, L"\t*LightIcon Shader\t     [ OK ]",
     L"\t*LightIcon Shader\t      [ FAIL ]", nullptr, nullptr, false},
    {L"Text Shader", makeProgram<Base>, nullptr, glsl::Text_vert, glsl::Text_frag, WhenPresent::loadedAgain,
     L"\t*Text Shader\t\t    [ OK ]", L"\t*Text Shader\t\t    [ FAIL ]", nullptr, nullptr, false},
    {L"Icon Shader v2", makeProgram<Base>, nullptr, glsl::IconV2_vert, glsl::IconV2_frag,
     WhenPresent::loadedAgain, L"\t*Icon Shader v2\t    [ OK ]", L"\t*Icon Shader v2\t   [ FAIL ]", nullptr,
     nullptr, false},
}};

void logLine(const std::wstring& text)
{
    QBLog::getLogFile()->addMessage(text, true);
}

// Builds the terrestrial program anew; on success it replaces every program of its name.
bool rebuildTerrestrialProgram(ekHardwareRenderer& renderer, bool splats)
{
    // Held by the unique_ptr until it is registered, so the failure return below also destroys it.
    auto program = std::make_unique<ekVoxelShader12BYTESoffsetHardwareShaderOGL>(kTerrestrialName);
    if (splats) {
        program->setShaders(glsl::VoxelSplats12Bytes_vert, glsl::VoxelSplats12Bytes_frag,
                            glsl::VoxelSplats12Bytes_geom);
        // The geometry stage's settings take effect when the program is linked, so all three must
        // be given before loadShader.
        program->setInputGeometryType(GL_POINTS);
        program->setOuputGeometryType(GL_TRIANGLE_STRIP);
        program->setMaxVerticesOut(kSplatVerticesOut);
    } else {
        program->setShaders(glsl::VoxelPoints12Bytes_vert, glsl::VoxelPoints12Bytes_frag, nullptr);
    }
    std::wstring errors;
    // On failure the function returns before removeShader, so a terrestrial program registered by
    // an earlier run stays in use, still in its old variant.
    if (!program->loadShader(errors)) {
        logLine(kTerrestrialFailureLine);
        return false;
    }
    // Each variant lacks the other's size uniforms, so this reports missing ones; drawing goes on
    // with those locations at -1.
    logLine(program->ekGetUniformHandles() ? kTerrestrialHandlesFoundLine : kTerrestrialHandlesMissingLine);
    logLine(kTerrestrialSuccessLine);
    // Removal goes by name and must come first: after addShader it would also take out the new
    // program. Callers that kept a pointer from an earlier look-up must fetch the program again by
    // name.
    renderer.removeShader(kTerrestrialName);
    // release hands the program over to the renderer; keeping it in the unique_ptr would destroy a
    // registered program on return.
    renderer.addShader(program.release());
    return true;
}

// Registers one program, or reuses the one registered under its name.
bool registerDefaultProgram(ekHardwareRenderer& renderer, const DefaultProgram& row)
{
    // A program found here is neither given its sources again nor has its uniforms looked up
    // again; the locations from its first registration stand.
    if (ekHardwareShader* present = renderer.getShader(row.name)) {
        // Returns before the GL error check as well, so an error pending at this point surfaces at
        // the next check of the run.
        if (row.whenPresent == WhenPresent::leftUnchanged) {
            return true;
        }
        std::wstring errors;
        // The error text is dropped and no failure line is logged on this path; the caller learns
        // of it only through the false result.
        if (!present->loadShader(errors)) {
            return false;
        }
        // reportPendingGLError answers true when an error was pending, hence the negation: a
        // pending error ends the run even though the program loaded.
        return !reportPendingGLError();
    }

    // The raw pointer from make is owned at once, so each early return below destroys the
    // unregistered program.
    std::unique_ptr<ekHardwareShaderOGL> program(row.make(row.name));
    // The sources must be set before loadShader, which builds the program from them.
    program->setShaders(row.vertexSource, row.fragmentSource, nullptr);
    std::wstring errors;
    if (!program->loadShader(errors)) {
        logLine(row.failureLine);
        // An empty text is skipped so that no blank line follows the failure line.
        if (row.failureLogsErrors && !errors.empty()) {
            logLine(errors);
        }
        return false;
    }
    // Checked apart from loadShader's answer, because GL can have recorded an error even when the
    // load reported success. Nothing has been registered yet, so the program is dropped.
    if (reportPendingGLError()) {
        return false;
    }
    if (row.lookUpUniforms != nullptr) {
        // A missing uniform only selects the other log line; the program is still registered. Only
        // a GL error left by the look-up ends the run.
        logLine(row.lookUpUniforms(*program) ? row.handlesFoundLine : row.handlesMissingLine);
        if (reportPendingGLError()) {
            return false;
        }
    }
    logLine(row.successLine);
    renderer.addShader(program.release());
    // The program is already registered here, so an error found now ends the run but leaves it in
    // place, and a later run takes the branch for present programs.
    return !reportPendingGLError();
}

} // namespace

// Can be run again, as setRenderingSplats does: the terrestrial program is built anew, while the
// others are reused if registered and created if not. A run that stopped early can therefore be
// completed by a later one.
bool ekHardwareRendererOGL::initializeDefaultShaders()
{
    // An error left by earlier GL calls is reported and stops the run here; otherwise it would be
    // blamed on the first program built.
    if (reportPendingGLError()) {
        return false;
    }
    // The terrestrial program comes first, so a failure here means that none of the table's rows
    // is tried. The GL check runs only after a successful rebuild.
    if (!rebuildTerrestrialProgram(*this, m_renderingSplats) || reportPendingGLError()) {
        return false;
    }
    // The first program that fails ends the run; the ones registered before it stay.
    for (const DefaultProgram& row : kDefaultPrograms) {
        // On a first run, if "Ramp Shader", the tenth row, fails to load, the terrestrial program
        // and the nine rows before it are registered and the nine after it are not tried.
        if (!registerDefaultProgram(*this, row)) {
            return false;
        }
    }
    return !reportPendingGLError();
}

} // namespace Marvane::Tessaline::SDK::Engine
