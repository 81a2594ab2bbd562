#pragma once

// The program "point cloud shader" (the screen-space lighting pass over the deferred point
// buffers) with the locations of its uniforms, looked up once after the program linked.

#include <tessaline/Export.h>
#include <tessaline/render/gl/ekHardwareShaderOGL.h>

#include <string>

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API ekPointCloudHardwareShaderOGL : public ekHardwareShaderOGL {
public:
    // Every location kNoLocation until ekGetUniformHandles runs.
    explicit ekPointCloudHardwareShaderOGL(const std::wstring& name);
    // The program part as ekHardwareShaderOGL copies it, then every location.
    ekPointCloudHardwareShaderOGL(const ekPointCloudHardwareShaderOGL& other);
    ekPointCloudHardwareShaderOGL& operator=(const ekPointCloudHardwareShaderOGL& other);
    ~ekPointCloudHardwareShaderOGL() override;

    // Looks up every uniform below in a fixed order, going on after a miss (each miss logged, its
    // location kNoLocation); true when all were found. For a program that loaded.
    bool ekGetUniformHandles();

    // Uniform locations as glGetUniformLocation answered them (element 0 of an array), set by
    // the drawing code through the location setters.
    unsigned int tex0Location = kNoLocation;
    unsigned int tex1Location = kNoLocation;
    unsigned int tex2Location = kNoLocation;
    unsigned int tex3Location = kNoLocation;
    unsigned int useLightingLocation = kNoLocation;
    unsigned int doubleSidedLocation = kNoLocation;
    unsigned int edgeLightingLocation = kNoLocation;
    unsigned int edgeLightingModeLocation = kNoLocation;
    unsigned int useLighting2Location = kNoLocation;
    unsigned int doubleSided2Location = kNoLocation;
    unsigned int edgeLighting2Location = kNoLocation;
    unsigned int edgeLightingMode2Location = kNoLocation;
    unsigned int lightDirectionLocation = kNoLocation;
    unsigned int camPosLocation = kNoLocation;
    unsigned int invMatLocation = kNoLocation;
    unsigned int lightColorLocation = kNoLocation;
    unsigned int botColorLocation = kNoLocation;
    unsigned int topColorLocation = kNoLocation;
    unsigned int screenDimsLocation = kNoLocation;
    unsigned int transitionModeLocation = kNoLocation;
    unsigned int interpFactor4VSLocation = kNoLocation;
};

} // namespace Marvane::Tessaline::SDK::Engine
