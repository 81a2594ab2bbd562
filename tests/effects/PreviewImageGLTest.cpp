// Preview images on the headless context with the renderer's default programs: the render
// targets, the refusals of startPreviewImage, and JPEG pictures of generated scans (their colour,
// size, tables and orientation) and of a real terrestrial scan.

#include "effects/JpegReference.h"
#include "effects/PreviewImageProbe.h"
#include "render/gl/GL.h"
#include "support/GLOffscreenTarget.h"
#include "support/GLTestContext.h"
#include "support/LogCapture.h"
#include "support/ScanFileBuilder.h"
#include "support/TempDir.h"
#include "support/TestEngineState.h"
#include <tessaline/render/ekHardwareTexture.h>
#include <tessaline/render/ekRenderTarget.h>
#include <tessaline/render/gl/ekHardwareRendererOGL.h>

#include <utility/Filesystem.h>

#include "scanwriter/LasConversion.h"
#include "tools/RealSamples.h"
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;

HGLRC renderContext()
{
    return static_cast<HGLRC>(sharedGLContext().nativeContext());
}

// A flat square of 64 x 64 points across a cell, at half its height; colour(x, y) per point
// (x, y from 0 to 63).
ScanFileDescription flatSquare(ScanKind kind, std::array<std::uint8_t, 3> (*colour)(int x, int y))
{
    ScanFileDescription description;
    description.kind = kind;
    description.hasNormals = false;
    ScanFileContainer container;
    const bool lidar = kind == ScanKind::Lidar;
    container.cellSize = lidar ? 262.144 : 4.096;
    const std::uint32_t span = lidar ? (1u << 18) : 4096u;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            ScanFilePoint p;
            p.x = static_cast<std::uint32_t>(x) * (span / 64) + span / 128;
            p.y = static_cast<std::uint32_t>(y) * (span / 64) + span / 128;
            p.z = span / 2;
            const std::array<std::uint8_t, 3> c = colour(x, y);
            p.red = c[0];
            p.green = c[1];
            p.blue = c[2];
            p.alpha = 255;
            container.points.push_back(p);
        }
    }
    description.containers.push_back(container);
    return description;
}

class PreviewImageGLTest : public GLTest {
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        m_host = std::make_unique<GLOffscreenTarget>(8, 8);
        ASSERT_TRUE(m_host->complete());
        m_host->bind();
        m_state = std::make_unique<TestEngineState>();
        auto* renderer = new ekHardwareRendererOGL(nullptr, renderContext());
        // The engine state deletes the renderer it holds.
        m_state->installRenderer(renderer);
        ASSERT_TRUE(renderer->initialize());
    }

    void TearDown() override
    {
        m_preview.reset();
        m_state.reset();
        if (m_host != nullptr) {
            m_host->unbind();
            m_host.reset();
        }
        GLTest::TearDown();
    }

    std::wstring write(const ScanFileDescription& description, const std::string& name)
    {
        return Filesystem::fromNativePath(writeScanFile(description, m_dir.file(name)).path);
    }

    // The preview's image, decoded; checks the stream on the way.
    DecodedJpeg decoded(int width, int height)
    {
        const DecodedJpeg jpeg = decodeJpeg(m_preview->getJPEGData(),
                                            static_cast<std::size_t>(std::max(m_preview->getJPEGSize(), 0)));
        EXPECT_TRUE(isQuality100Jpeg(m_preview->getJPEGData(),
                                     static_cast<std::size_t>(m_preview->getJPEGSize()), jpeg));
        EXPECT_TRUE(jpeg.sequentialHuffman) << "baseline";
        EXPECT_EQ(jpeg.width, width);
        EXPECT_EQ(jpeg.height, height);
        EXPECT_EQ(jpeg.components, 3);
        return jpeg;
    }

    TempDir m_dir;
    std::unique_ptr<GLOffscreenTarget> m_host;
    std::unique_ptr<TestEngineState> m_state;
    std::unique_ptr<PreviewImageProbe> m_preview = std::make_unique<PreviewImageProbe>();
};

