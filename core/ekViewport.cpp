/*
 * Runs a viewport's camera and up to three off-screen targets, chosen by flags: deferred, node
 * index and selection. initialize makes the targets, updateViewport resizes them and refreshes the
 * camera, and clear deletes them. Drawing goes between a begin and an end call; for the two
 * feedback targets the end call also reads the colour texture back into an image. A usable flag
 * beside each target tells these calls whether it is complete, and without it they return false.
 */
#include <tessaline/core/QBEngineState.h>
#include <tessaline/core/ekKeppaCamera.h>
#include <tessaline/core/ekViewport.h>
#include <tessaline/render/ekHardwareRenderer.h>
#include <tessaline/render/ekHardwareTexture.h>
#include <tessaline/render/ekRenderTarget.h>
#include <tessaline/render/gl/ekRenderTargetOGL.h>

#include <common/QBProjection.h>
#include <utility/QBLog.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <string>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

// Render-texture usages of ekRenderTarget::addRenderTexture.
constexpr int kUsageDepthStencil = 0;
constexpr int kUsageColourOfCode = 1;
constexpr int kUsageColour1010102 = 2;
constexpr int kUsageColourFloat = 4;

// Pixel-format codes of ekImage.
constexpr int kFormatRgba8 = 4;
constexpr int kFormatRgba16 = 8;

// One row of the table that createDeferredRenderTarget walks, adding a texture for each row in
// table order.
struct TargetTexture {
    const wchar_t* name;
    int usage;
    // Read only by the colour-of-code usage; the others are given 4 as well.
    int format;
};

// The deferred target's textures, in attachment order: colour 0, 1 and 2 (the pick read-back
// reads world positions from colour 2), then depth and stencil.
constexpr TargetTexture kDeferredTextures[] = {
    {L"DiffuseTexture", kUsageColourOfCode, kFormatRgba8},
    {L"NormalTexture", kUsageColour1010102, kFormatRgba8},
    {L"MaterialTexture ", kUsageColourFloat, kFormatRgba8},
    {L"DepthStencilTexture", kUsageDepthStencil, kFormatRgba8},
};
// resizeTarget compares a target's texture count with this number to see whether a failed resize
// lost one, so a new table row must raise it too; the assertion below stops the build otherwise.
constexpr int kDeferredTextureCount = 4;
static_assert(std::size(kDeferredTextures) == kDeferredTextureCount,
              "colour, normal, position and depth-stencil");
// A feedback target holds its colour texture and a depth-stencil texture.
constexpr int kFeedbackTextureCount = 2;

void logMessage(const std::wstring& text)
{
    QBLog::getLogFile()->addMessage(text, true);
}

// A zero width given to initialize logs "Error --> ekViewport::initialize(): expected a window
// size of at least 1 x 1, got 0 x 600".
void logExpected(const wchar_t* method, const std::wstring& expected, const std::wstring& got)
{
    logMessage(std::wstring(L"Error --> ekViewport::") + method + L"(): expected " + expected + L", got " +
               got);
}

// Deferred textures are read at full resolution, so they magnify linearly; the feedback textures
// hold indices, which must never be blended.
ekSamplerState makeSampler(unsigned int minFilter, unsigned int magFilter, unsigned int wrap)
{
    ekSamplerState sampler;
    sampler.minFilter = minFilter;
    sampler.magFilter = magFilter;
    sampler.wrapS = wrap;
    sampler.wrapT = wrap;
    sampler.wrapR = 0;
    return sampler;
}

struct TargetSize {
    int width = 0;
    int height = 0;
};

// (int)(side x scale), the product in float and truncated, at most `limit`. A product that is not
// a positive number (a NaN or non-positive scale) gives 0, which the target then refuses; the
// clamp comes before the conversion, so a huge scale never overflows it.
int scaledSide(int side, float scale, int limit)
{
    const float product = static_cast<float>(side) * scale;
    // Written as a negated test because every comparison with NaN is false: "product <= 0" would
    // let a NaN through to the conversion below. A side of 333 at scale 0.5 gives 166.5 and
    // returns 166.
    if (!(product > 0.0f)) {
        return 0;
    }
    return static_cast<int>(std::min(product, static_cast<float>(limit)));
}

