// The program object without a GL context: construction, sources and copies of the fields. None
// of this may call GL (there is no context in this executable).

#include <tessaline/render/gl/ekHardwareShaderOGL.h>

#include <gtest/gtest.h>

#include <string>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;

// The protected fields, for reading.
class InspectableShader : public ekHardwareShaderOGL {
public:
    using ekHardwareShaderOGL::ekHardwareShaderOGL;
    // The accessors return the raw fields, so a test can tell the unset value -1 from a 0 that was
    // set.
    int inputGeometryType() const { return m_inputGeometryType; }
    int outputGeometryType() const { return m_outputGeometryType; }
    bool loadFailed() const { return m_loadFailed; }
    int rememberedCount() const { return m_rememberedCount; }
    // GL never hands out 0 as the name of a program or shader object, so four zeros mean that no
    // object is held. The fields are compared directly because asking GL would need a context.
    bool hasNoGLNames() const
    {
        return m_program == 0 && m_vertexShaderObject == 0 && m_fragmentShaderObject == 0 &&
               m_geometryShaderObject == 0;
    }
};

TEST(ekHardwareShaderOGL, StartsEmptyUnloadedUnmanagedWithGeometryUnsetAndCallsNoGL)
{
    const InspectableShader shader(L"Voxel Shader 12BYTES offset");
    EXPECT_EQ(shader.getShaderName(), L"Voxel Shader 12BYTES offset");
    EXPECT_TRUE(shader.getVertexShader().empty());
    EXPECT_TRUE(shader.getFragmentShader().empty());
    EXPECT_TRUE(shader.getGeometryShader().empty());
    EXPECT_FALSE(shader.isLoaded());
    EXPECT_FALSE(shader.loadFailed());
    EXPECT_FALSE(shader.isManaged());
    EXPECT_EQ(shader.rememberedCount(), 0);
    // Unset is -1 and not 0, because 0 is a value that a caller can set, as the copy test below
    // does.
    EXPECT_EQ(shader.inputGeometryType(), -1);
    EXPECT_EQ(shader.outputGeometryType(), -1);
    EXPECT_EQ(shader.getMaxVerticesOut(), -1);
    EXPECT_TRUE(shader.hasNoGLNames());
    // Destroying it (end of scope) must not reach GL either.
}

TEST(ekHardwareShaderOGL, SetShadersReplacesAllThreeSourcesAndNullGivesEmpty)
{
    InspectableShader shader(L"p");
    EXPECT_TRUE(shader.setShaders("vertex", "fragment", "geometry"));
    EXPECT_EQ(shader.getVertexShader(), "vertex");
    EXPECT_EQ(shader.getFragmentShader(), "fragment");
    EXPECT_EQ(shader.getGeometryShader(), "geometry");
    // The second call follows a full one on purpose. If null meant "keep the old source", "vertex"
    // and "geometry" would still be there afterwards.
    EXPECT_TRUE(shader.setShaders(nullptr, "other", nullptr));
    EXPECT_TRUE(shader.getVertexShader().empty());
    EXPECT_EQ(shader.getFragmentShader(), "other");
    EXPECT_TRUE(shader.getGeometryShader().empty());
    // Storing sources does not load the program, so the flag stays false after both calls.
    EXPECT_FALSE(shader.isLoaded());
}

TEST(ekHardwareShaderOGL, CopiesTakeEveryFieldAndAnAssignedNameIsItsOwn)
{
    InspectableShader source(L"source");
    source.setShaders("v", "f", "g");
    // The flag and the three numbers all get values a new object does not have (false and -1), so
    // a field left out of a copy would show. The numbers also differ from each other, which would
    // reveal two swapped fields.
    source.setManaged(true);
    source.setInputGeometryType(0);
    source.setOuputGeometryType(5);
    source.setMaxVerticesOut(4);

    InspectableShader copy(source);
    // This object starts with a name of its own, so finding "source" in it below proves that
    // assignment replaces the name.
    InspectableShader assigned(L"assigned");
    assigned = source;
    for (const InspectableShader* shader : {&copy, &assigned}) {
        EXPECT_EQ(shader->getShaderName(), L"source");
        EXPECT_EQ(shader->getVertexShader(), "v");
        EXPECT_EQ(shader->getFragmentShader(), "f");
        EXPECT_EQ(shader->getGeometryShader(), "g");
        EXPECT_TRUE(shader->isManaged());
        EXPECT_EQ(shader->inputGeometryType(), 0);
        EXPECT_EQ(shader->outputGeometryType(), 5);
        EXPECT_EQ(shader->getMaxVerticesOut(), 4);
        EXPECT_FALSE(shader->isLoaded());
    }
    // The sources and the name are values: changing the copy leaves the source alone.
    copy.setShaderName(L"renamed");
    copy.setShaders("other", nullptr, nullptr);
    EXPECT_EQ(source.getShaderName(), L"source");
    EXPECT_EQ(source.getVertexShader(), "v");
}

} // namespace
} // namespace tessaline::test
