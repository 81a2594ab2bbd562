/*
 * Checks the way from LAS points to a stored scan. The first test converts real files, reads both
 * the LAS file and the scan back, and pairs their points through a common integer grid, because
 * the scan groups its points into cells and need not keep their order. The other tests use small
 * made-up inputs to pin down the attribute mapping, the choice between lidar and terrestrial, and
 * the errors. Expected values are worked out again here from the source points, so a change of a
 * mapping rule must be made in the tests too.
 */
#include "scanwriter/LasConversion.h"

#include "support/TempDir.h"

#include "LasTestFile.h"
#include "RealSamples.h"
#include "StoredScan.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

using storedscan::readStoredScan;
using storedscan::StoredScan;
using tessaline::test::TempDir;
using tessaline::tools::convertLasToScan;
using tessaline::tools::detectScanType;
using tessaline::tools::LasAttributeMapping;
using tessaline::tools::LasConversionOptions;
using tessaline::tools::LasConversionSummary;
using tessaline::tools::LasHeader;
using tessaline::tools::LasPoint;
using tessaline::tools::readLasFile;
using tessaline::tools::ScanPoint;
using tessaline::tools::scanPointsFromLas;
using tessaline::tools::ScanType;

// A sample and what its conversion must decide when the options leave everything open: the kind of
// scan and whether time stamps are stored.
struct RealConversion {
    const char* file;
    ScanType type;
    bool timeStamps;
};

// The lone-star sample has a time field, but its times are all zero and so are its classes. It
// therefore counts as terrestrial and gets no time stamps.
const RealConversion kRealConversions[] = {
    {"autzen_trim.las", ScanType::Lidar, true},
    {"autzen_trim_7.las", ScanType::Lidar, true},
    {"lone-star.las", ScanType::Terrestrial, false},
    {"las_extra_bytes_every34th.las", ScanType::Lidar, true},
};

using GridKey = std::tuple<std::int64_t, std::int64_t, std::int64_t>;

// The LAS point's position on the 0.001-unit grid from the scan's origin.
GridKey gridKey(const LasPoint& p, const std::array<double, 3>& origin)
{
    // The origin is subtracted before scaling, so both sides of the comparison count from the same
    // point. An x of 1234.5678 with origin 1234 gives 567.8, which rounds to 568.
    return {std::llround((p.x - origin[0]) * 1000.0), std::llround((p.y - origin[1]) * 1000.0),
            std::llround((p.z - origin[2]) * 1000.0)};
}

// The stored point's position on the same grid: its cell's minimum in whole units plus offsets.
GridKey gridKey(const storedscan::StoredContainer& c, const storedscan::StoredPoint& p)
{
    // Rounding removes the binary error of the cell minimum before the integer offsets are added.
    // A minimum of 8.19 and an offset of 12 give 8190 + 12 = 8202.
    const QBVector3T<double>& cell = c.record.svoBound.getMin();
    return {std::llround(cell.x * 1000.0) + p.offsets[0], std::llround(cell.y * 1000.0) + p.offsets[1],
            std::llround(cell.z * 1000.0) + p.offsets[2]};
}

