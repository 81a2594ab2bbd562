// Rendering and encoding of preview images: the G-buffer pass over the scans, the lighting pass
// into the render target, the read-back, the reduction by the supersampling factor and the JPEG.

#include "effects/internal/JpegEncoder.h"
#include "effects/internal/LineDrawing.h"
#include "effects/internal/OwnedLevelList.h"
#include "effects/internal/TextureUpload.h"
#include "render/gl/GL.h"
#include <tessaline/core/QBEngineState.h>
#include <tessaline/core/ekFrustum.h>
#include <tessaline/core/ekKeppaCamera.h>
#include <tessaline/effects/PreviewImage.h>
#include <tessaline/render/ekHardwareRenderer.h>
#include <tessaline/render/ekHardwareTexture.h>
#include <tessaline/render/ekRenderTarget.h>
#include <tessaline/render/ekVertexAttribute.h>
#include <tessaline/render/gl/LIDARPreviewImageShaderOGL.h>
#include <tessaline/render/gl/TerrestrialPreviewImageShaderOGL.h>
#include <tessaline/render/gl/ekPointCloudHardwareShaderOGL.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelLidarPoint.h>
#include <tessaline/scan/VoxelTerrestialPoint.h>

#include <common/QBProjection.h>
#include <common/QBTransform.h>
#include <common/QBVector2T.h>
#include <common/QBVector3T.h>
#include <common/QBVector4T.h>
#include <utility/QBLog.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <new>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

// Byte offsets of the lidar record's colour and its last word.
constexpr std::size_t kLidarColourOffset = 12;
// The misc word starts right after the four colour bytes, 12 + 4 = 16. Both offsets must follow
// any change to the layout of VoxelLidarPoint, because renderLIDARPoints adds them to a raw byte
// pointer.
constexpr std::size_t kLidarMiscOffset = 16;

int location(unsigned int stored)
{
    // kNoLocation (all bits set) becomes -1, which glUniform* ignores.
    return static_cast<int>(stored);
}

void logLine(const std::wstring& text)
{
    QBLog::getLogFile()->addMessage(text, true);
}

// The points a record draws: its level's count, but never more than the container holds (a load
// that failed leaves the buffer short), and 0 when it would not fit one draw call.
template <typename Point>
GLsizei pointsToDraw(const VoxelRunTimeLod& level, const std::vector<Point>& points)
{
    // Drawing starts at index 0, so the result is the length of a prefix of the container's array.
    // A level that counts 5000 points in a container holding 3000 draws 3000. The callers must
    // have ruled out a null container.
    const std::uint64_t wanted = level.container->getPointsOfLevel(level.lod);
    const std::uint64_t n = std::min<std::uint64_t>(wanted, points.size());
    return n <= static_cast<std::uint64_t>(INT_MAX) ? static_cast<GLsizei>(n) : 0;
}

// The uniforms both point programs share, on the program in use.
template <typename Program>
void setScanUniforms(Program& program, ekHardwareRenderer& renderer, const VoxelTreeRunTime& scan,
                     float pointSize)
{
    if (ekHardwareTexture* normals = renderer.getNormalTexture(); normals != nullptr) {
        program.setSampler(location(program.normalLookUpTableLocation), normals, true);
    }
    if (scan.hasNormals()) {
        program.setInth(location(program.hasNormalsLocation), 1);
    }
    program.setFloath(location(program.pointSizeLocation), pointSize);
    // Normals are directions, so they get the rotation alone; the full transform goes out
    // separately as a 4x4 matrix.
    program.setMatrix3h(location(program.normalMatrixDataLocation), scan.getTransform().getRotation());
    program.setMatrix4h(location(program.objectTransformLocation), QBProjection(scan.getTransform()));
}

// Uniform values last until they are set again, so this has to run before the draw of each
// container; otherwise its points would be placed with the corner of the container before it. The
// corner is narrowed from double to float here.
void setLowerLeftOffset(ekHardwareShaderOGL& program, unsigned int stored, const VoxelContainer& container)
{
    const QBVector3T<double>& origin = container.getSVOBound().getMin();
    program.setVector3h(location(stored), QBVector3T<float>(origin));
}

} // namespace

