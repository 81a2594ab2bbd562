// Construction, set-up and the ball list. Hover and picking: KMirrorBallRenderManagerHover.cpp;
// render targets: KMirrorBallRenderManagerTargets.cpp.

#include "effects/internal/MirrorBallPicking.h"
#include "render/gl/GL.h"
#include <tessaline/effects/KMirrorBallRenderManager.h>

#include <utility/QBLog.h>

#include <cmath>
#include <new>
#include <utility>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

// The panoramas are stored at this size (raw RGBA files without a header).
constexpr int kPanoramaWidth = 512;
constexpr int kPanoramaHeight = 256;
// Rings and segments set how finely the ball mesh is divided; one mesh is built and shared by all
// balls.
constexpr unsigned int kBallRings = 20;
constexpr unsigned int kBallSegments = 20;
constexpr double kPi = 3.14159265358979323846;

// Uses the same filter and clamp settings as updateMirrorBallTexture(), so a replaced panorama is
// sampled like a first one. Keep the two in step.
void loadPanorama(KTexture& texture)
{
    texture.initTexture(GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE);
}

} // namespace

KMirrorBallRenderManager::KMirrorBallRenderManager()
    : m_mirrorBall(std::make_unique<KMirrorBall>(kBallRings, kBallSegments)),
      m_baseOrientation(QBRotationMatrix::rotZ(-kPi) * QBRotationMatrix::rotX(-kPi / 2.0)),
      m_ballScale(QBRotationMatrix::uniformScaling(0.5))
{
}

// Releases OpenGL objects, so the context they were made in must be current.
KMirrorBallRenderManager::~KMirrorBallRenderManager()
{
    m_mirrorBall.reset();
    m_ballTextures.clear();
    m_balls.clear();
    freeRenderTargetsECO();
    // The multi-pass targets, should a host have made them.
    for (auto* list : {&m_levelColorTextures, &m_levelDepthTextures}) {
        for (unsigned int& texture : *list) {
            // 0 stands for a texture that was never made.
            if (texture != 0) {
                glDeleteTextures(1, &texture);
            }
        }
    }
    for (unsigned int& texture : m_blurTextures) {
        if (texture != 0) {
            glDeleteTextures(1, &texture);
        }
    }
    deleteFBO();
}

void KMirrorBallRenderManager::setEffectManager(KEffectManager* effectManager)
{
    m_effectManager = effectManager;
}

// Builds the geometry on the graphics side, apart from the constructor; call it with a current
// context before the first draw.
void KMirrorBallRenderManager::init()
{
    m_mirrorBall->buildMirrorBallGeometry();
    m_mirrorBall->buildQuadGeometry();
}

void KMirrorBallRenderManager::setCamera(const QBProjection& projection)
{
    m_projection = projection;
}

void KMirrorBallRenderManager::setOrigin(const QBTransform& origin)
{
    m_origin = origin;
    // The inverse is kept so that the eye and other points can be brought into the origin's space
    // without inverting each time. Both members must change together, and the origin has to be
    // invertible.
    m_inverseOrigin = origin.getInverse();
}

void KMirrorBallRenderManager::setCameraEye(const QBVector3T<double>& eye)
{
    m_cameraEye = eye;
}

// Sets two members that must agree: m_radius serves the closeness test and m_ballScale sizes the
// mesh. A change to just one would make the test disagree with the drawn ball.
void KMirrorBallRenderManager::setMirrorBallRadius(float radius)
{
    m_radius = radius;
    m_ballScale = QBRotationMatrix::uniformScaling(static_cast<double>(radius));
}

float KMirrorBallRenderManager::getMirrorBallRadius() const
{
    return m_radius;
}

void KMirrorBallRenderManager::setIsRenderMirrorBalls(bool render)
{
    m_renderMirrorBalls = render;
}

bool KMirrorBallRenderManager::isRenderMirrorBalls() const
{
    return m_renderMirrorBalls;
}

void KMirrorBallRenderManager::refreshMousePos(int x, int y)
{
    // Only stores the position; nothing is picked or redrawn here.
    m_curMouseX = x;
    m_curMouseY = y;
}

void KMirrorBallRenderManager::setSkipRefreshCurSel(bool skip)
{
    m_skipRefreshCurSel = skip;
}

bool KMirrorBallRenderManager::getSkipRefreshCurSel() const
{
    return m_skipRefreshCurSel;
}

unsigned int KMirrorBallRenderManager::getMirrorBallColorBuffer() const
{
    return m_colorBuffer;
}

// Appends a ball and its panorama at the same index of two parallel lists, which the other methods
// rely on. Duplicates are not refused: with two balls of the same identifier and data source, the
// update methods reach only the first.
void KMirrorBallRenderManager::addMirrorBall(unsigned long long identifier, const std::wstring& name,
                                             const QBVector3T<double>& position,
                                             const std::wstring& texturePath, int dataSource, bool visible)
{
    try {
        // Built as a local first, so an exception in any later step releases it and leaves both
        // lists at equal length.
        auto texture = std::make_unique<KTexture>(kPanoramaWidth, kPanoramaHeight, texturePath);
        MirrorBallRenderInfo info;
        info.position = position;
        info.identifier = identifier;
        info.name = name;
        info.dataSource = dataSource;
        info.visible = visible;
        // Both reserved first, so the two lists grow together or not at all.
        m_balls.reserve(m_balls.size() + 1);
        m_ballTextures.reserve(m_ballTextures.size() + 1);
        m_balls.push_back(std::move(info));
        m_ballTextures.push_back(std::move(texture));
    } catch (const std::bad_alloc&) {
        QBLog::getLogFile()->addMessage(
            L"Error --> KMirrorBallRenderManager::addMirrorBall(): out of memory; the ball is not added",
            true);
        return;
    }
    // The panorama's initTexture() call waits for initTextures(), so adding a ball does not make
    // it here.
    m_needInitTexture = true;
}

