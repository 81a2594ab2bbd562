/*
 * Converts parsed project-file elements into plain load records that tests can compare field by
 * field. readClipManager takes the operation flag and passes each clip node element to
 * readClipNode, which sorts the node's volumes by kind and then pairs them with their limit boxes.
 * The helpers in clipreader turn planes, volume lists and type elements into values. Optional
 * child elements that are absent leave defaults or empty lists in the record, so a gap in the
 * saved tree shows up as a differing value.
 */
#pragma once

// What a host does with a saved clip subtree: read the "ClipNode" and "MultiSpatialFilter"
// elements back into the load records (ClipNode, ClipManagerNode), value by value. Written from
// the element layout, not from the savers, so a load test checks the savers' output against what
// a host can read from it.

#include <tessaline/projectfile/CqmpElements.h>
#include <tessaline/projectfile/SelectionLoadRecords.h>

#include <common/QBPlane.h>

#include <vector>

namespace tessaline::test {

namespace clipreader {

using namespace Marvane::Tessaline::SDK::Engine;

// Keeps the order of the elements, which callers rely on when they copy planes by index. The
// pointers in the list must not be null.
inline std::vector<QBPlane> planesOf(const std::vector<CqmpPlane*>& elements)
{
    std::vector<QBPlane> planes;
    for (const CqmpPlane* plane : elements) {
        planes.emplace_back(plane->getX(), plane->getY(), plane->getZ(), plane->getD());
    }
    return planes;
}

// The volumes of a "VolumeInfo" (planes only: filters save no corners).
inline std::vector<ekTriangleSelectionVolume> volumesOf(const CqmpVolumeInfo* info)
{
    std::vector<ekTriangleSelectionVolume> volumes;
    // An absent volume list gives the same result as an empty one.
    if (info == nullptr || info->getVolumeLists() == nullptr) {
        return volumes;
    }
    for (const CqmpVolume* element : info->getVolumeLists()->getVolumeList()) {
        ekTriangleSelectionVolume volume;
        if (element->getPlanes() != nullptr) {
            const std::vector<QBPlane> planes = planesOf(element->getPlanes()->getPlaneList());
            // Bounded by both sizes: surplus planes are dropped, and slots without a saved plane
            // keep the value a new volume gives them.
            for (std::size_t i = 0; i < planes.size() && i < volume.planes.size(); ++i) {
                volume.planes[i] = planes[i];
            }
        }
        if (element->getPoints() != nullptr) {
            const auto& positions = element->getPoints()->getPositionList();
            // The first three positions fill the near triangle and the next three the far one, so
            // position 4 lands in farTriangle[1]. Positions after the sixth are ignored.
            for (std::size_t i = 0; i < positions.size() && i < 6; ++i) {
                const QBVector3T<double> p(positions[i]->getX(), positions[i]->getY(), positions[i]->getZ());
                (i < 3 ? volume.nearTriangle[i] : volume.farTriangle[i - 3]) = p;
            }
        }
        volumes.push_back(volume);
    }
    return volumes;
}

// A missing type element reads as 0, so the record alone can't tell it from a stored 0.
inline int typeOf(const CqmpGeometryVolumeType* type)
{
    return type != nullptr ? type->getValue() : 0;
}

} // namespace clipreader

// Works in two stages, because limit boxes are found through the order stored in each volume
// record: the three kind lists must be filled before the limit box lists are built from them. Each
// kind's limit box list ends up as long as its volume list, index for index.
inline Marvane::Tessaline::SDK::Engine::ClipNode
readClipNode(const Marvane::Tessaline::SDK::Engine::CqmpClipNode& element)
{
    using namespace clipreader;
    ClipNode record;
    int count = 0;
    if (const CqmpAllGeometryVolumeFilters* all = element.getAllGeometryVolumeFilters(); all != nullptr) {
        // Counts the elements in the list, so one that holds none of the three selections still
        // adds to filterCount though it adds no record.
        count = static_cast<int>(all->getGeometryVolumeFilterList().size());
        for (const CqmpGeometryVolumeFilter* volume : all->getGeometryVolumeFilterList()) {
            const int order = volume->getGeometryVolumeFilterOrder();
            // The first selection present decides the kind, tested as rectangle, then lasso, then
            // plane; one element yields at most one record.
            if (const CqmpRectangleSelection* rectangle = volume->getRectangleSelection();
                rectangle != nullptr) {
                RectangleGeometryVolumeFilterNode r;
                r.volumeType = typeOf(rectangle->getGeometryVolumeType());
                r.order = order;
                const auto volumes = volumesOf(rectangle->getVolumeInfo());
                // A rectangle record has room for two volumes; further ones are dropped, and a
                // missing second keeps its default.
                for (std::size_t i = 0; i < volumes.size() && i < 2; ++i) {
                    r.volumes[i] = volumes[i];
                }
                record.rectangleFilters.push_back(r);
            } else if (const CqmpLassoSelection* lasso = volume->getLassoSelection(); lasso != nullptr) {
                LassoGeometryVolumeFilterNode r;
                r.volumeType = typeOf(lasso->getGeometryVolumeType());
                r.order = order;
                r.volumes = volumesOf(lasso->getVolumeInfo());
                // Taken from the number saved in the element, not from volumes.size(), so a test
                // can notice when the saved count and the saved list disagree.
                r.volumeCount =
                    lasso->getVolumeInfo() != nullptr ? lasso->getVolumeInfo()->getNumVolumes() : 0;
                record.lassoFilters.push_back(r);
            } else if (const CqmpPlaneSelection* plane = volume->getPlaneSelection(); plane != nullptr) {
                PlaneGeometryVolumeFilterNode r;
                r.volumeType = typeOf(plane->getGeometryVolumeType());
                r.order = order;
                if (const CqmpPlaneInfo* info = plane->getPlaneInfo(); info != nullptr) {
                    r.plane = QBPlane(info->getPlaneX(), info->getPlaneY(), info->getPlaneZ(),
                                      info->getPlaneDistance());
                    // Two distances are read here: getPlaneDistance is the plane's fourth
                    // coefficient, while getDistance becomes the thickness.
                    r.thickness = info->getDistance();
                }
                record.planeFilters.push_back(r);
            }
        }
    }
    record.filterCount = count;
    // The limit box at position i belongs to the volume at order i; a host hands each kind's list
    // the limit boxes of that kind's volumes, in the same order.
    std::vector<MultiPlaneFilterNode> limitBoxes;
    // Boxes are kept in saved order, since their position in this list is the key used for the
    // lookup below.
    if (const CqmpLimitBoxList* list = element.getLimitBoxList(); list != nullptr) {
        for (const CqmpMultiPlaneFilter* box : list->getMultiPlaneFilterList()) {
            MultiPlaneFilterNode node;
            node.volumeType = typeOf(box->getGeometryVolumeType());
            if (box->getPlaneList() != nullptr) {
                node.planes = planesOf(box->getPlaneList()->getPlaneList());
            }
            limitBoxes.push_back(node);
        }
    }
    // An order that is negative or past the end gives a default node instead of being skipped,
    // which keeps the limit box lists aligned with the volume lists.
    const auto limitBoxAt = [&](int order) {
        return order >= 0 && static_cast<std::size_t>(order) < limitBoxes.size()
                   ? limitBoxes[static_cast<std::size_t>(order)]
                   : MultiPlaneFilterNode();
    };
    // For example, with lassos at orders 0 and 1 and a rectangle at order 2, the rectangle's list
    // gets box 2 as its only entry and the lasso list gets boxes 0 and 1.
    for (const auto& r : record.rectangleFilters) {
        record.rectangleLimitBoxes.push_back(limitBoxAt(r.order));
    }
    for (const auto& r : record.lassoFilters) {
        record.lassoLimitBoxes.push_back(limitBoxAt(r.order));
    }
    for (const auto& r : record.planeFilters) {
        record.planeLimitBoxes.push_back(limitBoxAt(r.order));
    }
    if (const CqmpTreeList* trees = element.getTreeList(); trees != nullptr) {
        for (const CqmpTree* tree : trees->getTreeList()) {
            // A tree without a file id still adds an empty string, so treeIds has one entry for
            // each tree element.
            record.treeIds.push_back(tree->getFileId() != nullptr ? tree->getFileId()->getValue() : L"");
        }
    }
    // A missing element reads as false, and any value other than 0 as true.
    record.clipOutside = element.getClipOutSide() != nullptr && element.getClipOutSide()->getValue() != 0;
    return record;
}

// Nodes are appended in saved order, so clipNodes can be compared by index with the nodes that
// were saved. Without a filter list the record has no nodes, and without a flag element
// operationFlag is 0.
inline Marvane::Tessaline::SDK::Engine::ClipManagerNode
readClipManager(const Marvane::Tessaline::SDK::Engine::CqmpMultiSpatialFilter& element)
{
    Marvane::Tessaline::SDK::Engine::ClipManagerNode record;
    record.operationFlag = element.getOperationFlag() != nullptr ? element.getOperationFlag()->getValue() : 0;
    if (element.getAllSpatialFilters() != nullptr) {
        for (const auto* node : element.getAllSpatialFilters()->getClipNodeList()) {
            record.clipNodes.push_back(readClipNode(*node));
        }
    }
    return record;
}

} // namespace tessaline::test
