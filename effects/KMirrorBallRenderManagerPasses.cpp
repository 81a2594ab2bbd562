// The drawing passes: the economical path that the system draws, the multi-pass path beside it,
// and the framebuffer switches they share.

#include "effects/internal/GLObjectRelease.h"
#include "effects/internal/TextureUpload.h"
#include "render/gl/GL.h"
#include <tessaline/effects/KDownsampleEffect.h>
#include <tessaline/effects/KEffectManager.h>
#include <tessaline/effects/KHTexturedQuadEffect.h>
#include <tessaline/effects/KHorizontalGaussianEffect.h>
#include <tessaline/effects/KMirrorBallFinalCompoPassEffect.h>
#include <tessaline/effects/KMirrorBallFirstPassEffect.h>
#include <tessaline/effects/KMirrorBallGlowBalloonEffect.h>
#include <tessaline/effects/KMirrorBallHighlightEffect.h>
#include <tessaline/effects/KMirrorBallRenderManager.h>
#include <tessaline/effects/KVerticalGaussianEffect.h>

#include <utility/Filesystem.h>
#include <utility/QBLog.h>
#include <utility/QBStringUtils.h>

#include <climits>
#include <cstdint>
#include <fstream>
#include <new>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

// The hovered ball's tint in both passes.
constexpr float kCurrentColor[4] = {0.149f, 0.592f, 0.843f, 1.0f};

// glUniform writes to the program in use, so call this only after the effect's beginEffect.
// GL_FALSE makes GL take the 16 floats in column order, as convertToFloatPtr delivers them.
void uploadMatrix(int location, const QBProjection& matrix)
{
    float values[16];
    QBProjection::convertToFloatPtr(matrix, values);
    glUniformMatrix4fv(location, 1, GL_FALSE, values);
}

// The effect registered under `name` when it is of the class the pass sets uniforms for.
template <typename Effect>
Effect* findEffect(const KEffectManager* manager, const wchar_t* name)
{
    // A null manager, an unknown name for which getEffect returns null, and an effect of another
    // class all end as null, so a pass needs a single test.
    return manager != nullptr ? dynamic_cast<Effect*>(manager->getEffect(name)) : nullptr;
}

void logError(const std::wstring& text)
{
    QBLog::getLogFile()->addMessage(text, true);
}

// Allocates level 0 only and leaves its contents undefined. The caller owns the returned name. The
// active unit's 2D binding is 0 afterwards, not what it was before.
unsigned int makeTexture(int width, int height, GLint internalFormat, GLenum format, GLenum type)
{
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    {
        // A null data pointer means "no data" only while no pixel unpack buffer is bound;
        // otherwise GL reads it as an offset into that buffer.
        const DefaultUnpackScope unpack;
        glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, format, type, nullptr);
    }
    // GL's default minifying filter expects mipmaps. With level 0 alone the texture would be
    // incomplete and could not be sampled, so the filter has to be set.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

// Works on the framebuffer bound at the time, so it must run before unbindTarget; after it, the
// call would strip an attachment from the host's framebuffer.
void detachColor(int attachment)
{
    glFramebufferTexture2D(GL_FRAMEBUFFER, static_cast<GLenum>(GL_COLOR_ATTACHMENT0 + attachment),
                           GL_TEXTURE_2D, 0, 0);
}

// Clears the depth attachment alone. A pass that also attaches a stencil image has to remove that
// one itself.
void detachDepth()
{
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
}

} // namespace

// The entry point takes the economical path only; drawMirrorBallTavrine has to be called by name.
void KMirrorBallRenderManager::drawMirrorBall(unsigned int depthTexture)
{
    drawMirrorBallECO(depthTexture);
}

