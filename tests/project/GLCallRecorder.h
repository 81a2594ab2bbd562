#pragma once

// Records the OpenGL calls made through GLEW's entry points while a GLCallRecorder lives: each
// wrapped pointer is replaced by a function that logs the call, with the values it carries, and
// then calls the real entry point, so drawing still happens. The wrapped set is what a program's
// use, its uniforms, samplers and vertex attributes go through. Calls of OpenGL 1.1 (glDrawArrays,
// glBindTexture, ...) are linked directly and not seen here; a test counts what they draw by
// reading pixels or with a query.
//
// One recorder at a time, on the thread that owns the context; GLEW must be initialised first
// (the renderer's initialize does it again, so make the recorder after that).

#include "render/gl/GL.h"

#include <cassert>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace tessaline::test {

struct RecordedGLCall {
    std::string function;
    // The program in use when the call was made (the uniform calls act on it).
    GLuint program = 0;
    // Uniform calls: the location, the element count of the array forms (1 otherwise) and the
    // values in the order passed. glUseProgram keeps its program in ints.
    GLint location = -1;
    GLsizei count = 0;
    std::vector<float> floats;
    std::vector<int> ints;
    // Vertex attribute calls.
    GLuint index = 0;
    GLint size = 0;
    GLenum type = 0;
    GLboolean normalized = GL_FALSE;
    GLsizei stride = 0;
    const void* pointer = nullptr;
};

class GLCallRecorder;

