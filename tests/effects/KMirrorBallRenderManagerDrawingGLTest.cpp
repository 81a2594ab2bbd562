// The mirror-ball drawing passes on the headless context, over a host frame of an RGBA8 colour
// texture and a GL_DEPTH24_STENCIL8 depth texture with the depth test on: the pick buffer, depth
// occlusion, the balls near the eye, the composite and its tint, and the state left behind.

#include "render/gl/GL.h"
#include "support/GLImageCompare.h"
#include "support/GLTestContext.h"
#include <tessaline/effects/KEffectManager.h>
#include <tessaline/effects/KMirrorBallRenderManager.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;

constexpr int kWidth = 320;
constexpr int kHeight = 120;
// The scene: grey 51 at window depth 1.
constexpr float kSceneGrey = 0.2f;

// The host's frame: colour and depth textures in a framebuffer of its own.
class HostFrame {
public:
    HostFrame()
    {
        glGenTextures(1, &m_colour);
        glBindTexture(GL_TEXTURE_2D, m_colour);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glGenTextures(1, &m_depth);
        glBindTexture(GL_TEXTURE_2D, m_depth);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH24_STENCIL8, kWidth, kHeight, 0, GL_DEPTH_STENCIL,
                     GL_UNSIGNED_INT_24_8, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &m_framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_colour, 0);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, m_depth, 0);
        m_complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    ~HostFrame()
    {
        glDeleteFramebuffers(1, &m_framebuffer);
        glDeleteTextures(1, &m_colour);
        glDeleteTextures(1, &m_depth);
    }
    HostFrame(const HostFrame&) = delete;
    HostFrame& operator=(const HostFrame&) = delete;

    bool complete() const { return m_complete; }
    unsigned int framebuffer() const { return m_framebuffer; }
    unsigned int depth() const { return m_depth; }

    // Binds the frame, sets the viewport and draws the "scene": grey at depth 1, depth test on.
    void drawScene()
    {
        glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        glViewport(0, 0, kWidth, kHeight);
        glClearColor(kSceneGrey, kSceneGrey, kSceneGrey, 1.0f);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glDepthMask(GL_TRUE);
    }
    // Host geometry at window depth `depth` over a rectangle (a scissored depth clear).
    void nearerDepth(int x, int y, int width, int height, double depth)
    {
        glEnable(GL_SCISSOR_TEST);
        glScissor(x, y, width, height);
        glClearDepth(depth);
        glClear(GL_DEPTH_BUFFER_BIT);
        glClearDepth(1.0);
        glDisable(GL_SCISSOR_TEST);
    }

    RgbaImage colour() const { return readTexture(m_colour, GL_RGBA, GL_UNSIGNED_BYTE); }
    std::vector<float> depthValues() const
    {
        std::vector<float> values(static_cast<std::size_t>(kWidth) * kHeight);
        glBindTexture(GL_TEXTURE_2D, m_depth);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_FLOAT, values.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return values;
    }

    static RgbaImage readTexture(unsigned int texture, GLenum format, GLenum type)
    {
        RgbaImage image(kWidth, kHeight);
        glBindTexture(GL_TEXTURE_2D, texture);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, format, type, image.pixels.data());
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glBindTexture(GL_TEXTURE_2D, 0);
        return image;
    }

private:
    unsigned int m_colour = 0;
    unsigned int m_depth = 0;
    unsigned int m_framebuffer = 0;
    bool m_complete = false;
};

struct Pixel {
    int x;
    int row;
};

class KMirrorBallRenderManagerDrawingGLTest : public GLTest {
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        m_effects.setOpenGLVersion(4, 5);
        ASSERT_TRUE(m_effects.initEffects());
        m_hostFrame = std::make_unique<HostFrame>();
        ASSERT_TRUE(m_hostFrame->complete());

        // A camera at (0, 0, 10) looking down -z, 20 degrees vertical field, near 8, far 20: the
        // front of a ball at the origin lies at window depth about 0.18.
        const double f = 1.0 / std::tan(10.0 * 3.14159265358979 / 180.0);
        const double aspect = static_cast<double>(kWidth) / kHeight;
        const double n = 8.0;
        const double farPlane = 20.0;
        const double perspective[16] = {f / aspect,
                                        0,
                                        0,
                                        0,
                                        0,
                                        f,
                                        0,
                                        0,
                                        0,
                                        0,
                                        (farPlane + n) / (n - farPlane),
                                        2 * farPlane * n / (n - farPlane),
                                        0,
                                        0,
                                        -1,
                                        0};
        QBProjection projection;
        projection.fromRowMajor(perspective);
        m_viewProjection = projection * QBTransform::makeTranslation({0, 0, -10});