// Tests the GL objects that the economical passes bind. The effects are not covered here: each
// pass looks up its own and returns if it is not found.
bool KMirrorBallRenderManager::passesCanRun() const
{
    return m_effectManager != nullptr && m_colorFramebuffer != 0 && m_depthFramebuffer != 0 &&
           m_colorBuffer != 0 && m_sceneTexture != 0 && m_depthStencilBuffer != 0 &&
           m_mirrorBall->getSphereVertexArray() != 0 && m_mirrorBall->getQuadVertexArray() != 0;
}

// Composes the balls over a private copy of the frame and then draws that copy back. The steps
// depend on each other: the scene copy and the cleared pick buffer must exist before the highlight
// pass writes to both, and the present pass shows whatever the scene copy holds by then.
void KMirrorBallRenderManager::drawMirrorBallECO(unsigned int depthTexture)
{
    if (!canDraw() || !passesCanRun()) {
        return;
    }
    copyBackBuffer();
    clearColorBuffer();
    copyDepthBuffer(static_cast<int>(depthTexture));
    // Both ball passes get the private depth copy, not the caller's texture, so depth they write
    // never reaches the host's depth.
    drawHighlightMirrorBallECO(static_cast<int>(m_depthStencilBuffer));
    drawGlowBalloonMirrorBallECO(static_cast<int>(m_depthStencilBuffer));
    presentPassECO();
}

