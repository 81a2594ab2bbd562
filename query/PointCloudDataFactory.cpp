#include "query/internal/GenerciLODCalcDataHandle.h"
#include "query/internal/GenericAmountLimitationDataHandle.h"
#include "query/internal/GenericAmountPercentageDataHandle.h"
#include "query/internal/GenericAverageDistanceDataHandle.h"
#include "query/internal/OptionConversion.h"
#include "query/internal/PointCloudDataFetchHelper.h"
#include "query/internal/PointCloudLoadOperator.h"
#include <tessaline/query/DataFactoryDetailOption.h>
#include <tessaline/query/DataFactoryOption.h>
#include <tessaline/query/DataFactorySegmentOption.h>
#include <tessaline/query/EnginePointCloudData.h>
#include <tessaline/query/PointCloudDataFactory.h>

#include <utility/QBLog.h>
#include <utility/QBTimer.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

constexpr QBCode kUnknownDensityType = -1;

void logError(const std::wstring& text)
{
    QBLog::getLogFile()->addMessage(L"Error --> " + text, true);
}

// The handle of the option's density type; null for a type without one.
std::unique_ptr<GenericDataHandle> makeHandle(const DataFactoryDetailOption& option,
                                              const PointCloudLoadOperator& loader)
{
    switch (option.densityType) {
    case DataFactoryOptionTypedef::DENSITY_POINT_PRECISION:
        return std::make_unique<GenericAverageDistanceDataHandle>(
            option.scans, option.controller.value, nullptr, option.spatialFilter, option.attributeFilter,
            option.maxAmount, option.requireType, option.source, option.segmentFilter, loader);
    case DataFactoryOptionTypedef::DENSITY_POINT_PERCENTAGE:
        return std::make_unique<GenericAmountPercentageDataHandle>(
            option.scans, nullptr, option.controller.value, option.spatialFilter, option.attributeFilter,
            option.maxAmount, option.requireType, option.source, option.segmentFilter, loader);
    case DataFactoryOptionTypedef::DENSITY_POINT_AMOUNT_LIMITATION:
        return std::make_unique<GenericAmountLimitationDataHandle>(
            option.scans, nullptr, std::min(option.controller.amount, option.maxAmount), option.spatialFilter,
            option.attributeFilter, option.requireType, option.source, option.segmentFilter, loader);
    case DataFactoryOptionTypedef::DENSITY_VOXEL_LOD_CALC:
        return std::make_unique<GenerciLODCalcDataHandle>(
            option.scans, nullptr, option.controller.calculator, option.spatialFilter, option.attributeFilter,
            option.maxAmount, option.requireType, option.source, option.segmentFilter, loader);
    default:
        return nullptr;
    }
}

bool isSupportedSource(DataFactoryOptionTypedef::PointSourceType source)
{
    return source == DataFactoryOptionTypedef::FROM_DISK ||
           source == DataFactoryOptionTypedef::FROM_MEMORY_ONLY;
}

QBCode generateDetail(QBIPointCloudData*& out, const DataFactoryDetailOption& option)
{
    if (!isSupportedSource(option.source)) {
        return 107;
    }
    const PointCloudLoadOperator loader;
    auto data = std::make_unique<EnginePointCloudData>();
    const bool amountLimited =
        option.densityType == DataFactoryOptionTypedef::DENSITY_POINT_AMOUNT_LIMITATION;
    const QBTimer timer;
    std::unique_ptr<GenericDataHandle> handle = makeHandle(option, loader);
    if (handle == nullptr) {
        return kUnknownDensityType;
    }
    const QBCode code = PointCloudDataFetchHelper::fetchPoints(*handle, *data, !option.serial);
    if (amountLimited) {
        QBLog::getLogFile()->addMessage(
            timer.printElapsedTime(QBString(L"DataFactoryDetailOption::DENSITY_POINT_AMOUNT_LIMITATION\n")),
            false);
    }
    handle.reset();
    if (code == 100) {
        out = data.release();
    }
    return code;
}

bool countDetail(const DataFactoryDetailOption& option, unsigned long long& count)
{
    if (!isSupportedSource(option.source)) {
        return false;
    }
    count = 0;
    const PointCloudLoadOperator loader;
    std::unique_ptr<GenericDataHandle> handle = makeHandle(option, loader);
    if (handle != nullptr) {
        count = handle->implementGetPointCount(option.approximate);
    }
    return true;
}

} // namespace

QBCode PointCloudDataFactory::optionToDetailOption(const DataFactoryOption& option,
                                                   DataFactoryDetailOption& out)
{
    return Engine::optionToDetailOption(option, out, false);
}

QBCode PointCloudDataFactory::generatePointCloudData(QBIPointCloudData*& out, const DataFactoryOption& option)
{
    try {
        if (!option.isSet()) {
            return 101;
        }
        DataFactoryDetailOption detail;
        const QBCode converted = optionToDetailOption(option, detail);
        if (converted != 100) {
            return converted;
        }
        return generateDetail(out, detail);
    } catch (const std::bad_alloc&) {
        logError(L"PointCloudDataFactory::generatePointCloudData(): expected memory for the query, got none");
        return 105;
    }
}

QBCode PointCloudDataFactory::generatePointCloudData(QBIPointCloudData*& out,
                                                     const DataFactorySegmentOption& option)
{
    try {
        if (!option.isSet()) {
            return 101;
        }
        DataFactoryDetailOption detail;
        const QBCode converted = Engine::optionToDetailOption(option, detail, false);
        if (converted != 100) {
            return converted;
        }
        return generateDetail(out, detail);
    } catch (const std::bad_alloc&) {
        logError(L"PointCloudDataFactory::generatePointCloudData(): expected memory for the query, got none");
        return 105;
    }
}

QBCode PointCloudDataFactory::generatePointCloudData(QBIPointCloudData*& out,
                                                     const DataFactoryDetailOption& option)
{
    try {
        return generateDetail(out, option);
    } catch (const std::bad_alloc&) {
        logError(L"PointCloudDataFactory::generatePointCloudData(): expected memory for the query, got none");
        return 105;
    }
}

bool PointCloudDataFactory::getPointDataCount(const DataFactoryOption& option, unsigned long long& count)
{
    try {
        if (!option.isSet()) {
            return false;
        }
        DataFactoryDetailOption detail;
        if (Engine::optionToDetailOption(option, detail, false) != 100) {
            return false;
        }
        return countDetail(detail, count);
    } catch (const std::bad_alloc&) {
        logError(L"PointCloudDataFactory::getPointDataCount(): expected memory for the count, got none");
        return false;
    }
}

bool PointCloudDataFactory::getPointDataCount(const DataFactoryDetailOption& option,
                                              unsigned long long& count)
{
    try {
        return countDetail(option, count);
    } catch (const std::bad_alloc&) {
        logError(L"PointCloudDataFactory::getPointDataCount(): expected memory for the count, got none");
        return false;
    }
}

bool PointCloudDataFactory::getApproximatePointDataCount(const DataFactoryOption& option,
                                                         unsigned long long& count)
{
    try {
        if (!option.isSet()) {
            return false;
        }
        DataFactoryDetailOption detail;
        if (Engine::optionToDetailOption(option, detail, true) != 100) {
            return false;
        }
        return countDetail(detail, count);
    } catch (const std::bad_alloc&) {
        logError(L"PointCloudDataFactory::getApproximatePointDataCount(): expected memory for the count, got "
                 L"none");
        return false;
    }
}

void PointCloudDataFactory::destroyPointCloudData(QBIPointCloudData* data)
{
    delete data;
}

} // namespace Marvane::Tessaline::SDK::Engine
