#pragma once

// The command lines of the conversion programs, parsed apart from the programs so they can be
// tested. Numbers are read without the process locale.
//
//   tessaline-las2scan <in.las> <out.tsl> [--lidar | --terrestrial] [--cell-size S] [--crs NAME]
//                      [--id TEXT] [--seed N]
//   tessaline-synthscan <out.tsl> --points N [--containers C] [--lidar | --terrestrial] [--seed N]

#include "scanwriter/LasConversion.h"
#include "scanwriter/SyntheticScene.h"

#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>

namespace tessaline::tools {

class CommandLineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Scan files carry this extension.
inline constexpr const char* kScanFileExtension = ".tsl";

extern const char* const kLas2ScanUsage;
extern const char* const kSynthScanUsage;

struct Las2ScanCommand {
    bool help = false;
    std::filesystem::path input;
    std::filesystem::path output;
    LasConversionOptions options;
};

struct SynthScanCommand {
    bool help = false;
    std::filesystem::path output;
    SyntheticSceneOptions options;
};

// The arguments after the program name. Throw CommandLineError naming the argument at fault.
Las2ScanCommand parseLas2ScanCommand(std::span<const std::string> arguments);
SynthScanCommand parseSynthScanCommand(std::span<const std::string> arguments);

} // namespace tessaline::tools
