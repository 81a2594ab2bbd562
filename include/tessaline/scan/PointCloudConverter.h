#pragma once

// The converter of the octree builder's library, as far as the engine exports it: the folder its
// temporary files go to.

#include <tessaline/Export.h>

#include <string>

namespace Marvane::Orvalis::Import {

class TESSALINE_ENGINE_API PointCloudConverter {
public:
    explicit PointCloudConverter(std::wstring tempFolder = {});
    PointCloudConverter(const PointCloudConverter&) = default;
    PointCloudConverter& operator=(const PointCloudConverter&) = default;

    // A copy of the temporary folder.
    std::wstring getTempFolder() const;

private:
    std::wstring m_tempFolder;
};

} // namespace Marvane::Orvalis::Import
