/*
 * Draws triangles into an offscreen target and reads the result back to main memory, with one grey
 * texture per tree index as shader input. AcquireTarget builds or resizes the target and fetches
 * the shader; the matrix setters store values that Begin hands to the renderer after binding and
 * clearing. SetShaderParams comes before each DrawTriangles, because the first starts the shader's
 * use and the second ends it. After End, Map copies the colour texture into feedbackImage and
 * returns a pointer into it. The object owns the target and the tree textures, but not the engine
 * state or the shader.
 */
#include <tessaline/core/QBEngineState.h>
#include <tessaline/project/OccluderTargetOGLImp.h>
#include <tessaline/render/ekHardwareRenderer.h>
#include <tessaline/render/ekHardwareShader.h>
#include <tessaline/render/ekHardwareTexture.h>
#include <tessaline/render/ekVertexAttribute.h>
#include <tessaline/render/gl/ekHardwareTextureOGL.h>
#include <tessaline/render/gl/ekRenderTargetOGL.h>

#include <common/QBVector3T.h>
#include <common/QBVector4T.h>

#include <cstddef>
#include <cstring>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {
namespace {

// Pixel-format codes of ekImage and render-texture usages of ekRenderTarget.
constexpr int kFormatGrey8 = 1;
constexpr int kFormatRgba16 = 8;
constexpr int kUsageDepthStencil = 0;
constexpr int kUsageColourOfCode = 1;
// setMatrix kinds.
constexpr int kProjectionMatrix = 0;
constexpr int kModelViewMatrix = 1;
// Bytes of one feedback pixel: four 16-bit channels.
constexpr int kFeedbackPixelBytes = 8;

// Nearest filtering returns stored texels unblended, and clamping keeps coordinates outside 0 to 1
// on the edge texel instead of wrapping to the opposite side.
ekSamplerState nearestClampSampler(const ekHardwareRenderer& renderer)
{
    const ekRenderConstants& c = renderer.getRenderConstants();
    ekSamplerState sampler;
    sampler.minFilter = c.filterNearest;
    sampler.magFilter = c.filterNearest;
    sampler.wrapS = c.wrapClampToEdge;
    sampler.wrapT = c.wrapClampToEdge;
    sampler.wrapR = c.wrapClampToEdge;
    return sampler;
}

} // namespace

// The engine state is borrowed and may be null; methods that need the renderer look it up on each
// call and give up without one.
OccluderTargetOGLImp::OccluderTargetOGLImp(QBEngineState* engineState) : engineState(engineState)
{
}

OccluderTargetOGLImp::~OccluderTargetOGLImp()
{
    Clear();
}

void OccluderTargetOGLImp::SetDevice(void* /*device*/)
{
}

// Frees nothing: the target stays for the next AcquireTarget, and Clear deletes it.
void OccluderTargetOGLImp::ReleaseTarget()
{
}

// Map hands out memory of feedbackImage, so there is no mapping to undo here.
void OccluderTargetOGLImp::UnMap()
{
}

void OccluderTargetOGLImp::ViewMatrix(const float* /*matrix*/)
{
}

void OccluderTargetOGLImp::WorldMatrix(const float* /*matrix*/)
{
}

// True means that a target of exactly this size and the shader are both ready. A repeated call
// with the same size costs nothing, so it can be made before every frame.
bool OccluderTargetOGLImp::AcquireTarget(int newWidth, int newHeight)
{
    if (newWidth < 1 || newHeight < 1) {
        return false;
    }
    if (renderTarget != nullptr) {
        if (newWidth == width && newHeight == height) {
            return true;
        }
        // The size is stored before the resize is tried; if that fails, dropRenderTarget sets it
        // back to zero.
        width = newWidth;
        height = newHeight;
        if (renderTarget->resize(newWidth, newHeight)) {
            return true;
        }
        // A failed resize destroyed the texture it could not attach again: such a target is
        // never drawn into; the next call builds a whole one.
        dropRenderTarget();
        return false;
    }

    ekHardwareRenderer* renderer = engineState != nullptr ? engineState->getHardwareRenderer() : nullptr;
    if (renderer == nullptr) {
        return false;
    }
    width = newWidth;
    height = newHeight;
    renderTarget = new ekRenderTargetOGL(renderer, L"FeedBackRenderTarget", newWidth, newHeight);
    const ekSamplerState sampler = nearestClampSampler(*renderer);
    // The colour texture is added first; Map reads it back as texture 0.
    if (!renderTarget->initialize() ||
        !renderTarget->addRenderTexture(newWidth, newHeight, L"VoxelFeedBackTexture", sampler,
                                        kUsageColourOfCode, kFormatRgba16) ||
        !renderTarget->addRenderTexture(newWidth, newHeight, L"DepthStencilTexture", sampler,
                                        kUsageDepthStencil, kFormatRgba16)) {
        // Kept, a half-built target would answer the next same-size call as ready.
        dropRenderTarget();
        return false;
    }
    feedbackImage.setFormat(kFormatRgba16);
    // Binding once sets the framebuffer's draw buffers; the unbind then puts back the caller's
    // framebuffer (an unbind alone would bind the one remembered at construction, 0).
    renderTarget->bind();
    renderTarget->unbind();
    // A missing shader also drops the finished target, so the next call tries everything again
    // instead of taking the same-size shortcut without a shader.
    shader = renderer->getShader(L"Occlusion Shader");
    if (shader == nullptr) {
        dropRenderTarget();
        return false;
    }
    return true;
}

