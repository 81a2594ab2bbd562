// The OpenGL occluder target on the headless context: acquiring and resizing its feedback
// target, the scans' atlases, and a feedback pass of occluder triangles read back with Map. Each
// pixel word is checked as the occlusion program writes it: scan index + 1, the node index in
// two 16-bit digits and the projected size.

#include "project/GLCallRecorder.h"
#include "render/RendererTestSupport.h"
#include "support/GLOffscreenTarget.h"
#include "support/GLTestContext.h"
#include "support/TestEngineState.h"
#include <tessaline/project/OccluderTargetOGLImp.h>
#include <tessaline/render/ekHardwareShader.h>
#include <tessaline/render/ekHardwareTexture.h>
#include <tessaline/render/gl/ekHardwareRendererOGL.h>

#include <common/QBProjection.h>
#include <common/QBTransform.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
// The plane z = 0 faces the camera; every test vertex lies at z = -2, two units behind it.
constexpr float kNearPlane[4] = {0.0f, 0.0f, 1.0f, 0.0f};
// Projected size = distanceNearPlane / 2 x pixelSize x radius = 1 / 2 x 10 x 2 = 10 pixels.
constexpr float kDistanceNearPlane = 1.0f;
constexpr float kPixelSize = 10.0f;
constexpr float kRadius = 2.0f;
constexpr float kVoxelId = 70000.0f;

using Pixel = std::array<std::uint16_t, 4>;

// glOrtho(0, width, 0, height, -10, 10): world (x, y) lands on pixel (floor(x), floor(y)).
QBProjection pixelProjection(int width, int height)
{
    QBProjection p;
    p.submat(0, 0) = 2.0 / width;
    p.submat(0, 3) = -1.0;
    p.submat(1, 1) = 2.0 / height;
    p.submat(1, 3) = -1.0;
    p.submat(2, 2) = -2.0 / 20.0;
    p.submat(2, 3) = 0.0;
    p.submat(3, 3) = 1.0;
    return p;
}

// Two triangles covering the rectangle [x0, x1] x [y0, y1] at depth z, the atlas spread over it.
struct Quad {
    std::vector<float> positions;
    std::vector<float> voxInfos;
    std::vector<float> uvCoords;
    int vertexCount() const { return static_cast<int>(positions.size() / 3); }
};

Quad quad(float x0, float y0, float x1, float y1, float z, float voxelId)
{
    Quad q;
    const float corners[6][4] = {{x0, y0, 0, 0}, {x1, y0, 1, 0}, {x1, y1, 1, 1},
                                 {x0, y0, 0, 0}, {x1, y1, 1, 1}, {x0, y1, 0, 1}};
    for (const auto& c : corners) {
        q.positions.insert(q.positions.end(), {c[0], c[1], z});
        q.voxInfos.insert(q.voxInfos.end(), {voxelId, kRadius});
        q.uvCoords.insert(q.uvCoords.end(), {c[2], c[3]});
    }
    return q;
}

class OccluderTargetOGLImpGLTest : public GLTest {
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        m_outer = std::make_unique<GLOffscreenTarget>(8, 8);
        ASSERT_TRUE(m_outer->complete());
        m_outer->bind();
        m_state = std::make_unique<TestEngineState>();
        m_renderer = new InspectableRenderer(nullptr, sharedRenderContext());
        m_state->installRenderer(m_renderer);
        ASSERT_TRUE(m_renderer->initialize());
        m_target = std::make_unique<OccluderTargetOGLImp>(m_state.get());
    }

    void TearDown() override
    {
        m_target.reset();
        m_state.reset();
        if (m_outer != nullptr) {
            m_outer->unbind();
            m_outer.reset();
        }
        GLTest::TearDown();
    }

    // A 2 x 2 mask: texels 0 and 2 (the left column) `left`, 1 and 3 `right`.
    bool loadMask(int treeIndex, std::uint8_t left, std::uint8_t right)
    {
        const std::uint8_t texels[4] = {left, right, left, right};
        return m_target->LoadTexture(treeIndex, 2, 2, texels);
    }

    void beginPass(int width, int height)
    {
        m_target->ModelViewMatrix(QBTransform());
        m_target->ProjMatrix(pixelProjection(width, height));
        m_target->Begin();
    }

    void drawScan(int treeIndex, const Quad& q)
    {
        ASSERT_TRUE(m_target->SetShaderParams(treeIndex, kPixelSize, 3.0f, kDistanceNearPlane, kNearPlane));
        m_target->DrawTriangles(q.positions.data(), q.voxInfos.data(), q.uvCoords.data(), q.vertexCount());
    }

    struct Mapped {
        const std::uint16_t* words = nullptr;
        int pitch = -1;
        int reserved = -1;
        int width = -1;
        int height = -1;
        Pixel at(int x, int y) const
        {
            const std::uint16_t* p =
                words + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x) * 4;
            return {p[0], p[1], p[2], p[3]};
        }
    };

    Mapped map()
    {
        Mapped m;
        m.words = static_cast<const std::uint16_t*>(m_target->Map(m.pitch, m.reserved, m.width, m.height));
        return m;
    }

    std::unique_ptr<GLOffscreenTarget> m_outer;
    std::unique_ptr<TestEngineState> m_state;
    InspectableRenderer* m_renderer = nullptr;
    std::unique_ptr<OccluderTargetOGLImp> m_target;
};