// Runs the whole pipeline in a fixed order. A true result means that a start had succeeded and the
// passes were run; the passes return nothing, so a failure inside them does not show in the
// result. DeferredPass uses up m_scans, so another image needs its scans supplied again.
bool PreviewImage::generatePreviewImage()
{
    if (!started()) {
        logLine(
            L"Error --> PreviewImage::generatePreviewImage(): expected a successful startPreviewImage, got "
            L"none");
        return false;
    }
    // The camera comes first because both passes load its matrices and DeferredPass culls against
    // its frustum.
    setupCamera();
    DeferredPass();
    RenderPass();
    return true;
}

void PreviewImage::beginDeferredUsage()
{
    ekHardwareRenderer* renderer = m_engineState != nullptr ? m_engineState->getHardwareRenderer() : nullptr;
    if (renderer == nullptr || m_deferredTarget == nullptr) {
        logLine(L"renderPtr or mDeferredFBO is null");
        return;
    }
    // Bound before the clear below, which would otherwise wipe whatever framebuffer was bound
    // before.
    m_deferredTarget->bind();
    // Slot 0 takes the projection and slot 1 the camera transform. beginRenderTargetUsage fills
    // the same slots from the same camera, so both passes see the same view.
    renderer->setMatrix(m_camera->getProjectionMatrix(), 0);
    renderer->setMatrix(QBProjection(m_camera->getCameraTransform()), 1);
    // Depth writes and every colour channel on before the clear: a mask left off by the host
    // would keep the last image's depth or colour.
    renderer->setDepthState(renderer->getDefaultDepthState());
    renderer->setColorMask(0xF);
    renderer->clear(true, true, true, QBVector4T<float>(0.0f, 0.0f, 0.0f, 1.0f), 1.0f, 0);
    renderer->setViewportParameters(0, 0, m_renderWidth, m_renderHeight);
}

void PreviewImage::endDeferredUsage()
{
    if (m_deferredTarget != nullptr) {
        m_deferredTarget->unbind();
    }
}

// Sets up the lighting pass as beginDeferredUsage does the G-buffer pass, but clears alpha to 0
// instead of 1. The guard also asks for the G-buffer, because the lighting pass samples it.
void PreviewImage::beginRenderTargetUsage()
{
    ekHardwareRenderer* renderer = m_engineState != nullptr ? m_engineState->getHardwareRenderer() : nullptr;
    if (renderer == nullptr || m_deferredTarget == nullptr) {
        logLine(L"renderPtr or mDeferredFBO is null");
        return;
    }
    if (m_renderTarget != nullptr) {
        m_renderTarget->bind();
    }
    renderer->setMatrix(m_camera->getProjectionMatrix(), 0);
    renderer->setMatrix(QBProjection(m_camera->getCameraTransform()), 1);
    renderer->setDepthState(renderer->getDefaultDepthState());
    renderer->setColorMask(0xF);
    renderer->clear(true, true, true, QBVector4T<float>(0.0f, 0.0f, 0.0f, 0.0f), 1.0f, 0);
    renderer->setViewportParameters(0, 0, m_renderWidth, m_renderHeight);
}

void PreviewImage::endRenderTargerUsage()
{
    if (m_renderTarget != nullptr) {
        m_renderTarget->unbind();
    }
}

// Handles one scan per turn: cull, pick levels, load, draw, delete. The points of one scan are
// therefore released before the next scan is loaded, and m_scans is empty at the end.
void PreviewImage::DeferredPass()
{
    beginDeferredUsage();
    while (!m_scans.empty()) {
        // Taken out of the list first: it is deleted at the end of the turn, drawn or not.
        std::unique_ptr<VoxelTreeRunTime> scan = std::move(m_scans.front());
        // The move has left a null pointer in the first slot, so erasing it destroys no scan; the
        // local pointer is now the sole owner.
        m_scans.erase(m_scans.begin());
        // Culling comes before level selection and loading, so a scan outside the view costs no
        // load. The continue still deletes it, as the pointer goes out of scope.
        if (scan == nullptr || !m_camera->getFrustum().BoxInfrustumLazy(scan->getTransformedBounds())) {
            continue;
        }
        // Declared after scan and so destroyed before it: the list goes while the scan it was
        // built from still exists.
        OwnedLevelList levels;
        // The levels must be chosen before the load, which takes this list to know what to fetch.
        getVisibleUmbrellaLeafNodeAndCalculateLOD(scan.get(), 1.0f, levels.list);
        loadPointData(scan.get(), levels.list);
        // The scan's kind decides which record type its containers are read as: VoxelLidarPoint or
        // VoxelTerrestialPoint. The two layouts differ, so each has its own shader and attribute
        // setup.
        if (scan->isLidarData()) {
            renderLIDARPoints(scan.get(), levels.list);
        } else {
            renderTerrestialPoints(scan.get(), levels.list);
        }
    }
    endDeferredUsage();
}

