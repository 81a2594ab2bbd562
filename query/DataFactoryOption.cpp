/*
 * Holds the options of one point query and owns private copies of what they refer to. setOption
 * checks its arguments, clones the level calculator and both filters into local owners, and only
 * then moves everything into the members, so the record is either empty or complete. It can be
 * filled once. The destructor gives back the clones, and an optional dump writes the stored values
 * to a text file.
 */
#include <tessaline/filters/IAttributeFilter.h>
#include <tessaline/query/DataFactoryOption.h>
#include <tessaline/query/ILODCalculator.h>
#include <tessaline/query/PointCloudSpatialFilter.h>

#include <utility/Filesystem.h>
#include <utility/QBLog.h>

#include <algorithm>
#include <fstream>
#include <locale>
#include <memory>
#include <new>
#include <string>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

// Shared by the refusals of setOption; the check of a filled record and the check of the point
// source return their codes without a log entry.
void logRefusal(const std::wstring& text)
{
    QBLog::getLogFile()->addMessage(L"Error --> DataFactoryOption::setOption(): " + text, true);
}

const char* yesNo(bool value)
{
    return value ? "Yes " : "No ";
}

} // namespace

DataFactoryOption::DataFactoryOption()
{
    // The whole union is zeroed, whichever member the density type will name.
    m_controller.amount = 0;
}

// Frees what setOption released into the raw members. The calculator and the attribute filter are
// returned through their own free(), the counterpart of the clone() that made them.
DataFactoryOption::~DataFactoryOption()
{
    // Frees the pointer list only; the scans belong to the caller and must outlive this record.
    delete[] m_scans;
    // The controller is a union, so its pointer may be read only when the density type names it.
    // With a percentage or an amount stored, the same bytes would be taken for an address and
    // freed.
    if (m_densityType == DataFactoryOptionTypedef::DENSITY_VOXEL_LOD_CALC &&
        m_controller.calculator != nullptr) {
        m_controller.calculator->free();
    }
    delete m_spatialFilter;
    if (m_attributeFilter != nullptr) {
        m_attributeFilter->free();
    }
}

// Fills the record once. A refused call stores nothing, so the caller may correct the arguments
// and try again, while a call after a success returns FAILED. The caller keeps ownership of the
// calculator and the filters it passes, because clones are stored in their place.
QBCode DataFactoryOption::setOption(const VoxelTreeRunTime* const* scans, int count,
                                    PointDensityControlType densityType, PointDensityController controller,
                                    bool serial, const AQBSpatialFilter* spatialFilter,
                                    const IAttributeFilter* attributeFilter, RequireType requireType,
                                    unsigned long long maxAmount, PointSourceType source, bool dump,
                                    const wchar_t* dumpPath)
{
    if (m_set) {
        return QBCodes::FAILED;
    }
    // A range check on the enumerators: it relies on FROM_DISK being the lowest accepted value and
    // FROM_MEMORY_ONLY the highest.
    if (source < DataFactoryOptionTypedef::FROM_DISK || source > DataFactoryOptionTypedef::FROM_MEMORY_ONLY) {
        return QBCodes::SOURCE_NOT_SUPPORTED;
    }
    if (count < 0) {
        logRefusal(L"expected a scan count of at least 0, got " + std::to_wstring(count));
        return QBCodes::FAILED;
    }
    if (count > 0 && scans == nullptr) {
        logRefusal(L"expected a scan array, got null with a count of " + std::to_wstring(count));
        return QBCodes::FAILED;
    }
    for (int i = 0; i < count; ++i) {
        if (scans[i] == nullptr) {
            logRefusal(L"expected a scan at position " + std::to_wstring(i) + L", got null");
            return QBCodes::FAILED;
        }
    }

    // Every copy is made before anything is stored, so a refusal leaves the record empty.
    std::unique_ptr<const VoxelTreeRunTime*[]> list(
        count > 0 ? new (std::nothrow) const VoxelTreeRunTime*[count] : nullptr);
    // With a count of 0 the list is null on purpose, so null means a failed allocation only for a
    // positive count.
    if (count > 0 && list == nullptr) {
        logRefusal(L"out of memory for " + std::to_wstring(count) + L" scans");
        return QBCodes::FAILED;
    }
    // For a count of 0 this is an empty range, and neither the array nor the null list is touched.
    std::copy(scans, scans + count, list.get());

    const auto freeCalculator = [](const ILODCalculator* c) {
        if (c != nullptr) {
            c->free();
        }
    };
    // Owns the clone until it is stored. If a filter copy fails further down, the return frees the
    // calculator clone through this deleter.
    std::unique_ptr<const ILODCalculator, decltype(freeCalculator)> calculator(nullptr, freeCalculator);
    // A null calculator is accepted with this density type and is stored as null; for the other
    // types the controller is a plain number and is not cloned.
    if (densityType == DataFactoryOptionTypedef::DENSITY_VOXEL_LOD_CALC && controller.calculator != nullptr) {
        calculator.reset(controller.calculator->clone());
        if (calculator == nullptr) {
            logRefusal(L"expected a copy of the level calculator, got null");
            return QBCodes::FAILED;
        }
    }
    std::unique_ptr<PointCloudSpatialFilter> spatial;
    if (spatialFilter != nullptr) {
        spatial.reset(new (std::nothrow) PointCloudSpatialFilter(spatialFilter));
        // Two failures are caught here: the wrapper could not be allocated, or it was allocated
        // but ended up holding no filter.
        if (spatial == nullptr || !spatial->hasFilter()) {
            logRefusal(L"expected a copy of the spatial filter, got null");
            return QBCodes::FAILED;
        }
    }
    const auto freeAttribute = [](IAttributeFilter* f) {
        if (f != nullptr) {
            f->free();
        }
    };
    std::unique_ptr<IAttributeFilter, decltype(freeAttribute)> attribute(nullptr, freeAttribute);
    if (attributeFilter != nullptr) {
        attribute.reset(attributeFilter->clone());
        if (attribute == nullptr) {
            logRefusal(L"expected a copy of the attribute filter, got null");
            return QBCodes::FAILED;
        }
    }

    // No step from here to the end can refuse the call. Each release() passes ownership from a
    // local owner to a raw member, which the destructor frees.
    m_scans = list.release();
    m_scanCount = count;
    m_serial = serial;
    m_densityType = densityType;
    // The clone must be stored here, not the caller's controller: the destructor frees this
    // pointer, which would otherwise destroy an object the caller still owns.
    if (densityType == DataFactoryOptionTypedef::DENSITY_VOXEL_LOD_CALC) {
        m_controller.calculator = calculator.release();
    } else {
        m_controller = controller;
    }
    m_spatialFilter = spatial.release();
    m_attributeFilter = attribute.release();
    m_requireType = requireType;
    m_set = true;
    m_maxAmount = maxAmount;
    m_source = source;
    // Comes last because the dump reads the members, not the arguments. Its outcome does not
    // affect the returned code.
    if (dump) {
        dumpFactoryOptionInfo(dumpPath);
    }
    return QBCodes::SUCCESS;
}

