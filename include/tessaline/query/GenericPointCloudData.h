#pragma once

// Point data built by appending: the segment utilities gather a segment's points into one of
// these and hand it to the host as QBIPointCloudData. Positions and normals are appended; every
// other attribute stays empty with status HAS_RESULT_NONE. Its buffers are its own, so it cannot
// be copied.

#include <tessaline/Export.h>
#include <tessaline/query/DataHandleBase.h>

#include <common/QBBuffer.h>
#include <common/QBVector3T.h>

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API GenericPointCloudData : public DataHandleBase {
public:
    // No points, every status HAS_RESULT_NONE.
    GenericPointCloudData();
    ~GenericPointCloudData() override;
    GenericPointCloudData(const GenericPointCloudData&) = delete;
    GenericPointCloudData& operator=(const GenericPointCloudData&) = delete;

    // Append the points in order; the point count follows the positions buffer. False, with
    // nothing appended, when the buffer would pass its 32-bit size or memory runs out.
    bool appendPoints(const QBBuffer<QBVector3T<double>>& points);
    bool appendPoint(const QBVector3T<double>& point);
    // Only when `normals` holds exactly as many normals as there are points: appends them in
    // order and sets the normal status to HAS_RESULT_ALL. Otherwise (or when they cannot be
    // appended) nothing changes and the answer is false.
    bool appendNormals(const QBBuffer<QBVector3T<double>>& normals);
    // Appends one normal; the normal status is left as it is (the caller that pairs normals with
    // points one by one sets nothing else either).
    bool appendNormal(const QBVector3T<double>& normal);

    unsigned int getPointCount() const { return m_pointCount; }

private:
    unsigned int m_pointCount = 0;
};

} // namespace Marvane::Tessaline::SDK::Engine
