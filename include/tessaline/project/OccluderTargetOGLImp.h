#pragma once

// The OpenGL occluder target: an ekRenderTargetOGL "FeedBackRenderTarget" with a 16-bit RGBA
// colour texture "VoxelFeedBackTexture" and a depth-stencil texture, into which the "Occlusion
// Shader" program draws the scans' occluder triangles, each cut out by its scan's grey atlas
// (one texture per tree index, the scan's position in the project). Every pixel then names the
// scan, the voxel container and its projected size; Map reads them back.
//
// Host thread only, with the OpenGL context current. The object owns its render target and its
// atlas textures; it is destroyed through Delete (or, holding the context, by its destructor,
// which releases them too). It is never copied.

#include <tessaline/Export.h>
#include <tessaline/project/IOccluderTarget.h>
#include <tessaline/render/ekImage.h>

#include <common/QBProjection.h>
#include <common/QBTransform.h>

#include <cstdint>
#include <map>

namespace Marvane::Tessaline::SDK::Engine {

class QBEngineState;
class ekHardwareShader;
class ekHardwareTexture;
class ekRenderTargetOGL;

class TESSALINE_ENGINE_API OccluderTargetOGLImp : public IOccluderTarget {
public:
    // Nothing acquired: no render target, no program, no textures, size 0 x 0.
    explicit OccluderTargetOGLImp(QBEngineState* engineState);
    OccluderTargetOGLImp(const OccluderTargetOGLImp&) = delete;
    OccluderTargetOGLImp& operator=(const OccluderTargetOGLImp&) = delete;
    // Releases the render target, the textures and the image (Clear).
    virtual ~OccluderTargetOGLImp();

    void SetDevice(void* device) override;
    // False for a size below 1. With a render target: true at once for its size, else the result
    // of resizing it. Without one: makes it with both textures (nearest, clamped) and finds the
    // "Occlusion Shader" program. Whatever fails leaves no render target behind (logged by the
    // render target), so the next call builds it afresh.
    bool AcquireTarget(int width, int height) override;
    void ReleaseTarget() override;
    // Uploads width x height grey bytes as the atlas of treeIndex, destroying the one it
    // replaces. False for a size below 1, null pixels or a failed upload (the map unchanged).
    bool LoadTexture(int treeIndex, int width, int height, const void* pixels) override;
    // Starts the program for one scan with its uniforms and its atlas on "tex". False, with no GL
    // call, when the scan has no atlas, no program was found or nearPlaneEq is null.
    bool SetShaderParams(int treeIndex, float pixelSize, float pointSize, float distanceNearPlane,
                         const float* nearPlaneEq) override;
    // Binds the render target, sets the viewport to it, clears colour (0, 0, 0, 0), depth 1 and
    // stencil 0, the default depth state and both matrices. Nothing before AcquireTarget.
    void Begin() override;
    // Unbinds the render target.
    void End() override;
    void ModelViewMatrix(const QBTransform& modelView) override;
    void ProjMatrix(const QBProjection& projection) override;
    // vertexCount vertices as triangles with "uvCoords" and "voxInfo", then ends the program, so
    // every scan's draw follows its own SetShaderParams.
    void DrawTriangles(const float* positions, const float* voxInfos, const float* uvCoords,
                       int vertexCount) override;
    // Reads "VoxelFeedBackTexture" back as four 16-bit channels per pixel; pitch = width x 8,
    // reserved = 0. Null (and 0 everywhere) without a render target or when nothing was read.
    // The pixels stay valid until the next Map or Clear.
    void* Map(int& pitch, int& reserved, int& width, int& height) override;
    void UnMap() override;
    // Clear, then destroys the object.
    void Delete() override;
    // Destroys the render target and every atlas, forgets the program, frees the image and sets
    // the size to 0 x 0: the object is as constructed.
    void Clear() override;

    virtual void ViewMatrix(const float* matrix);
    virtual void WorldMatrix(const float* matrix);

    // The atlas of treeIndex, or null.
    ekHardwareTexture* getTextureForTreeIndex(int treeIndex);

private:
    // False for a size below 1 or without a render target; true for the current size; otherwise
    // stores the size and answers the render target's resize.
    bool updateRenderTarget(int width, int height);
    // Destroys the render target and forgets the program and the size.
    void dropRenderTarget();

    QBEngineState* engineState = nullptr;
    ekRenderTargetOGL* renderTarget = nullptr;
    ekHardwareShader* shader = nullptr;
    ekImage feedbackImage;
    std::int32_t width = 0;
    std::int32_t height = 0;
    QBTransform modelView;
    QBProjection projection;
    std::map<std::int32_t, ekHardwareTexture*> textures;
};

} // namespace Marvane::Tessaline::SDK::Engine
