#pragma once

// The program "Voxel Shader 12BYTES offset" (terrestrial points from 12-byte records, plain or
// splat variant) with the locations of its uniforms, looked up once after the program linked so
// that the point drawing sets uniforms by location. The plain variant has no "pointScaleOrtho",
// "pointScalePersp" and "viewportSize", the splat variant no "pointSize": their locations stay
// kNoLocation, which OpenGL ignores, so drawing goes on without them.

#include <tessaline/Export.h>
#include <tessaline/render/gl/ekHardwareShaderOGL.h>

#include <string>

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API ekVoxelShader12BYTESoffsetHardwareShaderOGL : public ekHardwareShaderOGL {
public:
    // Every location kNoLocation until ekGetUniformHandles runs.
    explicit ekVoxelShader12BYTESoffsetHardwareShaderOGL(const std::wstring& name);
    // The program part as ekHardwareShaderOGL copies it, then every location.
    ekVoxelShader12BYTESoffsetHardwareShaderOGL(const ekVoxelShader12BYTESoffsetHardwareShaderOGL& other);
    ekVoxelShader12BYTESoffsetHardwareShaderOGL&
    operator=(const ekVoxelShader12BYTESoffsetHardwareShaderOGL& other);
    ~ekVoxelShader12BYTESoffsetHardwareShaderOGL() override;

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
    unsigned int viewportSizeLocation = kNoLocation;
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
    unsigned int pointScaleOrthoLocation = kNoLocation;
    unsigned int pointScalePerspLocation = kNoLocation;
    unsigned int normalMatrixDataLocation = kNoLocation;
    unsigned int objectTransformLocation = kNoLocation;
    unsigned int pointSizeLocation = kNoLocation;
    unsigned int layerInfoATIFixLocation = kNoLocation;
    unsigned int nodeColorLocation = kNoLocation;
    unsigned int mouseHoveredLocation = kNoLocation;
    unsigned int parentLayerIndexLocation = kNoLocation;
    unsigned int parentIsInTempSelectionLocation = kNoLocation;
};

} // namespace Marvane::Tessaline::SDK::Engine
