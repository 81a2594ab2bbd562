// The sample host end to end: it is run as a separate program on small scans written by the
// tests' own scan-file builder, and its report and screenshot are read back.

#include "support/ScanFileBuilder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using tessaline::test::BuiltScanFile;
using tessaline::test::ScanFileDescription;
using tessaline::test::ScanKind;
using tessaline::test::TempDir;

struct RunResult {
    int exitCode = -1;
    std::string output; // standard output and standard error together
};

// Runs the host with the arguments (paths without quotes or blanks: the test's own folders).
RunResult runDemo(const std::string& arguments)
{
    RunResult result;
    const std::string command = std::string(TESSALINE_DEMO_BINARY) + " --quiet " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        result.output.append(buffer.data(), n);
    }
    const int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The rest of the report line that starts with "<key>: ", or "" without one.
std::string reportText(const std::string& output, const std::string& key)
{
    const std::string prefix = key + ": ";
    std::size_t at = 0;
    if (output.compare(0, prefix.size(), prefix) == 0) {
        at = prefix.size();
    } else {
        at = output.find("\n" + prefix);
        if (at == std::string::npos) {
            return "";
        }
        at += 1 + prefix.size();
    }
    return output.substr(at, output.find('\n', at) - at);
}

// The number that starts that line's text; -1 without one.
long long reportValue(const std::string& output, const std::string& key)
{
    const std::string text = reportText(output, key);
    return text.empty() ? -1 : std::atoll(text.c_str());
}

using Rgb = std::array<int, 3>;
const Rgb kBlack = {0, 0, 0};

struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels; // R, G, B; bottom row first, as stored

    const Rgb& at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

std::uint32_t le32(const std::vector<unsigned char>& b, std::size_t at)
{
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Reads a 24-bit bottom-up BMP file; an empty bitmap when the file is not one.
Bitmap readBmp(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
    Bitmap bitmap;
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M' || (b[28] | b[29] << 8) != 24) {
        return bitmap;
    }
    const std::uint32_t offset = le32(b, 10);
    const int width = static_cast<int>(le32(b, 18));
    const int height = static_cast<int>(le32(b, 22));
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    if (width <= 0 || height <= 0 || offset + stride * static_cast<std::size_t>(height) > b.size()) {
        return bitmap;
    }
    bitmap.width = width;
    bitmap.height = height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t p =
                offset + stride * static_cast<std::size_t>(y) + static_cast<std::size_t>(x) * 3;
            bitmap.pixels.push_back({b[p + 2], b[p + 1], b[p]});
        }
    }
    return bitmap;
}

bool hasPictures(const std::filesystem::path& folder)
{
    return std::filesystem::exists(folder / "tessaline-demo.bmp") ||
           std::filesystem::exists(folder / "tessaline-demo.jpg");
}

// The grid builder's four containers lie on a 2 x 2 grid of cells in x and y: 0 south-west,
// 1 south-east, 2 north-west, 3 north-east. Each gets a colour of its own (and an intensity),
// so a picture shows which container landed where.
const std::array<Rgb, 4> kQuadrantColours = {Rgb{230, 40, 40}, Rgb{40, 200, 60}, Rgb{50, 80, 230},
                                             Rgb{240, 220, 30}};
const std::array<std::uint8_t, 4> kQuadrantIntensities = {0, 85, 170, 255};
// Where each container's cell lies from the grid's centre, in cells (x east, y north).
const std::array<std::array<double, 2>, 4> kQuadrantOffsets = {
    std::array<double, 2>{-1, -1}, std::array<double, 2>{1, -1}, std::array<double, 2>{-1, 1},
    std::array<double, 2>{1, 1}};

BuiltScanFile writeQuadrantScan(ScanKind kind, int pointsPerContainer, const std::filesystem::path& path,
                                bool deleted = false)
{
    ScanFileDescription description = ScanFileDescription::grid(kind, 4, pointsPerContainer, 7);
    for (std::size_t c = 0; c < description.containers.size(); ++c) {
        for (auto& point : description.containers[c].points) {
            point.red = static_cast<std::uint8_t>(kQuadrantColours[c][0]);
            point.green = static_cast<std::uint8_t>(kQuadrantColours[c][1]);
            point.blue = static_cast<std::uint8_t>(kQuadrantColours[c][2]);
            point.alpha = kQuadrantIntensities[c];
            point.deleted = deleted;
        }
    }
    return tessaline::test::writeScanFile(description, path);
}

