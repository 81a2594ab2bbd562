/*
 * Implements a point light that shows itself as an icon in the viewport, while its render and
 * illumination hooks do nothing and return 0. Copies are made by onCopy, which builds a light on
 * the same renderer and fills it through copyFrom.
 */
#include <tessaline/core/ekCamera.h>
#include <tessaline/core/ekPointLight.h>

namespace Marvane::Tessaline::SDK::Engine {

ekPointLight::ekPointLight(ekHardwareRenderer* renderer) : ekLightBase(renderer)
{
    setNodeClassName(L"ekPointLight");
    setShader(findShader(L"ekOmniShader"));
}

ekPointLight::~ekPointLight() = default;

// Returns 0 even after drawing the icon. The null checks must come first because both pointers are
// dereferenced for drawIconQuad.
int ekPointLight::onDrawViewport(const ekCamera* camera, ekHardwareRenderer* renderer, int)
{
    if (camera == nullptr || renderer == nullptr || !isVisible()) {
        return 0;
    }
    QBVector3T<float> corners[4];
    drawIconQuad(*camera, *renderer, corners);
    return 0;
}

int ekPointLight::onDrawRender(const ekCamera*, ekHardwareRenderer*, int)
{
    return 0;
}

ekSceneNode* ekPointLight::onCopy()
{
    auto* copy = new ekPointLight(getHardwareRenderer());
    copy->copyFrom(*this);
    return copy;
}

int ekPointLight::onIlluminateDeferred(const ekCamera*, ekRenderTarget*)
{
    return 0;
}

int ekPointLight::onIlluminateForward(const ekCamera*, int, unsigned long long)
{
    return 0;
}

void ekPointLight::copyFrom(const ekPointLight& source)
{
    // The base copy runs first so that the values set below have the last word.
    ekLightBase::copyFrom(source);
    setNodeColor(source.getNodeColor());
    setNodeName(source.getNodeName() + L"_Copy");
    setPosition(source.getTranslation());
    m_radius = source.m_radius;
    copyPassSettings(source);
}

} // namespace Marvane::Tessaline::SDK::Engine