// Reads from the framebuffer bound on entry, so it has to run while the host's framebuffer is
// still bound, before a pass switches targets.
void KMirrorBallRenderManager::copyBackBuffer()
{
    glBindTexture(GL_TEXTURE_2D, m_sceneTexture);
    // This call also redefines the texture's storage as m_width x m_height without alpha. The
    // passes blend by source alpha, so they do not miss a stored one.
    glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 0, 0, m_width, m_height, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Resets the pick buffer for the new frame. Without it, pixels that a ball has left would still
// decode to that ball's index.
void KMirrorBallRenderManager::clearColorBuffer()
{
    bindColorTarget();
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_colorBuffer, 0);
    const GLenum drawBuffers[] = {GL_COLOR_ATTACHMENT0};
    glDrawBuffers(1, drawBuffers);
    // Decodes to 4,294,967,295 everywhere: no ball.
    const GLfloat none[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // glClearBufferfv takes the colour as an argument, so the context's glClearColor value is
    // neither used nor changed.
    glClearBufferfv(GL_COLOR, 0, none);
    detachColor(0);
    unbindTarget();
}

// Blits the caller's depth into m_depthStencilBuffer, reading through m_depthFramebuffer and
// writing through m_colorFramebuffer. Both sides use the m_width x m_height rectangle, so the
// caller's texture should cover it.
void KMirrorBallRenderManager::copyDepthBuffer(int depthTexture)
{
    GLint saved = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &saved);
    m_savedFramebuffer = static_cast<unsigned int>(saved);

    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_depthFramebuffer);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D,
                           static_cast<GLuint>(depthTexture), 0);
    // Only depth is copied, yet both sides get a colour image: older GL versions treat a
    // framebuffer as incomplete when its read or draw buffer names an empty attachment.
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_colorBuffer, 0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);

    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_colorFramebuffer);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, m_depthStencilBuffer, 0);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_sceneTexture, 0);
    const GLenum drawBuffers[] = {GL_COLOR_ATTACHMENT0};
    glDrawBuffers(1, drawBuffers);

    // GL accepts a depth blit only with GL_NEAREST and only between equal depth formats, so
    // depthTexture must match the format of m_depthStencilBuffer. Stencil is not copied.
    glBlitFramebuffer(0, 0, m_width, m_height, 0, 0, m_width, m_height, GL_DEPTH_BUFFER_BIT, GL_NEAREST);

    // The two framebuffers are shared by later passes, so neither may keep these textures
    // attached.
    for (const GLenum target : {GL_READ_FRAMEBUFFER, GL_DRAW_FRAMEBUFFER}) {
        glFramebufferTexture2D(target, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
        glFramebufferTexture2D(target, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    }
    // Binding GL_FRAMEBUFFER sets the read and the draw target together, which undoes both
    // separate bindings above.
    glBindFramebuffer(GL_FRAMEBUFFER, m_savedFramebuffer);
}

// Draws each visible ball once into two targets: its shading goes to the scene copy and its packed
// index to the pick buffer that refreshCurSelMirrorBall reads later.
void KMirrorBallRenderManager::drawHighlightMirrorBallECO(int depthTexture)
{
    bindColorTarget();
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_sceneTexture, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, m_colorBuffer, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D,
                           static_cast<GLuint>(depthTexture), 0);
    // The order maps fragment output 0 to the scene copy and output 1 to the pick buffer.
    const GLenum drawBuffers[] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
    glDrawBuffers(2, drawBuffers);
    // The shading blends over the scene copy; the pick value is written as it is.
    glEnablei(GL_BLEND, 0);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Blending two indices, or an index with the cleared value, would give bytes that decode to
    // some other ball.
    glDisablei(GL_BLEND, 1);

    auto* effect = findEffect<KMirrorBallHighlightEffect>(m_effectManager, L"MirrorBallHighlight");
    if (effect == nullptr) {
        return;
    }
    effect->beginEffect();
    const QBVector3T<double> eye = getTransformedEye();
    // Three indices for each triangle of the sphere mesh, which all balls share.
    const auto indexCount = static_cast<GLsizei>(3 * m_mirrorBall->getTriangleCount());
    for (std::size_t i = 0; i < m_balls.size(); ++i) {
        const MirrorBallRenderInfo& ball = m_balls[i];
        // A ball skipped here writes no index either, so it cannot be hovered while it is hidden
        // or too close to the camera.
        if (!ball.visible || MirrorBallCenterCloseToCamera(ball.position)) {
            continue;
        }
        QBTransform placement;
        placement.setTranslation(ball.position);
        // The scale acts first and the translation second, so the ball's position is not scaled
        // with its size.
        const QBTransform world = placement * m_ballScale;
        // The selection was made before this frame's indices are written, so the tint follows an
        // earlier read-back or a call to setCurSelMirrorBall.
        const bool current = static_cast<int>(i) == m_curSelMirrorBall;
        uploadMatrix(effect->WVPLocation, m_projection * (m_origin * world));
        uploadMatrix(effect->WorldLocation, QBProjection(world));
        glUniform3f(effect->EyeLocation, static_cast<float>(eye.x), static_cast<float>(eye.y),
                    static_cast<float>(eye.z));
        // Uses the place in m_balls, not a count of drawn balls: if ball 1 is hidden, ball 2 still
        // writes (2/255, 0, 0, 0).
        const QBVector4T<float> id = packIndex(i);
        glUniform4f(effect->IDLocation, id.x, id.y, id.z, id.w);
        glUniform1f(effect->AlphaLocation, 0.3f);
        if (current) {
            glUniform4fv(effect->MirrorBallColorLocation, 1, kCurrentColor);
        } else {
            glUniform4f(effect->MirrorBallColorLocation, 0.5f, 0.5f, 0.5f, 1.0f);
        }
        glUniform4f(effect->SpecColorLocation, 0.9f, 0.9f, 0.9f, 1.0f);
        glUniform1f(effect->SpecCoefLocation, 0.2f);
        glUniform1f(effect->SpecExponLocation, 21.0f);
        // Not normalised: the program takes it as it is.
        glUniform3f(effect->LightVecLocation, 0.0f, 1.0f, 1.0f);
        glUniform1f(effect->GlossyMaxLocation, 0.46f);
        glUniform1f(effect->GlossyMinLocation, 0.41f);
        glUniform1f(effect->GlossyDropLocation, 0.25f);
        glBindVertexArray(m_mirrorBall->getSphereVertexArray());
        glDrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_INT, nullptr);
        glBindVertexArray(0);
    }
    effect->endEffect();
    glDisablei(GL_BLEND, 0);
    glDisablei(GL_BLEND, 1);
    // Attachment 1 has to go as well: the glow pass uses the same framebuffer with one colour
    // target, and the pick buffer would otherwise stay attached to it.
    detachColor(0);
    detachColor(1);
    detachDepth();
    unbindTarget();
}