TEST_F(PreviewImageGLTest, StartingMakesTargetsOfTheSupersampledSize)
{
    LogCapture log;
    ASSERT_TRUE(m_preview->startPreviewImage(160, 120, 3, m_state.get()));
    EXPECT_TRUE(log.contains(L"start preview image"));
    ASSERT_NE(m_preview->m_deferredTarget, nullptr);
    ASSERT_NE(m_preview->m_renderTarget, nullptr);
    ASSERT_NE(m_preview->m_camera, nullptr);
    const ekRenderTarget& deferred = *m_preview->m_deferredTarget;
    EXPECT_EQ(deferred.getRenderTextureName(), L"PreviewDeferredFBP");
    EXPECT_EQ(deferred.getWidth(), 480);
    EXPECT_EQ(deferred.getHeight(), 360);
    ASSERT_EQ(deferred.getNumTextures(), 4);
    const std::wstring names[4] = {L"DiffuseTexture", L"NormalTexture", L"MaterialTexture ",
                                   L"DepthStencilTexture"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(m_preview->m_deferredTarget->getTexture(i)->getTextureName(), names[i]);
        EXPECT_EQ(m_preview->m_deferredTarget->getTexture(i)->getTextureWidth(), 480);
    }
    EXPECT_EQ(m_preview->m_deferredTarget->getDepthTexture(), m_preview->m_deferredTarget->getTexture(3));
    const ekRenderTarget& render = *m_preview->m_renderTarget;
    EXPECT_EQ(render.getRenderTextureName(), L"PreviewRTFBP");
    EXPECT_EQ(render.getWidth(), 480);
    EXPECT_EQ(render.getHeight(), 360);
    ASSERT_EQ(render.getNumTextures(), 2);
    EXPECT_EQ(m_preview->m_renderTarget->getTexture(0)->getTextureName(), L"Color");
    EXPECT_EQ(m_preview->m_renderTarget->getTexture(1)->getTextureName(), L"DepthStencil");
    // The host's framebuffer is bound again.
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, static_cast<GLint>(m_host->framebuffer()));
    EXPECT_NO_GL_ERROR();
}

