/*
 * Turns the arguments of the two conversion programs into command structs in one pass from left to
 * right, and holds their usage texts. Both parsers draw from an ArgumentCursor: an option takes
 * its value from the same cursor, and an argument that is no option is collected as a file name.
 * Checks that need the whole line, such as the number of files, run after the loop. Errors leave
 * through fail as a CommandLineError.
 */
#include "cli/CommandLine.h"

#include <charconv>
#include <optional>
#include <vector>

namespace tessaline::tools {

const char* const kLas2ScanUsage =
    "usage: tessaline-las2scan <in.las> <out.tsl> [--lidar | --terrestrial] [--cell-size S] [--crs NAME]\n"
    "                          [--id TEXT] [--seed N]\n"
    "Converts an uncompressed LAS 1.0-1.4 file (point formats 0-10) into a scan file.\n"
    "  --lidar, --terrestrial  the kind of scan (default: lidar when the points are classified\n"
    "                          or have several returns per pulse, else terrestrial)\n"
    "  --cell-size S           container edge in the file's units, at most 4.095 (default 4.095;\n"
    "                          lidar scans accept up to 262.143)\n"
    "  --crs NAME              coordinate-system name for the header, e.g. EPSG:2994 (default none)\n"
    "  --id TEXT               scan identifier, at most 38 bytes (default: derived from the points)\n"
    "  --seed N                seed of the stored point order (default 1)\n";

const char* const kSynthScanUsage =
    "usage: tessaline-synthscan <out.tsl> --points N [--containers C] [--lidar | --terrestrial] [--seed N]\n"
    "Writes a synthetic terrain of N points as a scan file.\n"
    "  --points N              number of points (at least 1)\n"
    "  --containers C          number of containers (default: one per 20000 points)\n"
    "  --lidar, --terrestrial  the kind of scan (default terrestrial)\n"
    "  --seed N                seed of the points and their order (default 1)\n";

namespace {

[[noreturn]] void fail(const std::string& reason)
{
    throw CommandLineError(reason);
}

// Accepts digits only and the whole text: from_chars skips no blanks and takes no sign for an
// unsigned type, and the end comparison refuses leftovers. "20" gives 20, while "20k", "-5", an
// empty text and a number beyond 64 bits are refused.
std::uint64_t parseCount(const std::string& option, const std::string& text)
{
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        fail(option + " expects a whole number, got \"" + text + "\"");
    }
    return value;
}

// The decimal separator is a point whatever the locale: "4.095" and "1e-3" pass, while "4,095"
// stops at the comma and is refused. Only the form is checked here, not whether the value suits
// the option.
double parseNumber(const std::string& option, const std::string& text)
{
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        fail(option + " expects a number, got \"" + text + "\"");
    }
    return value;
}

// Walks the arguments: options with their values, and the positional arguments in order.
class ArgumentCursor {
public:
    // Keeps a view and copies nothing, so the caller's strings must outlive the cursor and the
    // references it hands out.
    explicit ArgumentCursor(std::span<const std::string> arguments) : m_arguments(arguments) {}

    bool done() const { return m_next >= m_arguments.size(); }
    // Must not be called once done() is true, since the index is not checked here.
    const std::string& next() { return m_arguments[m_next++]; }
    // Takes the next argument as it stands, even one that begins with a dash: "--id --lidar" makes
    // "--lidar" the identifier and leaves the kind unset.
    const std::string& valueOf(const std::string& option)
    {
        if (done()) {
            fail(option + " expects a value");
        }
        return next();
    }

private:
    std::span<const std::string> m_arguments;
    std::size_t m_next = 0;
};

// Naming the same kind twice is accepted, but "--lidar --terrestrial" fails at the second option,
// whichever of the two comes first.
void setType(std::optional<ScanType>& type, ScanType value, const std::string& option)
{
    if (type.has_value() && *type != value) {
        fail(option + " contradicts the kind already given");
    }
    type = value;
}