namespace glrecord {

inline GLCallRecorder* g_active = nullptr;

// The real entry points, saved while a recorder lives.
inline PFNGLUSEPROGRAMPROC g_useProgram = nullptr;
inline PFNGLACTIVETEXTUREPROC g_activeTexture = nullptr;
inline PFNGLUNIFORM1IPROC g_uniform1i = nullptr;
inline PFNGLUNIFORM1IVPROC g_uniform1iv = nullptr;
inline PFNGLUNIFORM1FPROC g_uniform1f = nullptr;
inline PFNGLUNIFORM1FVPROC g_uniform1fv = nullptr;
inline PFNGLUNIFORM2FPROC g_uniform2f = nullptr;
inline PFNGLUNIFORM3FPROC g_uniform3f = nullptr;
inline PFNGLUNIFORM3FVPROC g_uniform3fv = nullptr;
inline PFNGLUNIFORM4FPROC g_uniform4f = nullptr;
inline PFNGLUNIFORM4FVPROC g_uniform4fv = nullptr;
inline PFNGLUNIFORMMATRIX3FVPROC g_uniformMatrix3fv = nullptr;
inline PFNGLUNIFORMMATRIX4FVPROC g_uniformMatrix4fv = nullptr;
inline PFNGLENABLEVERTEXATTRIBARRAYPROC g_enableVertexAttribArray = nullptr;
inline PFNGLDISABLEVERTEXATTRIBARRAYPROC g_disableVertexAttribArray = nullptr;
inline PFNGLVERTEXATTRIBPOINTERPROC g_vertexAttribPointer = nullptr;
inline PFNGLVERTEXATTRIBIPOINTERPROC g_vertexAttribIPointer = nullptr;
inline PFNGLBINDFRAMEBUFFERPROC g_bindFramebuffer = nullptr;

void record(RecordedGLCall call);
// The program of the last glUseProgram seen (or in use when the recorder was made).
inline GLuint g_currentProgram = 0;

inline RecordedGLCall uniformCall(const char* function, GLint location, GLsizei count)
{
    RecordedGLCall call;
    call.function = function;
    call.location = location;
    call.count = count;
    return call;
}

inline void GLAPIENTRY useProgram(GLuint program)
{
    RecordedGLCall call;
    call.function = "glUseProgram";
    call.ints = {static_cast<int>(program)};
    record(call);
    g_currentProgram = program;
    g_useProgram(program);
}

inline void GLAPIENTRY activeTexture(GLenum unit)
{
    RecordedGLCall call;
    call.function = "glActiveTexture";
    call.ints = {static_cast<int>(unit)};
    record(call);
    g_activeTexture(unit);
}

inline void GLAPIENTRY uniform1i(GLint location, GLint v0)
{
    RecordedGLCall call = uniformCall("glUniform1i", location, 1);
    call.ints = {v0};
    record(call);
    g_uniform1i(location, v0);
}

inline void GLAPIENTRY uniform1iv(GLint location, GLsizei count, const GLint* values)
{
    RecordedGLCall call = uniformCall("glUniform1iv", location, count);
    call.ints.assign(values, values + count);
    record(call);
    g_uniform1iv(location, count, values);
}

inline void GLAPIENTRY uniform1f(GLint location, GLfloat v0)
{
    RecordedGLCall call = uniformCall("glUniform1f", location, 1);
    call.floats = {v0};
    record(call);
    g_uniform1f(location, v0);
}

inline void GLAPIENTRY uniform1fv(GLint location, GLsizei count, const GLfloat* values)
{
    RecordedGLCall call = uniformCall("glUniform1fv", location, count);
    call.floats.assign(values, values + count);
    record(call);
    g_uniform1fv(location, count, values);
}

inline void GLAPIENTRY uniform2f(GLint location, GLfloat v0, GLfloat v1)
{
    RecordedGLCall call = uniformCall("glUniform2f", location, 1);
    call.floats = {v0, v1};
    record(call);
    g_uniform2f(location, v0, v1);
}

inline void GLAPIENTRY uniform3f(GLint location, GLfloat v0, GLfloat v1, GLfloat v2)
{
    RecordedGLCall call = uniformCall("glUniform3f", location, 1);
    call.floats = {v0, v1, v2};
    record(call);
    g_uniform3f(location, v0, v1, v2);
}

inline void GLAPIENTRY uniform3fv(GLint location, GLsizei count, const GLfloat* values)
{
    RecordedGLCall call = uniformCall("glUniform3fv", location, count);
    call.floats.assign(values, values + 3 * count);
    record(call);
    g_uniform3fv(location, count, values);
}

inline void GLAPIENTRY uniform4f(GLint location, GLfloat v0, GLfloat v1, GLfloat v2, GLfloat v3)
{
    RecordedGLCall call = uniformCall("glUniform4f", location, 1);
    call.floats = {v0, v1, v2, v3};
    record(call);
    g_uniform4f(location, v0, v1, v2, v3);
}

inline void GLAPIENTRY uniform4fv(GLint location, GLsizei count, const GLfloat* values)
{
    RecordedGLCall call = uniformCall("glUniform4fv", location, count);
    call.floats.assign(values, values + 4 * count);
    record(call);
    g_uniform4fv(location, count, values);
}

inline void GLAPIENTRY uniformMatrix3fv(GLint location, GLsizei count, GLboolean transpose,
                                        const GLfloat* values)
{
    RecordedGLCall call = uniformCall("glUniformMatrix3fv", location, count);
    call.normalized = transpose;
    call.floats.assign(values, values + 9 * count);
    record(call);
    g_uniformMatrix3fv(location, count, transpose, values);
}

inline void GLAPIENTRY uniformMatrix4fv(GLint location, GLsizei count, GLboolean transpose,
                                        const GLfloat* values)
{
    RecordedGLCall call = uniformCall("glUniformMatrix4fv", location, count);
    call.normalized = transpose;
    call.floats.assign(values, values + 16 * count);
    record(call);
    g_uniformMatrix4fv(location, count, transpose, values);
}

inline void GLAPIENTRY enableVertexAttribArray(GLuint index)
{
    RecordedGLCall call;
    call.function = "glEnableVertexAttribArray";
    call.index = index;
    record(call);
    g_enableVertexAttribArray(index);
}

inline void GLAPIENTRY disableVertexAttribArray(GLuint index)
{
    RecordedGLCall call;
    call.function = "glDisableVertexAttribArray";
    call.index = index;
    record(call);
    g_disableVertexAttribArray(index);
}

inline void GLAPIENTRY vertexAttribPointer(GLuint index, GLint size, GLenum type, GLboolean normalized,
                                           GLsizei stride, const void* pointer)
{
    RecordedGLCall call;
    call.function = "glVertexAttribPointer";
    call.index = index;
    call.size = size;
    call.type = type;
    call.normalized = normalized;
    call.stride = stride;
    call.pointer = pointer;
    record(call);
    g_vertexAttribPointer(index, size, type, normalized, stride, pointer);
}

inline void GLAPIENTRY vertexAttribIPointer(GLuint index, GLint size, GLenum type, GLsizei stride,
                                            const void* pointer)
{
    RecordedGLCall call;
    call.function = "glVertexAttribIPointer";
    call.index = index;
    call.size = size;
    call.type = type;
    call.stride = stride;
    call.pointer = pointer;
    record(call);
    g_vertexAttribIPointer(index, size, type, stride, pointer);
}

inline void GLAPIENTRY bindFramebuffer(GLenum target, GLuint framebuffer)
{
    RecordedGLCall call;
    call.function = "glBindFramebuffer";
    call.ints = {static_cast<int>(target), static_cast<int>(framebuffer)};
    record(call);
    g_bindFramebuffer(target, framebuffer);
}

// Swaps a GLEW pointer with the saved one (install and restore are the same exchange).
template <typename Pointer>
void exchange(Pointer& glewPointer, Pointer& saved, Pointer wrapper, bool install)
{
    if (install) {
        saved = glewPointer;
        glewPointer = wrapper;
    } else {
        glewPointer = saved;
        saved = nullptr;
    }
}

inline void exchangeAll(bool install)
{
    exchange(__glewUseProgram, g_useProgram, &useProgram, install);
    exchange(__glewActiveTexture, g_activeTexture, &activeTexture, install);
    exchange(__glewUniform1i, g_uniform1i, &uniform1i, install);
    exchange(__glewUniform1iv, g_uniform1iv, &uniform1iv, install);
    exchange(__glewUniform1f, g_uniform1f, &uniform1f, install);
    exchange(__glewUniform1fv, g_uniform1fv, &uniform1fv, install);
    exchange(__glewUniform2f, g_uniform2f, &uniform2f, install);
    exchange(__glewUniform3f, g_uniform3f, &uniform3f, install);
    exchange(__glewUniform3fv, g_uniform3fv, &uniform3fv, install);
    exchange(__glewUniform4f, g_uniform4f, &uniform4f, install);
    exchange(__glewUniform4fv, g_uniform4fv, &uniform4fv, install);
    exchange(__glewUniformMatrix3fv, g_uniformMatrix3fv, &uniformMatrix3fv, install);
    exchange(__glewUniformMatrix4fv, g_uniformMatrix4fv, &uniformMatrix4fv, install);
    exchange(__glewEnableVertexAttribArray, g_enableVertexAttribArray, &enableVertexAttribArray, install);
    exchange(__glewDisableVertexAttribArray, g_disableVertexAttribArray, &disableVertexAttribArray, install);
    exchange(__glewVertexAttribPointer, g_vertexAttribPointer, &vertexAttribPointer, install);
    exchange(__glewVertexAttribIPointer, g_vertexAttribIPointer, &vertexAttribIPointer, install);
    exchange(__glewBindFramebuffer, g_bindFramebuffer, &bindFramebuffer, install);
}

} // namespace glrecord