// Each side is capped on its own, so when just one of them reaches its limit the target no longer
// has the window's proportions.
TargetSize nodeIndexCreationSize(int width, int height, float scale)
{
    return {scaledSide(width, scale, ekViewport::kMaxNodeIndexWidth),
            scaledSide(height, scale, ekViewport::kMaxNodeIndexHeight)};
}

// The creation size, then 5 percent smaller in each direction until the width is at most 640:
// a resized node-index target stays small enough to read back every frame.
TargetSize nodeIndexResizedSize(int width, int height, float scale)
{
    TargetSize size = nodeIndexCreationSize(width, height, scale);
    // Both sides are truncated at each step: 700 x 500 becomes 665 x 475, then 631 x 451, where
    // the loop ends. Only the width decides when to stop.
    while (size.width > ekViewport::kMaxResizedNodeIndexWidth) {
        size.width = static_cast<int>(size.width * ekViewport::kNodeIndexShrinkFactor);
        size.height = static_cast<int>(size.height * ekViewport::kNodeIndexShrinkFactor);
    }
    return size;
}

// Every level of every slice, as far as the image's block holds it in the image's current
// format (getPixels answers null for a level beyond the block).
void zeroImage(ekImage& image)
{
    for (int slice = 0; slice < image.getArraySize(); ++slice) {
        for (int level = 0; level < image.getMipMapCount(); ++level) {
            unsigned char* pixels = image.getPixels(level, slice);
            const int bytes = image.getMipMappedSize(level, 1);
            if (pixels != nullptr && bytes > 0) {
                std::memset(pixels, 0, static_cast<std::size_t>(bytes));
            }
        }
    }
}

void clearTargetBuffers(ekHardwareRenderer& renderer)
{
    renderer.clear(true, true, true, QBVector4T<float>(0.0f, 0.0f, 0.0f, 0.0f), 1.0f, 0u);
}

// Slot 0 takes the projection and slot 1 the camera transform, converted to the type setMatrix is
// given for both.
void loadCameraMatrices(ekHardwareRenderer& renderer, const ekCamera& camera)
{
    renderer.setMatrix(camera.getProjectionMatrix(), 0);
    renderer.setMatrix(QBProjection(camera.getCameraTransform()), 1);
}

// A feedback target of the viewport: its name, colour texture and log method.
struct FeedbackTargetLayout {
    const wchar_t* method;
    const wchar_t* targetName;
    const wchar_t* textureName;
    int format;
};

constexpr FeedbackTargetLayout kNodeIndexLayout = {
    L"createNodeIndexRenderTarget", L"VoxelFeedBackRenderTarget", L"VoxelFeedBackTexture", kFormatRgba16};
constexpr FeedbackTargetLayout kSelectionLayout = {L"createSelectionRenderTarget", L"SelectionRenderTarget",
                                                   L"SelectionFeedBackTexture", kFormatRgba8};

