/*
 * Maps six uniform names to location fields of TerrestrialPreviewImageShaderOGL with a table
 * checked while compiling. The rows hold pointers to members, not addresses, so
 * ekGetUniformHandles can use the same table for any instance by passing *this to lookUpUniforms,
 * whose result it returns.
 */
#include "render/gl/UniformTable.h"
#include <tessaline/render/gl/TerrestrialPreviewImageShaderOGL.h>

#include <array>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

using Row = UniformRow<TerrestrialPreviewImageShaderOGL>;

// In look-up order, which is the order of the log lines of missing uniforms.
constexpr auto kUniforms = std::to_array<Row>({
    {"normalLookUpTable", &TerrestrialPreviewImageShaderOGL::normalLookUpTableLocation},
    {"hasNormals", &TerrestrialPreviewImageShaderOGL::hasNormalsLocation},
    {"normalMatrixData", &TerrestrialPreviewImageShaderOGL::normalMatrixDataLocation},
    {"objectTransform", &TerrestrialPreviewImageShaderOGL::objectTransformLocation},
    {"pointSize", &TerrestrialPreviewImageShaderOGL::pointSizeLocation},
    {"lowerLeftOffset", &TerrestrialPreviewImageShaderOGL::lowerLeftOffsetLocation},
});
static_assert(kUniforms.size() == 6, "one row per location field");
// The count alone would miss a copied row whose field was left unchanged: six rows could then fill
// only five fields.
static_assert(namesEachFieldOnce(kUniforms), "a field named twice leaves another one unset");

} // namespace

TerrestrialPreviewImageShaderOGL::TerrestrialPreviewImageShaderOGL(const std::wstring& name)
    : ekHardwareShaderOGL(name)
{
}

// The defaulted copy adds no uniform look-up of its own.
TerrestrialPreviewImageShaderOGL::TerrestrialPreviewImageShaderOGL(
    const TerrestrialPreviewImageShaderOGL& other) = default;

TerrestrialPreviewImageShaderOGL&
TerrestrialPreviewImageShaderOGL::operator=(const TerrestrialPreviewImageShaderOGL& other) = default;

TerrestrialPreviewImageShaderOGL::~TerrestrialPreviewImageShaderOGL() = default;

bool TerrestrialPreviewImageShaderOGL::ekGetUniformHandles()
{
    return lookUpUniforms(*this, kUniforms);
}

} // namespace Marvane::Tessaline::SDK::Engine