// Draws a second, inflated sphere for each ball over the highlight result. The pick buffer is not
// attached, so the glow around a ball does not count as hovering it.
void KMirrorBallRenderManager::drawGlowBalloonMirrorBallECO(int depthTexture)
{
    bindColorTarget();
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_sceneTexture, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D,
                           static_cast<GLuint>(depthTexture), 0);
    const GLenum drawBuffers[] = {GL_COLOR_ATTACHMENT0};
    glDrawBuffers(1, drawBuffers);
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    auto* effect = findEffect<KMirrorBallGlowBalloonEffect>(m_effectManager, L"MirrorBallGlowBalloon");
    if (effect == nullptr) {
        return;
    }
    effect->beginEffect();
    const QBVector3T<double> eye = getTransformedEye();
    const auto indexCount = static_cast<GLsizei>(3 * m_mirrorBall->getTriangleCount());
    for (std::size_t i = 0; i < m_balls.size(); ++i) {
        const MirrorBallRenderInfo& ball = m_balls[i];
        // The same test as in the highlight pass, so a ball gets both its body and its glow or
        // neither.
        if (!ball.visible || MirrorBallCenterCloseToCamera(ball.position)) {
            continue;
        }
        QBTransform placement;
        placement.setTranslation(ball.position);
        const QBTransform world = placement * m_ballScale;
        const bool current = static_cast<int>(i) == m_curSelMirrorBall;
        uploadMatrix(effect->WVPLocation, m_projection * (m_origin * world));
        uploadMatrix(effect->WorldLocation, QBProjection(world));
        glUniform3f(effect->EyeLocation, static_cast<float>(eye.x), static_cast<float>(eye.y),
                    static_cast<float>(eye.z));
        glUniform1f(effect->InflateLocation, 0.1f);
        if (current) {
            glUniform4fv(effect->GlowColorLocation, 1, kCurrentColor);
        } else {
            glUniform4f(effect->GlowColorLocation, 1.0f, 1.0f, 1.0f, 1.0f);
        }
        // The hovered ball differs in strength as well as in colour: 1.5 against 1.3.
        glUniform1f(effect->GlowStrengthLocation, current ? 1.5f : 1.3f);
        glBindVertexArray(m_mirrorBall->getSphereVertexArray());
        glDrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_INT, nullptr);
        glBindVertexArray(0);
    }
    effect->endEffect();
    detachColor(0);
    detachDepth();
    unbindTarget();
    glDisable(GL_BLEND);
}

// Draws the finished scene copy as a textured quad into the host's framebuffer.
void KMirrorBallRenderManager::presentPassECO()
{
    auto* effect = findEffect<KHTexturedQuadEffect>(m_effectManager, L"HTexturedQuad");
    if (effect == nullptr) {
        return;
    }
    // m_savedFramebuffer still holds the host's binding, stored by the bindColorTarget call of the
    // pass before.
    glBindFramebuffer(GL_FRAMEBUFFER, m_savedFramebuffer);
    // The composite replaces the host's frame pixel for pixel: a depth test against the host's
    // depth (the quad lies at depth 0.5) would keep host pixels wherever the scene is nearer,
    // dropping the balls composited in front of it, and would write 0.5 into the host's depth.
    const GLboolean depthTest = glIsEnabled(GL_DEPTH_TEST);
    glDisable(GL_DEPTH_TEST);
    effect->beginEffect();
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, m_sceneTexture);
    // A sampler uniform takes the number of the texture unit, here 0 for GL_TEXTURE0, not the
    // texture's name.
    glUniform1i(effect->QUADTextureLocation, 0);
    glBindVertexArray(m_mirrorBall->getQuadVertexArray());
    // Six indices make the two triangles of the quad.
    glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindVertexArray(0);
    effect->endEffect();
    // Switched on again only if it was on before, so a host that draws without a depth test keeps
    // it off.
    if (depthTest == GL_TRUE) {
        glEnable(GL_DEPTH_TEST);
    }
}

