#pragma once

// A light in a cone along its direction, which follows the light's rotation at each updateAll,
// with inner and outer cone angles (degrees) for the host's lighting pass. Drawn while visible:
// its icon and a marker one direction length long.

#include <tessaline/Export.h>
#include <tessaline/core/ekLightBase.h>

#include <common/QBVector3T.h>

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API ekSpotLight : public ekLightBase {
public:
    // The base on `renderer`, inner angle 35, outer angle 45, direction (0, 0, -1), class name
    // "ekSpotLight", program "ekSpotShader".
    explicit ekSpotLight(ekHardwareRenderer* renderer);
    ~ekSpotLight() override;

    // While visible: the icon facing the camera and a line from the light along its direction in
    // the node colour (width 2); selected, the icon's outline in white; then 1. Hidden (or without
    // a camera or renderer): nothing, 0.
    int onDrawViewport(const ekCamera* camera, ekHardwareRenderer* renderer, int mode) override;
    // Draws nothing: 1.
    int onDrawRender(const ekCamera* camera, ekHardwareRenderer* renderer, int mode) override;
    // A spot light on the same renderer (owned by the caller), copied by copyFrom.
    ekSceneNode* onCopy() override;
    // The transform rebuilt; the direction := the transform's turn of (0, 0, -1), replacing what
    // setDirection stored.
    void updateAll() override;
    int onIlluminateDeferred(const ekCamera* camera, ekRenderTarget* target) override;
    int onIlluminateForward(const ekCamera* camera, int pass, unsigned long long flags) override;

    float getInnerAngle() const { return m_innerAngle; }
    void setInnerAngle(float degrees) { m_innerAngle = degrees; }
    float getOuterAngle() const { return m_outerAngle; }
    void setOuterAngle(float degrees) { m_outerAngle = degrees; }
    const QBVector3T<float>& getDirection() const { return m_direction; }
    void setDirection(const QBVector3T<float>& direction) { m_direction = direction; }

protected:
    // The base's copy, then the node colour, the name with "_Copy" appended, the position at the
    // source's translation (through setPosition), the direction, both angles and the pass
    // settings once more.
    void copyFrom(const ekSpotLight& source);

private:
    float m_innerAngle = 35.0f;
    float m_outerAngle = 45.0f;
    QBVector3T<float> m_direction{0.0f, 0.0f, -1.0f};
};

} // namespace Marvane::Tessaline::SDK::Engine
