#pragma once

// A named material record that the renderer can create and own (ekHardwareRenderer::
// createMaterial). It carries only its name: no drawing path reads material parameters.

#include <tessaline/Export.h>

#include <string>

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API ekMaterial {
public:
    explicit ekMaterial(const std::wstring& name);

    const std::wstring& getMaterialName() const { return m_name; }
    void setMaterialName(const std::wstring& name) { m_name = name; }

private:
    std::wstring m_name;
};

} // namespace Marvane::Tessaline::SDK::Engine
