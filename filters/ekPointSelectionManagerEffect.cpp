// The selection effect: the layers, the deletion and the temporary selection written into the
// region words of scans and containers and into the region and temporary-selection bits of the
// loaded points, top down, and the loader's incremental form for the points it appends.

#include "filters/internal/ContainerLoop.h"
#include "scan/internal/VoxelPointConversions.h"
#include <tessaline/filters/EngineSpatialFilter.h>
#include <tessaline/filters/OperationTree.h>
#include <tessaline/filters/PointDeletionManager.h>
#include <tessaline/filters/PointRegionManager.h>
#include <tessaline/filters/PointTempSelectionManger.h>
#include <tessaline/filters/ekLayer.h>
#include <tessaline/filters/ekPointSelectionManager.h>
#include <tessaline/project/PointCloudProject.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <utility/QBMutex.h>

#include <cstdint>
#include <mutex>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

using FilterResult = EngineSpatialFilter::FilterResult;

constexpr std::uint8_t kDeletedRegion = 61;

// A layer of the list as the tests need it: the region value it gives and its tree.
struct LayerTest {
    std::uint8_t region;
    const OperationTree* tree;
};

// The layers named by the list (null: every layer, in order), removed ones and values naming no
// layer left out.
std::vector<LayerTest> layerTests(const PointRegionManager& regions, const std::vector<int>* layers)
{
    std::vector<LayerTest> tests;
    const auto add = [&](int value) {
        const ekLayer* layer = regions.getLayerAt(value - 1);
        if (layer != nullptr && !layer->isLayerRemoved()) {
            tests.push_back({static_cast<std::uint8_t>(layer->getLayerIndex()), &layer->getOperationTree()});
        }
    };
    if (layers == nullptr) {
        for (int v = 1; v <= regions.getNumLayers(); ++v) {
            add(v);
        }
    } else {
        for (const int v : *layers) {
            add(v);
        }
    }
    return tests;
}

// The box the container's tests use: its (re-projected) cell box within its scan's bounds. A cell
// box that misses the scan's bounds (only a damaged file gives one) is tested whole, so the test
// still covers every point the container holds.
QBBox containerTestBox(const VoxelContainer& container)
{
    const QBBox cell = container.getCorventTransformedSVOBound();
    const VoxelTreeRunTime* scan = container.getOwner();
    if (scan == nullptr) {
        return cell;
    }
    QBBox box;
    return cell.intersect(scan->getTransformedBounds(), box) ? box : cell;
}

bool isLidarContainer(const VoxelContainer& container)
{
    const VoxelTreeRunTime* scan = container.getOwner();
    return scan != nullptr && scan->isLidarData();
}

std::unique_lock<QBMutex> pointLockFor(const VoxelContainer& container, bool lock)
{
    return lock ? std::unique_lock<QBMutex>(container.getPointLock())
                : std::unique_lock<QBMutex>(container.getPointLock(), std::defer_lock);
}

// What one point pass tests: the filter that confines it, the deletion (null when points are not
// tested against it), the layers in order, and the temporary selection (null when empty).
struct PointPassTests {
    const EngineSpatialFilter* filter;
    const OperationTree* deletion;
    const std::vector<LayerTest>* layers;
    const OperationTree* temp;
};

