/*
 * Decides whether a box or a point is kept by one clip node, whose region is built from adding and
 * subtracting volumes, each cut by its own limit box. The geometry sits in four parallel lists
 * that the node owns: volumes and limit boxes at their current place, used for the tests, and the
 * same at a reference place, used as the source of every move. An index must mean the same entry
 * in all four, so an entry that cannot be built is left out of all of them. Tests on boxes and
 * points fold the volumes in list order, singly or in blocks.
 */
#include "filters/internal/ClipNodeGeometry.h"
#include "filters/internal/FilterLog.h"
#include "filters/internal/FilterLogic.h"
#include <tessaline/filters/GeometryVolumeFilter.h>
#include <tessaline/filters/MultiPlaneFilter.h>
#include <tessaline/filters/PointClipNode.h>
#include <tessaline/filters/SpatialFilterLogicTool.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/QBBox.h>

#include <algorithm>
#include <string>
#include <utility>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

using Logic = SpatialFilterLogicTool<EngineSpatialFilter>;

} // namespace

PointClipNode::PointClipNode() = default;

// The volumes and limit boxes come in at their current place, and referenceToCurrent says how they
// got there from the reference place. The node works on entries made from them and does not take
// over the caller's objects. Null arrays and null entries are logged and skipped, so the node can
// end up with fewer volumes than count.
PointClipNode::PointClipNode(const GeometryVolumeFilter* const* volumes,
                             const MultiPlaneFilter* const* limitBoxes, unsigned long long count,
                             bool clipOutside, const VoxelTreeRunTime* const* scans,
                             unsigned long long scanCount, const QBTransform& referenceToCurrent)
    : m_clipOutside(clipOutside), m_transform(referenceToCurrent)
{
    if (count > 0 && (volumes == nullptr || limitBoxes == nullptr)) {
        logFilterError(L"PointClipNode::PointClipNode(): expected " + std::to_wstring(count) +
                       L" volumes and limit boxes, got a null array");
        count = 0;
    }
    // The reference geometry is found by undoing the given transform. If that moved x by 5, a
    // volume now at x 12 gets its reference at x 7.
    const QBTransform currentToReference = referenceToCurrent.getInverse();
    for (unsigned long long i = 0; i < count; ++i) {
        if (volumes[i] == nullptr || limitBoxes[i] == nullptr) {
            logFilterError(L"PointClipNode::PointClipNode(): expected a volume and a limit box for entry " +
                           std::to_wstring(i) + L", got null; the entry is left out");
            continue;
        }
        ClipVolumeEntry current = makeClipVolumeEntry(*volumes[i], limitBoxes[i]->GetPlanes());
        ClipVolumeEntry reference = moveClipVolumeEntry(current, currentToReference);
        if (current.volume == nullptr || reference.volume == nullptr) {
            logFilterError(L"PointClipNode::PointClipNode(): expected a volume filter that can be copied and "
                           L"moved for entry " +
                           std::to_wstring(i) + L", got none; the entry is left out");
            // Either half may have been built while the other failed, so both are released before
            // the entry is skipped.
            current.release();
            reference.release();
            continue;
        }
        m_volumes.push_back(current.volume);
        m_limitBoxes.push_back(current.limitBox);
        m_referenceVolumes.push_back(reference.volume);
        m_referenceLimitBoxes.push_back(reference.limitBox);
    }
    if (scanCount > 0 && scans == nullptr) {
        logFilterError(L"PointClipNode::PointClipNode(): expected " + std::to_wstring(scanCount) +
                       L" scans, got a null array");
        scanCount = 0;
    }
    for (unsigned long long i = 0; i < scanCount; ++i) {
        if (scans[i] != nullptr) {
            // Only the scan's id is kept, not the pointer, so the scans need not outlive the node.
            m_affectedIds.insert(scans[i]->getId());
        }
    }
}

// Copies both the current and the reference geometry as they stand, whereas clone() derives the
// reference anew from the transform.
PointClipNode::PointClipNode(const PointClipNode& other)
    : EngineSpatialFilter(other), m_affectedIds(other.m_affectedIds), m_clipOutside(other.m_clipOutside),
      m_transform(other.m_transform)
{
    copyGeometryFrom(other);
}

PointClipNode& PointClipNode::operator=(const PointClipNode& other)
{
    if (this == &other) {
        return *this;
    }
    // All copying happens before anything of this node is released, so if it throws, the node
    // still has its old geometry.
    PointClipNode copy(other);
    releaseGeometry();
    // The exchange leaves the copy's lists empty. Its destructor then frees nothing, and each
    // object has exactly one owner again.
    m_volumes = std::exchange(copy.m_volumes, {});
    m_limitBoxes = std::exchange(copy.m_limitBoxes, {});
    m_referenceVolumes = std::exchange(copy.m_referenceVolumes, {});
    m_referenceLimitBoxes = std::exchange(copy.m_referenceLimitBoxes, {});
    m_affectedIds = std::move(copy.m_affectedIds);
    m_clipOutside = copy.m_clipOutside;
    m_transform = copy.m_transform;
    return *this;
}

