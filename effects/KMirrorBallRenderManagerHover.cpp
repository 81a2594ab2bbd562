// Hover and picking: the pick colours, the read-back of the ball under the mouse and the current
// ball's accessors.

#include "effects/internal/MirrorBallPicking.h"
#include "effects/internal/TextureUpload.h"
#include "render/gl/GL.h"
#include <tessaline/effects/KMirrorBallRenderManager.h>

#include <climits>
#include <new>

namespace Marvane::Tessaline::SDK::Engine {

// Splits the low 32 bits into four bytes, lowest first, each scaled to 0..1 so that an 8-bit
// colour channel holds it again as the same byte. Index 258 (0x102) gives (2/255, 1/255, 0, 0).
QBVector4T<float> KMirrorBallRenderManager::packIndex(unsigned long long index)
{
    const auto byte = [index](int n) {
        return static_cast<float>(static_cast<double>((index >> (8 * n)) & 0xFFu) / 255.0);
    };
    return QBVector4T<float>(byte(0), byte(1), byte(2), byte(3));
}

void KMirrorBallRenderManager::refreshCurSelMirrorBall()
{
    // While this flag is set, the last selection stays as it is; it is not reset to -1.
    if (m_skipRefreshCurSel) {
        return;
    }
    if (m_balls.empty() || !m_renderMirrorBalls) {
        m_curSelMirrorBall = -1;
        return;
    }
    const int x = m_curMouseX;
    const int y = m_curMouseY;
    // The row read is height - y: the band keeps it inside the buffer.
    if (x < 0 || y < 3 || x > m_width - 1 || y > m_height - 4) {
        m_curSelMirrorBall = -1;
        return;
    }
    // Without the framebuffer or the pick buffer there is nothing of ours to read.
    if (m_colorFramebuffer == 0 || m_colorBuffer == 0) {
        m_curSelMirrorBall = -1;
        return;
    }

    // The pick buffer is attached only for this read. The binding found here is put back at the
    // end.
    GLint saved = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &saved);
    m_savedFramebuffer = static_cast<unsigned int>(saved);
    glBindFramebuffer(GL_FRAMEBUFFER, m_colorFramebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_colorBuffer, 0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    // Starts at the cleared buffer's "no ball" value, so a read that GL rejects, which leaves the
    // array untouched, selects nothing.
    unsigned char pixel[4] = {255, 255, 255, 255};
    {
        const TightPackScope pack;
        glReadPixels(x, m_height - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    }
    const unsigned long long value = MirrorBallPicking::decodePickPixel(pixel);
    // With three balls a value of 2 selects the last one. A value of 3, or the cleared
    // 4,294,967,295, gives -1.
    m_curSelMirrorBall = value < m_balls.size() && value <= INT_MAX ? static_cast<int>(value) : -1;
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, m_savedFramebuffer);
}

// Overwrites the previous selection and mouse position, so compare old and new before calling
// this.
void KMirrorBallRenderManager::cache()
{
    m_prevSelMirrorBall = m_curSelMirrorBall;
    m_prevMouseX = m_curMouseX;
    m_prevMouseY = m_curMouseY;
}

// Not a plain getter: with no balls or with drawing off it also resets the stored selection.
int KMirrorBallRenderManager::getCurSelMirrorBall()
{
    if (m_balls.empty() || !m_renderMirrorBalls) {
        m_curSelMirrorBall = -1;
    }
    return m_curSelMirrorBall;
}

// Stores the index unchecked. The const accessors go through currentBallIndex, which turns an
// index out of range into -1.
void KMirrorBallRenderManager::setCurSelMirrorBall(int index)
{
    m_curSelMirrorBall = index;
}

int KMirrorBallRenderManager::getPrevSelMirrorBall() const
{
    return m_prevSelMirrorBall;
}

void KMirrorBallRenderManager::getCurMousePos(int& x, int& y) const
{
    x = m_curMouseX;
    y = m_curMouseY;
}

void KMirrorBallRenderManager::getPrevMousePos(int& x, int& y) const
{
    x = m_prevMouseX;
    y = m_prevMouseY;
}

int KMirrorBallRenderManager::currentBallIndex() const
{
    return m_curSelMirrorBall >= 0 && static_cast<std::size_t>(m_curSelMirrorBall) < m_balls.size()
               ? m_curSelMirrorBall
               : -1;
}

// Gives the zero vector when no ball is selected, which a ball at the origin would give too.
void KMirrorBallRenderManager::getCurSelMirrorBallPosition(QBVector3T<double>& position) const
{
    const int index = currentBallIndex();
    position =
        index >= 0 ? m_balls[static_cast<std::size_t>(index)].position : QBVector3T<double>(0.0, 0.0, 0.0);
}

// Applies m_origin, the same transform that the drawing passes put between world and projection.
void KMirrorBallRenderManager::getCurSelMirrorBallTransformedPosition(QBVector3T<double>& position) const
{
    const int index = currentBallIndex();
    position = index >= 0 ? m_origin * m_balls[static_cast<std::size_t>(index)].position
                          : QBVector3T<double>(0.0, 0.0, 0.0);
}

// m_ballTextures is indexed by ball, so it must run in step with m_balls. Without a selection the
// result is 0, GL's "no texture".
unsigned int KMirrorBallRenderManager::getCurSelMirrorBallTexture() const
{
    const int index = currentBallIndex();
    return index >= 0 ? m_ballTextures[static_cast<std::size_t>(index)]->getTexture() : 0u;
}

std::wstring KMirrorBallRenderManager::getCurSelMirrorBallName() const
{
    const int index = currentBallIndex();
    if (index < 0) {
        return {};
    }
    // Copying the name may allocate; running out of memory gives the same empty string as no
    // selection.
    try {
        return m_balls[static_cast<std::size_t>(index)].name;
    } catch (const std::bad_alloc&) {
        return {};
    }
}

int KMirrorBallRenderManager::getCurSelMirrorBallDataSource() const
{
    const int index = currentBallIndex();
    return index >= 0 ? m_balls[static_cast<std::size_t>(index)].dataSource : 0;
}

} // namespace Marvane::Tessaline::SDK::Engine