// Draws each level straight from its container's memory, with three unsigned integers per record
// as the one vertex attribute. With no levels, no renderer or no loaded shader it returns without
// drawing.
void PreviewImage::renderTerrestialPoints(VoxelTreeRunTime* scan, std::vector<VoxelRunTimeLod*>& levels)
{
    ekHardwareRenderer* renderer = m_engineState != nullptr ? m_engineState->getHardwareRenderer() : nullptr;
    if (scan == nullptr || levels.empty() || renderer == nullptr) {
        return;
    }
    auto* program =
        dynamic_cast<TerrestrialPreviewImageShaderOGL*>(renderer->getShader(L"Terrestrial Preview Image"));
    // The cast also gives null when the name is registered to a shader of another class, so this
    // covers that case as well as a missing shader.
    if (program == nullptr || !program->isLoaded()) {
        return;
    }
    // Looked up before beginUse, so the early return has no program or array state to undo.
    const int attribute = program->getAttributeLocation("voxel_in");
    if (attribute < 0) {
        return;
    }
    // Client arrays: a host's bound array buffer would turn the pointers into offsets into it.
    const LineDrawing::ClientArrayScope arrays;
    program->beginUse();
    setScanUniforms(*program, *renderer, *scan, 1.0f);
    const auto voxelIn = static_cast<GLuint>(attribute);
    glEnableVertexAttribArray(voxelIn);
    for (const VoxelRunTimeLod* level : levels) {
        if (level == nullptr || level->container == nullptr) {
            continue;
        }
        const std::vector<VoxelTerrestialPoint>& points = level->container->getTerrestialPoints();
        const GLsizei n = pointsToDraw(*level, points);
        if (n == 0) {
            continue;
        }
        setLowerLeftOffset(*program, program->lowerLeftOffsetLocation, *level->container);
        glVertexAttribIPointer(voxelIn, 3, GL_UNSIGNED_INT, sizeof(VoxelTerrestialPoint), points.data());
        glDrawArrays(GL_POINTS, 0, n);
    }
    // Left enabled, the array would still point into a container that is deleted with its scan,
    // and a later draw could read freed memory.
    glDisableVertexAttribArray(voxelIn);
    program->endUse();
}

// Same course as renderTerrestialPoints, but a record is split into three attributes: a float
// position, four colour bytes and an integer word. The point size is 2 here instead of 1.
void PreviewImage::renderLIDARPoints(VoxelTreeRunTime* scan, std::vector<VoxelRunTimeLod*>& levels)
{
    ekHardwareRenderer* renderer = m_engineState != nullptr ? m_engineState->getHardwareRenderer() : nullptr;
    if (scan == nullptr || levels.empty() || renderer == nullptr) {
        return;
    }
    auto* program = dynamic_cast<LIDARPreviewImageShaderOGL*>(renderer->getShader(L"LIDAR Preview Image"));
    if (program == nullptr || !program->isLoaded()) {
        return;
    }
    const int xyz = program->getAttributeLocation("xyz_in");
    const int colour = program->getAttributeLocation("color_in");
    const int misc = program->getAttributeLocation("misc_in");
    // All three attributes are required; a location of -1 cast to GLuint would become a huge,
    // invalid index.
    if (xyz < 0 || colour < 0 || misc < 0) {
        return;
    }
    const LineDrawing::ClientArrayScope arrays;
    program->beginUse();
    setScanUniforms(*program, *renderer, *scan, 2.0f);
    const std::array<GLuint, 3> attributes = {static_cast<GLuint>(xyz), static_cast<GLuint>(colour),
                                              static_cast<GLuint>(misc)};
    for (const GLuint attribute : attributes) {
        glEnableVertexAttribArray(attribute);
    }
    // The distance from one record to the next. All three attributes share it because they are
    // interleaved in the same array.
    constexpr GLsizei stride = sizeof(VoxelLidarPoint);
    for (const VoxelRunTimeLod* level : levels) {
        if (level == nullptr || level->container == nullptr) {
            continue;
        }
        const std::vector<VoxelLidarPoint>& points = level->container->getLidarPoints();
        const GLsizei n = pointsToDraw(*level, points);
        if (n == 0) {
            continue;
        }
        setLowerLeftOffset(*program, program->lowerLeftOffsetLocation, *level->container);
        // A byte pointer, so that adding 12 or 16 moves by bytes and not by whole records.
        const auto* bytes = reinterpret_cast<const unsigned char*>(points.data());
        glVertexAttribPointer(attributes[0], 3, GL_FLOAT, GL_FALSE, stride, bytes);
        // Not normalised: a colour byte of 255 reaches the shader as 255.0, not 1.0.
        glVertexAttribPointer(attributes[1], 4, GL_UNSIGNED_BYTE, GL_FALSE, stride,
                              bytes + kLidarColourOffset);
        glVertexAttribIPointer(attributes[2], 1, GL_UNSIGNED_INT, stride, bytes + kLidarMiscOffset);
        glDrawArrays(GL_POINTS, 0, n);
    }
    for (const GLuint attribute : attributes) {
        glDisableVertexAttribArray(attribute);
    }
    program->endUse();
}

