/*
 * Owns the shaders, textures, render targets and materials held in a renderer's registries, counts
 * the texture units in use and manages the font that text is measured with. Objects sit in vectors
 * as raw pointers, are looked up by name or index, and are deleted by the destructor. Choosing a
 * font by description builds a handle for the other setFont overload, which selects it into the
 * memory device context and refreshes the metrics that getStringSize reads. A font should
 * therefore be set, on a valid device context, before text is measured.
 */
#include <tessaline/render/ekHardwareRenderer.h>
#include <tessaline/render/ekHardwareShader.h>
#include <tessaline/render/ekHardwareTexture.h>
#include <tessaline/render/ekMaterial.h>
#include <tessaline/render/ekRenderTarget.h>

#include <text/Gdi.h>
#include <utility/QBLog.h>

#include <algorithm>
#include <climits>
#include <string>
#include <type_traits>

namespace Marvane::Tessaline::SDK::Engine {

static_assert(std::is_same_v<HDC, Gdi::HDC>, "the exported handle is the text library's device context");

namespace {

// Until an implementation reads its context's limit: 16 is the fewest texture-image units an
// OpenGL 3 context offers to a fragment program.
constexpr int kDefaultTextureUnitLimit = 16;

// Font style flags of setFont.
constexpr unsigned int kFontBold = 1u << 0;
constexpr unsigned int kFontItalic = 1u << 1;
constexpr unsigned int kFontUnderline = 1u << 2;
constexpr unsigned int kFontStrikeOut = 1u << 4;

void logError(const std::wstring& text)
{
    QBLog::getLogFile()->addMessage(text, true);
}

// Null stands both for an index outside the registry and for a null entry inside it. Negative
// indices are refused before the cast to size_t, which would turn -1 into a huge value.
template <typename T>
T* objectAt(const std::vector<T*>& registry, int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= registry.size()) {
        return nullptr;
    }
    return registry[static_cast<std::size_t>(index)];
}

// Null entries are harmless to delete, but an object listed twice would be deleted twice, so each
// one must be registered once. Clearing afterwards leaves no dangling pointers behind.
template <typename T>
void deleteAll(std::vector<T*>& registry)
{
    for (T* object : registry) {
        delete object;
    }
    registry.clear();
}

} // namespace

ekHardwareRenderer::ekHardwareRenderer(const std::wstring& name)
    : m_name(name), m_textureUnitLimit(kDefaultTextureUnitLimit),
      m_textMetrics(std::make_unique<Gdi::TEXTMETRICW>())
{
}

// Frees only what the renderer itself holds; a material created with manage false is left to its
// caller.
ekHardwareRenderer::~ekHardwareRenderer()
{
    deleteAll(m_shaders);
    deleteAll(m_textures);
    deleteAll(m_renderTargets);
    deleteAll(m_tempTextTextures);
    m_tempTextTextureBytes = 0;
    deleteAll(m_materials);
    if (m_font != nullptr) {
        Gdi::DeleteObject(m_font);
        m_font = nullptr;
    }
    delete m_normalTexture;
    m_normalTexture = nullptr;
}

// A managed material is deleted with the renderer; with manage false the caller owns the result
// and must delete it.
ekMaterial* ekHardwareRenderer::createMaterial(const std::wstring& name, bool manage)
{
    auto* material = new ekMaterial(name);
    if (manage) {
        m_materials.push_back(material);
    }
    return material;
}

void ekHardwareRenderer::drawMultiColorString(int, int, const std::wstring&, const std::vector<std::wstring>&,
                                              const std::vector<QBVector4T<float>>&)
{
}

// Searches in registry order, so of two shaders with one name the first is found and the other is
// reachable only by index.
ekHardwareShader* ekHardwareRenderer::getShader(const std::wstring& name)
{
    const auto found = std::find_if(m_shaders.begin(), m_shaders.end(), [&](const ekHardwareShader* shader) {
        return shader != nullptr && shader->getShaderName() == name;
    });
    return found != m_shaders.end() ? *found : nullptr;
}

// Indices are not stable: removeShader closes gaps, so removing entry 1 of 4 moves entries 2 and 3
// down to 1 and 2.
ekHardwareShader* ekHardwareRenderer::getShader(int index)
{
    return objectAt(m_shaders, index);
}

int ekHardwareRenderer::shaderSize() const
{
    return static_cast<int>(m_shaders.size());
}

// Takes over the pointer: removeShader or the destructor deletes it, so the caller must not. A
// repeated name is accepted as well.
bool ekHardwareRenderer::addShader(ekHardwareShader* shader)
{
    m_shaders.push_back(shader);
    return true;
}

