// Set-up of preview images: the object, its targets and camera, its scans, the choice of levels,
// the point loading and the raw dump. The passes and the encoding are in PreviewImageRendering.cpp.

#include "effects/internal/OwnedLevelList.h"
#include "render/gl/GL.h"
#include <tessaline/core/QBEngineState.h>
#include <tessaline/core/ekFrustum.h>
#include <tessaline/core/ekKeppaCamera.h>
#include <tessaline/effects/PreviewImage.h>
#include <tessaline/render/ekHardwareRenderer.h>
#include <tessaline/render/ekRenderTarget.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelLidarPoint.h>
#include <tessaline/scan/VoxelTerrestialPoint.h>

#include <common/QBMemoryMapFile.h>
#include <common/QBPlane.h>
#include <common/QBProjection.h>
#include <common/QBTransform.h>
#include <common/QBVector4T.h>
#include <utility/Filesystem.h>
#include <utility/QBLog.h>
#include <utility/QBStringUtils.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <ostream>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

// The camera of every preview and dump: a 45-degree field of view from 0.01 to 1000.
constexpr float kFieldOfView = 45.0f;
// Both planes are also written into the dump's header, so a change here changes the files as well
// as the view.
constexpr float kNearPlane = 0.01f;
constexpr float kFarPlane = 1000.0f;
// A render target side the renderer can make (llvmpipe's and most drivers' texture limit).
constexpr int kMaxRenderSide = 16384;
// The dump's record sizes, as the points lie in the buffers.
static_assert(sizeof(VoxelTerrestialPoint) == 12, "terrestrial records are dumped as 12 bytes");
// putContainer writes whole arrays of these structs at once, so added padding or a new member
// would change the file layout; the build stops instead.
static_assert(sizeof(VoxelLidarPoint) == 20, "lidar records are dumped as 20 bytes");

void logLine(const std::wstring& text)
{
    QBLog::getLogFile()->addMessage(text, true);
}

// Screen x of a point under the combined matrix: clip (X, Y, Z, W) to (X x 0.5 / W + 0.5) x width,
// in double, stored as float; a W of exactly 0 gives 0.
float screenX(const QBProjection& combined, const QBVector3T<double>& point, int width)
{
    const QBVector4T<double> clip = combined * QBVector4T<double>(point, 1.0);
    if (clip.w == 0.0) {
        return 0.0f;
    }
    // With clip.x 2, W 4 and a width of 800 this is (0.25 + 0.5) x 800 = 600.
    return static_cast<float>((clip.x * 0.5 / clip.w + 0.5) * static_cast<double>(width));
}

// Little-endian writers of the dump.
template <typename T>
void put(std::ostream& out, T value)
{
    // The value's bytes are copied out and reversed on a big-endian machine, so the same code
    // serves integers, floats and doubles. The type of the argument decides how many bytes are
    // written, which is why callers cast to fixed-width types.
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    if constexpr (std::endian::native == std::endian::big) {
        std::reverse(std::begin(bytes), std::end(bytes));
    }
    out.write(reinterpret_cast<const char*>(bytes), sizeof(T));
}

// One container record: the minimum corner of its cell (3 x f32), the u32 count, the records.
template <typename Point>
void putContainer(std::ostream& out, const VoxelContainer& container, const std::vector<Point>& points)
{
    const QBVector3T<double>& minimum = container.getSVOBound().getMin();
    put(out, static_cast<float>(minimum.x));
    put(out, static_cast<float>(minimum.y));
    put(out, static_cast<float>(minimum.z));
    // The count lets a reader find the next container. Three terrestrial points make 12 + 4 + 3 x
    // 12 = 52 bytes; a container without points is just the 16 bytes of corner and count.
    put(out, static_cast<std::uint32_t>(points.size()));
    out.write(reinterpret_cast<const char*>(points.data()),
              static_cast<std::streamsize>(points.size() * sizeof(Point)));
}

