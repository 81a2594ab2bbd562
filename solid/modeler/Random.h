#pragma once

// The modeler's random source: one generator per thread, each starting from the same fixed seed,
// so a thread that does the same work draws the same numbers in every run, and bodies classified
// on several threads at once do not share (or race on) one state.

#include "solid/modeler/Vectors.h"

#include <cstdint>

namespace Polyvar {

// The largest value nextRandom returns.
inline constexpr std::uint32_t kRandomMax = 0x7fffffffu;

// The next number of the calling thread's sequence, in [0, kRandomMax].
std::uint32_t nextRandom();
// Restarts the calling thread's sequence from the given seed. For tests that need a known
// sequence; the modeler itself never reseeds.
void reseedRandomForTesting(std::uint64_t seed);

// A random unit direction: three draws taken as z, y, x in call order, drawn again while
// x^2 + y^2 + z^2 < 100, then normalised. All components are zero or positive.
void randomDirection(Vector3& out);
// A random angle in [0, 2 pi): a draw modulo 2 pi.
double randomAngle();

} // namespace Polyvar