        m_manager.setEffectManager(&m_effects);
        m_manager.init();
        m_manager.initFBO();
        m_manager.onResize(kWidth, kHeight);
        m_manager.setIsRenderMirrorBalls(true);
        m_manager.setMirrorBallRadius(1.0f);
        m_manager.setCamera(m_viewProjection);
        m_manager.setOrigin(QBTransform());
        m_manager.setCameraEye({0, 0, 10});
        for (int i = 0; i < 3; ++i) {
            m_manager.addMirrorBall(static_cast<unsigned long long>(10 + i), L"ball", kCentres[i],
                                    L"none.llt", 0, true);
        }
    }

    // The pixel that a point of the ball frame projects to (row counted from the bottom).
    Pixel project(const QBVector3T<double>& p) const
    {
        const QBVector4T<double> clip = m_viewProjection * QBVector4T<double>(p.x, p.y, p.z, 1.0);
        return {static_cast<int>(std::floor((clip.x / clip.w + 1.0) * 0.5 * kWidth)),
                static_cast<int>(std::floor((clip.y / clip.w + 1.0) * 0.5 * kHeight))};
    }

    RgbaImage pickBuffer() const
    {
        return HostFrame::readTexture(m_manager.getMirrorBallColorBuffer(), GL_RGBA, GL_UNSIGNED_BYTE);
    }

    void drawFrame()
    {
        m_hostFrame->drawScene();
        m_manager.drawMirrorBall(m_hostFrame->depth());
    }

    const QBVector3T<double> kCentres[3] = {{-3, 0, 0}, {0, 0, 0}, {3, 0, 0}};
    KEffectManager m_effects;
    // Made in SetUp, once the context is current.
    std::unique_ptr<HostFrame> m_hostFrame;
    KMirrorBallRenderManager m_manager;
    QBProjection m_viewProjection;
};

const RgbaColor kNoBall = {255, 255, 255, 255};

TEST_F(KMirrorBallRenderManagerDrawingGLTest, ThePickBufferHoldsEachBallsIndexAtItsCentreAndNoBallElsewhere)
{
    drawFrame();
    const RgbaImage pick = pickBuffer();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(testing::Message() << "ball " << i);
        const Pixel centre = project(kCentres[i]);
        EXPECT_TRUE(colorsMatch({static_cast<std::uint8_t>(i), 0, 0, 0}, pick.at(centre.x, centre.row), 0));
        // The hover read at the centre: mouse y counted from the top, read at height - y.
        m_manager.refreshMousePos(centre.x, kHeight - centre.row);
        m_manager.refreshCurSelMirrorBall();
        EXPECT_EQ(m_manager.getCurSelMirrorBall(), i);
    }
    for (const Pixel p : {Pixel{0, 0}, Pixel{kWidth - 1, kHeight - 1}, Pixel{110, 60}, Pixel{160, 110}}) {
        EXPECT_TRUE(colorsMatch(kNoBall, pick.at(p.x, p.row), 0)) << p.x << ", " << p.row;
    }
    // Nothing but the three indices and the cleared value.
    int balls = 0;
    for (int row = 0; row < kHeight; ++row) {
        for (int x = 0; x < kWidth; ++x) {
            const RgbaColor c = pick.at(x, row);
            if (c.r == 255 && c.g == 255 && c.b == 255 && c.a == 255) {
                continue;
            }
            ++balls;
            ASSERT_TRUE(c.r < 3 && c.g == 0 && c.b == 0 && c.a == 0) << x << ", " << row;
        }
    }
    // Three discs of about 34 pixels' radius.
    EXPECT_NEAR(balls, 3 * 3.14159 * 34.3 * 34.3, 3 * 3.14159 * 34.3 * 34.3 * 0.06);
    EXPECT_NO_GL_ERROR();
}