// One pass over the points from `first` on, for both record kinds: the region bits (type 1) or
// the temporary-selection bit (type 0); clipped and filtered points are left alone, and with the
// deletion not tested, so are deleted ones.
template <typename Point>
void pointPass(std::vector<Point>& points, const VoxelContainer& container,
               ekPointSelectionManager::SelectionType type, const PointPassTests& tests, bool deletionFlag,
               unsigned long long first)
{
    const ContainerPointDecoder decode(container);
    // After the push-down nothing above the points is uniform, so a point's own bits are its
    // region; reading the words once keeps the rule of isDeleted without two atomic loads a point.
    const bool inherited = container.isInheritRegionFlagValid();
    const std::uint8_t inheritedRegion = container.getInheritRegionIndex();
    for (std::size_t i = static_cast<std::size_t>(first); i < points.size(); ++i) {
        Point& point = points[i];
        if (point.isClipped() || point.isFiltered()) {
            continue;
        }
        if (type == ekPointSelectionManager::SELECTION_TYPE_REGION && !deletionFlag &&
            (inherited ? inheritedRegion : point.getLayerInfo()) == kDeletedRegion) {
            continue;
        }
        const QBVector3T<double> p = decode(point);
        if (tests.filter != nullptr &&
            tests.filter->checkPoint(p, &container) == EngineSpatialFilter::FILTER_OUTSIDE) {
            continue;
        }
        if (type == ekPointSelectionManager::SELECTION_TYPE_TEMP) {
            point.setInTempSelection(tests.temp != nullptr && tests.temp->checkPoint(p, &container) ==
                                                                  EngineSpatialFilter::FILTER_INSIDE);
            continue;
        }
        if (type != ekPointSelectionManager::SELECTION_TYPE_REGION) {
            continue;
        }
        if (deletionFlag && tests.deletion != nullptr &&
            tests.deletion->checkPoint(p, &container) != EngineSpatialFilter::FILTER_OUTSIDE) {
            point.setLayerInfo(kDeletedRegion);
            continue;
        }
        std::uint8_t region = 0;
        for (const LayerTest& layer : *tests.layers) {
            if (layer.tree->checkPoint(p, &container) != EngineSpatialFilter::FILTER_OUTSIDE) {
                region = layer.region;
                break;
            }
        }
        point.setLayerInfo(region);
    }
}

template <typename Point>
void pushRegionDown(std::vector<Point>& points, std::uint8_t region)
{
    for (Point& point : points) {
        point.setLayerInfo(region);
    }
}

template <typename Point>
void pushTempSelectionDown(std::vector<Point>& points, bool selected)
{
    for (Point& point : points) {
        point.setInTempSelection(selected);
    }
}

// The loader's temporary-selection pass over its new points: no filter, no deletion test.
template <typename Point>
void refineTempSelectionBits(std::vector<Point>& points, const VoxelContainer& container,
                             const OperationTree& temp, unsigned long long first)
{
    const ContainerPointDecoder decode(container);
    for (std::size_t i = static_cast<std::size_t>(first); i < points.size(); ++i) {
        Point& point = points[i];
        if (point.isClipped() || point.isFiltered()) {
            continue;
        }
        point.setInTempSelection(temp.checkPoint(decode(point), &container) ==
                                 EngineSpatialFilter::FILTER_INSIDE);
    }
}

// The region a box lies in wholly (the deletion first, then the layers in list order), or -1 when
// it straddles a boundary of one of them; `test` asks one tree about the box.
template <class Test>
int regionOfBox(const OperationTree& deleted, const std::vector<LayerTest>& layers, Test test)
{
    if (!deleted.isEmpty()) {
        const FilterResult answer = test(deleted);
        if (answer == EngineSpatialFilter::FILTER_INSIDE) {
            return kDeletedRegion;
        }
        if (answer == EngineSpatialFilter::FILTER_PARTIAL) {
            return -1;
        }
    }
    for (const LayerTest& layer : layers) {
        const FilterResult answer = test(*layer.tree);
        if (answer == EngineSpatialFilter::FILTER_INSIDE) {
            return layer.region;
        }
        if (answer == EngineSpatialFilter::FILTER_PARTIAL) {
            return -1;
        }
    }
    return 0;
}