TEST_F(OccluderTargetOGLImpGLTest, APassWritesScanNodeAndSizeWhereTheMaskIsOpen)
{
    ASSERT_TRUE(m_target->AcquireTarget(kWidth, kHeight));
    // Scan 3: its mask open on the right half only. Scan 5: open everywhere.
    ASSERT_TRUE(loadMask(3, 0, 255));
    ASSERT_TRUE(loadMask(5, 255, 255));

    beginPass(kWidth, kHeight);
    drawScan(3, quad(0, 0, 200, 100, -2.0f, kVoxelId));
    drawScan(5, quad(0, 150, 100, 200, -2.0f, 5.0f));
    m_target->End();

    const Mapped m = map();
    ASSERT_NE(m.words, nullptr);
    EXPECT_EQ(m.width, kWidth);
    EXPECT_EQ(m.height, kHeight);
    EXPECT_EQ(m.pitch, 2560);
    EXPECT_EQ(m.reserved, 0);
    EXPECT_EQ(static_cast<long>(m.pitch) * m.height, 614400);

    // 70000 = 1 x 65535 + 4465; red is the tree index + 1; alpha the program's projected size.
    EXPECT_EQ(m.at(150, 50), (Pixel{4, 4465, 1, 10}));
    EXPECT_EQ(m.at(101, 99), (Pixel{4, 4465, 1, 10}));
    EXPECT_EQ(m.at(50, 175), (Pixel{6, 5, 0, 10}));
    // The closed half of scan 3's mask and the uncovered pixels stay 0.
    EXPECT_EQ(m.at(50, 50), (Pixel{0, 0, 0, 0}));
    EXPECT_EQ(m.at(98, 50), (Pixel{0, 0, 0, 0}));
    EXPECT_EQ(m.at(250, 50), (Pixel{0, 0, 0, 0}));
    EXPECT_EQ(m.at(150, 175), (Pixel{0, 0, 0, 0}));

    // The caller's framebuffer is bound again.
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), m_outer->framebuffer());
    GLint program = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    EXPECT_EQ(program, 0);
    EXPECT_NO_GL_ERROR();
}

TEST_F(OccluderTargetOGLImpGLTest, NearerTrianglesHideFartherOnesAndEachPassStartsClear)
{
    ASSERT_TRUE(m_target->AcquireTarget(64, 32));
    ASSERT_TRUE(loadMask(0, 255, 255));
    beginPass(64, 32);
    // z = -2 is nearer the camera of the projection than z = -6, whichever is drawn first.
    drawScan(0, quad(0, 0, 64, 32, -2.0f, 7.0f));
    drawScan(0, quad(0, 0, 32, 32, -6.0f, 9.0f));
    m_target->End();
    Mapped m = map();
    ASSERT_NE(m.words, nullptr);
    EXPECT_EQ(m.at(10, 10)[1], 7);
    EXPECT_EQ(m.at(40, 10)[1], 7);

    beginPass(64, 32);
    drawScan(0, quad(32, 0, 64, 32, -2.0f, 8.0f));
    m_target->End();
    m = map();
    EXPECT_EQ(m.at(10, 10), (Pixel{0, 0, 0, 0}));
    EXPECT_EQ(m.at(40, 10)[1], 8);
    EXPECT_NO_GL_ERROR();
}

