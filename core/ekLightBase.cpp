/*
 * Keeps a light's position, bounds and render settings, and draws its icon in a viewport. Moving
 * the light rebuilds a cube of bounds around the new position, sized by the icon width.
 * drawIconQuad works out four corners facing the camera and hands them back in the order
 * drawOutline needs to trace a frame around the same icon. Drawing uses the renderer passed in,
 * while shader lookup uses the one given at construction.
 */
#include <tessaline/core/ekCamera.h>
#include <tessaline/core/ekLightBase.h>
#include <tessaline/render/ekHardwareRenderer.h>

#include <common/QBBox.h>
#include <common/QBTransform.h>
#include <common/QBVector2T.h>

namespace Marvane::Tessaline::SDK::Engine {

ekLightBase::ekLightBase(ekHardwareRenderer* renderer) : m_hardwareRenderer(renderer)
{
    setNodeColor(QBVector4T<float>(1.0f, 1.0f, 0.5f, 1.0f));
    setSelectionType(2);
    ekLightBase::setPosition(QBVector3T<double>(0.0, 0.0, 0.0));
}

ekLightBase::~ekLightBase() = default;

// The bounds are a cube centred on the light: with an icon width of 4 and position (10, 0, 0) they
// run from (8, -2, -2) to (12, 2, 2). They keep the width read at this call.
void ekLightBase::setPosition(const QBVector3T<double>& position)
{
    const double half = static_cast<double>(m_iconWidth) / 2.0;
    setBounds(QBBox(position - QBVector3T<double>(half, half, half),
                    position + QBVector3T<double>(half, half, half)));
    storePosition(position);
}

void ekLightBase::updateAll()
{
    buildTransform();
}

void ekLightBase::calculateViewportBounds()
{
    m_viewportBounds.clear();
}

void ekLightBase::copyFrom(const ekLightBase& source)
{
    ekSceneNode::copyFrom(source);
    m_decayType = source.m_decayType;
    m_dirty = source.m_dirty;
    m_brightness = source.m_brightness;
    m_shadows = source.m_shadows;
    m_deferred = source.m_deferred;
    m_showLightIcon = source.m_showLightIcon;
    m_iconWidth = source.m_iconWidth;
    m_viewportBounds = source.m_viewportBounds;
}

// Leaves the icon width, viewport bounds and m_dirty untouched, but takes m_shader, which copyFrom
// doesn't assign itself.
void ekLightBase::copyPassSettings(const ekLightBase& source)
{
    m_brightness = source.m_brightness;
    m_shadows = source.m_shadows;
    m_shader = source.m_shader;
    m_deferred = source.m_deferred;
    m_decayType = source.m_decayType;
    m_showLightIcon = source.m_showLightIcon;
}

ekHardwareShader* ekLightBase::findShader(const wchar_t* name) const
{
    return m_hardwareRenderer != nullptr ? m_hardwareRenderer->getShader(name) : nullptr;
}

void ekLightBase::drawIconQuad(const ekCamera& camera, ekHardwareRenderer& renderer,
                               QBVector3T<float> (&corners)[4]) const
{
    const QBTransform& view = camera.getCameraTransform();
    const QBVector3T<float> side(getSide(view));
    const QBVector3T<float> up(getUp(view));
    const QBVector3T<float> p(getTranslation());
    const float half = m_iconWidth * 0.5f;
    const QBVector3T<float> s = side * half;
    const QBVector3T<float> u = up * half;
    // Order is top left, bottom left, bottom right, top right, matching texCoords, whose second
    // coordinate grows downwards.
    corners[0] = p - s + u;
    corners[1] = p - s - u;
    corners[2] = p + s - u;
    corners[3] = p + s + u;
    const QBVector2T<float> texCoords[4] = {{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}};
    renderer.drawIcon(corners, texCoords, getNodeColor(), kIconTextureName);
}

void ekLightBase::drawDirectionMarker(ekHardwareRenderer& renderer, const QBVector3T<float>& direction,
                                      float length, int width) const
{
    const QBVector3T<float> p(getTranslation());
    const QBVector3T<float> line[2] = {p, p + direction * length};
    renderer.drawLine(line, getNodeColor(), width);
}

void ekLightBase::drawOutline(ekHardwareRenderer& renderer, const QBVector3T<float> (&corners)[4])
{
    const QBVector4T<float> white(1.0f, 1.0f, 1.0f, 1.0f);
    for (int i = 0; i < 4; ++i) {
        // The modulo closes the loop: at i = 3 the edge runs from corner 3 back to corner 0.
        const QBVector3T<float> edge[2] = {corners[i], corners[(i + 1) % 4]};
        renderer.drawLine(edge, white, 1);
    }
}

} // namespace Marvane::Tessaline::SDK::Engine