// Only resizes: unlike AcquireTarget it never creates a target, and answers false when there is
// none.
bool OccluderTargetOGLImp::updateRenderTarget(int newWidth, int newHeight)
{
    if (newWidth < 1 || newHeight < 1 || renderTarget == nullptr) {
        return false;
    }
    if (newWidth == width && newHeight == height) {
        return true;
    }
    width = newWidth;
    height = newHeight;
    return renderTarget->resize(newWidth, newHeight);
}

bool OccluderTargetOGLImp::LoadTexture(int treeIndex, int textureWidth, int textureHeight, const void* pixels)
{
    ekHardwareRenderer* renderer = engineState != nullptr ? engineState->getHardwareRenderer() : nullptr;
    if (renderer == nullptr || textureWidth < 1 || textureHeight < 1 || pixels == nullptr) {
        return false;
    }
    ekImage image;
    unsigned char* texels = image.create(kFormatGrey8, textureWidth, textureHeight, 1, 1, 1);
    if (texels == nullptr) {
        return false;
    }
    // Grey texels take one byte each and the source rows must follow each other without padding:
    // 64 by 32 reads 2048 bytes. Widening before the product keeps large sizes from overflowing
    // int.
    std::memcpy(texels, pixels,
                static_cast<std::size_t>(textureWidth) * static_cast<std::size_t>(textureHeight));

    // Loading names the texture after its image: both carry the one name.
    image.setName(L"unused");
    auto* texture = new ekHardwareTextureOGL(renderer, L"unused");
    const bool loaded = texture->loadTextureFromMemory(image, nearestClampSampler(*renderer));
    if (!loaded) {
        delete texture;
        return false;
    }
    // The slot is touched only after a successful load, so a failed one leaves the tree's earlier
    // texture in place. For a new index the map inserts a null pointer, which delete accepts; for
    // a known one the old texture is freed before it is replaced.
    ekHardwareTexture*& slot = textures[treeIndex];
    delete slot;
    slot = texture;
    return true;
}

// Needs a texture loaded for treeIndex and a shader from AcquireTarget. nearPlaneEq must point to
// four floats. On false the shader's use has not been started.
bool OccluderTargetOGLImp::SetShaderParams(int treeIndex, float pixelSize, float pointSize,
                                           float distanceNearPlane, const float* nearPlaneEq)
{
    ekHardwareTexture* texture = getTextureForTreeIndex(treeIndex);
    if (texture == nullptr || shader == nullptr || nearPlaneEq == nullptr) {
        return false;
    }
    // Uniforms belong to the program in use, so this comes before the setters. The use stays open
    // until DrawTriangles ends it.
    shader->beginUse();
    shader->setFloat("pixelSize", pixelSize);
    shader->setFloat("pointSize", pointSize);
    shader->setFloat("distanceNearPlane", distanceNearPlane);
    shader->setInt("treeIndex", treeIndex);
    shader->setVector4("nearPlaneEq",
                       QBVector4T<float>(nearPlaneEq[0], nearPlaneEq[1], nearPlaneEq[2], nearPlaneEq[3]));
    shader->setSampler("tex", texture, true);
    return true;
}

