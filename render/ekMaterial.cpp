/*
 * Constructs a material from its name and does nothing more.
 */
#include <tessaline/render/ekMaterial.h>

namespace Marvane::Tessaline::SDK::Engine {

ekMaterial::ekMaterial(const std::wstring& name) : m_name(name)
{
}

} // namespace Marvane::Tessaline::SDK::Engine