// Every point of each real sample reaches the scan, readable by the engine, with its position
// to the nearest 0.001 unit and its mapped attributes.
TEST(LasConversion, RealSamplesConvertWithEveryPointAndAttribute)
{
    TempDir dir;
    for (const RealConversion& sample : kRealConversions) {
        SCOPED_TRACE(sample.file);
        const std::filesystem::path las = realsamples::realSample(sample.file);
        ASSERT_TRUE(std::filesystem::exists(las)) << las.string() << " is missing from the repository";
        // The samples share one output name, so from the second one on the conversion has to
        // replace an existing scan.
        const std::filesystem::path out = dir.path() / "converted.tsl";
        const LasConversionSummary summary = convertLasToScan(las, out, {});
        EXPECT_TRUE(summary.typeFromContent);
        EXPECT_EQ(summary.type, sample.type);
        EXPECT_EQ(summary.mapping.hasTimeStamps, sample.timeStamps);
        // The point counts below can only match the LAS file if no points were merged.
        EXPECT_EQ(summary.scan.mergedPoints, 0u);

        const StoredScan scan = readStoredScan(out);
        ASSERT_EQ(scan.voxelTableCode, 100);
        const std::vector<LasPoint> points = readLasFile(las);
        EXPECT_EQ(scan.header->numPoints, points.size());
        EXPECT_EQ(scan.recordPoints(), points.size());
        EXPECT_EQ(scan.header->pointCloudProvider, sample.type == ScanType::Lidar ? 1u : 0u);
        EXPECT_EQ((scan.header->flags & 0x100) != 0, sample.timeStamps);
        EXPECT_EQ(scan.header->hasRGB, summary.las.hasRgb());
        const std::array<double, 3> origin = {scan.header->translation.x, scan.header->translation.y,
                                              scan.header->translation.z};
        // Mapping of the attributes, from the file's ranges.
        std::uint16_t maxIntensity = 0;
        std::uint16_t maxColour = 0;
        std::set<int> classes;
        std::array<double, 3> low = {points[0].x, points[0].y, points[0].z};
        for (const LasPoint& p : points) {
            low = {std::min(low[0], p.x), std::min(low[1], p.y), std::min(low[2], p.z)};
            maxIntensity = std::max(maxIntensity, p.intensity);
            maxColour = std::max({maxColour, p.red, p.green, p.blue});
            classes.insert(p.classification);
        }
        // The origin is the minimum rounded down to whole units.
        EXPECT_EQ(origin,
                  (std::array<double, 3>{std::floor(low[0]), std::floor(low[1]), std::floor(low[2])}));
        // One intensity above 255 makes the whole file scale to its largest value. With a maximum
        // of 2744, an intensity of 17 becomes 17 * 255 / 2744 = 1.58, stored as 2; with a maximum
        // of 255 or less the values stay.
        const auto intensityByte = [&](std::uint16_t i) {
            return maxIntensity > 255 ? static_cast<int>(std::lround(i * 255.0 / maxIntensity)) : i;
        };
        // The largest value of the three channels decides for the whole file. With a maximum of
        // 60928, that value becomes 238 and a value of 255 becomes 0.
        const auto colourByte = [&](std::uint16_t v) { return maxColour > 255 ? v >> 8 : v; };

        std::vector<std::pair<GridKey, std::size_t>> expected;
        expected.reserve(points.size());
        for (std::size_t i = 0; i < points.size(); ++i) {
            expected.emplace_back(gridKey(points[i], origin), i);
        }
        // The binary search below needs this order: by grid position, then by index in the LAS
        // file.
        std::sort(expected.begin(), expected.end());
        std::size_t faults = 0;
        const auto fault = [&](const std::string& what) {
            // Prints the first five faults and goes on counting the rest, so that a broken
            // conversion of many points does not flood the log.
            if (faults++ < 5) {
                ADD_FAILURE() << what;
            }
        };
        std::size_t stored = 0;
        for (const auto& container : scan.containers) {
            const QBBox& cell = container.record.svoBound;
            for (std::size_t a = 0; a < 3; ++a) {
                EXPECT_LE(cell.getMax()[a] - cell.getMin()[a], 4.095 + 1e-9);
            }
            for (const storedscan::StoredPoint& p : container.points) {
                ++stored;
                if (p.offsets[0] >= 4095 || p.offsets[1] >= 4095 || p.offsets[2] >= 4095) {
                    fault("an offset beyond the cell");
                }
                const GridKey key = gridKey(container, p);
                // Index 0 sorts before any other index, so the search lands on the first source
                // point with this key, or on a different key if there is none.
                const auto found =
                    std::lower_bound(expected.begin(), expected.end(), std::make_pair(key, std::size_t{0}));
                if (found == expected.end() || found->first != key) {
                    fault("a stored point that is not in the LAS file");
                    continue;
                }
                const LasPoint& source = points[found->second];
                // Rounding to the grid may move a coordinate by half of 0.001; the extra 1e-6
                // allows for floating-point error.
                if (std::abs(p.position[0] - source.x) > 0.0005 + 1e-6 ||
                    std::abs(p.position[1] - source.y) > 0.0005 + 1e-6 ||
                    std::abs(p.position[2] - source.z) > 0.0005 + 1e-6) {
                    fault("a position off by more than half a stored unit");
                }
                // A terrestrial scan stores class 0 whatever the LAS file says.
                const int classification = sample.type == ScanType::Lidar ? source.classification : 0;
                const int alpha = intensityByte(source.intensity);
                const bool colourMatches = summary.las.hasRgb()
                                               ? p.red == colourByte(source.red) &&
                                                     p.green == colourByte(source.green) &&
                                                     p.blue == colourByte(source.blue)
                                               : p.red == alpha && p.green == alpha && p.blue == alpha;
                if (p.classification != classification || p.alpha != alpha || !colourMatches ||
                    (sample.timeStamps && p.timeStampValue() != source.gpsTime)) {
                    fault("attributes of point " + std::to_string(found->second) + " differ");
                }
            }
        }
        // The loop above only proves that stored points have a source. The count is what shows
        // source points that were dropped.
        EXPECT_EQ(stored, points.size());
        EXPECT_EQ(faults, 0u);

        ASSERT_TRUE(scan.hasOtherInfo);
        EXPECT_EQ(scan.otherInfo.isLidarData, sample.type == ScanType::Lidar);
        if (sample.type == ScanType::Lidar) {
            // Checks both directions: a class that occurs in the file must be marked, and one that
            // does not occur must stay unmarked.
            for (int k = 0; k < 256; ++k) {
                EXPECT_EQ(scan.otherInfo.lidarClassificationTypes[static_cast<std::size_t>(k)],
                          classes.count(k) == 1)
                    << k;
            }
        }
    }
}

