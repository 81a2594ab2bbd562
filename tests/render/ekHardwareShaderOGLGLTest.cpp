// The OpenGL shader program: the load state machine, the named and location uniform setters,
// samplers with remembered textures, clear and reload, copies sharing their GL objects, and the
// renderer's program factory. Program state is read back with plain GL calls.

#include "render/ImageTestSupport.h"
#include "render/RendererTestSupport.h"
#include "render/ShaderTestSupport.h"
#include "render/TextureTestSupport.h"
#include "render/gl/GL.h"
#include "support/LogCapture.h"
#include <tessaline/render/ekImage.h>
#include <tessaline/render/gl/ekHardwareShaderOGL.h>
#include <tessaline/render/gl/ekHardwareTextureOGL.h>

#include <common/QBProjection.h>
#include <common/QBRotationMatrix.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tessaline::test {
namespace {

// Adding offset to the position keeps it an active uniform, so a linked program gives it a
// location. The handle lookup and the set after a reload both ask for it by name.
const char* const kVertex = "#version 110\n"
                            "uniform float offset;\n"
                            "void main() {\n"
                            "    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex + vec4(offset);\n"
                            "    gl_FrontColor = gl_Color;\n"
                            "}\n";
// The weight attribute feeds the position, so it stays active and gets a location. Programs built
// from kVertex have no such attribute and answer -1 for the same name.
const char* const kAttributeVertex = "#version 110\n"
                                     "attribute vec4 weight;\n"
                                     "void main() {\n"
                                     "    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex + weight;\n"
                                     "    gl_FrontColor = gl_Color;\n"
                                     "}\n";
// The tint uniform scales the colour, which keeps it active. The location and copy tests depend on
// its location being something other than -1.
const char* const kFragment = "#version 110\n"
                              "uniform vec4 tint;\n"
                              "void main() { gl_FragColor = gl_Color * tint; }\n";
// A pass-through geometry stage; its primitive types are in layout qualifiers, as a context
// without the geometry-shader extensions needs.
const char* const kGeometry = "#version 150 compatibility\n"
                              "layout(points) in;\n"
                              "layout(points, max_vertices = 1) out;\n"
                              "void main() {\n"
                              "    gl_Position = gl_in[0].gl_Position;\n"
                              "    gl_FrontColor = gl_in[0].gl_FrontColor;\n"
                              "    EmitVertex();\n"
                              "    EndPrimitive();\n"
                              "}\n";
// The three broken sources each use an undeclared name with the same "undeclaredIn" prefix. One
// search for that prefix therefore recognises the compiler log of whichever stage failed.
const char* const kBrokenVertex = "#version 110\nvoid main() { gl_Position = undeclaredInVertex; }\n";
const char* const kBrokenFragment = "#version 110\nvoid main() { gl_FragColor = undeclaredInFragment; }\n";
const char* const kBrokenGeometry = "#version 150 compatibility\n"
                                    "layout(points) in;\n"
                                    "layout(points, max_vertices = 1) out;\n"
                                    "void main() { gl_Position = undeclaredInGeometry; EmitVertex(); }\n";
// Compiles, but a program needs a main function in each stage.
const char* const kFragmentWithoutMain = "#version 110\nvoid notMain() { gl_FragColor = vec4(1.0); }\n";

// These texts are compared whole, trailing newline included. When several stages fail, the
// expected string is their concatenation in the order vertex, fragment, geometry.
const std::wstring kCompileVertexError = L"ekHardShaderOpenGL::loadShader() Cannot compile Vertex shader.\n";
const std::wstring kCompileFragmentError =
    L"ekHardShaderOpenGL::loadShader() Cannot compile Fragment shader.\n";
const std::wstring kCompileGeometryError =
    L"ekHardShaderOpenGL::loadShader() Cannot compile Geometry shader.\n";
const std::wstring kGeometryTypeError =
    L"ekHardShaderOpenGL::loadShader() Invalid input or output geometry type specified.\n";
const std::wstring kLinkError = L"ekHardShaderOpenGL::loadShader() Cannot link shader program.\n";

// One uniform of every kind the setters send, each read by the program so none is dropped.
const char* const kSetterVertex =
    "#version 110\n"
    "uniform int i1;\n"
    "uniform int ia[3];\n"
    "uniform float f1;\n"
    "uniform float fa[3];\n"
    "uniform vec2 v2;\n"
    "uniform vec3 v3;\n"
    "uniform vec3 v3a[3];\n"
    "uniform vec4 v4;\n"
    "uniform vec4 v4a[2];\n"
    "uniform mat4 m4;\n"
    "void main() {\n"
    "    int k = int(gl_Vertex.w);\n"
    "    float a = float(i1) + float(ia[k]) + f1 + fa[k] + v2.x + v2.y + dot(v3, vec3(1.0)) +\n"
    "              dot(v3a[k], vec3(1.0)) + dot(v4, vec4(1.0)) + dot(v4a[k], vec4(1.0));\n"
    "    gl_Position = m4 * gl_Vertex + vec4(a);\n"
    "    gl_FrontColor = gl_Color;\n"
    "}\n";

// The samplers are read at a fixed coordinate because nothing is drawn with them. Being read is
// enough to keep all three active, so each has a location and an integer value to query.
const char* const kSamplerFragment =
    "#version 110\n"
    "uniform sampler2D s0;\n"
    "uniform sampler2D s1;\n"
    "uniform sampler2D s2;\n"
    "void main() {\n"
    "    gl_FragColor = texture2D(s0, vec2(0.5)) + texture2D(s1, vec2(0.5)) +\n"
    "                   texture2D(s2, vec2(0.5));\n"
    "}\n";

// A texture that records its unbinds, by name, in order.
class UnbindRecordingTexture : public ekHardwareTextureOGL {
public:
    // The list is borrowed, not owned, so it must outlive the texture. The tests hold their
    // textures as locals and the list in the fixture, which is destroyed after the test body.
    UnbindRecordingTexture(ekHardwareRenderer* renderer, const std::wstring& name,
                           std::vector<std::wstring>* unbinds)
        : ekHardwareTextureOGL(renderer, name), m_unbinds(unbinds)
    {
    }
    // The name is noted first and the real unbind follows. The list gives the order of calls,
    // while the GL bindings and the renderer's unit count still change as they would for an
    // ordinary texture.
    void unbindTexture() override
    {
        m_unbinds->push_back(getTextureName());
        ekHardwareTextureOGL::unbindTexture();
    }

private:
    std::vector<std::wstring>* m_unbinds;
};

// Reads a float, vector or matrix uniform back from GL and keeps the first `components` values.
// The program need not be in use, since GL takes its name as an argument.
std::vector<float> uniformFloats(GLuint program, const std::string& name, std::size_t components)
{
    // Sixteen floats fit a mat4, the largest uniform read here; GL writes as many as the uniform
    // holds and is told no buffer size. The filler -1000 stays visible if GL writes nothing, as
    // when the name has no location.
    std::vector<float> values(16, -1000.0f);
    glGetUniformfv(program, glGetUniformLocation(program, name.c_str()), values.data());
    values.resize(components);
    return values;
}

GLint uniformInt(GLuint program, const std::string& name)
{
    // A start value that no test expects, so a query that GL refuses cannot pass for a uniform
    // holding 0.
    GLint value = -1000;
    glGetUniformiv(program, glGetUniformLocation(program, name.c_str()), &value);
    return value;
}

// Element (row, column) = 1 + 4 row + column: every element differs, and so does the transpose.
QBProjection numberedProjection()
{
    QBProjection matrix;
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            // For example, element (1, 2) becomes 1 + 4 + 2 = 7 while element (2, 1) becomes 1 + 8
            // + 1 = 10, so a swapped row and column shows up in the comparison.
            matrix.submat(row, column) = 1 + 4 * row + column;
        }
    }
    return matrix;
}

