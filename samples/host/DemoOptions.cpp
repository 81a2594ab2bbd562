/*
 * Turns the command-line strings into a DemoOptions and holds the usage text. parseDemoOptions
 * walks the arguments once from left to right and passes the values to small parsers, which return
 * a complete value or throw DemoOptionsError with a message that quotes the text or states the
 * limit. Ranges are checked right after parsing, and the defaults that depend on what was given
 * are filled in once the walk is over. No state is kept between calls.
 */
#include "DemoOptions.h"

#include <charconv>
#include <cmath>
#include <string_view>

// The host's default colour ramp, low to high: one text for the usage and the parser.
#define TESSALINE_DEMO_DEFAULT_RAMP "2040c0,20b0d0,40c040,e0d020,d03020"

namespace tessaline::demo {

// Only the default ramp is shared with the parser. The limits and the other defaults are typed
// into this text, so a change to the constants or initialisers in DemoOptions.h has to be repeated
// here.
const char* const kDemoUsage =
    "usage: tessaline-demo [options] [scan.tsl ...]\n"
    "Opens the scans (the bundled sample when none is named), streams and draws them headless\n"
    "until the loader has brought in what the view wants, then writes tessaline-demo.jpg and\n"
    "tessaline-demo.bmp of the last frame and prints a report.\n"
    "  --out DIR          where the screenshots go (default: the current folder)\n"
    "  --size WxH         the window in pixels (default 1280x720; 16 to 65536 each, at most\n"
    "                     536,870,911 pixels, and within the OpenGL context's limits)\n"
    "  --color MODE       rgb (the scans' colours), height or intensity (through the colour ramp);\n"
    "                     default: rgb when every scan has colours, else intensity when every\n"
    "                     scan has intensities, else height\n"
    "  --ramp C1,C2,...   the colour ramp from low to high, 2 to 50 colours as RRGGBB\n"
    "                     (default " TESSALINE_DEMO_DEFAULT_RAMP ")\n"
    "  --orbit DEGREES    turn the camera about the scans by this much per frame (-360 to 360)\n"
    "  --frames N         draw exactly N frames, whether or not loading has finished\n"
    "  --max-frames N     without --frames, stop after N frames even when loading has not\n"
    "                     finished (default 2000)\n"
    "  --quiet            no progress line\n"
    "  --help             this text\n";

namespace {

// The whole text must be a decimal number. from_chars skips no blanks and takes no leading plus
// sign, so " 5" and "+5" are refused, as is empty text.
int parseInt(const std::string& text, const std::string& what)
{
    int value = 0;
    const char* begin = text.data();
    const char* end = begin + text.size();
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    // An error code covers missing digits and values too large for int; the pointer test catches
    // leftovers, as in "12px", where reading stops at the "p".
    if (ec != std::errc() || ptr != end) {
        throw DemoOptionsError(what + ": not a whole number: '" + text + "'");
    }
    return value;
}

double parseDouble(const std::string& text, const std::string& what)
{
    double value = 0.0;
    const char* begin = text.data();
    const char* end = begin + text.size();
    // from_chars reads the C locale's form whatever the process locale says.
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    // from_chars also accepts "inf" and "nan". A NaN has to be stopped here, because the caller's
    // test for more than 360 degrees is false for it and would let it through.
    if (ec != std::errc() || ptr != end || !std::isfinite(value)) {
        throw DemoOptionsError(what + ": not a number: '" + text + "'");
    }
    return value;
}

// Both ends of the range are allowed. The name in `what` starts the message.
void checkSide(int value, const char* what)
{
    if (value < kMinWindowSide || value > kMaxWindowSide) {
        throw DemoOptionsError(std::string(what) + " must lie in " + std::to_string(kMinWindowSide) + ".." +
                               std::to_string(kMaxWindowSide) + ", got " + std::to_string(value));
    }
}

// Returns 0 to 15, or -1 for a character that is no hexadecimal digit; both letter cases are
// accepted.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Reads two digits per channel, so "2040c0" gives red 32, green 64 and blue 192.
RampColour parseRampColour(std::string_view text)
{
    RampColour colour;
    std::uint8_t* channels[3] = {&colour.red, &colour.green, &colour.blue};
    // The length test must come first: `valid` also guards the loop, which therefore never indexes
    // past the end of a short text.
    bool valid = text.size() == 6;
    for (std::size_t i = 0; valid && i < 3; ++i) {
        const int high = hexDigit(text[2 * i]);
        const int low = hexDigit(text[2 * i + 1]);
        valid = high >= 0 && low >= 0;
        if (valid) {
            *channels[i] = static_cast<std::uint8_t>(high * 16 + low);
        }
    }
    if (!valid) {
        throw DemoOptionsError("--ramp: a colour is six hexadecimal digits RRGGBB, got '" +
                               std::string(text) + "'");
    }
    return colour;
}

// Splits at the commas and keeps the order given. An empty item, from a doubled or trailing comma
// or an empty text, is refused by parseRampColour, so the result is never empty.
std::vector<RampColour> parseRamp(const std::string& text)
{
    std::vector<RampColour> colours;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        const std::string_view item = std::string_view(text).substr(
            start, comma == std::string::npos ? std::string::npos : comma - start);
        // Tested before the push, so exactly kMaxRampColours colours pass and the next item throws
        // before it is even parsed.
        if (colours.size() == static_cast<std::size_t>(kMaxRampColours)) {
            throw DemoOptionsError("--ramp takes at most " + std::to_string(kMaxRampColours) + " colours");
        }
        colours.push_back(parseRampColour(item));
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    if (colours.size() < 2) {
        throw DemoOptionsError("--ramp needs at least two colours, got '" + text + "'");
    }
    return colours;
}

DemoColouring parseColouring(const std::string& text)
{
    if (text == "rgb") {
        return DemoColouring::Rgb;
    }
    if (text == "height") {
        return DemoColouring::Height;
    }
    if (text == "intensity") {
        return DemoColouring::Intensity;
    }
    throw DemoOptionsError("--color wants rgb, height or intensity, got '" + text + "'");
}

} // namespace

const char* colouringName(DemoColouring colouring)
{
    // Without a default label, compilers that warn about unhandled enumerators can point here when
    // a colouring is added.
    switch (colouring) {
    case DemoColouring::Rgb:
        return "rgb";
    case DemoColouring::Height:
        return "height";
    case DemoColouring::Intensity:
        return "intensity";
    case DemoColouring::Automatic:
        break;
    }
    return "automatic";
}

// A repeated option overwrites its earlier value, while scans add up in the order named.
DemoOptions parseDemoOptions(const std::vector<std::string>& arguments,
                             const std::vector<std::filesystem::path>& defaultScans)
{
    DemoOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Takes the next argument whatever it looks like, which lets "--orbit -5" work but also
        // makes "--out --quiet" name a folder. Advancing `i` here keeps the loop from reading the
        // value as an option.
        auto value = [&](const char* name) -> const std::string& {
            if (i + 1 >= arguments.size()) {
                throw DemoOptionsError(std::string(name) + " needs a value");
            }
            return arguments[++i];
        };
        // Parsing goes on after --help, so a bad argument later in the line still throws.
        if (argument == "--help" || argument == "-h") {
            options.help = true;
        } else if (argument == "--quiet") {
            options.quiet = true;
        } else if (argument == "--out") {
            options.outputDirectory = value("--out");
        } else if (argument == "--size") {
            const std::string& size = value("--size");
            // Splits at the first lowercase x: "1280x720" gives "1280" and "720". In "1280x720x3"
            // the height text is "720x3", which parseInt refuses.
            const std::size_t x = size.find('x');
            if (x == std::string::npos) {
                throw DemoOptionsError("--size wants WxH, got '" + size + "'");
            }
            options.width = parseInt(size.substr(0, x), "--size width");
            options.height = parseInt(size.substr(x + 1), "--size height");
            checkSide(options.width, "the width");
            checkSide(options.height, "the height");
            // Widened before multiplying, since two sides of 65536 each pass checkSide but their
            // product, 2^32, does not fit a 32-bit int.
            if (static_cast<std::int64_t>(options.width) * options.height > kMaxWindowPixels) {
                throw DemoOptionsError("--size " + size + " has more than " +
                                       std::to_string(kMaxWindowPixels) + " pixels");
            }
        } else if (argument == "--color") {
            options.colouring = parseColouring(value("--color"));
        } else if (argument == "--ramp") {
            options.rampColours = parseRamp(value("--ramp"));
        } else if (argument == "--orbit") {
            options.orbitDegreesPerFrame = parseDouble(value("--orbit"), "--orbit");
            if (std::fabs(options.orbitDegreesPerFrame) > 360.0) {
                throw DemoOptionsError("--orbit must lie in -360..360 degrees");
            }
        } else if (argument == "--frames") {
            options.frames = parseInt(value("--frames"), "--frames");
            // Zero is refused because `frames` uses 0 to mean that no fixed count was given.
            if (options.frames < 1) {
                throw DemoOptionsError("--frames must be at least 1");
            }
        } else if (argument == "--max-frames") {
            options.maxFrames = parseInt(value("--max-frames"), "--max-frames");
            if (options.maxFrames < 1) {
                throw DemoOptionsError("--max-frames must be at least 1");
            }
        } else if (!argument.empty() && argument[0] == '-') {
            // A scan whose name starts with a dash ends up here; it can be named as "./-scan.tsl"
            // instead.
            throw DemoOptionsError("unknown option '" + argument + "'");
        } else {
            options.scans.emplace_back(argument);
        }
    }
    if (options.scans.empty()) {
        options.scans = defaultScans;
    }
    // Empty can only mean that --ramp was absent, as parseRamp returns at least two colours.
    if (options.rampColours.empty()) {
        options.rampColours = parseRamp(TESSALINE_DEMO_DEFAULT_RAMP);
    }
    return options;
}

} // namespace tessaline::demo
