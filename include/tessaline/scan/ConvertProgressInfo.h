#pragma once

// A progress record of the converter that comes with the octree builder's library. A plain
// record: the engine stores and copies it and gives its fields no meaning.

#include <tessaline/Export.h>

#include <cstdint>
#include <string>

namespace Marvane::Orvalis::Import {

class TESSALINE_ENGINE_API ConvertProgressInfo {
public:
    static constexpr int kCounterCount = 28;
    static constexpr int kDetailSize = 184;

    ConvertProgressInfo() = default;
    ConvertProgressInfo(const ConvertProgressInfo&) = default;
    ConvertProgressInfo& operator=(const ConvertProgressInfo&) = default;

    std::wstring stage;
    std::uint64_t counters[kCounterCount] = {};
    std::uint32_t state = 0;
    unsigned char details[kDetailSize] = {};
};

} // namespace Marvane::Orvalis::Import
