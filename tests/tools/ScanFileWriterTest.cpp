/*
 * Checks the scan writer by round trip: each test builds points, calls writeScanFile() into a
 * temporary directory and compares the returned summary with what readStoredScan() decodes from
 * the file. pointAt() derives all attributes from one shade, so a stored point can be traced to
 * its source, and randomPoints() gives repeatable clouds without coinciding positions. Refusals
 * are checked through writeErrorOf(), which turns the writer's exception into text. The tests
 * share no state, as each has its own TempDir.
 */
#include "scanwriter/ScanFileWriter.h"

#include "support/TempDir.h"

#include "StoredScan.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

using storedscan::readStoredScan;
using storedscan::StoredScan;
using tessaline::test::TempDir;
using tessaline::tools::ScanPoint;
using tessaline::tools::ScanType;
using tessaline::tools::ScanWriteError;
using tessaline::tools::ScanWriterOptions;
using tessaline::tools::ScanWriteSummary;
using tessaline::tools::writeScanFile;
namespace engine = Marvane::Tessaline::SDK::Engine;

// The attributes differ from one another, so a swap of two channels shows up. They wrap at 256:
// shade 253 gives intensity 0. The class stays within 0 to 31, and the time is 1000 plus the
// shade.
ScanPoint pointAt(double x, double y, double z, std::uint8_t shade = 0)
{
    ScanPoint p;
    p.position = {x, y, z};
    p.red = shade;
    p.green = static_cast<std::uint8_t>(shade + 1);
    p.blue = static_cast<std::uint8_t>(shade + 2);
    p.intensity = static_cast<std::uint8_t>(shade + 3);
    p.classification = static_cast<std::uint8_t>(shade % 32);
    p.timeStamp = 1000.0 + shade;
    return p;
}

// `count` random points in the box from `low` with edge `size`, at distinct 0.001 positions.
std::vector<ScanPoint> randomPoints(std::size_t count, std::array<double, 3> low, double size,
                                    std::uint64_t seed)
{
    // The generator's sequence is fixed by the standard, so a seed gives the same points on every
    // platform. The box must have at least `count` grid positions, or the loop below never ends.
    std::mt19937_64 random(seed);
    const auto units = static_cast<std::uint64_t>(std::llround(size * 1000.0));
    std::unordered_set<std::uint64_t> used;
    std::vector<ScanPoint> points;
    while (points.size() < count) {
        const std::uint64_t q[3] = {random() % units, random() % units, random() % units};
        // The three steps are packed into one key with 20 bits each for y and z, which keeps keys
        // unique for boxes up to 1048.576 units a side. Repeats are drawn again, because the
        // writer would merge them and upset the expected point counts.
        if (!used.insert(q[0] << 40 | q[1] << 20 | q[2]).second) {
            continue;
        }
        points.push_back(
            pointAt(low[0] + 0.001 * static_cast<double>(q[0]), low[1] + 0.001 * static_cast<double>(q[1]),
                    low[2] + 0.001 * static_cast<double>(q[2]), static_cast<std::uint8_t>(points.size())));
    }
    return points;
}

// Catches ScanWriteError alone; any other exception passes through and fails the test that made
// the call.
template <typename Call>
std::string writeErrorOf(Call call)
{
    try {
        call();
    } catch (const ScanWriteError& error) {
        return error.what();
    }
    return "";
}

