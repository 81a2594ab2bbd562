/*
 * Checks how two command lines are parsed, from a vector of argument strings to a filled command
 * or a CommandLineError. Two tests parse good arguments and compare the resulting fields. The
 * third runs a table of bad ones through errorOf, which turns the exception into text so that the
 * table can look for a fragment of it. The tests share no state.
 */
#include "cli/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tessaline::tools::CommandLineError;
using tessaline::tools::parseLas2ScanCommand;
using tessaline::tools::parseSynthScanCommand;
using tessaline::tools::ScanType;

// The CommandLineError's message for the arguments, or "" when they parse.
template <typename Parse>
std::string errorOf(Parse parse, const std::vector<std::string>& arguments)
{
    // Only CommandLineError becomes text; an exception of another type leaves the helper and fails
    // the test that called it.
    try {
        parse(arguments);
    } catch (const CommandLineError& error) {
        return error.what();
    }
    return "";
}

TEST(CommandLine, Las2ScanTakesTwoFilesAndItsOptions)
{
    // Options stand before, between and after the two files, so input and output must follow from
    // the order of the file arguments and not from fixed positions.
    const std::vector<std::string> arguments = {"in.las",  "--lidar", "--cell-size", "2.5",
                                                "out.tsl", "--crs",   "EPSG:2994",   "--id",
                                                "{ID}",    "--seed",  "42"};
    const auto command = parseLas2ScanCommand(arguments);
    EXPECT_FALSE(command.help);
    EXPECT_EQ(command.input, "in.las");
    EXPECT_EQ(command.output, "out.tsl");
    EXPECT_EQ(command.options.type, ScanType::Lidar);
    EXPECT_EQ(command.options.cellSize, 2.5);
    EXPECT_EQ(command.options.coordinateSystem, "EPSG:2994");
    EXPECT_EQ(command.options.id, "{ID}");
    EXPECT_EQ(command.options.seed, 42u);

    const auto plain = parseLas2ScanCommand(std::vector<std::string>{"a.las", "b.tsl"});
    // Without a kind option the type stays empty rather than taking a default. The default cell
    // size of 4.095 is 4095 steps of 0.001.
    EXPECT_FALSE(plain.options.type.has_value());
    EXPECT_EQ(plain.options.cellSize, 4.095);
    EXPECT_TRUE(parseLas2ScanCommand(std::vector<std::string>{"--help"}).help);
}

TEST(CommandLine, SynthScanTakesOneFileAndAPointCount)
{
    const auto command = parseSynthScanCommand(std::vector<std::string>{
        "--points", "5000000", "out.tsl", "--containers", "250", "--lidar", "--seed", "7"});
    EXPECT_EQ(command.output, "out.tsl");
    EXPECT_EQ(command.options.points, 5000000u);
    EXPECT_EQ(command.options.containers, 250u);
    EXPECT_EQ(command.options.type, ScanType::Lidar);
    EXPECT_EQ(command.options.seed, 7u);
    // Unlike the LAS command, whose type stays empty, this one already holds a concrete type when
    // no kind option is given.
    EXPECT_EQ(parseSynthScanCommand(std::vector<std::string>{"o.tsl", "--points", "1"}).options.type,
              ScanType::Terrestrial);
}

TEST(CommandLine, BadArgumentsNameTheirFault)
{
    struct Case {
        bool las2scan;
        std::vector<std::string> arguments;
        // A fragment the error must contain. It must not be empty: an empty one would be found
        // even in the "" that errorOf returns for arguments that parse.
        const char* message;
    };
    const Case cases[] = {
        {true, {"in.las"}, "got 1 file arguments"},
        {true, {"a", "b", "c"}, "got 3 file arguments"},
        {true, {"a", "b", "--cell-size"}, "--cell-size expects a value"},
        {true, {"a", "b", "--cell-size", "4,095"}, "--cell-size expects a number, got \"4,095\""},
        {true, {"a", "b", "--seed", "-1"}, "--seed expects a whole number"},
        {true, {"a", "b", "--lidar", "--terrestrial"}, "--terrestrial contradicts"},
        {true, {"a", "b", "--fast"}, "unknown option --fast"},
        {false, {"out.tsl"}, "--points N (at least 1) is required"},
        {false, {"out.tsl", "--points", "0"}, "--points N (at least 1) is required"},
        {false, {"out.tsl", "--points", "12k"}, "--points expects a whole number, got \"12k\""},
        {false, {"out.tsl", "--points", "10", "--containers", "0"}, "--containers expects at least 1"},
        {false, {"--points", "10"}, "expected one output scan file, got 0"},
        {false, {"a.tsl", "b.tsl", "--points", "10"}, "got 2 file arguments"},
    };
    for (const Case& c : cases) {
        const std::string error =
            c.las2scan ? errorOf([](const auto& a) { return parseLas2ScanCommand(a); }, c.arguments)
                       : errorOf([](const auto& a) { return parseSynthScanCommand(a); }, c.arguments);
        EXPECT_NE(error.find(c.message), std::string::npos) << c.message << ": \"" << error << "\"";
    }
}

} // namespace
