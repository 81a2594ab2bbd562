#pragma once

// The base of the lights a host places in the scene and shows as camera-facing icons: the point,
// directional and spot lights. A light is bound to the renderer it was built with (kept, never
// deleted, and it must outlive the light) and looks up its program there by name. It carries the
// settings of a lighting pass for the host; inside the engine its work is drawing its icon and
// direction marker, keeping its pick box and direction in step with its pose, and copying itself.
// The lighting passes do nothing here and answer 0. Host thread, with the renderer's OpenGL
// context current while drawing.
//
// Placement: setPosition moves the pick cube (iconWidth on a side, centred on the position) at
// once; the transform, and with it the drawn position, change only at the next updateAll.

#include <tessaline/Export.h>
#include <tessaline/core/ekSceneNode.h>

#include <common/QBBox2D.h>
#include <common/QBVector3T.h>
#include <common/QBVector4T.h>

namespace Marvane::Tessaline::SDK::Engine {

class ekCamera;
class ekHardwareRenderer;
class ekHardwareShader;
class ekRenderTarget;

class TESSALINE_ENGINE_API ekLightBase : public ekSceneNode {
public:
    // The texture the lights' icons are drawn with; the host registers it with the renderer.
    static constexpr const wchar_t* kIconTextureName = L"ekSpotLightIcon";

    // On `renderer` (kept, not owned; null leaves the light without a program): node colour
    // (1, 1, 0.5, 1), selection type 2, decay type 1, not dirty, brightness 1, no shadows,
    // deferred, icon shown, icon width 0.5, no program yet, then setPosition((0, 0, 0)).
    explicit ekLightBase(ekHardwareRenderer* renderer);
    ~ekLightBase() override;
    // Copies go through onCopy and copyFrom.
    ekLightBase(const ekLightBase&) = delete;
    ekLightBase& operator=(const ekLightBase&) = delete;

    // The pick box := the cube from p - iconWidth / 2 to p + iconWidth / 2 on every axis; the
    // position := p. The translation follows at the next updateAll.
    void setPosition(const QBVector3T<double>& position) override;
    // The transform rebuilt.
    void updateAll() override;

    // The lights' own virtual operations, in this order. The lighting passes are the host's; here
    // they answer 0.
    virtual int onIlluminateDeferred(const ekCamera* camera, ekRenderTarget* target) = 0;
    virtual int onIlluminateForward(const ekCamera* camera, int pass, unsigned long long flags) = 0;
    // Empties the viewport bounds (the engine fills them nowhere).
    virtual void calculateViewportBounds();

    int getDecayType() const { return m_decayType; }
    void setDecayType(int type) { m_decayType = type; }
    bool isDirty() const { return m_dirty; }
    void setDirty(bool dirty) { m_dirty = dirty; }
    float getBrighness() const { return m_brightness; }
    void setBrightness(float brightness) { m_brightness = brightness; }
    bool getShadows() const { return m_shadows; }
    void setShadows(bool shadows) { m_shadows = shadows; }
    bool getDeferred() const { return m_deferred; }
    void setDeferred(bool deferred) { m_deferred = deferred; }
    bool getShowLightIcon() const { return m_showLightIcon; }
    void setShowLightIcon(bool show) { m_showLightIcon = show; }
    // The icon's width and height in world units; also the pick cube's side.
    float getIconWidth() const { return m_iconWidth; }
    void setIconWidth(float width) { m_iconWidth = width; }
    const QBBox2D& getViewportBounds() const { return m_viewportBounds; }
    // The light's program on its renderer (not owned); null when the renderer has none of its name.
    ekHardwareShader* getShader() const { return m_shader; }
    void setShader(ekHardwareShader* shader) { m_shader = shader; }

protected:
    ekHardwareRenderer* getHardwareRenderer() const { return m_hardwareRenderer; }
    // The node state (ekSceneNode::copyFrom), then decay type, dirty flag, brightness, shadows,
    // deferred, icon flag, icon width and viewport bounds.
    void copyFrom(const ekLightBase& source);
    // What a kind's copy sets once more after its own fields: brightness, shadows, program,
    // deferred, decay type and icon flag.
    void copyPassSettings(const ekLightBase& source);
    // The program of that name on the renderer, or null (also without a renderer).
    ekHardwareShader* findShader(const wchar_t* name) const;

    // The icon quad facing the camera, iconWidth wide and high about the translation, drawn with
    // the icon texture tinted by the node colour; `corners` receives it (counter-clockwise from
    // the upper left as the camera sees it).
    void drawIconQuad(const ekCamera& camera, ekHardwareRenderer& renderer,
                      QBVector3T<float> (&corners)[4]) const;
    // A line from the translation along `direction` times `length`, in the node colour.
    void drawDirectionMarker(ekHardwareRenderer& renderer, const QBVector3T<float>& direction, float length,
                             int width) const;
    // The icon's outline in white, width 1: what a selected light adds.
    static void drawOutline(ekHardwareRenderer& renderer, const QBVector3T<float> (&corners)[4]);

private:
    int m_decayType = 1;
    bool m_dirty = false;
    float m_brightness = 1.0f;
    bool m_shadows = false;
    bool m_deferred = true;
    bool m_showLightIcon = true;
    float m_iconWidth = 0.5f;
    QBBox2D m_viewportBounds;
    ekHardwareShader* m_shader = nullptr;
    ekHardwareRenderer* m_hardwareRenderer = nullptr;
};

} // namespace Marvane::Tessaline::SDK::Engine
