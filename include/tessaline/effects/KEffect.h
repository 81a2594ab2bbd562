#pragma once

// The base of the overlay effects: one GLSL program that an effect compiles from its own stage
// texts, binds its vertex attributes for and links, and whose uniform locations the derived class
// stores (in public fields, for the drawers that set them). Effects do not go through the
// renderer's program table.
//
// OpenGL: the program, shader and uniform entry points are the ones the renderer's initialize
// loads, so effects are made and used only after it, on the thread that owns the context, and
// destroyed while that context is current.

#include <tessaline/Export.h>

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API KEffect {
public:
    // No program and no shaders yet.
    KEffect();
    // Deletes the shaders it holds, then the program.
    virtual ~KEffect();
    // A copy would delete the same program and shaders a second time.
    KEffect(const KEffect&) = delete;
    KEffect& operator=(const KEffect&) = delete;

    // Creates, compiles and links the program and fetches the uniform locations; false at the
    // first step that fails.
    virtual bool init() = 0;
    // Binds the vertex attributes to their fixed locations; runs before linking.
    virtual void bindAttributeLocation() = 0;

    // Compile one stage and attach it to the program; false when there is no program, no source,
    // or the stage does not compile (its info log then goes to the debug output). A shader of
    // the same stage made earlier is released first.
    bool addVertexShader(const char* source);
    bool addFragmentShader(const char* source);
    bool addGeometryShader(const char* source);
    // Creates the program object (releasing one made earlier, with its shaders); true when the
    // name is not 0.
    bool createShaderProgram();
    // The validation status of the linked program.
    bool validateShaderProgram();
    // Makes the program current / makes no program current.
    void beginEffect();
    void endEffect();
    // Writes the shader's info log to the debug output ("%s"); nothing when the log is empty.
    void outputShaderError(int shader);

    // The program name; 0 until one is created.
    unsigned int getProgram() const { return m_program; }

protected:
    // Program, vertex stage, fragment stage, then the geometry stage when `geometry` is not
    // null, then bindAttributeLocation and the link; false at the first failure.
    bool addShaders(const char* vertex, const char* fragment, const char* geometry);
    // Links and answers the link status.
    bool linkShaderProgram();
    // The uniform's location; -1 when the program has no such active uniform.
    int GetUniformVariableHandle(const char* name);

private:
    // Compiles `source` as a shader of `type` into `stage`; see addVertexShader.
    bool addShader(unsigned int type, const char* source, unsigned int& stage, const wchar_t* caller);
    // Deletes the shaders and the program this effect holds.
    void release();

    unsigned int m_program = 0;
    unsigned int m_vertexShader = 0;
    unsigned int m_fragmentShader = 0;
    unsigned int m_geometryShader = 0;
};

} // namespace Marvane::Tessaline::SDK::Engine
