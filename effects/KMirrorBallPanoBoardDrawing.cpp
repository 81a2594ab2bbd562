// The six drawing steps of the pano board and their OpenGL state.

#include "effects/internal/PanoBoardLayout.h"
#include "render/gl/GL.h"
#include <tessaline/effects/KEffectManager.h>
#include <tessaline/effects/KMirrorBallPanoBoard.h>
#include <tessaline/effects/KMirrorBallPanoBoardEffect.h>
#include <tessaline/effects/KMirrorBallPanoBoardFrameEffect.h>
#include <tessaline/effects/KMirrorBallRenderManager.h>
#include <tessaline/effects/KText.h>
#include <tessaline/effects/KTextEffect.h>
#include <tessaline/effects/KTexturedQuadEffect.h>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

template <typename Effect>
Effect* findEffect(const KEffectManager* manager, const wchar_t* name)
{
    // A pointer dynamic_cast gives null for a null pointer or an effect of another type, so
    // callers need a single null check.
    return manager != nullptr ? dynamic_cast<Effect*>(manager->getEffect(name)) : nullptr;
}

void drawIndexed(unsigned int vertexArray, int indexCount)
{
    glBindVertexArray(vertexArray);
    // The null pointer is an offset of 0 into the index buffer recorded in the vertex array, not a
    // client address. Indices are 32-bit.
    glDrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_INT, nullptr);
}

// After each step: no texture on unit 0, no vertex array, no program.
void unbindStep(KEffect& effect)
{
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindVertexArray(0);
    effect.endEffect();
}

} // namespace

void KMirrorBallPanoBoard::draw(int iconKind, unsigned int panoramaTexture, int pickTexture,
                                unsigned int pickValue, const std::wstring& name)
{
    // Without the meshes the draws would read client memory at null; without a window size the
    // transform divides by zero.
    if (m_frameVertexArray == 0 || m_panoVertexArray == 0 || m_text == nullptr || !m_orthoValid ||
        m_effectManager == nullptr) {
        return;
    }
    // The depth test is off in the visible steps, so their order decides what covers what: frame,
    // panorama, icon, then the texts. The pick step in between draws into another framebuffer.
    drawMirrorBallPanoBoardFrame();
    drawMirrorBallPanoBoardFrameToIDTexture(pickTexture, pickValue);
    drawMirrorBallPanoBoard(panoramaTexture);
    drawScanLocationIcon(iconKind);
    drawTooltip();
    drawName(name);
}

// Requires the effect's program to be in use, since glUniform calls act on the current program. It
// therefore follows beginEffect() in each step.
void KMirrorBallPanoBoard::uploadMatrix(int location, const QBTransform& wvp)
{
    m_lastMatrix = QBProjection(wvp);
    float values[16];
    QBProjection::convertToFloatPtr(m_lastMatrix, values);
    // GL_FALSE means the 16 floats are taken in column-major order as they stand, without
    // transposing.
    glUniformMatrix4fv(location, 1, GL_FALSE, values);
}