// The name is a copy, so it stays readable for later comparisons even when the caller's string
// belongs to a shader deleted here. Returns how many shaders were deleted, 0 for none.
int ekHardwareRenderer::removeShader(std::wstring name)
{
    int removed = 0;
    // Null entries (registration does not refuse them) are kept; they match no name.
    const auto end = std::remove_if(m_shaders.begin(), m_shaders.end(), [&](ekHardwareShader* shader) {
        if (shader == nullptr || shader->getShaderName() != name) {
            return false;
        }
        // remove_if applies the predicate exactly once to each entry, so a match is deleted once.
        // Its name has to be compared before this point.
        delete shader;
        ++removed;
        return true;
    });
    // Slots from end onward hold leftover pointers, possibly to deleted shaders, and must be cut
    // off before the registry is read again.
    m_shaders.erase(end, m_shaders.end());
    return removed;
}

ekHardwareTexture* ekHardwareRenderer::getTexture(const std::wstring& name)
{
    const auto found =
        std::find_if(m_textures.begin(), m_textures.end(), [&](const ekHardwareTexture* texture) {
            return texture != nullptr && texture->getTextureName() == name;
        });
    return found != m_textures.end() ? *found : nullptr;
}

ekHardwareTexture* ekHardwareRenderer::getTexture(int index)
{
    return objectAt(m_textures, index);
}

int ekHardwareRenderer::textureSize() const
{
    return static_cast<int>(m_textures.size());
}

int ekHardwareRenderer::renderTargetSize() const
{
    return static_cast<int>(m_renderTargets.size());
}

int ekHardwareRenderer::materialSize() const
{
    return static_cast<int>(m_materials.size());
}

ekHardwareTexture* ekHardwareRenderer::getNormalTexture()
{
    return m_normalTexture;
}

// With a limit of 16 and a count of 0, sixteen calls succeed and bring the count to 16; the next
// one logs, returns false and leaves the count alone.
bool ekHardwareRenderer::incrementActiveTextureUnit()
{
    if (m_activeTextureUnit >= m_textureUnitLimit) {
        logError(L"Error --> ekHardwareRenderer::incrementActiveTextureUnit(): expected a free texture unit "
                 L"below " +
                 std::to_wstring(m_textureUnitLimit) + L", got " + std::to_wstring(m_activeTextureUnit));
        return false;
    }
    ++m_activeTextureUnit;
    return true;
}

// Undoes one increment; an unmatched call is refused so that the count cannot go below 0.
bool ekHardwareRenderer::decrementActiveTextureUnit()
{
    if (m_activeTextureUnit <= 0) {
        logError(L"Error --> ekHardwareRenderer::decrementActiveTextureUnit(): expected a bound texture "
                 L"unit, got 0");
        return false;
    }
    --m_activeTextureUnit;
    return true;
}

int ekHardwareRenderer::getTextureUnit() const
{
    return m_activeTextureUnit;
}

int ekHardwareRenderer::getTextureUnitLimit() const
{
    return m_textureUnitLimit;
}

// A negative limit becomes 0, which makes each increment fail. Lowering the limit below the
// current count keeps that count; increments are then refused until enough decrements follow.
void ekHardwareRenderer::setTextureUnitLimit(int limit)
{
    m_textureUnitLimit = std::max(limit, 0);
}

const std::wstring& ekHardwareRenderer::getRenderName() const
{
    return m_name;
}

int ekHardwareRenderer::getRenderType() const
{
    return m_renderType;
}

bool ekHardwareRenderer::isInitialized() const
{
    return m_initialized;
}

// Returns a reference to the renderer's own member, as the state getters below do: it follows
// later changes and must not outlive the renderer.
const ekRenderConstants& ekHardwareRenderer::getRenderConstants() const
{
    return m_renderConstants;
}

const ekSamplerState& ekHardwareRenderer::getDefaultSamplerState() const
{
    return m_defaultSamplerState;
}

const ekDepthState& ekHardwareRenderer::getDefaultDepthState() const
{
    return m_defaultDepthState;
}

const ekBlendState& ekHardwareRenderer::getDefaultBlendState() const
{
    return m_defaultBlendState;
}

const ekRasterizerState& ekHardwareRenderer::getDefaultRasterState() const
{
    return m_defaultRasterizerState;
}

const ekSamplerState& ekHardwareRenderer::getCurrrentSamplerState() const
{
    return m_currentSamplerState;
}

