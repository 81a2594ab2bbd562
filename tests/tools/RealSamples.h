#pragma once

// The real LAS samples kept in the repository: tests/data (each with its source note) and the
// sample host's bundled scan in samples/data. They are part of every clone, so the tests that read
// them fail, never skip, when one is missing.

#include <filesystem>
#include <string>

namespace realsamples {

// The sample in tests/data, else the one in samples/data; the tests/data path when neither holds
// it (so a failure names where it belongs).
inline std::filesystem::path realSample(const std::string& name)
{
    const std::filesystem::path testData = std::filesystem::path(TESSALINE_TEST_DATA_DIR) / name;
    const std::filesystem::path bundled = std::filesystem::path(TESSALINE_SAMPLE_DATA_DIR) / name;
    return !std::filesystem::exists(testData) && std::filesystem::exists(bundled) ? bundled : testData;
}

} // namespace realsamples
