// The project-file form common to the selection kinds: the "CommonProperties" element and the
// common part of a selection record.

#include <tessaline/core/QBEngineState.h>
#include <tessaline/filters/MultiPlaneFilter.h>
#include <tessaline/filters/PointClipManager.h>
#include <tessaline/filters/ekPointSelect.h>
#include <tessaline/project/PointCloudProject.h>
#include <tessaline/projectfile/CqmpElements.h>
#include <tessaline/projectfile/SelectionLoadRecords.h>

#include <common/QBRotationMatrix.h>

#include <algorithm>
#include <cstdint>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

// The null test lets callers pass the result of an add call straight in. If no element comes back,
// just these three values are left out and the rest of the save goes on.
template <typename Element>
void writeXYZ(Element* element, const QBVector3T<double>& v)
{
    if (element != nullptr) {
        element->setX(v.x);
        element->setY(v.y);
        element->setZ(v.z);
    }
}

// Flags go through here as well, turned into 1 or 0 by the caller, so a stored flag has the same
// integer form as an index or an id.
template <typename Element>
void writeValue(Element* element, std::int32_t value)
{
    if (element != nullptr) {
        element->setValue(value);
    }
}

void writeGlobalTransform(CqmpGlobalTransform* element, const QBTransform& transform)
{
    if (element == nullptr) {
        return;
    }
    // Column by column: value k is row k mod 4 + 1, column k / 4 + 1.
    double m[16];
    // For example, k = 6 gives row 6 mod 4 + 1 = 3 and column 6 / 4 + 1 = 2, so m[6] goes to M32.
    // Swapping the two digits in the setters would store the transposed matrix.
    transform.toColumnMajor(m);
    element->setM11(m[0]);
    element->setM21(m[1]);
    element->setM31(m[2]);
    element->setM41(m[3]);
    element->setM12(m[4]);
    element->setM22(m[5]);
    element->setM32(m[6]);
    element->setM42(m[7]);
    element->setM13(m[8]);
    element->setM23(m[9]);
    element->setM33(m[10]);
    element->setM43(m[11]);
    element->setM14(m[12]);
    element->setM24(m[13]);
    element->setM34(m[14]);
    element->setM44(m[15]);
}

} // namespace

// Writes what onLoad later takes back, so a value added here needs its counterpart there. The
// selection itself is not changed. A child element that cannot be added is passed over and the
// ones after it are still written.
void ekPointSelect::populateCommonProperties(CqmpCommonProperties* element) const
{
    if (element == nullptr) {
        return;
    }
    element->setSelectionType(m_selectionType);
    // The reference box is written, not m_boundingBox. onLoad gives both members the stored box,
    // so after a load they start out equal again.
    if (CqmpSelectionBoundingBox* box = element->addBoundingBox(); box != nullptr) {
        writeXYZ(box->addMin(), m_referenceBoundingBox.getMin());
        writeXYZ(box->addMax(), m_referenceBoundingBox.getMax());
    }
    writeValue(element->addInverted(), m_inverted ? 1 : 0);
    writeValue(element->addLayerIndex(), m_layerIndex);
    writeValue(element->addSelectionSource(), m_selectionSource);
    writeValue(element->addSelectionId(), m_selectionId);
    writeGlobalTransform(element->addGlobalTransform(), m_worldToGlobal);
    writeValue(element->addLimitBoxEnabled(), m_limitBoxEnabled ? 1 : 0);
    if (CqmpLimitBoxPlanes* planes = element->addLimitBoxPlanes(); planes != nullptr) {
        // As with the box, the planes come from the reference copy and not from m_limitBoxPlanes.
        // If an element cannot be added the loop ends, and the planes written so far keep their
        // indices.
        for (std::size_t i = 0; i < m_referenceLimitBoxPlanes.size(); ++i) {
            CqmpPlane* plane = planes->addPlane();
            if (plane == nullptr) {
                break;
            }
            plane->setIndex(static_cast<std::int32_t>(i));
            const QBPlane& reference = m_referenceLimitBoxPlanes[i];
            plane->setX(reference.getNormal().x);
            plane->setY(reference.getNormal().y);
            plane->setZ(reference.getNormal().z);
            plane->setD(reference.getDistance());
        }
    }
    if (CqmpTreeLists* trees = element->addTreeLists(); trees != nullptr) {
        // The records are written in the order of m_trees, with that position as their index. The
        // transform is not written, because onLoad works it out again from position, rotation and
        // scale.
        for (std::size_t i = 0; i < m_trees.size(); ++i) {
            CqmpTree* tree = trees->addTree();
            if (tree == nullptr) {
                break;
            }
            const ekPointEditCloudSave& record = m_trees[i];
            tree->setIndex(static_cast<std::int32_t>(i));
            // The stored id, also for a scan missing at load: the next load finds the scan again
            // when it is back, where an empty id would drop it from the selection for good.
            if (CqmpFileId* fileId = tree->addFileId(); fileId != nullptr) {
                fileId->setValue(record.id);
            }
            writeValue(tree->addVisible(), record.visible ? 1 : 0);
            writeXYZ(tree->addCurrentPos(), record.position);
            writeXYZ(tree->addCurrentRot(), record.rotation);
            writeXYZ(tree->addCurrentScale(), record.scale);
        }
    }
    writeValue(element->addCoordinateSystemChanged(), m_coordinateSystemChanged ? 1 : 0);
    if (CqmpCoordinateSystem* system = element->addCoordinateSystem(); system != nullptr) {
        system->setValue(m_coordinateSystem);
    }
    // Without a clip manager no clip element is added at all.
    if (m_clipManager != nullptr) {
        if (CqmpClipFilters* clip = element->addClipFilters(); clip != nullptr) {
            m_clipManager->onSave(clip);
        }
    }
}

