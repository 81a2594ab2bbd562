// Set-up of the pano board: meshes, icon textures, the tooltip, placement. The drawing steps are
// in KMirrorBallPanoBoardDrawing.cpp.

#include "effects/internal/GLObjectRelease.h"
#include "effects/internal/MirrorBallMesh.h"
#include "effects/internal/PanoBoardLayout.h"
#include "effects/internal/TextureUpload.h"
#include "render/gl/GL.h"
#include <tessaline/core/ekSkinSet.h>
#include <tessaline/effects/KMirrorBallPanoBoard.h>
#include <tessaline/effects/KText.h>

#include <utility/QBLog.h>
#include <utility/QBStringUtils.h>

#include <climits>
#include <cstdint>
#include <new>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

// Shared by the name renderer and the tooltip renderer, so both texts come out in the same size.
constexpr int kFontHeight = 16;

// A new buffer at `target` holding the bytes; nothing left bound; false when the upload left an
// OpenGL error.
bool uploadBuffer(unsigned int& buffer, GLenum target, const void* data, GLsizeiptr byteCount)
{
    glGenBuffers(1, &buffer);
    glBindBuffer(target, buffer);
    // GL_STATIC_DRAW fits because the meshes are uploaded once and then only drawn; size and place
    // come from matrices.
    glBufferData(target, byteCount, data, GL_STATIC_DRAW);
    // glBufferData returns nothing, so running out of video memory can only be seen through the
    // error flag.
    const bool uploaded = glGetError() == GL_NO_ERROR;
    glBindBuffer(target, 0);
    return uploaded;
}

// A vertex array of the buffer's positions (3 floats at 0) and, when textured, its
// texture coordinates (at 12), with the index buffer recorded; nothing left bound.
void recordVertexArray(unsigned int& vertexArray, unsigned int vertexBuffer, unsigned int indexBuffer,
                       int stride, bool textured)
{
    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    // The pointer call also records the buffer bound to GL_ARRAY_BUFFER, which is why that buffer
    // is bound first and may be unbound afterwards.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(std::uintptr_t{0}));
    glEnableVertexAttribArray(0);
    if (textured) {
        // Three floats of 4 bytes come first, so the texture coordinates start at byte 12.
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<const void*>(std::uintptr_t{12}));
        glEnableVertexAttribArray(1);
    }
    // The element buffer binding is part of the vertex array's state, so it is made while the
    // array is bound.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
    // The vertex array has to be released before the index buffer; unbinding the index buffer
    // first would record "no indices" in the array.
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void logError(const std::wstring& text)
{
    QBLog::getLogFile()->addMessage(text, true);
}

} // namespace

KMirrorBallPanoBoard::KMirrorBallPanoBoard() = default;

KMirrorBallPanoBoard::~KMirrorBallPanoBoard()
{
    // The releases are OpenGL calls, so the context that owns these objects must be current when
    // the board is destroyed.
    deleteMeshes();
    deleteTexture(m_tooltipTexture);
    deleteTexture(m_scanLocationTexture);
    deleteTexture(m_virtualScanLocationTexture);
    m_tooltipText.reset();
    m_text.reset();
    deleteFBO();
}

void KMirrorBallPanoBoard::setDC(HDC deviceContext)
{
    m_deviceContext = deviceContext;
}

void KMirrorBallPanoBoard::setEffectManager(KEffectManager* effectManager)
{
    m_effectManager = effectManager;
}

// Needs a current OpenGL context and the device context from setDC(), which the text renderer is
// built on. The results of the build steps are not passed on; draw() checks for the vertex arrays
// and the text renderer itself.
void KMirrorBallPanoBoard::init()
{
    // Lets init() run again without leaking the buffers of the previous run.
    deleteMeshes();
    buildFrameGeometry();
    buildPanoGeometry();
    buildScanLocationIconGeometry();
    initFBO();
    try {
        auto text = std::make_unique<KText>(m_deviceContext);
        text->setFont(ekSkinSet::instance().fontFamily(), kFontHeight, true);
        // Handed over only once the font is set, so a failed allocation leaves m_text as it was.
        m_text = std::move(text);
    } catch (const std::bad_alloc&) {
        logError(L"Error --> KMirrorBallPanoBoard::init(): out of memory for the text renderer");
    }
}

