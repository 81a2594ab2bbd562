#pragma once

// The process-wide backup slot of the colour-ramp settings, behind ekColorRamp's edit transaction,
// and the reset of the whole process-wide colour-ramp state for test fixtures. Like the live
// record (ekColorRampSettings::instance), the slot has no lock: only the host's drawing thread
// touches it.

namespace Marvane::Tessaline::SDK::Engine {
class ekColorRampSettings;
} // namespace Marvane::Tessaline::SDK::Engine

namespace Marvane::Tessaline::SDK::Engine::ColorRampSettingsStore {

// The copy in the backup slot, or null when the slot is empty.
const ekColorRampSettings* backupRecord();

// Puts a copy of the live record into the slot, replacing what it held.
void storeBackup();

// When the slot holds a copy: copies it into the live record (the same object, so references to
// it stay valid), empties the slot and answers true. An empty slot answers false and changes
// nothing.
bool restoreBackup();

// Empties the slot; nothing when it is empty.
void discardBackup();

// The live record back to its defaults and the slot emptied: the state of a fresh process.
void resetProcessState();

} // namespace Marvane::Tessaline::SDK::Engine::ColorRampSettingsStore
