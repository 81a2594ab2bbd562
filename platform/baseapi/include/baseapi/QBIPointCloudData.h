#pragma once

// The SDK's point data: positions and up to seven per-point attributes in typed buffers, as the
// engine's queries and traversals hand them to a host. Every filled attribute buffer holds one
// entry per position, in the same order; each attribute also answers whether the data carries it.
// The host releases an object it received through the virtual destructor (or the factory's
// destroy operation that made it).
//
// Threads: an object is filled by one producer and then only read; reads may come from any
// thread, since nothing changes after the producer has handed it over.

#include <common/QBBuffer.h>
#include <common/QBVector3T.h>
#include <common/QBVector4T.h>

class QBIPointCloudData {
public:
    // Whether the points carry an attribute.
    enum HasResult : int {
        HAS_RESULT_ALL = 0,  // every point has it
        HAS_RESULT_SOME = 1, // some points have it (data gathered from sources that differ)
        HAS_RESULT_NONE = 2, // no point has it, or it was not asked for; its buffer is not filled
    };

    virtual ~QBIPointCloudData();

    // Positions, three doubles each, in world coordinates.
    virtual const QBBuffer<QBVector3T<double>>& GetPoints() const = 0;
    virtual HasResult HasNormal() const = 0;
    // Unit normals in world coordinates.
    virtual const QBBuffer<QBVector3T<double>>& GetNormals() const = 0;
    virtual HasResult HasLidarClassification() const = 0;
    virtual const QBBuffer<unsigned char>& GetLidarClassifications() const = 0;
    virtual HasResult HasPrimitiveClassification() const = 0;
    virtual const QBBuffer<unsigned char>& GetPrimitiveClassifications() const = 0;
    virtual HasResult HasColor() const = 0;
    // Red, green, blue, alpha.
    virtual const QBBuffer<QBVector4T<unsigned char>>& GetColors() const = 0;
    virtual HasResult HasIntensity() const = 0;
    virtual const QBBuffer<unsigned char>& GetIntensity() const = 0;
    virtual HasResult HasSegmentInfo() const = 0;
    // Segment ids; 0xFFFF marks a point in no segment.
    virtual const QBBuffer<unsigned short>& GetSegmentInfo() const = 0;
    virtual HasResult HasTimeStamp() const = 0;
    virtual const QBBuffer<double>& GetTimeStamp() const = 0;

protected:
    QBIPointCloudData() = default;
    QBIPointCloudData(const QBIPointCloudData&) = default;
    QBIPointCloudData& operator=(const QBIPointCloudData&) = default;
};