std::vector<unsigned char> fileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ScanFileWriter, HeaderAndSideChunksDescribeTheScan)
{
    struct Case {
        ScanType type;
        bool timeStamps;
    };
    TempDir dir;
    for (const Case c : {Case{ScanType::Terrestrial, false}, Case{ScanType::Lidar, true}}) {
        const bool lidar = c.type == ScanType::Lidar;
        SCOPED_TRACE(lidar ? "lidar" : "terrestrial");
        // 300 points run through all 256 shades and then begin again, so every intensity and every
        // class from 0 to 31 occurs. The uneven lower corner makes the rounding of the origin
        // visible in the translation.
        std::vector<ScanPoint> points = randomPoints(300, {100.2, 200.5, 10.0}, 9.0, 3);
        ScanWriterOptions options;
        options.type = c.type;
        options.hasTimeStamps = c.timeStamps;
        options.coordinateSystem = "EPSG:32612";
        options.name = "name";
        options.description = "description";
        const std::filesystem::path path = dir.path() / "scan.tsl";
        const ScanWriteSummary summary = writeScanFile(points, options, path);
        const StoredScan scan = readStoredScan(path);
        // Stops the test on a mismatch, before the header is dereferenced.
        ASSERT_EQ(scan.voxelTableCode, 100);
        const engine::OctreeFileHeader& h = *scan.header;

        EXPECT_EQ(h.pointCloudProvider, lidar ? 1u : 0u);
        // Compares the whole flags word, so a stray extra bit fails as well.
        EXPECT_EQ(h.flags, c.timeStamps ? engine::OctreeFileHeader::kFlagTimeStamps : 0u);
        engine::OctreeFileChunk chunk;
        EXPECT_EQ(h.findChunk(engine::CHUNK_TIME_STAMPS, chunk), c.timeStamps);
        EXPECT_TRUE(h.findChunk(engine::CHUNK_UMBRELLA_OCTREE, chunk));
        EXPECT_EQ(h.numPoints, 300u);
        EXPECT_TRUE(h.hasRGB);
        EXPECT_TRUE(h.hasIntensity);
        EXPECT_FALSE(h.hasNormals);
        EXPECT_EQ(std::string(h.originalCoordinateSystem), "EPSG:32612");
        // The length is passed explicitly, so the comparison does not depend on a terminator after
        // the 38 characters.
        EXPECT_EQ(std::string(h.id, 38), summary.id);
        EXPECT_EQ(summary.id.size(), 38u);
        // The translation is the lower corner of the cloud rounded down to whole units: an x
        // minimum a little above 100.2 gives 100.
        EXPECT_EQ(h.translation.x, 100.0);
        EXPECT_EQ(h.translation.y, 200.0);
        EXPECT_EQ(h.translation.z, 10.0);
        EXPECT_EQ(summary.fileSize, std::filesystem::file_size(path));

        ASSERT_TRUE(scan.hasOtherInfo);
        EXPECT_EQ(scan.otherInfo.isLidarData, lidar);
        EXPECT_TRUE(scan.otherInfo.normalizeIntensity);
        // The pointAt intensities are shade + 3 for shades 0 .. 255 (wrapping).
        EXPECT_EQ(scan.otherInfo.maxIntensity, 255.0f);
        // Shade 252 gives 255 and shade 253 wraps to 0, so the range covers both ends.
        EXPECT_EQ(scan.otherInfo.minIntensity, 0.0f);
        // Only the classes that occur in a lidar scan are marked, here 0 to 31. A terrestrial scan
        // marks none, even though its source points carry classes.
        for (int k = 0; k < 256; ++k) {
            EXPECT_EQ(scan.otherInfo.lidarClassificationTypes[static_cast<std::size_t>(k)], lidar && k < 32)
                << k;
        }
        ASSERT_TRUE(scan.hasScanInfo);
        EXPECT_EQ(scan.scanInfo.texts[0], L"name");
        EXPECT_EQ(scan.scanInfo.texts[1], L"description");

        // Every stored point carries its source's attributes (classes in lidar scans only).
        std::size_t matched = 0;
        for (const auto& container : scan.containers) {
            for (const storedscan::StoredPoint& p : container.points) {
                for (const ScanPoint& source : points) {
                    // The tolerance is far below the 0.001 spacing of the sources, so a stored
                    // point can match one source at most. That is what lets the total of 300 stand
                    // for a match of every stored point.
                    if (std::abs(source.position[0] - p.position[0]) < 1e-6 &&
                        std::abs(source.position[1] - p.position[1]) < 1e-6 &&
                        std::abs(source.position[2] - p.position[2]) < 1e-6) {
                        ++matched;
                        EXPECT_EQ(p.red, source.red);
                        EXPECT_EQ(p.green, source.green);
                        EXPECT_EQ(p.blue, source.blue);
                        EXPECT_EQ(p.alpha, source.intensity);
                        EXPECT_EQ(p.classification, lidar ? source.classification : 0);
                        if (c.timeStamps) {
                            EXPECT_EQ(p.timeStampValue(), source.timeStamp);
                        }
                    }
                }
            }
        }
        EXPECT_EQ(matched, 300u);
    }
}

