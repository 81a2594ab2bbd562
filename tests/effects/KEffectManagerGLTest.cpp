// The effect registry on the headless context: which effects each recorded version gets, names
// compared exactly, a second registration, a failing row with its driver log, ownership, and the
// base class's compile, link and log steps.

#include "effects/internal/EffectRegistration.h"
#include "render/gl/GL.h"
#include "support/GLTestContext.h"
#include "support/LogCapture.h"
#include <tessaline/effects/KEffect.h>
#include <tessaline/effects/KEffectManager.h>
#include <tessaline/effects/KTextEffect.h>

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;

// Exercises an effect manager in two ways: through its built-in registration, checked by looking
// up the names listed here, and through short tables of rows whose factories build a tiny probe
// effect. The probe counts its live instances, so a test can tell from the count whether a
// rejected effect was deleted or never made, and the fixture demands zero once the test body's
// managers are gone. The remaining tests drive a probe directly through program creation, shader
// stages, linking and use. Captured log text shows which failures report something and which stay
// silent.
const std::vector<std::wstring> kAlwaysRegistered = {L"IST",
                                                     L"MirrorBallPanoBoard",
                                                     L"MirrorBallPanoBoardFrame",
                                                     L"MirrorBallGlowBalloon",
                                                     L"MirrorBallHighlight",
                                                     L"TexturedQuad",
                                                     L"HTexturedQuad",
                                                     L"Text"};
// Registered only when the recorded version is 3.3 or higher, which raises the expected total from
// 8 to 10.
const std::vector<std::wstring> kLineEffects = {L"AATHICKLINEEFFECT", L"AATHICKSTIPPLELINEEFFECT"};

// The input name has to match the one bindAttributeLocation() passes; the link test reads that
// location back as 0.
const char kVertexSource[] = "#version 130\n"
                             "in vec3 vertexIn;\n"
                             "void main() { gl_Position = vec4(vertexIn, 1.0); }\n";
const char kFragmentSource[] = "#version 130\n"
                               "void main() { gl_FragColor = vec4(1.0); }\n";
// The missing semicolon makes compilation fail, so a probe given this source cannot initialise.
// Several tests use that to prove that init() was, or was not, reached.
const char kBrokenFragmentSource[] = "#version 130\n"
                                     "void main() { gl_FragColor = vec4(1.0) }\n";

// A small effect of the test's own, counting how many of its kind are alive.
class ProbeEffect : public KEffect {
public:
    // Keeps the pointer and not a copy, so the source text must outlive the effect; the constants
    // above do.
    explicit ProbeEffect(const char* fragment = kFragmentSource) : m_fragment(fragment) { ++alive; }
    ~ProbeEffect() override { --alive; }

    bool init() override { return addShaders(kVertexSource, m_fragment, nullptr); }
    // A bound location takes effect only at the next link, so this has to run after the program
    // exists and before it is linked.
    void bindAttributeLocation() override { glBindAttribLocation(getProgram(), 0, "vertexIn"); }

    using KEffect::linkShaderProgram;

    // One count shared by every probe, raised in the constructor and lowered in the destructor. A
    // leak leaves it above zero and a double delete can push it below.
    static inline int alive = 0;

private:
    const char* m_fragment;
};

// Hands out a raw pointer that the caller must own; in the row tests registerRows() or the manager
// deletes it.
KEffect* makeProbe()
{
    return new ProbeEffect();
}

KEffect* makeBrokenProbe()
{
    return new ProbeEffect(kBrokenFragmentSource);
}

class KEffectManagerGLTest : public GLTest {
protected:
    void TearDown() override
    {
        // Managers and probes are locals of the test bodies, so they are already destroyed when
        // this runs.
        EXPECT_EQ(ProbeEffect::alive, 0) << "every effect is deleted once";
        // The count is static and outlives the fixture, so without the reset one leak would also
        // fail the tests that follow.
        ProbeEffect::alive = 0;
        GLTest::TearDown();
    }
};

// Looks up just the ten known names, so the result runs from 0 to 10 and an effect under another
// name is not counted.
int registeredCount(const KEffectManager& manager)
{
    int count = 0;
    for (const auto* names : {&kAlwaysRegistered, &kLineEffects}) {
        for (const std::wstring& name : *names) {
            count += manager.getEffect(name) != nullptr ? 1 : 0;
        }
    }
    return count;
}