void KMirrorBallPanoBoard::beginDrawName()
{
    glDisable(GL_DEPTH_TEST);
    // Saves the enable flags together with the blend equation and function, so the matching pop in
    // endDrawName() undoes the settings below. Each push needs its pop, as the attribute stack is
    // limited.
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    // Ordinary transparency: source times its alpha plus background times the rest.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void KMirrorBallPanoBoard::endDrawName()
{
    // The pop restores what was captured after the depth test went off: it stays off, and
    // blending is as it was.
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glPopAttrib();
}

void KMirrorBallPanoBoard::drawMirrorBallPanoBoardFrame()
{
    beginDrawName();
    auto* effect = findEffect<KMirrorBallPanoBoardFrameEffect>(m_effectManager, L"MirrorBallPanoBoardFrame");
    if (effect == nullptr) {
        return;
    }
    effect->beginEffect();
    // Read from right to left: the mesh is scaled to the frame's size, moved to the board's place,
    // then projected to clip space. The other steps follow the same order.
    uploadMatrix(effect->WVPLocation, m_ortho * m_boardTranslation * m_frameScale);
    // Half-transparent black darkens what lies behind: a background value of 0.8 becomes 0 x 0.5 +
    // 0.8 x 0.5 = 0.4.
    glUniform4f(effect->FinalColorLocation, 0.0f, 0.0f, 0.0f, 0.5f);
    drawIndexed(m_frameVertexArray, PanoBoardLayout::kFrameIndexCount);
    unbindStep(*effect);
    endDrawName();
}

// Redirects drawing into the pick texture and notes the host's framebuffer and blend flag for the
// matching end call. The notes are single members, so begin and end must not be nested.
void KMirrorBallPanoBoard::beginDrawMirrorBallPanoBoardFrameToIDTexture(unsigned int pickTexture)
{
    glDisable(GL_DEPTH_TEST);
    GLint saved = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &saved);
    m_savedFramebuffer = static_cast<unsigned int>(saved);
    // Must come before the attachment and draw-buffer calls, which act on the framebuffer that is
    // bound; otherwise they would change the host's.
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, pickTexture, 0);
    const GLenum drawBuffers[] = {GL_COLOR_ATTACHMENT0};
    glDrawBuffers(1, drawBuffers);
    // A pick value is written as it is: blended by a host's blending (whose alpha would be the
    // value's fourth byte) it would name another value or none.
    m_pickBlendWasOn = glIsEnabledi(GL_BLEND, 0) == GL_TRUE;
    // Only draw buffer 0 is switched, since it is the single output used here.
    glDisablei(GL_BLEND, 0);
}

void KMirrorBallPanoBoard::endDrawMirrorBallPanoBoardFrameToIDTexture()
{
    if (m_pickBlendWasOn) {
        glEnablei(GL_BLEND, 0);
    }
    // Detached while m_framebuffer is still bound, so the board's framebuffer keeps no hold on the
    // host's pick texture between draws.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, m_savedFramebuffer);
    glEnable(GL_DEPTH_TEST);
}

void KMirrorBallPanoBoard::drawMirrorBallPanoBoardFrameToIDTexture(int pickTexture, unsigned int pickValue)
{
    // No pick texture: a framebuffer without a colour attachment cannot be drawn into.
    if (pickTexture <= 0) {
        return;
    }
    beginDrawMirrorBallPanoBoardFrameToIDTexture(static_cast<unsigned int>(pickTexture));
    auto* effect = findEffect<KMirrorBallPanoBoardFrameEffect>(m_effectManager, L"MirrorBallPanoBoardFrame");
    if (effect == nullptr) {
        return;
    }
    effect->beginEffect();
    // The same matrix and mesh as the visible frame, so the pick area has exactly the frame's
    // shape under the same viewport.
    uploadMatrix(effect->WVPLocation, m_ortho * m_boardTranslation * m_frameScale);
    // The value is spread over the four colour components, so the fragment shader has to pass them
    // on unchanged for it to be read back.
    const QBVector4T<float> colour = KMirrorBallRenderManager::packIndex(pickValue);
    glUniform4f(effect->FinalColorLocation, colour.x, colour.y, colour.z, colour.w);
    drawIndexed(m_frameVertexArray, PanoBoardLayout::kFrameIndexCount);
    unbindStep(*effect);
    endDrawMirrorBallPanoBoardFrameToIDTexture();
}

