// The mirror-ball meshes uploaded on the headless context: buffer sizes, what the vertex arrays
// record, the error rules of the builds, rebuilding, and release.

#include "render/gl/GL.h"
#include "support/GLTestContext.h"
#include <tessaline/effects/KMirrorBall.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace tessaline::test {
namespace {

using Marvane::Tessaline::SDK::Engine::KMirrorBall;

// Builds mirror-ball meshes and then asks OpenGL itself what was stored, instead of trusting the
// build's return value alone. Each test takes object names from the ball's getters, where 0 means
// nothing was created, and passes them to helpers that read buffer sizes and vertex array state.
// Expected sizes are worked out from the two grid numbers given to the ball. Later tests look at
// the same names after a failed build, a rebuild and the ball's destruction, and each test ends by
// requiring that no error is pending.
class KMirrorBallGLTest : public GLTest {};

// Binds the buffer only for the query and leaves the target at 0. Call it with no vertex array
// bound: the index buffer binding belongs to the bound vertex array, so the final unbind would
// erase it there. A failed query leaves -1, which matches no expected size.
GLint bufferSize(GLenum target, unsigned int buffer)
{
    GLint size = -1;
    glBindBuffer(target, buffer);
    glGetBufferParameteriv(target, GL_BUFFER_SIZE, &size);
    glBindBuffer(target, 0);
    return size;
}

struct AttributeRecord {
    GLint enabled = 0;
    GLint size = 0;
    GLint stride = 0;
    GLint type = 0;
    GLint buffer = 0;
    // With a buffer attached, OpenGL reports the attribute pointer as a byte offset into that
    // buffer, hence an integer here.
    std::uintptr_t offset = 0;
};

// Reads from whichever vertex array is bound at the time, so the caller selects it first. With
// none bound it reports the default state, which the first test uses to look for leaked
// attributes.
AttributeRecord attribute(GLuint location)
{
    AttributeRecord record;
    glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &record.enabled);
    glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_SIZE, &record.size);
    glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &record.stride);
    glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_TYPE, &record.type);
    glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &record.buffer);
    void* pointer = nullptr;
    glGetVertexAttribPointerv(location, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
    record.offset = reinterpret_cast<std::uintptr_t>(pointer);
    return record;
}

// Checks what `vertexArray` recorded: both attributes from `vertexBuffer` and the index buffer.
void expectRecorded(unsigned int vertexArray, unsigned int vertexBuffer, unsigned int indexBuffer,
                    GLint stride, GLint secondSize)
{
    glBindVertexArray(vertexArray);
    GLint elements = 0;
    // The index buffer binding is stored in the vertex array, so it has to be read while that
    // array is bound.
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &elements);
    EXPECT_EQ(elements, static_cast<GLint>(indexBuffer));
    const AttributeRecord position = attribute(0);
    const AttributeRecord second = attribute(1);
    // Everything needed has been copied by now; unbinding before the checks keeps later buffer
    // calls from altering the recorded state.
    glBindVertexArray(0);
    EXPECT_EQ(position.enabled, GL_TRUE);
    EXPECT_EQ(position.size, 3);
    EXPECT_EQ(position.stride, stride);
    EXPECT_EQ(position.type, GL_FLOAT);
    EXPECT_EQ(position.buffer, static_cast<GLint>(vertexBuffer));
    EXPECT_EQ(position.offset, 0u);
    EXPECT_EQ(second.enabled, GL_TRUE);
    EXPECT_EQ(second.size, secondSize);
    EXPECT_EQ(second.stride, stride);
    EXPECT_EQ(second.buffer, static_cast<GLint>(vertexBuffer));
    // The second attribute starts right after the three position floats, 3 x 4 = 12 bytes into
    // each vertex.
    EXPECT_EQ(second.offset, 12u);
}