const char* kindName(ScanKind kind)
{
    return kind == ScanKind::Lidar ? "lidar" : "terrestrial";
}

struct PixelCentre {
    int count = 0;
    double x = 0.0;
    double y = 0.0; // upwards: BMP rows count from the bottom
};

// Pixels of each quadrant colour and their centre; -1 counts the lit pixels of any other colour.
std::map<int, PixelCentre> quadrantCentres(const Bitmap& bitmap)
{
    std::map<int, PixelCentre> centres;
    for (int y = 0; y < bitmap.height; ++y) {
        for (int x = 0; x < bitmap.width; ++x) {
            const Rgb& p = bitmap.at(x, y);
            if (p == kBlack) {
                continue;
            }
            int which = -1;
            for (int c = 0; c < 4; ++c) {
                which = p == kQuadrantColours[static_cast<std::size_t>(c)] ? c : which;
            }
            PixelCentre& centre = centres[which];
            ++centre.count;
            centre.x += x;
            centre.y += y;
        }
    }
    for (auto& [which, centre] : centres) {
        centre.x /= centre.count;
        centre.y /= centre.count;
    }
    return centres;
}

// The picture shows the four containers as they lie seen from `yawDegrees` (0 from the south,
// 90 from the east): screen right is the world direction (cos yaw, sin yaw), screen up (farther
// away, the camera looking down) is (-sin yaw, cos yaw).
void expectQuadrantsSeenFrom(const Bitmap& bitmap, double yawDegrees)
{
    const std::map<int, PixelCentre> centres = quadrantCentres(bitmap);
    EXPECT_EQ(centres.count(-1), 0u) << "lit pixels in no container's colour";
    const double yaw = yawDegrees * M_PI / 180.0;
    const std::array<double, 2> right = {std::cos(yaw), std::sin(yaw)};
    const std::array<double, 2> up = {-std::sin(yaw), std::cos(yaw)};
    for (int a = 0; a < 4; ++a) {
        ASSERT_EQ(centres.count(a), 1u) << "container " << a << " is not in the picture";
    }
    for (int a = 0; a < 4; ++a) {
        for (int b = 0; b < 4; ++b) {
            const auto& oa = kQuadrantOffsets[static_cast<std::size_t>(a)];
            const auto& ob = kQuadrantOffsets[static_cast<std::size_t>(b)];
            const double acrossWanted = (oa[0] - ob[0]) * right[0] + (oa[1] - ob[1]) * right[1];
            const double upWanted = (oa[0] - ob[0]) * up[0] + (oa[1] - ob[1]) * up[1];
            const double across = centres.at(a).x - centres.at(b).x;
            const double upwards = centres.at(a).y - centres.at(b).y;
            if (acrossWanted > 0.5) {
                EXPECT_GT(across, 2.0) << "container " << a << " should lie right of " << b;
            }
            if (upWanted > 0.5) {
                EXPECT_GT(upwards, 2.0) << "container " << a << " should lie above " << b;
            }
        }
    }
}