void KMirrorBallPanoBoard::initFBO()
{
    // Keeps an existing framebuffer, so a repeated init() does not create a second one. The pick
    // texture is attached later, for each draw.
    if (m_framebuffer == 0) {
        glGenFramebuffers(1, &m_framebuffer);
    }
}

void KMirrorBallPanoBoard::deleteFBO()
{
    if (m_framebuffer != 0) {
        glDeleteFramebuffers(1, &m_framebuffer);
        m_framebuffer = 0;
    }
}

void KMirrorBallPanoBoard::setOrtho(int width, int height)
{
    // A size below 1 x 1, as a minimised window can give, keeps the old matrix but makes draw()
    // skip the board until a valid size arrives.
    m_orthoValid = width >= 1 && height >= 1;
    if (m_orthoValid) {
        m_ortho = PanoBoardLayout::ortho(width, height);
    }
}

void KMirrorBallPanoBoard::setTranslation(const QBVector3T<double>& position, double verticalOffset)
{
    m_boardTranslation = PanoBoardLayout::boardTranslation(position, verticalOffset);
}

void KMirrorBallPanoBoard::createScanLocationTexture(int width, int height, void* pixels)
{
    createIconTexture(m_scanLocationTexture, width, height, pixels, L"createScanLocationTexture");
}

void KMirrorBallPanoBoard::createVirtualScanLocationTexture(int width, int height, void* pixels)
{
    createIconTexture(m_virtualScanLocationTexture, width, height, pixels,
                      L"createVirtualScanLocationTexture");
}

// Replaces the icon texture in `field`, one of the two icon members. All checks come before the
// old texture is deleted, so a refused image leaves the present icon in place. `caller` only names
// the public method in the log.
void KMirrorBallPanoBoard::createIconTexture(unsigned int& field, int width, int height, const void* pixels,
                                             const wchar_t* caller)
{
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    if (pixels == nullptr || width < 1 || height < 1 || width > largest || height > largest ||
        std::int64_t{width} * height * 4 > INT_MAX) {
        logError(QBStringUtils::format(
            L"Error --> KMirrorBallPanoBoard::%ls(): expected an image of 1 x 1 to %d x "
            L"%d pixels, got %d x %d%ls; the icon is unchanged",
            caller, largest, largest, width, height, pixels == nullptr ? L" without pixels" : L""));
        return;
    }
    deleteTexture(field);
    glGenTextures(1, &field);
    glBindTexture(GL_TEXTURE_2D, field);
    // Only level 0 is uploaded. The default minifying filter expects mipmaps, and without them the
    // texture would count as incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    {
        // Limited to this block, so the pixel unpack settings in force around it apply again once
        // the upload is done.
        const DefaultUnpackScope unpack;
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}

void KMirrorBallPanoBoard::setTooltipString(const std::wstring& text)
{
    // The old text, texture and size go first, so a failure below leaves no tooltip instead of a
    // stale one.
    m_tooltipText.reset();
    deleteTexture(m_tooltipTexture);
    m_tooltipWidth = 0;
    m_tooltipHeight = 0;
    try {
        m_tooltipText = std::make_unique<std::wstring>(text);
    } catch (const std::bad_alloc&) {
        logError(L"Error --> KMirrorBallPanoBoard::setTooltipString(): out of memory for the text");
        return;
    }
    buildTooolTipGeometry();
}

// Measures m_tooltipText and renders it to a texture; the text must be set, as it is dereferenced
// without a check. A renderer of its own is used, so a tooltip can be set before init() has made
// m_text.
bool KMirrorBallPanoBoard::buildTooolTipGeometry()
{
    std::unique_ptr<KText> text;
    try {
        text = std::make_unique<KText>(m_deviceContext);
    } catch (const std::bad_alloc&) {
        logError(
            L"Error --> KMirrorBallPanoBoard::buildTooolTipGeometry(): out of memory for the text renderer");
        return false;
    }
    text->setFont(ekSkinSet::instance().fontFamily(), kFontHeight, true);
    text->getStringSize(*m_tooltipText, m_tooltipWidth, m_tooltipHeight);
    // The tooltip is drawn on the unit quad, so the scale is its size in pixels: a text of 80 x 16
    // spans -40 to 40 and -8 to 8 before it is moved.
    m_tooltipScale = QBRotationMatrix::scaling(
        {static_cast<double>(m_tooltipWidth), static_cast<double>(m_tooltipHeight), 1.0});
    m_tooltipTranslation =
        QBTransform::makeTranslation(PanoBoardLayout::tooltipOffset(m_tooltipWidth, m_tooltipHeight));
    m_tooltipTexture = text->drawStringToTexture(*m_tooltipText);
    return true;
}

