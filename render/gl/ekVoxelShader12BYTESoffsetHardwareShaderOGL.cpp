/*
 * Fills the uniform-location fields of one OpenGL shader class from a table built at compile time.
 * Each row pairs a uniform's name with a pointer to the member that receives its location, so
 * ekGetUniformHandles needs no code per uniform: it passes the object and the table to
 * lookUpUniforms. The constructor only forwards the name to the base class and looks up nothing,
 * so the location fields depend on ekGetUniformHandles having run. A new uniform needs a field in
 * the class, a row here and a higher row count in the assertion below the table.
 */
#include "render/gl/UniformTable.h"
#include <tessaline/render/gl/ekVoxelShader12BYTESoffsetHardwareShaderOGL.h>

#include <array>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

using Row = UniformRow<ekVoxelShader12BYTESoffsetHardwareShaderOGL>;

// In look-up order, which is the order of the log lines of missing uniforms.
constexpr auto kUniforms = std::to_array<Row>({
    {"normalLookUpTable", &ekVoxelShader12BYTESoffsetHardwareShaderOGL::normalLookUpTableLocation},
    {"hasNormals", &ekVoxelShader12BYTESoffsetHardwareShaderOGL::hasNormalsLocation},
    {"highLightLimitBox", &ekVoxelShader12BYTESoffsetHardwareShaderOGL::highLightLimitBoxLocation},
    {"gradientTexture", &ekVoxelShader12BYTESoffsetHardwareShaderOGL::gradientTextureLocation},
    {"limitBoxZHeight", &ekVoxelShader12BYTESoffsetHardwareShaderOGL::limitBoxZHeightLocation},
    {"pointCloudColorType", &ekVoxelShader12BYTESoffsetHardwareShaderOGL::pointCloudColorTypeLocation},
    {"colorDisplayType4Trans", &ekVoxelShader12BYTESoffsetHardwareShaderOGL::colorDisplayType4TransLocation},
    {"colorDisplayAddressingMode",
     &ekVoxelShader12BYTESoffsetHardwareShaderOGL::colorDisplayAddressingModeLocation},
    {"minHeightZ", &ekVoxelShader12BYTESoffsetHardwareShaderOGL::minHeightZLocation},
    {"maxHeightZ", &ekVoxelShader12BYTESoffsetHardwareShaderOGL::maxHeightZLocation},
    {"minClipHeightZ", &ekVoxelShader12BYTESoffsetHardwareShaderOGL::minClipHeightZLocation},
    {"maxClipHeightZ", &ekVoxelShader12BYTESoffsetHardwareShaderOGL::maxClipHeightZLocation},
    {"minClipIntensity", &ekVoxelShader12BYTESoffsetHardwareShaderOGL::minClipIntensityLocation},
    {"maxClipIntensity", &ekVoxelShader12BYTESoffsetHardwareShaderOGL::maxClipIntensityLocation},
    {"layerInformation", &ekVoxelShader12BYTESoffsetHardwareShaderOGL::layerInformationLocation},
    {"limitBoxPlanes", &ekVoxelShader12BYTESoffsetHardwareShaderOGL::limitBoxPlanesLocation},
    {"useLimitBox", &ekVoxelShader12BYTESoffsetHardwareShaderOGL::useLimitBoxLocation},
    {"lowerLeftOffset", &ekVoxelShader12BYTESoffsetHardwareShaderOGL::lowerLeftOffsetLocation},
    {"pointScaleOrtho", &ekVoxelShader12BYTESoffsetHardwareShaderOGL::pointScaleOrthoLocation},
    {"pointScalePersp", &ekVoxelShader12BYTESoffsetHardwareShaderOGL::pointScalePerspLocation},
    {"normalMatrixData", &ekVoxelShader12BYTESoffsetHardwareShaderOGL::normalMatrixDataLocation},
    {"objectTransform", &ekVoxelShader12BYTESoffsetHardwareShaderOGL::objectTransformLocation},
    {"pointSize", &ekVoxelShader12BYTESoffsetHardwareShaderOGL::pointSizeLocation},
    {"viewportSize", &ekVoxelShader12BYTESoffsetHardwareShaderOGL::viewportSizeLocation},
    {"layerInfoATIFix", &ekVoxelShader12BYTESoffsetHardwareShaderOGL::layerInfoATIFixLocation},
    {"nodeColor", &ekVoxelShader12BYTESoffsetHardwareShaderOGL::nodeColorLocation},
    {"layerProperties", &ekVoxelShader12BYTESoffsetHardwareShaderOGL::layerPropertiesLocation},
    {"layerHoverSelected", &ekVoxelShader12BYTESoffsetHardwareShaderOGL::layerHoverSelectedLocation},
    {"mouseHovered", &ekVoxelShader12BYTESoffsetHardwareShaderOGL::mouseHoveredLocation},
    {"parentLayerIndex", &ekVoxelShader12BYTESoffsetHardwareShaderOGL::parentLayerIndexLocation},
    {"parentIsInTempSelection",
     &ekVoxelShader12BYTESoffsetHardwareShaderOGL::parentIsInTempSelectionLocation},
});
// Catches a row that was dropped or added without a matching change to the class. The number is
// written by hand, so it has to move together with the location fields.
static_assert(kUniforms.size() == 31, "one row per location field");
// The count alone would accept a copied row whose member pointer was not changed: 31 rows could
// then cover just 30 fields. Together the two checks leave no field without a row.
static_assert(namesEachFieldOnce(kUniforms), "a field named twice leaves another one unset");

} // namespace

ekVoxelShader12BYTESoffsetHardwareShaderOGL::ekVoxelShader12BYTESoffsetHardwareShaderOGL(
    const std::wstring& name)
    : ekHardwareShaderOGL(name)
{
}

// Copies member by member, the locations included. A uniform location has meaning only for the
// program it was queried from, so copied values hold only while the copy uses that same program.
ekVoxelShader12BYTESoffsetHardwareShaderOGL::ekVoxelShader12BYTESoffsetHardwareShaderOGL(
    const ekVoxelShader12BYTESoffsetHardwareShaderOGL& other) = default;

ekVoxelShader12BYTESoffsetHardwareShaderOGL& ekVoxelShader12BYTESoffsetHardwareShaderOGL::operator=(
    const ekVoxelShader12BYTESoffsetHardwareShaderOGL& other) = default;

// Locations are not GL objects, so this class has nothing of its own to delete for them.
ekVoxelShader12BYTESoffsetHardwareShaderOGL::~ekVoxelShader12BYTESoffsetHardwareShaderOGL() = default;

// Passes on the result of lookUpUniforms unchanged. Locations can change when a program is linked
// again, so a relink calls for another look-up.
bool ekVoxelShader12BYTESoffsetHardwareShaderOGL::ekGetUniformHandles()
{
    return lookUpUniforms(*this, kUniforms);
}

} // namespace Marvane::Tessaline::SDK::Engine
