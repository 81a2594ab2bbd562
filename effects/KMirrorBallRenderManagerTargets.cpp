// The window-size render targets and the framebuffers of the passes and the pick read-back.

#include "effects/internal/GLObjectRelease.h"
#include "effects/internal/TextureUpload.h"
#include "render/gl/GL.h"
#include <tessaline/effects/KMirrorBallRenderManager.h>

#include <utility/QBLog.h>
#include <utility/QBStringUtils.h>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

// A texture of no data at level 0, linear filtering, clamped to the edge; nothing left bound.
unsigned int createTargetTexture(int width, int height, GLint internalFormat, GLenum format, GLenum type)
{
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    {
        // A bound unpack buffer would turn the null data pointer into offset 0 of the host's buffer.
        const DefaultUnpackScope unpack;
        glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, format, type, nullptr);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

} // namespace

void KMirrorBallRenderManager::initFBO()
{
    // A second call would otherwise lose the first pair without deleting it.
    if (m_colorFramebuffer == 0) {
        glGenFramebuffers(1, &m_colorFramebuffer);
    }
    if (m_depthFramebuffer == 0) {
        glGenFramebuffers(1, &m_depthFramebuffer);
    }
}

void KMirrorBallRenderManager::deleteFBO()
{
    deleteFramebuffer(m_colorFramebuffer);
    deleteFramebuffer(m_depthFramebuffer);
}

void KMirrorBallRenderManager::onResize(int width, int height)
{
    if (width <= 0 || height <= 0) {
        return;
    }
    if (width == m_width && height == m_height) {
        return;
    }
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    if (width > largest || height > largest) {
        QBLog::getLogFile()->addMessage(
            QBStringUtils::format(
                L"Error --> KMirrorBallRenderManager::onResize(): expected a size of at most %d "
                L"x %d, got %d x %d; the render targets are unchanged",
                largest, largest, width, height),
            true);
        return;
    }
    m_width = width;
    m_height = height;
    freeRenderTargetsECO();
    createRenderTargetsECO();
}

void KMirrorBallRenderManager::createRenderTargetsECO()
{
    m_colorBuffer = createColorBuffer(m_width, m_height);
    m_sceneTexture = createColorBuffer(m_width, m_height);
    m_depthStencilBuffer = createDepthStencilBuffer(m_width, m_height);
}

void KMirrorBallRenderManager::freeRenderTargetsECO()
{
    deleteTexture(m_colorBuffer);
    deleteTexture(m_sceneTexture);
    deleteTexture(m_depthStencilBuffer);
}

unsigned int KMirrorBallRenderManager::createColorBuffer(int width, int height)
{
    return createTargetTexture(width, height, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE);
}

unsigned int KMirrorBallRenderManager::createDepthStencilBuffer(int width, int height)
{
    return createTargetTexture(width, height, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8);
}

} // namespace Marvane::Tessaline::SDK::Engine