// The framebuffer binding found at construction, bound again at destruction. A new target's unbind
// binds the binding its bind saved, which is none before a first bind: without this the host's
// framebuffer would be left unbound by startPreviewImage.
class FramebufferBindingKeeper {
public:
    FramebufferBindingKeeper() { glGetIntegerv(GL_FRAMEBUFFER_BINDING, &m_saved); }
    ~FramebufferBindingKeeper() { glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(m_saved)); }
    // A copy would bind the saved framebuffer a second time at its own destruction, so copying is
    // ruled out.
    FramebufferBindingKeeper(const FramebufferBindingKeeper&) = delete;
    FramebufferBindingKeeper& operator=(const FramebufferBindingKeeper&) = delete;

private:
    GLint m_saved = 0;
};

} // namespace

PreviewImage::PreviewImage() = default;

PreviewImage::~PreviewImage()
{
    // clear() leaves the scans alone because a restart keeps them, so they are released separately
    // here.
    clear();
    m_scans.clear();
}

// Starts over: whatever the previous preview left is dropped first, even if the new arguments are
// then refused. Scans stay in the list, but their bounds are cleared, so scans that should count
// in the framing are added after this call.
bool PreviewImage::startPreviewImage(int width, int height, int factor, QBEngineState* engineState)
{
    clear();
    if (factor < 1 || factor > 3) {
        return false;
    }
    // The limit is divided rather than the size multiplied, which cannot overflow. For a factor of
    // 3 the largest side is 16384 / 3 = 5461, rendered at 16383.
    if (width < 1 || height < 1 || width > kMaxRenderSide / factor || height > kMaxRenderSide / factor) {
        logLine(
            QBStringUtils::format(L"Error --> PreviewImage::startPreviewImage(): expected a size from 1 x 1 "
                                  L"whose render size (x %d) is at most 16384 x 16384, got %d x %d",
                                  factor, width, height));
        return false;
    }
    m_width = width;
    m_height = height;
    m_factor = factor;
    // Stored before the renderer test: addScan and dumpScanData check only for an engine state, so
    // they get past that check even if the start fails here for want of a renderer.
    m_engineState = engineState;
    m_renderWidth = width * factor;
    m_renderHeight = height * factor;
    if (engineState == nullptr || engineState->getHardwareRenderer() == nullptr) {
        return false;
    }
    try {
        m_camera = std::make_unique<ekKeppaCamera>();
    } catch (const std::bad_alloc&) {
        logLine(L"Error --> PreviewImage::startPreviewImage(): out of memory for the camera");
        return false;
    }
    logLine(L"start preview image");
    // Lives until the function returns, so the host's framebuffer is bound again on the failure
    // paths too.
    const FramebufferBindingKeeper binding;
    if (!createDeferredFBO()) {
        logLine(L"createDeferredFBO failed");
        return false;
    }
    if (!createRenderTargetFBO()) {
        logLine(L"createRenderTargetFBO failed");
        return false;
    }
    return true;
}

// The engine state alone is not enough to go by, since clear() leaves it set while it drops the
// camera and both targets.
bool PreviewImage::started() const
{
    return m_engineState != nullptr && m_engineState->getHardwareRenderer() != nullptr &&
           m_camera != nullptr && m_deferredTarget != nullptr && m_renderTarget != nullptr;
}

