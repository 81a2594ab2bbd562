#pragma once

// The registry of the overlay effects: initEffects makes the effect set of the context's version
// and registers each under its name; getEffect hands them out by exact, case-sensitive name. The
// manager owns its effects.
//
// The host makes the manager after the renderer's initialize (which loads the OpenGL entry
// points), records the context's version with setOpenGLVersion, calls initEffects, and destroys
// the manager while the context is still current. OpenGL thread only; nothing is locked.

#include <tessaline/Export.h>
#include <tessaline/effects/KEffect.h>

#include <map>
#include <memory>
#include <string>

namespace Marvane::Tessaline::SDK::Engine {

class EffectRegistration;

class TESSALINE_ENGINE_API KEffectManager {
public:
    // An empty registry and version 0.0.
    KEffectManager();
    // Deletes every registered effect once.
    virtual ~KEffectManager();
    // A copy would delete the same effects a second time.
    KEffectManager(const KEffectManager&) = delete;
    KEffectManager& operator=(const KEffectManager&) = delete;

    // The context's version; must precede initEffects.
    void setOpenGLVersion(int major, int minor);
    void getOpenGLVersion(int& major, int& minor) const;

    // Makes and registers, in order, "IST", "MirrorBallPanoBoard", "MirrorBallPanoBoardFrame",
    // "MirrorBallGlowBalloon", "MirrorBallHighlight", "TexturedQuad", "HTexturedQuad", "Text" and,
    // from version 3.3 on, "AATHICKLINEEFFECT" and "AATHICKSTIPPLELINEEFFECT". The first effect
    // that does not initialise ends it with false; those registered before it stay. A name
    // already registered keeps its effect, so a second call changes nothing and answers true.
    bool initEffects();

    // The effect registered under exactly this name, or null.
    KEffect* getEffect(const std::wstring& name) const;

private:
    friend class EffectRegistration;

    // Takes ownership of `effect` in every case: a name already registered keeps its effect
    // (the new one is deleted, true); an effect whose init fails is deleted (false); otherwise it
    // is registered (true).
    bool addEffect(const std::wstring& name, KEffect* effect);

    std::map<std::wstring, std::unique_ptr<KEffect>> m_effects;
    int m_majorVersion = 0;
    int m_minorVersion = 0;
};

} // namespace Marvane::Tessaline::SDK::Engine