TEST_F(KMirrorBallGLTest, TheEconomicalSphereUploadsPositionsAndNormals)
{
    KMirrorBall ball(20, 20);
    ASSERT_TRUE(ball.buildMirrorBallGeometry());
    // A 20 x 20 grid gives 2 x 20 x 19 = 760 triangles, and therefore the 3 x 760 = 2280 four-byte
    // indices checked below.
    EXPECT_EQ(ball.getTriangleCount(), 760u);
    ASSERT_NE(ball.getSphereVertexBuffer(), 0u);
    ASSERT_NE(ball.getSphereIndexBuffer(), 0u);
    ASSERT_NE(ball.getSphereVertexArray(), 0u);
    // The 401 vertices are 19 rows of 21 plus 2, each holding six floats, or 24 bytes.
    EXPECT_EQ(bufferSize(GL_ARRAY_BUFFER, ball.getSphereVertexBuffer()), 401 * 24);
    EXPECT_EQ(bufferSize(GL_ELEMENT_ARRAY_BUFFER, ball.getSphereIndexBuffer()), 4 * 2280);
    expectRecorded(ball.getSphereVertexArray(), ball.getSphereVertexBuffer(), ball.getSphereIndexBuffer(), 24,
                   3);

    // The build leaves no buffer bound and its attributes disabled outside its vertex array.
    GLint bound = -1;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &bound);
    EXPECT_EQ(bound, 0);
    EXPECT_EQ(attribute(0).enabled, GL_FALSE);
    EXPECT_EQ(attribute(1).enabled, GL_FALSE);
    EXPECT_NO_GL_ERROR();
}

TEST_F(KMirrorBallGLTest, TheTexturedSphereAndTheQuadUploadTwentyByteVertices)
{
    KMirrorBall ball(6, 9);
    ASSERT_TRUE(ball.buildMirrorBallGeometryTavrine());
    // For a 6 x 9 ball: 6 - 1 = 5 rows of 9 + 1 = 10 vertices plus 2 more, 52 in all. At 20 bytes
    // each that is 1040 bytes, and the 90 triangles need 270 indices, or 1080 bytes.
    const GLint vertices = 5 * 10 + 2;
    EXPECT_EQ(ball.getTriangleCount(), 2u * 9 * 5);
    EXPECT_EQ(bufferSize(GL_ARRAY_BUFFER, ball.getSphereVertexBuffer()), vertices * 20);
    EXPECT_EQ(bufferSize(GL_ELEMENT_ARRAY_BUFFER, ball.getSphereIndexBuffer()), 4 * 6 * 9 * 5);
    expectRecorded(ball.getSphereVertexArray(), ball.getSphereVertexBuffer(), ball.getSphereIndexBuffer(), 20,
                   2);

    ASSERT_TRUE(ball.buildQuadGeometry());
    // Four vertices of 20 bytes; the index buffer holds six indices of 4 bytes.
    EXPECT_EQ(bufferSize(GL_ARRAY_BUFFER, ball.getQuadVertexBuffer()), 80);
    EXPECT_EQ(bufferSize(GL_ELEMENT_ARRAY_BUFFER, ball.getQuadIndexBuffer()), 24);
    expectRecorded(ball.getQuadVertexArray(), ball.getQuadVertexBuffer(), ball.getQuadIndexBuffer(), 20, 2);
    std::vector<unsigned int> indices(6);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ball.getQuadIndexBuffer());
    glGetBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, 24, indices.data());
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    // Two triangles that share the edge between vertices 1 and 3.
    EXPECT_EQ(indices, (std::vector<unsigned int>{0, 1, 3, 1, 2, 3}));
    EXPECT_NO_GL_ERROR();
}

