#pragma once

// What the point cloud project sees of an occluder target: an offscreen image into which the
// scans' occluder triangles are drawn, every pixel naming the voxel container visible there and
// its size on the screen, read back by the project to choose levels of detail. Host thread only,
// with the OpenGL context current.
//
// An occluder target is destroyed through Delete, never through a pointer to this interface (the
// destructor is protected and not virtual).

#include <tessaline/Export.h>

class QBProjection;
class QBTransform;

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API IOccluderTarget {
public:
    IOccluderTarget() = default;
    IOccluderTarget(const IOccluderTarget&) = default;
    IOccluderTarget& operator=(const IOccluderTarget&) = default;

    // The operations, in this order.
    // Nothing to do in the OpenGL target.
    virtual void SetDevice(void* device) = 0;
    // Makes (or resizes) the feedback image of width x height pixels; true when it is ready to
    // draw into.
    virtual bool AcquireTarget(int width, int height) = 0;
    // Nothing to do in the OpenGL target.
    virtual void ReleaseTarget() = 0;
    // Uploads a scan's width x height 8-bit grey occluder atlas for the scan at treeIndex.
    virtual bool LoadTexture(int treeIndex, int width, int height, const void* pixels) = 0;
    // Prepares drawing the triangles of the scan at treeIndex; false when it has no atlas.
    virtual bool SetShaderParams(int treeIndex, float pixelSize, float pointSize, float distanceNearPlane,
                                 const float* nearPlaneEq) = 0;
    // Open and close a feedback pass.
    virtual void Begin() = 0;
    virtual void End() = 0;
    // The camera matrices of the next Begin.
    virtual void ModelViewMatrix(const QBTransform& modelView) = 0;
    virtual void ProjMatrix(const QBProjection& projection) = 0;
    // vertexCount vertices as triangles: three floats of position, two of voxel information and
    // two of texture coordinates per vertex.
    virtual void DrawTriangles(const float* positions, const float* voxInfos, const float* uvCoords,
                               int vertexCount) = 0;
    // Reads the feedback image back: its pixels, valid until the next Map or Clear.
    virtual void* Map(int& pitch, int& reserved, int& width, int& height) = 0;
    // Nothing to do in the OpenGL target.
    virtual void UnMap() = 0;
    // Clear, then destroys the object itself.
    virtual void Delete() = 0;
    // Destroys the image and every atlas; the target is as constructed.
    virtual void Clear() = 0;

protected:
    ~IOccluderTarget() = default;
};

} // namespace Marvane::Tessaline::SDK::Engine
