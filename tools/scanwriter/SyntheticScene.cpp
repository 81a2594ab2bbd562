/*
 * Builds a reproducible terrain point cloud column by column and hands it to the scan writer. The
 * counts are checked before a point is drawn. Each column then draws distinct (x, y) offsets from
 * one seeded generator shared by the whole scene, while height, colour and intensity follow from
 * the position alone. Changing the order or number of draws therefore changes the scene a seed
 * gives.
 */
#include "scanwriter/SyntheticScene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

namespace tessaline::tools {

namespace {

// A column's cell in 0.001 units, and the distinct (x, y) offsets within it.
constexpr std::uint64_t kCellUnits = 4095;
constexpr std::uint64_t kOffsetSlots = kCellUnits * kCellUnits;

// Terrain height in scene units: 2.0 +- 1.6, inside the bottom cell layer [0, 4.095).
double terrainHeight(double x, double y)
{
    return 2.0 + 1.2 * std::sin(x / 7.3) * std::cos(y / 9.1) + 0.4 * std::sin((x + 2.0 * y) / 3.7);
}

// b - a is computed as int, so a falling channel works too. With t from 0 to 1 the result stays
// between a and b and fits a byte.
std::uint8_t mix(std::uint8_t a, std::uint8_t b, double t)
{
    return static_cast<std::uint8_t>(std::lround(a + (b - a) * t));
}

// Green lowland (t = 0) to brown at 0.6 to white tops (t = 1).
std::array<std::uint8_t, 3> heightColour(double t)
{
    constexpr std::array<std::uint8_t, 3> low = {40, 110, 40};
    constexpr std::array<std::uint8_t, 3> middle = {140, 110, 70};
    constexpr std::array<std::uint8_t, 3> high = {240, 240, 240};
    t = std::clamp(t, 0.0, 1.0);
    const bool lower = t < 0.6;
    // Rescales the chosen part of the ramp to 0..1: t = 0.3 gives s = 0.5 between low and middle,
    // hence (90, 110, 55).
    const double s = lower ? t / 0.6 : (t - 0.6) / 0.4;
    const auto& from = lower ? low : middle;
    const auto& to = lower ? middle : high;
    return {mix(from[0], to[0], s), mix(from[1], to[1], s), mix(from[2], to[2], s)};
}

} // namespace

std::vector<ScanPoint> makeSyntheticScene(const SyntheticSceneOptions& options)
{
    if (options.points == 0) {
        throw ScanWriteError("a synthetic scene needs at least one point");
    }
    // The default rounds up: 50,000 points give 3 containers, of 16,667, 16,667 and 16,666 points.
    const std::uint64_t containers =
        options.containers != 0
            ? options.containers
            : std::max<std::uint64_t>(1, (options.points + kSyntheticPointsPerContainer - 1) /
                                             kSyntheticPointsPerContainer);
    if (containers > options.points) {
        throw ScanWriteError("a synthetic scene of " + std::to_string(options.points) +
                             " points cannot fill " + std::to_string(containers) + " containers");
    }
    const std::uint64_t base = options.points / containers;
    const std::uint64_t extra = options.points % containers;
    // A remainder gives the first columns one more point, so the limit is tested against that
    // larger size.
    if (base + (extra != 0 ? 1 : 0) > kMaxPointsPerContainer) {
        throw ScanWriteError(
            "a synthetic scene of " + std::to_string(options.points) + " points needs at least " +
            std::to_string((options.points + kMaxPointsPerContainer - 1) / kMaxPointsPerContainer) +
            " containers (a container indexes " + std::to_string(kMaxPointsPerContainer) + " points)");
    }
    // Rounding up keeps the grid near-square: 3 containers give rows of 2, filling cells (0, 0),
    // (1, 0) and (0, 1).
    const auto columnsPerRow =
        static_cast<std::uint64_t>(std::ceil(std::sqrt(static_cast<double>(containers))));
    const bool lidar = options.type == ScanType::Lidar;

    std::vector<ScanPoint> points;
    points.reserve(options.points);
    std::mt19937_64 random(options.seed);
    // Which (x, y) offsets the current column has used; cleared through the list of used slots.
    std::vector<std::uint64_t> usedSlots((kOffsetSlots + 63) / 64, 0);
    std::vector<std::uint32_t> taken;
    for (std::uint64_t column = 0; column < containers; ++column) {
        const std::uint64_t cellX = column % columnsPerRow;
        const std::uint64_t cellY = column / columnsPerRow;
        const std::uint64_t count = base + (column < extra ? 1 : 0);
        taken.clear();
        while (taken.size() < count) {
            // The raw generator output is fixed by the standard for a given seed, unlike that of
            // the standard distributions. Used slots are drawn again, so the loop can end only if
            // count is at most kOffsetSlots.
            const auto slot = static_cast<std::uint32_t>(random() % kOffsetSlots);
            std::uint64_t& word = usedSlots[slot / 64];
            const std::uint64_t bit = std::uint64_t{1} << (slot % 64);
            if ((word & bit) != 0) {
                continue;
            }
            word |= bit;
            taken.push_back(slot);

            ScanPoint p;
            // Whole 0.001 units, so the writer's grid puts the point exactly in its column.
            const double x = static_cast<double>(cellX * kCellUnits + slot / kCellUnits) / 1000.0;
            // The quotient of slot is the x offset and the remainder the y offset: slot 8200 is 2
            // units in x and 10 in y.
            const double y = static_cast<double>(cellY * kCellUnits + slot % kCellUnits) / 1000.0;
            const double z = std::round(terrainHeight(x, y) * 1000.0) / 1000.0;
            p.position = {x, y, z};
            // Maps the terrain's range of 0.4 to 3.6 onto 0 to 1.
            const auto colour = heightColour((z - 0.4) / 3.2);
            p.red = colour[0];
            p.green = colour[1];
            p.blue = colour[2];
            p.intensity =
                static_cast<std::uint8_t>(std::lround(128.0 + 90.0 * std::sin(x / 2.1) * std::sin(y / 2.9)));
            if (lidar) {
                p.classification = z < 2.0 ? 2 : 5;
                // The size before push_back is this point's index in the scene, so time keeps
                // rising from one column to the next.
                p.timeStamp = 100000.0 + 1e-5 * static_cast<double>(points.size());
            }
            points.push_back(p);
        }
        // Set bits come only from this column, so whole words can be zeroed. This touches just the
        // used words instead of all 262,017 for every column.
        for (std::uint32_t slot : taken) {
            usedSlots[slot / 64] = 0;
        }
    }
    return points;
}

ScanWriteSummary writeSyntheticScan(const SyntheticSceneOptions& options, const std::filesystem::path& path)
{
    const std::vector<ScanPoint> points = makeSyntheticScene(options);
    ScanWriterOptions writer;
    writer.type = options.type;
    // Must match the condition under which makeSyntheticScene fills timeStamp.
    writer.hasTimeStamps = options.type == ScanType::Lidar;
    writer.seed = options.seed;
    writer.origin = std::array<double, 3>{0.0, 0.0, 0.0};
    writer.name = "synthetic terrain";
    writer.description =
        std::to_string(options.points) + " synthetic points, seed " + std::to_string(options.seed);
    return writeScanFile(points, writer, path);
}

} // namespace tessaline::tools