// A lone "-" and an empty argument do not count as options and so end up among the file arguments.
bool isOption(const std::string& argument)
{
    return argument.size() > 1 && argument[0] == '-';
}

} // namespace

Las2ScanCommand parseLas2ScanCommand(std::span<const std::string> arguments)
{
    Las2ScanCommand command;
    std::vector<std::string> positional;
    ArgumentCursor cursor(arguments);
    while (!cursor.done()) {
        // Still valid after valueOf moves the cursor on, because it refers to the caller's string.
        const std::string& argument = cursor.next();
        // Help ends the parse at once: later arguments are not looked at and no files are
        // required, but a bad argument before it has already thrown.
        if (argument == "--help" || argument == "-h") {
            command.help = true;
            return command;
        } else if (argument == "--lidar") {
            // When neither kind is named, the type stays empty, which leaves the choice to the
            // conversion.
            setType(command.options.type, ScanType::Lidar, argument);
        } else if (argument == "--terrestrial") {
            setType(command.options.type, ScanType::Terrestrial, argument);
        } else if (argument == "--cell-size") {
            command.options.cellSize = parseNumber(argument, cursor.valueOf(argument));
        } else if (argument == "--crs") {
            command.options.coordinateSystem = cursor.valueOf(argument);
        } else if (argument == "--id") {
            command.options.id = cursor.valueOf(argument);
        } else if (argument == "--seed") {
            command.options.seed = parseCount(argument, cursor.valueOf(argument));
        } else if (isOption(argument)) {
            // Known names are matched first, so only unknown arguments with a dash get here, such
            // as a misspelt option.
            fail("unknown option " + argument);
        } else {
            positional.push_back(argument);
        }
    }
    // Counted after the loop, because the files may stand before, between or after the options;
    // their order alone tells input from output.
    if (positional.size() != 2) {
        fail("expected an input LAS file and an output scan file, got " + std::to_string(positional.size()) +
             " file arguments");
    }
    command.input = positional[0];
    command.output = positional[1];
    return command;
}

SynthScanCommand parseSynthScanCommand(std::span<const std::string> arguments)
{
    SynthScanCommand command;
    std::vector<std::string> positional;
    // Kept apart from command.options so that setType can tell a kind not yet given from a chosen
    // one; the default is filled in at the end.
    std::optional<ScanType> type;
    bool hasPoints = false;
    ArgumentCursor cursor(arguments);
    while (!cursor.done()) {
        const std::string& argument = cursor.next();
        if (argument == "--help" || argument == "-h") {
            command.help = true;
            return command;
        } else if (argument == "--lidar") {
            setType(type, ScanType::Lidar, argument);
        } else if (argument == "--terrestrial") {
            setType(type, ScanType::Terrestrial, argument);
        } else if (argument == "--points") {
            command.options.points = parseCount(argument, cursor.valueOf(argument));
            hasPoints = true;
        } else if (argument == "--containers") {
            command.options.containers = parseCount(argument, cursor.valueOf(argument));
            // In the options, 0 asks the generator to choose the number, so an explicit 0 is
            // refused and not taken as that request.
            if (command.options.containers == 0) {
                fail("--containers expects at least 1");
            }
        } else if (argument == "--seed") {
            command.options.seed = parseCount(argument, cursor.valueOf(argument));
        } else if (isOption(argument)) {
            fail("unknown option " + argument);
        } else {
            positional.push_back(argument);
        }
    }
    // Tested before the file count, so a line that lacks both is told about the points first.
    // "--points 0" gets the same message as no --points.
    if (!hasPoints || command.options.points == 0) {
        fail("--points N (at least 1) is required");
    }
    if (positional.size() != 1) {
        fail("expected one output scan file, got " + std::to_string(positional.size()) + " file arguments");
    }
    command.output = positional[0];
    command.options.type = type.value_or(ScanType::Terrestrial);
    return command;
}

} // namespace tessaline::tools