TEST_F(OccluderTargetOGLImpGLTest, AcquireRefusesNoSizeKeepsTheSameSizeAndRebuildsAnother)
{
    EXPECT_FALSE(m_target->AcquireTarget(0, 10));
    EXPECT_FALSE(m_target->AcquireTarget(10, -1));
    int pitch = 0;
    int reserved = 0;
    int width = 0;
    int height = 0;
    EXPECT_EQ(m_target->Map(pitch, reserved, width, height), nullptr);

    ASSERT_TRUE(m_target->AcquireTarget(40, 30));
    ASSERT_TRUE(loadMask(1, 255, 255));
    beginPass(40, 30);
    drawScan(1, quad(0, 0, 40, 30, -2.0f, 11.0f));
    m_target->End();
    ASSERT_EQ(map().at(20, 15)[1], 11);

    // The same size touches nothing: the pixels of the last pass are still there.
    ASSERT_TRUE(m_target->AcquireTarget(40, 30));
    Mapped m = map();
    EXPECT_EQ(m.width, 40);
    EXPECT_EQ(m.at(20, 15)[1], 11);

    // Another size rebuilds the colour and the depth texture at it: a pass fills it, with the
    // depth test working over the whole new size.
    ASSERT_TRUE(m_target->AcquireTarget(96, 48));
    beginPass(96, 48);
    drawScan(1, quad(0, 0, 96, 48, -2.0f, 12.0f));
    drawScan(1, quad(0, 0, 96, 48, -6.0f, 13.0f));
    m_target->End();
    m = map();
    ASSERT_NE(m.words, nullptr);
    EXPECT_EQ(m.width, 96);
    EXPECT_EQ(m.height, 48);
    EXPECT_EQ(m.pitch, 96 * 8);
    EXPECT_EQ(m.at(95, 47)[1], 12);
    EXPECT_EQ(m.at(0, 0)[1], 12);
    EXPECT_NO_GL_ERROR();
}

TEST_F(OccluderTargetOGLImpGLTest, WithoutTheOcclusionProgramAcquireFailsEveryTime)
{
    ASSERT_EQ(m_renderer->removeShader(L"Occlusion Shader"), 1);
    EXPECT_FALSE(m_target->AcquireTarget(16, 16));
    // Nothing half-built answers the same size as ready.
    EXPECT_FALSE(m_target->AcquireTarget(16, 16));
    int pitch = 0;
    int reserved = 0;
    int width = 0;
    int height = 0;
    EXPECT_EQ(m_target->Map(pitch, reserved, width, height), nullptr);
    EXPECT_NO_GL_ERROR();
}

TEST_F(OccluderTargetOGLImpGLTest, ShaderParamsOfAScanWithoutAtlasMakeNoGLCall)
{
    ASSERT_TRUE(m_target->AcquireTarget(16, 16));
    ASSERT_TRUE(loadMask(2, 255, 255));
    GLCallRecorder recorder;
    EXPECT_FALSE(m_target->SetShaderParams(7, kPixelSize, 3.0f, kDistanceNearPlane, kNearPlane));
    EXPECT_FALSE(m_target->SetShaderParams(2, kPixelSize, 3.0f, kDistanceNearPlane, nullptr));
    EXPECT_TRUE(recorder.calls().empty());

    // A scan with an atlas starts the program with its uniforms; the draw ends it again.
    ASSERT_TRUE(m_target->SetShaderParams(2, 4.0f, 3.0f, 1.5f, kNearPlane));
    const std::vector<RecordedGLCall> uses = recorder.callsOf("glUseProgram");
    ASSERT_EQ(uses.size(), 1u);
    ekHardwareShader* occlusion = m_renderer->getShader(L"Occlusion Shader");
    const GLuint program = static_cast<GLuint>(uses[0].ints.at(0));
    const auto floatAt = [&](const char* name) {
        const std::vector<RecordedGLCall> calls =
            recorder.uniformCallsAt(program, occlusion->getLocation(name));
        return calls.empty() || calls.back().floats.empty() ? -1.0f : calls.back().floats.back();
    };
    EXPECT_EQ(floatAt("pixelSize"), 4.0f);
    EXPECT_EQ(floatAt("distanceNearPlane"), 1.5f);
    const std::vector<RecordedGLCall> tree =
        recorder.uniformCallsAt(program, occlusion->getLocation("treeIndex"));
    ASSERT_FALSE(tree.empty());
    EXPECT_EQ(tree.back().ints, std::vector<int>{2});
    const std::vector<RecordedGLCall> plane =
        recorder.uniformCallsAt(program, occlusion->getLocation("nearPlaneEq"));
    ASSERT_FALSE(plane.empty());
    EXPECT_EQ(plane.back().floats, (std::vector<float>{0.0f, 0.0f, 1.0f, 0.0f}));

    const Quad q = quad(0, 0, 16, 16, -2.0f, 1.0f);
    m_target->Begin();
    m_target->DrawTriangles(q.positions.data(), q.voxInfos.data(), q.uvCoords.data(), q.vertexCount());
    m_target->End();
    const std::vector<RecordedGLCall> after = recorder.callsOf("glUseProgram");
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[1].ints.at(0), 0);
    // The two attributes went to the program's own locations, two floats each.
    const std::vector<RecordedGLCall> pointers = recorder.callsOf("glVertexAttribPointer");
    ASSERT_EQ(pointers.size(), 2u);
    EXPECT_EQ(pointers[0].index, static_cast<GLuint>(occlusion->getAttributeLocation("uvCoords")));
    EXPECT_EQ(pointers[1].index, static_cast<GLuint>(occlusion->getAttributeLocation("voxInfo")));
    for (const RecordedGLCall& call : pointers) {
        EXPECT_EQ(call.size, 2);
        EXPECT_EQ(call.type, static_cast<GLenum>(GL_FLOAT));
        EXPECT_EQ(call.normalized, GL_FALSE);
    }
    EXPECT_NO_GL_ERROR();
}