TEST_F(PreviewImageGLTest, ABadFactorSizeOrEngineStateCreatesNothing)
{
    TestEngineState withoutRenderer;
    const struct {
        const char* what;
        int width;
        int height;
        int factor;
        QBEngineState* state;
    } cases[] = {
        {"factor 0", 160, 120, 0, m_state.get()},
        {"factor 4", 160, 120, 4, m_state.get()},
        {"no renderer", 160, 120, 2, &withoutRenderer},
        {"no engine state", 160, 120, 2, nullptr},
        {"width 0", 0, 120, 2, m_state.get()},
        {"too large a render size", 6000, 120, 3, m_state.get()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A good start first, so a refusal also shows that it cleared what was there.
        ASSERT_TRUE(m_preview->startPreviewImage(20, 10, 1, m_state.get()));
        LogCapture log;
        EXPECT_FALSE(m_preview->startPreviewImage(c.width, c.height, c.factor, c.state));
        EXPECT_EQ(m_preview->m_camera, nullptr);
        EXPECT_EQ(m_preview->m_deferredTarget, nullptr);
        EXPECT_EQ(m_preview->m_renderTarget, nullptr);
        EXPECT_FALSE(log.contains(L"start preview image"));
        EXPECT_FALSE(m_preview->generatePreviewImage());
    }
    EXPECT_NO_GL_ERROR();
}

// Each container gets the level whose cells project to at most one pixel, and the points are one
// pixel large: the square covers every pixel only when its cells come out well below a pixel. At
// a render height of 68 the square's radius projects to about 34 pixels, so its level-6 cells are
// about half a pixel (its 64 x 64 points are one per level-6 cell).
TEST_F(PreviewImageGLTest, ATerrestrialScanOfOneColourShowsThatColourAtTheCentre)
{
    ASSERT_TRUE(m_preview->startPreviewImage(40, 34, 2, m_state.get()));
    ASSERT_TRUE(m_preview->addScan(write(flatSquare(ScanKind::Terrestrial,
                                                    [](int, int) {
                                                        return std::array<std::uint8_t, 3>{200, 60, 30};
                                                    }),
                                         "one-colour.tsl")));
    ASSERT_TRUE(m_preview->generatePreviewImage());
    EXPECT_TRUE(m_preview->m_scans.empty());
    const DecodedJpeg jpeg = decoded(40, 34);
    ASSERT_TRUE(jpeg.ok);
    for (const auto& [x, row] : {std::pair{20, 17}, std::pair{17, 14}, std::pair{23, 20}}) {
        EXPECT_NEAR(jpeg.channel(x, row, 0), 200, 6) << x << ", " << row;
        EXPECT_NEAR(jpeg.channel(x, row, 1), 60, 6) << x << ", " << row;
        EXPECT_NEAR(jpeg.channel(x, row, 2), 30, 6) << x << ", " << row;
    }
    // Outside the square the background is black.
    for (const auto& [x, row] : {std::pair{1, 1}, std::pair{38, 32}}) {
        EXPECT_LT(jpeg.channel(x, row, 0) + jpeg.channel(x, row, 1) + jpeg.channel(x, row, 2), 12)
            << x << ", " << row;
    }
    EXPECT_NO_GL_ERROR();
}

TEST_F(PreviewImageGLTest, ALidarScanShowsItsColoursUpright)
{
    ASSERT_TRUE(m_preview->startPreviewImage(40, 30, 3, m_state.get()));
    // The upper half (y up in the world, towards the top of the picture) red, the lower blue.
    ASSERT_TRUE(m_preview->addScan(write(flatSquare(ScanKind::Lidar,
                                                    [](int, int y) {
                                                        return y >= 32
                                                                   ? std::array<std::uint8_t, 3>{220, 30, 30}
                                                                   : std::array<std::uint8_t, 3>{30, 30, 220};
                                                    }),
                                         "halves.tsl")));
    ASSERT_TRUE(m_preview->generatePreviewImage());
    const DecodedJpeg jpeg = decoded(40, 30);
    ASSERT_TRUE(jpeg.ok);
    // Row 0 is the top of the picture.
    for (const int x : {16, 20, 24}) {
        EXPECT_NEAR(jpeg.channel(x, 10, 0), 220, 8) << x;
        EXPECT_NEAR(jpeg.channel(x, 10, 2), 30, 8) << x;
        EXPECT_NEAR(jpeg.channel(x, 20, 0), 30, 8) << x;
        EXPECT_NEAR(jpeg.channel(x, 20, 2), 220, 8) << x;
    }
    EXPECT_NO_GL_ERROR();
}

TEST_F(PreviewImageGLTest, WithoutScansThePictureIsStillEncodedAtItsSize)
{
    ASSERT_TRUE(m_preview->startPreviewImage(37, 21, 1, m_state.get()));
    ASSERT_TRUE(m_preview->generatePreviewImage());
    const DecodedJpeg jpeg = decoded(37, 21);
    ASSERT_TRUE(jpeg.ok);
    EXPECT_LT(jpeg.channel(18, 10, 0) + jpeg.channel(18, 10, 1) + jpeg.channel(18, 10, 2), 12);
    // The reduced image: rows of FourByteAlign(37 x 24) = 112 bytes.
    EXPECT_EQ(m_preview->m_pixels.size(), 112u * 21u);
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, static_cast<GLint>(m_host->framebuffer())) << "the host's framebuffer is bound again";
    // A new start clears the image with its size.
    ASSERT_TRUE(m_preview->startPreviewImage(37, 21, 1, m_state.get()));
    EXPECT_EQ(m_preview->getJPEGData(), nullptr);
    EXPECT_EQ(m_preview->getJPEGSize(), 0);
    EXPECT_NO_GL_ERROR();
}