// Makes a header whose record length is just the size of the format, so it claims no extra bytes.
LasHeader headerOfFormat(int format)
{
    LasHeader header;
    header.pointFormat = static_cast<std::uint8_t>(format);
    header.recordLength = tessaline::tools::lasPointFormatSize(static_cast<unsigned>(format));
    return header;
}

// Position and class are fixed, because AttributesMapByTheFilesRanges checks them as the constants
// (1, 2, 3) and 6; only the attributes whose mapping varies are parameters.
LasPoint lasPoint(std::uint16_t intensity, std::uint16_t red, std::uint16_t green, std::uint16_t blue,
                  double time)
{
    LasPoint p;
    p.x = 1.0;
    p.y = 2.0;
    p.z = 3.0;
    p.intensity = intensity;
    p.red = red;
    p.green = green;
    p.blue = blue;
    p.gpsTime = time;
    p.classification = 6;
    return p;
}

TEST(LasConversion, AttributesMapByTheFilesRanges)
{
    struct Case {
        const char* name;
        int format;
        std::vector<LasPoint> points;
        LasAttributeMapping mapping;
        // The first point's stored R, G, B, intensity.
        std::array<int, 4> first;
    };
    // In the second case 65024, 256 and 255 give the high bytes 254, 1 and 0, and the intensity
    // 1500 of at most 3000 gives 127.5, rounded to 128. The third case has a time field with only
    // zeros, which counts as no time stamps. In the last case the format has no time field, so the
    // 99.0 in the point must be ignored.
    const Case cases[] = {
        {"8-bit values in 16-bit fields stay",
         3,
         {lasPoint(200, 236, 10, 0, 5.0), lasPoint(0, 0, 0, 0, 6.0)},
         {true, false, true, 200, true},
         {236, 10, 0, 200}},
        {"16-bit colours give their high byte, wide intensities scale to the largest",
         8,
         {lasPoint(1500, 65024, 256, 255, 1.0), lasPoint(3000, 0, 0, 0, 2.0)},
         {true, true, true, 3000, true},
         {254, 1, 0, 128}},
        {"without colour the intensity is the grey",
         1,
         {lasPoint(100, 0, 0, 0, 0.0), lasPoint(50, 0, 0, 0, 0.0)},
         {false, false, true, 100, false},
         {100, 100, 100, 100}},
        {"zero intensities and no time",
         0,
         {lasPoint(0, 0, 0, 0, 0.0)},
         {false, false, false, 0, false},
         {0, 0, 0, 0}},
        {"times only where the format has them",
         2,
         {lasPoint(7, 1, 2, 3, 99.0)},
         {true, false, true, 7, false},
         {1, 2, 3, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LasAttributeMapping mapping;
        const std::vector<ScanPoint> points = scanPointsFromLas(c.points, headerOfFormat(c.format), mapping);
        ASSERT_EQ(points.size(), c.points.size());
        EXPECT_EQ(mapping.hasRgb, c.mapping.hasRgb);
        EXPECT_EQ(mapping.rgbFrom16Bits, c.mapping.rgbFrom16Bits);
        EXPECT_EQ(mapping.hasIntensity, c.mapping.hasIntensity);
        EXPECT_EQ(mapping.maxIntensity, c.mapping.maxIntensity);
        EXPECT_EQ(mapping.hasTimeStamps, c.mapping.hasTimeStamps);
        const ScanPoint& p = points[0];
        EXPECT_EQ((std::array<int, 4>{p.red, p.green, p.blue, p.intensity}), c.first);
        // The class passes through unchanged at this stage; it becomes 0 only later, when a
        // terrestrial scan is written.
        EXPECT_EQ(p.classification, 6);
        EXPECT_EQ(p.timeStamp, c.mapping.hasTimeStamps ? c.points[0].gpsTime : 0.0);
        EXPECT_EQ(p.position, (std::array<double, 3>{1.0, 2.0, 3.0}));
    }
}

TEST(LasConversion, TheKindFollowsClassesAndReturnsUnlessGiven)
{
    struct Case {
        std::uint8_t classification;
        std::uint8_t returns;
        ScanType expected;
    };
    // Either a class other than 0 or more than one return makes the scan lidar. A return count of
    // 0 is treated like a single return.
    for (const Case c : {Case{0, 1, ScanType::Terrestrial}, Case{2, 1, ScanType::Lidar},
                         Case{0, 2, ScanType::Lidar}, Case{0, 0, ScanType::Terrestrial}}) {
        // Only the last of three points carries the case's values, so a detection that looked at
        // the first point alone would fail.
        std::vector<LasPoint> points(3);
        points[2].classification = c.classification;
        points[2].numberOfReturns = c.returns;
        EXPECT_EQ(detectScanType(points), c.expected)
            << "class " << int(c.classification) << ", returns " << int(c.returns);
    }

    // A given kind wins: a classified file written as a terrestrial scan stores no classes.
    TempDir dir;
    lastest::TestLasFile file;
    file.points.resize(2);
    file.points[0].classification = 5;
    // At the test file's scale of 0.01 this is x = 1.0. It sets the second point apart from the
    // first, so that both are stored.
    file.points[1].x = 100;
    file.points[1].classification = 2;
    file.write(dir.path() / "classified.las");
    LasConversionOptions options;
    options.type = ScanType::Terrestrial;
    options.coordinateSystem = "EPSG:2994";
    const LasConversionSummary summary =
        convertLasToScan(dir.path() / "classified.las", dir.path() / "classified.tsl", options);
    EXPECT_FALSE(summary.typeFromContent);
    EXPECT_EQ(summary.type, ScanType::Terrestrial);
    const StoredScan scan = readStoredScan(dir.path() / "classified.tsl");
    EXPECT_EQ(scan.header->pointCloudProvider, 0u);
    EXPECT_EQ(std::string(scan.header->originalCoordinateSystem), "EPSG:2994");
    ASSERT_EQ(scan.recordPoints(), 2u);
    for (const auto& container : scan.containers) {
        for (const auto& p : container.points) {
            EXPECT_EQ(p.classification, 0);
        }
    }
    ASSERT_TRUE(scan.hasScanInfo);
    // The first text is the file name without its extension, and the second is put together from
    // the LAS version, point format and point count.
    EXPECT_EQ(scan.scanInfo.texts[0], L"classified");
    EXPECT_EQ(scan.scanInfo.texts[1], L"LAS 1.2 point format 3, 2 points");
}

TEST(LasConversion, ReaderErrorsPassThrough)
{
    TempDir dir;
    lastest::TestLasFile file;
    file.points.resize(1);
    // This bit in the format byte marks the point data as compressed, which the reader refuses.
    file.formatFlags = 0x80;
    file.write(dir.path() / "packed.laz");
    EXPECT_THROW(convertLasToScan(dir.path() / "packed.laz", dir.path() / "packed.tsl", {}),
                 tessaline::tools::LasError);
    // A conversion that fails while reading must not leave an output file behind.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "packed.tsl"));
    // A file without points cannot make a scan.
    lastest::TestLasFile empty;
    empty.write(dir.path() / "empty.las");
    // The reader accepts a file with no points, so the refusal comes as a ScanWriteError and not
    // as a LasError.
    EXPECT_THROW(convertLasToScan(dir.path() / "empty.las", dir.path() / "empty.tsl", {}),
                 tessaline::tools::ScanWriteError);
}

} // namespace
