/*
 * Extends the factory option to a query on one segment of one scan. setOption builds the segment
 * filter, lets the base class check and store the rest with a scan list of one, and keeps the
 * filter only if the base accepted. A filled record therefore has its segment filter, and a
 * refused one stays empty.
 */
#include <tessaline/filters/PointCloudSegmentFilter.h>
#include <tessaline/query/DataFactorySegmentOption.h>

#include <utility/QBLog.h>

#include <memory>
#include <new>

namespace Marvane::Tessaline::SDK::Engine {

DataFactorySegmentOption::DataFactorySegmentOption() = default;

DataFactorySegmentOption::~DataFactorySegmentOption()
{
    // Null if setOption never succeeded, which delete accepts; the base destructor then frees the
    // shared options.
    delete m_segmentFilter;
}

QBCode DataFactorySegmentOption::setOption(const VoxelTreeRunTime* scan, PointDensityControlType densityType,
                                           PointDensityController controller, int segmentId, bool serial,
                                           const AQBSpatialFilter* spatialFilter,
                                           const IAttributeFilter* attributeFilter, RequireType requireType,
                                           unsigned long long maxAmount, PointSourceType source, bool dump,
                                           const wchar_t* dumpPath)
{
    // The base would refuse a second call too, but checking here avoids building a segment filter
    // that would only be thrown away.
    if (isSet()) {
        return QBCodes::FAILED;
    }
    if (scan == nullptr) {
        QBLog::getLogFile()->addMessage(
            L"Error --> DataFactorySegmentOption::setOption(): expected a scan, got null", true);
        return QBCodes::FAILED;
    }
    // Made first (its constructor reads the segment's box), so that a record is never filled
    // without the filter that narrows it.
    std::unique_ptr<PointCloudSegmentFilter> segment(new (std::nothrow)
                                                         PointCloudSegmentFilter(segmentId, scan));
    if (segment == nullptr) {
        QBLog::getLogFile()->addMessage(
            L"Error --> DataFactorySegmentOption::setOption(): out of memory for the segment filter", true);
        return QBCodes::FAILED;
    }
    // A local array is enough, because the base copies the pointers into its own list; the scan
    // itself must stay alive.
    const VoxelTreeRunTime* const scans[] = {scan};
    const QBCode code =
        DataFactoryOption::setOption(scans, 1, densityType, controller, serial, spatialFilter,
                                     attributeFilter, requireType, maxAmount, source, dump, dumpPath);
    // On this path the local owner destroys the segment filter, and the base's code reaches the
    // caller unchanged, for example SOURCE_NOT_SUPPORTED.
    if (code != QBCodes::SUCCESS) {
        return code;
    }
    m_segmentFilter = segment.release();
    return QBCodes::SUCCESS;
}

} // namespace Marvane::Tessaline::SDK::Engine
