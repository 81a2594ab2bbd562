// The colour ramp: construction and copying, name and type, and the baked texture. Nodes, labels,
// ranges and persistence are in the ekColorRamp*.cpp files beside this one.

#include "effects/internal/ColorRampCommon.h"
#include <tessaline/effects/ekColorRamp.h>

#include <utility/QBLog.h>
#include <utility/QBStringUtils.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

using ColorRampCommon::componentByte;
using ColorRampCommon::kMaxColorNodes;
using ColorRampCommon::kMaxRampWidth;
using ColorRampCommon::logError;
using ColorRampCommon::settings;
using ColorRampCommon::truncateToInt32;

// At this width every band of the baked texture is flat.
constexpr int kFlatBandWidth = 512;

} // namespace

ekColorRamp::ekColorRamp(const std::wstring& name) : m_name(name)
{
    ekColorRampSettings& shared = settings();
    shared.labelRounding = 1;
    shared.rampWidth = kMaxRampWidth;
    m_rampType = 1;
    // Without nodes the bake is black whatever the record holds, so one bake after the width is
    // set stands for the bakes after the width and after the type.
    update();
    shared.isFixedStyle = true;
    shared.isElevationMode = true;
    shared.intensityRangeStart = 0.0;
    shared.intensityRangeEnd = 100.0;
    shared.elevationRangeStart = 0.0;
    shared.elevationRangeEnd = 300.0;
    shared.outRangePointDisplayMode = OUT_RANGE_POINT_DISPLAY_RAMP_COLOR;
}

// The copy bakes a texture of its own from the copied nodes (the shared record may have changed
// since the other ramp's last bake).
ekColorRamp::ekColorRamp(const ekColorRamp& other)
    : m_rangeMinMaxDirty(other.m_rangeMinMaxDirty), m_rangeRelative(other.m_rangeRelative),
      m_selectionStart(other.m_selectionStart), m_selectionEnd(other.m_selectionEnd),
      m_rampType(other.m_rampType), m_repeatHeight(other.m_repeatHeight)
{
    try {
        m_colorNodes.reserve(std::min<std::size_t>(other.m_colorNodes.size(), kMaxColorNodes));
        for (const ekColorRampIndex& node : other.m_colorNodes) {
            if (static_cast<int>(m_colorNodes.size()) >= kMaxColorNodes) {
                break;
            }
            m_colorNodes.push_back(node);
        }
        m_name = other.m_name;
    } catch (const std::bad_alloc&) {
        logError(L"ekColorRamp::ekColorRamp(): out of memory; the copy lacks nodes or the name");
    }
    update();
    if (settings().rampWidth == 0) {
        settings().rampWidth = kMaxRampWidth;
        update();
    }
}

// Built whole before anything is replaced, so a failed allocation leaves this ramp as it was.
ekColorRamp& ekColorRamp::operator=(const ekColorRamp& other)
{
    if (this == &other) {
        return *this;
    }
    try {
        std::wstring name = other.m_name;
        std::vector<ekColorRampIndex> nodes = other.m_colorNodes;
        std::vector<unsigned char> texture = other.m_textureData;
        m_name.swap(name);
        m_colorNodes.swap(nodes);
        m_textureData.swap(texture);
    } catch (const std::bad_alloc&) {
        logError(L"ekColorRamp::operator=(): out of memory; the colour ramp was not assigned");
        return *this;
    }
    m_rangeMinMaxDirty = other.m_rangeMinMaxDirty;
    m_rangeRelative = other.m_rangeRelative;
    m_selectionStart = other.m_selectionStart;
    m_selectionEnd = other.m_selectionEnd;
    m_rampType = other.m_rampType;
    m_repeatHeight = other.m_repeatHeight;
    return *this;
}

ekColorRamp::~ekColorRamp() = default;

void ekColorRamp::setName(const std::wstring& name)
{
    m_name = name;
}

const std::wstring& ekColorRamp::getName() const
{
    return m_name;
}

int ekColorRamp::getRampType() const
{
    return m_rampType;
}

int ekColorRamp::getRampWidth() const
{
    return settings().rampWidth;
}

int ekColorRamp::getMaxRampWidth()
{
    return kMaxRampWidth;
}

