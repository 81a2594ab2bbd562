#pragma once

// A progress record of the importer that comes with the octree builder's library: the file being
// imported and its counters. A plain record: the engine stores and copies it and gives its fields
// no meaning.

#include <tessaline/Export.h>

#include <cstdint>
#include <string>

namespace Marvane::Orvalis::Import {

class TESSALINE_ENGINE_API FileImportingProgressInfo {
public:
    FileImportingProgressInfo() = default;
    FileImportingProgressInfo(const FileImportingProgressInfo&) = default;
    FileImportingProgressInfo& operator=(const FileImportingProgressInfo&) = default;

    std::wstring fileName;
    std::uint64_t progress[2] = {};
    std::uint32_t state = 0;
    std::uint64_t counters[8] = {};
};

} // namespace Marvane::Orvalis::Import
