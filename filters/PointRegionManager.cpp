/*
 * Keeps the list of point regions, the layers, and decides from their visibility whether a point
 * is hidden. The layers are owned raw pointers: addLayer takes them over, clear deletes them, and
 * removeLayer marks them, so a removed layer keeps its place until another is added under its
 * index. Several calls take a one-based index and look up position index - 1, which fits when
 * indices follow the list order, as updateAllLayerIndices sets them. A table of default colors is
 * built at compile time.
 */
#include <tessaline/filters/OperationTree.h>
#include <tessaline/filters/PointRegionManager.h>
#include <tessaline/filters/ekLayer.h>
#include <tessaline/projectfile/CqmpElements.h>
#include <tessaline/projectfile/SelectionLoadRecords.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <utility/QBLog.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

using RegionColor = std::array<std::uint8_t, 3>;
using RegionColorTable = std::array<RegionColor, PointRegionManager::kDefaultRegionColorCount>;

// Rows 0 to 11 are fixed, rows 10 to 249 hold 24 hues of 10 rows each, the first two of them
// overwritten, and rows 250 to 255 are greys.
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
    // Four hues make one sector. Hue 6 is sector 1, quarter 2, so at level 255 down is 510 / 4 =
    // 127 and the color is (127, 255, 0).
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
        // The added 1 makes the division round to nearest: for level 79 and component 0 it gives
        // 159 / 3 = 53. A component equal to the level stays, since 1 / 3 is 0. No component
        // exceeds the level, so the difference is not negative.
        c = static_cast<std::uint8_t>(c + (2 * (level - c) + 1) / 3);
    }
    return result;
}

constexpr RegionColorTable makeDefaultRegionColors()
{
    RegionColorTable table = {};
    for (int row = kShadeSeriesFirstRow; row < kGreyFirstRow; ++row) {
        // Row 37 gives hue 2 and within 7, so the level is kShadeLevels[3] = 104, and the odd
        // value picks the pale form.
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

// These checks stop the build if a change to the constants shifts the rows or alters one of the
// sampled colors.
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

// Deletes the layers marked as removed too, and resets the selected layer so that it does not
// point to a deleted one. The unassigned region is kept.
void PointRegionManager::clear()
{
    for (ekLayer* layer : m_layers) {
        delete layer;
    }
    m_layers.clear();
    m_currentSelectedLayer = nullptr;
}

unsigned long long PointRegionManager::getActiveLayerCt() const
{
    return static_cast<unsigned long long>(std::count_if(
        m_layers.begin(), m_layers.end(), [](const ekLayer* layer) { return !layer->isLayerRemoved(); }));
}

// The position counts from 0 and includes removed layers. Out of range gives null, so callers can
// pass index - 1 even for index 0.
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

// Takes ownership: the layer is stored or, when it does not fit, deleted, so the caller must not
// rely on the pointer after the call.
void PointRegionManager::addLayer(ekLayer* layer)
{
    // Without the test for a layer already held, the replacement below would delete the very
    // object it then stores.
    if (layer == nullptr || std::find(m_layers.begin(), m_layers.end(), layer) != m_layers.end()) {
        return;
    }
    // Replacing comes before the limit check, so a layer can take over an index, such as that of a
    // removed layer, even when the list is full. The selection moves to the new layer before the
    // old one is deleted.
    for (ekLayer*& held : m_layers) {
        if (held->getLayerIndex() == layer->getLayerIndex()) {
            if (m_currentSelectedLayer == held) {
                m_currentSelectedLayer = layer;
            }
            delete held;
            held = layer;
            return;
        }
    }
    if (layer->getLayerIndex() > kMaxLayers || getNumLayers() >= kMaxLayers) {
        QBLog::getLogFile()->addMessage(
            L"Error --> PointRegionManager::addLayer(): expected an index up to 60 "
            L"and room below 60 layers, got index " +
                std::to_wstring(layer->getLayerIndex()) + L" with " + std::to_wstring(getNumLayers()) +
                L" layers; the layer is dropped",
            true);
        delete layer;
        return;
    }
    m_layers.push_back(layer);
}

// Matches by layer index, so the argument may be another object than the one held. The layer stays
// in the list, so later positions do not shift and firstAvailableLayerIndex can offer its index
// again.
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
    // The components keep the range 0 to 255 and are not scaled to 0 to 1.
    return {static_cast<float>(row[0]), static_cast<float>(row[1]), static_cast<float>(row[2])};
}

bool PointRegionManager::addSelectionNodeToLayer(int index, const OperationTree& tree,
                                                 OperationTreeNode::OperationFlag flag)
{
    ekLayer* layer = getLayerAt(index - 1);
    if (layer == nullptr || layer->isLayerRemoved()) {
        return false;
    }
    layer->mergeSelectionNode(tree, flag);
    return true;
}

// Offers the index of the first removed layer in list order before a new one. With indices 1, 2
// and 5 and none removed it returns 6, not 3, as gaps are not searched. The result is -1 when the
// list is full or the largest index has reached the limit.
int PointRegionManager::firstAvailableLayerIndex() const
{
    int largest = 0;
    for (const ekLayer* layer : m_layers) {
        if (layer->isLayerRemoved()) {
            return layer->getLayerIndex();
        }
        largest = std::max(largest, layer->getLayerIndex());
    }
    if (getNumLayers() >= kMaxLayers || largest >= kMaxLayers) {
        return -1;
    }
    return largest + 1;
}

// Numbers by position from 1, removed layers included, so that getLayerAt(index - 1) finds the
// layer with that index.
void PointRegionManager::updateAllLayerIndices()
{
    for (std::size_t p = 0; p < m_layers.size(); ++p) {
        m_layers[p]->setLayerIndex(static_cast<int>(p) + 1);
    }
}

int PointRegionManager::getLayerIndexById(const std::wstring& id) const
{
    for (const ekLayer* layer : m_layers) {
        if (layer->getLayerId() == id) {
            return layer->getLayerIndex();
        }
    }
    // 0 stands for not found, and getAllRelatedScansByLayerId relies on it to return an empty
    // list.
    return 0;
}

std::wstring PointRegionManager::getLayerIdByIndex(int index) const
{
    for (const ekLayer* layer : m_layers) {
        if (layer->getLayerIndex() == index) {
            return layer->getLayerId();
        }
    }
    return std::wstring();
}

std::vector<VoxelTreeRunTime*> PointRegionManager::getAllRelatedScansByLayerId(const std::wstring& id) const
{
    std::vector<VoxelTreeRunTime*> scans;
    const int index = getLayerIndexById(id);
    if (index == 0) {
        return scans;
    }
    if (const ekLayer* layer = getLayerAt(index - 1); layer != nullptr) {
        layer->getOperationTree().getAllRelatedScans(scans);
    }
    return scans;
}

std::vector<ekLayer*> PointRegionManager::getAllRelatedLayersByScanId(const std::wstring& scanId) const
{
    std::vector<ekLayer*> related;
    for (ekLayer* layer : m_layers) {
        if (layer->isLayerRemoved() || std::find(related.begin(), related.end(), layer) != related.end()) {
            continue;
        }
        std::vector<VoxelTreeRunTime*> scans;
        layer->getOperationTree().getAllRelatedScans(scans);
        if (std::any_of(scans.begin(), scans.end(),
                        [&](const VoxelTreeRunTime* scan) { return scan->getId() == scanId; })) {
            related.push_back(layer);
        }
    }
    return related;
}

void PointRegionManager::isolateLayer(int index)
{
    isolateLayers(&index, 1);
}

// The layers are all hidden first, so a null array or a count of 0 leaves them hidden. An index of
// -1 or one outside the list is skipped, and the unassigned region keeps its own visibility.
void PointRegionManager::isolateLayers(const int* indices, int count)
{
    for (ekLayer* layer : m_layers) {
        layer->setLayerVisible(false);
    }
    if (indices == nullptr) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        if (indices[i] != -1) {
            if (ekLayer* layer = getLayerAt(indices[i] - 1); layer != nullptr) {
                layer->setLayerVisible(true);
            }
        }
    }
}