// Fills the render target in two full-screen draws, first the G-buffer's depth and then the lit
// colour, and reads the result back before the target is unbound.
void PreviewImage::RenderPass()
{
    beginRenderTargetUsage();
    ekHardwareRenderer* renderer = m_engineState != nullptr ? m_engineState->getHardwareRenderer() : nullptr;
    // Nothing needs unbinding here: without a renderer beginRenderTargetUsage has returned before
    // its bind.
    if (renderer == nullptr) {
        return;
    }
    const ekRenderConstants& constants = renderer->getRenderConstants();
    // Taken after beginRenderTargetUsage has set the default state, so this is the state put back
    // at the end, once the two overlay draws have replaced it.
    const ekDepthState remembered = renderer->getCurrentDepthState();
    const QBVector3T<float> viewDirection(getView(m_camera->getCameraTransform()));

    // The full-screen quad in overlay pixels (y down), the texture's top row at the top.
    const auto w = static_cast<float>(m_renderWidth);
    const auto h = static_cast<float>(m_renderHeight);
    const QBVector3T<float> quad[4] = {
        {0.0f, 0.0f, -10.0f}, {0.0f, h, -10.0f}, {w, h, -10.0f}, {w, 0.0f, -10.0f}};
    // Entry i belongs to corner i of quad, so the two arrays must keep the same order. The bottom
    // left corner (0, h) takes (0, 0), because GL counts texture rows from the bottom.
    const QBVector2T<float> texCoords[4] = {{0.0f, 1.0f}, {0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}};

    renderer->beginOverlayDrawing();
    // The G-buffer's depth into the render target's depth buffer, no colour.
    ekDepthState depthCopy;
    depthCopy.depthFunction = constants.compareLessEqual;
    // GL writes no depth while the depth test is off, so the copy needs the test on although
    // nothing is to be rejected. Less-or-equal also lets through texels at the cleared depth of 1.
    depthCopy.depthTestEnabled = true;
    depthCopy.depthWriteEnabled = true;
    renderer->setDepthState(depthCopy);
    // The quad must leave the cleared colour alone; the mask is opened again before the lighting
    // draw.
    renderer->setColorMask(0);
    if (m_deferredTarget != nullptr) {
        renderer->drawTexturedQuad(quad, texCoords, m_deferredTarget->getDepthTexture(),
                                   L"ekDepthWriteShader");
    }
    ekDepthState lighting;
    lighting.depthFunction = constants.compareLessEqual;
    // With the test off, the quad covers the whole target regardless of the depth copied just
    // before.
    lighting.depthTestEnabled = false;
    lighting.depthWriteEnabled = true;
    renderer->setDepthState(lighting);
    // Must follow setDepthState, whose state enables depth writes. The mask keeps the lighting
    // quad from replacing the copied scene depth with its own.
    renderer->setDepthMask(false);
    renderer->setColorMask(0xF);

    auto* program = dynamic_cast<ekPointCloudHardwareShaderOGL*>(renderer->getShader(L"point cloud shader"));
    if (program != nullptr && program->isLoaded() && m_deferredTarget != nullptr) {
        program->beginUse();
        program->setSampler(location(program->tex0Location), m_deferredTarget->getTexture(0), true);
        program->setSampler(location(program->tex1Location), m_deferredTarget->getTexture(1), true);
        program->setSampler(location(program->tex2Location), m_deferredTarget->getTexture(2), true);
        program->setSampler(location(program->tex3Location), m_deferredTarget->getDepthTexture(), true);
        // Uniform values stay with a program between uses, so each switch is set to 0 explicitly;
        // a value from another draw with the same shader would otherwise still apply.
        for (const unsigned int flag :
             {program->useLightingLocation, program->doubleSidedLocation, program->edgeLightingLocation,
              program->edgeLightingModeLocation, program->useLighting2Location, program->doubleSided2Location,
              program->edgeLighting2Location, program->edgeLightingMode2Location}) {
            program->setInth(location(flag), 0);
        }
        program->setVector3h(location(program->lightDirectionLocation), viewDirection);
        program->setVector3h(location(program->camPosLocation),
                             QBVector3T<float>(m_camera->getTranslation()));
        program->setMatrix4h(location(program->invMatLocation), m_camera->getInvModelViewProjectionMat());
        program->setVector4h(location(program->lightColorLocation),
                             QBVector4T<float>(1.0f, 1.0f, 1.0f, 1.0f));
        program->setInth(location(program->transitionModeLocation), 0);
        program->setFloath(location(program->interpFactor4VSLocation), 0.0f);
        // The background's gradient divides by the target's height.
        program->setVector4h(location(program->screenDimsLocation), QBVector4T<float>(w, h, 0.0f, 0.0f));
        const int texCoordIn = program->getAttributeLocation("texCoordIn");
        // Without the attribute the quad is skipped, but the program, overlay and depth state are
        // still wound down below.
        if (texCoordIn >= 0) {
            std::vector<ekVertexAttribute> attributes(1);
            attributes[0].index = static_cast<std::uint32_t>(texCoordIn);
            attributes[0].componentCount = 2;
            attributes[0].componentType = constants.typeFloat;
            // Zero stands for tightly packed, as in GL: the pairs of floats follow each other
            // every 8 bytes.
            attributes[0].strideBytes = 0;
            attributes[0].normalized = false;
            // Passed by address, so texCoords has to stay alive until drawPrimitive returns.
            attributes[0].data = texCoords;
            const LineDrawing::ClientArrayScope arrays;
            renderer->drawPrimitive(static_cast<int>(constants.primitiveQuadList), quad, attributes, 4);
        }
        program->endUse();
    }
    renderer->endOverlayDrawing();
    renderer->setDepthState(remembered);
    // Must come before the unbind, since glReadPixels reads from the framebuffer that is bound.
    captureData();
    endRenderTargerUsage();
}