TEST(ScanFileWriter, CellsOfAtMostTheirEdgeHoldOffsetsWithinIt)
{
    struct Case {
        ScanType type;
        double cellSize;
        // The cell edge in steps of 0.001, which is also the first offset that no longer belongs
        // to the cell.
        std::uint32_t units;
    };
    TempDir dir;
    // 2000 points over 20 units a side: several cells per axis.
    const std::vector<ScanPoint> points = randomPoints(2000, {-7.3, 1000.0, 0.5}, 20.0, 5);
    // Each type is tried at its largest permitted edge, 4.095 or 262.143, and with a smaller one.
    // The largest lidar cell takes in the whole cloud.
    for (const Case c : {Case{ScanType::Terrestrial, 4.095, 4095}, Case{ScanType::Terrestrial, 1.0, 1000},
                         Case{ScanType::Lidar, 4.095, 4095}, Case{ScanType::Lidar, 262.143, 262143}}) {
        SCOPED_TRACE("cell size " + std::to_string(c.cellSize));
        ScanWriterOptions options;
        options.type = c.type;
        options.cellSize = c.cellSize;
        const ScanWriteSummary summary = writeScanFile(points, options, dir.path() / "cells.tsl");
        const StoredScan scan = readStoredScan(dir.path() / "cells.tsl");
        ASSERT_EQ(scan.voxelTableCode, 100);
        EXPECT_EQ(scan.containers.size(), summary.containers);
        EXPECT_EQ(scan.recordPoints(), 2000u);
        EXPECT_EQ(summary.storedPoints, 2000u);
        // The sources sit on distinct 0.001 positions and the origin is a whole number, so
        // rounding cannot bring two of them together.
        EXPECT_EQ(summary.mergedPoints, 0u);
        // A lower bound taken along one axis: an edge of 4.095 gives ceil(4.88) = 5 cells and an
        // edge of 1.0 gives 20. The real number is higher when the cloud is also split along the
        // other axes.
        const double cells = std::ceil(20.0 / c.cellSize);
        EXPECT_GE(static_cast<double>(summary.containers), c.cellSize > 20.0 ? 1.0 : cells);
        for (const auto& container : scan.containers) {
            const QBBox& cell = container.record.svoBound;
            for (std::size_t a = 0; a < 3; ++a) {
                EXPECT_NEAR(cell.getMax()[a] - cell.getMin()[a], c.cellSize, 1e-9);
                // Cells lie on the grid from the origin.
                const double steps = cell.getMin()[a] / c.cellSize;
                // The lower corner is measured from the origin, so dividing by the edge must give
                // a whole number: 8.19 / 4.095 = 2.
                EXPECT_NEAR(steps, std::round(steps), 1e-6);
            }
            for (const storedscan::StoredPoint& p : container.points) {
                for (std::uint32_t offset : p.offsets) {
                    // The upper face belongs to the next cell. An edge of 4.095 therefore allows
                    // offsets 0 to 4094, and 4095 would be offset 0 of the neighbour.
                    EXPECT_LT(offset, c.units);
                }
            }
        }
    }
}

TEST(ScanFileWriter, LevelOfDetailPrefixesAreUniformSamplesOfTheirContainer)
{
    TempDir dir;
    // One cell, points given in rising x: an unshuffled prefix would hold the low-x points.
    std::vector<ScanPoint> points = randomPoints(20000, {0.0, 0.0, 0.0}, 4.0, 11);
    std::sort(points.begin(), points.end(),
              [](const ScanPoint& a, const ScanPoint& b) { return a.position[0] < b.position[0]; });
    writeScanFile(points, {}, dir.path() / "prefix.tsl");
    const StoredScan scan = readStoredScan(dir.path() / "prefix.tsl");
    // The coordinates stay below 4.0, within one default cell of 4.095, so every level is a prefix
    // of the same point list.
    ASSERT_EQ(scan.containers.size(), 1u);
    const auto& container = scan.containers[0];
    ASSERT_EQ(container.points.size(), 20000u);
    double fullMean = 0.0;
    for (const auto& p : container.points) {
        fullMean += p.position[0] / 20000.0;
    }
    for (int level : {2, 3, 4}) {
        const std::uint32_t count = container.layout.lodPointCounts[level];
        // More than 30 samples keep the tolerance below at 1.24 or less. The first points in
        // rising x would have a mean near 0 against about 2 for the whole, so an unshuffled prefix
        // still fails.
        ASSERT_GT(count, 30u) << level;
        ASSERT_LT(count, 20000u) << level;
        double mean = 0.0;
        // A level has no list of its own: it is the first `count` points of the container, which
        // is why their stored order matters.
        for (std::uint32_t k = 0; k < count; ++k) {
            mean += container.points[k].position[0] / count;
        }
        // The standard deviation of x is 4 / sqrt(12) = 1.15: the mean of n samples lies within
        // six standard errors of the whole's.
        EXPECT_NEAR(mean, fullMean, 6.0 * 1.15 / std::sqrt(static_cast<double>(count))) << "level " << level;
    }
}

