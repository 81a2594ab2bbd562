/*
 * Stores the uniform locations of one shader program, under the same names as in
 * ekPointCloudHardwareShaderOGL plus specularShiness. The class does not derive from that one, so
 * a uniform added for both needs a field and a row in each. The constant table lists name and
 * member, and ekGetUniformHandles gives it to lookUpUniforms together with this object. The
 * constructors here look nothing up, so that call must follow the linking of the program.
 */
#include "render/gl/UniformTable.h"
#include <tessaline/render/gl/ekPointCloudPhongHardwareShaderOGL.h>

#include <array>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

using Row = UniformRow<ekPointCloudPhongHardwareShaderOGL>;

// In look-up order, which is the order of the log lines of missing uniforms.
constexpr auto kUniforms = std::to_array<Row>({
    {"tex0", &ekPointCloudPhongHardwareShaderOGL::tex0Location},
    {"tex1", &ekPointCloudPhongHardwareShaderOGL::tex1Location},
    {"tex2", &ekPointCloudPhongHardwareShaderOGL::tex2Location},
    {"tex3", &ekPointCloudPhongHardwareShaderOGL::tex3Location},
    {"useLighting", &ekPointCloudPhongHardwareShaderOGL::useLightingLocation},
    {"specularShiness", &ekPointCloudPhongHardwareShaderOGL::specularShinessLocation},
    {"doubleSided", &ekPointCloudPhongHardwareShaderOGL::doubleSidedLocation},
    {"edgeLighting", &ekPointCloudPhongHardwareShaderOGL::edgeLightingLocation},
    {"edgeLightingMode", &ekPointCloudPhongHardwareShaderOGL::edgeLightingModeLocation},
    {"useLighting2", &ekPointCloudPhongHardwareShaderOGL::useLighting2Location},
    {"doubleSided2", &ekPointCloudPhongHardwareShaderOGL::doubleSided2Location},
    {"edgeLighting2", &ekPointCloudPhongHardwareShaderOGL::edgeLighting2Location},
    {"edgeLightingMode2", &ekPointCloudPhongHardwareShaderOGL::edgeLightingMode2Location},
    {"lightDirection", &ekPointCloudPhongHardwareShaderOGL::lightDirectionLocation},
    {"camPos", &ekPointCloudPhongHardwareShaderOGL::camPosLocation},
    {"invMat", &ekPointCloudPhongHardwareShaderOGL::invMatLocation},
    {"lightColor", &ekPointCloudPhongHardwareShaderOGL::lightColorLocation},
    {"transitionMode", &ekPointCloudPhongHardwareShaderOGL::transitionModeLocation},
    {"interpFactor4VS", &ekPointCloudPhongHardwareShaderOGL::interpFactor4VSLocation},
    {"screenDims", &ekPointCloudPhongHardwareShaderOGL::screenDimsLocation},
    {"topColor", &ekPointCloudPhongHardwareShaderOGL::topColorLocation},
    {"botColor", &ekPointCloudPhongHardwareShaderOGL::botColorLocation},
});
// Counts rows, not fields, so the number is raised by hand along with the row of a new location
// field.
static_assert(kUniforms.size() == 22, "one row per location field");
// Compares the members, not the names: a "topColor" row pointing at botColorLocation, next to the
// real botColor row, fails here.
static_assert(namesEachFieldOnce(kUniforms), "a field named twice leaves another one unset");

} // namespace

ekPointCloudPhongHardwareShaderOGL::ekPointCloudPhongHardwareShaderOGL(const std::wstring& name)
    : ekHardwareShaderOGL(name)
{
}

// Locations are copied by value and stay tied to the program they were read from.
ekPointCloudPhongHardwareShaderOGL::ekPointCloudPhongHardwareShaderOGL(
    const ekPointCloudPhongHardwareShaderOGL& other) = default;

ekPointCloudPhongHardwareShaderOGL&
ekPointCloudPhongHardwareShaderOGL::operator=(const ekPointCloudPhongHardwareShaderOGL& other) = default;

ekPointCloudPhongHardwareShaderOGL::~ekPointCloudPhongHardwareShaderOGL() = default;

bool ekPointCloudPhongHardwareShaderOGL::ekGetUniformHandles()
{
    return lookUpUniforms(*this, kUniforms);
}

} // namespace Marvane::Tessaline::SDK::Engine
