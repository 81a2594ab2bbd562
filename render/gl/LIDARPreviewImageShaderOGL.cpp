/*
 * Fills the shader's uniform location fields from a compile-time table that pairs each uniform
 * name with a pointer to the member it belongs in. ekGetUniformHandles hands the object and that
 * table to lookUpUniforms and returns its answer.
 */
#include "render/gl/UniformTable.h"
#include <tessaline/render/gl/LIDARPreviewImageShaderOGL.h>

#include <array>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

using Row = UniformRow<LIDARPreviewImageShaderOGL>;

// In look-up order, which is the order of the log lines of missing uniforms.
constexpr auto kUniforms = std::to_array<Row>({
    {"normalLookUpTable", &LIDARPreviewImageShaderOGL::normalLookUpTableLocation},
    {"hasNormals", &LIDARPreviewImageShaderOGL::hasNormalsLocation},
    {"normalMatrixData", &LIDARPreviewImageShaderOGL::normalMatrixDataLocation},
    {"objectTransform", &LIDARPreviewImageShaderOGL::objectTransformLocation},
    {"pointSize", &LIDARPreviewImageShaderOGL::pointSizeLocation},
    {"lowerLeftOffset", &LIDARPreviewImageShaderOGL::lowerLeftOffsetLocation},
});
// A new uniform takes both a new row and a new count here, or the build stops.
static_assert(kUniforms.size() == 6, "one row per location field");
static_assert(namesEachFieldOnce(kUniforms), "a field named twice leaves another one unset");

} // namespace

// Only the name is passed on; the location fields wait for ekGetUniformHandles.
LIDARPreviewImageShaderOGL::LIDARPreviewImageShaderOGL(const std::wstring& name) : ekHardwareShaderOGL(name)
{
}

LIDARPreviewImageShaderOGL::LIDARPreviewImageShaderOGL(const LIDARPreviewImageShaderOGL& other) = default;

LIDARPreviewImageShaderOGL&
LIDARPreviewImageShaderOGL::operator=(const LIDARPreviewImageShaderOGL& other) = default;

LIDARPreviewImageShaderOGL::~LIDARPreviewImageShaderOGL() = default;

bool LIDARPreviewImageShaderOGL::ekGetUniformHandles()
{
    return lookUpUniforms(*this, kUniforms);
}

} // namespace Marvane::Tessaline::SDK::Engine
