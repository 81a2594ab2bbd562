// The query output's record decoding and attribute writers: stored 16-byte records, loaded lidar
// points and loaded terrestrial points, each written at one index of the result.
//
// Positions: cell minimum + 0.001 x the millimetre offsets, through the scan's transform (the
// formula every placement of points shares). Normals: the 14-bit index's unit vector, turned by
// the transform's rotation for stored records and loaded points alike, so they lie in the frame of
// the positions and stay unit under a scaled scan.

#include "query/internal/PointCloudDataOutputInfo.h"
#include "scan/internal/VoxelPointConversions.h"
#include <tessaline/query/EnginePointCloudData.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelLidarPoint.h>
#include <tessaline/scan/VoxelNodes.h>
#include <tessaline/scan/VoxelTerrestialPoint.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/NormalUtils.h>
#include <common/QBBuffer.h>
#include <common/QBTransform.h>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

// Used when a container has no owning scan. RecordSource keeps this object's address, so it must
// live as long as the program, and the writers can dereference the transform without a null check.
const QBTransform kIdentity;
// Stored records of a scan without normals still get a unit vector, while loaded points get the
// zero vector below, so code reading the result can meet either one.
const QBVector3T<double> kStoredWithoutNormal(0.0, 0.0, 1.0);
const QBVector3T<double> kLoadedWithoutNormal(0.0, 0.0, 0.0);
const QBVector4T<unsigned char> kNoColor(0, 0, 0, 0);
// 65535, the largest 16-bit value, marks a point with no segment, since 0 is itself a segment
// number.
constexpr unsigned short kNoSegment = 0xFFFF;

// Writes inside the buffer only: the index comes from a block the loop took, and the buffers were
// sized once for the whole result.
template <typename T>
void put(QBBuffer<T>& buffer, unsigned long long index, const T& value)
{
    // The test uses the full 64-bit index, before the cast. Cast first, 2^32 + 5 would become 5
    // and overwrite another point's value. An index past the end is dropped without a report.
    if (index < buffer.GetSize()) {
        buffer[static_cast<unsigned int>(index)] = value;
    }
}

// The unit normal turned by the rotation of the transform: its linear part may also scale, which
// must not change a direction's length, so the result is normalised.
QBVector3T<double> turnedNormal(std::uint32_t index, const QBTransform& transform)
{
    const QBVector3T<float> n = NormalUtils::normalForIndex(static_cast<int>(index));
    // With a uniform scale of 2 and no turn, (0, 0, 1) would come out as (0, 0, 2); normalising
    // brings it back to (0, 0, 1).
    return transform.rotateOnly(QBVector3T<double>(n.x, n.y, n.z)).normalized();
}

// Unpacks a colour word from the top byte down, each cast keeping the low 8 bits: 0x11223344 gives
// (0x11, 0x22, 0x33, 0x44), or 17, 34, 51, 68.
QBVector4T<unsigned char> colorOfWord(std::uint32_t rgba)
{
    return {static_cast<unsigned char>(rgba >> 24), static_cast<unsigned char>(rgba >> 16),
            static_cast<unsigned char>(rgba >> 8), static_cast<unsigned char>(rgba)};
}

} // namespace

// Reads the scan's transform and flags once per source, so the writers below need not ask the scan
// for each point. It holds pointers, not copies, so the container and its scan must outlive it.
PointCloudDataOutputInfo::RecordSource::RecordSource(const VoxelContainer& c)
    : container(&c), transform(&kIdentity)
{
    if (const VoxelTreeRunTime* scan = c.getOwner()) {
        transform = &scan->getTransform();
        hasNormals = scan->hasNormals();
        hasRGB = scan->hasRGB();
        hasIntensity = scan->hasIntensity();
        lidar = scan->isLidarData();
        hasSegmentInfo = scan->hasSegmentInfo();
        hasTimeStamp = scan->hasTimeStamp();
    }
}

// Gives the world position of a stored record. With a null container, out stays as the caller set
// it, and nothing reports that it was not written.
void PointCloudDataOutputInfo::rawPointToWorldCoord(const VoxelContainer* container,
                                                    const VoxelLeafNode& record, QBVector3T<double>& out)
{
    if (container == nullptr) {
        return;
    }
    // This is still in the scan's own frame. A cell minimum of 10.0 and an offset of 250 give 10.0
    // + 0.25 = 10.25 on that axis.
    const QBVector3T<double> local = record.getPositionInCell(container->getSVOBound().getMin());
    const VoxelTreeRunTime* scan = container->getOwner();
    out = scan != nullptr ? scan->getTransform() * local : local;
}

