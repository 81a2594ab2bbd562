#pragma once

// Small offscreen pictures of scans for the host, as JPEG in memory. A preview opens its own
// copies of the scan files (never registered with the project), chooses each voxel container's
// level of detail from its own orbit camera (the level at which the container's projected radius
// halves to one pixel or less), loads those points synchronously on the calling thread, draws
// them into a G-buffer (colour, normal, material, depth), lights it in one full-screen pass into
// a colour target, reads that back, averages factor x factor blocks and encodes the result.
//
// Order: construct; startPreviewImage(width, height, factor, engine state); addScan per file;
// generatePreviewImage; getJPEGData / getJPEGSize. The image stays until the next
// startPreviewImage, generatePreviewImage or the destructor. generatePreviewImage consumes the
// scans it was given. dumpScanData writes one scan's chosen points to a raw file instead.
//
// OpenGL: everything runs on the host's thread with the context current, through the renderer of
// the engine state (its default programs "Terrestrial Preview Image", "LIDAR Preview Image",
// "ekDepthWriteShader" and "point cloud shader"). The scans are the preview's alone, so no
// container lock is taken.

#include <tessaline/Export.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/QBBox.h>

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

class QBEngineState;
class ekKeppaCamera;
class ekRenderTarget;

class TESSALINE_ENGINE_API PreviewImage {
public:
    // Every size 0, no engine state, camera, targets, scans, pixels or JPEG; empty bounds.
    PreviewImage();
    // clear(), then deletes the scans still in the list.
    ~PreviewImage();
    // A copy would share the targets, the camera, the scans and the buffers.
    PreviewImage(const PreviewImage&) = delete;
    PreviewImage& operator=(const PreviewImage&) = delete;

    // Clears a previous preview (the scan list stays), then: false for a factor other than 1, 2
    // or 3; false (logged) for a size below 1 x 1 or one whose render size (x factor) is larger
    // than 16,384 on a side; false without a renderer; otherwise the camera and the two render
    // targets of width x factor by height x factor, "start preview image" in the shared log, and
    // true ("createDeferredFBO failed" or "createRenderTargetFBO failed" and false when a target
    // cannot be made).
    bool startPreviewImage(int width, int height, int factor, QBEngineState* engineState);
    // Opens the file as a scan of the preview's own (its file's placement applied): true for the
    // results 100 and 100003, which add the scan and widen the bounds; false (nothing kept)
    // otherwise, and before a startPreviewImage gave an engine state.
    bool addScan(const std::wstring& path);
    // Sets up the camera on the bounds, draws and lights every scan of the list (each is deleted
    // afterwards, drawn or not), reads back, reduces and encodes. False, doing nothing, unless
    // startPreviewImage succeeded.
    bool generatePreviewImage();
    // The encoded image (owned by the preview; null before the first image and after a failed
    // encoding) and its size in bytes.
    unsigned char* getJPEGData();
    int getJPEGSize() const;
    // Nothing: the resources stay until the next startPreviewImage or the destructor.
    void endPreviewImage();
    // Writes one scan's points as a camera of width x height at its bounds chooses them: the
    // bounds, the size, the near and far planes, the kind (1 lidar, 0 terrestrial), the scan's
    // transform, then per chosen container its minimum corner, its point count and its records as
    // loaded. True also when the scan lies outside the camera's view (no file then); false when
    // the preview has no engine state, the size is below 1 x 1, the scan does not load, or the
    // file cannot be created or written.
    bool dumpScanData(int width, int height, const std::wstring& scanPath, const std::wstring& outputPath);

protected:
    // Set-up and scan loading (PreviewImage.cpp).
    bool setupCamera();
    // The level of each container in the camera's frustum: the halvings of its projected radius
    // (pixels along the screen's x axis) down to the threshold, at most its level limit. The
    // records are new and belong to the caller. The first form uses the preview's camera.
    void getVisibleUmbrellaLeafNodeAndCalculateLOD(VoxelTreeRunTime* scan, float threshold,
                                                   std::vector<VoxelRunTimeLod*>& levels);
    void getVisibleUmbrellaLeafNodeAndCalculateLOD(VoxelTreeRunTime* scan, float threshold,
                                                   std::vector<VoxelRunTimeLod*>& levels,
                                                   ekKeppaCamera* camera);
    // Loads each record's container up to its level from one read-only file on the scan's path.
    void loadPointData(VoxelTreeRunTime* scan, std::vector<VoxelRunTimeLod*>& levels);
    bool createDeferredFBO();
    bool createRenderTargetFBO();
    void clearDeferredFBO();
    void clearRenderTargetFBO();
    // The record count, then one record per container (minimum corner, point count, records);
    // false when the stream fails.
    bool writeLIDARPoints(std::ostream& out, VoxelTreeRunTime* scan, std::vector<VoxelRunTimeLod*>& levels);
    bool writeTerrestialPoints(std::ostream& out, VoxelTreeRunTime* scan,
                               std::vector<VoxelRunTimeLod*>& levels);
    void clearCamera();
    void clearPreviewImageData();
    // Frees the JPEG data; its size becomes 0.
    void clearJPEGData();
    void clearBBox();
    // The targets, the camera, the bounds, the pixels and the JPEG data (the scan list stays).
    void clear();

    // Rendering and encoding (PreviewImageRendering.cpp).
    void DeferredPass();
    void RenderPass();
    void beginDeferredUsage();
    void endDeferredUsage();
    void beginRenderTargetUsage();
    void endRenderTargerUsage();
    void renderLIDARPoints(VoxelTreeRunTime* scan, std::vector<VoxelRunTimeLod*>& levels);
    void renderTerrestialPoints(VoxelTreeRunTime* scan, std::vector<VoxelRunTimeLod*>& levels);
    // Reads the render target back, reduces it by the factor and encodes it.
    void captureData();
    // The k x k means (truncated) of the read-back into bottom-up RGB rows padded to 4 bytes.
    void shrink2x2();
    void shrink3x3();
    // The bytes of a row of `bits` bits padded to whole 32-bit words.
    static int FourByteAlign(int bits);
    // JPEG of width x height RGB pixels stored bottom-up rowStride bytes apart; output (null on
    // entry) receives a malloc'd array of the answered size; 0 and no output on failure.
    static int MemJpegFromMem(unsigned char* image, int width, int height, int rowStride,
                              unsigned char*& output);

    int m_renderWidth = 0;
    int m_renderHeight = 0;
    int m_width = 0;
    int m_height = 0;
    int m_factor = 0;
    QBEngineState* m_engineState = nullptr;
    std::unique_ptr<ekKeppaCamera> m_camera;
    std::unique_ptr<ekRenderTarget> m_deferredTarget;
    std::unique_ptr<ekRenderTarget> m_renderTarget;
    std::vector<std::unique_ptr<VoxelTreeRunTime>> m_scans;
    // The read-back (RGBA, render size), then the reduced image (RGB rows padded to 4 bytes).
    std::vector<unsigned char> m_pixels;
    // malloc'd; released with free.
    unsigned char* m_jpegData = nullptr;
    int m_jpegSize = 0;
    QBBox m_bounds;

private:
    // A scan of the engine state opened from path with the file's placement; null (logged when
    // it cannot be made) when it does not load.
    std::unique_ptr<VoxelTreeRunTime> openScan(const std::wstring& path, const wchar_t* caller);
    // Whether startPreviewImage left everything generatePreviewImage needs.
    bool started() const;
    // The reduction of a read-back by k (1 repacks without averaging).
    void reduce(int k, float scale);
};

} // namespace Marvane::Tessaline::SDK::Engine