// Makes the target with three colour textures and one depth-stencil texture, all at render size.
// The engine state, its renderer and the render size must be set before the call.
bool PreviewImage::createDeferredFBO()
{
    ekHardwareRenderer* renderer = m_engineState->getHardwareRenderer();
    const ekRenderConstants& constants = renderer->getRenderConstants();
    ekSamplerState sampler;
    sampler.minFilter = constants.filterLinear;
    sampler.magFilter = constants.filterLinear;
    sampler.wrapS = constants.wrapClampToEdge;
    sampler.wrapT = constants.wrapClampToEdge;
    m_deferredTarget.reset(
        renderer->createRenderTarget(L"PreviewDeferredFBP", m_renderWidth, m_renderHeight, false));
    if (m_deferredTarget == nullptr) {
        logLine(L"mDeferredFBO is null");
        return false;
    }
    ekRenderTarget& target = *m_deferredTarget;
    // Image format 4: 8-bit RGBA. The material's name ends with a blank.
    if (!target.addRenderTexture(m_renderWidth, m_renderHeight, L"DiffuseTexture", sampler, 1, 4) ||
        !target.addRenderTexture(m_renderWidth, m_renderHeight, L"NormalTexture", sampler, 1, 4) ||
        !target.addRenderTexture(m_renderWidth, m_renderHeight, L"MaterialTexture ", sampler, 1, 4) ||
        !target.addRenderTexture(m_renderWidth, m_renderHeight, L"DepthStencilTexture", sampler, 0, 0)) {
        return false;
    }
    // An earlier return skips this unbind; the keeper in startPreviewImage then restores the
    // binding.
    target.unbind();
    return true;
}

// Makes the target with a single colour texture, at the same render size as the deferred one: a
// picture of 800 x 600 at factor 2 gives 1600 x 1200 for both.
bool PreviewImage::createRenderTargetFBO()
{
    ekHardwareRenderer* renderer = m_engineState->getHardwareRenderer();
    const ekRenderConstants& constants = renderer->getRenderConstants();
    ekSamplerState sampler;
    sampler.minFilter = constants.filterLinear;
    sampler.magFilter = constants.filterLinear;
    sampler.wrapS = constants.wrapClampToEdge;
    sampler.wrapT = constants.wrapClampToEdge;
    m_renderTarget.reset(renderer->createRenderTarget(L"PreviewRTFBP", m_renderWidth, m_renderHeight, false));
    if (m_renderTarget == nullptr) {
        return false;
    }
    ekRenderTarget& target = *m_renderTarget;
    if (!target.addRenderTexture(m_renderWidth, m_renderHeight, L"Color", sampler, 1, 4) ||
        !target.addRenderTexture(m_renderWidth, m_renderHeight, L"DepthStencil", sampler, 0, 0)) {
        return false;
    }
    target.unbind();
    return true;
}

void PreviewImage::clearDeferredFBO()
{
    m_deferredTarget.reset();
}

void PreviewImage::clearRenderTargetFBO()
{
    m_renderTarget.reset();
}

// Gives the caller a loaded scan of its own, or null. The caller's name serves only the
// out-of-memory line; a failed load is not logged here.
std::unique_ptr<VoxelTreeRunTime> PreviewImage::openScan(const std::wstring& path, const wchar_t* caller)
{
    std::unique_ptr<VoxelTreeRunTime> scan;
    try {
        scan = std::make_unique<VoxelTreeRunTime>(m_engineState);
    } catch (const std::bad_alloc&) {
        logLine(QBStringUtils::format(L"Error --> PreviewImage::%ls(): out of memory for the scan", caller));
        return nullptr;
    }
    // Not from a project: the file's own translation, rotation and scale apply.
    scan->setLoadedFromProject(false);
    const QBCode result = scan->loadFromMedium(path);
    // Two result codes count as loaded. With any other the half-read scan is destroyed on return.
    if (result != 100 && result != 100003) {
        return nullptr;
    }
    return scan;
}

bool PreviewImage::addScan(const std::wstring& path)
{
    if (m_engineState == nullptr) {
        logLine(
            L"Error --> PreviewImage::addScan(): expected an engine state from startPreviewImage, got none");
        return false;
    }
    std::unique_ptr<VoxelTreeRunTime> scan = openScan(path, L"addScan");
    if (scan == nullptr) {
        return false;
    }
    // Taken before the move below, after which scan is null.
    const QBBox bounds = scan->getTransformedBounds();
    try {
        m_scans.push_back(std::move(scan));
    } catch (const std::bad_alloc&) {
        logLine(L"Error --> PreviewImage::addScan(): out of memory for the scan list");
        return false;
    }
    // The bounds grow only once the scan is in the list, so a failed add does not widen the view.
    m_bounds.updateBounds(bounds);
    return true;
}

