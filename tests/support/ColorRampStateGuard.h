#pragma once

// The colour-ramp settings record and its backup slot live as long as the process, so a test
// that changes them would leak its changes into the tests after it. A ColorRampStateGuard, kept
// as a member of a test fixture (or on the stack of a test), puts both into the state of a fresh
// process (the record at its defaults, the backup slot empty) when it is made and again when it
// goes, so the order of tests does not matter.
//
// Header-only: the support library does not link the engine; the test executables that include
// this link it.

#include "effects/internal/ColorRampSettingsStore.h"

namespace tessaline::test {

class ColorRampStateGuard {
public:
    ColorRampStateGuard() { Marvane::Tessaline::SDK::Engine::ColorRampSettingsStore::resetProcessState(); }
    ~ColorRampStateGuard() { Marvane::Tessaline::SDK::Engine::ColorRampSettingsStore::resetProcessState(); }
    ColorRampStateGuard(const ColorRampStateGuard&) = delete;
    ColorRampStateGuard& operator=(const ColorRampStateGuard&) = delete;
};

} // namespace tessaline::test
