// Drawing legacy render blocks on the headless context with a minimal "Preview Image" program that
// the test registers (the renderer has no default program of that name): which records reach the
// framebuffer for each draw level and level reduction, what the program is sent, and that every
// listed block is handed back (its mutex free) whether or not anything could be drawn.

#include "project/GLCallRecorder.h"
#include "render/RendererTestSupport.h"
#include "render/gl/GL.h"
#include "scan/LegacyOctreeTestSupport.h"
#include "support/GLOffscreenTarget.h"
#include "support/GLTestContext.h"
#include "support/LogCapture.h"
#include <tessaline/render/ekHardwareShader.h>
#include <tessaline/scan/ekSVORenderLeafNode.h>
#include <tessaline/scan/ekSvoTree.h>
#include <tessaline/scan/ekVisibleLeafInfo.h>

#include <utility/QBMutex.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;

constexpr int kSide = 64;

// Decodes the 12-byte record as the preview programs do: 12-bit millimetres from
// "lowerLeftOffset", through "objectTransform". The other uniforms only take part under a
// condition that never holds, so the linker keeps them and the pixels do not depend on them.
const char* const kVertex = R"(#version 130
in uvec3 voxel_in;
uniform vec3 lowerLeftOffset;
uniform mat4 objectTransform;
uniform float pointSize;
uniform int hasNormals;
uniform vec3 normalMatrixData[3];
uniform sampler2D normalLookUpTable;
void main()
{
    vec3 mm = vec3(float(voxel_in.x & 4095u), float((voxel_in.x >> 12) & 4095u), float(voxel_in.y & 4095u));
    vec4 p = objectTransform * vec4(lowerLeftOffset + mm * 0.001, 1.0);
    if (hasNormals == 12345) {
        p.x += normalMatrixData[0].x + normalMatrixData[2].z + pointSize + texture(normalLookUpTable, vec2(0.5)).x;
    }
    gl_Position = gl_ModelViewProjectionMatrix * p;
}
)";
const char* const kFragment = R"(#version 130
void main()
{
    gl_FragColor = vec4(1.0);
}
)";

// A quadtree in the lower half of z: every interior node has children in octants 0 to 3, down to
// 64 leaves at depth 3, so each level's centres are distinct pixels seen from above.
LegacyOctreeDescription flatTree()
{
    LegacyOctreeDescription d;
    d.box = {0.0, 0.0, 0.0, 4.0, 4.0, 4.0};
    d.nodes.emplace_back();
    std::size_t levelStart = 0;
    std::size_t levelSize = 1;
    for (int level = 0; level <= 3; ++level) {
        for (std::size_t i = levelStart; i < levelStart + levelSize; ++i) {
            d.nodes[i].rgba = {static_cast<std::uint8_t>(i), 0, 0, 255};
            if (level == 3) {
                d.nodes[i].leaf = true;
            } else {
                d.nodes[i].childMask = 0x0F;
                d.nodes[i].firstChild =
                    static_cast<std::uint32_t>(levelStart + levelSize + 4 * (i - levelStart));
            }
        }
        if (level < 3) {
            d.nodes.resize(d.nodes.size() + 4 * levelSize);
        }
        levelStart += levelSize;
        levelSize *= 4;
    }
    return d;
}

class ekSvoTreeDrawingGLTest : public GLTest {
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        m_target = std::make_unique<GLOffscreenTarget>(kSide, kSide);
        ASSERT_TRUE(m_target->complete());
        m_target->bind();
        m_renderer = std::make_unique<InspectableRenderer>(nullptr, sharedRenderContext());
        ASSERT_TRUE(m_renderer->initialize());
        ekHardwareShader* program = m_renderer->createShader(L"Preview Image", true);
        ASSERT_NE(program, nullptr);
        ASSERT_TRUE(program->setShaders(kVertex, kFragment, nullptr));
        std::wstring errors;
        ASSERT_TRUE(program->loadShader(errors)) << std::string(errors.begin(), errors.end());
        m_program = program;

        ASSERT_TRUE(m_tree.loadFromMedium(m_files.widePath(m_files.write(flatTree()))));
        m_tree.preLoadNodes(100.0f, 0);
        ASSERT_EQ(m_tree.getNumRenderLeafNodes(), 1);
        int level = 0;
        ASSERT_EQ(m_tree.loadNodesFromMedium(0, 3, level, false), 63);
        ASSERT_EQ(level, 4);
        m_block = m_tree.getRenderLeafNodeAt(0);
        ASSERT_EQ(m_block->levelCounts, (std::vector<std::uint32_t>{1, 4, 16, 64}));