TEST_F(OccluderTargetOGLImpGLTest, ASecondAtlasReplacesTheFirstAndClearStartsAfresh)
{
    ASSERT_TRUE(m_target->AcquireTarget(32, 32));
    EXPECT_EQ(m_target->getTextureForTreeIndex(4), nullptr);
    EXPECT_FALSE(m_target->LoadTexture(4, 0, 2, nullptr));
    const std::uint8_t closed[4] = {0, 0, 0, 0};
    EXPECT_FALSE(m_target->LoadTexture(4, 2, 2, nullptr));
    EXPECT_FALSE(m_target->LoadTexture(4, -2, 2, closed));
    EXPECT_EQ(m_target->getTextureForTreeIndex(4), nullptr);

    ASSERT_TRUE(loadMask(4, 0, 0));
    ekHardwareTexture* first = m_target->getTextureForTreeIndex(4);
    ASSERT_NE(first, nullptr);
    const GLuint firstId = first->getTextureId();
    ASSERT_TRUE(loadMask(4, 255, 255));
    ekHardwareTexture* second = m_target->getTextureForTreeIndex(4);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->getTextureName(), L"unused");
    // The replaced texture's GL object is gone (ids may be reused, so ask GL about the first).
    if (second->getTextureId() != firstId) {
        EXPECT_EQ(glIsTexture(firstId), GL_FALSE);
    }
    // The map's atlas is the open one: the pass lights the pixels.
    beginPass(32, 32);
    drawScan(4, quad(0, 0, 32, 32, -2.0f, 21.0f));
    m_target->End();
    EXPECT_EQ(map().at(16, 16)[1], 21);

    m_target->Clear();
    EXPECT_EQ(m_target->getTextureForTreeIndex(4), nullptr);
    int pitch = 0;
    int reserved = 0;
    int width = 0;
    int height = 0;
    EXPECT_EQ(m_target->Map(pitch, reserved, width, height), nullptr);
    // Begin does nothing now.
    m_target->Begin();
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), m_outer->framebuffer());

    // Acquire builds a fresh target: a pass after a new atlas reads back at the new size.
    ASSERT_TRUE(m_target->AcquireTarget(24, 16));
    ASSERT_TRUE(loadMask(4, 255, 255));
    beginPass(24, 16);
    drawScan(4, quad(0, 0, 24, 16, -2.0f, 22.0f));
    m_target->End();
    const Mapped m = map();
    ASSERT_NE(m.words, nullptr);
    EXPECT_EQ(m.width, 24);
    EXPECT_EQ(m.at(23, 15)[1], 22);
    EXPECT_NO_GL_ERROR();
}

TEST_F(OccluderTargetOGLImpGLTest, DeleteDestroysTheObjectWithItsTargetAndAtlases)
{
    auto* target = new OccluderTargetOGLImp(m_state.get());
    ASSERT_TRUE(target->AcquireTarget(16, 16));
    const std::uint8_t open[4] = {255, 255, 255, 255};
    ASSERT_TRUE(target->LoadTexture(0, 2, 2, open));
    const GLuint atlas = target->getTextureForTreeIndex(0)->getTextureId();
    IOccluderTarget* asInterface = target;
    asInterface->Delete();
    EXPECT_EQ(glIsTexture(atlas), GL_FALSE);
    EXPECT_NO_GL_ERROR();
}

} // namespace
} // namespace tessaline::test
