/*
 * Builds OpenGL contexts that are current without any surface. The constructor runs a fixed chain:
 * shared display, API binding, context creation, making it current, and only then GLEW and the
 * version strings, because those need a current context. The first step that fails records its
 * message and returns with m_ok still false. The display and the GLEW result are set up once per
 * process and then read by every context.
 */
#include <headless_gl/HeadlessGL.h>

// Without X11 types: eglplatform.h would otherwise include Xlib, whose `Time` typedef collides
// with the utility library's Time namespace in the translation units of our users.
#define EGL_NO_X11
// GLEW must precede every OpenGL header; EGL's headers include none.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glew.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace HeadlessGL {

namespace {

// eglGetError gives the status of the thread's latest EGL call and resets it, so this has to run
// directly after the failing call, before any other EGL call.
std::string eglErrorText(const char* step)
{
    char code[16];
    std::snprintf(code, sizeof code, "0x%04X", static_cast<unsigned int>(eglGetError()));
    return std::string(step) + " failed (EGL error " + code + ")";
}

// The process's one display on the surfaceless platform, opened on first use; never terminated.
struct DisplayState {
    // Stays EGL_NO_DISPLAY until every step of openDisplay has succeeded, so callers test this one
    // field; when it is unset, error says why.
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLConfig config = nullptr;
    std::string error;
};

DisplayState openDisplay()
{
    DisplayState state;
    const auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr) {
        state.error = "eglGetPlatformDisplayEXT is not available";
        return state;
    }
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) {
        state.error = eglErrorText("eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA)");
        return state;
    }
    EGLint major = 0;
    EGLint minor = 0;
    if (eglInitialize(display, &major, &minor) != EGL_TRUE) {
        state.error = eglErrorText("eglInitialize");
        return state;
    }
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE,
                                       EGL_PBUFFER_BIT,
                                       EGL_RENDERABLE_TYPE,
                                       EGL_OPENGL_BIT,
                                       EGL_RED_SIZE,
                                       8,
                                       EGL_GREEN_SIZE,
                                       8,
                                       EGL_BLUE_SIZE,
                                       8,
                                       EGL_NONE};
    EGLint configCount = 0;
    // eglChooseConfig also returns EGL_TRUE when no configuration matches, hence the separate test
    // of the count.
    if (eglChooseConfig(display, configAttributes, &state.config, 1, &configCount) != EGL_TRUE ||
        configCount < 1) {
        state.error = eglErrorText("eglChooseConfig");
        return state;
    }
    state.display = display;
    return state;
}

const DisplayState& sharedDisplay()
{
    // The language runs this initialiser once, with other threads waiting for it, so no lock is
    // needed. A failed opening is kept as well: later calls get the same error and no new attempt.
    static const DisplayState state = openDisplay();
    return state;
}

// GLEW's function pointers and version flags are process globals that stay valid for every
// context and thread (libglvnd dispatches per context), so glewInit runs once, on the thread of
// the first context, under this lock.
std::mutex g_glewMutex;
// A flag of its own, since g_glewResult starts at 0, which is also GLEW's success code. It is set
// after a failed glewInit too, so every later context reports that same failure.
bool g_glewLoaded = false;
unsigned int g_glewResult = 0;

unsigned int loadGlewOnce()
{
    std::lock_guard<std::mutex> lock(g_glewMutex);
    if (!g_glewLoaded) {
        g_glewResult = glewInit();
        g_glewLoaded = true;
    }
    return g_glewResult;
}

std::string glString(GLenum name)
{
    const GLubyte* text = glGetString(name);
    // glGetString returns null on an error, and a std::string must not be built from null.
    return text != nullptr ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

} // namespace

bool isGlewResultAcceptable(unsigned int glewResult)
{
    return glewResult == kGlewOk || glewResult == kGlewErrorNoGlxDisplay;
}

static_assert(kGlewOk == GLEW_OK && kGlewErrorNoGlxDisplay == GLEW_ERROR_NO_GLX_DISPLAY,
              "the codes named in the header are GLEW's");

Context::Context(const Context* share)
{
    const DisplayState& display = sharedDisplay();
    if (display.display == EGL_NO_DISPLAY) {
        m_error = display.error;
        return;
    }
    // The bound API is per thread.
    if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) {
        m_error = eglErrorText("eglBindAPI(EGL_OPENGL_API)");
        return;
    }
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                        3,
                                        EGL_CONTEXT_MINOR_VERSION,
                                        3,
                                        EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                        EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                                        EGL_NONE};
    // A share context whose own creation failed holds null, which equals EGL_NO_CONTEXT, so the
    // new context then shares with nothing.
    EGLContext shareContext = share != nullptr ? static_cast<EGLContext>(share->m_context) : EGL_NO_CONTEXT;
    EGLContext context = eglCreateContext(display.display, display.config, shareContext, contextAttributes);
    if (context == EGL_NO_CONTEXT) {
        m_error = eglErrorText("eglCreateContext (OpenGL 3.3 compatibility profile)");
        return;
    }
    // Stored before the remaining steps: makeCurrent reads it, and since a failing step returns
    // normally instead of throwing, the destructor still runs and destroys the context.
    m_context = context;
    if (!makeCurrent()) {
        m_error = eglErrorText("eglMakeCurrent");
        return;
    }

    m_glewResult = loadGlewOnce();
    if (!isGlewResultAcceptable(m_glewResult)) {
        m_error = "glewInit failed with code " + std::to_string(m_glewResult);
        return;
    }
    // Reads a flag that glewInit fills in, so it means nothing before loadGlewOnce has run.
    if (!GLEW_VERSION_3_3) {
        m_error = "the context lacks the OpenGL 3.3 entry points";
        return;
    }
    m_glVersion = glString(GL_VERSION);
    m_glRenderer = glString(GL_RENDERER);
    // The strings are stored before this test, so glVersion() and glRenderer() still tell what the
    // driver offered when the profile is refused.
    if (m_glVersion.find("(Compatibility Profile)") == std::string::npos) {
        m_error = "GL_VERSION \"" + m_glVersion + "\" is not a compatibility profile";
        return;
    }
    m_ok = true;
}

// Only the calling thread's binding can be undone here. If the context is still current on another
// thread, EGL puts off the real destruction until it is released there. A non-null m_context
// implies that the display was opened.
Context::~Context()
{
    if (m_context == nullptr) {
        return;
    }
    EGLDisplay display = sharedDisplay().display;
    if (eglGetCurrentContext() == static_cast<EGLContext>(m_context)) {
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    eglDestroyContext(display, static_cast<EGLContext>(m_context));
}

// Fails only on a missing context or a refusal by EGL; it doesn't look at m_ok, as the constructor
// calls it before that is set.
bool Context::makeCurrent()
{
    if (m_context == nullptr) {
        return false;
    }
    return eglMakeCurrent(sharedDisplay().display, EGL_NO_SURFACE, EGL_NO_SURFACE,
                          static_cast<EGLContext>(m_context)) == EGL_TRUE;
}

bool Context::releaseCurrent()
{
    EGLDisplay display = sharedDisplay().display;
    if (display == EGL_NO_DISPLAY) {
        return false;
    }
    return eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT) == EGL_TRUE;
}

void Context::releaseThread()
{
    // This also resets the thread's bound API to EGL's default; a Context built later on the
    // thread binds OpenGL again.
    eglReleaseThread();
}

} // namespace HeadlessGL