// Frames all bounds gathered by addScan. The camera must exist, and zoomExtents has to come before
// the far plane is worked out, because the distance it chooses is part of that sum.
bool PreviewImage::setupCamera()
{
    m_camera->setSize(m_renderWidth, m_renderHeight);
    m_camera->zoomExtents(m_bounds);
    // The framing distance grows with the scans' size, so a fixed far plane would cut away every
    // scan wider than about a thousand units (an airborne tile in feet) and leave the picture
    // black. The plane stays at 1000 until the far side of the bounds lies beyond it.
    const QBVector3T<double> diagonal = m_bounds.getMax() - m_bounds.getMin();
    // A distance of 1500 and a diagonal of 900 put the far plane at 2400; 300 and 200 give 500, so
    // it stays at 1000.
    const double farSide = m_camera->getDistance() + diagonal.length();
    const float farPlane = m_bounds.isEmpty() || !std::isfinite(farSide) || farSide <= kFarPlane
                               ? kFarPlane
                               : static_cast<float>(farSide);
    m_camera->calcProjection(kFieldOfView, m_renderWidth, m_renderHeight, kNearPlane, farPlane);
    m_camera->calcModelviewMat();
    m_camera->apply();
    return true;
}

// Uses the preview's own camera; before a start has made one, the pointer is null and nothing is
// added.
void PreviewImage::getVisibleUmbrellaLeafNodeAndCalculateLOD(VoxelTreeRunTime* scan, float threshold,
                                                             std::vector<VoxelRunTimeLod*>& levels)
{
    getVisibleUmbrellaLeafNodeAndCalculateLOD(scan, threshold, levels, m_camera.get());
}

// Appends one entry for each container whose bounding sphere is not outside the frustum, with the
// level its size on screen calls for. The list is not emptied first. Entries are made with new and
// become the caller's to delete; they point at the scan's containers, so the scan must outlive
// their use.
void PreviewImage::getVisibleUmbrellaLeafNodeAndCalculateLOD(VoxelTreeRunTime* scan, float threshold,
                                                             std::vector<VoxelRunTimeLod*>& levels,
                                                             ekKeppaCamera* camera)
{
    if (scan == nullptr || camera == nullptr) {
        return;
    }
    // normalized() answers (0, 0, 0) for a side of length 0.
    const QBVector3T<double> side = camera->getCameraTransform().getSide().normalized();
    const QBProjection& combined = camera->getCameraModelViewProjectionMat();
    const ekFrustum& frustum = camera->getFrustum();
    const int width = camera->getCameraWidth();
    for (VoxelContainer* container : scan->getVoxelContainerList()) {
        const QBVector3T<double> centre = container->getTransformedCenter();
        const double radius = container->getTransformedNodeRadius();
        bool outside = false;
        for (int p = 0; p < frustum.getPlaneCount() && !outside; ++p) {
            // The sphere is dropped once it lies wholly behind one plane: with a radius of 5, a
            // centre at -4 stays and one at -5 goes.
            outside = frustum.getPlaneAt(p).distanceToPlane(centre, true) <= -radius;
        }
        if (outside) {
            continue;
        }
        // The radius in pixels: the centre and a point one radius to the camera's side are
        // projected, and their distance in x is taken. A zero side vector gives 0 and so level 0.
        float size =
            std::abs(screenX(combined, centre + side * radius, width) - screenX(combined, centre, width));
        // At most the container's level limit (its level count, and never beyond the last level a
        // load takes): an infinite size would otherwise never end the halvings, and a NaN one
        // fails the comparison and gives 0.
        const int limit = std::clamp(container->getLevelCount(), 0, VoxelContainer::kMaxLevels - 1);
        int level = 0;
        // Each halving adds a level, so larger containers get higher ones. At a threshold of 1, a
        // size of 10 goes 5, 2.5, 1.25, 0.625 and ends at level 4, or at 3 if that is the limit.
        while (level < limit && size > threshold) {
            size *= 0.5f;
            ++level;
        }
        try {
            // Room is made before the entry is allocated, so push_back cannot throw and leak it.
            levels.reserve(levels.size() + 1);
            levels.push_back(new VoxelRunTimeLod{container, level});
        } catch (const std::bad_alloc&) {
            logLine(
                L"Error --> PreviewImage::getVisibleUmbrellaLeafNodeAndCalculateLOD(): out of memory for the "
                L"levels");
            // Entries added so far stay in the list.
            return;
        }
    }
}