TEST_F(KEffectManagerGLTest, TheRecordedVersionDecidesWhetherTheLineEffectsExist)
{
    // The pairs around 3.3 show that the major number decides first: 2.9 is refused although 9
    // exceeds 3, and 4.0 is accepted although 0 is below 3.
    const struct {
        int major;
        int minor;
        bool setVersion;
        bool lines;
    } cases[] = {{0, 0, false, false}, {3, 2, true, false}, {2, 9, true, false},
                 {3, 3, true, true},   {4, 0, true, true},  {4, 5, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.major << "." << c.minor << (c.setVersion ? "" : " (never set)"));
        KEffectManager manager;
        // Starting at -1 proves that the zeros checked below were written by getOpenGLVersion()
        // and are not leftovers.
        int major = -1;
        int minor = -1;
        manager.getOpenGLVersion(major, minor);
        EXPECT_EQ(major, 0);
        EXPECT_EQ(minor, 0);
        if (c.setVersion) {
            manager.setOpenGLVersion(c.major, c.minor);
        }
        manager.getOpenGLVersion(major, minor);
        EXPECT_EQ(major, c.major);
        EXPECT_EQ(minor, c.minor);
        ASSERT_TRUE(manager.initEffects());
        EXPECT_EQ(registeredCount(manager), c.lines ? 10 : 8);
        for (const std::wstring& name : kAlwaysRegistered) {
            EXPECT_NE(manager.getEffect(name), nullptr);
        }
        for (const std::wstring& name : kLineEffects) {
            EXPECT_EQ(manager.getEffect(name) != nullptr, c.lines);
        }
    }
}

TEST_F(KEffectManagerGLTest, ASecondRegistrationKeepsEveryEffect)
{
    KEffectManager manager;
    manager.setOpenGLVersion(4, 5);
    ASSERT_TRUE(manager.initEffects());
    // Both the pointer and the program name are remembered. An equal pointer alone would not
    // reveal an effect that was initialised again, since a repeated init() gives the probe a new
    // program.
    std::vector<KEffect*> first;
    std::vector<unsigned int> programs;
    for (const auto* names : {&kAlwaysRegistered, &kLineEffects}) {
        for (const std::wstring& name : *names) {
            first.push_back(manager.getEffect(name));
            programs.push_back(first.back()->getProgram());
        }
    }
    ASSERT_TRUE(manager.initEffects());
    std::size_t i = 0;
    for (const auto* names : {&kAlwaysRegistered, &kLineEffects}) {
        for (const std::wstring& name : *names) {
            EXPECT_EQ(manager.getEffect(name), first[i]);
            EXPECT_EQ(manager.getEffect(name)->getProgram(), programs[i]);
            ++i;
        }
    }
}

TEST_F(KEffectManagerGLTest, NamesAreComparedExactly)
{
    KEffectManager manager;
    ASSERT_TRUE(manager.initEffects());
    EXPECT_EQ(manager.getEffect(L"text"), nullptr);
    EXPECT_EQ(manager.getEffect(L"Text "), nullptr);
    EXPECT_EQ(manager.getEffect(L""), nullptr);
    EXPECT_NE(dynamic_cast<KTextEffect*>(manager.getEffect(L"Text")), nullptr);
}

TEST_F(KEffectManagerGLTest, AFailingRowEndsTheWalkAndItsDriverLogReachesTheDebugOutput)
{
    // The two numbers in a row are the lowest major and minor version it needs. With 0, 0 the rows
    // also qualify for this manager, whose version was never set.
    const std::array<EffectCatalogueRow, 3> rows = {{
        {L"Before", &makeProbe, 0, 0},
        {L"Broken", &makeBrokenProbe, 0, 0},
        {L"After", &makeProbe, 0, 0},
    }};
    LogCapture log;
    KEffectManager manager;
    EXPECT_FALSE(EffectRegistration::registerRows(manager, rows));
    EXPECT_NE(manager.getEffect(L"Before"), nullptr);
    EXPECT_EQ(manager.getEffect(L"Broken"), nullptr);
    EXPECT_EQ(manager.getEffect(L"After"), nullptr);
    // The manager is still alive here, so the one remaining probe is the one registered as
    // "Before".
    EXPECT_EQ(ProbeEffect::alive, 1) << "the broken effect is deleted, the later one never made";

    // The driver's own text, untouched, as the one message of the walk.
    const std::vector<std::wstring> texts = log.texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find(L"error"), std::wstring::npos) << std::string(texts[0].begin(), texts[0].end());
    EXPECT_NE(texts[0].find(L"0:"), std::wstring::npos);
}

TEST_F(KEffectManagerGLTest, RowsAboveTheRecordedVersionAreSkipped)
{
    // "Future" would fail if it were built, so a true result proves it was skipped before its
    // init(). "Exact" needs 3.3 on a 3.3 manager, which shows that the limit is inclusive.
    const std::array<EffectCatalogueRow, 3> rows = {{
        {L"Old", &makeProbe, 2, 0},
        {L"Future", &makeBrokenProbe, 9, 9},
        {L"Exact", &makeProbe, 3, 3},
    }};
    KEffectManager manager;
    manager.setOpenGLVersion(3, 3);
    EXPECT_TRUE(EffectRegistration::registerRows(manager, rows));
    EXPECT_NE(manager.getEffect(L"Old"), nullptr);
    EXPECT_EQ(manager.getEffect(L"Future"), nullptr);
    EXPECT_NE(manager.getEffect(L"Exact"), nullptr);
    // The available version comes first and the required one second: 4.0 reaches 3.3, while 3.2
    // does not.
    EXPECT_TRUE(EffectRegistration::versionReaches(4, 0, 3, 3));
    EXPECT_FALSE(EffectRegistration::versionReaches(3, 2, 3, 3));
}