// Remembers the current binding and switches to m_colorFramebuffer. There is one slot for the
// saved name, so these calls must not nest: a second bind before unbindTarget would save our own
// framebuffer and lose the host's.
void KMirrorBallRenderManager::bindColorTarget()
{
    GLint saved = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &saved);
    m_savedFramebuffer = static_cast<unsigned int>(saved);
    glBindFramebuffer(GL_FRAMEBUFFER, m_colorFramebuffer);
}

// Shares the slot m_savedFramebuffer with bindColorTarget, so the two must not be open at the same
// time.
void KMirrorBallRenderManager::bindDepthTarget()
{
    GLint saved = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &saved);
    m_savedFramebuffer = static_cast<unsigned int>(saved);
    glBindFramebuffer(GL_FRAMEBUFFER, m_depthFramebuffer);
}

// Sets the read and the draw target to the saved name. Detach the pass's textures first, while our
// framebuffer is still bound.
void KMirrorBallRenderManager::unbindTarget()
{
    glBindFramebuffer(GL_FRAMEBUFFER, m_savedFramebuffer);
}

// Writes bare RGBA bytes without a header or the size, so a reader must know both dimensions. Rows
// run from the bottom up, as glReadPixels delivers them: 640 x 480 gives 1,228,800 bytes.
void KMirrorBallRenderManager::saveTextureToFile(unsigned int texture, int width, int height,
                                                 std::wstring& path)
{
    // Computed in 64 bits: 32768 x 32768 x 4 is 4,294,967,296, which would wrap in a 32-bit int,
    // but here it is seen to exceed INT_MAX and is refused.
    const std::int64_t byteCount = std::int64_t{width} * height * 4;
    if (width < 1 || height < 1 || byteCount > INT_MAX || m_colorFramebuffer == 0) {
        logError(QBStringUtils::format(L"Error --> KMirrorBallRenderManager::saveTextureToFile(): expected a "
                                       L"framebuffer and a size of 1 x 1 to 2147483647 bytes, got %d x %d",
                                       width, height));
        return;
    }
    std::vector<unsigned char> pixels;
    // The memory is taken before any GL call, so a failure returns with the framebuffer binding
    // unchanged.
    try {
        pixels.assign(static_cast<std::size_t>(byteCount), 0);
    } catch (const std::bad_alloc&) {
        logError(L"Error --> KMirrorBallRenderManager::saveTextureToFile(): out of memory for the image");
        return;
    }
    bindColorTarget();
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    {
        const TightPackScope pack;
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    }
    detachColor(0);
    unbindTarget();

    std::ofstream file(Filesystem::toNativePath(path), std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(pixels.data()), static_cast<std::streamsize>(byteCount));
    // A failed open makes the write do nothing and leaves the stream in error, so this test
    // reports both cases.
    if (!file) {
        logError(L"Error --> KMirrorBallRenderManager::saveTextureToFile(): cannot write " + path);
    }
}

