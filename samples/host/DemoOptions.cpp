#include "DemoOptions.h"

#include <charconv>

namespace tessaline::demo {

const char* const kDemoUsage =
    "usage: tessaline-demo [options] [scan.tsl ...]\n"
    "Opens the scans (the bundled samples when none is named), streams and draws them headless\n"
    "until every visible container is loaded, then writes tessaline-demo.jpg and\n"
    "tessaline-demo.bmp and prints a report.\n"
    "  --out DIR         where the screenshots go (default: the current folder)\n"
    "  --size WxH        the window in pixels (default 1280x720; 16 to 8192 each)\n"
    "  --max-frames N    stop after N frames even when loading has not finished (default 2000)\n"
    "  --quiet           no progress line\n"
    "  --help            this text\n";

namespace {

int parseInt(const std::string& text, const std::string& what)
{
    int value = 0;
    const char* begin = text.data();
    const char* end = begin + text.size();
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || ptr != end) {
        throw DemoOptionsError(what + ": not a whole number: '" + text + "'");
    }
    return value;
}

void checkSize(int value, const char* what)
{
    if (value < 16 || value > 8192) {
        throw DemoOptionsError(std::string(what) + " must lie in 16..8192, got " + std::to_string(value));
    }
}

} // namespace

DemoOptions parseDemoOptions(const std::vector<std::string>& arguments,
                             const std::vector<std::filesystem::path>& defaultScans)
{
    DemoOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        auto value = [&](const char* name) -> const std::string& {
            if (i + 1 >= arguments.size()) {
                throw DemoOptionsError(std::string(name) + " needs a value");
            }
            return arguments[++i];
        };
        if (argument == "--help" || argument == "-h") {
            options.help = true;
        } else if (argument == "--quiet") {
            options.quiet = true;
        } else if (argument == "--out") {
            options.outputDirectory = value("--out");
        } else if (argument == "--size") {
            const std::string& size = value("--size");
            const std::size_t x = size.find('x');
            if (x == std::string::npos) {
                throw DemoOptionsError("--size wants WxH, got '" + size + "'");
            }
            options.width = parseInt(size.substr(0, x), "--size width");
            options.height = parseInt(size.substr(x + 1), "--size height");
            checkSize(options.width, "the width");
            checkSize(options.height, "the height");
        } else if (argument == "--max-frames") {
            options.maxFrames = parseInt(value("--max-frames"), "--max-frames");
            if (options.maxFrames < 1) {
                throw DemoOptionsError("--max-frames must be at least 1");
            }
        } else if (!argument.empty() && argument[0] == '-') {
            throw DemoOptionsError("unknown option '" + argument + "'");
        } else {
            options.scans.emplace_back(argument);
        }
    }
    if (options.scans.empty()) {
        options.scans = defaultScans;
    }
    return options;
}

} // namespace tessaline::demo
