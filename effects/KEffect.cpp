#include "render/gl/GL.h"
#include <tessaline/effects/KEffect.h>

#include <utility/QBDebug.h>
#include <utility/QBLog.h>

#include <new>
#include <string>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

void logError(const std::wstring& text)
{
    QBLog::getLogFile()->addMessage(L"Error --> " + text, true);
}

} // namespace

KEffect::KEffect() = default;

KEffect::~KEffect()
{
    release();
}

void KEffect::release()
{
    // Each name is deleted only when one was made, so an effect that never reached OpenGL makes
    // no call.
    for (unsigned int* stage : {&m_vertexShader, &m_fragmentShader, &m_geometryShader}) {
        if (*stage != 0) {
            glDeleteShader(*stage);
            *stage = 0;
        }
    }
    if (m_program != 0) {
        glDeleteProgram(m_program);
        m_program = 0;
    }
}

bool KEffect::createShaderProgram()
{
    // Without the renderer's initialize the program entry points are not loaded; calling them
    // would jump through a null pointer.
    if (glCreateProgram == nullptr) {
        logError(L"KEffect::createShaderProgram(): expected the OpenGL entry points to be loaded, got none");
        return false;
    }
    // Made before the old one goes, so a new name never equals a name this effect just gave up.
    const GLuint program = glCreateProgram();
    release();
    m_program = program;
    return m_program != 0;
}

bool KEffect::addShader(unsigned int type, const char* source, unsigned int& stage, const wchar_t* caller)
{
    if (m_program == 0) {
        logError(std::wstring(caller) + L": expected a program, got none");
        return false;
    }
    if (source == nullptr) {
        logError(std::wstring(caller) + L": expected a source text, got null");
        return false;
    }
    if (stage != 0) {
        // Attached to the program, it goes when the program does; detached now, at once.
        glDetachShader(m_program, stage);
        glDeleteShader(stage);
        stage = 0;
    }
    stage = glCreateShader(type);
    if (stage == 0) {
        return false;
    }
    glShaderSource(stage, 1, &source, nullptr);
    glCompileShader(stage);
    GLint compiled = GL_FALSE;
    glGetShaderiv(stage, GL_COMPILE_STATUS, &compiled);
    if (compiled == GL_FALSE) {
        // The shader stays in its field; the destructor releases it.
        outputShaderError(static_cast<int>(stage));
        return false;
    }
    glAttachShader(m_program, stage);
    return true;
}

bool KEffect::addVertexShader(const char* source)
{
    return addShader(GL_VERTEX_SHADER, source, m_vertexShader, L"KEffect::addVertexShader()");
}

bool KEffect::addFragmentShader(const char* source)
{
    return addShader(GL_FRAGMENT_SHADER, source, m_fragmentShader, L"KEffect::addFragmentShader()");
}

bool KEffect::addGeometryShader(const char* source)
{
    return addShader(GL_GEOMETRY_SHADER, source, m_geometryShader, L"KEffect::addGeometryShader()");
}

bool KEffect::addShaders(const char* vertex, const char* fragment, const char* geometry)
{
    if (!createShaderProgram()) {
        return false;
    }
    if (!addVertexShader(vertex) || !addFragmentShader(fragment)) {
        return false;
    }
    if (geometry != nullptr && !addGeometryShader(geometry)) {
        return false;
    }
    bindAttributeLocation();
    return linkShaderProgram();
}

bool KEffect::linkShaderProgram()
{
    if (m_program == 0) {
        return false;
    }
    glLinkProgram(m_program);
    GLint linked = GL_FALSE;
    glGetProgramiv(m_program, GL_LINK_STATUS, &linked);
    return linked != GL_FALSE;
}

bool KEffect::validateShaderProgram()
{
    if (m_program == 0) {
        return false;
    }
    glValidateProgram(m_program);
    GLint valid = GL_FALSE;
    glGetProgramiv(m_program, GL_VALIDATE_STATUS, &valid);
    return valid != GL_FALSE;
}

void KEffect::beginEffect()
{
    glUseProgram(m_program);
}

void KEffect::endEffect()
{
    glUseProgram(0);
}

int KEffect::GetUniformVariableHandle(const char* name)
{
    if (m_program == 0 || name == nullptr) {
        return -1;
    }
    return glGetUniformLocation(m_program, name);
}

void KEffect::outputShaderError(int shader)
{
    GLint length = 0;
    glGetShaderiv(static_cast<GLuint>(shader), GL_INFO_LOG_LENGTH, &length);
    if (length <= 0) {
        return;
    }
    try {
        std::vector<char> text(static_cast<std::size_t>(length) + 1, '\0');
        GLsizei written = 0;
        glGetShaderInfoLog(static_cast<GLuint>(shader), length, &written, text.data());
        // Terminated whatever the driver wrote.
        text[static_cast<std::size_t>(written >= 0 && written < length ? written : length)] = '\0';
        qbdebug("%s", text.data());
    } catch (const std::bad_alloc&) {
        logError(L"KEffect::outputShaderError(): out of memory for the shader's info log");
    }
}

} // namespace Marvane::Tessaline::SDK::Engine