TEST(ScanFileWriter, PointsOnOneStoredPositionMergeIntoTheFirst)
{
    TempDir dir;
    // Positions are rounded to the nearest 0.001, not cut off, so 1.0006 becomes 1.001. The origin
    // is (1, 2, 3); 5.095 lies 4095 steps from it, which is offset 0 of the second cell. Equal
    // offsets must not merge across cells.
    const std::vector<ScanPoint> points = {
        pointAt(1.0001, 2.0, 3.0, 10), pointAt(1.0004, 2.0, 3.0, 20), // both 1.000
        pointAt(1.0006, 2.0, 3.0, 30),                                // 1.001
        pointAt(5.0951, 2.0, 3.0, 40),                                // same offsets in the next cell
    };
    const ScanWriteSummary summary = writeScanFile(points, {}, dir.path() / "merge.tsl");
    EXPECT_EQ(summary.inputPoints, 4u);
    EXPECT_EQ(summary.storedPoints, 3u);
    EXPECT_EQ(summary.mergedPoints, 1u);
    EXPECT_EQ(summary.containers, 2u);
    const StoredScan scan = readStoredScan(dir.path() / "merge.tsl");
    EXPECT_EQ(scan.header->numPoints, 3u);
    std::vector<int> shades;
    for (const auto& container : scan.containers) {
        for (const auto& p : container.points) {
            shades.push_back(p.red);
        }
    }
    // The order of containers and of the points in them is not part of what is tested, so the
    // shades are sorted first.
    std::sort(shades.begin(), shades.end());
    // Shade 20 is gone: of two points on one position, the earlier one in the input keeps its
    // attributes.
    EXPECT_EQ(shades, (std::vector<int>{10, 30, 40}));
}

TEST(ScanFileWriter, TheOriginIsTheMinimumRoundedDownAndBecomesTheTranslation)
{
    TempDir dir;
    const std::vector<ScanPoint> points = {pointAt(-3.2, 10.75, 0.0004), pointAt(2.5, 12.0, 1.0)};
    const ScanWriteSummary summary = writeScanFile(points, {}, dir.path() / "origin.tsl");
    // Rounding goes towards minus infinity: -3.2 becomes -4, not -3, so no point has a negative
    // distance from the origin.
    EXPECT_EQ(summary.origin, (std::array<double, 3>{-4.0, 10.0, 0.0}));
    const StoredScan scan = readStoredScan(dir.path() / "origin.tsl");
    EXPECT_EQ(scan.header->translation.x, -4.0);
    EXPECT_EQ(scan.header->translation.y, 10.0);
    EXPECT_EQ(scan.header->translation.z, 0.0);
    // Bounds are local to the translation.
    EXPECT_NEAR(scan.header->bounds.getMin().x, 0.8, 1e-9);
    EXPECT_NEAR(scan.header->bounds.getMax().y, 2.0, 1e-9);
    // The source z of 0.0004 is stored as 0.000. A tolerance of 1e-9 shows that the bounds follow
    // the stored positions rather than the input.
    EXPECT_NEAR(scan.header->bounds.getMin().z, 0.0, 1e-9);

    ScanWriterOptions options;
    // A given origin is used as it is and may lie well below the points. The positions read back
    // must still be the absolute ones, so -3.2 and 2.5 return unchanged.
    options.origin = std::array<double, 3>{-10.0, 0.0, -1.0};
    EXPECT_EQ(writeScanFile(points, options, dir.path() / "given.tsl").origin, *options.origin);
    const StoredScan given = readStoredScan(dir.path() / "given.tsl");
    std::vector<double> xs;
    for (const auto& container : given.containers) {
        for (const auto& p : container.points) {
            xs.push_back(p.position[0]);
        }
    }
    std::sort(xs.begin(), xs.end());
    ASSERT_EQ(xs.size(), 2u);
    EXPECT_NEAR(xs[0], -3.2, 1e-9);
    EXPECT_NEAR(xs[1], 2.5, 1e-9);
}

