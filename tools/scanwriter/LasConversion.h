#pragma once

// Converts a LAS file into a scan file.
//
// What each LAS field becomes in the scan:
// - X, Y, Z (scaled and offset): the position, in the file's own units; the grid origin (the
//   minimum rounded down to whole units) becomes the scan's translation.
// - classification: the point record's lidar class (bits 54-61) in a lidar scan, and the class
//   flags of the scan's other information; a terrestrial scan stores 0.
// - intensity: the record's A byte. Files whose intensities stay within 0 .. 255 keep them; wider
//   ones are scaled by 255 / their largest intensity (files use 8, 12 or 16 bits without saying
//   which). The scan's intensity range is that of the stored bytes.
// - GPS time: chunk 13, one 8-byte stamp per point holding the f64 as it is, when the format has
//   GPS time and not every time is 0.
// - RGB: the record's R, G, B bytes: the high byte of each 16-bit value, or the value itself when
//   every value stays within 0 .. 255 (files that store 8-bit colours unscaled). Without colours
//   the scan says it has none and R, G, B carry the intensity byte as grey.
// - return numbers, scan angle, user data, point source, near infrared, extra bytes: not stored.

#include "las/LasReader.h"
#include "scanwriter/ScanFileWriter.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tessaline::tools {

struct LasConversionOptions {
    // Default: by content (detectScanType).
    std::optional<ScanType> type;
    double cellSize = kMaxContainerEdge;
    std::string coordinateSystem;
    std::string id;
    std::uint64_t seed = 1;
};

// How the attributes of one file were mapped.
struct LasAttributeMapping {
    bool hasRgb = false;
    // The 16-bit colours were cut to their high bytes.
    bool rgbFrom16Bits = false;
    bool hasIntensity = false;
    std::uint16_t maxIntensity = 0;
    bool hasTimeStamps = false;
};

struct LasConversionSummary {
    LasHeader las;
    ScanType type = ScanType::Terrestrial;
    bool typeFromContent = false;
    LasAttributeMapping mapping;
    ScanWriteSummary scan;
};

// Lidar when any point is classified (a class other than 0, never classified) or any pulse had
// more than one return, as airborne surveys have; terrestrial otherwise.
ScanType detectScanType(std::span<const LasPoint> points);

// The scan points of LAS points by the mapping above.
std::vector<ScanPoint> scanPointsFromLas(std::span<const LasPoint> points, const LasHeader& header,
                                         LasAttributeMapping& mapping);

// Reads the LAS file and writes the scan file. Throws LasError or ScanWriteError.
LasConversionSummary convertLasToScan(const std::filesystem::path& lasPath,
                                      const std::filesystem::path& scanPath,
                                      const LasConversionOptions& options);

} // namespace tessaline::tools
