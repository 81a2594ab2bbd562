/*
 * Shows a spot light in the viewport as an icon with a direction marker, plus an outline when it
 * is selected. The direction is derived from the node's transform in updateAll and read back when
 * drawing. The render and illumination hooks draw nothing here and just return fixed values.
 */
#include <tessaline/core/ekCamera.h>
#include <tessaline/core/ekSpotLight.h>

namespace Marvane::Tessaline::SDK::Engine {

ekSpotLight::ekSpotLight(ekHardwareRenderer* renderer) : ekLightBase(renderer)
{
    setNodeClassName(L"ekSpotLight");
    setShader(findShader(L"ekSpotShader"));
}

ekSpotLight::~ekSpotLight() = default;

int ekSpotLight::onDrawViewport(const ekCamera* camera, ekHardwareRenderer* renderer, int)
{
    if (camera == nullptr || renderer == nullptr || !isVisible()) {
        return 0;
    }
    QBVector3T<float> corners[4];
    drawIconQuad(*camera, *renderer, corners);
    // Uses the direction stored by the last updateAll or copyFrom, so a rotation shows only after
    // updateAll has run.
    drawDirectionMarker(*renderer, m_direction, 1.0f, 2);
    if (isSelected()) {
        drawOutline(*renderer, corners);
    }
    return 1;
}

int ekSpotLight::onDrawRender(const ekCamera*, ekHardwareRenderer*, int)
{
    return 1;
}

ekSceneNode* ekSpotLight::onCopy()
{
    auto* copy = new ekSpotLight(getHardwareRenderer());
    copy->copyFrom(*this);
    return copy;
}

void ekSpotLight::updateAll()
{
    // The transform has to be rebuilt first, since the direction is the local -Z axis turned by
    // it.
    buildTransform();
    m_direction = QBVector3T<float>(getTransform().rotateOnly(QBVector3T<double>(0.0, 0.0, -1.0)));
}

int ekSpotLight::onIlluminateDeferred(const ekCamera*, ekRenderTarget*)
{
    return 0;
}

int ekSpotLight::onIlluminateForward(const ekCamera*, int, unsigned long long)
{
    return 0;
}

void ekSpotLight::copyFrom(const ekSpotLight& source)
{
    // The base part goes first, so the values set below prevail; "Lamp" becomes "Lamp_Copy".
    ekLightBase::copyFrom(source);
    setNodeColor(source.getNodeColor());
    setNodeName(source.getNodeName() + L"_Copy");
    setPosition(source.getTranslation());
    m_innerAngle = source.m_innerAngle;
    m_outerAngle = source.m_outerAngle;
    m_direction = source.m_direction;
    copyPassSettings(source);
}

} // namespace Marvane::Tessaline::SDK::Engine