// Turns the bound render target into a JPEG. m_pixels changes its meaning on the way: first RGBA
// at render size, then, after reduce, RGB at image size with padded rows.
void PreviewImage::captureData()
{
    if (m_renderTarget == nullptr || m_renderWidth < 1 || m_renderHeight < 1) {
        return;
    }
    std::vector<unsigned char> readBack;
    try {
        // Widened before multiplying, so the product cannot overflow int. A 1920 x 1080 image at
        // factor 2 needs 3840 * 2160 * 4 = 33,177,600 bytes. The buffer is local, so a failed
        // allocation leaves m_pixels as it was.
        readBack.assign(
            static_cast<std::size_t>(m_renderWidth) * static_cast<std::size_t>(m_renderHeight) * 4, 0);
    } catch (const std::bad_alloc&) {
        logLine(L"Error --> PreviewImage::captureData(): out of memory for the image");
        return;
    }
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    {
        // glReadPixels obeys the context's pack settings, and the buffer has room for unpadded
        // rows only; a row length or skip set by the host would shift the rows or write past the
        // end.
        const TightPackScope pack;
        glReadPixels(0, 0, m_renderWidth, m_renderHeight, GL_RGBA, GL_UNSIGNED_BYTE, readBack.data());
    }
    m_pixels = std::move(readBack);
    // The earlier JPEG is cleared before m_jpegData is handed to the encoder as the output.
    clearJPEGData();
    if (m_factor == 2) {
        shrink2x2();
    } else if (m_factor == 3) {
        shrink3x3();
    } else {
        // Any other factor is treated as 1. If the render size is then not the image size, the
        // check in reduce rejects the read-back.
        reduce(1, 1.0f);
    }
    const int stride = FourByteAlign(m_width * 24);
    // When reduce gives up, m_pixels still holds the RGBA read-back, which must not be encoded as
    // RGB. At 100 x 50 and factor 1 that is 20,000 bytes against the expected 300 * 50 = 15,000.
    if (m_pixels.size() != static_cast<std::size_t>(stride) * static_cast<std::size_t>(m_height)) {
        return;
    }
    m_jpegSize = MemJpegFromMem(m_pixels.data(), m_width, m_height, stride, m_jpegData);
}

