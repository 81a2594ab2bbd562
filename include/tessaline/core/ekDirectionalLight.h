#pragma once

// A light from one direction, which follows the light's rotation at each updateAll. Drawn always,
// hidden or not: its icon and a marker three direction lengths long.

#include <tessaline/Export.h>
#include <tessaline/core/ekLightBase.h>

#include <common/QBVector3T.h>

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API ekDirectionalLight : public ekLightBase {
public:
    // The base on `renderer`, direction (0, 0, -1), class name "ekDirectionalLight", program
    // "ekDirShader", then setPosition((0, 0, 0)) once more.
    explicit ekDirectionalLight(ekHardwareRenderer* renderer);
    ~ekDirectionalLight() override;

    // The icon facing the camera and a line from the light along three direction lengths in the
    // node colour (width 1); selected, the icon's outline in white. Answers 1 (0, drawing nothing,
    // without a camera or renderer).
    int onDrawViewport(const ekCamera* camera, ekHardwareRenderer* renderer, int mode) override;
    // Draws nothing: 0.
    int onDrawRender(const ekCamera* camera, ekHardwareRenderer* renderer, int mode) override;
    // A directional light on the same renderer (owned by the caller), copied by copyFrom.
    ekSceneNode* onCopy() override;
    // The transform rebuilt; the direction := the transform's turn of (0, 0, -1), replacing what
    // setDirection stored.
    void updateAll() override;
    int onIlluminateDeferred(const ekCamera* camera, ekRenderTarget* target) override;
    int onIlluminateForward(const ekCamera* camera, int pass, unsigned long long flags) override;

    const QBVector3T<float>& getDirection() const { return m_direction; }
    void setDirection(const QBVector3T<float>& direction) { m_direction = direction; }

protected:
    // The base's copy, then the node colour, the name with "_Copy" appended, the position at the
    // source's translation (through setPosition), the direction and the pass settings once more.
    void copyFrom(const ekDirectionalLight& source);

private:
    QBVector3T<float> m_direction{0.0f, 0.0f, -1.0f};
};

} // namespace Marvane::Tessaline::SDK::Engine
