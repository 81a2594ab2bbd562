/*
 * Builds a ready-made detail option for one scan, with level-of-detail density control and no
 * calculator set. Problems are logged, not returned, so a caller detects them by an empty scan
 * list.
 */
#include <tessaline/query/DefaultFactoryOption.h>

#include <utility/QBLog.h>

#include <new>

namespace Marvane::Tessaline::SDK::Engine {

DataFactoryDetailOption DefaultFactoryOption::defaultDetailFatoryOption(const VoxelTreeRunTime* scan)
{
    DataFactoryDetailOption option;
    option.densityType = DataFactoryOptionTypedef::DENSITY_VOXEL_LOD_CALC;
    option.controller.calculator = nullptr;
    // The option still carries the density type and the null calculator, but lists no scan.
    if (scan == nullptr) {
        QBLog::getLogFile()->addMessage(
            L"Error --> DefaultFactoryOption::defaultDetailFatoryOption(): expected a scan, got null", true);
        return option;
    }
    try {
        option.scans.push_back(scan);
    } catch (const std::bad_alloc&) {
        QBLog::getLogFile()->addMessage(
            L"Error --> DefaultFactoryOption::defaultDetailFatoryOption(): out of memory for the scan list",
            true);
    }
    return option;
}

} // namespace Marvane::Tessaline::SDK::Engine
