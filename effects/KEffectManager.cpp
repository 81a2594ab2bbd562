/*
 * Owns the effects and finds them by name. An effect enters the map only after its init has
 * succeeded, so getEffect never hands out one whose init failed.
 */
#include "effects/internal/EffectRegistration.h"
#include <tessaline/effects/KEffectManager.h>

#include <utility/QBLog.h>

#include <new>
#include <utility>

namespace Marvane::Tessaline::SDK::Engine {

KEffectManager::KEffectManager() = default;

KEffectManager::~KEffectManager() = default;

void KEffectManager::setOpenGLVersion(int major, int minor)
{
    m_majorVersion = major;
    m_minorVersion = minor;
}

void KEffectManager::getOpenGLVersion(int& major, int& minor) const
{
    major = m_majorVersion;
    minor = m_minorVersion;
}

bool KEffectManager::initEffects()
{
    return EffectRegistration::registerRows(*this, EffectRegistration::catalogue());
}

// The manager keeps ownership, so callers must not delete the result. An unknown name gives null.
KEffect* KEffectManager::getEffect(const std::wstring& name) const
{
    const auto found = m_effects.find(name);
    return found != m_effects.end() ? found->second.get() : nullptr;
}

bool KEffectManager::addEffect(const std::wstring& name, KEffect* effect)
{
    // Ownership passes here at once, so each early return below deletes the effect, and the caller
    // must not delete it even after a false result.
    std::unique_ptr<KEffect> owned(effect);
    if (owned == nullptr) {
        return false;
    }
    if (m_effects.find(name) != m_effects.end()) {
        // A duplicate name counts as success: the registered effect stays and the new one is
        // deleted without being initialised.
        return true;
    }
    if (!owned->init()) {
        return false;
    }
    try {
        m_effects.emplace(name, std::move(owned));
    } catch (const std::bad_alloc&) {
        // The node was not made, so the effect was not moved out of `owned`, which deletes it.
        QBLog::getLogFile()->addMessage(
            L"Error --> KEffectManager::addEffect(): out of memory; the effect was not registered", true);
        return false;
    }
    return true;
}

} // namespace Marvane::Tessaline::SDK::Engine
