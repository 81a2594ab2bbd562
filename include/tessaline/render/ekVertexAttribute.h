#pragma once

// One generic vertex attribute for ekHardwareRenderer::drawPrimitive: the arguments of one
// glVertexAttribPointer call on client memory. The renderer enables the attribute array for the
// draw call and disables it afterwards; the caller's program supplies the index
// (ekHardwareShader::getAttributeLocation).

#include <tessaline/Export.h>

#include <cstdint>

namespace Marvane::Tessaline::SDK::Engine {

struct TESSALINE_ENGINE_API ekVertexAttribute {
    // Attribute location in the program in use.
    std::uint32_t index = 0;
    // Components per vertex (1 to 4).
    int componentCount = 0;
    // OpenGL data type of one component (ekRenderConstants: typeFloat, typeUnsignedByte, ...).
    std::uint32_t componentType = 0;
    // Bytes from one vertex's attribute to the next; 0 means tightly packed.
    int strideBytes = 0;
    // Integer components mapped to [0, 1] (unsigned) or [-1, 1] (signed).
    bool normalized = false;
    // Client memory holding the first vertex's attribute; read in place during the draw call.
    const void* data = nullptr;
};

} // namespace Marvane::Tessaline::SDK::Engine
