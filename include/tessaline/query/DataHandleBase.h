#pragma once

// The engine's point data (the SDK's QBIPointCloudData): seven attribute statuses and eight
// buffers the object owns, which its producers fill and the host then reads. The query results
// (EnginePointCloudData), the segment utilities' results (GenericPointCloudData) and the scans'
// traversal batches derive from it and differ only in how they are filled.
//
// A new object answers HAS_RESULT_NONE for every attribute and holds empty buffers; a status
// other than HAS_RESULT_NONE says that attribute's buffer holds one entry per position.
//
// Copies belong to the subclasses that offer them: the copy operations here are protected and
// deep, so two objects never share a buffer.
//
// Threads: one producer fills an object; it takes no lock.

#include <tessaline/Export.h>

#include <baseapi/QBIPointCloudData.h>
#include <common/QBBuffer.h>
#include <common/QBVector3T.h>
#include <common/QBVector4T.h>

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API DataHandleBase : public QBIPointCloudData {
public:
    // Positions of the statuses, in their stored order.
    enum Attribute : int {
        ATTRIBUTE_NORMAL = 0,
        ATTRIBUTE_LIDAR_CLASSIFICATION = 1,
        ATTRIBUTE_PRIMITIVE_CLASSIFICATION = 2,
        ATTRIBUTE_COLOR = 3,
        ATTRIBUTE_INTENSITY = 4,
        ATTRIBUTE_SEGMENT_INFO = 5,
        ATTRIBUTE_TIME_STAMP = 6,
    };
    static constexpr int kAttributeCount = 7;
    // The segment id of a point in no segment.
    static constexpr unsigned short kNoSegment = 0xFFFF;

    ~DataHandleBase() override;

    const QBBuffer<QBVector3T<double>>& GetPoints() const override { return m_points; }
    HasResult HasNormal() const override { return m_status[ATTRIBUTE_NORMAL]; }
    const QBBuffer<QBVector3T<double>>& GetNormals() const override { return m_normals; }
    HasResult HasLidarClassification() const override { return m_status[ATTRIBUTE_LIDAR_CLASSIFICATION]; }
    const QBBuffer<unsigned char>& GetLidarClassifications() const override { return m_lidarClassifications; }
    HasResult HasPrimitiveClassification() const override
    {
        return m_status[ATTRIBUTE_PRIMITIVE_CLASSIFICATION];
    }
    const QBBuffer<unsigned char>& GetPrimitiveClassifications() const override
    {
        return m_primitiveClassifications;
    }
    HasResult HasColor() const override { return m_status[ATTRIBUTE_COLOR]; }
    const QBBuffer<QBVector4T<unsigned char>>& GetColors() const override { return m_colors; }
    HasResult HasIntensity() const override { return m_status[ATTRIBUTE_INTENSITY]; }
    const QBBuffer<unsigned char>& GetIntensity() const override { return m_intensities; }
    HasResult HasSegmentInfo() const override { return m_status[ATTRIBUTE_SEGMENT_INFO]; }
    const QBBuffer<unsigned short>& GetSegmentInfo() const override { return m_segments; }
    HasResult HasTimeStamp() const override { return m_status[ATTRIBUTE_TIME_STAMP]; }
    const QBBuffer<double>& GetTimeStamp() const override { return m_timeStamps; }

protected:
    // Every status HAS_RESULT_NONE, every buffer empty.
    DataHandleBase();
    DataHandleBase(const DataHandleBase& other);
    DataHandleBase& operator=(const DataHandleBase& other);

    // A status; an attribute outside the table reads HAS_RESULT_NONE and is not written.
    HasResult getStatus(Attribute attribute) const;
    void setStatus(Attribute attribute, HasResult status);

    // Reservations: each grows its buffer's capacity to `count` when that is larger, keeping the
    // elements and the size; a smaller count changes nothing. True when the capacity is at least
    // `count` afterwards. A count above a buffer's 32-bit size is refused with a log line, and
    // memory running out leaves the buffer as it was; both answer false (the query output turns
    // that into 105).
    bool reserveForPoints(unsigned long long count);
    bool reserveForNormal(unsigned long long count);
    bool reserveForLidarClassification(unsigned long long count);
    bool reserveForPrimiveClassification(unsigned long long count);
    bool reserverForColor(unsigned long long count);
    bool reserveForIntensity(unsigned long long count);
    bool reserveForSegment(unsigned long long count);
    bool reserveForTimeStamp(unsigned long long count);

    // The buffers, for the producers.
    QBBuffer<QBVector3T<double>>& points() { return m_points; }
    QBBuffer<QBVector3T<double>>& normals() { return m_normals; }
    QBBuffer<unsigned char>& lidarClassifications() { return m_lidarClassifications; }
    QBBuffer<unsigned char>& primitiveClassifications() { return m_primitiveClassifications; }
    QBBuffer<QBVector4T<unsigned char>>& colors() { return m_colors; }
    QBBuffer<unsigned char>& intensities() { return m_intensities; }
    QBBuffer<unsigned short>& segments() { return m_segments; }
    QBBuffer<double>& timeStamps() { return m_timeStamps; }

private:
    HasResult m_status[kAttributeCount];
    QBBuffer<QBVector3T<double>> m_points;
    QBBuffer<QBVector3T<double>> m_normals;
    QBBuffer<unsigned char> m_lidarClassifications;
    QBBuffer<unsigned char> m_primitiveClassifications;
    QBBuffer<QBVector4T<unsigned char>> m_colors;
    QBBuffer<unsigned char> m_intensities;
    QBBuffer<unsigned short> m_segments;
    QBBuffer<double> m_timeStamps;
};

} // namespace Marvane::Tessaline::SDK::Engine