// Makes a feedback target of that layout and size into `slot` (replacing what it held) and sets
// the image's format. A target that cannot be initialised is deleted; one whose textures cannot
// all be added stays in the slot, unusable.
bool createFeedbackTarget(ekHardwareRenderer& renderer, const FeedbackTargetLayout& layout, TargetSize size,
                          ekRenderTarget*& slot, bool& usable, ekImage& image)
{
    // Cleared before anything can fail, so each early return below leaves the target marked as not
    // ready.
    usable = false;
    delete slot;
    // The slot is emptied at once, so a failed initialize below cannot leave it pointing at the
    // deleted target.
    slot = nullptr;

    const std::wstring prefix = std::wstring(L"Error --> ekViewport::") + layout.method + L"() ";
    auto* target = new ekRenderTargetOGL(&renderer, layout.targetName, size.width, size.height);
    if (!target->initialize()) {
        delete target;
        logMessage(prefix + L"Cannot Create Render Target");
        return false;
    }
    // From here on the viewport owns the target, and clear deletes it even if adding a texture
    // fails.
    slot = target;

    const ekRenderConstants& c = renderer.getRenderConstants();
    const ekSamplerState sampler = makeSampler(c.filterNearest, c.filterNearest, c.wrapClampToEdge);
    // The colour texture goes in first because readFeedback fetches it as texture 0. Both textures
    // get the target's own size, and the nearest filter keeps stored indices from being mixed.
    if (!target->addRenderTexture(size.width, size.height, layout.textureName, sampler, kUsageColourOfCode,
                                  layout.format) ||
        !target->addRenderTexture(size.width, size.height, L"DepthStencilTexture", sampler,
                                  kUsageDepthStencil, kFormatRgba8)) {
        logMessage(prefix + L"Cannot Add Texture To Render Target");
        return false;
    }
    // The image gets the same format code as the colour texture that readFeedback later copies
    // into it.
    image.setFormat(layout.format);
    // Binding once sets the framebuffer's draw buffers; the unbind puts back the caller's
    // framebuffer (an unbind alone would bind framebuffer 0, the one remembered at construction).
    target->bind();
    target->unbind();
    usable = true;
    return true;
}

// A refused resize (a size below 1, say) leaves the target as it was; one that failed part way
// destroyed the texture it could not attach again, and a target short of textures is not used
// again until the next initialize.
bool resizeTarget(ekRenderTarget* target, bool& usable, TargetSize size, int textureCount,
                  const wchar_t* method)
{
    if (target == nullptr || !target->resize(size.width, size.height)) {
        // This can only take the flag away, never grant it: a target that was already incomplete
        // stays so. A deferred target left with 3 of its 4 textures becomes unusable, while one
        // that still has all 4 keeps its flag. The null test comes before getNumTextures, as a
        // missing target also lands here.
        usable = usable && target != nullptr && target->getNumTextures() == textureCount;
        logMessage(std::wstring(L"Error --> ekViewport::") + method + L"() Cannot Resize Render Target");
        return false;
    }
    return true;
}

// Reads the target's colour texture into the image after the pass.
bool readFeedback(ekRenderTarget& target, ekImage& image)
{
    // The target is released first, so the texture is no longer being drawn into when its pixels
    // are fetched.
    target.unbind();
    ekHardwareTexture* colour = target.getTexture(0);
    return colour != nullptr && colour->getImageData(image);
}

} // namespace

// Creates only the camera; the targets wait for initialize, which knows the size. The engine state
// is borrowed and is not deleted by the destructor, whereas the camera is.
ekViewport::ekViewport(QBEngineState* engineState, const std::wstring& name, int flags)
    : m_camera(new ekKeppaCamera()), m_name(name), m_flags(flags), m_engineState(engineState)
{
}

ekViewport::~ekViewport()
{
    clear();
    delete m_camera;
    m_camera = nullptr;
}

// Serves both the destructor and a repeated initialize. Pointers and flags are reset together, so
// a second call deletes nothing and the begin methods refuse until new targets exist. The size,
// the camera and the read-back images are kept.
void ekViewport::clear()
{
    delete m_deferredTarget;
    delete m_nodeIndexTarget;
    delete m_selectionTarget;
    m_deferredTarget = nullptr;
    m_nodeIndexTarget = nullptr;
    m_selectionTarget = nullptr;
    m_deferredTargetUsable = false;
    m_nodeIndexTargetUsable = false;
    m_selectionTargetUsable = false;
    m_allInitialized = false;
}

ekHardwareRenderer* ekViewport::renderer() const
{
    return m_engineState != nullptr ? m_engineState->getHardwareRenderer() : nullptr;
}

