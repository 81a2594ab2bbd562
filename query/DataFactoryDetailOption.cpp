/*
 * Fills a plain option record for a query from a caller's scan array, density control, filters and
 * limits. The arguments are checked and the scan list is copied before the remaining fields are
 * set, and each refusal is logged and returned as FAILED. Unlike DataFactoryOption, the record can
 * be set again.
 */
#include <tessaline/query/DataFactoryDetailOption.h>

#include <utility/QBLog.h>

#include <new>
#include <string>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

void logRefusal(const std::wstring& text)
{
    QBLog::getLogFile()->addMessage(L"Error --> DataFactoryDetailOption::setOption(): " + text, true);
}

} // namespace

DataFactoryDetailOption::DataFactoryDetailOption()
{
    controller.amount = 0;
}

QBCode DataFactoryDetailOption::setOption(const VoxelTreeRunTime* const* scanArray, int count,
                                          PointDensityControlType type,
                                          PointDensityController densityController, bool serialOutput,
                                          bool approximateCount, const EngineSpatialFilter* spatial,
                                          const IAttributeFilter* attribute, RequireType required,
                                          unsigned long long maximum, PointSourceType pointSource)
{
    if (count < 0) {
        logRefusal(L"expected a scan count of at least 0, got " + std::to_wstring(count));
        return QBCodes::FAILED;
    }
    // A null array is accepted with a count of 0; the assignment below then sees an empty range
    // and empties the list.
    if (count > 0 && scanArray == nullptr) {
        logRefusal(L"expected a scan array, got null with a count of " + std::to_wstring(count));
        return QBCodes::FAILED;
    }
    for (int i = 0; i < count; ++i) {
        if (scanArray[i] == nullptr) {
            logRefusal(L"expected a scan at position " + std::to_wstring(i) + L", got null");
            return QBCodes::FAILED;
        }
    }
    // Copying the list can run out of memory, so it comes before the plain assignments; on failure
    // the other fields keep their earlier values.
    try {
        scans.assign(scanArray, scanArray + count);
    } catch (const std::bad_alloc&) {
        logRefusal(L"out of memory for " + std::to_wstring(count) + L" scans");
        return QBCodes::FAILED;
    }
    densityType = type;
    controller = densityController;
    serial = serialOutput;
    approximate = approximateCount;
    // No clone is made of the filters or the calculator, so the caller must keep them alive while
    // this option is in use.
    spatialFilter = spatial;
    attributeFilter = attribute;
    requireType = required;
    maxAmount = maximum;
    source = pointSource;
    return QBCodes::SUCCESS;
}

} // namespace Marvane::Tessaline::SDK::Engine
