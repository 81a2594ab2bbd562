// The sample host end to end: it is run as a separate program on small scans, and its report and
// screenshot are read back.

#include "support/ScanFileBuilder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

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

// The number after "<key>: " on the report line that starts with the key.
long long reportValue(const std::string& output, const std::string& key)
{
    const std::string prefix = key + ": ";
    std::size_t at = output.rfind("\n" + prefix);
    if (at == std::string::npos) {
        if (output.compare(0, prefix.size(), prefix) != 0) {
            return -1;
        }
        at = 0;
    } else {
        at += 1;
    }
    return std::stoll(output.substr(at + prefix.size()));
}

struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<std::array<unsigned char, 3>> pixels; // B, G, R; bottom row first, as stored
};

std::uint32_t le32(const std::vector<unsigned char>& b, std::size_t at)
{
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Reads a 24-bit bottom-up BMP file; an empty bitmap when the file is not one.
Bitmap readBmp(const std::string& path)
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
            bitmap.pixels.push_back({b[p], b[p + 1], b[p + 2]});
        }
    }
    return bitmap;
}

TEST(DemoHost, DrawsAGeneratedScanAndReportsItsPoints)
{
    for (const ScanKind kind : {ScanKind::Terrestrial, ScanKind::Lidar}) {
        SCOPED_TRACE(kind == ScanKind::Lidar ? "lidar" : "terrestrial");
        TempDir dir;
        ScanFileDescription description = ScanFileDescription::grid(kind, 4, 300, 7);
        // Bright points, so that every drawn one stands out from the black background.
        for (auto& container : description.containers) {
            for (auto& point : container.points) {
                point.red = 255;
                point.green = 200;
                point.blue = 100;
                point.alpha = 255;
            }
        }
        const auto built = tessaline::test::writeScanFile(description, dir.path() / "tiny.tsl");
        const RunResult run =
            runDemo("--size 64x64 --out " + (dir.path() / "out").string() + " " + built.path.string());
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(reportValue(run.output, "scans"), 1) << run.output;
        EXPECT_EQ(reportValue(run.output, "points"), static_cast<long long>(built.totalPoints)) << run.output;
        EXPECT_EQ(reportValue(run.output, "containers"), 4) << run.output;
        EXPECT_NE(run.output.find("loading finished"), std::string::npos) << run.output;

        const Bitmap bitmap = readBmp((dir.path() / "out" / "tessaline-demo.bmp").string());
        ASSERT_EQ(bitmap.width, 64);
        ASSERT_EQ(bitmap.height, 64);
        // The camera is framed on the scan: points land around the middle of the picture and the
        // background stays black at the corners.
        int lit = 0;
        int litInMiddle = 0;
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x) {
                const auto& p = bitmap.pixels[static_cast<std::size_t>(y * 64 + x)];
                if (p[0] != 0 || p[1] != 0 || p[2] != 0) {
                    ++lit;
                    litInMiddle += (x >= 16 && x < 48 && y >= 16 && y < 48) ? 1 : 0;
                }
            }
        }
        EXPECT_GT(lit, 20);
        EXPECT_GT(litInMiddle, 0);
        EXPECT_EQ(bitmap.pixels.front(), (std::array<unsigned char, 3>{0, 0, 0}));
        std::ifstream jpeg(dir.path() / "out" / "tessaline-demo.jpg", std::ios::binary);
        std::array<unsigned char, 2> magic{};
        jpeg.read(reinterpret_cast<char*>(magic.data()), 2);
        EXPECT_EQ(magic, (std::array<unsigned char, 2>{0xFF, 0xD8}));
    }
}

TEST(DemoHost, MissingOrDamagedScansFailWithAMessage)
{
    TempDir dir;
    const RunResult missing =
        runDemo("--out " + dir.path().string() + " " + (dir.path() / "none.tsl").string());
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.output.find("no scan file at"), std::string::npos) << missing.output;

    ScanFileDescription description = ScanFileDescription::grid(ScanKind::Terrestrial, 2, 50);
    description.corruption.truncateTo = 1000;
    const auto damaged = tessaline::test::writeScanFile(description, dir.path() / "damaged.tsl");
    const RunResult broken = runDemo("--out " + dir.path().string() + " " + damaged.path.string());
    EXPECT_EQ(broken.exitCode, 1);
    EXPECT_NE(broken.output.find("cannot open the scan"), std::string::npos) << broken.output;

    const RunResult usage = runDemo("--size 3x3");
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_NE(usage.output.find("usage:"), std::string::npos) << usage.output;
}

} // namespace