PointClipNode::~PointClipNode()
{
    releaseGeometry();
}

// Frees both sets of geometry and empties the lists, so a second call does nothing. Volumes end
// through free() and limit boxes through delete, and the two must not be mixed up.
void PointClipNode::releaseGeometry()
{
    for (GeometryVolumeFilter* volume : m_volumes) {
        volume->free();
    }
    for (GeometryVolumeFilter* volume : m_referenceVolumes) {
        volume->free();
    }
    for (MultiPlaneFilter* limitBox : m_limitBoxes) {
        delete limitBox;
    }
    for (MultiPlaneFilter* limitBox : m_referenceLimitBoxes) {
        delete limitBox;
    }
    m_volumes.clear();
    m_limitBoxes.clear();
    m_referenceVolumes.clear();
    m_referenceLimitBoxes.clear();
}

void PointClipNode::copyGeometryFrom(const PointClipNode& other)
{
    for (std::size_t i = 0; i < other.m_volumes.size(); ++i) {
        GeometryVolumeFilter* volume = cloneVolumeFilter(*other.m_volumes[i]);
        GeometryVolumeFilter* reference = cloneVolumeFilter(*other.m_referenceVolumes[i]);
        if (volume == nullptr || reference == nullptr) {
            // Only a volume kind whose clone is not a volume filter gets here; the lists stay
            // parallel without it.
            logFilterError(L"PointClipNode::PointClipNode(): expected a volume filter that can be copied for "
                           L"entry " +
                           std::to_wstring(i) + L", got none; the entry is left out");
            // One of the two clones may exist although the other failed; it has no owner yet and
            // must be freed here.
            if (volume != nullptr) {
                volume->free();
            }
            if (reference != nullptr) {
                reference->free();
            }
            continue;
        }
        m_volumes.push_back(volume);
        m_limitBoxes.push_back(new MultiPlaneFilter(*other.m_limitBoxes[i]));
        m_referenceVolumes.push_back(reference);
        m_referenceLimitBoxes.push_back(new MultiPlaneFilter(*other.m_referenceLimitBoxes[i]));
    }
}

// Builds the region by going through the volumes from an empty start, so their order counts: a
// subtracting volume placed before the first adding one has nothing to cut and is skipped. For a
// single point, box is false, and only min is read.
EngineSpatialFilter::FilterResult PointClipNode::checkRegion(const double* min, const double* max,
                                                             bool box) const
{
    FilterResult region = FILTER_OUTSIDE;
    for (std::size_t i = 0; i < m_volumes.size(); ++i) {
        const GeometryVolumeFilter& volume = *m_volumes[i];
        const bool adds = volume.getGeoVolType() == GeometryVolumeFilter::GEO_VOLUME_ADD;
        // A union with an inside region and a cut from an empty one leave the region as it is,
        // whatever the volume answers: the volume need not be asked.
        if (adds ? region == FILTER_INSIDE : region == FILTER_OUTSIDE) {
            continue;
        }
        FilterResult cut = box ? volume.checkVoxel(min, max) : volume.checkPoint(min);
        // The volume cut by its limit box; an outside volume stays outside whatever the box says.
        if (cut != FILTER_OUTSIDE) {
            const MultiPlaneFilter& limitBox = *m_limitBoxes[i];
            cut = Logic::intersectOp(cut, box ? limitBox.checkVoxel(min, max) : limitBox.checkPoint(min));
        }
        // With an add, a subtract and another add, the last volume can fill again what the second
        // one cut away.
        region = adds ? Logic::unionOp(region, cut) : Logic::subtractOp(region, cut);
    }
    // The region is what stays when the node clips the outside, and what goes when it does not.
    // With no volumes the region is empty, so a node that clips outside then answers outside for
    // everything.
    return m_clipOutside ? region : Logic::invert(region);
}

EngineSpatialFilter::FilterResult PointClipNode::checkScan(const QBBox& bounds,
                                                           const VoxelTreeRunTime* /*scan*/) const
{
    const double min[3] = {bounds.getMin().x, bounds.getMin().y, bounds.getMin().z};
    const double max[3] = {bounds.getMax().x, bounds.getMax().y, bounds.getMax().z};
    // The scan itself plays no part in the answer: the ids in m_affectedIds are not consulted, and
    // only the bounds count.
    return checkRegion(min, max, true);
}

EngineSpatialFilter::FilterResult
PointClipNode::checkVoxelContainer(const QBBox& bounds, const VoxelContainer* /*container*/) const
{
    return checkScan(bounds, nullptr);
}

EngineSpatialFilter::FilterResult PointClipNode::checkPoint(const QBVector3T<double>& point,
                                                            const VoxelContainer* /*container*/) const
{
    const double at[3] = {point.x, point.y, point.z};
    // The same array serves as both corners, since checkRegion reads only the first one for a
    // point.
    return checkRegion(at, at, false);
}

bool PointClipNode::isCheckPointListOptimized() const
{
    return true;
}

