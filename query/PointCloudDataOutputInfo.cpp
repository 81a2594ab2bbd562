/*
 * Prepares the result object of a query before its points are written. The output is attached
 * first, which also copies the attribute states into it; the buffers are then sized to the summed
 * amounts of the surviving containers, so that the writers can store by index. Positions are sized
 * for each query, other attributes only if asked for. The output object is not owned and must stay
 * alive until the writing is done.
 */
#include "query/internal/PointCloudDataOutputInfo.h"

#include "query/internal/PointCloudLoadOperator.h"
#include <tessaline/query/DataHandleBase.h>
#include <tessaline/query/EnginePointCloudData.h>

#include <common/QBBuffer.h>
#include <utility/QBLog.h>

#include <algorithm>
#include <new>
#include <string>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

// Serves both as the starting state of an attribute and as the highest value passed on to the
// output.
constexpr unsigned int kStatusNone = 2;

// Grows a buffer to `total` and sizes it; false when memory runs out (the buffer as it was).
template <typename T>
bool sizeTo(QBBuffer<T>& buffer, unsigned int total)
{
    // Exhausted memory becomes a return value here, so the caller can answer with a code instead
    // of an exception.
    try {
        buffer.Resize(total);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

} // namespace

PointCloudDataOutputInfo::PointCloudDataOutputInfo(const std::vector<const VoxelTreeRunTime*>& scans,
                                                   const std::vector<QBMemoryMapFile*>* files,
                                                   RequireType requireType, PointSourceType source,
                                                   const PointCloudLoadOperator& loadOperator)
    : ScanFileContainer(scans, files), m_requireType(requireType), m_loadOperator(&loadOperator),
      m_source(source), m_positionsOnly(!requireType.hasAnyAttribute())
{
    // No attribute counts as present until a later step says so.
    std::fill(std::begin(m_status), std::end(m_status), kStatusNone);
}

PointCloudDataOutputInfo::~PointCloudDataOutputInfo() = default;

unsigned int PointCloudDataOutputInfo::getStatus(int attribute) const
{
    // An index outside the table reads as no result instead of reaching past the array.
    return attribute >= 0 && attribute < kStatusCount ? m_status[attribute] : kStatusNone;
}

void PointCloudDataOutputInfo::setQueryOutputPosition(EnginePointCloudData& output)
{
    // Keeps the address alone; reserveCurQueryLength and the append loops write through it later.
    m_output = &output;
    for (int i = 0; i < kStatusCount; ++i) {
        // Values above 2 are cut to 2 before the cast: 1 stays 1, while 7 becomes 2.
        output.setStatus(static_cast<DataHandleBase::Attribute>(i),
                         static_cast<QBIPointCloudData::HasResult>(std::min(m_status[i], kStatusNone)));
    }
}

void PointCloudDataOutputInfo::clearTempMember()
{
    // Both bases have a function of this name, so each is called by its qualified name.
    ScanFileContainer::clearTempMember();
    TreeStructureContainer::clearTempMember();
}

QBCode PointCloudDataOutputInfo::reserveCurQueryLength()
{
    // Reached when setQueryOutputPosition has not been called before.
    if (m_output == nullptr) {
        QBLog::getLogFile()->addMessage(
            L"Error --> PointCloudDataOutputInfo::reserveCurQueryLength(): expected an "
            L"output object, got none",
            true);
        return QBCodes::FAILED;
    }
    // 64 bits: the amounts of many containers pass 2^32, which a 32-bit count would cut.
    unsigned long long total = 0;
    for (std::size_t scan = 0; scan < m_survivingVoxels.size(); ++scan) {
        total += involvedTotalPointAmount(scan);
    }
    // Must come before the cast below: 5,000,000,000 points would turn into 705,032,704 in 32 bits
    // and leave the buffers far too short.
    if (total > QBBuffer<double>::kMaxSize) {
        QBLog::getLogFile()->addMessage(
            L"Error --> PointCloudDataOutputInfo::reserveCurQueryLength(): expected at "
            L"most " +
                std::to_wstring(QBBuffer<double>::kMaxSize) + L" points, got " + std::to_wstring(total),
            true);
        return QBCodes::OUT_OF_MEMORY;
    }
    const auto length = static_cast<unsigned int>(total);
    EnginePointCloudData& out = *m_output;
    // The writers take their index blocks against the size of this buffer, so the attribute
    // buffers get the same length.
    if (!sizeTo(out.points(), length)) {
        return QBCodes::OUT_OF_MEMORY;
    }
    // A failure from here on leaves the buffers sized so far at their new length; the error code
    // tells the caller not to write.
    if (m_requireType.getIfReqNormal() && !sizeTo(out.normals(), length)) {
        return QBCodes::OUT_OF_MEMORY;
    }
    // Each buffer grows to the total first (reserved, so sizing it allocates nothing more).
    if (m_requireType.getIfReqColor() && !(out.reserverForColor(total) && sizeTo(out.colors(), length))) {
        return QBCodes::OUT_OF_MEMORY;
    }
    // The reservation comes first and short-circuits: if it fails, the buffer is not resized at
    // all.
    if (m_requireType.getIfReqIntensity() &&
        !(out.reserveForIntensity(total) && sizeTo(out.intensities(), length))) {
        return QBCodes::OUT_OF_MEMORY;
    }
    if (m_requireType.getIfReqLidarClassification() &&
        !(out.reserveForLidarClassification(total) && sizeTo(out.lidarClassifications(), length))) {
        return QBCodes::OUT_OF_MEMORY;
    }
    if (m_requireType.getIfReqPrimitiveClassification() &&
        !(out.reserveForPrimiveClassification(total) && sizeTo(out.primitiveClassifications(), length))) {
        return QBCodes::OUT_OF_MEMORY;
    }
    if (m_requireType.getIfReqSegment() &&
        !(out.reserveForSegment(total) && sizeTo(out.segments(), length))) {
        return QBCodes::OUT_OF_MEMORY;
    }
    if (m_requireType.getIfReqTimeStamp() &&
        !(out.reserveForTimeStamp(total) && sizeTo(out.timeStamps(), length))) {
        return QBCodes::OUT_OF_MEMORY;
    }
    // The buffers now have their full length but not their content; the append loops overwrite
    // entries by index and later shorten the buffers by what could not be written.
    return QBCodes::SUCCESS;
}

} // namespace Marvane::Tessaline::SDK::Engine