// A scan several thousand units wide is framed from farther than the camera's usual far plane,
// and still shows.
TEST_F(PreviewImageGLTest, AScanWiderThanTheUsualFarPlaneStillShows)
{
    ASSERT_TRUE(m_preview->startPreviewImage(40, 34, 2, m_state.get()));
    ScanFileDescription wide = flatSquare(ScanKind::Lidar, [](int, int) {
        return std::array<std::uint8_t, 3>{40, 220, 90};
    });
    wide.scale = {20.0, 20.0, 20.0};
    ASSERT_TRUE(m_preview->addScan(write(wide, "wide.tsl")));
    ASSERT_TRUE(m_preview->generatePreviewImage());
    const DecodedJpeg jpeg = decoded(40, 34);
    ASSERT_TRUE(jpeg.ok);
    EXPECT_NEAR(jpeg.channel(20, 17, 0), 40, 8);
    EXPECT_NEAR(jpeg.channel(20, 17, 1), 220, 8);
    EXPECT_NEAR(jpeg.channel(20, 17, 2), 90, 8);
    EXPECT_NO_GL_ERROR();
}

TEST_F(PreviewImageGLTest, AScanOutsideTheViewIsDroppedAndEveryScanLeavesTheList)
{
    ASSERT_TRUE(m_preview->startPreviewImage(40, 34, 2, m_state.get()));
    ScanFileDescription far = flatSquare(ScanKind::Terrestrial, [](int, int) {
        return std::array<std::uint8_t, 3>{0, 255, 0};
    });
    far.translation = {1000.0, 0.0, 0.0};
    ASSERT_TRUE(m_preview->addScan(write(far, "far.tsl")));
    // A second start resets the bounds but keeps the list: the camera is set up on the near scan
    // alone, and the far one lies outside its view.
    ASSERT_TRUE(m_preview->startPreviewImage(40, 34, 2, m_state.get()));
    ASSERT_TRUE(m_preview->addScan(write(flatSquare(ScanKind::Terrestrial,
                                                    [](int, int) {
                                                        return std::array<std::uint8_t, 3>{255, 255, 255};
                                                    }),
                                         "near.tsl")));
    ASSERT_EQ(m_preview->m_scans.size(), 2u);
    ASSERT_TRUE(m_preview->generatePreviewImage());
    EXPECT_TRUE(m_preview->m_scans.empty());
    const DecodedJpeg jpeg = decoded(40, 34);
    ASSERT_TRUE(jpeg.ok);
    EXPECT_NEAR(jpeg.channel(20, 17, 0), 255, 4);
    EXPECT_NEAR(jpeg.channel(20, 17, 1), 255, 4);
    int green = 0;
    for (int row = 0; row < 34; ++row) {
        for (int x = 0; x < 40; ++x) {
            green += jpeg.channel(x, row, 1) > jpeg.channel(x, row, 0) + 40 ? 1 : 0;
        }
    }
    EXPECT_EQ(green, 0) << "nothing of the far scan";
    // Generating again without new scans renders an empty picture.
    ASSERT_TRUE(m_preview->generatePreviewImage());
    const DecodedJpeg empty = decoded(40, 34);
    ASSERT_TRUE(empty.ok);
    EXPECT_LT(empty.channel(20, 17, 0), 6);
    EXPECT_NO_GL_ERROR();
}

TEST_F(PreviewImageGLTest, TheRealTerrestrialSampleIsLitAtItsCentre)
{
    const std::filesystem::path las = realsamples::realSample("lone-star.las");
    ASSERT_TRUE(std::filesystem::exists(las)) << las;
    const std::filesystem::path scanPath = m_dir.file("lone-star.tsl");
    tools::LasConversionOptions options;
    options.type = tools::ScanType::Terrestrial;
    tools::convertLasToScan(las, scanPath, options);

    ASSERT_TRUE(m_preview->startPreviewImage(160, 120, 2, m_state.get()));
    ASSERT_TRUE(m_preview->addScan(Filesystem::fromNativePath(scanPath)));
    ASSERT_TRUE(m_preview->generatePreviewImage());
    const DecodedJpeg jpeg = decoded(160, 120);
    ASSERT_TRUE(jpeg.ok);
    // Some pixel of the central 9 x 9 block is lit.
    int brightest = 0;
    for (int row = 56; row < 65; ++row) {
        for (int x = 76; x < 85; ++x) {
            brightest = std::max(brightest,
                                 jpeg.channel(x, row, 0) + jpeg.channel(x, row, 1) + jpeg.channel(x, row, 2));
        }
    }
    EXPECT_GT(brightest, 60);
    EXPECT_NO_GL_ERROR();
}

} // namespace
} // namespace tessaline::test
