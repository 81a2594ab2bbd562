/*
 * Keeps the temporary folder path a converter is created with and returns it on request.
 */
#include <tessaline/scan/PointCloudConverter.h>

#include <utility>

namespace Marvane::Orvalis::Import {

PointCloudConverter::PointCloudConverter(std::wstring tempFolder) : m_tempFolder(std::move(tempFolder))
{
}

std::wstring PointCloudConverter::getTempFolder() const
{
    return m_tempFolder;
}

} // namespace Marvane::Orvalis::Import