// Writes the attributes of a stored record but not its position, which has to be written
// separately at the same index. The segment and the time stamp are passed in, not read from the
// record.
void PointCloudDataOutputInfo::appendPointAttr(const VoxelLeafNode& record, unsigned long long index,
                                               const RecordSource& source, unsigned short segmentId,
                                               double timeStamp)
{
    appendNormal(record, index, source);
    appendColor(record, index, source);
    appendIntensity(record, index, source);
    appendLidarClassification(record, index, source);
    appendPrimitiveClassification(record, index, source);
    // The request decides whether the buffer is written, and the source decides the value. A
    // requested attribute the scan lacks still gets its filler, so points of different scans stay
    // aligned by index.
    if (m_requireType.getIfReqSegment()) {
        put(m_output->segments(), index, source.hasSegmentInfo ? segmentId : kNoSegment);
    }
    if (m_requireType.getIfReqTimeStamp()) {
        put(m_output->timeStamps(), index, source.hasTimeStamp ? timeStamp : 0.0);
    }
}

// Unlike appendPointAttr, this writes the position too, so the caller need not place the point
// first.
void PointCloudDataOutputInfo::appendLidarPoint(const VoxelLidarPoint& point, unsigned long long index,
                                                const RecordSource& source, double timeStamp)
{
    // The position is written whatever attributes were requested. The source must be built from
    // the container this point belongs to, because the point is decoded relative to it.
    put(m_output->points(), index, decodeLidarPointWorld(*source.container, point));
    appendNormal(point, index, source);
    appendColor(point, index, source);
    appendIntensity(point, index, source);
    appendLidarClassification(point, index, source);
    appendPrimitiveClassification(point, index, source);
    // Lidar points carry no segment: 0 would name segment 0.
    if (m_requireType.getIfReqSegment()) {
        put(m_output->segments(), index, kNoSegment);
    }
    if (m_requireType.getIfReqTimeStamp()) {
        put(m_output->timeStamps(), index, source.hasTimeStamp ? timeStamp : 0.0);
    }
}

// Writes only the position. appendSurvivedRawPointAtrrib calls it first, so a caller of that
// method need not call this one for the same point.
void PointCloudDataOutputInfo::appendTerrestrialPoint(const VoxelTerrestialPoint& point,
                                                      unsigned long long index, const RecordSource& source)
{
    put(m_output->points(), index, decodeTerrestrialPointWorld(*source.container, point));
}

void PointCloudDataOutputInfo::appendSurvivedRawPointAtrrib(const VoxelTerrestialPoint& point,
                                                            unsigned long long index,
                                                            const RecordSource& source)
{
    appendTerrestrialPoint(point, index, source);
    appendNormal(point, index, source);
    appendColor(point, index, source);
    appendIntensity(point, index, source);
    appendLidarClassification(point, index, source);
    appendPrimitiveClassification(point, index, source);
    // Loaded terrestrial points have no time stamps.
    if (m_requireType.getIfReqTimeStamp()) {
        put(m_output->timeStamps(), index, 0.0);
    }
}

// Normals.

void PointCloudDataOutputInfo::appendNormal(const VoxelLeafNode& record, unsigned long long index,
                                            const RecordSource& source)
{
    // The transform can be dereferenced here because the RecordSource constructor starts it at the
    // identity and replaces it only with a scan's own transform.
    if (m_requireType.getIfReqNormal()) {
        put(m_output->normals(), index,
            source.hasNormals ? turnedNormal(record.getNormal(), *source.transform) : kStoredWithoutNormal);
    }
}

void PointCloudDataOutputInfo::appendNormal(const VoxelLidarPoint& point, unsigned long long index,
                                            const RecordSource& source)
{
    if (m_requireType.getIfReqNormal()) {
        // The point's index is read only when the scan has normals; whatever it holds otherwise is
        // ignored.
        put(m_output->normals(), index,
            source.hasNormals
                ? turnedNormal(static_cast<std::uint32_t>(point.getNormalIndex()), *source.transform)
                : kLoadedWithoutNormal);
    }
}

void PointCloudDataOutputInfo::appendNormal(const VoxelTerrestialPoint& point, unsigned long long index,
                                            const RecordSource& source)
{
    if (m_requireType.getIfReqNormal()) {
        put(m_output->normals(), index,
            source.hasNormals ? turnedNormal(point.getNormalIndex(), *source.transform)
                              : kLoadedWithoutNormal);
    }
}

// Colours: R << 24 | G << 16 | B << 8 | A as (R, G, B, A).

void PointCloudDataOutputInfo::appendColor(const VoxelLeafNode& record, unsigned long long index,
                                           const RecordSource& source)
{
    // A is copied along with R, G and B, and appendIntensity reads the same byte, so a scan with
    // both colour and intensity shows the intensity in the colour's fourth component too.
    if (m_requireType.getIfReqColor()) {
        put(m_output->colors(), index,
            source.hasRGB ? QBVector4T<unsigned char>(record.getRGBA()) : kNoColor);
    }
}