void KMirrorBallRenderManager::initTextures()
{
    // Walks the whole list, not just new entries: adding a fourth ball to three initialises all
    // four.
    for (const auto& texture : m_ballTextures) {
        loadPanorama(*texture);
    }
    m_needInitTexture = false;
}

bool KMirrorBallRenderManager::needInitTexture() const
{
    return m_needInitTexture;
}

void KMirrorBallRenderManager::clearMirrorBalls()
{
    // Both lists are emptied together to keep their indices paired.
    m_balls.clear();
    m_ballTextures.clear();
    m_needInitTexture = true;
    // An old index would point past the end of the empty list; -1 means no ball is selected.
    m_curSelMirrorBall = -1;
}

void KMirrorBallRenderManager::setMirrorBallVisible(unsigned long long identifier, int dataSource,
                                                    bool visible)
{
    for (MirrorBallRenderInfo& ball : m_balls) {
        // Identifiers are matched only within one data source, so both values are needed to name a
        // ball. An unknown pair changes nothing.
        if (ball.dataSource == dataSource && ball.identifier == identifier) {
            ball.visible = visible;
            return;
        }
    }
}

void KMirrorBallRenderManager::updateMirrorBallPosition(unsigned long long identifier, int dataSource,
                                                        const QBVector3T<double>& position)
{
    for (MirrorBallRenderInfo& ball : m_balls) {
        if (ball.dataSource == dataSource && ball.identifier == identifier) {
            ball.position = position;
            return;
        }
    }
}

void KMirrorBallRenderManager::updateMirrorBallTexture(unsigned long long identifier, int dataSource,
                                                       const std::wstring& texturePath)
{
    for (std::size_t i = 0; i < m_balls.size(); ++i) {
        if (m_balls[i].dataSource == dataSource && m_balls[i].identifier == identifier) {
            // Index i found in m_balls is also the index of the ball's panorama.
            KTexture& texture = *m_ballTextures[i];
            texture.setTextureFilePath(texturePath);
            // Refreshes this one texture directly, so m_needInitTexture stays as it is and the
            // other panoramas are not loaded again.
            texture.updateTexture(GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE);
            return;
        }
    }
}

// Gives direct access to the list. Change fields through it, but do not add, remove or reorder
// entries, or the panoramas no longer match their balls. Pointers to single entries can become
// invalid when a ball is added.
std::vector<MirrorBallRenderInfo>* KMirrorBallRenderManager::getMirrorBallRenderInfos()
{
    return &m_balls;
}

bool KMirrorBallRenderManager::getMirrorBallRenderInfo(int index, MirrorBallRenderInfo& info) const
{
    if (index >= 0 && static_cast<std::size_t>(index) < m_balls.size()) {
        const MirrorBallRenderInfo& ball = m_balls[static_cast<std::size_t>(index)];
        try {
            // The name is the one field whose copy can fail, so it goes first; on failure the rest
            // of `info` is still untouched.
            info.name = ball.name;
        } catch (const std::bad_alloc&) {
            QBLog::getLogFile()->addMessage(
                L"Error --> KMirrorBallRenderManager::getMirrorBallRenderInfo(): out of memory for the name",
                true);
            return false;
        }
        info.position = ball.position;
        info.identifier = ball.identifier;
        info.dataSource = ball.dataSource;
        info.visible = ball.visible;
        return true;
    }
    // For an index outside the list, such as -1 for no selection, these three fields are reset,
    // while name and visible keep the caller's values.
    info.position = QBVector3T<double>(0.0, 0.0, 0.0);
    info.identifier = 0;
    info.dataSource = 0;
    return false;
}

// Compares the full name, case included, and takes the first match when several balls share it.
// `index` is written only on success.
bool KMirrorBallRenderManager::getMirrorBallIndex(const std::wstring& name, int& index) const
{
    for (std::size_t i = 0; i < m_balls.size(); ++i) {
        if (m_balls[i].name == name) {
            index = static_cast<int>(i);
            return true;
        }
    }
    return false;
}

std::wstring* KMirrorBallRenderManager::getTexturePath(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_balls.size()) {
        return nullptr;
    }
    // The check against m_balls also covers this list, as the two have equal length.
    return m_ballTextures[static_cast<std::size_t>(index)]->getTextureFilePath();
}

bool KMirrorBallRenderManager::canDraw() const
{
    // Looks at the list and the overall switch only; a list of hidden balls still answers true.
    return !m_balls.empty() && m_renderMirrorBalls;
}

QBVector3T<double> KMirrorBallRenderManager::getTransformedEye() const
{
    return m_inverseOrigin * m_cameraEye;
}

QBVector3T<double> KMirrorBallRenderManager::getTransformedVec(const QBVector3T<double>& v) const
{
    // The same product as for the eye, so results of the two methods can be compared or subtracted
    // directly.
    return m_inverseOrigin * v;
}

bool KMirrorBallRenderManager::MirrorBallCenterCloseToCamera(const QBVector3T<double>& centre) const
{
    // The answer depends on the values last given to setOrigin(), setCameraEye() and
    // setMirrorBallRadius(), so set these first for the current view.
    return MirrorBallPicking::centreCloseToEye(m_inverseOrigin, m_cameraEye, m_radius, centre);
}

} // namespace Marvane::Tessaline::SDK::Engine