// The point pass over one record kind, with the tests of the deletion, the layers (region effect
// only) and the temporary selection; empty trees take no part.
template <class Point>
void runPointPass(std::vector<Point>& points, const VoxelContainer& container,
                  ekPointSelectionManager::SelectionType type, const std::vector<int>* layers,
                  const EngineSpatialFilter* filter, bool deletion, unsigned long long first,
                  const OperationTree& deleted, const OperationTree& temp, const PointRegionManager& regions)
{
    const std::vector<LayerTest> tests = type == ekPointSelectionManager::SELECTION_TYPE_REGION
                                             ? layerTests(regions, layers)
                                             : std::vector<LayerTest>();
    const PointPassTests pass{filter, deleted.isEmpty() ? nullptr : &deleted, &tests,
                              temp.isEmpty() ? nullptr : &temp};
    pointPass(points, container, type, pass, deletion, first);
}

} // namespace

void ekPointSelectionManager::applySelectionEffect(PointCloudProject& project,
                                                   const EngineSpatialFilter* filter,
                                                   const std::vector<int>* layers, bool deletion) const
{
    // The list is fixed once for every scan.
    std::vector<int> list;
    if (layers != nullptr) {
        list = *layers;
    } else {
        for (int v = 1; v <= m_regionManager->getNumLayers(); ++v) {
            list.push_back(v);
        }
    }
    for (int i = 0; i < project.getAmountOfScans(); ++i) {
        if (VoxelTreeRunTime* scan = project.getScanAt(i); scan != nullptr) {
            applySelectionEffect(scan, &list, filter, deletion);
        }
    }
}

void ekPointSelectionManager::applySelectionEffect(VoxelTreeRunTime* scan, const std::vector<int>* layers,
                                                   const EngineSpatialFilter* filter, bool deletion) const
{
    if (filter != nullptr &&
        filter->checkScan(scan->getTransformedBounds(), scan) == EngineSpatialFilter::FILTER_OUTSIDE) {
        return;
    }
    if (!deletion && scan->isRegionFlagValid() && scan->getRegionIndex() == kDeletedRegion) {
        return;
    }
    updateTempSelection(scan, filter);
    updateLayers(scan, layers, filter, deletion);
}

void ekPointSelectionManager::updateTempSelection(VoxelTreeRunTime* scan,
                                                  const EngineSpatialFilter* filter) const
{
    const OperationTree& temp = m_tempSelection->getImpOperationTree();
    if (temp.isEmpty()) {
        scan->setIsInTempSelection(false);
        return;
    }
    switch (temp.checkScan(scan->getTransformedBounds(), scan)) {
    case EngineSpatialFilter::FILTER_INSIDE:
        scan->setIsInTempSelection(true);
        return;
    case EngineSpatialFilter::FILTER_PARTIAL:
        break;
    default:
        scan->setIsInTempSelection(false);
        return;
    }
    setScanInTempSelectionFlagInvalid(scan);
    const std::vector<VoxelContainer*>& containers = scan->getVoxelContainerList();
    forEachContainerIndex(containers.size(), [&](std::size_t i) {
        if (VoxelContainer* container = containers[i]; container != nullptr) {
            applySelectionEffect(container, SELECTION_TYPE_TEMP, nullptr, filter, false, 0, true);
        }
    });
}

void ekPointSelectionManager::updateLayers(VoxelTreeRunTime* scan, const std::vector<int>* layers,
                                           const EngineSpatialFilter* filter, bool deletion) const
{
    if (!deletion && scan->isRegionFlagValid() && scan->getRegionIndex() == kDeletedRegion) {
        return;
    }
    const QBBox bounds = scan->getTransformedBounds();
    // The region the whole scan lies in, or -1 when it straddles a boundary.
    const int region = regionOfBox(m_deletion->getImpOperationTree(), layerTests(*m_regionManager, layers),
                                   [&](const OperationTree& tree) { return tree.checkScan(bounds, scan); });
    if (region >= 0) {
        scan->setRegionIndex(static_cast<std::uint8_t>(region));
        return;
    }
    setScanRegionIndexInvalid(scan);
    const std::vector<VoxelContainer*>& containers = scan->getVoxelContainerList();
    forEachContainerIndex(containers.size(), [&](std::size_t i) {
        if (VoxelContainer* container = containers[i]; container != nullptr) {
            applySelectionEffect(container, SELECTION_TYPE_REGION, layers, filter, deletion, 0, true);
        }
    });
}