void PointCloudDataOutputInfo::appendColor(const VoxelLidarPoint& point, unsigned long long index,
                                           const RecordSource& source)
{
    if (m_requireType.getIfReqColor()) {
        put(m_output->colors(), index, source.hasRGB ? QBVector4T<unsigned char>(point.getRGBA()) : kNoColor);
    }
}

void PointCloudDataOutputInfo::appendColor(const VoxelTerrestialPoint& point, unsigned long long index,
                                           const RecordSource& source)
{
    // This point type gives its colour as one packed word, so colorOfWord splits it, where the
    // other two convert a four-part value.
    if (m_requireType.getIfReqColor()) {
        put(m_output->colors(), index, source.hasRGB ? colorOfWord(point.getColor()) : kNoColor);
    }
}

// Intensities: the A byte.

void PointCloudDataOutputInfo::appendIntensity(const VoxelLeafNode& record, unsigned long long index,
                                               const RecordSource& source)
{
    // This depends on hasIntensity and not on hasRGB: a scan with intensity but no colour gets a
    // zero colour and still has its A byte written here.
    if (m_requireType.getIfReqIntensity()) {
        put(m_output->intensities(), index,
            source.hasIntensity ? static_cast<unsigned char>(record.getRGBA().w)
                                : static_cast<unsigned char>(0));
    }
}

void PointCloudDataOutputInfo::appendIntensity(const VoxelLidarPoint& point, unsigned long long index,
                                               const RecordSource& source)
{
    if (m_requireType.getIfReqIntensity()) {
        put(m_output->intensities(), index,
            source.hasIntensity ? static_cast<unsigned char>(point.getRGBA().w)
                                : static_cast<unsigned char>(0));
    }
}

void PointCloudDataOutputInfo::appendIntensity(const VoxelTerrestialPoint& point, unsigned long long index,
                                               const RecordSource& source)
{
    if (m_requireType.getIfReqIntensity()) {
        // The mask takes the lowest byte, the same one colorOfWord puts fourth: 0x11223344 gives
        // 0x44, or 68.
        put(m_output->intensities(), index,
            source.hasIntensity ? static_cast<unsigned char>(point.getColor() & 0xFFu)
                                : static_cast<unsigned char>(0));
    }
}

// Lidar classes: only lidar scans have them.

void PointCloudDataOutputInfo::appendLidarClassification(const VoxelLeafNode& record,
                                                         unsigned long long index, const RecordSource& source)
{
    // In a scan that is not lidar the record's class is not read and the entry is 0, so a 0 in the
    // result can mean either class 0 or no class at all.
    if (m_requireType.getIfReqLidarClassification()) {
        put(m_output->lidarClassifications(), index,
            source.lidar ? static_cast<unsigned char>(record.getLidarClassification())
                         : static_cast<unsigned char>(0));
    }
}

void PointCloudDataOutputInfo::appendLidarClassification(const VoxelLidarPoint& point,
                                                         unsigned long long index, const RecordSource& source)
{
    if (m_requireType.getIfReqLidarClassification()) {
        put(m_output->lidarClassifications(), index,
            source.lidar ? static_cast<unsigned char>(point.getLidarClassification())
                         : static_cast<unsigned char>(0));
    }
}

void PointCloudDataOutputInfo::appendLidarClassification(const VoxelTerrestialPoint&,
                                                         unsigned long long index, const RecordSource&)
{
    // Neither the point nor the source is looked at; the 0 is written so that the requested buffer
    // has a value for this point.
    if (m_requireType.getIfReqLidarClassification()) {
        put(m_output->lidarClassifications(), index, static_cast<unsigned char>(0));
    }
}

// Primitive classes: only stored records hold them.

void PointCloudDataOutputInfo::appendPrimitiveClassification(const VoxelLeafNode& record,
                                                             unsigned long long index, const RecordSource&)
{
    // No flag of the source guards this one: the class is taken from the record whatever the scan
    // says it has.
    if (m_requireType.getIfReqPrimitiveClassification()) {
        put(m_output->primitiveClassifications(), index,
            static_cast<unsigned char>(record.getPrimitiveClassification()));
    }
}

void PointCloudDataOutputInfo::appendPrimitiveClassification(const VoxelLidarPoint&, unsigned long long index,
                                                             const RecordSource&)
{
    // Loaded points get 0, so a result that mixes them with stored records has a value for both
    // kinds.
    if (m_requireType.getIfReqPrimitiveClassification()) {
        put(m_output->primitiveClassifications(), index, static_cast<unsigned char>(0));
    }
}

void PointCloudDataOutputInfo::appendPrimitiveClassification(const VoxelTerrestialPoint&,
                                                             unsigned long long index, const RecordSource&)
{
    if (m_requireType.getIfReqPrimitiveClassification()) {
        put(m_output->primitiveClassifications(), index, static_cast<unsigned char>(0));
    }
}

} // namespace Marvane::Tessaline::SDK::Engine
