#pragma once

// A headless OpenGL context for tests, benchmarks and the sample host: EGL on Mesa's surfaceless
// platform, OpenGL 3.3 asked for in the compatibility profile (fixed-function matrices, client
// arrays), with GLEW's entry points loaded. The engine never links this library; a host hands
// the context to the renderer as its rendering-context handle.
//
// A surfaceless context has no default framebuffer and its viewport starts at 0 x 0: draw into
// a framebuffer object and set the viewport first.
//
// Threads: each thread may make its own contexts and use them at the same time as other threads
// use theirs; a context is current on one thread at a time. Every context of the process shares
// one EGL display, opened on first use and never terminated (terminating it while the driver
// still holds allocations makes leak checkers report them). A thread that made contexts current
// calls releaseThread before it exits.

#include <string>

namespace HeadlessGL {

// GLEW's results: 0 is GLEW_OK; 4 is GLEW_ERROR_NO_GLX_DISPLAY, which Debian's GLX-built GLEW
// returns under EGL after it has loaded every OpenGL entry point (its GLX part finds no
// display). Both count as success; every other code is a failure.
constexpr unsigned int kGlewOk = 0;
constexpr unsigned int kGlewErrorNoGlxDisplay = 4;
bool isGlewResultAcceptable(unsigned int glewResult);

class Context {
public:
    // Creates a context, sharing objects with `share` when it is not null, and makes it current
    // on the calling thread. The first context of the process loads GLEW. On any failure ok() is
    // false and error() tells which step failed; the context is then unusable. Success requires
    // an acceptable GLEW result, OpenGL 3.3 entry points and "(Compatibility Profile)" in
    // GL_VERSION.
    explicit Context(const Context* share = nullptr);
    // Releases the context from the calling thread when it is current there and destroys it.
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    bool ok() const { return m_ok; }
    const std::string& error() const { return m_error; }

    // Makes the context current on the calling thread (it must not be current on another).
    bool makeCurrent();
    // Leaves the calling thread without a current context.
    static bool releaseCurrent();
    // Releases the calling thread's EGL state; for threads other than the main one, before exit.
    static void releaseThread();

    // The EGLContext, for the renderer's rendering-context handle (static_cast it to HGLRC).
    void* nativeContext() const { return m_context; }
    // What the context reported when it was made: GL_VERSION, GL_RENDERER, and the result of the
    // process's one glewInit call.
    const std::string& glVersion() const { return m_glVersion; }
    const std::string& glRenderer() const { return m_glRenderer; }
    unsigned int glewResult() const { return m_glewResult; }

private:
    void* m_context = nullptr;
    bool m_ok = false;
    std::string m_error;
    std::string m_glVersion;
    std::string m_glRenderer;
    unsigned int m_glewResult = 0;
};

} // namespace HeadlessGL
