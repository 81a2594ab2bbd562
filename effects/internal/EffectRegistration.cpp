/*
 * Keeps a fixed table of named effects and registers them with a manager. Each row pairs a name
 * with a factory function and a minimum OpenGL version. The walk compares that minimum with the
 * version recorded in the manager, makes the effect and passes it to addEffect, so the version
 * must be recorded before the walk for the line effects to be included.
 */
#include "effects/internal/EffectRegistration.h"

#include <tessaline/effects/KAAThickLineEffect.h>
#include <tessaline/effects/KAAThickStippleLineEffect.h>
#include <tessaline/effects/KEffectManager.h>
#include <tessaline/effects/KHTexturedQuadEffect.h>
#include <tessaline/effects/KImageSmoothTransitionEffect.h>
#include <tessaline/effects/KMirrorBallGlowBalloonEffect.h>
#include <tessaline/effects/KMirrorBallHighlightEffect.h>
#include <tessaline/effects/KMirrorBallPanoBoardEffect.h>
#include <tessaline/effects/KMirrorBallPanoBoardFrameEffect.h>
#include <tessaline/effects/KTextEffect.h>
#include <tessaline/effects/KTexturedQuadEffect.h>

#include <utility/QBLog.h>

#include <array>
#include <new>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

// Gives each effect class a plain function whose address fits the table's make pointer, since a
// constructor has no address to store.
template <typename Effect>
KEffect* makeEffect()
{
    return new Effect();
}

// The eight GLSL 1.30 effects are registered whatever the recorded version (0.0 admits one never
// set); the two line effects, whose geometry stages are GLSL 3.30, only from 3.3 on.
constexpr std::array<EffectCatalogueRow, 10> kCatalogue = {{
    {L"IST", &makeEffect<KImageSmoothTransitionEffect>, 0, 0},
    {L"MirrorBallPanoBoard", &makeEffect<KMirrorBallPanoBoardEffect>, 0, 0},
    {L"MirrorBallPanoBoardFrame", &makeEffect<KMirrorBallPanoBoardFrameEffect>, 0, 0},
    {L"MirrorBallGlowBalloon", &makeEffect<KMirrorBallGlowBalloonEffect>, 0, 0},
    {L"MirrorBallHighlight", &makeEffect<KMirrorBallHighlightEffect>, 0, 0},
    {L"TexturedQuad", &makeEffect<KTexturedQuadEffect>, 0, 0},
    {L"HTexturedQuad", &makeEffect<KHTexturedQuadEffect>, 0, 0},
    {L"Text", &makeEffect<KTextEffect>, 0, 0},
    {L"AATHICKLINEEFFECT", &makeEffect<KAAThickLineEffect>, 3, 3},
    {L"AATHICKSTIPPLELINEEFFECT", &makeEffect<KAAThickStippleLineEffect>, 3, 3},
}};

} // namespace

// The span views an array with static storage, so it stays valid after the call.
std::span<const EffectCatalogueRow> EffectRegistration::catalogue()
{
    return kCatalogue;
}

// The minor number counts only when the majors are equal: 4.0 reaches 3.3, but 3.2 does not.
bool EffectRegistration::versionReaches(int major, int minor, int minimumMajor, int minimumMinor)
{
    return major > minimumMajor || (major == minimumMajor && minor >= minimumMinor);
}

bool EffectRegistration::registerRows(KEffectManager& manager, std::span<const EffectCatalogueRow> rows)
{
    for (const EffectCatalogueRow& row : rows) {
        if (!versionReaches(manager.m_majorVersion, manager.m_minorVersion, row.minimumMajorVersion,
                            row.minimumMinorVersion)) {
            // A row skipped for its version is not a failure, so the walk can answer true with the
            // line effects absent.
            continue;
        }
        KEffect* effect = nullptr;
        try {
            effect = row.make();
        } catch (const std::bad_alloc&) {
            QBLog::getLogFile()->addMessage(
                L"Error --> KEffectManager::initEffects(): out of memory making an effect", true);
            return false;
        }
        // The pointer is handed over here and not used again by the walk, whatever the result.
        if (!manager.addEffect(row.name, effect)) {
            return false;
        }
    }
    return true;
}

} // namespace Marvane::Tessaline::SDK::Engine