void KMirrorBallPanoBoard::drawMirrorBallPanoBoard(unsigned int panoramaTexture)
{
    glDisable(GL_DEPTH_TEST);
    // The panorama is drawn opaque: its alpha has no influence and it fully replaces the frame
    // beneath it.
    glDisable(GL_BLEND);
    auto* effect = findEffect<KMirrorBallPanoBoardEffect>(m_effectManager, L"MirrorBallPanoBoard");
    if (effect == nullptr) {
        return;
    }
    effect->beginEffect();
    uploadMatrix(effect->WVPLocation, m_ortho * m_boardTranslation * m_panoScale);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, panoramaTexture);
    glUniform1i(effect->MirrorBallTextureLocation, 0);
    drawIndexed(m_panoVertexArray, 6);
    unbindStep(*effect);
}

void KMirrorBallPanoBoard::drawScanLocationIcon(int iconKind)
{
    beginDrawName();
    auto* effect = findEffect<KTexturedQuadEffect>(m_effectManager, L"TexturedQuad");
    if (effect == nullptr) {
        return;
    }
    effect->beginEffect();
    // The icon is scaled about its own centre first and then shifted within the board. With the
    // two swapped, the shift would be multiplied by the icon size.
    uploadMatrix(effect->WVPLocation, m_ortho * m_boardTranslation * m_iconTranslation * m_iconScale);
    glActiveTexture(GL_TEXTURE0);
    // 1 selects the scan location icon and 2 the virtual one; another value binds no icon texture.
    if (iconKind == 1) {
        glBindTexture(GL_TEXTURE_2D, m_scanLocationTexture);
    } else if (iconKind == 2) {
        glBindTexture(GL_TEXTURE_2D, m_virtualScanLocationTexture);
    }
    glUniform1i(effect->QUADTextureLocation, 0);
    drawIndexed(m_panoVertexArray, 6);
    unbindStep(*effect);
    endDrawName();
}

void KMirrorBallPanoBoard::drawTooltip()
{
    beginDrawName();
    auto* effect = findEffect<KTextEffect>(m_effectManager, L"Text");
    if (effect == nullptr) {
        return;
    }
    effect->beginEffect();
    // Scale and offset were computed in setTooltipString(), so drawing the tooltip measures
    // nothing.
    uploadMatrix(effect->WVPLocation, m_ortho * m_boardTranslation * m_tooltipTranslation * m_tooltipScale);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, m_tooltipTexture);
    glUniform1i(effect->textTextureLocation, 0);
    drawIndexed(m_panoVertexArray, 6);
    unbindStep(*effect);
    endDrawName();
}

// Measures and renders the name anew on each draw, because it arrives as an argument and may
// differ each time. m_text must exist, which draw() has checked.
void KMirrorBallPanoBoard::drawName(const std::wstring& name)
{
    int width = 0;
    int height = 0;
    // Logs "Error --> ekHardwareRenderer::getStringSize()" and answers 0 x 0 when it cannot measure.
    m_text->getStringSize(name, width, height);
    // A name of 100 x 16 pixels stretches the unit quad to -50 to 50 by -8 to 8, one texture pixel
    // per board unit.
    m_nameScale = QBRotationMatrix::scaling({static_cast<double>(width), static_cast<double>(height), 1.0});
    m_nameTranslation = QBTransform::makeTranslation(PanoBoardLayout::nameOffset(width, height));
    beginDrawName();
    auto* effect = findEffect<KTextEffect>(m_effectManager, L"Text");
    if (effect == nullptr) {
        return;
    }
    // Made only after the effect is found, so the early return above has no texture to release.
    GLuint texture = m_text->drawStringToTexture(name);
    effect->beginEffect();
    uploadMatrix(effect->WVPLocation, m_ortho * m_boardTranslation * m_nameTranslation * m_nameScale);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glUniform1i(effect->textTextureLocation, 0);
    drawIndexed(m_panoVertexArray, 6);
    unbindStep(*effect);
    // This texture lives for one draw only, unlike the tooltip's. It is deleted after the quad is
    // drawn and the unit unbound.
    if (texture != 0) {
        glDeleteTextures(1, &texture);
    }
    endDrawName();
}

} // namespace Marvane::Tessaline::SDK::Engine
