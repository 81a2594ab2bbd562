/*
 * Defines the interface's destructor out of line with the default behaviour.
 */
#include <tessaline/scan/PointCloudIndexerInterface.h>

namespace Marvane::Orvalis::Import {

PointCloudIndexerInterface::~PointCloudIndexerInterface() = default;

} // namespace Marvane::Orvalis::Import