class GLCallRecorder {
public:
    GLCallRecorder()
    {
        assert(glrecord::g_active == nullptr);
        GLint current = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &current);
        glrecord::g_currentProgram = static_cast<GLuint>(current);
        glrecord::exchangeAll(true);
        glrecord::g_active = this;
    }
    ~GLCallRecorder()
    {
        glrecord::exchangeAll(false);
        glrecord::g_active = nullptr;
    }
    GLCallRecorder(const GLCallRecorder&) = delete;
    GLCallRecorder& operator=(const GLCallRecorder&) = delete;

    const std::vector<RecordedGLCall>& calls() const { return m_calls; }
    void clear() { m_calls.clear(); }

    std::vector<RecordedGLCall> callsOf(const char* function) const
    {
        std::vector<RecordedGLCall> out;
        for (const RecordedGLCall& call : m_calls) {
            if (call.function == function) {
                out.push_back(call);
            }
        }
        return out;
    }

    // The uniform calls (of any glUniform* form) at a location of a program, in call order. A
    // location of -1 (a uniform the program lacks) is never asked for: several uniforms share it.
    std::vector<RecordedGLCall> uniformCallsAt(GLuint program, GLint location) const
    {
        std::vector<RecordedGLCall> out;
        for (const RecordedGLCall& call : m_calls) {
            if (call.program == program && call.location == location &&
                call.function.rfind("glUniform", 0) == 0) {
                out.push_back(call);
            }
        }
        return out;
    }

    void add(RecordedGLCall call) { m_calls.push_back(std::move(call)); }

private:
    std::vector<RecordedGLCall> m_calls;
};

inline void glrecord::record(RecordedGLCall call)
{
    call.program = g_currentProgram;
    if (g_active != nullptr) {
        g_active->add(std::move(call));
    }
}

} // namespace tessaline::test