// The 16 floats GL holds for a mat4 (column by column) when it receives `matrix`, transposed or not.
std::vector<float> expectedMatrix4(const QBProjection& matrix, bool transposed)
{
    std::vector<float> values;
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            // With the numbered matrix, the second value pushed (column 0, row 1) is element (1,
            // 0) = 5 when sent as it is, and element (0, 1) = 2 when transposed.
            values.push_back(
                static_cast<float>(transposed ? matrix.submat(column, row) : matrix.submat(row, column)));
        }
    }
    return values;
}

// Adds two factories to the renderer fixture: one for loaded programs and one for textures that
// report their unbinds into a shared list. Tests that need a failing or unloaded program build the
// object themselves.
class ekHardwareShaderOGLTest : public RendererGLTest {
protected:
    // Builds and loads a program that is expected to be good. A null geometry source means the
    // program has two stages only.
    std::unique_ptr<ekHardwareShaderOGL> loaded(const char* vertex, const char* fragment,
                                                const char* geometry = nullptr)
    {
        auto shader = std::make_unique<ekHardwareShaderOGL>(L"test program");
        shader->setShaders(vertex, fragment, geometry);
        std::wstring errors;
        // EXPECT does not stop the helper, so a program that failed to load is still returned and
        // the test goes on with it. The message is narrowed character by character, which is
        // enough for the ASCII error texts.
        EXPECT_TRUE(shader->loadShader(errors)) << std::string(errors.begin(), errors.end());
        EXPECT_TRUE(errors.empty());
        return shader;
    }

    // Makes a loaded texture whose unbinds land in m_unbinds under `name`. Some tests compare that
    // list without clearing it first, so they rely on the load itself recording no unbind.
    std::unique_ptr<UnbindRecordingTexture> texture(const std::wstring& name, unsigned seed)
    {
        // The texture is tied to the fixture's renderer, whose texture unit count the sampler
        // tests watch. It must be destroyed before that renderer.
        auto made = std::make_unique<UnbindRecordingTexture>(m_renderer.get(), name, &m_unbinds);
        ekImage image = patternImage(4, 4, 4, 1, 1, 1, seed);
        EXPECT_TRUE(made->loadTextureFromMemory(image, nearestClampSampler()));
        // A load names the texture after its image.
        made->setTextureName(name);
        return made;
    }

    // Shared by the textures of one test, so it holds the order of unbinds across them and not
    // just per texture. GoogleTest builds a new fixture for each test, so it starts empty.
    std::vector<std::wstring> m_unbinds;
};

TEST_F(ekHardwareShaderOGLTest, EmptyVertexOrFragmentSourcesFailQuietlyAndLeaveTheObjectLoadable)
{
    struct Case {
        const char* vertex;
        const char* fragment;
    };
    // The last case has an empty string in place of a null pointer: both count as a missing
    // source. The two middle cases show that one good source is not enough.
    const Case cases[] = {{nullptr, nullptr}, {kVertex, nullptr}, {nullptr, kFragment}, {"", kFragment}};
    for (const Case& c : cases) {
        ekHardwareShaderOGL shader(L"empty");
        shader.setShaders(c.vertex, c.fragment, nullptr);
        std::wstring errors;
        // The capture is created before the load, so a quiet failure is checked on both channels:
        // the caller's error string and the log.
        LogCapture log;
        std::vector<GLuint> made = objectNamesMadeBy([&] { EXPECT_FALSE(shader.loadShader(errors)); });
        EXPECT_TRUE(made.empty()) << "no GL object is made for empty sources";
        EXPECT_TRUE(errors.empty());
        EXPECT_TRUE(log.texts().empty());
        EXPECT_FALSE(shader.isLoaded());

        // Not failed for good: with both sources the same object loads.
        shader.setShaders(kVertex, kFragment, nullptr);
        // The error string is the one from the failed attempt, so finding it empty afterwards
        // shows that neither load appended to it.
        EXPECT_TRUE(shader.loadShader(errors));
        EXPECT_TRUE(shader.isLoaded());
        EXPECT_TRUE(errors.empty());
    }
    EXPECT_NO_GL_ERROR();
}

