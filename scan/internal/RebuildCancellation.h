#pragma once

// The cancellation function a container's rebuild hands its octree builder (polled before each
// add and before each round of the passes). The rewrite never stops a rebuild, so by default it
// answers false; tests put another in place to make a rebuild fail as a cancelled one would.

#include <functional>

namespace Marvane::Tessaline::SDK::Engine::RebuildCancellation {

// A copy of the function in place now.
std::function<bool()> current();
// Puts `cancel` in place; an empty function restores the default.
void set(std::function<bool()> cancel);

} // namespace Marvane::Tessaline::SDK::Engine::RebuildCancellation
