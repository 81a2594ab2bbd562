// The colour ramp's colour nodes: at most 50, in stored order; baking expects them sorted by
// position.

#include "effects/internal/ColorRampCommon.h"
#include <tessaline/effects/ekColorRamp.h>

#include <common/Math.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

using ColorRampCommon::kMaxColorNodes;
using ColorRampCommon::logError;

// Ascending position. A NaN position sorts after every number (and NaNs are equivalent to each
// other), so the order stays a strict weak ordering whatever a caller stored; std::sort with an
// inconsistent order may read outside the array.
bool positionBefore(const ekColorRampIndex& a, const ekColorRampIndex& b)
{
    if (std::isnan(a.position)) {
        return false;
    }
    return std::isnan(b.position) || a.position < b.position;
}

} // namespace

void ekColorRamp::addColorNode(const ekColorRampIndex& node)
{
    if (static_cast<int>(m_colorNodes.size()) >= kMaxColorNodes) {
        return;
    }
    try {
        m_colorNodes.push_back(node);
    } catch (const std::bad_alloc&) {
        logError(L"ekColorRamp::addColorNode(): out of memory; the node was not added");
    }
}

void ekColorRamp::addColorNode(float r, float g, float b, bool solid, float position)
{
    addColorNode(ekColorRampIndex(r, g, b, solid, position));
}

bool ekColorRamp::removeColorNode(int i)
{
    if (i < 0 || i >= getNumColors()) {
        return false;
    }
    m_colorNodes.erase(m_colorNodes.begin() + static_cast<std::ptrdiff_t>(i));
    update();
    return true;
}

int ekColorRamp::getNumColors() const
{
    return static_cast<int>(m_colorNodes.size());
}

void ekColorRamp::updateColorNode(int i, float r, float g, float b, bool solid, float position)
{
    if (i >= 0 && i < getNumColors()) {
        ekColorRampIndex& node = getRampIndex(i);
        node.r = r;
        node.g = g;
        node.b = b;
        node.solid = solid;
        if (position >= 0.0f) {
            node.position = position;
        }
    }
    update();
}

void ekColorRamp::setColorNodePosition(int i, float position)
{
    if (i >= 0 && i < getNumColors() && position >= 0.0f && position <= 1.0f) {
        getRampIndex(i).position = position;
    }
}

void ekColorRamp::setColorNodeValue(int i, float r, float g, float b)
{
    if (i >= 0 && i < getNumColors()) {
        ekColorRampIndex& node = getRampIndex(i);
        node.r = r;
        node.g = g;
        node.b = b;
    }
}

void ekColorRamp::setColorNodeSolid(int i, bool solid)
{
    if (i >= 0 && i < getNumColors()) {
        getRampIndex(i).solid = solid;
    }
}

ekColorRampIndex* ekColorRamp::getColorRampIndexAt(int i)
{
    if (i < 0 || i >= getNumColors()) {
        return nullptr;
    }
    return &getRampIndex(i);
}

ekColorRampIndex& ekColorRamp::getRampIndex(int i)
{
    return m_colorNodes[static_cast<std::size_t>(i)];
}

void ekColorRamp::sort()
{
    std::sort(m_colorNodes.begin(), m_colorNodes.end(), positionBefore);
}

void ekColorRamp::clear()
{
    m_colorNodes.clear();
    // Within the texture as last baked: another ramp may have changed the shared width since.
    const std::size_t texels =
        std::min(static_cast<std::size_t>(std::max(getRampWidth(), 0)), m_textureData.size() / 3);
    std::fill_n(m_textureData.begin(), texels * 3, static_cast<unsigned char>(0));
}

void ekColorRamp::createDefaultHue()
{
    addLabelNode(0.0);
    addLabelNode(static_cast<double>(0.33f));
    addLabelNode(static_cast<double>(0.66f));
    addLabelNode(1.0);
    addColorNode(0.0f, 0.0f, 255.0f, false, 0.0f);
    addColorNode(0.0f, 255.0f, 0.0f, false, 0.5f);
    addColorNode(255.0f, 0.0f, 0.0f, false, 1.0f);
    sort();
    update();
}

void ekColorRamp::test()
{
    for (int n = 0; n < 10; ++n) {
        // One statement each: the draws go to blue, green and red in this order.
        const int blue = Math::random(0, 255);
        const int green = Math::random(0, 255);
        const int red = Math::random(0, 255);
        const float position = Math::random(0.0f, 1.0f);
        addColorNode(static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue), false,
                     position);
    }
    sort();
    update();
}

} // namespace Marvane::Tessaline::SDK::Engine
