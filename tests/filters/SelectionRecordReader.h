/*
 * Copies parsed project elements into plain load records, so a test can compare or reload them
 * without the element tree. readNode walks an operation tree and hands each leaf to readLeaf,
 * which picks the reader for the selection found there; readMulti recurses in turn, as a multi
 * selection may hold others. The three selection readers all pass their common part through
 * readCommon. Elements are only read, and the records own what is built, with unique_ptr for
 * leaves and child nodes.
 */
#pragma once

// Load records filled from the element trees the selections and operation trees wrote, as a host
// reads its project document back: the common properties, the rectangle, lasso, plane, sphere and
// multi selection elements, and the nodes of an operation tree. Written from the element tables,
// not from the engine's savers, so a round trip checks both sides.

#include "filters/ClipRecordReader.h"
#include <tessaline/projectfile/CqmpElements.h>
#include <tessaline/projectfile/SelectionLoadRecords.h>

#include <memory>

namespace tessaline::test {

namespace selectionreader {

using namespace Marvane::Tessaline::SDK::Engine;

// An absent vector element reads as the origin, so a tree without a scale element gets scale (0,
// 0, 0), not (1, 1, 1).
template <typename Element>
QBVector3T<double> xyzOf(const Element* element)
{
    return element != nullptr ? QBVector3T<double>(element->getX(), element->getY(), element->getZ())
                              : QBVector3T<double>(0, 0, 0);
}

// Absence and a stored 0 give the same result; callers that compare with 0 therefore read a
// missing flag as false.
template <typename Element>
int valueOf(const Element* element)
{
    return element != nullptr ? element->getValue() : 0;
}

// Fills the base part of any selection record. Fields read through valueOf are overwritten with 0
// or false when their element is missing, while the bounding box, transform, planes and coordinate
// system keep the record's defaults.
inline void readCommon(const CqmpCommonProperties* common, SelectionNode& record)
{
    if (common == nullptr) {
        return;
    }
    record.selectionType = common->getSelectionType();
    if (const CqmpSelectionBoundingBox* box = common->getBoundingBox(); box != nullptr) {
        record.boundingBox = QBBox(xyzOf(box->getMin()), xyzOf(box->getMax()));
    }
    record.inverted = valueOf(common->getInverted()) != 0;
    record.layerIndex = valueOf(common->getLayerIndex());
    record.selectionSource = valueOf(common->getSelectionSource());
    record.selectionId = valueOf(common->getSelectionId());
    if (const CqmpGlobalTransform* m = common->getGlobalTransform(); m != nullptr) {
        // The first index runs fastest, as fromColumnMajor expects: values[1] is M21 and values[4]
        // is M12. Listing the elements row by row would transpose the matrix.
        const double values[16] = {m->getM11(), m->getM21(), m->getM31(), m->getM41(),
                                   m->getM12(), m->getM22(), m->getM32(), m->getM42(),
                                   m->getM13(), m->getM23(), m->getM33(), m->getM43(),
                                   m->getM14(), m->getM24(), m->getM34(), m->getM44()};
        record.globalTransform.fromColumnMajor(values);
    }
    record.limitBoxEnabled = valueOf(common->getLimitBoxEnabled()) != 0;
    if (common->getLimitBoxPlanes() != nullptr) {
        const std::vector<QBPlane> planes = clipreader::planesOf(common->getLimitBoxPlanes()->getPlaneList());
        // Bounded by both sizes: surplus planes in the document are dropped, and slots without a
        // plane keep their default.
        for (std::size_t i = 0; i < planes.size() && i < record.limitBoxPlanes.size(); ++i) {
            record.limitBoxPlanes[i] = planes[i];
        }
    }
    if (common->getTreeLists() != nullptr) {
        // Trees are appended in document order, each with its own visibility and placement.
        for (const CqmpTree* tree : common->getTreeLists()->getTreeList()) {
            SimpleTreeNode node;
            node.fileId = tree->getFileId() != nullptr ? tree->getFileId()->getValue() : std::wstring();
            node.visible = valueOf(tree->getVisible()) != 0;
            node.position = xyzOf(tree->getCurrentPos());
            node.rotation = xyzOf(tree->getCurrentRot());
            node.scale = xyzOf(tree->getCurrentScale());
            record.trees.push_back(node);
        }
    }
    record.coordinateSystemChanged = valueOf(common->getCoordinateSystemChanged()) != 0;
    if (common->getCoordinateSystem() != nullptr) {
        record.coordinateSystem = common->getCoordinateSystem()->getValue();
    }
}

inline RectangleSelectionNode readRectangle(const CqmpRectangleSelection& element)
{
    RectangleSelectionNode record;
    readCommon(element.getCommonProperties(), record);
    record.selectionOrder = element.getSelectionOrder();
    const std::vector<ekTriangleSelectionVolume> volumes = clipreader::volumesOf(element.getVolumeInfo());
    // The same double bound as for the limit box planes: extra volumes are ignored and unfilled
    // slots stay as constructed.
    for (std::size_t i = 0; i < volumes.size() && i < record.volumes.size(); ++i) {
        record.volumes[i] = volumes[i];
    }
    return record;
}

inline PlaneSelectionNode readPlane(const CqmpPlaneSelection& element)
{
    PlaneSelectionNode record;
    readCommon(element.getCommonProperties(), record);
    record.selectionOrder = element.getSelectionOrder();
    if (const CqmpPlaneInfo* info = element.getPlaneInfo(); info != nullptr) {
        // Two distances are stored: getPlaneDistance belongs to the plane's equation, while
        // getDistance becomes the selection's thickness.
        record.plane =
            QBPlane(info->getPlaneX(), info->getPlaneY(), info->getPlaneZ(), info->getPlaneDistance());
        record.thickness = info->getDistance();
    }
    return record;
}

inline MultiSelectionNode readMulti(const CqmpMultiSelection& element)
{
    MultiSelectionNode record;
    readCommon(element.getCommonProperties(), record);
    record.selectionOrder = element.getSelectionOrder();
    if (const CqmpMultiSelectionList* list = element.getMultiSelectionList(); list != nullptr) {
        // Members are grouped by kind, so the order between a rectangle and a plane survives only
        // in each record's selectionOrder.
        for (const CqmpRectangleSelection* r : list->getRectangleSelectionList()) {
            record.rectangles.push_back(readRectangle(*r));
        }
        for (const CqmpPlaneSelection* p : list->getPlaneSelectionList()) {
            record.planes.push_back(readPlane(*p));
        }
        for (const CqmpMultiSelection* m : list->getMultiSelectionList()) {
            // Recursion follows the nesting of the document, one call per nested multi selection.
            record.multiSelections.push_back(readMulti(*m));
        }
        // Counted from the lists just filled, not read from the document. Only direct members
        // count: two rectangles and one nested multi selection holding five members give 3.
        record.memberCount =
            static_cast<int>(record.rectangles.size() + record.planes.size() + record.multiSelections.size());
    }
    return record;
}

// The leaf record of an "ImpFilter" (rectangle, plane or multi), or null.
inline std::unique_ptr<SelectionNode> readLeaf(const CqmpImpFilter* filter)
{
    if (filter == nullptr) {
        return nullptr;
    }
    // The first kind present wins, in the order rectangle, plane, multi; a filter with none of
    // them ends in the null return.
    if (filter->getRectangleSelection() != nullptr) {
        return std::make_unique<RectangleSelectionNode>(readRectangle(*filter->getRectangleSelection()));
    }
    if (filter->getPlaneSelection() != nullptr) {
        return std::make_unique<PlaneSelectionNode>(readPlane(*filter->getPlaneSelection()));
    }
    if (filter->getMultiSelection() != nullptr) {
        return std::make_unique<MultiSelectionNode>(readMulti(*filter->getMultiSelection()));
    }
    return nullptr;
}

// A node element of any of the three kinds (they share their attributes and children).
template <typename Element>
void readNode(const Element& element, OperationTreeNodeIntermNode& record)
{
    // A leaf ends the descent: its operation flag and children are not read, and record.leaf may
    // still be null if readLeaf finds no selection it handles.
    if (element.getLeafNode() != 0) {
        record.leaf = readLeaf(element.getImpFilter());
        return;
    }
    record.operationFlag = element.getOperationFlag();
    // A missing child leaves its pointer null, so a node with one operand stays distinguishable
    // from one with two. Each child record is owned by its parent before the recursion fills it.
    if (element.getLeftChildNode() != nullptr) {
        record.left = std::make_unique<OperationTreeNodeIntermNode>();
        readNode(*element.getLeftChildNode(), *record.left);
    }
    if (element.getRightChildNode() != nullptr) {
        record.right = std::make_unique<OperationTreeNodeIntermNode>();
        readNode(*element.getRightChildNode(), *record.right);
    }
}

} // namespace selectionreader

} // namespace tessaline::test
