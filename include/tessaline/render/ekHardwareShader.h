#pragma once

// A shader program: up to three GLSL stage sources (vertex, fragment, optional geometry) under a
// wide name, compiled and linked on demand by loadShader, then bound around draw calls with
// beginUse and endUse while uniforms and samplers are set. ekHardwareShaderOGL implements it.
// The renderer's registry finds programs by name (ekHardwareRenderer::getShader).
//
// State: new (not loaded, not failed) -> loadShader -> loaded, or failed (sticky: every later
// loadShader fails at once), or still new after an OpenGL error. clear returns a loaded program
// to not loaded. setShaders changes only the sources.

#include <tessaline/Export.h>

#include <common/QBProjection.h>
#include <common/QBVector3T.h>
#include <common/QBVector4T.h>

#include <string>

namespace Marvane::Tessaline::SDK::Engine {

class ekHardwareTexture;

class TESSALINE_ENGINE_API ekHardwareShader {
public:
    // Empty sources, not loaded, not failed, nothing remembered, not managed, geometry settings
    // -1 (not set).
    ekHardwareShader();
    explicit ekHardwareShader(const std::wstring& name);
    ekHardwareShader(const ekHardwareShader& other);
    ekHardwareShader& operator=(const ekHardwareShader& other);

    // The virtual operations, in this order.
    virtual ~ekHardwareShader();
    // Compiles and links the sources; failure descriptions are appended to errors.
    virtual bool loadShader(std::wstring& errors) = 0;
    virtual bool clear() = 0;
    virtual bool beginUse() = 0;
    virtual bool endUse() = 0;
    virtual bool ekGetUniformHandle() = 0;
    virtual bool setInt(const char* name, int value) = 0;
    virtual bool setIntArray(const char* name, const int* values, int count) = 0;
    virtual bool setFloat(const char* name, float value) = 0;
    virtual bool setFloatArray(const char* name, const float* values, int count) = 0;
    virtual bool setVector3(const char* name, const QBVector3T<float>& value) = 0;
    virtual bool setVector3Array(const char* name, const QBVector3T<float>* values, int count) = 0;
    virtual bool setVector4(const char* name, const QBVector4T<float>& value) = 0;
    virtual bool setVector4Array(const char* name, const QBVector4T<float>* values, int count) = 0;
    virtual bool setMatrix4(const char* name, const QBProjection& matrix) = 0;
    virtual bool setMatrix4Tranpose(const char* name, const QBProjection& matrix) = 0;
    virtual int getLocation(const char* name) = 0;
    virtual int getAttributeLocation(const char* name) = 0;
    // Binds the texture to the next texture unit and sets the sampler uniform to it; with
    // unbindOnEndUse the texture is remembered and unbound by endUse.
    virtual bool setSampler(const char* name, ekHardwareTexture* texture, bool unbindOnEndUse) = 0;

    // Replaces the three sources (null gives an empty source); compiles nothing. Always true.
    bool setShaders(const char* vertex, const char* fragment, const char* geometry);
    const std::string& getVertexShader() const { return m_vertexSource; }
    const std::string& getFragmentShader() const { return m_fragmentSource; }
    const std::string& getGeometryShader() const { return m_geometrySource; }

    const std::wstring& getShaderName() const { return m_name; }
    void setShaderName(const std::wstring& name) { m_name = name; }
    bool isLoaded() const { return m_loaded; }
    // Set when the renderer's registry owns the program.
    bool isManaged() const { return m_managed; }
    void setManaged(bool managed) { m_managed = managed; }

    // Geometry-stage settings (OpenGL primitive values), read only by loadShader.
    void setInputGeometryType(int type) { m_inputGeometryType = type; }
    void setOuputGeometryType(int type) { m_outputGeometryType = type; }
    void setMaxVerticesOut(int count) { m_maxVerticesOut = count; }
    int getMaxVerticesOut() const { return m_maxVerticesOut; }

protected:
    static constexpr int kMaxRememberedTextures = 8;

    std::string m_vertexSource;
    std::string m_fragmentSource;
    std::string m_geometrySource;
    bool m_loaded = false;
    // Sticky: set by a failed compile, missing geometry settings or a failed link.
    bool m_loadFailed = false;
    std::wstring m_name;
    // Textures that setSampler bound with unbindOnEndUse (not owned), in binding order.
    ekHardwareTexture* m_rememberedTextures[kMaxRememberedTextures] = {};
    int m_rememberedCount = 0;
    bool m_managed = false;
    int m_inputGeometryType = -1;
    int m_outputGeometryType = -1;
    int m_maxVerticesOut = -1;
};

} // namespace Marvane::Tessaline::SDK::Engine
