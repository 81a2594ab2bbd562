/*
 * Runs a prepared handle through a whole fetch: find the points, attach the output, size its
 * buffers, then write. Sizing needs the first two steps, and its failure code skips the writing.
 */
#include "query/internal/PointCloudDataFetchHelper.h"

#include "query/internal/GenericDataHandle.h"

namespace Marvane::Tessaline::SDK::Engine {

QBCode PointCloudDataFetchHelper::fetchPoints(GenericDataHandle& handle, EnginePointCloudData& data,
                                              bool parallel)
{
    handle.implementGetPoints();
    handle.setQueryOutputPosition(data);
    const QBCode reserved = handle.reserveCurQueryLength();
    if (reserved != 100) {
        return reserved;
    }
    handle.appendSurvivedRefinedPoints(parallel);
    return 100;
}

} // namespace Marvane::Tessaline::SDK::Engine