const ekDepthState& ekHardwareRenderer::getCurrentDepthState() const
{
    return m_currentDepthState;
}

const ekBlendState& ekHardwareRenderer::getCurrentBlendState() const
{
    return m_currentBlendState;
}

const ekRasterizerState& ekHardwareRenderer::getCurrentRasterState() const
{
    return m_currentRasterizerState;
}

// A request equal to the stored description returns at once, without creating a handle. Otherwise
// the new handle goes to the overload below, which takes ownership of it.
void ekHardwareRenderer::setFont(const std::wstring& family, int size, unsigned int flags)
{
    if (family == m_fontDescription.family && size == m_fontDescription.size &&
        flags == m_fontDescription.flags) {
        return;
    }
    m_fontDescription = ekFontDescription{family, size, flags};

    Gdi::LOGFONTW description{};
    description.lfHeight = size;
    description.lfWidth = 0;
    description.lfEscapement = 0;
    description.lfOrientation = 0;
    description.lfWeight = (flags & kFontBold) != 0 ? Gdi::FW_BOLD : Gdi::FW_NORMAL;
    description.lfItalic = (flags & kFontItalic) != 0 ? 1 : 0;
    description.lfUnderline = (flags & kFontUnderline) != 0 ? 1 : 0;
    description.lfStrikeOut = (flags & kFontStrikeOut) != 0 ? 1 : 0;
    description.lfCharSet = 0;
    description.lfOutPrecision = 0;
    description.lfClipPrecision = 0;
    description.lfQuality = 2;
    description.lfPitchAndFamily = 0;
    // At most LF_FACESIZE - 1 characters, always terminated (the rest of the array is zero).
    const std::size_t faceLength = std::min<std::size_t>(family.size(), Gdi::LF_FACESIZE - 1);
    std::copy_n(family.begin(), faceLength, description.lfFaceName);

    Gdi::HFONT font = Gdi::CreateFontIndirectW(&description);
    if (font == nullptr) {
        logError(L"Error --> ekHardwareRenderer::setFont()");
    }
    setFont(font);
}

// Takes ownership of the handle whether or not the selection succeeds. The new font is selected
// before the old one is deleted, because GDI fonts must not be deleted while selected into a
// device context.
void ekHardwareRenderer::setFont(Gdi::HFONT font)
{
    if (Gdi::SelectObject(m_memoryDeviceContext, font) == nullptr) {
        logError(L"Error --> ekHardwareRenderer::setFont() SelectObject ");
        // The previous font is still selected (and so still the current one); the new font, which
        // nothing holds, is released rather than leaked.
        if (font != nullptr) {
            Gdi::DeleteObject(font);
        }
    } else {
        if (m_font != nullptr) {
            Gdi::DeleteObject(m_font);
        }
        m_font = font;
    }
    // Runs after success and failure alike, so that the metrics describe whichever font is now
    // selected.
    if (Gdi::GetTextMetricsW(m_memoryDeviceContext, m_textMetrics.get()) == 0) {
        logError(L"Error --> ekHardwareRenderer::setFont() GetTextMetrics ");
    }
}

// The overhang is extra width GDI may give synthesised fonts, and it is added once for the whole
// string: an extent of 40 x 16 with an overhang of 1 gives (41, 16). A failure is logged and gives
// a default vector.
QBVector2T<float> ekHardwareRenderer::getStringSize(const std::wstring& text)
{
    Gdi::SIZE extent{};
    if (text.size() > static_cast<std::size_t>(INT_MAX) ||
        Gdi::GetTextExtentPoint32W(m_memoryDeviceContext, text.c_str(), static_cast<int>(text.size()),
                                   &extent) == 0) {
        logError(L"Error --> ekHardwareRenderer::getStringSize()");
        return QBVector2T<float>();
    }
    return QBVector2T<float>(static_cast<float>(extent.cx + m_textMetrics->tmOverhang),
                             static_cast<float>(extent.cy));
}

const ekFontDescription& ekHardwareRenderer::getFontDescription() const
{
    return m_fontDescription;
}

int ekHardwareRenderer::getTempTextTextureCount() const
{
    return static_cast<int>(m_tempTextTextures.size());
}

int ekHardwareRenderer::getTempTextTextureBytes() const
{
    return m_tempTextTextureBytes;
}

Gdi::HFONT ekHardwareRenderer::getFontHandle() const
{
    return m_font;
}

const Gdi::TEXTMETRICW& ekHardwareRenderer::getTextMetrics() const
{
    return *m_textMetrics;
}

} // namespace Marvane::Tessaline::SDK::Engine