        // World (x, y) in [0, 4] fills the target: 16 pixels a metre.
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0.0, 4.0, 0.0, 4.0, -10.0, 10.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_VERTEX_PROGRAM_POINT_SIZE);
        glPointSize(1.0f);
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

    // Sets the block's draw level, hands it to drawing as the host does, draws, and answers the
    // lit pixels.
    int drawWith(int drawLevel, const std::vector<int>& reductions)
    {
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        m_block->flags = static_cast<std::uint16_t>((m_block->flags & ~ekSVORenderLeafNode::kDrawLevelMask) |
                                                    (drawLevel << ekSVORenderLeafNode::kDrawLevelShift) |
                                                    ekSVORenderLeafNode::kDrawPendingFlag);
        m_block->getMutex().lock();
        for (const int reduction : reductions) {
            ekVisibleLeafInfo entry;
            entry.renderBlockIndex = 0;
            entry.levelReduction = reduction;
            m_tree.addVisibleLeaf(entry);
        }
        m_tree.onDrawViewportPreviewImage(nullptr, m_renderer.get());
        glFinish();
        return m_target->readColor().countNear(RgbaColor{255, 255, 255, 255}, 0);
    }

    bool blockMutexIsFree()
    {
        if (!m_block->getMutex().tryLock()) {
            return false;
        }
        m_block->getMutex().unlock();
        return true;
    }

    std::unique_ptr<GLOffscreenTarget> m_target;
    std::unique_ptr<InspectableRenderer> m_renderer;
    ekHardwareShader* m_program = nullptr;
    LegacyFiles m_files;
    ekSvoTree m_tree;
    ekSVORenderLeafNode* m_block = nullptr;
};

TEST_F(ekSvoTreeDrawingGLTest, DrawsTheCountOfTheChosenLevelAsSeparatePoints)
{
    struct Case {
        int drawLevel;
        int reduction;
        int lit;
    };
    // d = clamp(draw level - reduction - 1, 0, loaded level - 1) picks counts[d] of 1, 4, 16, 64.
    const Case cases[] = {{4, 0, 64}, {3, 0, 16}, {2, 0, 4}, {1, 0, 1},  {4, 1, 16},
                          {4, 3, 1},  {2, 5, 1},  {0, 0, 1}, {9, 0, 64}, {5, 2, 16}};
    for (const Case& c : cases) {
        EXPECT_EQ(drawWith(c.drawLevel, {c.reduction}), c.lit) << c.drawLevel << " - " << c.reduction;
        EXPECT_TRUE(blockMutexIsFree()) << c.drawLevel << " - " << c.reduction;
        EXPECT_EQ(m_tree.getNumVisibleLeafs(), 0);
        EXPECT_EQ(m_block->flags & ekSVORenderLeafNode::kDrawPendingFlag, 0);
    }
    EXPECT_NO_GL_ERROR();
}

TEST_F(ekSvoTreeDrawingGLTest, ABlockListedTwiceIsDrawnPerEntryAndReleasedOnce)
{
    EXPECT_EQ(drawWith(4, {3, 1}), 16);
    EXPECT_TRUE(blockMutexIsFree());
    EXPECT_EQ(m_tree.getNumVisibleLeafs(), 0);
    EXPECT_NO_GL_ERROR();
}