TEST_F(KMirrorBallRenderManagerDrawingGLTest, NearerHostDepthAndABallNearTheEyeLeaveNoPickValue)
{
    // Host geometry in front of ball 0 (window depth 0.05 against the ball's 0.18 or more).
    const Pixel left = project(kCentres[0]);
    m_hostFrame->drawScene();
    m_hostFrame->nearerDepth(left.x - 50, left.row - 50, 100, 100, 0.05);
    // The eye seen from the ball frame stands 2 units before ball 2 (within 3 radii of 1).
    m_manager.setCameraEye({3, 0, 2});
    m_manager.drawMirrorBall(m_hostFrame->depth());

    const RgbaImage pick = pickBuffer();
    const RgbaImage frame = m_hostFrame->colour();
    const Pixel right = project(kCentres[2]);
    for (const Pixel p : {left, right}) {
        SCOPED_TRACE(testing::Message() << p.x << ", " << p.row);
        EXPECT_TRUE(colorsMatch(kNoBall, pick.at(p.x, p.row), 0));
        EXPECT_TRUE(colorsMatch({51, 51, 51, 255}, frame.at(p.x, p.row), 1)) << "the scene as it was";
        m_manager.refreshMousePos(p.x, kHeight - p.row);
        m_manager.refreshCurSelMirrorBall();
        EXPECT_EQ(m_manager.getCurSelMirrorBall(), -1);
    }
    const Pixel middle = project(kCentres[1]);
    EXPECT_TRUE(colorsMatch({1, 0, 0, 0}, pick.at(middle.x, middle.row), 0));
    EXPECT_NO_GL_ERROR();
}

// 0.3 x the highlight shading at the front of a ball (normal and view both towards the eye,
// LightVec (0, 1, 1)) + 0.7 x the scene.
RgbaColor compositeAtFront(const float ballColour[3])
{
    const double half = 1.0 / std::sqrt(5.0);
    const double dH = 2.0 * half; // h = normalise((0, 0, 1) + (0, 1, 1)) = (0, 1, 2) / sqrt 5
    const double specular = std::pow(dH, 21.0);
    // The smoothstep from 0.41 to 0.46 is 0 here, so the glossy factor is GlossyDrop 0.25.
    const double highlight = specular * 0.2 * 0.25;
    RgbaColor out;
    std::uint8_t* channels[3] = {&out.r, &out.g, &out.b};
    for (int c = 0; c < 3; ++c) {
        const double shaded = ballColour[c] + highlight * 0.9 + 0.02;
        *channels[c] = static_cast<std::uint8_t>(std::lround((0.3 * shaded + 0.7 * kSceneGrey) * 255.0));
    }
    out.a = 255;
    return out;
}

TEST_F(KMirrorBallRenderManagerDrawingGLTest, TheCompositeShadesEachBallOverTheSceneAndTintsOnlyTheCurrentOne)
{
    m_manager.setCurSelMirrorBall(1);
    drawFrame();
    const RgbaImage frame = m_hostFrame->colour();
    const float grey[3] = {0.5f, 0.5f, 0.5f};
    const float tint[3] = {0.149f, 0.592f, 0.843f};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(testing::Message() << "ball " << i);
        const Pixel centre = project(kCentres[i]);
        EXPECT_TRUE(colorsMatch(compositeAtFront(i == 1 ? tint : grey), frame.at(centre.x, centre.row), 3));
    }
    // The glow rim just outside each silhouette: white for the others, the tint for the current.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(testing::Message() << "rim of ball " << i);
        const Pixel centre = project(kCentres[i]);
        const RgbaColor rim = frame.at(centre.x + 36, centre.row);
        EXPECT_GT(rim.r + rim.g + rim.b, 3 * 51 + 60) << "brighter than the scene";
        if (i == 1) {
            EXPECT_GT(rim.b, rim.r + 40);
        } else {
            EXPECT_NEAR(rim.r, rim.b, 2);
            EXPECT_NEAR(rim.g, rim.b, 2);
        }
    }
    // Away from the balls the scene is as drawn.
    EXPECT_TRUE(colorsMatch({51, 51, 51, 255}, frame.at(110, 60), 1));
    EXPECT_TRUE(colorsMatch({51, 51, 51, 255}, frame.at(5, 5), 1));

    // Without a current ball every ball is grey with a white glow.
    m_manager.setCurSelMirrorBall(-1);
    drawFrame();
    const RgbaImage plain = m_hostFrame->colour();
    const Pixel middle = project(kCentres[1]);
    EXPECT_TRUE(colorsMatch(compositeAtFront(grey), plain.at(middle.x, middle.row), 3));
    const RgbaColor rim = plain.at(middle.x + 36, middle.row);
    EXPECT_NEAR(rim.r, rim.b, 2);
    EXPECT_NO_GL_ERROR();
}

