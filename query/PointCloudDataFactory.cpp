/*
 * Runs point cloud queries and point counts for several kinds of option. Each option is brought to
 * the detail form, from which a handle matching the density type is made; the handle then either
 * fills a new result object or returns a count. The canned queries build such an option themselves
 * and join the same path. A result reaches the caller only with code 100 and is then the caller's
 * to give back through destroyPointCloudData. Exhausted memory is caught at the public entries and
 * becomes a code or false.
 */
#include "query/internal/GenerciLODCalcDataHandle.h"
#include "query/internal/GenericAmountLimitationDataHandle.h"
#include "query/internal/GenericAmountPercentageDataHandle.h"
#include "query/internal/GenericAverageDistanceDataHandle.h"
#include "query/internal/OptionConversion.h"
#include "query/internal/PointCloudDataFetchHelper.h"
#include "query/internal/PointCloudLoadOperator.h"
#include <tessaline/core/QBEngineState.h>
#include <tessaline/filters/GeometryVolumeFilterFactory.h>
#include <tessaline/filters/PointCloudSegmentFilter.h>
#include <tessaline/filters/PointTempSelectionManger.h>
#include <tessaline/filters/ekPointSelectionManager.h>
#include <tessaline/project/PointCloudProject.h>
#include <tessaline/query/DataFactoryDescriptionOption.h>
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
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

// Returned by generateDetail when no handle exists for the density type.
constexpr QBCode kUnknownDensityType = -1;

void logError(const std::wstring& text)
{
    QBLog::getLogFile()->addMessage(L"Error --> " + text, true);
}