TEST_F(KMirrorBallGLTest, APendingErrorMakesTheBuildsFailWithoutCreatingAnything)
{
    KMirrorBall eco(20, 20);
    // The error flag stays set until something reads it, so the build meets an error it did not
    // cause.
    glEnable(0xFFFF); // GL_INVALID_ENUM, left pending
    EXPECT_FALSE(eco.buildMirrorBallGeometryECO());
    EXPECT_EQ(eco.getSphereVertexBuffer(), 0u);
    EXPECT_EQ(eco.getSphereIndexBuffer(), 0u);
    EXPECT_EQ(eco.getSphereVertexArray(), 0u);
    EXPECT_EQ(eco.getQuadVertexBuffer(), 0u);
    EXPECT_EQ(eco.getQuadIndexBuffer(), 0u);
    EXPECT_EQ(eco.getQuadVertexArray(), 0u);

    KMirrorBall textured(20, 20);
    // Raised afresh for each ball, because a build that reads the flag also clears it.
    glEnable(0xFFFF);
    EXPECT_FALSE(textured.buildMirrorBallGeometryTavrine());
    EXPECT_EQ(textured.getSphereVertexBuffer(), 0u);
    EXPECT_EQ(textured.getSphereVertexArray(), 0u);

    // The quad's error surfaces at its first upload; no vertex array is recorded.
    KMirrorBall quad(20, 20);
    glEnable(0xFFFF);
    EXPECT_FALSE(quad.buildQuadGeometry());
    EXPECT_EQ(quad.getQuadVertexArray(), 0u);
    // Nothing in this test reads the flag itself, so a clean state here means the failed builds
    // consumed the errors they met.
    EXPECT_NO_GL_ERROR();
}

TEST_F(KMirrorBallGLTest, ASecondBuildReplacesTheFirstsObjectsAndDestructionReleasesThem)
{
    // These lists outlive the ball, so its last names can still be queried after its destructor
    // has run.
    std::vector<unsigned int> firstBuffers;
    std::vector<unsigned int> firstArrays;
    std::vector<unsigned int> lastBuffers;
    std::vector<unsigned int> lastArrays;
    {
        KMirrorBall ball(4, 6);
        ASSERT_TRUE(ball.buildMirrorBallGeometryECO());
        ASSERT_TRUE(ball.buildQuadGeometry());
        firstBuffers = {ball.getSphereVertexBuffer(), ball.getSphereIndexBuffer(), ball.getQuadVertexBuffer(),
                        ball.getQuadIndexBuffer()};
        firstArrays = {ball.getSphereVertexArray(), ball.getQuadVertexArray()};
        ASSERT_TRUE(ball.buildMirrorBallGeometryTavrine());
        ASSERT_TRUE(ball.buildQuadGeometry());
        lastBuffers = {ball.getSphereVertexBuffer(), ball.getSphereIndexBuffer(), ball.getQuadVertexBuffer(),
                       ball.getQuadIndexBuffer()};
        lastArrays = {ball.getSphereVertexArray(), ball.getQuadVertexArray()};
        // A 4 x 6 grid has 3 x 7 + 2 = 23 vertices, 460 bytes at 20 each. A 24-byte layout would
        // give 552, so the size also shows that the second build's data is in place.
        EXPECT_EQ(bufferSize(GL_ARRAY_BUFFER, ball.getSphereVertexBuffer()), (3 * 7 + 2) * 20);
        const auto isLast = [](const std::vector<unsigned int>& names, unsigned int name) {
            for (unsigned int n : names) {
                if (n == name) {
                    return true;
                }
            }
            return false;
        };
        // A name of the first build is either gone or was handed out again to the second.
        for (unsigned int name : firstBuffers) {
            EXPECT_TRUE(!glIsBuffer(name) || isLast(lastBuffers, name)) << name;
        }
        for (unsigned int name : firstArrays) {
            EXPECT_TRUE(!glIsVertexArray(name) || isLast(lastArrays, name)) << name;
        }
        // OpenGL reports a generated name as a buffer only once it has been bound, so this shows
        // the second build's buffers were really created.
        for (unsigned int name : lastBuffers) {
            EXPECT_TRUE(glIsBuffer(name)) << name;
        }
    }
    for (unsigned int name : lastBuffers) {
        EXPECT_FALSE(glIsBuffer(name)) << name;
    }
    for (unsigned int name : lastArrays) {
        EXPECT_FALSE(glIsVertexArray(name)) << name;
    }
    EXPECT_NO_GL_ERROR();
}

} // namespace
} // namespace tessaline::test