TEST(DemoHost, DrawsEveryPointOfASmallScanInItsOwnColoursFillingThePicture)
{
    for (const ScanKind kind : {ScanKind::Terrestrial, ScanKind::Lidar}) {
        SCOPED_TRACE(kindName(kind));
        TempDir dir;
        const BuiltScanFile built = writeQuadrantScan(kind, 200, dir.file("quadrants.tsl"));
        const long long total = static_cast<long long>(built.totalPoints);
        // The default colouring: the scan has colours, so they are shown.
        const RunResult run =
            runDemo("--size 320x240 --out " + dir.file("out").string() + " " + built.path.string());
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(reportValue(run.output, "scans"), 1) << run.output;
        EXPECT_EQ(reportValue(run.output, "points"), total) << run.output;
        EXPECT_EQ(reportValue(run.output, "containers"), 4) << run.output;
        EXPECT_EQ(reportText(run.output, "colours"), "rgb") << run.output;
        EXPECT_NE(reportText(run.output, "frames").find("(loading finished)"), std::string::npos)
            << run.output;
        // Fully visible and small: every point is loaded and drawn.
        EXPECT_EQ(reportValue(run.output, "points loaded"), total) << run.output;
        EXPECT_EQ(reportValue(run.output, "points drawn in the last frame"), total) << run.output;
        EXPECT_GE(reportValue(run.output, "view complete"), 0) << run.output;

        const Bitmap bitmap = readBmp(dir.file("out") / "tessaline-demo.bmp");
        ASSERT_EQ(bitmap.width, 320);
        ASSERT_EQ(bitmap.height, 240);
        // Every lit pixel has a container's colour, each container where it lies seen from the
        // south.
        expectQuadrantsSeenFrom(bitmap, 0.0);
        // Framed: the scan spans most of the picture on one axis and stays inside it.
        int left = bitmap.width;
        int right = -1;
        int bottom = bitmap.height;
        int top = -1;
        for (int y = 0; y < bitmap.height; ++y) {
            for (int x = 0; x < bitmap.width; ++x) {
                if (bitmap.at(x, y) != kBlack) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    bottom = std::min(bottom, y);
                    top = std::max(top, y);
                }
            }
        }
        const double spanAcross = static_cast<double>(right - left + 1) / bitmap.width;
        const double spanUp = static_cast<double>(top - bottom + 1) / bitmap.height;
        EXPECT_GT(std::max(spanAcross, spanUp), 0.7) << spanAcross << " x " << spanUp;
        EXPECT_GT(left, 0);
        EXPECT_LT(right, bitmap.width - 1);
        EXPECT_GT(bottom, 0);
        EXPECT_LT(top, bitmap.height - 1);

        std::ifstream jpeg(dir.file("out") / "tessaline-demo.jpg", std::ios::binary);
        std::array<unsigned char, 2> magic{};
        jpeg.read(reinterpret_cast<char*>(magic.data()), 2);
        EXPECT_EQ(magic, (std::array<unsigned char, 2>{0xFF, 0xD8}));
    }
}

TEST(DemoHost, TheOrbitTurnsTheRegisteredViewEveryFrameAndTheLastFrameShowsTheNewSide)
{
    TempDir dir;
    const BuiltScanFile built = writeQuadrantScan(ScanKind::Lidar, 200, dir.file("quadrants.tsl"));
    // 42 frames at 90 degrees: the last one looks from 41 x 90 = 3690 degrees, the east.
    const RunResult run = runDemo("--size 320x240 --orbit 90 --frames 42 --out " + dir.file("out").string() +
                                  " " + built.path.string());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(reportValue(run.output, "frames"), 42) << run.output;
    EXPECT_EQ(reportText(run.output, "orbit"),
              "90 degrees per frame, the last frame seen from 90 degrees; the registered view changed in 41 "
              "of 41 frames")
        << run.output;
    EXPECT_GT(reportValue(run.output, "points drawn in the last frame"), 0) << run.output;
    const Bitmap bitmap = readBmp(dir.file("out") / "tessaline-demo.bmp");
    ASSERT_EQ(bitmap.width, 320);
    expectQuadrantsSeenFrom(bitmap, 90.0);
}

