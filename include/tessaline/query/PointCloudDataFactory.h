#pragma once

// The entry of the point query API: turns an option record into the points it asks for, or into
// the number of points it would return. Every operation runs on the calling thread (the output may
// spread a scan's containers over the worker pool) and takes no project or scan lock: the host
// keeps the scans alive for the call.
//
// Result codes: 100 the result was made (it may hold no points); 101 the record is not filled;
// 105 memory for the result ran out; 107 a point source the query does not support; -1 a density
// type it does not know. `out` is written only on 100, with an object the host releases with
// destroyPointCloudData.

#include <tessaline/Export.h>
#include <tessaline/QBCode.h>

class QBIPointCloudData;

namespace Marvane::Tessaline::SDK::Engine {

class DataFactoryOption;
class DataFactorySegmentOption;
struct DataFactoryDescriptionOption;
struct DataFactoryDetailOption;

class TESSALINE_ENGINE_API PointCloudDataFactory {
public:
    PointCloudDataFactory() = delete;

    static QBCode generatePointCloudData(QBIPointCloudData*& out, const DataFactoryOption& option);
    static QBCode generatePointCloudData(QBIPointCloudData*& out, const DataFactorySegmentOption& option);
    static QBCode generatePointCloudData(QBIPointCloudData*& out, const DataFactoryDetailOption& option);
    // The canned query of the record's kind over the engine state's project: 0 99 percent of the
    // points inside the newest operand of the temporary selection (normals, colours, intensities);
    // 1 about 225,000 points of one scan; 2 the points of the segment under the world point. 101
    // for a null engine state, a state without a project, a scan index out of range, a temporary
    // selection whose newest operand gives no volume, or another kind.
    static QBCode generatePointCloudData(QBIPointCloudData*& out, const DataFactoryDescriptionOption& option);

    // The number of points the query would return before refinement (the amount-limited types
    // already capped). False, `count` unchanged, for a record not filled or an unsupported source.
    static bool getPointDataCount(const DataFactoryOption& option, unsigned long long& count);
    static bool getPointDataCount(const DataFactoryDetailOption& option, unsigned long long& count);
    // As getPointDataCount, with intersecting containers counted by extrapolation above level 8.
    static bool getApproximatePointDataCount(const DataFactoryOption& option, unsigned long long& count);

    // Null is ignored.
    static void destroyPointCloudData(QBIPointCloudData* data);

private:
    static QBCode optionToDetailOption(const DataFactoryOption& option, DataFactoryDetailOption& out);
};

} // namespace Marvane::Tessaline::SDK::Engine
