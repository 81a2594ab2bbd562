#pragma once

// The program "LIDAR Preview Image" (lidar points drawn into preview images) with the locations
// of its six uniforms, looked up once after the program linked. Its table and look-up are those
// of TerrestrialPreviewImageShaderOGL.

#include <tessaline/Export.h>
#include <tessaline/render/gl/ekHardwareShaderOGL.h>

#include <string>

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API LIDARPreviewImageShaderOGL : public ekHardwareShaderOGL {
public:
    // Every location kNoLocation until ekGetUniformHandles runs.
    explicit LIDARPreviewImageShaderOGL(const std::wstring& name);
    // The program part as ekHardwareShaderOGL copies it, then every location.
    LIDARPreviewImageShaderOGL(const LIDARPreviewImageShaderOGL& other);
    LIDARPreviewImageShaderOGL& operator=(const LIDARPreviewImageShaderOGL& other);
    ~LIDARPreviewImageShaderOGL() override;

    // Looks up every uniform below in a fixed order, going on after a miss (each miss logged, its
    // location kNoLocation); true when all were found. For a program that loaded.
    bool ekGetUniformHandles();

    // Uniform locations as glGetUniformLocation answered them (element 0 of an array), set by
    // the drawing code through the location setters.
    unsigned int normalLookUpTableLocation = kNoLocation;
    unsigned int hasNormalsLocation = kNoLocation;
    unsigned int normalMatrixDataLocation = kNoLocation;
    unsigned int objectTransformLocation = kNoLocation;
    unsigned int pointSizeLocation = kNoLocation;
    unsigned int lowerLeftOffsetLocation = kNoLocation;
};

} // namespace Marvane::Tessaline::SDK::Engine