TEST_F(KMirrorBallRenderManagerDrawingGLTest, TheCompositeReplacesTheHostFrameWhateverTheHostDepth)
{
    // Host geometry behind the middle ball's front but nearer than the middle of the depth range:
    // the ball is composited over it, and the presented quad must not be depth-tested away.
    const Pixel middle = project(kCentres[1]);
    m_hostFrame->drawScene();
    m_hostFrame->nearerDepth(middle.x - 50, middle.row - 50, 100, 100, 0.3);
    const std::vector<float> depthBefore = m_hostFrame->depthValues();
    m_manager.drawMirrorBall(m_hostFrame->depth());
    const float grey[3] = {0.5f, 0.5f, 0.5f};
    EXPECT_TRUE(colorsMatch(compositeAtFront(grey), m_hostFrame->colour().at(middle.x, middle.row), 3));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST)) << "the host's depth test is on again";
    EXPECT_EQ(m_hostFrame->depthValues(), depthBefore) << "the host's depth is not written";
    EXPECT_NO_GL_ERROR();
}

TEST_F(KMirrorBallRenderManagerDrawingGLTest, AfterwardsBlendingIsOffNoProgramIsCurrentAndTheHostIsBound)
{
    m_hostFrame->drawScene();
    for (GLuint i = 0; i < 4; ++i) {
        glEnablei(GL_BLEND, i);
    }
    m_manager.drawMirrorBall(m_hostFrame->depth());
    GLint maxDrawBuffers = 0;
    glGetIntegerv(GL_MAX_DRAW_BUFFERS, &maxDrawBuffers);
    for (GLint i = 0; i < maxDrawBuffers; ++i) {
        EXPECT_FALSE(glIsEnabledi(GL_BLEND, static_cast<GLuint>(i))) << "draw buffer " << i;
    }
    GLint value = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &value);
    EXPECT_EQ(value, 0);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &value);
    EXPECT_EQ(value, static_cast<GLint>(m_hostFrame->framebuffer()));
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &value);
    EXPECT_EQ(value, static_cast<GLint>(m_hostFrame->framebuffer()));
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &value);
    EXPECT_EQ(value, 0);
    EXPECT_NO_GL_ERROR();
}

TEST_F(KMirrorBallRenderManagerDrawingGLTest, WithNothingToDrawTheHostFrameAndItsBindingAreUntouched)
{
    drawFrame();
    const RgbaImage pickBefore = pickBuffer();
    const auto expectUntouched = [&](const char* what) {
        SCOPED_TRACE(what);
        m_hostFrame->drawScene();
        glEnable(GL_BLEND);
        m_manager.drawMirrorBall(m_hostFrame->depth());
        EXPECT_TRUE(imagesMatch(RgbaImage(kWidth, kHeight, {51, 51, 51, 255}), m_hostFrame->colour(), 1));
        EXPECT_TRUE(imagesMatch(pickBefore, pickBuffer(), 0));
        GLint value = -1;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &value);
        EXPECT_EQ(value, static_cast<GLint>(m_hostFrame->framebuffer()));
        EXPECT_TRUE(glIsEnabled(GL_BLEND));
        glDisable(GL_BLEND);
    };
    m_manager.setIsRenderMirrorBalls(false);
    expectUntouched("rendering off");
    m_manager.setIsRenderMirrorBalls(true);
    m_manager.clearMirrorBalls();
    expectUntouched("no balls");

    // Before the window-size targets exist: nothing, and no error.
    KMirrorBallRenderManager fresh;
    fresh.setEffectManager(&m_effects);
    fresh.init();
    fresh.initFBO();
    fresh.setIsRenderMirrorBalls(true);
    fresh.addMirrorBall(1, L"a", {0, 0, 0}, L"none.llt", 0, true);
    m_hostFrame->drawScene();
    fresh.drawMirrorBall(m_hostFrame->depth());
    EXPECT_TRUE(imagesMatch(RgbaImage(kWidth, kHeight, {51, 51, 51, 255}), m_hostFrame->colour(), 1));
    EXPECT_NO_GL_ERROR();
}

TEST_F(KMirrorBallRenderManagerDrawingGLTest, InvisibleBallsAreNeitherDrawnNorPickable)
{
    m_manager.setMirrorBallVisible(11, 0, false);
    drawFrame();
    const Pixel middle = project(kCentres[1]);
    EXPECT_TRUE(colorsMatch(kNoBall, pickBuffer().at(middle.x, middle.row), 0));
    EXPECT_TRUE(colorsMatch({51, 51, 51, 255}, m_hostFrame->colour().at(middle.x, middle.row), 1));
    const Pixel right = project(kCentres[2]);
    EXPECT_TRUE(colorsMatch({2, 0, 0, 0}, pickBuffer().at(right.x, right.row), 0));
    EXPECT_NO_GL_ERROR();
}

} // namespace
} // namespace tessaline::test