// Covers two rules together: a failing stage does not stop the later ones from being compiled, and
// a compile failure is permanent for the object.
TEST_F(ekHardwareShaderOGLTest, EveryStageIsCompiledAndEachFailureIsAppendedThenTheFailureSticks)
{
    struct Case {
        const char* label;
        const char* vertex;
        const char* fragment;
        const char* geometry;
        std::wstring errors;
        std::size_t infoLogs;
    };
    // In the first case only the vertex stage is broken, yet four GL objects are still expected.
    // The other two need the later error texts to follow the earlier ones.
    const Case cases[] = {
        {"vertex", kBrokenVertex, kFragment, kGeometry, kCompileVertexError, 1},
        {"fragment and geometry", kVertex, kBrokenFragment, kBrokenGeometry,
         kCompileFragmentError + kCompileGeometryError, 2},
        {"all three", kBrokenVertex, kBrokenFragment, kBrokenGeometry,
         kCompileVertexError + kCompileFragmentError + kCompileGeometryError, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ekHardwareShaderOGL shader(L"broken");
        shader.setShaders(c.vertex, c.fragment, c.geometry);
        // Valid geometry types are set so that the type check has nothing to report and the error
        // string can hold compile errors only.
        shader.setInputGeometryType(GL_POINTS);
        shader.setOuputGeometryType(GL_POINTS);
        shader.setMaxVerticesOut(1);
        // Starting with text in the string tells appending from overwriting: the expected result
        // is this line followed by the errors of the case.
        std::wstring errors = L"earlier text\n";
        LogCapture log;
        const std::vector<GLuint> made = objectNamesMadeBy([&] { EXPECT_FALSE(shader.loadShader(errors)); });
        EXPECT_EQ(errors, L"earlier text\n" + c.errors);
        // One info log per failing stage, each naming the undeclared identifier of its stage.
        const std::vector<std::wstring> texts = log.texts();
        // The count must match before the loop below, which would pass without checking anything
        // if the log were empty.
        ASSERT_EQ(texts.size(), c.infoLogs);
        for (const std::wstring& text : texts) {
            EXPECT_NE(text.find(L"undeclaredIn"), std::wstring::npos)
                << std::string(text.begin(), text.end());
        }
        // The program and the three stages were made, and all are gone again.
        EXPECT_EQ(made.size(), 4u);
        EXPECT_EQ(liveObjectCount(made), 0);
        EXPECT_FALSE(shader.isLoaded());

        // Sticky: even good sources fail at once, adding nothing and making nothing.
        shader.setShaders(kVertex, kFragment, nullptr);
        // A new string and a cleared log, since the first attempt left text in both and would hide
        // whether the second one adds more.
        std::wstring again;
        log.clear();
        const std::vector<GLuint> remade = objectNamesMadeBy([&] { EXPECT_FALSE(shader.loadShader(again)); });
        EXPECT_TRUE(remade.empty());
        EXPECT_TRUE(again.empty());
        EXPECT_TRUE(log.texts().empty());
    }
    EXPECT_NO_GL_ERROR();
}

TEST_F(ekHardwareShaderOGLTest, AGeometryStageNeedsBothGeometryTypes)
{
    struct Case {
        int input;
        int output;
        bool loads;
    };
    // The four combinations of set and unset types. GL_POINTS has the value 0, so -1 has to stand
    // for unset; a check for a non-zero type would wrongly refuse the last case.
    const Case cases[] = {{-1, -1, false},
                          {GL_POINTS, -1, false},
                          {-1, GL_TRIANGLE_STRIP, false},
                          {GL_POINTS, GL_TRIANGLE_STRIP, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.input) + " -> " + std::to_string(c.output));
        ekHardwareShaderOGL shader(L"geometry");
        // All three sources compile, so the geometry types are the only thing that can make a case
        // fail.
        shader.setShaders(kVertex, kFragment, kGeometry);
        shader.setInputGeometryType(c.input);
        shader.setOuputGeometryType(c.output);
        // Left at -1: only the two types are required.
        std::wstring errors;
        // The load runs inside the lambda so that the names of the objects it creates are
        // collected even when it fails and deletes them again.
        const std::vector<GLuint> made =
            objectNamesMadeBy([&] { EXPECT_EQ(shader.loadShader(errors), c.loads); });
        EXPECT_EQ(shader.isLoaded(), c.loads);
        if (c.loads) {
            EXPECT_TRUE(errors.empty());
            // Three attached stages show that the geometry shader really went into the program.
            // The type given here is a triangle strip although the layout in kGeometry says
            // points, and the load is still expected to succeed.
            EXPECT_EQ(attachedShaders(programOf(shader)).size(), 3u);
            continue;
        }
        EXPECT_EQ(errors, kGeometryTypeError);
        // Four names mean that the program and the stages already exist when the types are
        // refused, so this failure path has objects to delete as well.
        EXPECT_EQ(made.size(), 4u);
        EXPECT_EQ(liveObjectCount(made), 0);
        // Setting the types afterwards does not revive the object.
        shader.setInputGeometryType(GL_POINTS);
        shader.setOuputGeometryType(GL_TRIANGLE_STRIP);
        std::wstring again;
        // Both types are valid by now, so a false answer can only come from the remembered
        // failure. The empty string shows that the type error is not reported a second time.
        EXPECT_FALSE(shader.loadShader(again));
        EXPECT_TRUE(again.empty());
    }
    EXPECT_NO_GL_ERROR();
}

TEST_F(ekHardwareShaderOGLTest, AFailedLinkAppendsItsTextLogsTheProgramLogAndSticks)
{
    ekHardwareShaderOGL shader(L"unlinkable");
    // Both sources compile on their own, which puts the failure in the link step rather than in a
    // stage.
    shader.setShaders(kVertex, kFragmentWithoutMain, nullptr);
    std::wstring errors;
    LogCapture log;
    const std::vector<GLuint> made = objectNamesMadeBy([&] { EXPECT_FALSE(shader.loadShader(errors)); });
    EXPECT_EQ(errors, kLinkError);
    const std::vector<std::wstring> texts = log.texts();
    ASSERT_EQ(texts.size(), 1u);
    // The wording of a link log differs between drivers, so only the name of the missing function
    // is looked for.
    EXPECT_NE(texts[0].find(L"main"), std::wstring::npos) << std::string(texts[0].begin(), texts[0].end());
    // Two stages and the program: there is no geometry source here, so one object fewer than in
    // the compile failures.
    EXPECT_EQ(made.size(), 3u);
    EXPECT_EQ(liveObjectCount(made), 0);
    shader.setShaders(kVertex, kFragment, nullptr);
    // The error string is deliberately not reset. It must still equal a single link error, which
    // shows that the second call failed without appending.
    EXPECT_FALSE(shader.loadShader(errors));
    EXPECT_EQ(errors, kLinkError);
    EXPECT_NO_GL_ERROR();
}

