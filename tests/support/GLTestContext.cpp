#include "support/GLTestContext.h"

#include "render/gl/GL.h"

#include <cstdio>

namespace tessaline::test {

HeadlessGL::Context& sharedGLContext()
{
    // Reachable until exit on purpose: destroying the context or terminating the display at exit
    // would only add work, and terminating makes the driver's allocations show up as leaks.
    static HeadlessGL::Context* context = new HeadlessGL::Context();
    return *context;
}

std::vector<unsigned int> drainGLErrors()
{
    std::vector<unsigned int> codes;
    // Bounded: without a current context glGetError may keep answering an error.
    for (int i = 0; i < 64; ++i) {
        const GLenum code = glGetError();
        if (code == GL_NO_ERROR) {
            break;
        }
        codes.push_back(code);
    }
    return codes;
}

std::string describeGLErrors(const std::vector<unsigned int>& codes)
{
    std::string text;
    for (unsigned int code : codes) {
        char number[16];
        std::snprintf(number, sizeof number, "0x%04X", code);
        const GLubyte* name = gluErrorString(code);
        if (!text.empty()) {
            text += ", ";
        }
        text +=
            std::string(number) + " (" + (name != nullptr ? reinterpret_cast<const char*>(name) : "?") + ")";
    }
    return text;
}

void GLTest::SetUp()
{
    HeadlessGL::Context& context = sharedGLContext();
    ASSERT_TRUE(context.ok()) << "no headless GL context: " << context.error();
    ASSERT_TRUE(context.makeCurrent());
    drainGLErrors();
    // Every test starts from the state the previous one found: the server and client attribute
    // stacks and both matrix stacks are pushed here and popped in TearDown.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    m_stateSaved = true;
}

void GLTest::TearDown()
{
    EXPECT_NO_GL_ERROR();
    if (m_stateSaved) {
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        glPopClientAttrib();
        glPopAttrib();
        m_stateSaved = false;
        EXPECT_NO_GL_ERROR();
    }
}

} // namespace tessaline::test