// Writes the stored options as readable lines. A null path or a file that cannot be opened ends
// the dump without a message, since it is only a diagnostic aid.
void DataFactoryOption::dumpFactoryOptionInfo(const wchar_t* path) const
{
    if (path == nullptr) {
        return;
    }
    // Truncation makes each dump replace the former content of the file.
    std::ofstream out(Filesystem::toNativePath(path), std::ios::out | std::ios::trunc);
    if (!out) {
        return;
    }
    // Keeps the numbers independent of the global locale: 1234567 is written without group
    // separators, and 0.5 with a point.
    out.imbue(std::locale::classic());
    out << "PointCloudDataFactory: Log Factory Option Info! start!\n";
    out << "Number of scan files in current query: " << m_scanCount << '\n';
    out << "PointDensityControlType: ";
    // The density type selects which union member is printed: value for precision and percentage,
    // amount for the point limit. The calculator has no printable value, so only its type name
    // appears.
    switch (m_densityType) {
    case DataFactoryOptionTypedef::DENSITY_POINT_PRECISION:
        out << "DENSITY_POINT_PRECISION \n"
            << "PRECISION: " << m_controller.value << '\n';
        break;
    case DataFactoryOptionTypedef::DENSITY_POINT_PERCENTAGE:
        out << "DENSITY_POINT_PERCENTAGE \n"
            << "PERCENTAGE: " << m_controller.value << '\n';
        break;
    case DataFactoryOptionTypedef::DENSITY_POINT_AMOUNT_LIMITATION:
        out << "DENSITY_POINT_AMOUNT_LIMITATION \n"
            << "POINTAMOUNT: " << m_controller.amount << '\n';
        break;
    case DataFactoryOptionTypedef::DENSITY_VOXEL_LOD_CALC:
        out << "DENSITY_VOXEL_LOD_CALC \n";
        break;
    default:
        // No line end: the next line's text continues this one, as the log has always read.
        break;
    }
    out << "MaximPointAmountLimitation: " << m_maxAmount << '\n';
    out << "Use Spatial Filter? " << yesNo(m_spatialFilter != nullptr) << '\n';
    out << "Use Attribute Filter? " << yesNo(m_attributeFilter != nullptr) << '\n';
    out << "Require Normal? " << yesNo(m_requireType.getIfReqNormal()) << '\n';
    out << "Require Color? " << yesNo(m_requireType.getIfReqColor()) << '\n';
    out << "Require Intensity? " << yesNo(m_requireType.getIfReqIntensity()) << '\n';
    out << "Require Lidar Classification? " << yesNo(m_requireType.getIfReqLidarClassification()) << '\n';
    out << "Require Primitive Classification? " << yesNo(m_requireType.getIfReqPrimitiveClassification())
        << '\n';
    out << "Require KNN info? No \n";
    // Any source other than FROM_MEMORY_ONLY is printed as FROM_DISK.
    out << "Point source type:"
        << (m_source == DataFactoryOptionTypedef::FROM_MEMORY_ONLY ? "FROM_MEMORY_ONLY" : "FROM_DISK")
        << '\n';
    out << "PointCloudDataFactory: Log Factory Option Info! end!\n";
}

} // namespace Marvane::Tessaline::SDK::Engine