// Gives each point the answer that checkPoint is built to give, but asks each volume about a whole
// block at once. The arrays are of fixed size on the stack, so nothing is allocated however large
// count is. Result must have room for count answers.
void PointClipNode::checkPointList(const QBVector3T<double>* points, unsigned int count, FilterResult* result,
                                   const QBBox& /*bounds*/, const VoxelContainer* /*container*/) const
{
    if (count == 0 || points == nullptr || result == nullptr) {
        return;
    }
    constexpr unsigned int kBlock = 256;
    double xs[kBlock];
    double ys[kBlock];
    double zs[kBlock];
    FilterResult volumeAnswers[kBlock];
    FilterResult limitAnswers[kBlock];
    for (unsigned int start = 0; start < count; start += kBlock) {
        // A list of 600 points is done as blocks of 256, 256 and 88.
        const unsigned int n = std::min(kBlock, count - start);
        // The running region is kept in the caller's result array itself, so it needs no copying
        // out at the end of a block.
        FilterResult* region = result + start;
        for (unsigned int i = 0; i < n; ++i) {
            xs[i] = points[start + i].x;
            ys[i] = points[start + i].y;
            zs[i] = points[start + i].z;
            // Every point starts outside, as in checkRegion, before the first volume is added.
            region[i] = FILTER_OUTSIDE;
        }
        for (std::size_t v = 0; v < m_volumes.size(); ++v) {
            const bool adds = m_volumes[v]->getGeoVolType() == GeometryVolumeFilter::GEO_VOLUME_ADD;
            // As in the point test: a volume is asked only when some point's region can change.
            bool asked = false;
            for (unsigned int i = 0; i < n; ++i) {
                // One point that can still change is enough to ask the volume for the whole block.
                // Points that are already settled go through the rules as well, which leave their
                // region as it is.
                asked |= adds ? region[i] != FILTER_INSIDE : region[i] != FILTER_OUTSIDE;
            }
            if (!asked) {
                continue;
            }
            m_volumes[v]->checkPointList(xs, ys, zs, n, volumeAnswers);
            // Unlike the single test, the limit box is asked for every point, even where the
            // volume has answered outside; the intersection below still gives outside there.
            m_limitBoxes[v]->checkPointList(xs, ys, zs, n, limitAnswers);
            for (unsigned int i = 0; i < n; ++i) {
                const int cut = filterrules::intersectAnswers(volumeAnswers[i], limitAnswers[i]);
                region[i] = static_cast<FilterResult>(adds ? filterrules::unionAnswers(region[i], cut)
                                                           : filterrules::subtractAnswers(region[i], cut));
            }
        }
        if (!m_clipOutside) {
            for (unsigned int i = 0; i < n; ++i) {
                region[i] = static_cast<FilterResult>(filterrules::invert(region[i]));
            }
        }
    }
}

// Gives null whatever the transform. The node is moved in place through
// updateSelectionVolumeByOffset instead.
EngineSpatialFilter* PointClipNode::transformFilter(const QBTransform& /*transform*/) const
{
    return nullptr;
}

EngineSpatialFilter* PointClipNode::clone() const
{
    // Goes through the main constructor, which makes new current geometry and takes the reference
    // back from it through m_transform. No scans are passed, as only their ids are known here, so
    // the ids are copied over afterwards.
    auto* copy = new PointClipNode(m_volumes.data(), m_limitBoxes.data(), m_volumes.size(), m_clipOutside,
                                   nullptr, 0, m_transform);
    copy->m_affectedIds = m_affectedIds;
    return copy;
}

void PointClipNode::free()
{
    // Requires a node made with new, such as one from clone().
    delete this;
}

// The strings are the ids of the scans given at construction, and the list is empty when there
// were none.
std::vector<QBString> PointClipNode::getAffectedFiles() const
{
    std::vector<QBString> files;
    files.reserve(m_affectedIds.size());
    for (const std::wstring& id : m_affectedIds) {
        files.emplace_back(id);
    }
    return files;
}

// Places the geometry at offset from its reference place, not from where it is now, so calls do
// not add up. Moving x by 5 and then by 7 ends at 7, not 12, and rounding errors do not pile up
// over many moves.
void PointClipNode::updateSelectionVolumeByOffset(const QBTransform& offset)
{
    m_transform = offset;
    for (std::size_t i = 0; i < m_volumes.size(); ++i) {
        ClipVolumeEntry moved =
            moveClipVolumeEntry(ClipVolumeEntry{m_referenceVolumes[i], m_referenceLimitBoxes[i]}, offset);
        if (moved.volume == nullptr) {
            // Only a volume kind whose move is not a volume filter gets here: it stays where it
            // was rather than leave a hole in the lists.
            logFilterError(L"PointClipNode::updateSelectionVolumeByOffset(): expected a volume filter for "
                           L"entry " +
                           std::to_wstring(i) + L", got none; the volume is not moved");
            moved.release();
            continue;
        }
        // The old pair is given up only after the move has worked, and the new one takes the same
        // index, so the four lists stay parallel.
        m_volumes[i]->free();
        delete m_limitBoxes[i];
        m_volumes[i] = moved.volume;
        m_limitBoxes[i] = moved.limitBox;
    }
}

} // namespace Marvane::Tessaline::SDK::Engine