TEST_F(ekHardwareShaderOGLTest, APendingGLErrorFailsTheLoadWithItsMessageAndALaterLoadSucceeds)
{
    // 1280 is 0x0500, the value of GL_INVALID_ENUM, written in decimal.
    const std::wstring expectedLine = L"OpenGL Error #1280: invalid enumerant\n";
    ekHardwareShaderOGL shader(L"pending");
    shader.setShaders(kVertex, kFragment, nullptr);
    std::wstring errors;
    {
        LogCapture log;
        // An unknown capability leaves an error flag pending in the context before the load
        // starts, with no fault in the shader itself.
        glEnable(0xFFFF); // GL_INVALID_ENUM
        const std::vector<GLuint> made = objectNamesMadeBy([&] { EXPECT_FALSE(shader.loadShader(errors)); });
        // No names were made, so the pending error is noticed before any GL object is created.
        EXPECT_TRUE(made.empty());
        EXPECT_EQ(log.texts(), std::vector<std::wstring>{expectedLine});
        // The message goes to the log only. The caller's string stays empty, unlike after a
        // compile or link failure.
        EXPECT_TRUE(errors.empty());
        EXPECT_FALSE(shader.isLoaded());
    }
    // This failure does not stick, and the load before it has consumed the error flag, so the same
    // object and sources now succeed.
    EXPECT_TRUE(shader.loadShader(errors));

    // On a loaded object the error still comes first and answers false, but the object stays
    // loaded, and the next load answers true without compiling anything again.
    {
        LogCapture log;
        glEnable(0xFFFF);
        EXPECT_FALSE(shader.loadShader(errors));
        EXPECT_EQ(log.texts(), std::vector<std::wstring>{expectedLine});
        EXPECT_TRUE(shader.isLoaded());
    }
    const GLuint program = programOf(shader);
    // Broken sources act as a probe: if a loaded object compiled again, this load would fail or
    // make new objects. Instead it answers true and keeps the same program name.
    shader.setShaders(kBrokenVertex, kBrokenFragment, nullptr);
    const std::vector<GLuint> made = objectNamesMadeBy([&] { EXPECT_TRUE(shader.loadShader(errors)); });
    EXPECT_TRUE(made.empty());
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(programOf(shader), program);
    EXPECT_NO_GL_ERROR();
}

// One named setter applied to a uniform of the setter program, and what GL then holds.
struct NamedSetterCase {
    const char* label;
    // Passed to `set` when the call should succeed. The test for missing uniforms passes an
    // undeclared name to the same function instead.
    const char* uniform;
    // The name is a parameter and not fixed in the lambda, so one table serves both the success
    // test and the refusal test.
    std::function<bool(ekHardwareShaderOGL&, const char*)> set;
    // Reads the value back from GL and not from the shader object, so it shows what was really
    // sent.
    std::function<void(GLuint program)> verify;
};