// Builds the targets of the multi-pass path from m_levelWidths and m_levelHeights, which must be
// filled beforehand with one entry for each level, in the order in which the image is reduced.
void KMirrorBallRenderManager::createRenderTargetsTavrine()
{
    if (m_levelWidths.empty() || m_levelWidths.size() != m_levelHeights.size() || m_width < 1 ||
        m_height < 1) {
        logError(
            L"Error --> KMirrorBallRenderManager::createRenderTargetsTavrine(): expected a window size and "
            L"at least one level, got none");
        return;
    }
    // Reserving first means that push_back on the empty lists cannot throw below, where a new
    // texture's name would be lost with the exception.
    try {
        m_levelColorTextures.reserve(m_levelWidths.size());
        m_levelDepthTextures.reserve(m_levelWidths.size());
    } catch (const std::bad_alloc&) {
        logError(L"Error --> KMirrorBallRenderManager::createRenderTargetsTavrine(): out of memory for the "
                 L"levels");
        return;
    }
    // m_colorBuffer and m_sceneTexture are given new names just below, so the economical path's
    // targets are released first.
    freeRenderTargetsECO();
    m_colorBuffer = createColorBuffer(m_width, m_height);
    m_sceneTexture = createColorBuffer(m_width, m_height);
    const int lastWidth = m_levelWidths.back();
    const int lastHeight = m_levelHeights.back();
    // Two textures, since a pass must not sample the texture it draws into: the horizontal blur
    // fills the first and the vertical one reads it to fill the second. Both have the size of the
    // last level.
    m_blurTextures[0] = createColorBuffer(lastWidth, lastHeight);
    m_blurTextures[1] = createColorBuffer(lastWidth, lastHeight);
    // The step from one texel to the next in texture coordinates: a last level 160 wide gives
    // 0.00625.
    m_pixelSizeX = 1.0f / static_cast<float>(lastWidth);
    m_pixelSizeY = 1.0f / static_cast<float>(lastHeight);
    for (std::size_t i = 0; i < m_levelWidths.size(); ++i) {
        m_levelColorTextures.push_back(createColorBuffer(m_levelWidths[i], m_levelHeights[i]));
        // Even without data, GL requires a depth-stencil format and type to go with this packed
        // internal format.
        m_levelDepthTextures.push_back(makeTexture(m_levelWidths[i], m_levelHeights[i], GL_DEPTH24_STENCIL8,
                                                   GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8));
    }
}

// Also clears the level sizes, so createRenderTargetsTavrine refuses to run until they are filled
// again, and drawMirrorBallTavrine returns at once because its lists are empty.
void KMirrorBallRenderManager::freeRenderTargetsTavrine()
{
    deleteTexture(m_colorBuffer);
    deleteTexture(m_sceneTexture);
    deleteTexture(m_blurTextures[0]);
    deleteTexture(m_blurTextures[1]);
    for (unsigned int& texture : m_levelColorTextures) {
        deleteTexture(texture);
    }
    for (unsigned int& texture : m_levelDepthTextures) {
        deleteTexture(texture);
    }
    m_levelColorTextures.clear();
    m_levelDepthTextures.clear();
    m_levelWidths.clear();
    m_levelHeights.clear();
}

// The multi-pass path: the balls are drawn with their textures, the colour buffer is reduced level
// by level, the smallest level is blurred in two directions, and the result is combined with the
// scene.
void KMirrorBallRenderManager::drawMirrorBallTavrine(unsigned int depthTexture)
{
    // The lists are indexed side by side below, so their lengths must agree; a non-empty list also
    // makes level 0 and the last level valid.
    if (!canDraw() || m_levelColorTextures.empty() ||
        m_levelColorTextures.size() != m_levelDepthTextures.size() ||
        m_levelColorTextures.size() != m_levelWidths.size() || m_colorFramebuffer == 0) {
        return;
    }
    copyBackBuffer();
    clearColorBuffer();
    firstPassTavrine(static_cast<int>(depthTexture));
    downsamplePassTavrine(m_colorBuffer, m_levelColorTextures[0], m_levelDepthTextures[0], m_levelWidths[0],
                          m_levelHeights[0]);
    // Each level reads the one before it. With three levels the chain is colour buffer to 0, 0 to
    // 1 and 1 to 2, and the blur then starts from level 2.
    for (std::size_t k = 1; k < m_levelColorTextures.size(); ++k) {
        downsamplePassTavrine(m_levelColorTextures[k - 1], m_levelColorTextures[k], m_levelDepthTextures[k],
                              m_levelWidths[k], m_levelHeights[k]);
    }
    const std::size_t last = m_levelColorTextures.size() - 1;
    // The blur textures have the last level's size, so that level's depth texture can serve both
    // blur passes.
    horizontalGaussianPassTavrine(m_levelColorTextures[last], m_blurTextures[0], m_levelDepthTextures[last],
                                  m_levelWidths[last], m_levelHeights[last]);
    verticalGaussianPassTavrine(m_blurTextures[0], m_blurTextures[1], m_levelDepthTextures[last],
                                m_levelWidths[last], m_levelHeights[last]);
    finalCompoPassTavrine(m_blurTextures[1], m_sceneTexture);
}

