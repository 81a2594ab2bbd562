// The OpenGL renderer's start-up: the extension entry points, the context's limits in the log,
// the default programs and the normal look-up texture "Normal Tex".

#include "render/gl/GL.h"
#include "render/gl/GLError.h"
#include <tessaline/render/ekImage.h>
#include <tessaline/render/gl/ekHardwareRendererOGL.h>
#include <tessaline/render/gl/ekHardwareTextureOGL.h>

#include <common/NormalUtils.h>
#include <common/QBString.h>
#include <utility/QBLog.h>

#include <cstring>
#include <string>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

// The normal look-up texture: normal n at texel n, rows of 128 texels (row n / 128, column
// n mod 128), three floats each (pixel-format code 23). The point programs address texel n at
// ((n mod 128) / 128, floor(n / 128) / 128) under nearest filtering.
constexpr int kNormalTextureSide = 128;
constexpr int kNormalTextureFormat = 23;
constexpr int kFloatsPerNormal = 3;
static_assert(kNormalTextureSide * kNormalTextureSide == NormalUtils::kIndexCount,
              "one texel per value of the 14-bit normal index");

void logLine(const QBString& text, bool flag)
{
    QBLog::getLogFile()->addMessage(text, flag);
}

// Debian's GLEW is built for GLX: under EGL its glewInit loads every OpenGL entry point and then
// answers GLEW_ERROR_NO_GLX_DISPLAY for its GLX part, so that answer counts as success too. The
// default programs need OpenGL 3.3 (geometry stages with layout qualifiers, integer attributes).
bool loadEntryPoints()
{
    const GLenum result = glewInit();
    return (result == GLEW_OK || result == GLEW_ERROR_NO_GLX_DISPLAY) && GLEW_VERSION_3_3;
}

// The context's text for `name`, narrow as OpenGL gives it; null when it has none.
const char* contextString(GLenum name)
{
    return reinterpret_cast<const char*>(glGetString(name));
}

int contextInteger(GLenum name)
{
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

// Texels 0 to kTableNormalCount - 1 hold the normal table; the texels after them (which no
// normal index the encoder gives can reach) hold zero.
bool fillNormalImage(ekImage& image)
{
    auto* texels = reinterpret_cast<float*>(
        image.create(kNormalTextureFormat, kNormalTextureSide, kNormalTextureSide, 1, 1, 1));
    if (texels == nullptr) {
        return false;
    }
    constexpr std::size_t tableFloats = std::size_t{NormalUtils::kTableNormalCount} * kFloatsPerNormal;
    constexpr std::size_t allFloats = std::size_t{kNormalTextureSide} * kNormalTextureSide * kFloatsPerNormal;
    std::memcpy(texels, NormalUtils::getNormals(), tableFloats * sizeof(float));
    std::memset(texels + tableFloats, 0, (allFloats - tableFloats) * sizeof(float));
    return true;
}

} // namespace

bool ekHardwareRendererOGL::initialize()
{
    if (reportPendingGLError()) {
        return false;
    }
    if (m_initialized) {
        return true;
    }
    logLine(L"==========Initializing OpenGL==========", false);

    if (!loadEntryPoints()) {
        logLine(L"\t*Initialize OpenGL\t\t [ FAIL ]", false);
        return false;
    }
    if (reportPendingGLError()) {
        return false;
    }

    const char* vendor = contextString(GL_VENDOR);
    if (vendor == nullptr) {
        return false;
    }
    logLine(L"\t*Vendor name \t\t\t [ " + QBString(vendor).wstring() + L" ] ", false);
    const char* rendererName = contextString(GL_RENDERER);
    if (rendererName == nullptr) {
        return false;
    }
    logLine(L"\t*Renderer \t\t\t [ " + QBString(rendererName).wstring() + L" ] ", false);
    const char* version = contextString(GL_VERSION);
    if (version == nullptr) {
        return false;
    }
    logLine(L"\t*OpenGL Version \t\t [ " + QBString(version).wstring() + L" ] ", false);
    const char* shadingVersion = contextString(GL_SHADING_LANGUAGE_VERSION);
    if (shadingVersion == nullptr || reportPendingGLError()) {
        return false;
    }
    logLine(L"\t*Shading version \t\t [ " + QBString(shadingVersion).wstring() + L" ]", true);

    logLine(L"\t*Max Texture Size\t\t [ " + std::to_wstring(contextInteger(GL_MAX_TEXTURE_SIZE)) + L" ]",
            true);
    logLine(L"\t*Max Vertex Uniforms\t\t [ " +
                std::to_wstring(contextInteger(GL_MAX_VERTEX_UNIFORM_COMPONENTS)) + L" ]",
            true);
    logLine(L"\t*Max Fragment Uniforms\t\t [ " +
                std::to_wstring(contextInteger(GL_MAX_FRAGMENT_UNIFORM_COMPONENTS)) + L" ] \n\n",
            true);

    logLine(L"==========Initializing Shaders==========", true);
    if (reportPendingGLError()) {
        return false;
    }
    if (!initializeDefaultShaders()) {
        logLine(L"*\tInitialize Shaders\t\t [ FAIL ]", true);
        return false;
    }
    if (reportPendingGLError()) {
        return false;
    }

    logLine(L"\n\n==========Initializing Textures==========", true);
    if (reportPendingGLError()) {
        return false;
    }
    // A failed start-up may run again: its normal texture gives way to the new one.
    delete m_normalTexture;
    m_normalTexture = new ekHardwareTextureOGL(this, L"Normal Tex");
    ekImage image;
    // The texture takes the image's name when it loads.
    image.setName(L"Normal Tex");
    if (!fillNormalImage(image)) {
        logLine(
            L"Error --> ekHardwareRendererOGL::initialize(): expected the normal image's pixels, got none",
            true);
        return false;
    }
    if (reportPendingGLError()) {
        return false;
    }
    ekSamplerState sampler;
    sampler.minFilter = m_renderConstants.filterNearest;
    sampler.magFilter = m_renderConstants.filterNearest;
    sampler.wrapS = m_renderConstants.wrapClampToEdge;
    sampler.wrapT = m_renderConstants.wrapClampToEdge;
    sampler.wrapR = 0;
    m_initialized = m_normalTexture->loadTextureFromMemory(image, sampler);
    if (reportPendingGLError()) {
        return false;
    }
    return m_initialized;
}

} // namespace Marvane::Tessaline::SDK::Engine
