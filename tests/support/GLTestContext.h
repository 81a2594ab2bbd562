#pragma once

// The headless OpenGL context of a GL test executable: one per process, made on first use on the
// main thread and kept until the process ends (never terminated, so leak checkers stay quiet).
// GL tests derive from GLTest, whose SetUp makes the context current, drains errors left by
// earlier tests and saves the GL state (attribute and matrix stacks), and whose TearDown expects
// no new GL error and restores that state, so tests run in one process do not see each other's
// state. Objects a test creates are its own to delete. (The current colour is not reliably
// restored by Mesa's glPopAttrib: set it where it matters.)
//
// Each test case runs in a process of its own under ctest, so parallel runs never share a
// context; the test presets (and the test main, for runs by hand) set MESA_SHADER_CACHE_DISABLE
// and LP_NUM_THREADS so that parallel processes neither share a shader cache nor oversubscribe.

#include <headless_gl/HeadlessGL.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessaline::test {

// The shared context; check ok() (GLTest::SetUp does).
HeadlessGL::Context& sharedGLContext();

// Takes every pending GL error (at most a few dozen; a driver keeps one flag per kind) and
// answers their codes in the order glGetError gave them.
std::vector<unsigned int> drainGLErrors();
// "0x0500 (invalid enumerant), ..." for a failure message.
std::string describeGLErrors(const std::vector<unsigned int>& codes);

class GLTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

private:
    bool m_stateSaved = false;
};

} // namespace tessaline::test

// Expects that no GL error is pending, and takes the pending ones so the next check starts clean.
#define EXPECT_NO_GL_ERROR()                                                                                 \
    do {                                                                                                     \
        const std::vector<unsigned int> tessalineGlErrors = ::tessaline::test::drainGLErrors();              \
        EXPECT_TRUE(tessalineGlErrors.empty())                                                               \
            << "pending GL errors: " << ::tessaline::test::describeGLErrors(tessalineGlErrors);              \
    } while (false)