// Draws the textured balls into the scene copy and the colour buffer at once. The caller's depth
// texture is attached directly here, not copied as in the economical path.
void KMirrorBallRenderManager::firstPassTavrine(int depthTexture)
{
    bindColorTarget();
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_sceneTexture, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, m_colorBuffer, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D,
                           static_cast<GLuint>(depthTexture), 0);
    const GLenum drawBuffers[] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
    glDrawBuffers(2, drawBuffers);
    auto* effect = findEffect<KMirrorBallFirstPassEffect>(m_effectManager, L"MirrorBallFirstPass");
    if (effect == nullptr || m_mirrorBall->getSphereVertexArray() == 0) {
        return;
    }
    effect->beginEffect();
    const auto indexCount = static_cast<GLsizei>(3 * m_mirrorBall->getTriangleCount());
    for (std::size_t i = 0; i < m_balls.size(); ++i) {
        if (!m_balls[i].visible) {
            continue;
        }
        QBTransform placement;
        placement.setTranslation(m_balls[i].position);
        // Read from right to left: scale, then turn about the ball's own centre, then move into
        // place. The turn matters here because the ball carries a texture; the economical passes
        // leave it out.
        const QBTransform world = placement * m_baseOrientation * m_ballScale;
        uploadMatrix(effect->WVPLocation, m_projection * (m_origin * world));
        // One float instead of the four bytes of packIndex: ball 51 gives 0.2.
        glUniform1f(effect->IDLocation, static_cast<float>(i) / 255.0f);
        glUniform1f(effect->BrightScaleLocation, static_cast<int>(i) == m_curSelMirrorBall ? 0.35f : 0.2f);
        glActiveTexture(GL_TEXTURE0);
        // As in the hover accessors, a ball and its texture share one index.
        glBindTexture(GL_TEXTURE_2D, m_ballTextures[i]->getTexture());
        glUniform1i(effect->MirrorBallTextureLocation, 0);
        glBindVertexArray(m_mirrorBall->getSphereVertexArray());
        glDrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_INT, nullptr);
        glBindVertexArray(0);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    effect->endEffect();
    detachColor(0);
    detachColor(1);
    detachDepth();
    unbindTarget();
}

// Draws source over the whole of destination, which must be different textures. Width and height
// are those of the destination.
void KMirrorBallRenderManager::downsamplePassTavrine(unsigned int source, unsigned int destination,
                                                     unsigned int depth, int width, int height)
{
    bindColorTarget();
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, destination, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depth, 0);
    // The viewport must match the smaller target, or the quad would be scaled to the old size and
    // cut off. It stays changed until the final pass sets the window size again.
    glViewport(0, 0, width, height);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    // Depth is cleared too, so that values from the last frame cannot reject the quad if depth
    // testing is on.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    auto* effect = findEffect<KDownsampleEffect>(m_effectManager, L"Downsample");
    if (effect == nullptr) {
        return;
    }
    effect->beginEffect();
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, source);
    glUniform1i(effect->QUADTextureLocation, 0);
    glBindVertexArray(m_mirrorBall->getQuadVertexArray());
    glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr);
    glBindVertexArray(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    effect->endEffect();
    detachColor(0);
    detachDepth();
    unbindTarget();
}

