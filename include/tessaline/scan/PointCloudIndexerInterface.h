#pragma once

// The indexer interface of the octree builder's library: nothing but its virtual destructor, so
// indexers can be owned and deleted through it.

#include <tessaline/Export.h>

namespace Marvane::Orvalis::Import {

class TESSALINE_ENGINE_API PointCloudIndexerInterface {
public:
    PointCloudIndexerInterface() = default;
    virtual ~PointCloudIndexerInterface();

protected:
    PointCloudIndexerInterface(const PointCloudIndexerInterface&) = default;
    PointCloudIndexerInterface& operator=(const PointCloudIndexerInterface&) = default;
};

} // namespace Marvane::Orvalis::Import
