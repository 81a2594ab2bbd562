/*
 * Flattens the two caller-facing query options into the one detail form that the query code works
 * from. Both overloads go through the same conversion and differ in whether a segment filter comes
 * along. The result is built aside and moved out at the end, so a failed conversion leaves the
 * caller's object as it was.
 */
#include "query/internal/OptionConversion.h"

#include <tessaline/query/DataFactoryDetailOption.h>
#include <tessaline/query/DataFactoryOption.h>
#include <tessaline/query/DataFactorySegmentOption.h>
#include <tessaline/query/PointCloudSpatialFilter.h>

#include <utility/QBLog.h>

#include <new>
#include <utility>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

QBCode convert(const DataFactoryOption& option, const PointCloudSegmentFilter* segmentFilter,
               DataFactoryDetailOption& out, bool approximate)
{
    DataFactoryDetailOption detail;
    try {
        // Copies the scan pointers, not the scans, so the scans must stay alive as long as the
        // detail form is used.
        detail.scans.assign(option.getScans(), option.getScans() + option.getScanCount());
    } catch (const std::bad_alloc&) {
        QBLog::getLogFile()->addMessage(
            L"Error --> PointCloudDataFactory::optionToDetailOption(): out of memory "
            L"for the scan list",
            true);
        return QBCodes::FAILED;
    }
    detail.densityType = option.getDensityType();
    detail.controller = option.getController();
    detail.spatialFilter = option.getSpatialFilter();
    detail.attributeFilter = option.getAttributeFilter();
    // Comes in as a parameter because the plain option has no segment filter to ask for.
    detail.segmentFilter = segmentFilter;
    detail.requireType = option.getRequireType();
    detail.maxAmount = option.getMaxAmount();
    detail.source = option.getSource();
    detail.serial = option.isSerial();
    detail.approximate = approximate;
    out = std::move(detail);
    return QBCodes::SUCCESS;
}

} // namespace

QBCode optionToDetailOption(const DataFactoryOption& option, DataFactoryDetailOption& out, bool approximate)
{
    // Null means that the query is not narrowed to a segment.
    return convert(option, nullptr, out, approximate);
}

QBCode optionToDetailOption(const DataFactorySegmentOption& option, DataFactoryDetailOption& out,
                            bool approximate)
{
    return convert(option, option.getSegmentFilter(), out, approximate);
}

} // namespace Marvane::Tessaline::SDK::Engine