// Null when the camera is missing or of another type, so each caller tests the result before use.
ekKeppaCamera* ekViewport::keppaCamera() const
{
    return dynamic_cast<ekKeppaCamera*>(m_camera);
}

void ekViewport::markWorldDirty()
{
    if (m_engineState != nullptr) {
        m_engineState->setWorldDirty(true);
    }
}

// Returns false only for a bad size, and then leaves the existing targets alone. A target that
// cannot be made is logged and the others are still tried, so true does not promise that all of
// them work; the begin method of a failed one returns false.
bool ekViewport::initialize(int width, int height)
{
    if (width <= 0 || height <= 0) {
        logExpected(L"initialize", L"a window size of at least 1 x 1",
                    std::to_wstring(width) + L" x " + std::to_wstring(height));
        return false;
    }
    // The old targets go before the new size is stored, so calling this again builds the set
    // afresh.
    clear();
    m_width = width;
    m_height = height;
    if ((m_flags & kDeferredTargetFlag) != 0 && !createDeferredRenderTarget()) {
        logMessage(L"Error --> ekViewport::initialize() Cannot Create Deferred Render Target");
    }
    if ((m_flags & kNodeIndexTargetFlag) != 0 && !createNodeIndexRenderTarget()) {
        logMessage(L"Error --> ekViewport::initialize() Cannot Create Node Index Render Target");
    }
    if ((m_flags & kSelectionTargetFlag) != 0 && !createSelectionRenderTarget()) {
        logMessage(L"Error --> ekViewport::initialize() Cannot Create Selection Render Target");
    }
    m_allInitialized = true;
    return true;
}

// Textures are added at the full viewport size. If one of them is refused, the target stays in
// place without its usable flag, until clear or another call here deletes it.
bool ekViewport::createDeferredRenderTarget()
{
    m_deferredTargetUsable = false;
    delete m_deferredTarget;
    m_deferredTarget = nullptr;

    ekHardwareRenderer* drawer = renderer();
    if (drawer == nullptr) {
        logExpected(L"createDeferredRenderTarget", L"a renderer", L"none");
        return false;
    }
    m_deferredTarget = drawer->createRenderTarget(m_name, m_width, m_height, false);
    if (m_deferredTarget == nullptr) {
        return false;
    }
    const ekRenderConstants& c = drawer->getRenderConstants();
    const ekSamplerState sampler = makeSampler(c.filterNearest, c.filterLinear, c.wrapClampToEdge);
    for (const TargetTexture& texture : kDeferredTextures) {
        if (!m_deferredTarget->addRenderTexture(m_width, m_height, texture.name, sampler, texture.usage,
                                                texture.format)) {
            return false;
        }
    }
    // The same bind and unbind pair as in createFeedbackTarget, done once all the attachments are
    // present.
    m_deferredTarget->bind();
    m_deferredTarget->unbind();
    m_deferredTargetUsable = true;
    return true;
}

bool ekViewport::createNodeIndexRenderTarget()
{
    // Without a renderer the former target is not deleted, but its flag is dropped so that it is
    // no longer drawn into.
    ekHardwareRenderer* drawer = renderer();
    if (drawer == nullptr) {
        m_nodeIndexTargetUsable = false;
        logExpected(L"createNodeIndexRenderTarget", L"a renderer", L"none");
        return false;
    }
    return createFeedbackTarget(*drawer, kNodeIndexLayout,
                                nodeIndexCreationSize(m_width, m_height, m_feedBackNodeImageScale),
                                m_nodeIndexTarget, m_nodeIndexTargetUsable, m_nodeIndexImage);
}

bool ekViewport::createSelectionRenderTarget()
{
    ekHardwareRenderer* drawer = renderer();
    if (drawer == nullptr) {
        m_selectionTargetUsable = false;
        logExpected(L"createSelectionRenderTarget", L"a renderer", L"none");
        return false;
    }
    return createFeedbackTarget(*drawer, kSelectionLayout, TargetSize{m_width, m_height}, m_selectionTarget,
                                m_selectionTargetUsable, m_selectionImage);
}