void OccluderTargetOGLImp::Begin()
{
    ekHardwareRenderer* renderer = engineState != nullptr ? engineState->getHardwareRenderer() : nullptr;
    if (width < 1 || height < 1 || renderTarget == nullptr || renderer == nullptr) {
        return;
    }
    renderTarget->bind();
    // The viewport has to match the target, whose size can differ from that of the caller's
    // framebuffer.
    renderer->setViewportParameters(0, 0, width, height);
    // Pixels that no triangle covers read back as zero in all four channels; depth starts at 1,
    // the far end of the range.
    renderer->clear(true, true, true, QBVector4T<float>(0.0f, 0.0f, 0.0f, 0.0f), 1.0f, 0);
    renderer->setDepthState(renderer->getDefaultDepthState());
    renderer->setMatrix(projection, kProjectionMatrix);
    // The matrices are passed on here only, so a setter called after Begin has no effect until the
    // next Begin. The transform is converted because setMatrix is given both kinds as
    // QBProjection.
    renderer->setMatrix(QBProjection(modelView), kModelViewMatrix);
}

void OccluderTargetOGLImp::End()
{
    if (renderTarget != nullptr) {
        renderTarget->unbind();
    }
}

void OccluderTargetOGLImp::ModelViewMatrix(const QBTransform& matrix)
{
    modelView = matrix;
}

void OccluderTargetOGLImp::ProjMatrix(const QBProjection& matrix)
{
    projection = matrix;
}

// The arrays are read per vertex: three floats from positions, two each from voxInfos and
// uvCoords. One triangle, vertexCount 3, therefore needs 9, 6 and 6 floats.
void OccluderTargetOGLImp::DrawTriangles(const float* positions, const float* voxInfos, const float* uvCoords,
                                         int vertexCount)
{
    ekHardwareRenderer* renderer = engineState != nullptr ? engineState->getHardwareRenderer() : nullptr;
    if (renderer == nullptr || shader == nullptr) {
        return;
    }
    const ekRenderConstants& c = renderer->getRenderConstants();
    const auto attribute = [&](const char* name, const float* data) {
        ekVertexAttribute record;
        // A location the program lacks (-1) becomes an index the renderer refuses, with its log line.
        record.index = static_cast<std::uint32_t>(shader->getAttributeLocation(name));
        record.componentCount = 2;
        record.componentType = c.typeFloat;
        record.strideBytes = 0;
        record.normalized = false;
        record.data = data;
        return record;
    };
    std::vector<ekVertexAttribute> attributes{attribute("uvCoords", uvCoords),
                                              attribute("voxInfo", voxInfos)};
    renderer->drawPrimitive(static_cast<int>(c.primitiveTriangleList),
                            reinterpret_cast<const QBVector3T<float>*>(positions), attributes, vertexCount);
    // Closes the use opened by SetShaderParams, so the next draw needs a new SetShaderParams call
    // even if its values are unchanged.
    shader->endUse();
}

// The returned memory belongs to feedbackImage: the caller must not free it, and must be done with
// it before the next Map or Clear. On failure the result is null and all four outputs are zero.
void* OccluderTargetOGLImp::Map(int& pitch, int& reserved, int& mappedWidth, int& mappedHeight)
{
    pitch = 0;
    reserved = 0;
    mappedWidth = 0;
    mappedHeight = 0;
    ekHardwareTexture* feedback = renderTarget != nullptr ? renderTarget->getTexture(0) : nullptr;
    if (feedback == nullptr) {
        return nullptr;
    }
    feedback->getImageData(feedbackImage);
    // An image without a single level has no pixels to return.
    if (feedbackImage.getMipMapCount() < 1) {
        return nullptr;
    }
    mappedWidth = feedbackImage.getWidth();
    mappedHeight = feedbackImage.getHeight();
    // Bytes per row, not pixels: a width of 256 gives 2048.
    pitch = mappedWidth * kFeedbackPixelBytes;
    return feedbackImage.getPixels(0);
}

// The object must have been created with new, and the caller may not touch it afterwards. The
// destructor runs Clear a second time, which finds null pointers and an empty map.
void OccluderTargetOGLImp::Delete()
{
    Clear();
    delete this;
}

void OccluderTargetOGLImp::Clear()
{
    dropRenderTarget();
    for (auto& entry : textures) {
        delete entry.second;
    }
    textures.clear();
    feedbackImage.clear();
}

// Returns to the state before the first AcquireTarget, so that the next one builds from scratch.
// The shader came from the renderer and is only forgotten, not deleted. Tree textures stay loaded.
void OccluderTargetOGLImp::dropRenderTarget()
{
    delete renderTarget;
    renderTarget = nullptr;
    shader = nullptr;
    width = 0;
    height = 0;
}

ekHardwareTexture* OccluderTargetOGLImp::getTextureForTreeIndex(int treeIndex)
{
    // find leaves the map unchanged for an unknown index, where operator[] would insert a null
    // entry.
    const auto found = textures.find(treeIndex);
    return found != textures.end() ? found->second : nullptr;
}

} // namespace Marvane::Tessaline::SDK::Engine