// The ramp modes colour through the host's colour ramp: the height mode by the points' heights,
// the intensity mode by their intensities. A ramp of blue to red gives colours on the line
// between the two, and the coverage is that of the same scan drawn in its own colours.
TEST(DemoHost, RampModesDrawRampColoursWherePointsAre)
{
    for (const ScanKind kind : {ScanKind::Terrestrial, ScanKind::Lidar}) {
        SCOPED_TRACE(kindName(kind));
        TempDir dir;
        const BuiltScanFile built = writeQuadrantScan(kind, 200, dir.file("quadrants.tsl"));
        const std::string scan = " " + built.path.string();
        const RunResult own = runDemo("--size 320x240 --color rgb --out " + dir.file("rgb").string() + scan);
        ASSERT_EQ(own.exitCode, 0) << own.output;
        const Bitmap coverage = readBmp(dir.file("rgb") / "tessaline-demo.bmp");
        ASSERT_EQ(coverage.width, 320);

        for (const char* mode : {"height", "intensity"}) {
            SCOPED_TRACE(mode);
            const std::filesystem::path out = dir.file(mode);
            const RunResult run = runDemo(std::string("--size 320x240 --ramp 0000ff,ff0000 --color ") + mode +
                                          " --out " + out.string() + scan);
            ASSERT_EQ(run.exitCode, 0) << run.output;
            EXPECT_EQ(reportText(run.output, "colours"), mode) << run.output;
            const Bitmap bitmap = readBmp(out / "tessaline-demo.bmp");
            ASSERT_EQ(bitmap.width, 320);
            int offRamp = 0;
            int uncovered = 0;
            int blueish = 0;
            int reddish = 0;
            std::map<int, int> reds; // red value -> pixels, for the intensity mode
            for (std::size_t i = 0; i < bitmap.pixels.size(); ++i) {
                const Rgb& p = bitmap.pixels[i];
                const bool point = coverage.pixels[i] != kBlack;
                if (point != (p != kBlack)) {
                    ++uncovered;
                }
                if (p == kBlack) {
                    continue;
                }
                if (p[1] > 1 || std::abs(p[0] + p[2] - 255) > 2) {
                    ++offRamp;
                }
                blueish += p[2] > 200 && p[0] < 55 ? 1 : 0;
                reddish += p[0] > 200 && p[2] < 55 ? 1 : 0;
                ++reds[p[0]];
            }
            EXPECT_EQ(uncovered, 0) << "pixels lit in one picture and not in the other";
            EXPECT_EQ(offRamp, 0) << "lit pixels that are not ramp colours";
            EXPECT_GT(blueish, 0);
            EXPECT_GT(reddish, 0);
            if (std::string(mode) == "intensity") {
                // Each container's intensity picks its place on the ramp: four reds only.
                for (const auto& [red, pixels] : reds) {
                    bool near = false;
                    for (const std::uint8_t intensity : kQuadrantIntensities) {
                        near = near || std::abs(red - intensity) <= 2;
                    }
                    EXPECT_TRUE(near) << pixels << " pixels of red " << red;
                }
            }
        }
    }
}

TEST(DemoHost, FailuresExitWithAMessageAndWriteNoPicture)
{
    TempDir dir;
    const BuiltScanFile good = writeQuadrantScan(ScanKind::Lidar, 50, dir.file("good.tsl"));
    const BuiltScanFile deleted = writeQuadrantScan(ScanKind::Lidar, 50, dir.file("deleted.tsl"), true);
    ScanFileDescription damagedDescription = ScanFileDescription::grid(ScanKind::Terrestrial, 2, 50);
    damagedDescription.corruption.truncateTo = 1000;
    const BuiltScanFile damaged = tessaline::test::writeScanFile(damagedDescription, dir.file("damaged.tsl"));

    struct Case {
        const char* name;
        std::string arguments;
        int exitCode;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"missing scan", dir.file("none.tsl").string(), 1, "no scan file at"},
        {"damaged scan", damaged.path.string(), 1, "cannot open the scan"},
        // llvmpipe's textures are at most 16384 wide: the deferred target cannot be made.
        {"window above the context's limits", "--size 20000x16 " + good.path.string(), 1,
         "deferred render target at 20000x16"},
        // Every point is deleted in the file: the frame draws them all away, and a black picture
        // is no result.
        {"nothing to see", deleted.path.string(), 1, "picture is all background"},
        {"window too small", "--size 3x3", 2, "usage:"},
        {"window too large for a screenshot", "--size 65536x65536", 2, "pixels"},
        {"classification colouring", "--color class", 2, "--color wants rgb, height or intensity"},
        {"one ramp colour", "--ramp 00ff00", 2, "at least two colours"},
        {"malformed ramp colour", "--ramp 00ff00,red", 2, "RRGGBB"},
        {"orbit beyond a turn", "--orbit 400", 2, "-360..360"},
        {"no frames", "--frames 0", 2, "at least 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path out = dir.file(std::string("out-") + std::to_string(&c - cases.data()));
        const RunResult run = runDemo("--out " + out.string() + " " + c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_FALSE(hasPictures(out));
        if (c.exitCode == 1) {
            // One line names the cause.
            EXPECT_NE(run.output.find("tessaline-demo: "), std::string::npos) << run.output;
        }
    }
}

} // namespace