// Fills the listed containers with the points of their chosen levels, through one file handle
// shared by all loads. The points land in the containers, not in the list, and the dump's writers
// read them from there.
void PreviewImage::loadPointData(VoxelTreeRunTime* scan, std::vector<VoxelRunTimeLod*>& levels)
{
    if (scan == nullptr || levels.empty()) {
        return;
    }
    QBMemoryMapFile file{QBString(scan->getFileName())};
    if (!file.createFileHandleOnlyRead()) {
        logLine(L"Error --> PreviewImage::loadPointData(): cannot open " + scan->getFileName());
        return;
    }
    // The point kind belongs to the whole scan, so it is asked once and not per container.
    const bool lidar = scan->isLidarData();
    for (VoxelRunTimeLod* level : levels) {
        if (level == nullptr || level->container == nullptr) {
            continue;
        }
        if (lidar) {
            level->container->loadLidarLODInternalNoSelection(level->lod, &file);
        } else {
            level->container->loadTerrestialLODInternalNoSelection(level->lod, &file);
        }
    }
    file.closeMemoryMapHandleOnlyRead();
}

// Writes the container count and then one record per entry. Containers without points are written
// too, so that the count holds. Unlike in loadPointData, null entries are not skipped: each entry
// needs a container.
bool PreviewImage::writeLIDARPoints(std::ostream& out, VoxelTreeRunTime* scan,
                                    std::vector<VoxelRunTimeLod*>& levels)
{
    static_cast<void>(scan);
    put(out, static_cast<std::uint32_t>(levels.size()));
    for (const VoxelRunTimeLod* level : levels) {
        putContainer(out, *level->container, level->container->getLidarPoints());
    }
    // A stream's error state persists, so this one test covers the earlier writes as well.
    return static_cast<bool>(out);
}

// The same layout as for lidar but with 12-byte records; a reader tells them apart by the flag in
// the header.
bool PreviewImage::writeTerrestialPoints(std::ostream& out, VoxelTreeRunTime* scan,
                                         std::vector<VoxelRunTimeLod*>& levels)
{
    static_cast<void>(scan);
    put(out, static_cast<std::uint32_t>(levels.size()));
    for (const VoxelRunTimeLod* level : levels) {
        putContainer(out, *level->container, level->container->getTerrestialPoints());
    }
    return static_cast<bool>(out);
}