void ekPointSelectionManager::applySelectionEffect(VoxelContainer* container, SelectionType type,
                                                   const std::vector<int>* layers,
                                                   const EngineSpatialFilter* filter, bool deletion,
                                                   unsigned long long first, bool lock) const
{
    const QBBox box = containerTestBox(*container);
    if (filter != nullptr &&
        filter->checkVoxelContainer(box, container) == EngineSpatialFilter::FILTER_OUTSIDE) {
        return;
    }
    if (container->isClipFlag(CLIP_FLAG_CLIPPED)) {
        return;
    }
    if (type == SELECTION_TYPE_REGION && !deletion && container->isRegionFlagValid() &&
        container->getRegionIndex() == kDeletedRegion) {
        return;
    }
    const VoxelTreeRunTime* scan = container->getOwner();
    if (!lock) {
        // The loader's call: a uniform value above the new points already speaks for them.
        if (type == SELECTION_TYPE_TEMP) {
            if (container->isInTempSelectionFlagValid() ||
                (scan != nullptr && scan->isInTempSelectionFlagValid())) {
                return;
            }
        } else if (container->isRegionFlagValid() || (scan != nullptr && scan->isRegionFlagValid())) {
            return;
        }
    }

    if (type == SELECTION_TYPE_REGION) {
        const OperationTree& deleted = m_deletion->getImpOperationTree();
        const std::vector<LayerTest> tests = layerTests(*m_regionManager, layers);
        const int region = regionOfBox(deleted, tests, [&](const OperationTree& tree) {
            return tree.checkVoxelContainer(box, container);
        });
        if (region >= 0) {
            container->setRegionIndex(static_cast<std::uint8_t>(region));
            return;
        }
        // One hold of the point lock for the push-down and the pass, so a load between them
        // cannot append points that neither sees.
        const std::unique_lock<QBMutex> pointLock = pointLockFor(*container, lock);
        setVoxelRegionIndexInvalid(container, false);
        if (isLidarContainer(*container)) {
            applyLidarPointEffect(container, type, layers, filter, deletion, first);
        } else {
            applyTerrestialPointEffect(container, type, layers, filter, deletion, first);
        }
        return;
    }
    if (type != SELECTION_TYPE_TEMP) {
        return;
    }
    const OperationTree& temp = m_tempSelection->getImpOperationTree();
    if (temp.isEmpty()) {
        container->setIsInTempSelection(false);
        return;
    }
    switch (temp.checkVoxelContainer(box, container)) {
    case EngineSpatialFilter::FILTER_INSIDE:
        container->setIsInTempSelection(true);
        return;
    case EngineSpatialFilter::FILTER_PARTIAL:
        break;
    default:
        container->setIsInTempSelection(false);
        return;
    }
    const std::unique_lock<QBMutex> pointLock = pointLockFor(*container, lock);
    setVoxelInTempSelectionFlagInvalid(container, false);
    if (isLidarContainer(*container)) {
        applyLidarPointEffect(container, type, layers, filter, deletion, first);
    } else {
        applyTerrestialPointEffect(container, type, layers, filter, deletion, first);
    }
}

void ekPointSelectionManager::applyLidarPointEffect(VoxelContainer* container, SelectionType type,
                                                    const std::vector<int>* layers,
                                                    const EngineSpatialFilter* filter, bool deletion,
                                                    unsigned long long first) const
{
    runPointPass(container->getLidarPoints(), *container, type, layers, filter, deletion, first,
                 m_deletion->getImpOperationTree(), m_tempSelection->getImpOperationTree(), *m_regionManager);
}

void ekPointSelectionManager::applyTerrestialPointEffect(VoxelContainer* container, SelectionType type,
                                                         const std::vector<int>* layers,
                                                         const EngineSpatialFilter* filter, bool deletion,
                                                         unsigned long long first) const
{
    runPointPass(container->getTerrestialPoints(), *container, type, layers, filter, deletion, first,
                 m_deletion->getImpOperationTree(), m_tempSelection->getImpOperationTree(), *m_regionManager);
}