void ekColorRamp::setRampWidth(int w)
{
    if (w < 0 || w > kMaxRampWidth) {
        QBLog::getLogFile()->addMessage(
            QBStringUtils::format(
                L"Error --> ekColorRamp::setRampWidth(): expected a width from 0 to %d, got %d",
                kMaxRampWidth, w),
            true);
        return;
    }
    const int width = w == 0 ? kMaxRampWidth : w;
    if (width == settings().rampWidth) {
        return;
    }
    try {
        std::vector<unsigned char> texture(static_cast<std::size_t>(width) * 3, 0);
        m_textureData.swap(texture);
    } catch (const std::bad_alloc&) {
        logError(L"ekColorRamp::setRampWidth(): out of memory; the width and the texture are unchanged");
        return;
    }
    settings().rampWidth = width;
    update();
}

bool ekColorRamp::isSmoothRamp() const
{
    return getRampWidth() == kMaxRampWidth;
}

void ekColorRamp::setRampType(int type)
{
    m_rampType = type;
    update();
}

// The texture is one row of W texels. The current mode's range occupies texels startIdx to endIdx:
// in elevation mode the elevation pair measured on the scale rangeMin (texel 0) to rangeMax
// (texel W - 1), in intensity mode the intensity pair in percent of the row. A node at position p
// sits at texel (1 - p) x (endIdx - startIdx) + startIdx, so position 1 lands on startIdx and
// position 0 on endIdx. Each pair of neighbouring nodes blends linearly between their texels (or
// is flat, in the higher node's colour, when the lower node is solid or W is 512); texels beyond
// the outermost nodes take the colour of the nearer end node. Nodes are expected in ascending
// position; a pair whose texels come in the wrong order writes nothing.
void ekColorRamp::update()
{
    const ekColorRampSettings& shared = settings();
    const int width = shared.rampWidth;
    if (width < 2) {
        return;
    }
    const std::int64_t last = width - 1;

    std::vector<unsigned char> baked;
    try {
        baked.assign(static_cast<std::size_t>(width) * 3, 0);
    } catch (const std::bad_alloc&) {
        logError(L"ekColorRamp::update(): out of memory; the colour ramp keeps its previous texture");
        return;
    }
    if (m_colorNodes.empty()) {
        m_textureData.swap(baked);
        return;
    }

    // Truncated toward zero in double precision; a range of zero height (or a NaN) saturates
    // instead of being undefined, and the loops below stay inside the row whatever the span.
    std::int32_t startIdx = 0;
    std::int32_t endIdx = 0;
    if (shared.isElevationMode) {
        const double heightSpan = shared.rangeMax - shared.rangeMin;
        startIdx = truncateToInt32((shared.elevationRangeStart - shared.rangeMin) *
                                   static_cast<double>(last) / heightSpan);
        endIdx = truncateToInt32((shared.elevationRangeEnd - shared.rangeMin) * static_cast<double>(last) /
                                 heightSpan);
    } else {
        startIdx = truncateToInt32(static_cast<double>(last) * shared.intensityRangeStart / 100.0);
        endIdx = truncateToInt32(static_cast<double>(last) * shared.intensityRangeEnd / 100.0);
    }
    // In single precision, truncated toward zero.
    const float texelSpan = static_cast<float>(std::int64_t{endIdx} - startIdx);
    const auto texelOf = [&](float position) -> std::int64_t {
        return truncateToInt32((1.0f - position) * texelSpan + static_cast<float>(startIdx));
    };
    const auto put = [&](std::int64_t i, float r, float g, float b) {
        if (i < 0 || i > last) {
            return;
        }
        unsigned char* texel = &baked[static_cast<std::size_t>(i) * 3];
        texel[0] = componentByte(r);
        texel[1] = componentByte(g);
        texel[2] = componentByte(b);
    };
    const auto putNode = [&](std::int64_t i, const ekColorRampIndex& node) {
        put(i, node.r, node.g, node.b);
    };

    const ekColorRampIndex& lowNode = m_colorNodes.front();
    const ekColorRampIndex& highNode = m_colorNodes.back();
    const std::int64_t highTexel = texelOf(highNode.position);
    const std::int64_t lowTexel = texelOf(lowNode.position);

    // Texels that the steps below leave unwritten: below the highest node's texel its colour,
    // above the lowest node's texel that one's; a gap between them (only unsorted nodes leave
    // one) takes the nearer of the two.
    for (std::int64_t i = 0; i <= last; ++i) {
        if (i < highTexel) {
            putNode(i, highNode);
        } else if (i > lowTexel) {
            putNode(i, lowNode);
        } else {
            putNode(i, i - highTexel <= lowTexel - i ? highNode : lowNode);
        }
    }

    // Below the range: the highest node's colour.
    if (startIdx > 0) {
        for (std::int64_t i = 0; i <= std::min<std::int64_t>(startIdx, last); ++i) {
            putNode(i, highNode);
        }
    }

    // Node k and the next lower node k - 1 span texels a to b. Only the part inside the row is
    // visited; t is still measured over the whole span.
    for (std::size_t k = m_colorNodes.size() - 1; k >= 1; --k) {
        const ekColorRampIndex& upper = m_colorNodes[k];
        const ekColorRampIndex& lower = m_colorNodes[k - 1];
        const std::int64_t a = texelOf(upper.position);
        const std::int64_t b = texelOf(lower.position);
        if (a > b) {
            continue;
        }
        const bool flat = lower.solid || width == kFlatBandWidth;
        for (std::int64_t i = std::max<std::int64_t>(a, 0); i <= std::min(b, last); ++i) {
            if (flat || b == a) {
                putNode(i, upper);
                continue;
            }
            const float t = static_cast<float>(i - a) / static_cast<float>(b - a);
            if (t <= 0.0f) {
                putNode(i, upper);
            } else if (t >= 1.0f) {
                putNode(i, lower);
            } else {
                put(i, upper.r + (lower.r - upper.r) * t, upper.g + (lower.g - upper.g) * t,
                    upper.b + (lower.b - upper.b) * t);
            }
        }
    }

    // Above the range: the lowest node's colour.
    if (endIdx < last) {
        for (std::int64_t i = std::max<std::int64_t>(endIdx, 0); i <= last; ++i) {
            putNode(i, lowNode);
        }
    }

    m_textureData.swap(baked);
}