bool KMirrorBallPanoBoard::buildFrameGeometry()
{
    if (!createFrameVB() || !createFrameIB()) {
        return false;
    }
    // Positions only: 3 floats make a stride of 12 bytes.
    recordVertexArray(m_frameVertexArray, m_frameVertexBuffer, m_frameIndexBuffer, 12, false);
    if (glGetError() != GL_NO_ERROR) {
        return false;
    }
    m_frameScale =
        QBRotationMatrix::scaling({PanoBoardLayout::kFrameWidth, PanoBoardLayout::kFrameHeight, 1.0});
    return true;
}

bool KMirrorBallPanoBoard::buildPanoGeometry()
{
    if (!createPanoVB() || !createPanoIB()) {
        return false;
    }
    // Each vertex is 3 position floats and 2 texture floats, 5 x 4 = 20 bytes, which MBVertex must
    // match.
    recordVertexArray(m_panoVertexArray, m_panoVertexBuffer, m_panoIndexBuffer, 20, true);
    if (glGetError() != GL_NO_ERROR) {
        return false;
    }
    m_panoScale = QBRotationMatrix::scaling({PanoBoardLayout::kPanoWidth, PanoBoardLayout::kPanoHeight, 1.0});
    return true;
}

// The icon has no buffers of its own. It is drawn with the panorama quad, so only a scale and an
// offset from the board's position are needed.
bool KMirrorBallPanoBoard::buildScanLocationIconGeometry()
{
    m_iconScale = QBRotationMatrix::scaling({PanoBoardLayout::kIconSize, PanoBoardLayout::kIconSize, 1.0});
    m_iconTranslation = QBTransform::makeTranslation({PanoBoardLayout::kIconX, PanoBoardLayout::kIconY, 0.0});
    return true;
}

bool KMirrorBallPanoBoard::createFrameVB()
{
    return uploadBuffer(m_frameVertexBuffer, GL_ARRAY_BUFFER, PanoBoardLayout::kFramePositions,
                        sizeof PanoBoardLayout::kFramePositions);
}

bool KMirrorBallPanoBoard::createFrameIB()
{
    return uploadBuffer(m_frameIndexBuffer, GL_ELEMENT_ARRAY_BUFFER, PanoBoardLayout::kFrameIndices,
                        sizeof PanoBoardLayout::kFrameIndices);
}

bool KMirrorBallPanoBoard::createPanoVB()
{
    // The panorama quad: the unit rectangle, texture (0, 0) at its top-left corner in board
    // coordinates (y down).
    const MBVertex vertices[4] = {
        {{-0.5f, -0.5f, 0.0f}, {0.0f, 0.0f}},
        {{0.5f, -0.5f, 0.0f}, {1.0f, 0.0f}},
        {{0.5f, 0.5f, 0.0f}, {1.0f, 1.0f}},
        {{-0.5f, 0.5f, 0.0f}, {0.0f, 1.0f}},
    };
    return uploadBuffer(m_panoVertexBuffer, GL_ARRAY_BUFFER, vertices, sizeof vertices);
}

bool KMirrorBallPanoBoard::createPanoIB()
{
    // Two triangles over the four corners, 6 indices; the drawing steps that use this quad pass
    // that count.
    return uploadBuffer(m_panoIndexBuffer, GL_ELEMENT_ARRAY_BUFFER, MirrorBallMesh::kQuadIndices,
                        sizeof MirrorBallMesh::kQuadIndices);
}

void KMirrorBallPanoBoard::deleteMeshes()
{
    // Covers only the two meshes; textures, text renderer and framebuffer outlive a rebuild by
    // init().
    deleteVertexArray(m_frameVertexArray);
    deleteBuffer(m_frameVertexBuffer);
    deleteBuffer(m_frameIndexBuffer);
    deleteVertexArray(m_panoVertexArray);
    deleteBuffer(m_panoVertexBuffer);
    deleteBuffer(m_panoIndexBuffer);
}

} // namespace Marvane::Tessaline::SDK::Engine