TEST_F(ekSvoTreeDrawingGLTest, SendsTheTreesPlacementAndProgramState)
{
    m_tree.setPosition(QBVector3T<double>(1.0, 0.0, 0.0));
    m_tree.updateAll();
    GLCallRecorder recorder;
    // Moved one metre along x, the 8 x 8 grid of half-metre cells loses its last two columns.
    EXPECT_EQ(drawWith(4, {0}), 48);
    const GLuint program = static_cast<GLuint>(recorder.callsOf("glUseProgram").at(0).ints.at(0));
    const auto at = [&](const char* name) {
        return recorder.uniformCallsAt(program, m_program->getLocation(name));
    };

    const std::vector<RecordedGLCall> rotation = at("normalMatrixData");
    ASSERT_EQ(rotation.size(), 1u);
    EXPECT_EQ(rotation[0].function, "glUniform3fv");
    EXPECT_EQ(rotation[0].count, 3);
    EXPECT_EQ(rotation[0].floats, (std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    const std::vector<RecordedGLCall> transform = at("objectTransform");
    ASSERT_EQ(transform.size(), 1u);
    EXPECT_EQ(transform[0].function, "glUniformMatrix4fv");
    EXPECT_EQ(transform[0].count, 1);
    ASSERT_EQ(transform[0].floats.size(), 16u);
    // Column-major, not transposed: the translation is in elements 12 to 14.
    EXPECT_EQ(transform[0].floats[12], 1.0f);
    EXPECT_EQ(transform[0].floats[3], 0.0f);
    ASSERT_FALSE(at("pointSize").empty());
    EXPECT_EQ(at("pointSize").back().floats, std::vector<float>{2.0f});
    // Normals were never computed for this file: "hasNormals" is left alone.
    EXPECT_TRUE(at("hasNormals").empty());
    ASSERT_FALSE(at("lowerLeftOffset").empty());
    EXPECT_EQ(at("lowerLeftOffset").back().floats, (std::vector<float>{0.0f, 0.0f, 0.0f}));
    // The normal texture went to the sampler; the records as three unsigned integers, stride 12.
    EXPECT_FALSE(at("normalLookUpTable").empty());
    const std::vector<RecordedGLCall> records = recorder.callsOf("glVertexAttribIPointer");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].index, static_cast<GLuint>(m_program->getAttributeLocation("voxel_in")));
    EXPECT_EQ(records[0].size, 3);
    EXPECT_EQ(records[0].type, static_cast<GLenum>(GL_UNSIGNED_INT));
    EXPECT_EQ(records[0].stride, 12);
    EXPECT_EQ(records[0].pointer, m_block->drawVoxels.data());
    EXPECT_EQ(recorder.callsOf("glDisableVertexAttribArray").size(), 1u);
    EXPECT_EQ(recorder.callsOf("glUseProgram").back().ints.at(0), 0);
    EXPECT_NO_GL_ERROR();
}

TEST_F(ekSvoTreeDrawingGLTest, AFileWithNormalsTurnsTheProgramsNormalsOnAndBadEntriesAreSkipped)
{
    LegacyOctreeDescription d = flatTree();
    d.otherFlags = 2;
    LegacyFiles files;
    ekSvoTree tree;
    ASSERT_TRUE(tree.loadFromMedium(files.widePath(files.write(d))));
    tree.preLoadNodes(100.0f, 0);
    ekSVORenderLeafNode* block = tree.getRenderLeafNodeAt(0);
    ASSERT_NE(block, nullptr);
    block->flags = static_cast<std::uint16_t>(block->flags | 1u << ekSVORenderLeafNode::kDrawLevelShift);
    block->getMutex().lock();
    ekVisibleLeafInfo entry;
    tree.addVisibleLeaf(entry);
    entry.renderBlockIndex = 5;
    tree.addVisibleLeaf(entry);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    LogCapture log;
    GLCallRecorder recorder;
    tree.onDrawViewportPreviewImage(nullptr, m_renderer.get());
    const GLuint program = static_cast<GLuint>(recorder.callsOf("glUseProgram").at(0).ints.at(0));
    const std::vector<RecordedGLCall> hasNormals =
        recorder.uniformCallsAt(program, m_program->getLocation("hasNormals"));
    ASSERT_EQ(hasNormals.size(), 1u);
    EXPECT_EQ(hasNormals[0].ints, std::vector<int>{1});
    EXPECT_TRUE(log.contains(
        L"Error --> ekSvoTree::onDrawViewportPreviewImage(): expected a render block index below 1, got 5"));
    // The root alone was drawn: one point.
    EXPECT_EQ(m_target->readColor().countNear(RgbaColor{255, 255, 255, 255}, 0), 1);
    EXPECT_TRUE(block->getMutex().tryLock());
    block->getMutex().unlock();
    EXPECT_NO_GL_ERROR();
}

TEST_F(ekSvoTreeDrawingGLTest, WithoutTheProgramNothingIsDrawnAndTheBlocksGoBack)
{
    ASSERT_EQ(m_renderer->removeShader(L"Preview Image"), 1);
    m_program = nullptr;
    EXPECT_EQ(drawWith(4, {0, 1}), 0);
    EXPECT_EQ(m_tree.getNumVisibleLeafs(), 0);
    EXPECT_TRUE(blockMutexIsFree());
    // Nothing was drawn: the block's drawing is still pending.
    EXPECT_NE(m_block->flags & ekSVORenderLeafNode::kDrawPendingFlag, 0);
    EXPECT_NO_GL_ERROR();
}

} // namespace
} // namespace tessaline::test