TEST(ScanFileWriter, RefusesWhatItCannotStore)
{
    struct Case {
        const char* name;
        std::function<void(std::vector<ScanPoint>&, ScanWriterOptions&)> change;
        const char* message;
    };
    // Each case spoils one thing in an otherwise valid input. The limits are passed by a single
    // step, such as 4.096 against 4.095, and the space at the end of a range message makes sure
    // the number ends there.
    const Case cases[] = {
        {"no points", [](std::vector<ScanPoint>& p, ScanWriterOptions&) { p.clear(); },
         "the point set is empty"},
        {"not a number",
         [](std::vector<ScanPoint>& p, ScanWriterOptions&) {
             p[1].position[1] = std::numeric_limits<double>::quiet_NaN();
         },
         "not a finite number"},
        {"cell size 0", [](std::vector<ScanPoint>&, ScanWriterOptions& o) { o.cellSize = 0.0; }, "cell size"},
        {"terrestrial cell above 4.095",
         [](std::vector<ScanPoint>&, ScanWriterOptions& o) { o.cellSize = 4.096; }, "from 0.001 to 4.095 "},
        {"lidar cell above 262.143",
         [](std::vector<ScanPoint>&, ScanWriterOptions& o) {
             o.type = ScanType::Lidar;
             o.cellSize = 262.144;
         },
         "from 0.001 to 262.143 "},
        {"cell size between 0.001 units",
         [](std::vector<ScanPoint>&, ScanWriterOptions& o) { o.cellSize = 1.0005; },
         "not a whole number of 0.001 units"},
        {"cell size not a number",
         [](std::vector<ScanPoint>&, ScanWriterOptions& o) {
             // NaN compares false with every bound, so a plain test for too small or too large
             // would let it through.
             o.cellSize = std::numeric_limits<double>::quiet_NaN();
         },
         "cell size"},
        {"coordinate system of 33 bytes",
         [](std::vector<ScanPoint>&, ScanWriterOptions& o) { o.coordinateSystem = std::string(33, 'c'); },
         "longer than 32 bytes"},
        {"identifier of 39 bytes",
         [](std::vector<ScanPoint>&, ScanWriterOptions& o) { o.id = std::string(39, 'i'); },
         "longer than 38 bytes"},
        {"a point below the given origin",
         [](std::vector<ScanPoint>&, ScanWriterOptions& o) {
             // Just z fails here: the points lie at 3.0 and 3.5, while x and y are above the
             // origin. One axis is enough for a refusal.
             o.origin = std::array<double, 3>{0.0, 0.0, 5.0};
         },
         "below the origin"},
        {"a point set wider than the grid",
         [](std::vector<ScanPoint>& p, ScanWriterOptions&) { p.push_back(pointAt(1e10, 0.0, 0.0)); },
         "more than 2097152 cells per axis"},
    };
    TempDir dir;
    const std::filesystem::path path = dir.path() / "refused.tsl";
    for (const Case& c : cases) {
        // Built anew for each case, because the change edits both the points and the options in
        // place.
        std::vector<ScanPoint> points = {pointAt(1.0, 2.0, 3.0), pointAt(1.5, 2.5, 3.5)};
        ScanWriterOptions options;
        c.change(points, options);
        const std::string error = writeErrorOf([&] { writeScanFile(points, options, path); });
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": \"" << error << "\"";
        // A refusal must not leave a file, not even a partial one. All cases share the path, so a
        // leftover would also show in the cases after it.
        EXPECT_FALSE(std::filesystem::exists(path)) << c.name;
    }
}

