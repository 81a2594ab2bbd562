/*
 * Shows a directional light in the viewport as an icon with a direction marker, plus an outline
 * while it is selected. updateAll derives the direction from the node's rotation, so a turned
 * light keeps its old direction until that runs. The render and illumination callbacks do nothing
 * here and return 0.
 */
#include <tessaline/core/ekCamera.h>
#include <tessaline/core/ekDirectionalLight.h>

namespace Marvane::Tessaline::SDK::Engine {

ekDirectionalLight::ekDirectionalLight(ekHardwareRenderer* renderer) : ekLightBase(renderer)
{
    setNodeClassName(L"ekDirectionalLight");
    setShader(findShader(L"ekDirShader"));
    setPosition(QBVector3T<double>(0.0, 0.0, 0.0));
}

ekDirectionalLight::~ekDirectionalLight() = default;

int ekDirectionalLight::onDrawViewport(const ekCamera* camera, ekHardwareRenderer* renderer, int)
{
    // A light from far away has no place to hide: it is drawn whether visible or not.
    if (camera == nullptr || renderer == nullptr) {
        return 0;
    }
    // Shared by the icon and the outline, so drawIconQuad has to run before drawOutline.
    QBVector3T<float> corners[4];
    drawIconQuad(*camera, *renderer, corners);
    drawDirectionMarker(*renderer, m_direction, 3.0f, 1);
    if (isSelected()) {
        drawOutline(*renderer, corners);
    }
    return 1;
}

int ekDirectionalLight::onDrawRender(const ekCamera*, ekHardwareRenderer*, int)
{
    return 0;
}

ekSceneNode* ekDirectionalLight::onCopy()
{
    auto* copy = new ekDirectionalLight(getHardwareRenderer());
    copy->copyFrom(*this);
    return copy;
}

void ekDirectionalLight::updateAll()
{
    buildTransform();
    // The light points along its local -z axis: without rotation that is (0, 0, -1), and moving
    // the light does not change it.
    m_direction = QBVector3T<float>(getTransform().rotateOnly(QBVector3T<double>(0.0, 0.0, -1.0)));
}

int ekDirectionalLight::onIlluminateDeferred(const ekCamera*, ekRenderTarget*)
{
    return 0;
}

int ekDirectionalLight::onIlluminateForward(const ekCamera*, int, unsigned long long)
{
    return 0;
}

void ekDirectionalLight::copyFrom(const ekDirectionalLight& source)
{
    ekLightBase::copyFrom(source);
    setNodeColor(source.getNodeColor());
    // Copying a copy appends again: Lamp, Lamp_Copy, Lamp_Copy_Copy.
    setNodeName(source.getNodeName() + L"_Copy");
    setPosition(source.getTranslation());
    m_direction = source.m_direction;
    copyPassSettings(source);
}

} // namespace Marvane::Tessaline::SDK::Engine