// First half of the blur: samples along x only. A Gaussian can be split this way, so a filter 9
// texels wide takes 9 + 9 samples for each pixel instead of 81.
void KMirrorBallRenderManager::horizontalGaussianPassTavrine(unsigned int source, unsigned int destination,
                                                             unsigned int depth, int width, int height)
{
    bindColorTarget();
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, destination, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depth, 0);
    // The packed texture is attached a second time as stencil, which gives the stencil clear below
    // an image to act on.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_TEXTURE_2D, depth, 0);
    glViewport(0, 0, width, height);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    auto* effect = findEffect<KHorizontalGaussianEffect>(m_effectManager, L"HorizontalGaussian");
    if (effect == nullptr) {
        return;
    }
    effect->beginEffect();
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, source);
    glUniform1i(effect->QUADTextureLocation, 0);
    glUniform1i(effect->FilterWidthLocation, m_filterWidth);
    glUniform1f(effect->FilterWidthScaleLocation, m_filterWidthScale);
    glUniform1f(effect->FilterStrengthLocation, m_filterStrength);
    // Turns the filter's offsets, counted in texels, into texture coordinates; it is derived from
    // the last level's width, the size of the source.
    glUniform1f(effect->PixelSizeXLocation, m_pixelSizeX);
    glBindVertexArray(m_mirrorBall->getQuadVertexArray());
    glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr);
    glBindVertexArray(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    effect->endEffect();
    detachColor(0);
    detachDepth();
    // detachDepth leaves the stencil attachment alone, so it is removed here, before the host's
    // framebuffer is bound again.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
    unbindTarget();
}

// Second half of the blur: takes the horizontal result and samples along y, with the same filter
// settings, so that the blur is equal in both directions.
void KMirrorBallRenderManager::verticalGaussianPassTavrine(unsigned int source, unsigned int destination,
                                                           unsigned int depth, int width, int height)
{
    bindColorTarget();
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, destination, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depth, 0);
    glViewport(0, 0, width, height);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    auto* effect = findEffect<KVerticalGaussianEffect>(m_effectManager, L"VerticalGaussian");
    if (effect == nullptr) {
        return;
    }
    effect->beginEffect();
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, source);
    glUniform1i(effect->QUADTextureLocation, 0);
    glUniform1i(effect->FilterWidthLocation, m_filterWidth);
    glUniform1f(effect->FilterWidthScaleLocation, m_filterWidthScale);
    glUniform1f(effect->FilterStrengthLocation, m_filterStrength);
    // The vertical step comes from the last level's height, which may differ from the horizontal
    // one when the level is not square.
    glUniform1f(effect->PixelSizeYLocation, m_pixelSizeY);
    glBindVertexArray(m_mirrorBall->getQuadVertexArray());
    glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr);
    glBindVertexArray(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    effect->endEffect();
    detachColor(0);
    detachDepth();
    unbindTarget();
}

// Combines the blurred image and the scene into the framebuffer bound on entry. It binds no target
// itself and relies on the unbindTarget of the pass before to have restored the host's.
void KMirrorBallRenderManager::finalCompoPassTavrine(unsigned int first, unsigned int second)
{
    // Back to the window size after the small viewports of the reduction and blur passes.
    glViewport(0, 0, m_width, m_height);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    // Clears the bound framebuffer itself; the scene comes back from the copy passed as second,
    // which copyBackBuffer took earlier.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    auto* effect = findEffect<KMirrorBallFinalCompoPassEffect>(m_effectManager, L"MirrorBallFinalCompoPass");
    if (effect == nullptr) {
        return;
    }
    effect->beginEffect();
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, first);
    glUniform1i(effect->QUADTexture1Location, 0);
    // Two textures are sampled in one draw, so each needs its own unit, and the uniforms name
    // units 0 and 1.
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, second);
    glUniform1i(effect->QUADTexture2Location, 1);
    glBindVertexArray(m_mirrorBall->getQuadVertexArray());
    glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr);
    glBindVertexArray(0);
    // Unit 1 is emptied first and unit 0 last, so unit 0 is the active one afterwards, as the
    // other passes leave it.
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);
    effect->endEffect();
}

} // namespace Marvane::Tessaline::SDK::Engine
