#pragma once

// The statistics record of an import that comes with the octree builder's library. A plain
// record: the engine stores and copies it and gives its fields no meaning.

#include <tessaline/Export.h>

#include <cstdint>
#include <string>

namespace Marvane::Orvalis::Import {

class TESSALINE_ENGINE_API ImportStatistics {
public:
    ImportStatistics() = default;
    ImportStatistics(const ImportStatistics&) = default;
    ImportStatistics& operator=(const ImportStatistics&) = default;

    std::wstring fileName;
    std::uint64_t counts[2] = {};
};

} // namespace Marvane::Orvalis::Import