// The handle of the option's density type; null for a type without one.
std::unique_ptr<GenericDataHandle> makeHandle(const DataFactoryDetailOption& option,
                                              const PointCloudLoadOperator& loader)
{
    // Each case reads just the controller member that belongs to its density type: value for
    // precision and percentage, amount for the limitation, calculator for the level calculation.
    // The caller must have set that member.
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
        // This handle takes a single limit, so the smaller of the two is passed: an amount of
        // 500,000 with a maximum of 225,000 gives 225,000.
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

// The gate for queries and counts alike: another source ends a query with 107 and a count with
// false, before a handle is made.
bool isSupportedSource(DataFactoryOptionTypedef::PointSourceType source)
{
    return source == DataFactoryOptionTypedef::FROM_DISK ||
           source == DataFactoryOptionTypedef::FROM_MEMORY_ONLY;
}

// Writes out only when the fetch gives 100; on other paths the caller's pointer keeps its value
// and the partial result is freed here.
QBCode generateDetail(QBIPointCloudData*& out, const DataFactoryDetailOption& option)
{
    if (!isSupportedSource(option.source)) {
        return 107;
    }
    // Declared before the handle, which receives it by reference, so it is destroyed after the
    // handle.
    const PointCloudLoadOperator loader;
    auto data = std::make_unique<EnginePointCloudData>();
    const bool amountLimited =
        option.densityType == DataFactoryOptionTypedef::DENSITY_POINT_AMOUNT_LIMITATION;
    // Started before the handle is made, so the logged time covers its construction as well as the
    // fetch.
    const QBTimer timer;
    std::unique_ptr<GenericDataHandle> handle = makeHandle(option, loader);
    if (handle == nullptr) {
        return kUnknownDensityType;
    }
    // The option says serial while the helper asks for parallel, hence the negation.
    const QBCode code = PointCloudDataFetchHelper::fetchPoints(*handle, *data, !option.serial);
    // Logged for a failed fetch as well, since the code is looked at further down.
    if (amountLimited) {
        QBLog::getLogFile()->addMessage(
            timer.printElapsedTime(QBString(L"DataFactoryDetailOption::DENSITY_POINT_AMOUNT_LIMITATION\n")),
            false);
    }
    // The handle was given the result as its output target, so it goes before the result is handed
    // over.
    handle.reset();
    if (code == 100) {
        // Ownership passes to the caller here; until this line the unique_ptr frees the result on
        // each early return or exception.
        out = data.release();
    }
    return code;
}

// False means the source is not supported, and count is then untouched. A density type without a
// handle still returns true, with a count of 0.
bool countDetail(const DataFactoryDetailOption& option, unsigned long long& count)
{
    if (!isSupportedSource(option.source)) {
        return false;
    }
    count = 0;
    const PointCloudLoadOperator loader;
    std::unique_ptr<GenericDataHandle> handle = makeHandle(option, loader);
    if (handle != nullptr) {
        // The option's approximate flag takes effect here; generateDetail does not read it.
        count = handle->implementGetPointCount(option.approximate);
    }
    return true;
}

// The project's scan at `index`; null (logged) for a state without a project or an index out of
// range, which the canned queries answer with 101 rather than reading through a bad pointer.
const VoxelTreeRunTime* describedScan(const DataFactoryDescriptionOption& option)
{
    // The engine state is dereferenced unchecked: the public entry has already turned away a null
    // one.
    const PointCloudProject* project = option.engineState->getPointCloudProject();
    if (project == nullptr) {
        logError(L"PointCloudDataFactory::generatePointCloudData(): expected an engine state with a project, "
                 L"got none");
        return nullptr;
    }
    const int count = project->getAmountOfScans();
    // Valid indices run from 0 to count - 1, so with 3 scans 2 passes and 3 is refused. A project
    // without scans refuses every index.
    if (option.scanIndex < 0 || option.scanIndex >= count) {
        logError(L"PointCloudDataFactory::generatePointCloudData(): expected a scan index in 0.." +
                 std::to_wstring(count - 1) + L", got " + std::to_wstring(option.scanIndex));
        return nullptr;
    }
    // This can be null as well, so callers test the result rather than rely on the index check.
    return project->getScanAt(option.scanIndex);
}

// Kind 0: 99 percent of the points of every scan of the project inside the newest operand of the
// temporary selection. Without an operand that gives a volume there is no selection to query, so
// the answer is 101 (not every point of the project).
QBCode generateTemporarySelection(QBIPointCloudData*& out, const DataFactoryDescriptionOption& option)
{
    const PointCloudProject* project = option.engineState->getPointCloudProject();
    const ekPointSelectionManager* selections = option.engineState->getPointSelectionManager();
    if (project == nullptr || selections == nullptr ||
        selections->getPointTempSelectionManager() == nullptr) {
        logError(
            L"PointCloudDataFactory::generatePointCloudData(): expected a project and a selection manager, "
            L"got none");
        return 101;
    }
    const std::vector<const ekPointSelect*> list =
        selections->getPointTempSelectionManager()->getSelectionList();
    // The newest operand sits at the back of the list. The empty test must come first, as back()
    // on an empty vector is undefined.
    if (list.empty() || list.back() == nullptr) {
        return 101;
    }
    // Filled in by the filter factory and owned here, so it has to go back through
    // destroyGeoVolFilter.
    GeometryVolumeFilter* volume = nullptr;
    if (GeometryVolumeFilterFactory::generateGeoVolFilter(*list.back(), GeometryVolumeFilter::GEO_VOLUME_ADD,
                                                          volume) != 100 ||
        volume == nullptr) {
        return 101;
    }
    // The option keeps its own copy of the volume, so ours goes as soon as it is filled.
    std::vector<const VoxelTreeRunTime*> scans;
    // Null entries are skipped, so the list may be shorter than the project's scan count; the size
    // passed on is that of the list.
    for (int i = 0; i < project->getAmountOfScans(); ++i) {
        if (const VoxelTreeRunTime* scan = project->getScanAt(i)) {
            scans.push_back(scan);
        }
    }
    DataFactoryOptionTypedef::PointDensityController controller{};
    // The percentage density type reads value, so this is 99 percent and not a fraction.
    controller.value = 99.0;
    DataFactoryOption query;
    const QBCode filled = query.setOption(
        scans.data(), static_cast<int>(scans.size()), DataFactoryOptionTypedef::DENSITY_POINT_PERCENTAGE,
        controller, true, volume, nullptr, RequireType(25), DataFactoryDetailOption::kDefaultMaxAmount,
        DataFactoryOptionTypedef::FROM_DISK, false, nullptr);
    // Done before the code is looked at, so a refused option frees the volume too.
    GeometryVolumeFilterFactory::destroyGeoVolFilter(volume);
    if (filled != 100) {
        return filled;
    }
    // Enters again through the public overload, which checks that the option is set and converts
    // it to the detail form.
    return PointCloudDataFactory::generatePointCloudData(out, query);
}

// Kind 1: one scan at about 225,000 points.
QBCode generateCoarseScan(QBIPointCloudData*& out, const DataFactoryDescriptionOption& option)
{
    const VoxelTreeRunTime* scan = describedScan(option);
    if (scan == nullptr) {
        return 101;
    }
    // Used both as the amount and as the maximum, so the smaller of the two in makeHandle is again
    // 225,000.
    constexpr unsigned long long kCoarseAmount = 225000;
    DataFactoryOptionTypedef::PointDensityController controller{};
    controller.amount = kCoarseAmount;
    DataFactoryOption query;
    // The address of the local pointer serves as an array of one scan.
    const QBCode filled = query.setOption(&scan, 1, DataFactoryOptionTypedef::DENSITY_POINT_AMOUNT_LIMITATION,
                                          controller, false, nullptr, nullptr, RequireType(), kCoarseAmount,
                                          DataFactoryOptionTypedef::FROM_DISK, false, nullptr);
    // A refused option ends here with its own code, and out is not touched.
    if (filled != 100) {
        return filled;
    }
    return PointCloudDataFactory::generatePointCloudData(out, query);
}

// Kind 2: the segment found under the world point, at a spacing of 0.05.
QBCode generateSegmentUnderPoint(QBIPointCloudData*& out, const DataFactoryDescriptionOption& option)
{
    const VoxelTreeRunTime* scan = describedScan(option);
    if (scan == nullptr) {
        return 101;
    }
    // The constructor finds the segment and reads its box.
    const PointCloudSegmentFilter segment(option.worldPoint, scan);
    // Filled by hand rather than converted from an option, so there is no isSet test and the
    // members the query relies on are set one by one.
    DataFactoryDetailOption query;
    query.scans = {scan};
    query.densityType = DataFactoryOptionTypedef::DENSITY_POINT_PRECISION;
    query.controller.value = 0.05;
    // Stores the address of a local, which holds because generateDetail finishes the whole query
    // before this function returns.
    query.segmentFilter = &segment;
    query.requireType = RequireType(91);
    query.maxAmount = DataFactoryDetailOption::kDefaultMaxAmount;
    query.source = DataFactoryOptionTypedef::FROM_DISK;
    query.serial = false;
    // Called directly, without a guard of its own; the public entry that led here catches
    // exhausted memory.
    return generateDetail(out, query);
}

// A query from an option the caller filled: 101 for an unset option, else its detail form's query.
template <class Option>
QBCode generateFromOption(QBIPointCloudData*& out, const Option& option)
{
    // An unset option is turned away before its fields are read by the conversion.
    if (!option.isSet()) {
        return 101;
    }
    DataFactoryDetailOption detail;
    // The last argument asks for exact counting, which makes no difference to a query that fetches
    // points.
    const QBCode converted = optionToDetailOption(option, detail, false);
    return converted != 100 ? converted : generateDetail(out, detail);
}

// Memory running out during a query is its failure code, never an exception through the call.
template <class Generate>
QBCode generateGuarded(Generate generate)
{
    // The result and the handle are held by unique_ptr further in, so unwinding has freed them by
    // the time the catch block logs.
    try {
        return generate();
    } catch (const std::bad_alloc&) {
        logError(L"PointCloudDataFactory::generatePointCloudData(): expected memory for the query, got none");
        return 105;
    }
}

} // namespace

