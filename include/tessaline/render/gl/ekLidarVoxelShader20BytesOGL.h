#pragma once

// The program "LIDAR Shader 20 Bytes" (lidar points from 20-byte records) with the locations of
// its uniforms, looked up once after the program linked so that the point drawing sets uniforms
// by location. Beside the terrestrial program's uniforms it has the classification colours and
// their switch, and no point-scale or viewport-size uniforms.

#include <tessaline/Export.h>
#include <tessaline/render/gl/ekHardwareShaderOGL.h>

#include <string>

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API ekLidarVoxelShader20BytesOGL : public ekHardwareShaderOGL {
public:
    // Every location kNoLocation until ekGetUniformHandles runs.
    explicit ekLidarVoxelShader20BytesOGL(const std::wstring& name);
    // The program part as ekHardwareShaderOGL copies it, then every location.
    ekLidarVoxelShader20BytesOGL(const ekLidarVoxelShader20BytesOGL& other);
    ekLidarVoxelShader20BytesOGL& operator=(const ekLidarVoxelShader20BytesOGL& other);
    ~ekLidarVoxelShader20BytesOGL() override;

    // Looks up every uniform below in a fixed order, going on after a miss (each miss logged, its
    // location kNoLocation); true when all were found. For a program that loaded.
    bool ekGetUniformHandles();

    // Uniform locations as glGetUniformLocation answered them (element 0 of an array), set by
    // the drawing code through the location setters.
    unsigned int normalLookUpTableLocation = kNoLocation;
    unsigned int hasNormalsLocation = kNoLocation;
    unsigned int highLightLimitBoxLocation = kNoLocation;
    unsigned int gradientTextureLocation = kNoLocation;
    unsigned int limitBoxZHeightLocation = kNoLocation;
    unsigned int pointCloudColorTypeLocation = kNoLocation;
    unsigned int colorDisplayType4TransLocation = kNoLocation;
    unsigned int colorDisplayAddressingModeLocation = kNoLocation;
    unsigned int minHeightZLocation = kNoLocation;
    unsigned int maxHeightZLocation = kNoLocation;
    unsigned int minClipHeightZLocation = kNoLocation;
    unsigned int maxClipHeightZLocation = kNoLocation;
    unsigned int minClipIntensityLocation = kNoLocation;
    unsigned int maxClipIntensityLocation = kNoLocation;
    unsigned int layerInformationLocation = kNoLocation;
    unsigned int layerPropertiesLocation = kNoLocation;
    unsigned int layerHoverSelectedLocation = kNoLocation;
    unsigned int limitBoxPlanesLocation = kNoLocation;
    unsigned int useLimitBoxLocation = kNoLocation;
    unsigned int lowerLeftOffsetLocation = kNoLocation;
    unsigned int normalMatrixDataLocation = kNoLocation;
    unsigned int objectTransformLocation = kNoLocation;
    unsigned int pointSizeLocation = kNoLocation;
    unsigned int layerInfoATIFixLocation = kNoLocation;
    unsigned int nodeColorLocation = kNoLocation;
    unsigned int lidarClassificationLocation = kNoLocation;
    unsigned int showLidarClassificationLocation = kNoLocation;
    unsigned int mouseHoveredLocation = kNoLocation;
    unsigned int parentLayerIndexLocation = kNoLocation;
    unsigned int parentIsInTempSelectionLocation = kNoLocation;
};

} // namespace Marvane::Tessaline::SDK::Engine