void ekPointSelectionManager::refineSelectionEffectOnVoxelContainer(VoxelContainer* container,
                                                                    unsigned long long first) const
{
    if (container == nullptr) {
        return;
    }
    const VoxelTreeRunTime* scan = container->getOwner();
    const OperationTree& temp = m_tempSelection->getImpOperationTree();
    const bool tempUniform =
        container->isInTempSelectionFlagValid() || (scan != nullptr && scan->isInTempSelectionFlagValid());
    if (!container->isClipFlag(CLIP_FLAG_CLIPPED) && !tempUniform) {
        if (temp.isEmpty()) {
            container->setIsInTempSelection(false);
        } else {
            switch (temp.checkVoxelContainer(containerTestBox(*container), container)) {
            case EngineSpatialFilter::FILTER_INSIDE:
                container->setIsInTempSelection(true);
                break;
            case EngineSpatialFilter::FILTER_PARTIAL:
                setVoxelInTempSelectionFlagInvalid(container, false);
                if (isLidarContainer(*container)) {
                    refineTempSelectionBits(container->getLidarPoints(), *container, temp, first);
                } else {
                    refineTempSelectionBits(container->getTerrestialPoints(), *container, temp, first);
                }
                break;
            default:
                container->setIsInTempSelection(false);
                break;
            }
        }
    }
    // Regions: every layer, no filter, the deletion tested, the caller's hold of the point lock.
    applySelectionEffect(container, SELECTION_TYPE_REGION, nullptr, nullptr, true, first, false);
}

void ekPointSelectionManager::setScanRegionIndexInvalid(VoxelTreeRunTime* scan)
{
    if (scan == nullptr || !scan->isRegionFlagValid()) {
        return;
    }
    const std::uint8_t region = scan->getRegionIndex();
    for (VoxelContainer* container : scan->getVoxelContainerList()) {
        if (container != nullptr) {
            container->setRegionIndex(region);
        }
    }
    scan->setRegionFlagInvalid();
}

void ekPointSelectionManager::setVoxelRegionIndexInvalid(VoxelContainer* container)
{
    setVoxelRegionIndexInvalid(container, true);
}

void ekPointSelectionManager::setVoxelRegionIndexInvalid(VoxelContainer* container, bool lock)
{
    if (container == nullptr || !container->isRegionFlagValid()) {
        return;
    }
    {
        const std::unique_lock<QBMutex> pointLock = pointLockFor(*container, lock);
        const std::uint8_t region = container->getRegionIndex();
        pushRegionDown(container->getTerrestialPoints(), region);
        pushRegionDown(container->getLidarPoints(), region);
        container->setRegionFlagInvalid();
    }
}

void ekPointSelectionManager::setScanInTempSelectionFlagInvalid(VoxelTreeRunTime* scan)
{
    if (scan == nullptr || !scan->isInTempSelectionFlagValid()) {
        return;
    }
    const bool selected = scan->getIsInTempSelection();
    for (VoxelContainer* container : scan->getVoxelContainerList()) {
        if (container != nullptr) {
            container->setIsInTempSelection(selected);
        }
    }
    scan->setInTempSelectionFlagInvalid();
}

void ekPointSelectionManager::setVoxelInTempSelectionFlagInvalid(VoxelContainer* container, bool lock)
{
    if (container == nullptr || !container->isInTempSelectionFlagValid()) {
        return;
    }
    const std::unique_lock<QBMutex> pointLock = pointLockFor(*container, lock);
    const bool selected = container->getIsInTempSelection();
    pushTempSelectionDown(container->getTerrestialPoints(), selected);
    pushTempSelectionDown(container->getLidarPoints(), selected);
    container->setInTempSelectionFlagInvalid();
}

} // namespace Marvane::Tessaline::SDK::Engine