QBCode PointCloudDataFactory::optionToDetailOption(const DataFactoryOption& option,
                                                   DataFactoryDetailOption& out)
{
    // The namespace must be spelled out: inside this class the unqualified name finds the member,
    // which hides the free function.
    return Engine::optionToDetailOption(option, out, false);
}

QBCode PointCloudDataFactory::generatePointCloudData(QBIPointCloudData*& out, const DataFactoryOption& option)
{
    return generateGuarded([&] { return generateFromOption(out, option); });
}

QBCode PointCloudDataFactory::generatePointCloudData(QBIPointCloudData*& out,
                                                     const DataFactorySegmentOption& option)
{
    return generateGuarded([&] { return generateFromOption(out, option); });
}

QBCode PointCloudDataFactory::generatePointCloudData(QBIPointCloudData*& out,
                                                     const DataFactoryDetailOption& option)
{
    // A detail option has no isSet test, so the caller answers for its fields, the controller
    // member above all.
    return generateGuarded([&] { return generateDetail(out, option); });
}

QBCode PointCloudDataFactory::generatePointCloudData(QBIPointCloudData*& out,
                                                     const DataFactoryDescriptionOption& option)
{
    // The return type is written out because the returns mix plain numbers with QBCode values, and
    // deduction would need them to agree.
    return generateGuarded([&]() -> QBCode {
        // Tested once for the three canned queries, which all dereference the state without
        // looking again.
        if (option.engineState == nullptr) {
            logError(L"PointCloudDataFactory::generatePointCloudData(): expected an engine state, got null");
            return 101;
        }
        switch (option.kind) {
        case DataFactoryDescriptionOption::kTemporarySelection:
            return generateTemporarySelection(out, option);
        case DataFactoryDescriptionOption::kCoarseScan:
            return generateCoarseScan(out, option);
        case DataFactoryDescriptionOption::kSegmentUnderPoint:
            return generateSegmentUnderPoint(out, option);
        // A kind outside the three gets the same 101 as a missing engine state, though without a
        // log entry.
        default:
            return 101;
        }
    });
}

// An unset option, a failed conversion and an unsupported source give false with count unchanged.
// If memory runs out during the counting itself, count has already been set to 0.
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
        // Whether the count is exact or approximate follows the flag the caller put in the detail
        // option.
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
        // Passing true is what sets this apart from the exact count; the rest of the path is the
        // same.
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
    // Counterpart of the release in generateDetail. A null pointer is allowed, since deleting null
    // does nothing.
    delete data;
}

} // namespace Marvane::Tessaline::SDK::Engine
