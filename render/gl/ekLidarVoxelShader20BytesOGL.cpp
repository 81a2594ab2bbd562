/*
 * Ties the uniform names of one shader program to the fields that keep their GL locations. A table
 * pairs each name with a pointer to a member, and ekGetUniformHandles hands the object and the
 * table to lookUpUniforms, which does the look-up. Locations belong to a linked program, so the
 * call has to come after linking, and again after a relink. Two compile-time checks guard the
 * table against a wrong row count and a repeated field.
 */
#include "render/gl/UniformTable.h"
#include <tessaline/render/gl/ekLidarVoxelShader20BytesOGL.h>

#include <array>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

using Row = UniformRow<ekLidarVoxelShader20BytesOGL>;

// In look-up order, which is the order of the log lines of missing uniforms.
constexpr auto kUniforms = std::to_array<Row>({
    {"normalLookUpTable", &ekLidarVoxelShader20BytesOGL::normalLookUpTableLocation},
    {"hasNormals", &ekLidarVoxelShader20BytesOGL::hasNormalsLocation},
    {"highLightLimitBox", &ekLidarVoxelShader20BytesOGL::highLightLimitBoxLocation},
    {"gradientTexture", &ekLidarVoxelShader20BytesOGL::gradientTextureLocation},
    {"limitBoxZHeight", &ekLidarVoxelShader20BytesOGL::limitBoxZHeightLocation},
    {"pointCloudColorType", &ekLidarVoxelShader20BytesOGL::pointCloudColorTypeLocation},
    {"colorDisplayType4Trans", &ekLidarVoxelShader20BytesOGL::colorDisplayType4TransLocation},
    {"colorDisplayAddressingMode", &ekLidarVoxelShader20BytesOGL::colorDisplayAddressingModeLocation},
    {"minHeightZ", &ekLidarVoxelShader20BytesOGL::minHeightZLocation},
    {"maxHeightZ", &ekLidarVoxelShader20BytesOGL::maxHeightZLocation},
    {"minClipHeightZ", &ekLidarVoxelShader20BytesOGL::minClipHeightZLocation},
    {"maxClipHeightZ", &ekLidarVoxelShader20BytesOGL::maxClipHeightZLocation},
    {"minClipIntensity", &ekLidarVoxelShader20BytesOGL::minClipIntensityLocation},
    {"maxClipIntensity", &ekLidarVoxelShader20BytesOGL::maxClipIntensityLocation},
    {"layerInformation", &ekLidarVoxelShader20BytesOGL::layerInformationLocation},
    {"limitBoxPlanes", &ekLidarVoxelShader20BytesOGL::limitBoxPlanesLocation},
    {"useLimitBox", &ekLidarVoxelShader20BytesOGL::useLimitBoxLocation},
    {"lowerLeftOffset", &ekLidarVoxelShader20BytesOGL::lowerLeftOffsetLocation},
    {"normalMatrixData", &ekLidarVoxelShader20BytesOGL::normalMatrixDataLocation},
    {"objectTransform", &ekLidarVoxelShader20BytesOGL::objectTransformLocation},
    {"pointSize", &ekLidarVoxelShader20BytesOGL::pointSizeLocation},
    {"layerInfoATIFix", &ekLidarVoxelShader20BytesOGL::layerInfoATIFixLocation},
    {"nodeColor", &ekLidarVoxelShader20BytesOGL::nodeColorLocation},
    {"lidarClassification", &ekLidarVoxelShader20BytesOGL::lidarClassificationLocation},
    {"showLidarClassification", &ekLidarVoxelShader20BytesOGL::showLidarClassificationLocation},
    {"layerProperties", &ekLidarVoxelShader20BytesOGL::layerPropertiesLocation},
    {"layerHoverSelected", &ekLidarVoxelShader20BytesOGL::layerHoverSelectedLocation},
    {"mouseHovered", &ekLidarVoxelShader20BytesOGL::mouseHoveredLocation},
    {"parentLayerIndex", &ekLidarVoxelShader20BytesOGL::parentLayerIndexLocation},
    {"parentIsInTempSelection", &ekLidarVoxelShader20BytesOGL::parentIsInTempSelectionLocation},
});
// A new location field needs its row and a higher number here. The check counts rows only: a field
// added to the class without a row still compiles, and this table never sets it.
static_assert(kUniforms.size() == 30, "one row per location field");
// Two rows pointing at one field would keep the count at 30 while the second location replaced the
// first. This stops the build instead, for example after a row is copied and only its name is
// edited.
static_assert(namesEachFieldOnce(kUniforms), "a field named twice leaves another one unset");

} // namespace

ekLidarVoxelShader20BytesOGL::ekLidarVoxelShader20BytesOGL(const std::wstring& name)
    : ekHardwareShaderOGL(name)
{
}

// Copies the stored locations as they are, without a new look-up, so they hold only for the
// program they were read from.
ekLidarVoxelShader20BytesOGL::ekLidarVoxelShader20BytesOGL(const ekLidarVoxelShader20BytesOGL& other) =
    default;

ekLidarVoxelShader20BytesOGL&
ekLidarVoxelShader20BytesOGL::operator=(const ekLidarVoxelShader20BytesOGL& other) = default;

ekLidarVoxelShader20BytesOGL::~ekLidarVoxelShader20BytesOGL() = default;

bool ekLidarVoxelShader20BytesOGL::ekGetUniformHandles()
{
    return lookUpUniforms(*this, kUniforms);
}

} // namespace Marvane::Tessaline::SDK::Engine