// The two tests differ where layers overlap. A point in both a visible and a hidden layer is
// hidden while the unassigned region is visible, because one hidden layer is enough, but shown
// while that region is hidden, because one visible layer is enough.
bool PointRegionManager::isPointHidden(const VoxelContainer* container, const QBVector3T<double>& point) const
{
    return getUnassignedRegionVisible() ? checkPointHiddenDefaultRegionVisible(container, point)
                                        : checkPointHiddenDefaultRegionHidden(container, point);
}

bool PointRegionManager::checkPointHiddenDefaultRegionVisible(const VoxelContainer* container,
                                                              const QBVector3T<double>& point) const
{
    // A point in no layer belongs to the visible unassigned region, so it is shown, also when
    // there are no layers.
    return std::any_of(m_layers.begin(), m_layers.end(), [&](const ekLayer* layer) {
        return !layer->isLayerRemoved() && !layer->getLayerVisible() &&
               layer->getOperationTree().checkPoint(point, container) != EngineSpatialFilter::FILTER_OUTSIDE;
    });
}

bool PointRegionManager::checkPointHiddenDefaultRegionHidden(const VoxelContainer* container,
                                                             const QBVector3T<double>& point) const
{
    // Here a point in no layer is hidden, and an empty list hides every point.
    return std::none_of(m_layers.begin(), m_layers.end(), [&](const ekLayer* layer) {
        return !layer->isLayerRemoved() && layer->getLayerVisible() &&
               layer->getOperationTree().checkPoint(point, container) != EngineSpatialFilter::FILTER_OUTSIDE;
    });
}

void PointRegionManager::updataSelectionVolumesByOffset(const QBTransform& offset)
{
    for (ekLayer* layer : m_layers) {
        layer->updataSelectionVolumesByOffset(offset);
    }
}

void PointRegionManager::onSave(CqmpRegionManager* element) const
{
    if (element == nullptr) {
        return;
    }
    CqmpRegionArray* array = element->addRegionArray();
    if (array == nullptr) {
        return;
    }
    // Removed layers are written as well, so the later ones keep their positions in the array.
    for (const ekLayer* layer : m_layers) {
        CqmpLayer* written = array->addLayer();
        if (written == nullptr) {
            break;
        }
        if (layer->isLayerRemoved()) {
            // Saved blank: a fresh id, no name, no tree (readers of stored files rely on this form).
            ekLayer blank;
            blank.setLayerIndex(layer->getLayerIndex());
            blank.setLayerRemoved(true);
            blank.onSave(written);
        } else {
            layer->onSave(written);
        }
    }
}

void PointRegionManager::onLoad(QBEngineState* state, RegionManagerNode* record)
{
    if (record == nullptr) {
        return;
    }
    // Loading adds to the layers already held, and a record whose index is in use replaces that
    // layer. The new layer must not be touched after addLayer, which may have deleted it.
    for (LayerNode& node : record->layers) {
        auto* layer = new ekLayer();
        layer->onLoad(state, &node);
        addLayer(layer);
    }
}

} // namespace Marvane::Tessaline::SDK::Engine
