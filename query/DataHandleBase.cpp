/*
 * Keeps the result buffers of a query, one per kind of point data, together with a table that
 * records the result status of each attribute. The reserve methods all pass through one helper
 * that checks the 64-bit count and turns a failed allocation into false. Reserving and status are
 * independent: growing a buffer does not mark its attribute as having a result.
 */
#include <tessaline/query/DataHandleBase.h>

#include <utility/QBLog.h>

#include <algorithm>
#include <new>
#include <string>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

// The capacity of a buffer grows to `count`; the counts come from query bookkeeping in 64 bits,
// while a buffer holds at most 2^32 - 1 elements, so a larger count is refused rather than cut.
template <typename T>
bool growCapacity(QBBuffer<T>& buffer, unsigned long long count, const wchar_t* method)
{
    // Must be tested before the cast below. A count of 4294967296 would be cut to 0 in 32 bits,
    // and the call would report success without reserving room.
    if (count > QBBuffer<T>::kMaxSize) {
        QBLog::getLogFile()->addMessage(
            std::wstring(L"Error --> DataHandleBase::") + method + L"(): expected a count of at most " +
                std::to_wstring(QBBuffer<T>::kMaxSize) + L", got " + std::to_wstring(count),
            true);
        return false;
    }
    // Running out of memory is told to the caller by the false result alone; only the count above
    // the limit is logged.
    try {
        buffer.Reserve(static_cast<typename QBBuffer<T>::SizeType>(count));
    } catch (const std::bad_alloc&) {
        // Reserve allocates before it changes anything, so the buffer is as it was.
        return false;
    }
    return true;
}

// Guards the index into the status table, since an enumeration value can lie outside the
// attributes the table covers, kAttributeCount itself included.
bool isTableAttribute(DataHandleBase::Attribute attribute)
{
    return attribute >= 0 && attribute < DataHandleBase::kAttributeCount;
}

} // namespace

DataHandleBase::DataHandleBase()
{
    // Without this the table would be read with indeterminate values before the first setStatus.
    std::fill(std::begin(m_status), std::end(m_status), HAS_RESULT_NONE);
}

DataHandleBase::DataHandleBase(const DataHandleBase& other) = default;
DataHandleBase& DataHandleBase::operator=(const DataHandleBase& other) = default;
DataHandleBase::~DataHandleBase() = default;

QBIPointCloudData::HasResult DataHandleBase::getStatus(Attribute attribute) const
{
    // An attribute outside the table reads as HAS_RESULT_NONE, the same answer as for one that has
    // no result yet.
    return isTableAttribute(attribute) ? m_status[attribute] : HAS_RESULT_NONE;
}

void DataHandleBase::setStatus(Attribute attribute, HasResult status)
{
    // A status for an attribute outside the table is dropped silently.
    if (isTableAttribute(attribute)) {
        m_status[attribute] = status;
    }
}

// Like its siblings below, makes room without adding elements; on false the buffer is unchanged,
// and the caller must not fill it as if the room were there.
bool DataHandleBase::reserveForPoints(unsigned long long count)
{
    return growCapacity(m_points, count, L"reserveForPoints");
}

bool DataHandleBase::reserveForNormal(unsigned long long count)
{
    return growCapacity(m_normals, count, L"reserveForNormal");
}

bool DataHandleBase::reserveForLidarClassification(unsigned long long count)
{
    return growCapacity(m_lidarClassifications, count, L"reserveForLidarClassification");
}

bool DataHandleBase::reserveForPrimiveClassification(unsigned long long count)
{
    return growCapacity(m_primitiveClassifications, count, L"reserveForPrimiveClassification");
}

bool DataHandleBase::reserverForColor(unsigned long long count)
{
    return growCapacity(m_colors, count, L"reserverForColor");
}

bool DataHandleBase::reserveForIntensity(unsigned long long count)
{
    return growCapacity(m_intensities, count, L"reserveForIntensity");
}

bool DataHandleBase::reserveForSegment(unsigned long long count)
{
    return growCapacity(m_segments, count, L"reserveForSegment");
}

bool DataHandleBase::reserveForTimeStamp(unsigned long long count)
{
    return growCapacity(m_timeStamps, count, L"reserveForTimeStamp");
}

} // namespace Marvane::Tessaline::SDK::Engine