std::vector<NamedSetterCase> namedSetterCases()
{
    // The arrays are static because the lambdas use them without capturing them and run after this
    // function has returned.
    static const int ints[3] = {4, -5, 6};
    static const float floats[3] = {0.5f, 1.5f, -2.5f};
    static const QBVector3T<float> vectors3[3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    static const QBVector4T<float> vectors4[2] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    return {
        {"setInt", "i1", [](ekHardwareShaderOGL& s, const char* n) { return s.setInt(n, -7); },
         [](GLuint p) { EXPECT_EQ(uniformInt(p, "i1"), -7); }},
        {"setIntArray", "ia", [](ekHardwareShaderOGL& s, const char* n) { return s.setIntArray(n, ints, 3); },
         [](GLuint p) {
             // Each array element is read by its own name, as a query returns a single element.
             // The negative value in the middle shows that the sign survives.
             EXPECT_EQ(uniformInt(p, "ia[0]"), 4);
             EXPECT_EQ(uniformInt(p, "ia[1]"), -5);
             EXPECT_EQ(uniformInt(p, "ia[2]"), 6);
         }},
        {"setFloat", "f1", [](ekHardwareShaderOGL& s, const char* n) { return s.setFloat(n, 2.25f); },
         [](GLuint p) { EXPECT_EQ(uniformFloats(p, "f1", 1), std::vector<float>{2.25f}); }},
        {"setFloatArray", "fa",
         [](ekHardwareShaderOGL& s, const char* n) { return s.setFloatArray(n, floats, 3); },
         [](GLuint p) {
             // The first and last elements are enough to show that the whole count was sent.
             EXPECT_EQ(uniformFloats(p, "fa[0]", 1), std::vector<float>{0.5f});
             EXPECT_EQ(uniformFloats(p, "fa[2]", 1), std::vector<float>{-2.5f});
         }},
        {"setVector3", "v3",
         [](ekHardwareShaderOGL& s, const char* n) { return s.setVector3(n, QBVector3T<float>(1, -2, 3)); },
         [](GLuint p) {
             // The extra parentheses are needed: the commas inside the braces would otherwise
             // split the macro's arguments.
             EXPECT_EQ(uniformFloats(p, "v3", 3), (std::vector<float>{1, -2, 3}));
         }},
        {"setVector3Array", "v3a",
         [](ekHardwareShaderOGL& s, const char* n) { return s.setVector3Array(n, vectors3, 3); },
         [](GLuint p) {
             EXPECT_EQ(uniformFloats(p, "v3a[0]", 3), (std::vector<float>{1, 2, 3}));
             EXPECT_EQ(uniformFloats(p, "v3a[2]", 3), (std::vector<float>{7, 8, 9}));
         }},
        {"setVector4", "v4",
         [](ekHardwareShaderOGL& s, const char* n) { return s.setVector4(n, QBVector4T<float>(4, 3, 2, 1)); },
         [](GLuint p) {
             EXPECT_EQ(uniformFloats(p, "v4", 4), (std::vector<float>{4, 3, 2, 1}));
         }},
        {"setVector4Array", "v4a",
         [](ekHardwareShaderOGL& s, const char* n) { return s.setVector4Array(n, vectors4, 2); },
         [](GLuint p) {
             EXPECT_EQ(uniformFloats(p, "v4a[1]", 4), (std::vector<float>{5, 6, 7, 8}));
         }},
        {"setMatrix4", "m4",
         [](ekHardwareShaderOGL& s, const char* n) { return s.setMatrix4(n, numberedProjection()); },
         [](GLuint p) {
             EXPECT_EQ(uniformFloats(p, "m4", 16), expectedMatrix4(numberedProjection(), false));
         }},
        {"setMatrix4Tranpose", "m4",
         [](ekHardwareShaderOGL& s, const char* n) { return s.setMatrix4Tranpose(n, numberedProjection()); },
         [](GLuint p) {
             // This case writes the same uniform as the one before it. Because the numbered matrix
             // differs from its transpose, a leftover value from the plain setter cannot pass.
             EXPECT_EQ(uniformFloats(p, "m4", 16), expectedMatrix4(numberedProjection(), true));
         }},
    };
}

TEST_F(ekHardwareShaderOGLTest, NamedSettersSetTheUniformOfTheProgramInUse)
{
    const std::unique_ptr<ekHardwareShaderOGL> shader = loaded(kSetterVertex, kFragment);
    const GLuint program = programOf(*shader);
    for (const NamedSetterCase& c : namedSetterCases()) {
        SCOPED_TRACE(c.label);
        // GL uniform calls act on the program in use, so the setter has to run between beginUse
        // and endUse.
        ASSERT_TRUE(shader->beginUse());
        EXPECT_TRUE(c.set(*shader, c.uniform));
        c.verify(program);
        EXPECT_TRUE(shader->endUse());
    }
    EXPECT_NO_GL_ERROR();
}

TEST_F(ekHardwareShaderOGLTest, NamedSettersAnswerFalseQuietlyWhenNotLoadedOrTheUniformIsMissing)
{
    const std::unique_ptr<ekHardwareShaderOGL> shader = loaded(kSetterVertex, kFragment);
    // Sources of the same program, never loaded.
    ekHardwareShaderOGL unloaded(L"unloaded");
    // The sources are set but never compiled, so the refusal is due to the load state and not to a
    // missing declaration.
    unloaded.setShaders(kSetterVertex, kFragment, nullptr);
    LogCapture log;
    for (const NamedSetterCase& c : namedSetterCases()) {
        SCOPED_TRACE(c.label);
        // No program is in use at this point, so a value sent to GL at a real location would raise
        // an error and be caught by the check at the end.
        EXPECT_FALSE(c.set(unloaded, c.uniform));
        ASSERT_TRUE(shader->beginUse());
        // The program is loaded and in use, which leaves the unknown name as the only reason to
        // refuse.
        EXPECT_FALSE(c.set(*shader, "notDeclared"));
        EXPECT_TRUE(shader->endUse());
    }
    // Named setters say nothing about a missing uniform. That differs from ekGetUniformHandle,
    // which logs a line for one.
    EXPECT_TRUE(log.texts().empty());
    EXPECT_NO_GL_ERROR();
}

TEST_F(ekHardwareShaderOGLTest, LocationSettersPassTheirLocationStraightToGL)
{
    const std::unique_ptr<ekHardwareShaderOGL> shader = loaded(kSetterVertex, kFragment);
    const GLuint program = programOf(*shader);
    // Locations come from the loaded program by a plain GL call, so they do not depend on the
    // shader class being tested.
    const auto at = [program](const char* name) { return glGetUniformLocation(program, name); };
    const int ints[3] = {9, 8, 7};
    const float floats[3] = {-1.0f, 0.25f, 3.0f};
    const QBVector3T<float> vectors3[3] = {{3, 2, 1}, {6, 5, 4}, {9, 8, 7}};
    const QBVector4T<float> vectors4[2] = {{-1, -2, -3, -4}, {-5, -6, -7, -8}};
    // Element (row, column) = 1 + 3 row + column.
    const double rotationRows[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const QBRotationMatrix rotation = QBRotationMatrix::fromRowMajor(rotationRows);

    // Set through an object that was never loaded, while the loaded one is in use: the location
    // alone decides what changes.
    ekHardwareShaderOGL unloaded(L"unloaded");
    ASSERT_TRUE(shader->beginUse());
    unloaded.setInth(at("i1"), 11);
    unloaded.setIntArrayh(at("ia"), ints, 3);
    unloaded.setFloath(at("f1"), -0.75f);
    unloaded.setFloatArrayh(at("fa"), floats, 3);
    unloaded.setVector2h(at("v2"), QBVector2T<float>(5, -6));
    unloaded.setVector3h(at("v3"), QBVector3T<float>(7, 8, -9));
    unloaded.setVector3Arrayh(at("v3a"), vectors3, 3);
    unloaded.setVector4h(at("v4"), QBVector4T<float>(1, 0, -1, 2));
    unloaded.setVector4Arrayh(at("v4a"), vectors4, 2);
    // The plain matrix is sent and checked first, because the transposed setter below writes to
    // the same location.
    unloaded.setMatrix4h(at("m4"), numberedProjection());
    EXPECT_NO_GL_ERROR();

    EXPECT_EQ(uniformInt(program, "i1"), 11);
    EXPECT_EQ(uniformInt(program, "ia[2]"), 7);
    EXPECT_EQ(uniformFloats(program, "f1", 1), std::vector<float>{-0.75f});
    EXPECT_EQ(uniformFloats(program, "fa[1]", 1), std::vector<float>{0.25f});
    EXPECT_EQ(uniformFloats(program, "v2", 2), (std::vector<float>{5, -6}));
    EXPECT_EQ(uniformFloats(program, "v3", 3), (std::vector<float>{7, 8, -9}));
    EXPECT_EQ(uniformFloats(program, "v3a[1]", 3), (std::vector<float>{6, 5, 4}));
    EXPECT_EQ(uniformFloats(program, "v4", 4), (std::vector<float>{1, 0, -1, 2}));
    EXPECT_EQ(uniformFloats(program, "v4a[1]", 4), (std::vector<float>{-5, -6, -7, -8}));
    EXPECT_EQ(uniformFloats(program, "m4", 16), expectedMatrix4(numberedProjection(), false));
    unloaded.setMatrix4Tranposeh(at("m4"), numberedProjection());
    EXPECT_EQ(uniformFloats(program, "m4", 16), expectedMatrix4(numberedProjection(), true));

    // The rotation arrives as three vec3, element c holding column c.
    unloaded.setMatrix3h(at("v3a"), rotation);
    for (int column = 0; column < 3; ++column) {
        const std::string element = "v3a[" + std::to_string(column) + "]";
        // By the numbering above, element 0 should hold 1, 4 and 7, the first entries of the three
        // rows.
        EXPECT_EQ(uniformFloats(program, element, 3),
                  (std::vector<float>{static_cast<float>(rotation(0, column)),
                                      static_cast<float>(rotation(1, column)),
                                      static_cast<float>(rotation(2, column))}))
            << element;
    }
    EXPECT_NO_GL_ERROR();

    // -1 is ignored by GL; a location the program does not have reaches GL and is refused there.
    unloaded.setFloath(-1, 1.0f);
    EXPECT_NO_GL_ERROR();
    unloaded.setFloath(4096, 1.0f);
    // Draining returns the error and also clears the flag; left pending, it would make the last
    // check of this test fail.
    EXPECT_EQ(drainGLErrors(), std::vector<unsigned int>{GL_INVALID_OPERATION});
    EXPECT_TRUE(shader->endUse());
    EXPECT_NO_GL_ERROR();
}

TEST_F(ekHardwareShaderOGLTest, LocationsAreAskedOfTheProgramWhetherLoadedOrNot)
{
    const std::unique_ptr<ekHardwareShaderOGL> shader = loaded(kVertex, kFragment);
    const GLuint program = programOf(*shader);
    EXPECT_EQ(shader->getLocation("tint"), glGetUniformLocation(program, "tint"));
    EXPECT_NE(shader->getLocation("tint"), -1);
    EXPECT_EQ(shader->getLocation("notDeclared"), -1);
    EXPECT_EQ(shader->getAttributeLocation("weight"), -1);
    const std::unique_ptr<ekHardwareShaderOGL> withAttribute = loaded(kAttributeVertex, kFragment);
    const GLint weight = glGetAttribLocation(programOf(*withAttribute), "weight");
    // Without this check, the next comparison would also pass if both sides were -1.
    EXPECT_NE(weight, -1);
    EXPECT_EQ(withAttribute->getAttributeLocation("weight"), weight);
    EXPECT_EQ(withAttribute->getAttributeLocation("notDeclared"), -1);
    EXPECT_NO_GL_ERROR();

    // One variable serves both lookups. It holds the location of offset when the second lookup
    // starts, so the kNoLocation check shows that a failed lookup overwrites it.
    unsigned int handle = 0;
    LogCapture log;
    EXPECT_TRUE(shader->ekGetUniformHandle("offset", handle, L"offset"));
    EXPECT_EQ(static_cast<GLint>(handle), glGetUniformLocation(program, "offset"));
    EXPECT_FALSE(shader->ekGetUniformHandle("notDeclared", handle, L"notDeclared"));
    EXPECT_EQ(handle, ekHardwareShaderOGL::kNoLocation);
    // Exactly one line is expected, so the successful lookup of offset must have logged nothing.
    EXPECT_EQ(log.texts(), std::vector<std::wstring>{missingUniformLine("notDeclared")});
    EXPECT_TRUE(shader->ekGetUniformHandle()) << "the argument-less form does nothing";
    EXPECT_NO_GL_ERROR();
}

TEST_F(ekHardwareShaderOGLTest, EndUseUnbindsTheRememberedTexturesInTheOrderTheyWereBound)
{
    const std::unique_ptr<ekHardwareShaderOGL> shader = loaded(kVertex, kSamplerFragment);
    const GLuint program = programOf(*shader);
    const auto first = texture(L"first", 1);
    const auto kept = texture(L"kept", 2);
    const auto second = texture(L"second", 3);

    ASSERT_TRUE(shader->beginUse());
    // The last argument asks the shader to remember the texture for endUse. The three calls mix
    // remembered and not remembered, and setting by name and by location.
    EXPECT_TRUE(shader->setSampler("s0", first.get(), true));
    EXPECT_TRUE(shader->setSampler("s1", kept.get(), false));
    EXPECT_TRUE(shader->setSampler(glGetUniformLocation(program, "s2"), second.get(), true));
    // Each sampler names the unit its texture was bound at.
    EXPECT_EQ(uniformInt(program, "s0"), 0);
    EXPECT_EQ(uniformInt(program, "s1"), 1);
    EXPECT_EQ(uniformInt(program, "s2"), 2);
    // Three textures were bound at units 0 to 2, so the count is also the next free unit.
    EXPECT_EQ(m_renderer->getTextureUnit(), 3);
    // This leaves unit 2 active in GL before endUse, although the texture remembered first sits on
    // unit 0 and must be unbound there.
    glActiveTexture(GL_TEXTURE2);
    EXPECT_EQ(static_cast<GLuint>(integerState(GL_TEXTURE_BINDING_2D)), second->getTextureId());

    EXPECT_TRUE(shader->endUse());
    EXPECT_EQ(integerState(GL_CURRENT_PROGRAM), 0);
    EXPECT_EQ(m_unbinds, (std::vector<std::wstring>{L"first", L"second"}));
    // Two of the three units were given back. The remaining count of 1 stands for the kept
    // texture, even though that one is bound at unit 1 and not at unit 0.
    EXPECT_EQ(m_renderer->getTextureUnit(), 1);
    glActiveTexture(GL_TEXTURE0);
    // The binding is read from GL for each unit, as the recorded names alone would not show that
    // the right unit was emptied.
    EXPECT_EQ(integerState(GL_TEXTURE_BINDING_2D), 0);
    glActiveTexture(GL_TEXTURE2);
    EXPECT_EQ(integerState(GL_TEXTURE_BINDING_2D), 0);
    // The texture set without remembering stays bound.
    glActiveTexture(GL_TEXTURE1);
    EXPECT_EQ(static_cast<GLuint>(integerState(GL_TEXTURE_BINDING_2D)), kept->getTextureId());

    // Nothing is remembered any more: a second endUse unbinds nothing.
    m_unbinds.clear();
    ASSERT_TRUE(shader->beginUse());
    EXPECT_TRUE(shader->endUse());
    EXPECT_TRUE(m_unbinds.empty());
    // A texture that was not remembered is the caller's to unbind. Doing so brings the renderer's
    // unit count back to 0.
    kept->unbindTexture();
    EXPECT_EQ(m_renderer->getTextureUnit(), 0);
    EXPECT_NO_GL_ERROR();
}

TEST_F(ekHardwareShaderOGLTest, SetSamplerRefusesWithoutBindingAnything)
{
    const std::unique_ptr<ekHardwareShaderOGL> shader = loaded(kVertex, kSamplerFragment);
    const GLuint program = programOf(*shader);
    const auto usable = texture(L"usable", 4);
    // A texture of another class, so the shader cannot take it for an OpenGL one. It is a plain
    // local, and the fixture's list only notes its destruction.
    RecordingTexture notOpenGL(L"not OpenGL", &m_destroyed);
    ekHardwareShaderOGL unloaded(L"unloaded");
    unloaded.setShaders(kVertex, kSamplerFragment, nullptr);

    struct Case {
        const char* label;
        std::function<bool()> set;
    };
    // The second case passes a location that is valid in the loaded program, so the refusal there
    // comes from the unloaded object and not from the location.
    const Case cases[] = {
        {"not loaded, by name", [&] { return unloaded.setSampler("s0", usable.get(), true); }},
        {"not loaded, by location",
         [&] { return unloaded.setSampler(glGetUniformLocation(program, "s0"), usable.get(), true); }},
        {"not an OpenGL texture", [&] { return shader->setSampler("s0", &notOpenGL, true); }},
        {"null texture", [&] { return shader->setSampler("s0", nullptr, true); }},
        {"missing uniform", [&] { return shader->setSampler("notDeclared", usable.get(), true); }},
        {"location -1", [&] { return shader->setSampler(-1, usable.get(), true); }},
    };
    // The loaded program is put in use first, so no case can fail merely because nothing is
    // active.
    ASSERT_TRUE(shader->beginUse());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_FALSE(c.set());
        // The count is checked after each case, so a texture that was bound and then refused would
        // be noticed at once.
        EXPECT_EQ(m_renderer->getTextureUnit(), 0);
        EXPECT_EQ(usable->getTextureUnit(), 0);
    }
    EXPECT_TRUE(shader->endUse());
    // Checked after endUse, which would have unbound a usable texture that had been remembered in
    // spite of the refusal.
    EXPECT_TRUE(m_unbinds.empty());
    EXPECT_NO_GL_ERROR();
}

TEST_F(ekHardwareShaderOGLTest, AtMostEightTexturesAreRememberedAndANinthIsRefusedUnbound)
{
    const std::unique_ptr<ekHardwareShaderOGL> shader = loaded(kVertex, kSamplerFragment);
    const GLuint program = programOf(*shader);
    const GLint location = glGetUniformLocation(program, "s0");
    std::vector<std::unique_ptr<UnbindRecordingTexture>> textures;
    std::vector<std::wstring> names;
    // Ten textures: indices 0 to 7 fill the table, 8 is the one refused, and 9 is bound without
    // being remembered.
    for (int i = 0; i < 10; ++i) {
        names.push_back(L"t" + std::to_wstring(i));
        textures.push_back(texture(names.back(), 10 + i));
    }
    // Cut to the eight that will be remembered, which makes the list the expected unbind order.
    names.resize(8);

    ASSERT_TRUE(shader->beginUse());
    for (int i = 0; i < 8; ++i) {
        // The same sampler is reused each time, since the limit concerns remembered textures and
        // not uniforms. Each call takes the next unit, so the sampler ends at 7.
        EXPECT_TRUE(shader->setSampler(location, textures[i].get(), true));
    }
    LogCapture log;
    EXPECT_FALSE(shader->setSampler(location, textures[8].get(), true));
    // Both overloads meet the same limit, which accounts for the two log lines expected below.
    EXPECT_FALSE(shader->setSampler("s0", textures[8].get(), true));
    EXPECT_EQ(
        log.count(L"Error --> ekHardwareShaderOGL::setSampler(): expected a free slot among the 8 remembered "
                  L"textures, got none"),
        2u);
    // The count is still 8, so the refusal comes before the texture takes a unit.
    EXPECT_EQ(m_renderer->getTextureUnit(), 8);
    EXPECT_EQ(uniformInt(program, "s0"), 7) << "the refused call set nothing";
    // Without remembering, a further texture is still bound.
    EXPECT_TRUE(shader->setSampler(location, textures[9].get(), false));
    // The sampler now names unit 8, the first one after the eight remembered textures.
    EXPECT_EQ(uniformInt(program, "s0"), 8);

    EXPECT_TRUE(shader->endUse());
    EXPECT_EQ(m_unbinds, names);
    // endUse gave back eight units. The ninth belongs to the texture that was not remembered, so
    // the test returns it by hand.
    textures[9]->unbindTexture();
    EXPECT_EQ(m_renderer->getTextureUnit(), 0);

    // endUse emptied the table, so remembering works again.
    m_unbinds.clear();
    ASSERT_TRUE(shader->beginUse());
    // The texture refused earlier is now accepted, so a refusal leaves no lasting mark on it.
    EXPECT_TRUE(shader->setSampler(location, textures[8].get(), true));
    EXPECT_TRUE(shader->endUse());
    EXPECT_EQ(m_unbinds, std::vector<std::wstring>{L"t8"});
    EXPECT_NO_GL_ERROR();
}

TEST_F(ekHardwareShaderOGLTest, SetSamplerWithNoTextureUnitLeftSetsNoInvalidUnit)
{
    const std::unique_ptr<ekHardwareShaderOGL> shader = loaded(kVertex, kSamplerFragment);
    const GLuint program = programOf(*shader);
    const auto refused = texture(L"refused", 5);
    const int limit = m_renderer->getTextureUnitLimit();
    // Units are used up through the renderer's counter alone, with no texture bound, so the test
    // works for whatever limit the context has.
    while (m_renderer->getTextureUnit() < limit) {
        ASSERT_TRUE(m_renderer->incrementActiveTextureUnit());
    }

    ASSERT_TRUE(shader->beginUse());
    EXPECT_FALSE(shader->setSampler("s0", refused.get(), true));
    // A sampler set to the unit the refused texture names would raise GL_INVALID_VALUE.
    EXPECT_NO_GL_ERROR();
    // 0 is the value a sampler has after linking, so the refused call never wrote to it.
    EXPECT_EQ(uniformInt(program, "s0"), 0);
    EXPECT_EQ(m_renderer->getTextureUnit(), limit);
    // Drops anything recorded during the refused call, so that the check below concerns endUse
    // only.
    m_unbinds.clear();
    EXPECT_TRUE(shader->endUse());
    EXPECT_TRUE(m_unbinds.empty()) << "the refused texture was not remembered";
    // The units were taken by hand and no texture holds them, so they have to be given back by
    // hand too.
    while (m_renderer->getTextureUnit() > 0) {
        ASSERT_TRUE(m_renderer->decrementActiveTextureUnit());
    }
    EXPECT_NO_GL_ERROR();
}

TEST_F(ekHardwareShaderOGLTest, ClearDeletesTheObjectsAndALaterLoadBuildsThemAgain)
{
    ekHardwareShaderOGL shader(L"reloaded");
    shader.setShaders(kVertex, kFragment, kGeometry);
    shader.setInputGeometryType(GL_POINTS);
    shader.setOuputGeometryType(GL_POINTS);
    shader.setMaxVerticesOut(1);
    std::wstring errors;
    // ASSERT inside a lambda leaves only the lambda, not the test. The count check on the next
    // line is what stops the test if the load made nothing.
    const std::vector<GLuint> made = objectNamesMadeBy([&] { ASSERT_TRUE(shader.loadShader(errors)); });
    ASSERT_EQ(made.size(), 4u);
    EXPECT_EQ(liveObjectCount(made), 4);
    EXPECT_EQ(attachedShaders(programOf(shader)).size(), 3u);

    EXPECT_TRUE(shader.clear());
    EXPECT_FALSE(shader.isLoaded());
    EXPECT_EQ(liveObjectCount(made), 0);
    // From here a cleared object behaves like one that was never loaded: use and setters answer
    // false, and none of these calls may raise a GL error.
    EXPECT_FALSE(shader.beginUse());
    EXPECT_FALSE(shader.endUse());
    EXPECT_FALSE(shader.setFloat("offset", 1.0f));
    EXPECT_TRUE(shader.clear()) << "clearing a cleared object does nothing more";

    // Reloading compiles the sources of the moment.
    shader.setShaders(kVertex, kFragment, nullptr);
    const std::vector<GLuint> remade = objectNamesMadeBy([&] { ASSERT_TRUE(shader.loadShader(errors)); });
    // Three objects instead of four, because the geometry source was removed in between. The
    // reload did not reuse the earlier stages.
    EXPECT_EQ(remade.size(), 3u);
    EXPECT_EQ(liveObjectCount(remade), 3);
    ASSERT_TRUE(shader.beginUse());
    EXPECT_TRUE(shader.setFloat("offset", 0.5f));
    EXPECT_TRUE(shader.endUse());
    // Checked before the broken program below, which appends to the same string.
    EXPECT_TRUE(errors.empty());
    EXPECT_NO_GL_ERROR();

    // A failed object stays failed through clear.
    ekHardwareShaderOGL failed(L"failed");
    failed.setShaders(kBrokenVertex, kFragment, nullptr);
    EXPECT_FALSE(failed.loadShader(errors));
    // clear answers true even for an object that never loaded, but it resets only the loaded state
    // and not the failure.
    EXPECT_TRUE(failed.clear());
    failed.setShaders(kVertex, kFragment, nullptr);
    EXPECT_FALSE(failed.loadShader(errors));
    EXPECT_NO_GL_ERROR();
}

TEST_F(ekHardwareShaderOGLTest, CopiesShareTheProgramAndTheLastHolderDeletesIt)
{
    auto original = std::make_unique<ekHardwareShaderOGL>(L"original");
    original->setShaders(kVertex, kFragment, nullptr);
    // Not the state a program made this way is expected to be in by itself; it is set so that the
    // copy can be seen to carry the flag over.
    original->setManaged(true);
    std::wstring errors;
    const std::vector<GLuint> made = objectNamesMadeBy([&] { ASSERT_TRUE(original->loadShader(errors)); });
    ASSERT_EQ(made.size(), 3u);
    const GLuint program = programOf(*original);
    // Looked up while the original is alive, to be compared with what the copies answer once it is
    // gone.
    const GLint tint = glGetUniformLocation(program, "tint");

    auto copied = std::make_unique<ekHardwareShaderOGL>(*original);
    EXPECT_EQ(copied->getShaderName(), L"original");
    EXPECT_TRUE(copied->isManaged());
    EXPECT_EQ(copied->getVertexShader(), kVertex);
    // An assigned object gives up its own program, which nothing else holds.
    auto assigned = std::make_unique<ekHardwareShaderOGL>(L"assigned");
    assigned->setShaders(kVertex, kFragment, nullptr);
    // Gives the target of the assignment GL objects of its own, so the test can see them deleted
    // when they are replaced.
    const std::vector<GLuint> own = objectNamesMadeBy([&] { ASSERT_TRUE(assigned->loadShader(errors)); });
    *assigned = *original;
    EXPECT_EQ(liveObjectCount(own), 0);
    EXPECT_EQ(assigned->getShaderName(), L"original");

    // The source goes; both copies still run its program, at the same locations.
    original.reset();
    EXPECT_EQ(liveObjectCount(made), 3);
    for (ekHardwareShaderOGL* copy : {copied.get(), assigned.get()}) {
        EXPECT_TRUE(copy->isLoaded());
        EXPECT_EQ(programOf(*copy), program);
        EXPECT_EQ(copy->getLocation("tint"), tint);
        ASSERT_TRUE(copy->beginUse());
        EXPECT_TRUE(copy->setVector4("tint", QBVector4T<float>(0.5f, 0.25f, 1, 1)));
        EXPECT_TRUE(copy->endUse());
    }
    // Uniform values belong to the program and not to the C++ object, so what one copy sets is
    // also what the other draws with.
    EXPECT_EQ(uniformFloats(program, "tint", 4), (std::vector<float>{0.5f, 0.25f, 1, 1}));

    // Clearing one copy leaves the other running; the last one deletes everything, once.
    EXPECT_TRUE(copied->clear());
    EXPECT_FALSE(copied->isLoaded());
    // clear gives up this copy's share only. The objects stay because the assigned one still holds
    // them.
    EXPECT_EQ(liveObjectCount(made), 3);
    EXPECT_EQ(programOf(*assigned), program);
    copied.reset();
    // The copy was already cleared, so its destructor must not give up a share a second time;
    // doing so would delete the program under the remaining holder.
    EXPECT_EQ(liveObjectCount(made), 3);
    *assigned = *assigned;
    EXPECT_EQ(liveObjectCount(made), 3) << "self-assignment keeps the program";
    assigned.reset();
    EXPECT_EQ(liveObjectCount(made), 0);
    EXPECT_NO_GL_ERROR();
}

TEST_F(ekHardwareShaderOGLTest, CreateShaderMakesAnUnloadedOpenGLProgramAndRegistersItWhenManaged)
{
    // The count is compared with its starting value, so the test does not depend on how many
    // shaders the renderer has already registered.
    const int before = m_renderer->shaderSize();
    // An unmanaged shader belongs to the caller, hence the unique_ptr. The renderer does not list
    // it, as the unchanged count below shows.
    std::unique_ptr<ekHardwareShader> unmanaged(m_renderer->createShader(L"own", false));
    ASSERT_NE(dynamic_cast<ekHardwareShaderOGL*>(unmanaged.get()), nullptr);
    EXPECT_EQ(unmanaged->getShaderName(), L"own");
    EXPECT_FALSE(unmanaged->isManaged());
    EXPECT_FALSE(unmanaged->isLoaded());
    EXPECT_TRUE(unmanaged->getVertexShader().empty());
    EXPECT_EQ(m_renderer->shaderSize(), before);

    // A raw pointer, because the renderer owns a managed shader. Deleting it here would free it
    // twice.
    ekHardwareShader* managed = m_renderer->createShader(L"registered", true);
    ASSERT_NE(managed, nullptr);
    EXPECT_TRUE(managed->isManaged());
    EXPECT_EQ(m_renderer->shaderSize(), before + 1);
    EXPECT_EQ(m_renderer->getShader(L"registered"), managed);
    // It loads like any program; the renderer deletes it, and with it the GL objects.
    managed->setShaders(kVertex, kFragment, nullptr);
    std::wstring errors;
    const std::vector<GLuint> made = objectNamesMadeBy([&] { EXPECT_TRUE(managed->loadShader(errors)); });
    EXPECT_EQ(liveObjectCount(made), 3);
    // The managed pointer dangles after this call. Only the GL names collected earlier may still
    // be used, to check that the objects went with the shader.
    EXPECT_EQ(m_renderer->removeShader(L"registered"), 1);
    EXPECT_EQ(liveObjectCount(made), 0);
    EXPECT_NO_GL_ERROR();
}

} // namespace
} // namespace tessaline::test