void PreviewImage::shrink2x2()
{
    // A quarter, for the four samples of a block: 10, 11, 11 and 11 add up to 43, times 0.25 is
    // 10.75, stored as 10.
    reduce(2, 0.25f);
}

void PreviewImage::shrink3x3()
{
    // One ninth, for nine samples. As a float the constant lies just above 1/9, so truncation does
    // not darken an even block: nine times 255 is 2295 and comes out as 255, not 254.
    reduce(3, 0.11111111f);
}

// Averages each k x k block of the RGBA read-back into one RGB pixel, dropping alpha and keeping
// the rows bottom-up. The scale must be 1 / (k * k). On a wrong size or lack of memory m_pixels
// stays untouched, which captureData detects by its size.
void PreviewImage::reduce(int k, float scale)
{
    // The read-back must hold the render size, k times the image in each direction.
    const auto renderWidth = static_cast<std::size_t>(m_width) * static_cast<std::size_t>(k);
    const auto renderHeight = static_cast<std::size_t>(m_height) * static_cast<std::size_t>(k);
    if (m_width < 1 || m_height < 1 || m_pixels.size() != renderWidth * renderHeight * 4) {
        logLine(
            L"Error --> PreviewImage::reduce(): expected a read-back of the render size, got another size");
        return;
    }
    const auto stride = static_cast<std::size_t>(FourByteAlign(m_width * 24));
    std::vector<unsigned char> reduced;
    try {
        // Zero-filled, so the padding at the row ends is defined: 101 pixels take 303 bytes of a
        // 304-byte row.
        reduced.assign(stride * static_cast<std::size_t>(m_height), 0);
    } catch (const std::bad_alloc&) {
        logLine(L"Error --> PreviewImage::reduce(): out of memory for the image");
        return;
    }
    const auto kk = static_cast<std::size_t>(k);
    for (std::size_t y = 0; y < static_cast<std::size_t>(m_height); ++y) {
        unsigned char* row = reduced.data() + y * stride;
        for (std::size_t x = 0; x < static_cast<std::size_t>(m_width); ++x) {
            for (std::size_t c = 0; c < 3; ++c) {
                // With one sample per pixel the byte is copied as it is, and the scale is not
                // used.
                if (k == 1) {
                    row[x * 3 + c] = m_pixels[(y * renderWidth + x) * 4 + c];
                    continue;
                }
                int sum = 0;
                for (std::size_t dy = 0; dy < kk; ++dy) {
                    for (std::size_t dx = 0; dx < kk; ++dx) {
                        // With k = 2 and a render width of 200, pixel x = 3, y = 1 reads columns 6
                        // and 7 of rows 2 and 3; the first sample starts at (2 * 200 + 6) * 4 =
                        // 1624. The sum is at most 9 * 255 = 2295 for the factors in use.
                        sum += m_pixels[((kk * y + dy) * renderWidth + kk * x + dx) * 4 + c];
                    }
                }
                // Truncated toward zero, in single precision as the factor is.
                row[x * 3 + c] =
                    static_cast<unsigned char>(static_cast<int>(static_cast<float>(sum) * scale));
            }
        }
    }
    m_pixels = std::move(reduced);
}

// Takes bits and returns bytes: the length of a row rounded up to whole 32-bit words. For 101
// pixels, 2424 bits + 31 = 2455, divided by 32 gives 76 words, so 304 bytes.
int PreviewImage::FourByteAlign(int bits)
{
    return ((bits + 31) / 32) * 4;
}

int PreviewImage::MemJpegFromMem(unsigned char* image, int width, int height, int rowStride,
                                 unsigned char*& output)
{
    // A negative stride would turn into a huge value in the cast to size_t below.
    if (rowStride < 0) {
        return 0;
    }
    return JpegEncoder::encodeBottomUpRgb(image, width, height, static_cast<std::size_t>(rowStride), output,
                                          L"PreviewImage::MemJpegFromMem()");
}

} // namespace Marvane::Tessaline::SDK::Engine
