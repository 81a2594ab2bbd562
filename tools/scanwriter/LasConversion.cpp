/*
 * Turns LAS points into a scan in three steps: read the whole file, choose the scan type and
 * attribute mapping from all its points, then hand the converted points to writeScanFile. The
 * mapping needs a full pass before the first point is converted, because colour depth and
 * intensity scale depend on the largest values in the file. The same mapping then sets the
 * writer's flags, so the header flags and the point bytes agree.
 */
#include "scanwriter/LasConversion.h"

#include <algorithm>
#include <cmath>

namespace tessaline::tools {

namespace {

std::uint8_t colourByte(std::uint16_t value, bool from16Bits)
{
    // With from16Bits, 0xFF00 gives 255 and 300 gives 1. Without it the cast keeps the low byte,
    // which loses nothing because the caller has found no colour above 255.
    return static_cast<std::uint8_t>(from16Bits ? value >> 8 : value);
}

} // namespace

ScanType detectScanType(std::span<const LasPoint> points)
{
    // The first matching point settles the type. An empty span falls through to terrestrial.
    for (const LasPoint& p : points) {
        if (p.classification != 0 || p.numberOfReturns > 1) {
            return ScanType::Lidar;
        }
    }
    return ScanType::Terrestrial;
}

std::vector<ScanPoint> scanPointsFromLas(std::span<const LasPoint> points, const LasHeader& header,
                                         LasAttributeMapping& mapping)
{
    // The loop below accumulates with max and or, so values left by an earlier call must be
    // cleared first.
    mapping = {};
    std::uint16_t maxColour = 0;
    for (const LasPoint& p : points) {
        mapping.maxIntensity = std::max(mapping.maxIntensity, p.intensity);
        maxColour = std::max({maxColour, p.red, p.green, p.blue});
        mapping.hasTimeStamps = mapping.hasTimeStamps || p.gpsTime != 0.0;
    }
    mapping.hasRgb = header.hasRgb();
    // One channel value above 255 anywhere switches every point to high bytes, so colours within a
    // file stay comparable.
    mapping.rgbFrom16Bits = mapping.hasRgb && maxColour > 255;
    mapping.hasIntensity = mapping.maxIntensity > 0;
    mapping.hasTimeStamps = mapping.hasTimeStamps && header.hasGpsTime();
    // Intensities above a byte scale to 0 .. 255 by the file's largest one, rounded.
    const double intensityScale = mapping.maxIntensity > 255 ? 255.0 / mapping.maxIntensity : 1.0;

    std::vector<ScanPoint> result;
    result.reserve(points.size());
    for (const LasPoint& p : points) {
        ScanPoint s;
        s.position = {p.x, p.y, p.z};
        // With a largest intensity of 4095, 1000 becomes 62.27 and is stored as 62, and 4095
        // becomes 255. The result never exceeds 255, so the cast cannot wrap.
        s.intensity = static_cast<std::uint8_t>(std::lround(p.intensity * intensityScale));
        if (mapping.hasRgb) {
            s.red = colourByte(p.red, mapping.rgbFrom16Bits);
            s.green = colourByte(p.green, mapping.rgbFrom16Bits);
            s.blue = colourByte(p.blue, mapping.rgbFrom16Bits);
        } else {
            s.red = s.green = s.blue = s.intensity;
        }
        s.classification = p.classification;
        s.timeStamp = mapping.hasTimeStamps ? p.gpsTime : 0.0;
        result.push_back(s);
    }
    return result;
}

LasConversionSummary convertLasToScan(const std::filesystem::path& lasPath,
                                      const std::filesystem::path& scanPath,
                                      const LasConversionOptions& options)
{
    LasConversionSummary summary;
    std::vector<ScanPoint> points;
    {
        const std::vector<LasPoint> lasPoints = readLasFile(lasPath, &summary.las);
        summary.typeFromContent = !options.type.has_value();
        summary.type = options.type.value_or(detectScanType(lasPoints));
        points = scanPointsFromLas(lasPoints, summary.las, summary.mapping);
    }

    ScanWriterOptions writer;
    writer.type = summary.type;
    writer.cellSize = options.cellSize;
    writer.hasRgb = summary.mapping.hasRgb;
    writer.hasIntensity = summary.mapping.hasIntensity;
    writer.hasTimeStamps = summary.mapping.hasTimeStamps;
    writer.coordinateSystem = options.coordinateSystem;
    writer.id = options.id;
    writer.seed = options.seed;
    writer.name = lasPath.stem().string();
    writer.description = "LAS " + std::to_string(summary.las.versionMajor) + "." +
                         std::to_string(summary.las.versionMinor) + " point format " +
                         std::to_string(summary.las.pointFormat) + ", " +
                         std::to_string(summary.las.pointCount) + " points";
    summary.scan = writeScanFile(points, writer, scanPath);
    return summary;
}

} // namespace tessaline::tools