unsigned char* ekColorRamp::getTextureData()
{
    return m_textureData.data();
}

bool ekColorRamp::getColorAt(int i, unsigned char& r, unsigned char& g, unsigned char& b) const
{
    // Another ramp may have changed the shared width since this texture was baked.
    const bool inside =
        i >= 0 && i < settings().rampWidth && static_cast<std::size_t>(i) < m_textureData.size() / 3;
    if (!inside) {
        r = g = b = 0;
        return false;
    }
    const unsigned char* texel = &m_textureData[static_cast<std::size_t>(i) * 3];
    r = texel[0];
    g = texel[1];
    b = texel[2];
    return true;
}

QBVector3T<float> ekColorRamp::getColorAt(float t) const
{
    if (m_colorNodes.empty()) {
        return {};
    }
    const ekColorRampIndex& first = m_colorNodes.front();
    const ekColorRampIndex& last = m_colorNodes.back();
    if (m_colorNodes.size() == 1 || t <= first.position) {
        return {first.r, first.g, first.b};
    }
    if (t >= last.position) {
        return {last.r, last.g, last.b};
    }
    // The texel at t from the start of the row (not reversed as the bake places nodes). A NaN t
    // names no texel.
    unsigned char r = 0;
    unsigned char g = 0;
    unsigned char b = 0;
    if (std::isnan(t) || !getColorAt(truncateToInt32(static_cast<float>(getRampWidth()) * t), r, g, b)) {
        return {};
    }
    return {static_cast<float>(r), static_cast<float>(g), static_cast<float>(b)};
}

void ekColorRamp::setColorAt(int i, QBVector3T<float>& colour)
{
    // Within the texture as last baked, as getColorAt reads.
    if (i < 0 || i >= getRampWidth() || static_cast<std::size_t>(i) >= m_textureData.size() / 3) {
        return;
    }
    unsigned char* texel = &m_textureData[static_cast<std::size_t>(i) * 3];
    texel[0] = componentByte(colour.x);
    texel[1] = componentByte(colour.y);
    texel[2] = componentByte(colour.z);
}

void ekColorRamp::clearData()
{
    std::vector<unsigned char>().swap(m_textureData);
}

void ekColorRamp::setRepeatHeight(float height)
{
    m_repeatHeight = height;
}

float ekColorRamp::getRepeatHeight() const
{
    return m_repeatHeight;
}

void ekColorRamp::setSelectionRange(int start, int end)
{
    m_selectionStart = start;
    m_selectionEnd = end;
}

int ekColorRamp::getSelectionStart() const
{
    return m_selectionStart;
}

int ekColorRamp::getSelectionEnd() const
{
    return m_selectionEnd;
}

void ekColorRamp::setRangeRelative(bool relative)
{
    m_rangeRelative = relative;
}

bool ekColorRamp::isRangeRelative() const
{
    return m_rangeRelative;
}

bool ekColorRamp::isRangeMinMaxDirty() const
{
    return m_rangeMinMaxDirty;
}

} // namespace Marvane::Tessaline::SDK::Engine
