#pragma once

// Writes a point set as a scan file, for the conversion tools and the benchmarks.
//
// The points are cut into a grid of cubic cells (the voxel containers) of at most 4.095 scan
// units a side, so every stored offset (0.001 units from the cell's minimum corner) stays below
// 4096 as the terrestrial point records need, far inside the 18-bit fields of the file. Each
// container gets its own octree with one point per leaf, and its points are stored shuffled, so
// every level of detail is a uniform sample and a prefix of the container's list.
//
// Coordinates stay in the point set's own units (metres, or feet for many LAS files). The grid's
// origin, by default the point set's minimum rounded down to whole units, becomes the scan's
// translation, so the cells and bounds in the file are small local values and the large offset
// of a projected coordinate system stays in one f64 vector of the header. Positions are rounded to
// 0.001 units; points that round to the position of an earlier point of their container are
// merged into it (an octree leaf holds one point), and the summary counts them.
//
// The file is written beside its final path and renamed into place, so a failed write never
// leaves a partial scan under the name.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

namespace tessaline::tools {

class ScanWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A lidar scan holds lidar classes and 20-byte in-memory records; a terrestrial one 12-byte
// records.
enum class ScanType { Terrestrial, Lidar };

// The largest container edge, in scan units: offsets of 0.001 units below 4096.
inline constexpr double kMaxContainerEdge = 4.095;
// A container's leaves index its point records with 19 bits.
inline constexpr std::uint64_t kMaxPointsPerContainer = 1u << 19;

// One point to store.
struct ScanPoint {
    // The point set's own coordinates.
    std::array<double, 3> position = {0.0, 0.0, 0.0};
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t intensity = 0;
    // Stored for lidar scans only.
    std::uint8_t classification = 0;
    // Stored (as the f64's bytes) when the options ask for time stamps.
    double timeStamp = 0.0;
};

struct ScanWriterOptions {
    ScanType type = ScanType::Terrestrial;
    // Edge of the container cells in scan units, a whole number of 0.001 units, at most 4.095.
    double cellSize = kMaxContainerEdge;
    bool hasRgb = true;
    bool hasIntensity = true;
    // Chunk 13 with one stamp per point, and the header's time-stamp flag.
    bool hasTimeStamps = false;
    // The coordinate-system name of the header, at most 32 bytes.
    std::string coordinateSystem;
    // The scan identifier, at most 38 bytes; empty: one derived from the points and options, so
    // the same input gives the same file.
    std::string id;
    // Scan information (chunk 10): the scan's name and description; no chunk when both are empty.
    std::string name;
    std::string description;
    // Seeds the shuffles of the stored point order.
    std::uint64_t seed = 1;
    // The grid's origin and the scan's translation; default: the minimum rounded down.
    std::optional<std::array<double, 3>> origin;
};

struct ScanWriteSummary {
    std::uint64_t inputPoints = 0;
    std::uint64_t storedPoints = 0;
    // Points that fell on the 0.001-unit position of an earlier point of their container.
    std::uint64_t mergedPoints = 0;
    std::uint64_t containers = 0;
    std::uint64_t largestContainer = 0;
    std::array<double, 3> origin = {0.0, 0.0, 0.0};
    std::uint64_t fileSize = 0;
    std::string id;
};

// Writes the points as a scan file at `path`. Throws ScanWriteError for an empty or non-finite
// point set, a cell size out of range, a cell with more points than a container indexes, or a
// failed write.
ScanWriteSummary writeScanFile(std::span<const ScanPoint> points, const ScanWriterOptions& options,
                               const std::filesystem::path& path);

} // namespace tessaline::tools
