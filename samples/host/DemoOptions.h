#pragma once

// The sample host's command line.

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace tessaline::demo {

// How the points are coloured: the viewport's point-cloud display type.
enum class DemoColouring {
    // The scans' own colours when every scan has them, else their intensities when every scan has
    // those, else heights.
    Automatic,
    // The colours stored with the points (display type 2).
    Rgb,
    // Heights through the colour ramp (display type 0).
    Height,
    // Intensities through the colour ramp (display type 1).
    Intensity,
};

struct RampColour {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
};

struct DemoOptions {
    std::vector<std::filesystem::path> scans;
    std::filesystem::path outputDirectory = ".";
    int width = 1280;
    int height = 720;
    // Without a fixed frame count the loop ends at the first frame whose working set the loader
    // has brought in, or after this many frames.
    int maxFrames = 2000;
    // Exactly this many frames when above 0, whether or not loading has finished.
    int frames = 0;
    // The camera turns about the vertical axis through the scans' centre by this much per frame.
    double orbitDegreesPerFrame = 0.0;
    DemoColouring colouring = DemoColouring::Automatic;
    // The ramp's colours from the lowest value to the highest (the parser fills in the host's
    // default ramp).
    std::vector<RampColour> rampColours;
    bool quiet = false;
    bool help = false;
};

class DemoOptionsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The window's limits of the command line. The OpenGL context may allow less; the host then fails
// when the viewport cannot make its render target.
constexpr int kMinWindowSide = 16;
constexpr int kMaxWindowSide = 65536;
// The screenshot holds 4 bytes per pixel in one block whose size must stay below 2^31 bytes.
constexpr std::int64_t kMaxWindowPixels = (std::int64_t{1} << 31) / 4 - 1;
// The colour ramp holds at most this many colour nodes.
constexpr int kMaxRampColours = 50;

extern const char* const kDemoUsage;

// Throws DemoOptionsError for an unknown option, a missing or malformed value, or a value outside
// its range (see kDemoUsage). With no scan named, `defaultScans` are used.
DemoOptions parseDemoOptions(const std::vector<std::string>& arguments,
                             const std::vector<std::filesystem::path>& defaultScans);

// "rgb", "height", "intensity" or "automatic".
const char* colouringName(DemoColouring colouring);

} // namespace tessaline::demo