TEST_F(KEffectManagerGLTest, ADuplicateNameKeepsTheFirstEffectAndDeletesTheNewOne)
{
    // The second row uses the broken factory. Had the duplicate been initialised, the walk would
    // have returned false, so success shows that the name is checked first.
    const std::array<EffectCatalogueRow, 2> rows = {{
        {L"Probe", &makeProbe, 0, 0},
        {L"Probe", &makeBrokenProbe, 0, 0},
    }};
    KEffectManager manager;
    ASSERT_TRUE(EffectRegistration::registerRows(manager, rows)) << "the duplicate is not initialised";
    EXPECT_EQ(ProbeEffect::alive, 1);
}

TEST_F(KEffectManagerGLTest, DestroyingTheManagerDeletesEveryProgram)
{
    // Declared outside the inner block because the names are needed after the manager is gone.
    std::vector<unsigned int> programs;
    {
        KEffectManager manager;
        manager.setOpenGLVersion(3, 3);
        ASSERT_TRUE(manager.initEffects());
        for (const auto* names : {&kAlwaysRegistered, &kLineEffects}) {
            for (const std::wstring& name : *names) {
                programs.push_back(manager.getEffect(name)->getProgram());
                // Confirms the name is live now, so that GL_FALSE after the block means a deletion
                // and not a name that was never valid.
                EXPECT_EQ(glIsProgram(programs.back()), GL_TRUE);
            }
        }
    }
    for (unsigned int program : programs) {
        // OpenGL postpones deleting a program that is still current, so this also requires that
        // none of them was left in use.
        EXPECT_EQ(glIsProgram(program), GL_FALSE) << program;
    }
}

TEST_F(KEffectManagerGLTest, AnEmptyInfoLogWritesNothing)
{
    ProbeEffect effect;
    ASSERT_TRUE(effect.createShaderProgram());
    ASSERT_TRUE(effect.addVertexShader(kVertexSource));
    GLint attached[2] = {0, 0};
    GLsizei count = 0;
    // Room for two names although one is expected, so a second attached shader would show up in
    // the count.
    glGetAttachedShaders(effect.getProgram(), 2, &count, reinterpret_cast<GLuint*>(attached));
    ASSERT_EQ(count, 1);
    GLint length = -1;
    glGetShaderiv(static_cast<GLuint>(attached[0]), GL_INFO_LOG_LENGTH, &length);
    ASSERT_EQ(length, 0) << "a shader that compiled cleanly has no log on this driver";
    // Capture starts after the compile, so only what outputShaderError() writes can appear in it.
    LogCapture log;
    effect.outputShaderError(attached[0]);
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(KEffectManagerGLTest, StagesNeedAProgramAndASource)
{
    LogCapture log;
    ProbeEffect effect;
    EXPECT_FALSE(effect.addVertexShader(kVertexSource));
    EXPECT_FALSE(effect.linkShaderProgram());
    EXPECT_FALSE(effect.validateShaderProgram());
    ASSERT_TRUE(effect.createShaderProgram());
    // The program exists by now, so the null source is the only reason left for the refusal.
    EXPECT_FALSE(effect.addFragmentShader(nullptr));
    // Four calls failed but two messages are expected: linking and validating without a program
    // return false silently, while adding a stage names what was missing.
    EXPECT_EQ(log.texts(), (std::vector<std::wstring>{
                               L"Error --> KEffect::addVertexShader(): expected a program, got none",
                               L"Error --> KEffect::addFragmentShader(): expected a source text, got null"}));
}

TEST_F(KEffectManagerGLTest, InitLinksAValidProgramThatBeginAndEndMakeCurrent)
{
    ProbeEffect effect;
    ASSERT_TRUE(effect.init());
    EXPECT_TRUE(effect.validateShaderProgram());
    EXPECT_EQ(glGetAttribLocation(effect.getProgram(), "vertexIn"), 0);
    effect.beginEffect();
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(static_cast<unsigned int>(current), effect.getProgram());
    effect.endEffect();
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, 0);

    // Initialising again replaces the program and releases the old one.
    const unsigned int first = effect.getProgram();
    ASSERT_TRUE(effect.init());
    EXPECT_NE(effect.getProgram(), first);
    EXPECT_EQ(glIsProgram(first), GL_FALSE);
}

} // namespace
} // namespace tessaline::test
