#pragma once

// The OpenGL shader program: GLSL compiled and linked through the OpenGL 2.0 program interface
// (entry points loaded through GLEW by the renderer's initialize). Besides the named uniform
// setters of ekHardwareShader it sets uniforms by location (the ...h setters, which pass the
// location straight to OpenGL without testing the loaded flag).
//
// loadShader: a pending OpenGL error fails the load (and a later load may succeed); empty vertex
// or fragment sources fail quietly; otherwise every stage is compiled, each failing stage adding
// its text to the caller's errors and its info log to the shared log, and a failed compile, a
// geometry stage without both geometry types or a failed link fails the object for good. The
// OpenGL objects of a load that fails are deleted at once.
//
// Copies share the OpenGL program and shader objects of their source, counted by reference: the
// names are deleted when the last object holding them is cleared, destroyed or assigned over, so
// a copy keeps working (with the same uniform locations) after its source is gone.

#include <tessaline/Export.h>
#include <tessaline/render/ekHardwareShader.h>

#include <common/QBProjection.h>
#include <common/QBVector2T.h>
#include <common/QBVector3T.h>
#include <common/QBVector4T.h>

#include <cstdint>
#include <memory>
#include <string>

class QBRotationMatrix;

namespace Marvane::Tessaline::SDK::Engine {

class ekHardwareTextureOGL;

class TESSALINE_ENGINE_API ekHardwareShaderOGL : public ekHardwareShader {
public:
    // What a location field holds for a uniform the program does not have: -1 as OpenGL answers
    // it, which glUniform* ignores.
    static constexpr unsigned int kNoLocation = ~0u;

    // As ekHardwareShader(name), with no OpenGL objects.
    explicit ekHardwareShaderOGL(const std::wstring& name);
    // Every field, the OpenGL names shared (see above).
    ekHardwareShaderOGL(const ekHardwareShaderOGL& other);
    ekHardwareShaderOGL& operator=(const ekHardwareShaderOGL& other);
    // Clears a loaded program first.
    ~ekHardwareShaderOGL() override;

    bool loadShader(std::wstring& errors) override;
    // Gives up the OpenGL objects (deleting them unless a copy still holds them): names 0, not
    // loaded. The load-failed flag stays. True.
    bool clear() override;
    // glUseProgram of the program; false when not loaded.
    bool beginUse() override;
    // glUseProgram(0), then unbinds the remembered textures in the order they were remembered;
    // false when not loaded.
    bool endUse() override;
    // True; does nothing.
    bool ekGetUniformHandle() override;
    bool setInt(const char* name, int value) override;
    bool setIntArray(const char* name, const int* values, int count) override;
    bool setFloat(const char* name, float value) override;
    bool setFloatArray(const char* name, const float* values, int count) override;
    bool setVector3(const char* name, const QBVector3T<float>& value) override;
    bool setVector3Array(const char* name, const QBVector3T<float>* values, int count) override;
    bool setVector4(const char* name, const QBVector4T<float>& value) override;
    bool setVector4Array(const char* name, const QBVector4T<float>* values, int count) override;
    bool setMatrix4(const char* name, const QBProjection& matrix) override;
    bool setMatrix4Tranpose(const char* name, const QBProjection& matrix) override;
    int getLocation(const char* name) override;
    int getAttributeLocation(const char* name) override;
    // False, binding nothing, when not loaded, for a texture that is not an OpenGL texture, for
    // a missing uniform, when all 8 remembering slots are taken and unbindOnEndUse asks for one,
    // and when the renderer has no texture unit left.
    bool setSampler(const char* name, ekHardwareTexture* texture, bool unbindOnEndUse) override;

    // As the named setSampler, with the uniform location given (a negative one answers false).
    bool setSampler(int location, ekHardwareTexture* texture, bool unbindOnEndUse);
    // Stores the uniform's location in handle (all bits set when absent); false, with a log line
    // naming wideName, when the program has no such active uniform.
    bool ekGetUniformHandle(const char* name, unsigned int& handle, const std::wstring& wideName);

    // Uniforms by location, on the program in use.
    void setInth(int location, int value);
    void setIntArrayh(int location, const int* values, int count);
    void setFloath(int location, float value);
    void setFloatArrayh(int location, const float* values, int count);
    void setVector2h(int location, const QBVector2T<float>& value);
    void setVector3h(int location, const QBVector3T<float>& value);
    void setVector3Arrayh(int location, const QBVector3T<float>* values, int count);
    void setVector4h(int location, const QBVector4T<float>& value);
    void setVector4Arrayh(int location, const QBVector4T<float>* values, int count);
    void setMatrix3h(int location, const QBRotationMatrix& matrix);
    void setMatrix4h(int location, const QBProjection& matrix);
    void setMatrix4Tranposeh(int location, const QBProjection& matrix);

protected:
    // Adds the object's info log, when it has one, to the shared log as one message.
    void outputShaderInfoLogToAppLog(int shader);
    void outputProgramInfoLogToAppLog(int program);

    // OpenGL names; 0 = none.
    std::uint32_t m_program = 0;
    std::uint32_t m_vertexShaderObject = 0;
    std::uint32_t m_fragmentShaderObject = 0;
    std::uint32_t m_geometryShaderObject = 0;

private:
    // Owner of the four names of a loaded program, shared by its copies; deletes them when the
    // last holder lets go. Null while not loaded.
    struct ProgramObjects;
    std::shared_ptr<ProgramObjects> m_objects;

    enum class StageResult { compiled, failed, glError };
    StageResult compileStage(unsigned int stage, const std::string& source, std::uint32_t& object,
                             std::wstring& errors);
    // Deletes the objects a load made before it failed; names 0.
    void releaseFailedLoad();
    // The steps of setSampler after the location is known.
    bool bindSampler(int location, ekHardwareTextureOGL& texture, bool unbindOnEndUse);
};

} // namespace Marvane::Tessaline::SDK::Engine