TEST(ScanFileWriter, ACellWithMorePointsThanAContainerIndexesIsRefused)
{
    // 2^19 + 1 distinct positions in one cell of 0.1 units (100 x 100 x 100 slots).
    std::vector<ScanPoint> points;
    const std::uint32_t count = (1u << 19) + 1;
    points.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        // Treats the index as base-100 digits, which makes every position distinct: 12345 gives x
        // 0.045, y 0.023 and z 0.001. The highest z is 0.052, so all points remain inside the 0.1
        // cell.
        points.push_back(pointAt(0.001 * (i % 100), 0.001 * (i / 100 % 100), 0.001 * (i / 10000)));
    }
    ScanWriterOptions options;
    options.cellSize = 0.1;
    TempDir dir;
    const std::string error = writeErrorOf([&] { writeScanFile(points, options, dir.path() / "full.tsl"); });
    EXPECT_NE(error.find("holds 524289 distinct points, more than the 524288 a container indexes"),
              std::string::npos)
        << error;
    // One point fewer is exactly 524288, the largest number accepted, so the limit is tested from
    // both sides.
    points.pop_back();
    EXPECT_EQ(writeScanFile(points, options, dir.path() / "full.tsl").largestContainer, 524288u);
}

TEST(ScanFileWriter, SameInputGivesTheSameFileAndASeedAnotherOrder)
{
    TempDir dir;
    const std::vector<ScanPoint> points = randomPoints(500, {3.0, 4.0, 5.0}, 6.0, 2);
    const ScanWriteSummary first = writeScanFile(points, {}, dir.path() / "a.tsl");
    const ScanWriteSummary again = writeScanFile(points, {}, dir.path() / "b.tsl");
    // No identifier was given, so the one the writer makes must repeat as well; otherwise the byte
    // comparison below would fail.
    EXPECT_EQ(first.id, again.id);
    EXPECT_EQ(fileBytes(dir.path() / "a.tsl"), fileBytes(dir.path() / "b.tsl"));

    ScanWriterOptions seeded;
    seeded.seed = 2;
    // With its braces this is 38 characters, the longest identifier the writer takes.
    seeded.id = "{00000000-0000-0000-0000-000000000001}";
    const ScanWriteSummary other = writeScanFile(points, seeded, dir.path() / "c.tsl");
    EXPECT_EQ(other.id, seeded.id);
    const StoredScan a = readStoredScan(dir.path() / "a.tsl");
    const StoredScan c = readStoredScan(dir.path() / "c.tsl");
    // The seed may change the order inside a container but not how the points are divided, so
    // containers are compared by index and their sizes must agree.
    ASSERT_EQ(a.containers.size(), c.containers.size());
    bool orderDiffers = false;
    for (std::size_t i = 0; i < a.containers.size(); ++i) {
        ASSERT_EQ(a.containers[i].points.size(), c.containers[i].points.size());
        for (std::size_t k = 0; k < a.containers[i].points.size(); ++k) {
            // One differing position is enough. Once set, the flag stays set for the remaining
            // points.
            orderDiffers =
                orderDiffers || a.containers[i].points[k].offsets != c.containers[i].points[k].offsets;
        }
    }
    EXPECT_TRUE(orderDiffers);
}

TEST(ScanFileWriter, ReplacesAnOldFileWholeAndLeavesNothingBehindOnFailure)
{
    TempDir dir;
    const std::filesystem::path path = dir.path() / "scan.tsl";
    {
        // The block closes the stream, so the old content is on disk before the writer replaces
        // it. It is made long so that bytes surviving from it would stand out against a scan of
        // one point.
        std::ofstream old(path);
        old << std::string(200000, 'x');
    }
    const std::vector<ScanPoint> one = {pointAt(1.0, 1.0, 1.0)};
    writeScanFile(one, {}, path);
    EXPECT_EQ(readStoredScan(path).header->numPoints, 1u);
    // Exactly one entry means the scan itself and no helper file beside it.
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()),
        1);

    // The directory "no" does not exist. The writer must report that and not create it, so the
    // count below is still 1 and the earlier scan is the one entry.
    const std::string error = writeErrorOf([&] { writeScanFile(one, {}, dir.path() / "no" / "scan.tsl"); });
    EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()),
        1);
}

} // namespace
