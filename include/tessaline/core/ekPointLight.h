#pragma once

// A light that shines in every direction from its position, with a radius of reach for the host's
// lighting pass. Drawn as its icon only, and only while visible.

#include <tessaline/Export.h>
#include <tessaline/core/ekLightBase.h>

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API ekPointLight : public ekLightBase {
public:
    // The base on `renderer`, radius 2, class name "ekPointLight", program "ekOmniShader".
    explicit ekPointLight(ekHardwareRenderer* renderer);
    ~ekPointLight() override;

    // While visible, the icon facing the camera. Answers 0 either way (and draws nothing without a
    // camera or renderer).
    int onDrawViewport(const ekCamera* camera, ekHardwareRenderer* renderer, int mode) override;
    // Draws nothing: 0.
    int onDrawRender(const ekCamera* camera, ekHardwareRenderer* renderer, int mode) override;
    // A point light on the same renderer (owned by the caller), copied by copyFrom.
    ekSceneNode* onCopy() override;
    int onIlluminateDeferred(const ekCamera* camera, ekRenderTarget* target) override;
    int onIlluminateForward(const ekCamera* camera, int pass, unsigned long long flags) override;

    float getRadius() const { return m_radius; }
    void setRadius(float radius) { m_radius = radius; }

protected:
    // The base's copy, then the node colour, the name with "_Copy" appended, the position at the
    // source's translation (through setPosition), the radius and the pass settings once more.
    void copyFrom(const ekPointLight& source);

private:
    float m_radius = 2.0f;
};

} // namespace Marvane::Tessaline::SDK::Engine
