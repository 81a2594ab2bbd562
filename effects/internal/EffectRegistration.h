#pragma once

// The effect set of KEffectManager::initEffects as one table, and the walk that registers it. The
// walk is reachable on its own so that tests can run it over a table of their own (a row whose
// stage does not compile, say) through the manager's private addEffect.

#include <cstddef>
#include <span>

namespace Marvane::Tessaline::SDK::Engine {

class KEffect;
class KEffectManager;

// One effect of the set: its name, how to make it, and the lowest OpenGL version that gets it.
struct EffectCatalogueRow {
    const wchar_t* name;
    // A new effect, owned by the caller.
    KEffect* (*make)();
    int minimumMajorVersion;
    int minimumMinorVersion;
};

class EffectRegistration {
public:
    // The rows initEffects registers, in registration order.
    static std::span<const EffectCatalogueRow> catalogue();

    // For each row in order whose minimum the manager's recorded version reaches: makes the effect
    // and hands it to the manager's addEffect. The first row that fails (its effect does not
    // initialise, or cannot be made) ends the walk with false; rows before it stay registered.
    static bool registerRows(KEffectManager& manager, std::span<const EffectCatalogueRow> rows);

    // major.minor is at least minimumMajor.minimumMinor.
    static bool versionReaches(int major, int minor, int minimumMajor, int minimumMinor);
};

} // namespace Marvane::Tessaline::SDK::Engine
