/*
 * Checks the synthetic scene generator from three sides. Scans written to a temporary directory
 * and read back through readStoredScan must have the requested points and containers, equal
 * options must give equal points while another seed changes them, and requests that cannot be met
 * must throw ScanWriteError. The first test covers the whole path from options to stored records;
 * the other two call makeSyntheticScene directly.
 */
#include "scanwriter/SyntheticScene.h"

#include "support/TempDir.h"

#include "StoredScan.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

using storedscan::readStoredScan;
using storedscan::StoredScan;
using tessaline::test::TempDir;
using tessaline::tools::makeSyntheticScene;
using tessaline::tools::ScanPoint;
using tessaline::tools::ScanType;
using tessaline::tools::ScanWriteError;
using tessaline::tools::SyntheticSceneOptions;
using tessaline::tools::writeSyntheticScan;

TEST(SyntheticScene, HasExactlyThePointsAndContainersAsked)
{
    struct Case {
        std::uint64_t points;
        std::uint64_t containers;
        ScanType type;
        std::uint64_t expectedContainers;
    };
    TempDir dir;
    // A container count of 0 leaves the number to the generator: at one container per 20000
    // points, 50001 points need 2.5, rounded up to 3, and a single point still gets 1.
    for (const Case c : {Case{1000, 3, ScanType::Terrestrial, 3}, Case{50001, 0, ScanType::Lidar, 3},
                         Case{7, 7, ScanType::Lidar, 7}, Case{1, 0, ScanType::Terrestrial, 1}}) {
        SCOPED_TRACE(std::to_string(c.points) + " points, " + std::to_string(c.containers) + " containers");
        SyntheticSceneOptions options;
        options.points = c.points;
        options.containers = c.containers;
        options.type = c.type;
        // The cases share one path, so from the second case on the writer has to replace an
        // existing file.
        const auto summary = writeSyntheticScan(options, dir.path() / "synthetic.tsl");
        EXPECT_EQ(summary.storedPoints, c.points);
        EXPECT_EQ(summary.containers, c.expectedContainers);
        const StoredScan scan = readStoredScan(dir.path() / "synthetic.tsl");
        // Fatal, because the checks below use what was read; a failure here also ends the
        // remaining cases.
        ASSERT_EQ(scan.voxelTableCode, 100);
        EXPECT_EQ(scan.header->numPoints, c.points);
        ASSERT_EQ(scan.containers.size(), c.expectedContainers);
        const bool lidar = c.type == ScanType::Lidar;
        EXPECT_EQ(scan.header->pointCloudProvider, lidar ? 1u : 0u);
        EXPECT_EQ(scan.header->flags, lidar ? 0x100u : 0u);

        // points / containers each, the remainder one more in the first columns; every column one
        // cell of the bottom layer.
        std::vector<std::uint64_t> counts;
        std::set<std::uint8_t> classes;
        for (const auto& container : scan.containers) {
            counts.push_back(static_cast<std::uint64_t>(container.record.numPoints));
            EXPECT_EQ(container.record.svoBound.getMin().z, 0.0);
            for (const auto& p : container.points) {
                // An offset counts steps of 0.001, so below 4095 means less than 4.095 from the
                // cell minimum in x and z.
                EXPECT_LT(p.offsets[0], 4095u);
                EXPECT_LT(p.offsets[2], 4095u);
                classes.insert(p.classification);
            }
        }
        // Sorting puts the smallest count in front and the largest at the back. 1000 points in 3
        // containers give 333, 333 and 334, so base is 333 and the back is base + 1.
        std::sort(counts.begin(), counts.end());
        const std::uint64_t base = c.points / c.expectedContainers;
        EXPECT_EQ(counts.front(), base);
        EXPECT_EQ(counts.back(), base + (c.points % c.expectedContainers != 0 ? 1 : 0));
        // The 7-point lidar case takes neither branch, as so few points are not required to show
        // both classes.
        if (lidar && c.points > 100) {
            EXPECT_EQ(classes, (std::set<std::uint8_t>{2, 5}));
        } else if (!lidar) {
            EXPECT_EQ(classes, (std::set<std::uint8_t>{0}));
        }
    }
}

TEST(SyntheticScene, TheSameOptionsGiveTheSamePoints)
{
    SyntheticSceneOptions options;
    options.points = 5000;
    options.containers = 2;
    options.type = ScanType::Lidar;
    const std::vector<ScanPoint> a = makeSyntheticScene(options);
    const std::vector<ScanPoint> b = makeSyntheticScene(options);
    options.seed = 2;
    const std::vector<ScanPoint> c = makeSyntheticScene(options);
    ASSERT_EQ(a.size(), 5000u);
    bool same = true;
    bool differs = false;
    // Starting from 0 also demands that the first time be above 0; the strict comparison below
    // makes two equal times a failure.
    double lastTime = 0.0;
    bool timesRise = true;
    for (std::size_t i = 0; i < a.size(); ++i) {
        same = same && a[i].position == b[i].position && a[i].red == b[i].red &&
               a[i].timeStamp == b[i].timeStamp;
        // One moved point is enough to show that the seed matters, whereas same and timesRise must
        // hold for the whole scene.
        differs = differs || a[i].position != c[i].position;
        timesRise = timesRise && a[i].timeStamp > lastTime;
        lastTime = a[i].timeStamp;
    }
    EXPECT_TRUE(same);
    EXPECT_TRUE(differs);
    EXPECT_TRUE(timesRise);
}

TEST(SyntheticScene, RefusesScenesItCannotMake)
{
    struct Case {
        std::uint64_t points;
        std::uint64_t containers;
        const char* message;
    };
    // The second case has fewer points than containers, and the third has one point more than two
    // containers of 524288 can take.
    for (const Case c : {Case{0, 0, "at least one point"}, Case{3, 4, "cannot fill 4 containers"},
                         Case{2 * 524288 + 1, 2, "needs at least 3 containers"}}) {
        SyntheticSceneOptions options;
        options.points = c.points;
        options.containers = c.containers;
        try {
            makeSyntheticScene(options);
            // Reached only when nothing was thrown; an exception of another type is not caught
            // here and fails the test through gtest.
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const ScanWriteError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

} // namespace
