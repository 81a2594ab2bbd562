#include <tessaline/filters/PointRegionManager.h>
#include <tessaline/filters/ekLayer.h>

#include <utility/QBLog.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

using RegionColor = std::array<std::uint8_t, 3>;
using RegionColorTable = std::array<RegionColor, PointRegionManager::kDefaultRegionColorCount>;

constexpr int kShadeSeriesFirstRow = 10;
constexpr int kRowsPerHue = 10;
constexpr int kHueCount = 24;
constexpr int kFixedRowCount = 12;
constexpr int kGreyFirstRow = 250;
constexpr int kShadeLevels[5] = {255, 189, 129, 104, 79};
constexpr RegionColor kFixedRows[kFixedRowCount] = {
    {255, 255, 255}, {0, 255, 0},    {0, 0, 255},   {0, 255, 255},   {255, 0, 255}, {255, 255, 0},
    {0, 255, 192},   {192, 64, 255}, {255, 65, 65}, {128, 255, 128}, {255, 0, 128}, {0, 170, 170},
};
constexpr RegionColor kGreyRows[6] = {{51, 51, 51},    {80, 80, 80},    {105, 105, 105},
                                      {130, 130, 130}, {190, 190, 190}, {255, 255, 255}};

// Hue h (15-degree steps from red) at full saturation and value `level`: within each 60-degree
// sector one component is the level, one is 0 and one ramps in quarters of the level (truncated),
// so hue 1 at level 255 is (255, 63, 0).
constexpr RegionColor hueAtLevel(int hue, int level)
{
    const int sector = hue / 4;
    const int quarter = hue % 4;
    const auto up = static_cast<std::uint8_t>(level * quarter / 4);
    const auto down = static_cast<std::uint8_t>(level * (4 - quarter) / 4);
    const auto full = static_cast<std::uint8_t>(level);
    switch (sector) {
    case 0:
        return {full, up, 0};
    case 1:
        return {down, full, 0};
    case 2:
        return {0, full, up};
    case 3:
        return {0, down, full};
    case 4:
        return {up, 0, full};
    default:
        return {full, 0, down};
    }
}

// The pale form of a shade: each component two thirds of the way towards the level, rounded to
// the nearest integer (so (79, 0, 0) becomes (79, 53, 53)).
constexpr RegionColor pale(const RegionColor& shade, int level)
{
    RegionColor result = shade;
    for (std::uint8_t& c : result) {
        c = static_cast<std::uint8_t>(c + (2 * (level - c) + 1) / 3);
    }
    return result;
}

constexpr RegionColorTable makeDefaultRegionColors()
{
    RegionColorTable table = {};
    for (int row = kShadeSeriesFirstRow; row < kGreyFirstRow; ++row) {
        const int within = (row - kShadeSeriesFirstRow) % kRowsPerHue;
        const int hue = (row - kShadeSeriesFirstRow) / kRowsPerHue;
        const int level = kShadeLevels[within / 2];
        const RegionColor shade = hueAtLevel(hue, level);
        table[static_cast<std::size_t>(row)] = within % 2 == 0 ? shade : pale(shade, level);
    }
    // Rows 10 and 11 of the series give way to the fixed rows.
    for (int row = 0; row < kFixedRowCount; ++row) {
        table[static_cast<std::size_t>(row)] = kFixedRows[row];
    }
    for (int row = kGreyFirstRow; row < PointRegionManager::kDefaultRegionColorCount; ++row) {
        table[static_cast<std::size_t>(row)] = kGreyRows[row - kGreyFirstRow];
    }
    return table;
}

constexpr RegionColorTable kDefaultRegionColors = makeDefaultRegionColors();

static_assert(kShadeSeriesFirstRow + kRowsPerHue * kHueCount == kGreyFirstRow,
              "the shade series fill the rows between the fixed rows and the greys");
static_assert(kGreyFirstRow + std::size(kGreyRows) == PointRegionManager::kDefaultRegionColorCount);
static_assert(kDefaultRegionColors[20] == RegionColor{255, 63, 0} &&
              kDefaultRegionColors[21] == RegionColor{255, 191, 170} &&
              kDefaultRegionColors[19] == RegionColor{79, 53, 53} &&
              kDefaultRegionColors[130] == RegionColor{0, 255, 255} &&
              kDefaultRegionColors[170] == RegionColor{0, 0, 255} &&
              kDefaultRegionColors[210] == RegionColor{255, 0, 255});

} // namespace

PointRegionManager::PointRegionManager() : m_unassignedRegion(std::make_unique<UnassignedPointRegion>())
{
}

PointRegionManager::~PointRegionManager()
{
    clear();
}

void PointRegionManager::clear()
{
    for (ekLayer* layer : m_layers) {
        delete layer;
    }
    m_layers.clear();
}

unsigned long long PointRegionManager::getActiveLayerCt() const
{
    return static_cast<unsigned long long>(std::count_if(
        m_layers.begin(), m_layers.end(), [](const ekLayer* layer) { return !layer->isLayerRemoved(); }));
}

ekLayer* PointRegionManager::getLayerAt(int position)
{
    return position >= 0 && position < getNumLayers() ? m_layers[static_cast<std::size_t>(position)]
                                                      : nullptr;
}

const ekLayer* PointRegionManager::getLayerAt(int position) const
{
    return position >= 0 && position < getNumLayers() ? m_layers[static_cast<std::size_t>(position)]
                                                      : nullptr;
}

void PointRegionManager::addLayer(ekLayer* layer)
{
    if (layer == nullptr || std::find(m_layers.begin(), m_layers.end(), layer) != m_layers.end()) {
        return;
    }
    for (ekLayer*& held : m_layers) {
        if (held->getLayerIndex() == layer->getLayerIndex()) {
            delete held;
            held = layer;
            return;
        }
    }
    m_layers.push_back(layer);
}

bool PointRegionManager::removeLayer(const ekLayer* layer)
{
    if (layer == nullptr) {
        return false;
    }
    for (ekLayer* held : m_layers) {
        if (held->getLayerIndex() == layer->getLayerIndex()) {
            held->setLayerRemoved(true);
            return true;
        }
    }
    return false;
}

void PointRegionManager::setUnassignedRegionVisible(bool visible)
{
    m_unassignedRegion->setLayerVisible(visible);
}

bool PointRegionManager::getUnassignedRegionVisible() const
{
    return m_unassignedRegion->getLayerVisible();
}

QBVector3T<float> PointRegionManager::getDefaultRegionColorForIndex(int index)
{
    if (index < 0 || index >= kDefaultRegionColorCount) {
        QBLog::getLogFile()->addMessage(L"Error --> PointRegionManager::getDefaultRegionColorForIndex(): "
                                        L"expected an index from 0 to 255, got " +
                                            std::to_wstring(index),
                                        true);
        return {0.0f, 0.0f, 0.0f};
    }
    const RegionColor& row = kDefaultRegionColors[static_cast<std::size_t>(index)];
    return {static_cast<float>(row[0]), static_cast<float>(row[1]), static_cast<float>(row[2])};
}

} // namespace Marvane::Tessaline::SDK::Engine