bool ekViewport::updateDeferredRenderTarget()
{
    return resizeTarget(m_deferredTarget, m_deferredTargetUsable, TargetSize{m_width, m_height},
                        kDeferredTextureCount, L"updateDeferredRenderTarget");
}

// Uses the resized size, not the creation size, so the same window can get a smaller target here
// than it got from initialize.
bool ekViewport::updateNodeIndexRenderTarget()
{
    return resizeTarget(m_nodeIndexTarget, m_nodeIndexTargetUsable,
                        nodeIndexResizedSize(m_width, m_height, m_feedBackNodeImageScale),
                        kFeedbackTextureCount, L"updateNodeIndexRenderTarget");
}

bool ekViewport::updateSelectionRenderTarget()
{
    return resizeTarget(m_selectionTarget, m_selectionTargetUsable, TargetSize{m_width, m_height},
                        kFeedbackTextureCount, L"updateSelectionRenderTarget");
}

void ekViewport::updateTargets(int width, int height)
{
    // The scale is compared as well as the size, so a new node image scale takes effect on the
    // next update even if the window has not changed.
    if (width == m_width && height == m_height && m_feedBackNodeImageScale == m_scaleInForce) {
        return;
    }
    m_width = width;
    m_height = height;
    m_scaleInForce = m_feedBackNodeImageScale;
    // Before initialize there is nothing to resize: initialize makes the targets at its size.
    if (!m_allInitialized) {
        return;
    }
    // Each target is resized independently: a failure is logged and the next one still gets its
    // turn.
    if ((m_flags & kDeferredTargetFlag) != 0 && !updateDeferredRenderTarget()) {
        logMessage(L"Error --> ekViewport::updateViewport() Cannot Update Deferred Render Target");
    }
    if ((m_flags & kNodeIndexTargetFlag) != 0 && !updateNodeIndexRenderTarget()) {
        logMessage(L"Error --> ekViewport::updateViewport() Cannot Update Node Index Render Target");
    }
    if ((m_flags & kSelectionTargetFlag) != 0 && !updateSelectionRenderTarget()) {
        logMessage(L"Error --> ekViewport::updateViewport() Cannot Update Selection Render Target");
    }
}

bool ekViewport::updateViewport(int width, int height)
{
    // A zero size would give the camera an infinite aspect ratio; a minimised window simply keeps
    // the viewport as it was.
    if (m_width == 0 || m_height == 0 || width <= 0 || height <= 0) {
        return false;
    }
    updateTargets(width, height);
    if (ekKeppaCamera* camera = keppaCamera()) {
        // The projection and model-view are worked out for the new size before apply puts them
        // into use.
        camera->setSize(width, height);
        camera->calcProjection(width, height);
        camera->calcModelviewMat();
        camera->apply();
    }
    return true;
}

// Takes the orthographic extent and the camera transform from the caller instead of letting the
// camera work out its model-view. Unlike the other overload it accepts a call before initialize;
// updateTargets then just remembers the size and scale.
bool ekViewport::updateViewport(int width, int height, double orthoWidth, double orthoHeight,
                                const QBTransform& cameraTransform)
{
    if (width <= 0 || height <= 0) {
        return false;
    }
    updateTargets(width, height);
    if (ekKeppaCamera* camera = keppaCamera()) {
        camera->setSize(width, height);
        camera->calcProjection(width, height, orthoWidth, orthoHeight);
        camera->setModelViewMat(cameraTransform);
        camera->applyAutoCam();
    }
    return true;
}

