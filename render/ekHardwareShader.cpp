/*
 * Stores a shader's name and its vertex, fragment and geometry sources; nothing is compiled here.
 */
#include <tessaline/render/ekHardwareShader.h>

namespace Marvane::Tessaline::SDK::Engine {

ekHardwareShader::ekHardwareShader() = default;

ekHardwareShader::ekHardwareShader(const std::wstring& name) : m_name(name)
{
}

ekHardwareShader::ekHardwareShader(const ekHardwareShader& other) = default;

ekHardwareShader& ekHardwareShader::operator=(const ekHardwareShader& other) = default;

ekHardwareShader::~ekHardwareShader() = default;

// A null source is stored as empty text, so a caller without a geometry stage can pass null for
// it.
bool ekHardwareShader::setShaders(const char* vertex, const char* fragment, const char* geometry)
{
    m_vertexSource = vertex != nullptr ? vertex : "";
    m_fragmentSource = fragment != nullptr ? fragment : "";
    m_geometrySource = geometry != nullptr ? geometry : "";
    return true;
}

} // namespace Marvane::Tessaline::SDK::Engine