// Takes the members from a record already read from the project file. A null record leaves the
// selection as it was; a null state is allowed and means that scans cannot be looked up and no
// filter options are passed on.
void ekPointSelect::onLoad(QBEngineState* state, SelectionNode* record)
{
    if (record == nullptr) {
        return;
    }
    // Loading can raise the counter but not lower it: with 7 held, a record with 5 leaves 7, and a
    // record with 12 makes it 12.
    m_numCreatedSelection = std::max(m_numCreatedSelection, record->nextSelectionId);
    m_selectionType = record->selectionType;
    m_referenceBoundingBox = record->boundingBox;
    m_boundingBox = record->boundingBox;
    m_inverted = record->inverted;
    m_layerIndex = record->layerIndex;
    m_selectionSource = record->selectionSource;
    m_selectionId = record->selectionId;
    m_limitBoxEnabled = record->limitBoxEnabled;
    m_worldToGlobal = record->globalTransform;

    auto* filter = new MultiPlaneFilter();
    // The length comes from m_limitBoxPlanes, so the record and the reference copy must hold at
    // least as many planes. The working copy, the reference copy and the filter all get the same
    // plane in the same order.
    for (std::size_t i = 0; i < m_limitBoxPlanes.size(); ++i) {
        m_limitBoxPlanes[i] = record->limitBoxPlanes[i];
        m_referenceLimitBoxPlanes[i] = record->limitBoxPlanes[i];
        filter->AddPlane(m_limitBoxPlanes[i]);
    }
    // The selection owns its filter, so the old one is deleted before the pointer is replaced. A
    // filter is now present even if m_limitBoxEnabled is false, and solidBodyLimitPlanes goes by
    // the pointer.
    delete m_limitBoxFilter;
    m_limitBoxFilter = filter;

    PointCloudProject* project = state != nullptr ? state->getPointCloudProject() : nullptr;
    for (const SimpleTreeNode& tree : record->trees) {
        ekPointEditCloudSave loaded;
        // The scan stays null if there is no project or the project does not find the id. The
        // record is kept all the same, with its id, so a later save can write it back.
        loaded.scan = project != nullptr ? project->getScanById(tree.fileId) : nullptr;
        loaded.visible = tree.visible;
        loaded.id = tree.fileId;
        loaded.position = tree.position;
        loaded.rotation = tree.rotation;
        loaded.scale = tree.scale;
        loaded.transform = QBTransform(QBRotationMatrix(tree.rotation, tree.scale), tree.position);
        m_trees.push_back(std::move(loaded));
    }

    m_coordinateSystem = record->coordinateSystem;
    m_coordinateSystemChanged = record->coordinateSystemChanged;

    // A record without clip nodes leaves m_clipManager untouched. Otherwise a new manager is
    // filled first and then takes the place of the old one.
    if (!record->clipFilters.clipNodes.empty()) {
        auto* clip = new PointClipManager();
        if (state != nullptr) {
            clip->setPointCloudFilterOptions(state->getPointCloudFilterOptions());
        }
        clip->onLoad(&record->clipFilters);
        if (m_clipManager != nullptr) {
            m_clipManager->free();
        }
        m_clipManager = clip;
    }
    // This comes last because it marks the solid bodies out of date: the next rebuild must see the
    // loaded planes, scan records and clip manager.
    runUpdateSolidBody();
}

} // namespace Marvane::Tessaline::SDK::Engine
