#pragma once

// Synthetic scenes of a chosen size for benchmarks and smoke tests: a rolling terrain of `points`
// points over `containers` columns of 4.095-unit cells, laid out in a near-square grid from the
// origin, every column one container holding points / containers points (the first
// points mod containers columns one more). The terrain stays inside the bottom layer of cells, so
// the scan has exactly the containers asked for.
//
// Colours follow the height (a ramp from green lowland to brown and white tops), intensities a
// pattern across the terrain; a lidar scene marks the points below mid-height as ground (class 2)
// and the others as high vegetation (class 5) and carries time stamps rising from 100000 s by
// 10 microseconds a point. The same options give the same points on every machine.

#include "scanwriter/ScanFileWriter.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace tessaline::tools {

struct SyntheticSceneOptions {
    std::uint64_t points = 0;
    // 0: one container per 20,000 points (at least one).
    std::uint64_t containers = 0;
    ScanType type = ScanType::Terrestrial;
    std::uint64_t seed = 1;
};

inline constexpr std::uint64_t kSyntheticPointsPerContainer = 20000;

// Points of the scene; throws ScanWriteError when it cannot be made (no points, more containers
// than points, or more points per container than a container indexes).
std::vector<ScanPoint> makeSyntheticScene(const SyntheticSceneOptions& options);

// The scene written as a scan file (origin 0, so the cells are the columns).
ScanWriteSummary writeSyntheticScan(const SyntheticSceneOptions& options, const std::filesystem::path& path);

} // namespace tessaline::tools