bool ekViewport::beginDeferredUsage()
{
    ekHardwareRenderer* drawer = renderer();
    if ((m_flags & kDeferredTargetFlag) == 0 || !m_deferredTargetUsable || m_deferredTarget == nullptr ||
        drawer == nullptr) {
        return false;
    }
    // Kept for endDeferredUsage, which sets the renderer's viewport back to the camera's size.
    // There is one saved pair, so begin and end calls must not be nested.
    m_savedWidth = m_camera->getCameraWidth();
    m_savedHeight = m_camera->getCameraHeight();
    m_deferredTarget->bind();
    loadCameraMatrices(*drawer, *m_camera);
    // With clearing switched off, a new pass draws over what the target already holds.
    if (m_clearDeferredRenderTarget) {
        clearTargetBuffers(*drawer);
    }
    drawer->setViewportParameters(0, 0, m_deferredTarget->getWidth(), m_deferredTarget->getHeight());
    drawer->setDepthState(drawer->getDefaultDepthState());
    return true;
}

bool ekViewport::endDeferredUsage()
{
    ekHardwareRenderer* drawer = renderer();
    if ((m_flags & kDeferredTargetFlag) == 0 || !m_deferredTargetUsable || m_deferredTarget == nullptr ||
        drawer == nullptr) {
        return false;
    }
    // The target is released before the matrices and viewport are set again, so they apply to
    // whatever is drawn next.
    m_deferredTarget->unbind();
    loadCameraMatrices(*drawer, *m_camera);
    drawer->setViewportParameters(0, 0, m_savedWidth, m_savedHeight);
    return true;
}

void ekViewport::_debugDumpDiffuseRT()
{
    if (m_deferredTarget != nullptr) {
        m_deferredTarget->debugDumpDiffuse();
    }
}

void ekViewport::_debugSetDiffuseRT()
{
    if (m_deferredTarget != nullptr) {
        m_deferredTarget->debugSetDiffuse();
    }
}

// Without a renderer or a deferred target the position is set to the origin, so the return value,
// not the position, tells a hit from a failure.
bool ekViewport::getWorldCoordFromPick(int x, int y, QBVector3T<double>& position, int mode)
{
    if (renderer() == nullptr || m_deferredTarget == nullptr) {
        position = QBVector3T<double>(0.0, 0.0, 0.0);
        return false;
    }
    return m_deferredTarget->getWorldCoordFromPick(x, y, position, mode);
}

// Obeys the same switch as the clear in beginDeferredUsage: when that is off, the stored positions
// are kept.
void ekViewport::clearPositionRT()
{
    if (renderer() != nullptr && m_clearDeferredRenderTarget && m_deferredTarget != nullptr) {
        m_deferredTarget->clearPosition();
    }
}

// Needs the ekKeppaCamera type, unlike the deferred pass, because it recomputes the camera's
// matrices itself.
bool ekViewport::beginNodeIndexUsage()
{
    ekHardwareRenderer* drawer = renderer();
    ekKeppaCamera* camera = keppaCamera();
    if ((m_flags & kNodeIndexTargetFlag) == 0 || !m_nodeIndexTargetUsable || m_nodeIndexTarget == nullptr ||
        drawer == nullptr || camera == nullptr) {
        return false;
    }
    m_nodeIndexTarget->bind();
    // The projection uses the viewport's size and not the target's, so the smaller image covers
    // the same view at a lower resolution.
    camera->calcProjection(m_width, m_height);
    camera->calcModelviewMat();
    camera->apply();
    loadCameraMatrices(*drawer, *camera);
    clearTargetBuffers(*drawer);
    drawer->setViewportParameters(0, 0, m_nodeIndexTarget->getWidth(), m_nodeIndexTarget->getHeight());
    drawer->setDepthState(drawer->getDefaultDepthState());
    return true;
}

// Ends the pass and fills the node-index image. False means that the image was not refreshed by
// this call, either because the target is not ready or because reading it failed.
bool ekViewport::endNodeIndexUsage()
{
    if ((m_flags & kNodeIndexTargetFlag) == 0 || !m_nodeIndexTargetUsable || m_nodeIndexTarget == nullptr) {
        return false;
    }
    return readFeedback(*m_nodeIndexTarget, m_nodeIndexImage);
}

