#pragma once

// The log lines of the record self-tests (VoxelLeafNode::testData, VoxelInteriorNode::testData).

#include <cstdint>
#include <span>

namespace Marvane::Tessaline::SDK::Engine::SelfTestLog {

// Logs one round to the shared log: a rule, "Before", the packed values joined by ", ",
// "After" and the values read back. True when both lists are equal.
bool logRound(std::span<const std::uint64_t> before, std::span<const std::uint64_t> after);

} // namespace Marvane::Tessaline::SDK::Engine::SelfTestLog
