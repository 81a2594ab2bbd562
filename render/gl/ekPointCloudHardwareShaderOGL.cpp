/*
 * Keeps the GL uniform locations of one shader program in member fields, filled from a constant
 * table. ekGetUniformHandles passes this object and the table to lookUpUniforms and returns its
 * result unchanged. The strings must match the names in the shader source letter by letter, since
 * GL finds uniforms by name. The fields are of use only after that call has run on a linked
 * program.
 */
#include "render/gl/UniformTable.h"
#include <tessaline/render/gl/ekPointCloudHardwareShaderOGL.h>

#include <array>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

using Row = UniformRow<ekPointCloudHardwareShaderOGL>;

// In look-up order, which is the order of the log lines of missing uniforms.
constexpr auto kUniforms = std::to_array<Row>({
    {"tex0", &ekPointCloudHardwareShaderOGL::tex0Location},
    {"tex1", &ekPointCloudHardwareShaderOGL::tex1Location},
    {"tex2", &ekPointCloudHardwareShaderOGL::tex2Location},
    {"tex3", &ekPointCloudHardwareShaderOGL::tex3Location},
    {"useLighting", &ekPointCloudHardwareShaderOGL::useLightingLocation},
    {"doubleSided", &ekPointCloudHardwareShaderOGL::doubleSidedLocation},
    {"edgeLighting", &ekPointCloudHardwareShaderOGL::edgeLightingLocation},
    {"edgeLightingMode", &ekPointCloudHardwareShaderOGL::edgeLightingModeLocation},
    {"useLighting2", &ekPointCloudHardwareShaderOGL::useLighting2Location},
    {"doubleSided2", &ekPointCloudHardwareShaderOGL::doubleSided2Location},
    {"edgeLighting2", &ekPointCloudHardwareShaderOGL::edgeLighting2Location},
    {"edgeLightingMode2", &ekPointCloudHardwareShaderOGL::edgeLightingMode2Location},
    {"lightDirection", &ekPointCloudHardwareShaderOGL::lightDirectionLocation},
    {"camPos", &ekPointCloudHardwareShaderOGL::camPosLocation},
    {"invMat", &ekPointCloudHardwareShaderOGL::invMatLocation},
    {"lightColor", &ekPointCloudHardwareShaderOGL::lightColorLocation},
    {"screenDims", &ekPointCloudHardwareShaderOGL::screenDimsLocation},
    {"topColor", &ekPointCloudHardwareShaderOGL::topColorLocation},
    {"botColor", &ekPointCloudHardwareShaderOGL::botColorLocation},
    {"transitionMode", &ekPointCloudHardwareShaderOGL::transitionModeLocation},
    {"interpFactor4VS", &ekPointCloudHardwareShaderOGL::interpFactor4VSLocation},
});
// Goes up by one with each row added for a new field; 20 or 22 rows stop the build.
static_assert(kUniforms.size() == 21, "one row per location field");
// With 21 rows and no field repeated, 21 different fields are filled. The count alone would accept
// tex1Location listed twice and tex2Location left out.
static_assert(namesEachFieldOnce(kUniforms), "a field named twice leaves another one unset");

} // namespace

ekPointCloudHardwareShaderOGL::ekPointCloudHardwareShaderOGL(const std::wstring& name)
    : ekHardwareShaderOGL(name)
{
}

// The copy starts with the source's locations and does no look-up of its own.
ekPointCloudHardwareShaderOGL::ekPointCloudHardwareShaderOGL(const ekPointCloudHardwareShaderOGL& other) =
    default;

ekPointCloudHardwareShaderOGL&
ekPointCloudHardwareShaderOGL::operator=(const ekPointCloudHardwareShaderOGL& other) = default;

ekPointCloudHardwareShaderOGL::~ekPointCloudHardwareShaderOGL() = default;

bool ekPointCloudHardwareShaderOGL::ekGetUniformHandles()
{
    return lookUpUniforms(*this, kUniforms);
}

} // namespace Marvane::Tessaline::SDK::Engine