// Sets no camera matrices or depth state of its own, so whoever draws the pass has to have them in
// place.
bool ekViewport::beginSelectionUsage()
{
    ekHardwareRenderer* drawer = renderer();
    if ((m_flags & kSelectionTargetFlag) == 0 || !m_selectionTargetUsable || m_selectionTarget == nullptr ||
        drawer == nullptr) {
        return false;
    }
    m_selectionTarget->bind();
    clearTargetBuffers(*drawer);
    drawer->setViewportParameters(0, 0, m_selectionTarget->getWidth(), m_selectionTarget->getHeight());
    return true;
}

bool ekViewport::endSelectionUsage()
{
    if ((m_flags & kSelectionTargetFlag) == 0 || !m_selectionTargetUsable || m_selectionTarget == nullptr) {
        return false;
    }
    return readFeedback(*m_selectionTarget, m_selectionImage);
}

// Blanks the pixels of both read-back images and leaves the targets alone.
void ekViewport::unLoad()
{
    zeroImage(m_selectionImage);
    zeroImage(m_nodeIndexImage);
}

// This and the two setters below mark the world dirty only when the value differs, so repeating a
// setting causes no needless redraw.
void ekViewport::setPointCloudDisplayType(int type)
{
    if (type != m_pointCloudDisplayType.load()) {
        markWorldDirty();
    }
    m_pointCloudDisplayType.store(type);
}

void ekViewport::setShowScanLocations(bool on)
{
    if (on != m_showScanLocations) {
        markWorldDirty();
    }
    m_showScanLocations = on;
}

void ekViewport::setPointSize(float pixels)
{
    if (pixels != m_pointSize) {
        markWorldDirty();
    }
    m_pointSize = pixels;
}

// The camera accessors from here on pass straight to the ekKeppaCamera. Without one, the getters
// answer 0.0, false or, for the up axis, -1, and the setters return false.
double ekViewport::getCameraNearPlane() const
{
    const ekKeppaCamera* camera = keppaCamera();
    return camera != nullptr ? camera->getCameraNearPlane() : 0.0;
}

bool ekViewport::setCameraNearPlane(double nearPlane)
{
    ekKeppaCamera* camera = keppaCamera();
    return camera != nullptr && camera->setCameraNearPlane(nearPlane);
}

double ekViewport::getCameraFarPlane() const
{
    const ekKeppaCamera* camera = keppaCamera();
    return camera != nullptr ? camera->getCameraFarPlane() : 0.0;
}

bool ekViewport::setCameraFarPlane(double farPlane)
{
    ekKeppaCamera* camera = keppaCamera();
    return camera != nullptr && camera->setCameraFarPlane(farPlane);
}

double ekViewport::getCameraFieldOfView() const
{
    const ekKeppaCamera* camera = keppaCamera();
    return camera != nullptr ? camera->getCameraFieldOfView() : 0.0;
}

bool ekViewport::setCameraFieldOfView(double degrees)
{
    ekKeppaCamera* camera = keppaCamera();
    return camera != nullptr && camera->setCameraFieldOfView(degrees);
}

bool ekViewport::isCameraOrtho() const
{
    const ekKeppaCamera* camera = keppaCamera();
    return camera != nullptr && camera->isOrtho();
}

int ekViewport::getUpAxis() const
{
    const ekKeppaCamera* camera = keppaCamera();
    return camera != nullptr ? camera->getUpAxis() : -1;
}

bool ekViewport::setUpAxis(int code)
{
    ekKeppaCamera* camera = keppaCamera();
    return camera != nullptr && camera->setUpAxis(code);
}

bool ekViewport::setLock(bool lock)
{
    ekKeppaCamera* camera = keppaCamera();
    return camera != nullptr && camera->setLock(lock);
}

bool ekViewport::getLock() const
{
    const ekKeppaCamera* camera = keppaCamera();
    return camera != nullptr && camera->getLock();
}

} // namespace Marvane::Tessaline::SDK::Engine