// Writes one scan's visible points to a file, using a scan and a camera of its own, so the
// preview's list, bounds and camera stay as they are. The engine state from startPreviewImage is
// still needed.
bool PreviewImage::dumpScanData(int width, int height, const std::wstring& scanPath,
                                const std::wstring& outputPath)
{
    if (m_engineState == nullptr) {
        logLine(
            L"Error --> PreviewImage::dumpScanData(): expected an engine state from startPreviewImage, got "
            L"none");
        return false;
    }
    if (width < 1 || height < 1) {
        logLine(QBStringUtils::format(
            L"Error --> PreviewImage::dumpScanData(): expected a size of at least 1 x 1, got %d x %d", width,
            height));
        return false;
    }
    std::unique_ptr<VoxelTreeRunTime> scan = openScan(scanPath, L"dumpScanData");
    if (scan == nullptr) {
        return false;
    }
    std::unique_ptr<ekKeppaCamera> camera;
    try {
        camera = std::make_unique<ekKeppaCamera>();
    } catch (const std::bad_alloc&) {
        logLine(L"Error --> PreviewImage::dumpScanData(): out of memory for the camera");
        return false;
    }
    const QBBox bounds = scan->getTransformedBounds();
    camera->setSize(width, height);
    camera->zoomExtents(bounds);
    // The far plane is the fixed constant here, the same value that goes into the header.
    camera->calcProjection(kFieldOfView, width, height, kNearPlane, kFarPlane);
    camera->calcModelviewMat();
    camera->apply();
    // A scan out of view counts as success: no file is created, and an existing one is left
    // untouched.
    if (!camera->getFrustum().BoxInfrustumLazy(bounds)) {
        return true;
    }

    // Declared after scan, so it is destroyed first, while the containers its entries point to
    // still exist.
    OwnedLevelList levels;
    // A threshold of 1 halves each size until it is at most one pixel or the level limit is
    // reached.
    getVisibleUmbrellaLeafNodeAndCalculateLOD(scan.get(), 1.0f, levels.list, camera.get());
    loadPointData(scan.get(), levels.list);

    std::ofstream out(Filesystem::toNativePath(outputPath), std::ios::binary | std::ios::trunc);
    if (!out) {
        logLine(L"Error --> PreviewImage::dumpScanData(): cannot create " + outputPath);
        return false;
    }
    const QBVector3T<double>& minimum = bounds.getMin();
    const QBVector3T<double>& maximum = bounds.getMax();
    // The bounds go out as six doubles, 48 bytes. Size, planes and flag add 20 and the matrix 64,
    // so the container count starts at byte 132.
    for (const double value : {minimum.x, minimum.y, minimum.z, maximum.x, maximum.y, maximum.z}) {
        put(out, value);
    }
    const bool lidar = scan->isLidarData();
    put(out, static_cast<std::int32_t>(width));
    put(out, static_cast<std::int32_t>(height));
    put(out, kNearPlane);
    put(out, kFarPlane);
    put(out, static_cast<std::int32_t>(lidar ? 1 : 0));
    float transform[16];
    QBProjection::convertToFloatPtr(QBProjection(scan->getTransform()), transform);
    for (const float value : transform) {
        put(out, value);
    }
    const bool written = lidar ? writeLIDARPoints(out, scan.get(), levels.list)
                               : writeTerrestialPoints(out, scan.get(), levels.list);
    // Closing flushes what is still buffered, so a full disk may show only now; hence the test
    // comes after it.
    out.close();
    if (!written || out.fail()) {
        logLine(L"Error --> PreviewImage::dumpScanData(): cannot write " + outputPath);
        return false;
    }
    return true;
}

// The buffer stays the object's: callers must not free it, and the pointer is dead after clear(),
// which a new start also calls.
unsigned char* PreviewImage::getJPEGData()
{
    return m_jpegData;
}

int PreviewImage::getJPEGSize() const
{
    return m_jpegSize;
}

void PreviewImage::endPreviewImage()
{
}

void PreviewImage::clearCamera()
{
    m_camera.reset();
}

void PreviewImage::clearPreviewImageData()
{
    // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
    std::vector<unsigned char>().swap(m_pixels);
}

void PreviewImage::clearJPEGData()
{
    // The buffer has to come from malloc or its kin, not from new. Freeing null is harmless, and
    // the reset below makes a second call harmless too.
    std::free(m_jpegData);
    m_jpegData = nullptr;
    m_jpegSize = 0;
}

void PreviewImage::clearBBox()
{
    m_bounds.clear();
}

// Drops what one preview made but keeps the scans, the engine state and the sizes. OpenGL objects
// may go with the targets, so the context should be current.
void PreviewImage::clear()
{
    clearRenderTargetFBO();
    clearDeferredFBO();
    clearCamera();
    clearBBox();
    clearPreviewImageData();
    clearJPEGData();
}

} // namespace Marvane::Tessaline::SDK::Engine
