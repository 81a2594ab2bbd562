#pragma once

// What the renderer tests share: registry entries that record their destruction, a renderer
// whose protected registries the tests can fill, and a fixture that makes one on the shared
// context, drawing into a small framebuffer of the test's own.

#include "support/GLOffscreenTarget.h"
#include "support/GLTestContext.h"
#include <tessaline/RenderHandles.h>
#include <tessaline/render/ekHardwareShader.h>
#include <tessaline/render/ekHardwareTexture.h>
#include <tessaline/render/ekRenderTarget.h>
#include <tessaline/render/gl/ekHardwareRendererOGL.h>

#include <memory>
#include <string>
#include <vector>

namespace tessaline::test {

using namespace Marvane::Tessaline::SDK::Engine;

// Names of destroyed registry entries, in destruction order.
using DestructionLog = std::vector<std::wstring>;

// A registry entry with no GL object behind it: every operation answers its failure value.
class RecordingProgram : public ekHardwareShader {
public:
    RecordingProgram(const std::wstring& name, DestructionLog* log) : ekHardwareShader(name), m_log(log) {}
    ~RecordingProgram() override { m_log->push_back(L"program " + getShaderName()); }
    bool loadShader(std::wstring&) override { return false; }
    bool clear() override { return false; }
    bool beginUse() override { return false; }
    bool endUse() override { return false; }
    bool ekGetUniformHandle() override { return false; }
    bool setInt(const char*, int) override { return false; }
    bool setIntArray(const char*, const int*, int) override { return false; }
    bool setFloat(const char*, float) override { return false; }
    bool setFloatArray(const char*, const float*, int) override { return false; }
    bool setVector3(const char*, const QBVector3T<float>&) override { return false; }
    bool setVector3Array(const char*, const QBVector3T<float>*, int) override { return false; }
    bool setVector4(const char*, const QBVector4T<float>&) override { return false; }
    bool setVector4Array(const char*, const QBVector4T<float>*, int) override { return false; }
    bool setMatrix4(const char*, const QBProjection&) override { return false; }
    bool setMatrix4Tranpose(const char*, const QBProjection&) override { return false; }
    int getLocation(const char*) override { return -1; }
    int getAttributeLocation(const char*) override { return -1; }
    bool setSampler(const char*, ekHardwareTexture*, bool) override { return false; }

private:
    DestructionLog* m_log;
};

class RecordingTexture : public ekHardwareTexture {
public:
    RecordingTexture(const std::wstring& name, DestructionLog* log)
        : ekHardwareTexture(nullptr, name), m_log(log)
    {
    }
    ~RecordingTexture() override { m_log->push_back(L"texture " + getTextureName()); }
    bool loadTextureFromMemory(ekImage&, const ekSamplerState&) override { return false; }
    bool createEmptyTexture(int, int, const ekSamplerState&) override { return false; }
    bool updateTexture(ekImage&) override { return false; }
    void clear() override {}
    void bindTexture() override {}
    void unbindTexture() override {}
    bool getImageData(ekImage&) override { return false; }

private:
    DestructionLog* m_log;
};

class RecordingTarget : public ekRenderTarget {
public:
    RecordingTarget(const std::wstring& name, DestructionLog* log)
        : ekRenderTarget(nullptr, name, 4, 4), m_log(log)
    {
    }
    ~RecordingTarget() override { m_log->push_back(L"target " + getRenderTextureName()); }
    bool initialize() override { return false; }
    bool release() override { return false; }
    bool resize(int, int) override { return false; }
    bool addRenderTexture(int, int, const std::wstring&, const ekSamplerState&, int, int) override
    {
        return false;
    }
    void bind() override {}
    void unbind() override {}
    void debugDumpDiffuse() override {}
    void debugSetDiffuse() override {}
    bool getWorldCoordFromPick(int, int, QBVector3T<double>&, int) override { return false; }
    void clearPosition() override {}

private:
    DestructionLog* m_log;
};

// The OpenGL renderer with its protected registries reachable, so tests can register entries
// that no factory of theirs could make.
class InspectableRenderer : public ekHardwareRendererOGL {
public:
    using ekHardwareRendererOGL::ekHardwareRendererOGL;
    void registerTexture(ekHardwareTexture* texture) { m_textures.push_back(texture); }
    void registerRenderTarget(ekRenderTarget* target) { m_renderTargets.push_back(target); }
    void addTempTextTexture(ekHardwareTexture* texture) { m_tempTextTextures.push_back(texture); }
    void setNormalTexture(ekHardwareTexture* texture) { m_normalTexture = texture; }
};

inline HGLRC sharedRenderContext()
{
    return static_cast<HGLRC>(sharedGLContext().nativeContext());
}

// A renderer on the shared context, drawing into a 16 x 16 framebuffer bound for the test.
class RendererGLTest : public GLTest {
protected:
    static constexpr int kTargetSize = 16;

    void SetUp() override
    {
        GLTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        m_target = std::make_unique<GLOffscreenTarget>(kTargetSize, kTargetSize);
        ASSERT_TRUE(m_target->complete());
        m_target->bind();
        m_renderer = std::make_unique<InspectableRenderer>(nullptr, sharedRenderContext());
    }

    void TearDown() override
    {
        m_renderer.reset();
        if (m_target != nullptr) {
            m_target->unbind();
            m_target.reset();
        }
        GLTest::TearDown();
    }

    // Declared before the renderer, so entries the renderer deletes in TearDown can still log.
    DestructionLog m_destroyed;
    std::unique_ptr<GLOffscreenTarget> m_target;
    std::unique_ptr<InspectableRenderer> m_renderer;
};

} // namespace tessaline::test
