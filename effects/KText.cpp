#include "effects/internal/TextureUpload.h"
#include "render/gl/GL.h"
#include <tessaline/effects/KText.h>

#include <text/Gdi.h>
#include <utility/QBLog.h>
#include <utility/QBStringUtils.h>

#include <algorithm>
#include <climits>
#include <cwchar>
#include <new>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

// The metrics answered while none could be stored.
const Gdi::TEXTMETRICW kNoMetrics{};

// PROOF_QUALITY: the text library always antialiases, but the request is kept as asked.
constexpr Gdi::BYTE kProofQuality = 2;

void logLine(const wchar_t* text)
{
    QBLog::getLogFile()->addMessage(text, true);
}

// The text's extent in the context's font; false for a text whose length does not fit the
// library's count.
bool measure(HDC context, const std::wstring& text, Gdi::SIZE& extent)
{
    if (text.size() > static_cast<std::size_t>(INT_MAX)) {
        return false;
    }
    return Gdi::GetTextExtentPoint32W(context, text.c_str(), static_cast<int>(text.size()), &extent) != 0;
}

} // namespace

KText::KText(HDC deviceContext) : m_memoryContext(Gdi::CreateCompatibleDC(deviceContext))
{
    if (m_memoryContext == nullptr) {
        // Every later call fails and logs its own line; this one says why.
        logLine(
            L"Error --> KText::KText(): expected a device context, got a handle the text library does not "
            L"know; no text can be drawn");
    }
    try {
        m_textMetrics = std::make_unique<Gdi::TEXTMETRICW>();
    } catch (const std::bad_alloc&) {
        logLine(L"Error --> KText::KText(): out of memory for the text metrics");
    }
}

KText::~KText()
{
    // The context first: a font still selected into it cannot be deleted.
    Gdi::DeleteDC(m_memoryContext);
    if (m_font != nullptr) {
        Gdi::DeleteObject(m_font);
    }
}

bool KText::setFont(const std::wstring& family, int height, bool bold)
{
    Gdi::LOGFONTW description{};
    description.lfHeight = height;
    description.lfWeight = bold ? Gdi::FW_BOLD : Gdi::FW_NORMAL;
    description.lfQuality = kProofQuality;
    // The face-name field holds 31 characters and the terminator.
    const std::size_t length = std::min<std::size_t>(family.size(), Gdi::LF_FACESIZE - 1);
    std::wmemcpy(description.lfFaceName, family.data(), length);
    description.lfFaceName[length] = L'\0';

    const Gdi::HFONT font = Gdi::CreateFontIndirectW(&description);
    if (font == nullptr) {
        logLine(L"Error --> ekHardwareRenderer::setFont()");
    }
    return setFont(font);
}

bool KText::setFont(Gdi::HFONT font)
{
    const Gdi::HGDIOBJ replaced = Gdi::SelectObject(m_memoryContext, font);
    if (replaced == nullptr) {
        logLine(L"Error --> ekHardwareRenderer::setFont() SelectObject ");
        // Owned from the call on: a font that could not be selected is not kept, so the one
        // still selected stays current and nothing leaks.
        if (font != nullptr) {
            Gdi::DeleteObject(font);
        }
        return false;
    }
    if (m_font != nullptr && m_font != font) {
        Gdi::DeleteObject(m_font);
    }
    m_font = font;
    if (m_textMetrics == nullptr || Gdi::GetTextMetricsW(m_memoryContext, m_textMetrics.get()) == 0) {
        logLine(L"Error --> ekHardwareRenderer::setFont() GetTextMetrics ");
        return false;
    }
    return true;
}

bool KText::getStringSize(const std::wstring& text, int& width, int& height)
{
    Gdi::SIZE extent{};
    if (!measure(m_memoryContext, text, extent)) {
        logLine(L"Error --> ekHardwareRenderer::getStringSize()");
        width = 0;
        height = 0;
        return false;
    }
    width = extent.cx + getTextMetrics().tmOverhang;
    height = extent.cy;
    return true;
}

unsigned int KText::drawStringToTexture(const std::wstring& text)
{
    int width = 0;
    int height = 0;
    if (!getStringSize(text, width, height)) {
        return 0;
    }

    // A bottom-up 32-bit DIB whose pixel words are blue, green, red, 0 from the lowest byte.
    Gdi::BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(Gdi::BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = Gdi::BI_BITFIELDS;
    info.bmiColors[0] = 0xFF0000;
    info.bmiColors[1] = 0x00FF00;
    info.bmiColors[2] = 0x0000FF;
    void* pixels = nullptr;
    const Gdi::HBITMAP bitmap =
        Gdi::CreateDIBSection(m_memoryContext, &info, Gdi::DIB_RGB_COLORS, &pixels, nullptr, 0);
    if (bitmap == nullptr) {
        logLine(L"Error -> drawString() Cannot Create DIB Section");
    }
    const Gdi::HGDIOBJ previousBitmap = Gdi::SelectObject(m_memoryContext, bitmap);
    if (previousBitmap == nullptr) {
        logLine(L"Error -> drawString() SelectObject Failed");
    }

    Gdi::SetBkColor(m_memoryContext, Gdi::RGB(0, 0, 0));
    Gdi::SetTextColor(m_memoryContext, 0xFFFFFF);
    Gdi::SetBkMode(m_memoryContext, Gdi::OPAQUE);
    const Gdi::RECT all{0, 0, width, height};
    Gdi::FillRect(m_memoryContext, &all, static_cast<Gdi::HBRUSH>(Gdi::GetStockObject(Gdi::BLACK_BRUSH)));
    if (Gdi::TextOutW(m_memoryContext, 0, 0, text.c_str(), static_cast<int>(text.size())) == 0) {
        logLine(L"Error -> drawString() TextOut Failed");
    }

    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    if (width > largest || height > largest) {
        // An image the context cannot hold would only leave an OpenGL error behind.
        QBLog::getLogFile()->addMessage(
            QBStringUtils::format(
                L"Error --> KText::drawStringToTexture(): expected a text of at most %d x %d "
                L"pixels, got %d x %d; the texture has no image",
                largest, largest, width, height),
            true);
    } else {
        const DefaultUnpackScope unpack;
        // The DIB's bytes (blue, green, red, 0) read as red, green, blue, alpha: white text on
        // black is the same grey in every colour channel, with alpha 0.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     bitmap != nullptr ? pixels : nullptr);
    }
    glBindTexture(GL_TEXTURE_2D, 0);

    if (previousBitmap != nullptr) {
        Gdi::SelectObject(m_memoryContext, previousBitmap);
    }
    if (bitmap != nullptr) {
        Gdi::DeleteObject(bitmap);
    }
    return texture;
}

Gdi::HFONT KText::getFontHandle() const
{
    return m_font;
}

const Gdi::TEXTMETRICW& KText::getTextMetrics() const
{
    return m_textMetrics != nullptr ? *m_textMetrics : kNoMetrics;
}

} // namespace Marvane::Tessaline::SDK::Engine
