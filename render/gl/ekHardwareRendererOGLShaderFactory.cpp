// The OpenGL renderer's factory of shader programs.

#include <tessaline/render/gl/ekHardwareRendererOGL.h>
#include <tessaline/render/gl/ekHardwareShaderOGL.h>

namespace Marvane::Tessaline::SDK::Engine {

ekHardwareShader* ekHardwareRendererOGL::createShader(const std::wstring& name, bool manage)
{
    // A program without sources: nothing is compiled until the caller sets its sources and loads
    // it, so making one never fails.
    auto* shader = new ekHardwareShaderOGL(name);
    if (manage) {
        shader->setManaged(true);
        addShader(shader);
    }
    return shader;
}

} // namespace Marvane::Tessaline::SDK::Engine
