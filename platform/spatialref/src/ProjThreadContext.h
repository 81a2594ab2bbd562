#pragma once

// PROJ objects and contexts are not thread-safe: a PJ may be used by one thread at a time, and a
// PJ_CONTEXT (which holds the error state and the database connection) likewise. Rather than one
// lock around every transformation (the loader re-projects every lidar point while the host's
// threads re-project boxes and centres), every thread gets a PROJ context of its own and, per
// transformation it uses, its own copy of the PJ, cloned once from the transformation's master
// copy. After the first call on a thread a transformation costs a thread-local lookup and no lock.
//
// Each set-up of a transformation gets a serial number that is never reused; a thread's copies are
// found by that number, so a copy never outlives its meaning even when a new transformation is
// made at the address of a destroyed one. A thread frees its copies when it ends; copies of
// set-ups that have been retired are freed at the thread's next miss.

#include <proj.h>

#include <cstdint>

namespace spatialref {

// A new context with networking switched off (whatever the environment or proj.ini say), PROJ's
// own messages silenced (failures are answered as codes), and files confined: PROJ opens only
// regular files inside its own data folders (its search path and the folder of its database),
// and only for reading. A coordinate-system name is outside input (scan files carry one), and
// PROJ would otherwise open whatever path a name gives (an init file, a grid file), devices and
// pipes included. Null when PROJ cannot make a context.
PJ_CONTEXT* makeContext();

// The calling thread's context, made on first use; null when PROJ cannot make one.
PJ_CONTEXT* threadContext();

// A new serial number for a set-up, alive until retireSerial.
std::uint64_t newLiveSerial();
void retireSerial(std::uint64_t serial);

// The calling thread's copy of the set-up `serial`; null when it has none yet.
PJ* findThreadCopy(std::uint64_t serial);
// Hands the calling thread a copy of the set-up `serial`, made in threadContext(); the thread
// owns it from then on. Copies of retired set-ups are freed first.
void keepThreadCopy(std::uint64_t serial, PJ* copy);

} // namespace spatialref
