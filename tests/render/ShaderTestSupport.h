#pragma once

// What the program tests share: reads of program state straight from GL (independently of the
// classes under test), the set of GL names an operation created, and the uniforms a linked
// program keeps active.

#include "render/gl/GL.h"
#include <tessaline/render/ekHardwareShader.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace tessaline::test {

// The GL program a shader object runs, read as the current program while it is in use (0 when
// beginUse refuses).
inline GLuint programOf(Marvane::Tessaline::SDK::Engine::ekHardwareShader& shader)
{
    if (!shader.beginUse()) {
        return 0;
    }
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    shader.endUse();
    return static_cast<GLuint>(program);
}

inline std::vector<GLuint> attachedShaders(GLuint program)
{
    GLuint shaders[8] = {};
    GLsizei count = 0;
    glGetAttachedShaders(program, 8, &count, shaders);
    return std::vector<GLuint>(shaders, shaders + count);
}

// The program and shader names (one name space in Mesa, handed out in increasing order) created
// while `operation` ran: those strictly between two probe programs made before and after it.
template <typename Operation>
std::vector<GLuint> objectNamesMadeBy(Operation&& operation)
{
    const GLuint before = glCreateProgram();
    glDeleteProgram(before);
    operation();
    const GLuint after = glCreateProgram();
    glDeleteProgram(after);
    std::vector<GLuint> names;
    for (GLuint name = before + 1; name < after; ++name) {
        names.push_back(name);
    }
    return names;
}

// How many of the names are still a program or a shader object.
inline int liveObjectCount(const std::vector<GLuint>& names)
{
    int live = 0;
    for (const GLuint name : names) {
        if (glIsProgram(name) == GL_TRUE || glIsShader(name) == GL_TRUE) {
            ++live;
        }
    }
    return live;
}

// The names of the program's active uniforms, arrays without their "[0]".
inline std::set<std::string> activeUniformNames(GLuint program)
{
    GLint count = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    std::set<std::string> names;
    for (GLint i = 0; i < count; ++i) {
        char name[256] = {};
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(program, static_cast<GLuint>(i), sizeof(name), &length, &size, &type, name);
        std::string text(name, static_cast<std::size_t>(length));
        const std::size_t bracket = text.find('[');
        names.insert(bracket == std::string::npos ? text : text.substr(0, bracket));
    }
    return names;
}

// The log line of a uniform that a look-up did not find.
inline std::wstring missingUniformLine(const std::string& name)
{
    return L"\t*Unable to get the location of uniform " + std::wstring(name.begin(), name.end()) +
           L" \t\t  [ FAIL ]";
}

} // namespace tessaline::test
