/*
 * Runs a filtered point query once, from the scans down to single points. Scans and their
 * containers are first sorted into outside, inside and intersecting, and the survivors get a
 * wanted level. Intersecting containers are then read and tested point by point, which gives their
 * passing counts per level. From these counts the concrete query type sets an amount per scan, and
 * refinement lowers the levels if that amount is too small for them. Loading and counting share
 * the first steps and the same done flag, so one handle serves one request.
 */
#include "query/internal/GenericDataHandle.h"

#include "filters/internal/SegmentReads.h"
#include "query/internal/PointCloudLoadOperator.h"
#include <tessaline/filters/IAttributeFilter.h>
#include <tessaline/query/DataHandleBase.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelNodes.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/QBBox.h>
#include <common/QBMemoryMapFile.h>
#include <utility/QBLog.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

constexpr double kMillimetre = 0.001;
// Room for the positions of a container's first passing points; a record that ends with few is
// trimmed to its size.
constexpr std::size_t kInitialPositions = 32;
constexpr std::size_t kTrimPositionsAtMost = 16;

// Offsets are stored in millimetres from the minimum corner of the container's box. An offset of
// 1500 with an origin of 10 gives 11.5, still in the scan's local frame.
QBVector3T<double> localPosition(const VoxelContainer& c, const VoxelLeafNode& record)
{
    const QBVector3T<double>& origin = c.getSVOBound().getMin();
    return {record.getOffsetX() * kMillimetre + origin.x, record.getOffsetY() * kMillimetre + origin.y,
            record.getOffsetZ() * kMillimetre + origin.z};
}

// The points of a container at a level (levels are cumulative prefixes), as a vector index.
std::size_t pointsOfLevel(const VoxelContainer& c, int level)
{
    // As levels are cumulative, this is also the index just past the level's last record.
    return static_cast<std::size_t>(c.getPointsOfLevel(level));
}

// A scan's filters moved into its frame, and its file, for the whole intersection pass.
struct ScanFrame {
    // May be null when the scan's file could not be opened; the users of the frame check for that
    // or pass it on.
    std::unique_ptr<QBMemoryMapFile> file;
    QBTransform transform;
    // Both filters are the copies made by transformFilter. The frame owns them and gives them back
    // through free(), not delete.
    EngineSpatialFilter* spatialFilter = nullptr;
    IAttributeFilter* attributeFilter = nullptr;

    ScanFrame() = default;
    // A copy would free the same filters twice. The type cannot be moved either, so a vector of
    // frames has to be made at its final size and not grown.
    ScanFrame(const ScanFrame&) = delete;
    ScanFrame& operator=(const ScanFrame&) = delete;
    ~ScanFrame()
    {
        if (spatialFilter != nullptr) {
            spatialFilter->free();
        }
        if (attributeFilter != nullptr) {
            attributeFilter->free();
        }
    }
};

} // namespace

GenericDataHandle::GenericDataHandle(const std::vector<const VoxelTreeRunTime*>& scans,
                                     const std::vector<QBMemoryMapFile*>* files,
                                     const EngineSpatialFilter* spatialFilter,
                                     const IAttributeFilter* attributeFilter, RequireType requireType,
                                     PointSourceType source, const PointCloudSegmentFilter* segmentFilter,
                                     const PointCloudLoadOperator& loadOperator)
    : GenericDataHandleBase(scans, files, requireType, source, loadOperator),
      SpatialFilterContainer(spatialFilter), AttributeFilterContainer(attributeFilter),
      SegmentFilterContainer(segmentFilter)
{
}

GenericDataHandle::~GenericDataHandle() = default;

GenericDataHandle::ComprehenFilterResult
GenericDataHandle::toComprehenFilterResult(EngineSpatialFilter::FilterResult result)
{
    switch (result) {
    case EngineSpatialFilter::FILTER_INSIDE:
        return COMPREHEN_INSIDE;
    case EngineSpatialFilter::FILTER_PARTIAL:
        return COMPREHEN_INTERSECT;
    // Any other value counts as outside, so the scan or container is dropped.
    default:
        return COMPREHEN_OUTSIDE;
    }
}

GenericDataHandle::ComprehenFilterResult
GenericDataHandle::toComprehenFilterResult(SegmentFilterResult result)
{
    switch (result) {
    case SEGMENT_FILTER_INSIDE:
        return COMPREHEN_INSIDE;
    case SEGMENT_FILTER_INTERSECT:
        return COMPREHEN_INTERSECT;
    default:
        return COMPREHEN_OUTSIDE;
    }
}

// Combines two filters that must both hold. Outside wins over everything, since no point can pass;
// inside needs both to be inside, and the rest has to be tested point by point.
GenericDataHandle::ComprehenFilterResult GenericDataHandle::intersectResult(ComprehenFilterResult a,
                                                                            ComprehenFilterResult b)
{
    if (a == COMPREHEN_OUTSIDE || b == COMPREHEN_OUTSIDE) {
        return COMPREHEN_OUTSIDE;
    }
    if (a == COMPREHEN_INTERSECT || b == COMPREHEN_INTERSECT) {
        return COMPREHEN_INTERSECT;
    }
    return COMPREHEN_INSIDE;
}

// An attribute filter looks at the records themselves, so a container that lies fully inside the
// volume still needs its points tested. Outside stays outside.
GenericDataHandle::ComprehenFilterResult GenericDataHandle::downToIntersection(ComprehenFilterResult result)
{
    return result == COMPREHEN_INSIDE ? COMPREHEN_INTERSECT : result;
}

GenericDataHandle::ComprehenFilterResult
GenericDataHandle::checkTreeComprehensive(const VoxelTreeRunTime* scan) const
{
    const ComprehenFilterResult spatial = toComprehenFilterResult(checkTree(scan));
    // Segments are not judged for a scan as a whole. Intersect sends each of its containers
    // through checkVoxelComprehensive, where the segment filter is asked about that container.
    const ComprehenFilterResult segment = hasSegmentFilter() ? COMPREHEN_INTERSECT : COMPREHEN_INSIDE;
    const ComprehenFilterResult combined = intersectResult(spatial, segment);
    // The result is inside only for a scan without segment and attribute filters, which lets the
    // caller skip the checks per container.
    return hasAttributeFilter() ? downToIntersection(combined) : combined;
}

GenericDataHandle::ComprehenFilterResult
GenericDataHandle::checkVoxelComprehensive(const VoxelContainer* container) const
{
    const ComprehenFilterResult spatial =
        toComprehenFilterResult(SpatialFilterContainer::checkVoxel(container));
    const ComprehenFilterResult segment =
        toComprehenFilterResult(SegmentFilterContainer::checkVoxel(container));
    const ComprehenFilterResult combined = intersectResult(spatial, segment);
    return hasAttributeFilter() ? downToIntersection(combined) : combined;
}

// The position and the spatial filter must be in the same frame, as no transform is applied here.
// A null spatial filter lets the point go on to the other tests, and a partial result counts as
// passing.
bool GenericDataHandle::checkPointComprehensive(const VoxelLeafNode& point, const VoxelContainer* container,
                                                const QBVector3T<double>& position,
                                                const EngineSpatialFilter* spatialFilter,
                                                const IAttributeFilter* attributeFilter, int segmentId) const
{
    if (spatialFilter != nullptr &&
        spatialFilter->checkPoint(position, container) == EngineSpatialFilter::FILTER_OUTSIDE) {
        return false;
    }
    if (hasSegmentFilter() && !SegmentFilterContainer::checkPoint(segmentId)) {
        return false;
    }
    return checkAttribInside(point, attributeFilter);
}

// The order matters: the amounts need the surviving containers, refinement needs the amounts, and
// the attribute status needs to know which scans kept a container.
QBCode GenericDataHandle::implementGetPoints()
{
    // A repeated call returns the same code and leaves the results of the first one in place.
    if (m_done) {
        return 100;
    }
    detectSurvivingVoxelContainersAndComputeLODLevel();
    computeTreeMaxPointNumberExpectationList();
    refineLODLevel();
    initializeRequireTypeStatus();
    m_done = true;
    return 100;
}

// Counts without refining levels or preparing attributes. After an earlier count or load on this
// handle it returns 0, because both set m_done.
unsigned long long GenericDataHandle::implementGetPointCount(bool approximate)
{
    // Has to be set before detection, which reads it to decide how many levels are tested exactly.
    m_approximate = approximate;
    m_totalExpectedAmount = 0;
    if (m_done) {
        return 0;
    }
    detectSurvivingVoxelContainersAndComputeLODLevel();
    computeTreeMaxPointNumberExpectationList();
    // The earlier total is the amount before scaling, so the scaled amounts are summed anew. Two
    // scans of 300 and 700 points limited to 100 give 30 + 70 = 100.
    unsigned long long total = 0;
    for (const unsigned long long amount : m_scanExpectedAmounts) {
        total += amount;
    }
    m_totalExpectedAmount = total;
    m_done = true;
    m_approximate = false;
    return total;
}

void GenericDataHandle::refineLODLevel()
{
    // The levels picked during detection stay as they are when the full amounts fit.
    if (!m_needsRefinement) {
        return;
    }
    // Refinement compares containers by their level offsets, so the offsets must be known before
    // the first scan is refined.
    computeOffsetToLeafNodeMap();
    for (unsigned long long s = 0; s < getScanCount(); ++s) {
        refineTreeLODLevel(s);
    }
}

// Sets a status for each attribute and withdraws requests that no remaining scan can meet. It
// relies on m_survivingVoxels, so detection has to come first.
void GenericDataHandle::initializeRequireTypeStatus()
{
    // This must precede the table below, whose segment row asks hasSegmentInfo().
    const std::vector<const VoxelTreeRunTime*>& scans = getScans();
    for (const VoxelTreeRunTime* scan : scans) {
        if (scan != nullptr) {
            // The segment check only caches what the scan's file holds; the scan stays the host's.
            const_cast<VoxelTreeRunTime*>(scan)->checkSegmentInfo();
        }
    }
    // Which of the scans that kept a container have an attribute: 0 all, 1 some, 2 none.
    const auto statusOf = [&](bool (*has)(const VoxelTreeRunTime&)) -> unsigned int {
        int kept = 0;
        int having = 0;
        for (std::size_t s = 0; s < scans.size() && s < m_survivingVoxels.size(); ++s) {
            if (scans[s] == nullptr || m_survivingVoxels[s].empty()) {
                continue;
            }
            ++kept;
            having += has(*scans[s]) ? 1 : 0;
        }
        // Tested before the comparison with kept: when no scan kept a container both counts are 0,
        // and the result must be 2, not 0. With three scans kept and two having the attribute, the
        // result is 1.
        if (having == 0) {
            return 2;
        }
        return having == kept ? 0 : 1;
    };
    // One row per attribute. The lambdas capture nothing, so they convert to plain function
    // pointers.
    struct Wanted {
        int attribute;
        bool (*required)(const RequireType&);
        void (*clear)(RequireType&);
        bool (*has)(const VoxelTreeRunTime&);
    };
    const Wanted wanted[] = {
        {DataHandleBase::ATTRIBUTE_NORMAL, [](const RequireType& r) { return r.getIfReqNormal(); },
         [](RequireType& r) { r.setIfReqNormal(false); },
         [](const VoxelTreeRunTime& t) { return t.hasNormals(); }},
        {DataHandleBase::ATTRIBUTE_INTENSITY, [](const RequireType& r) { return r.getIfReqIntensity(); },
         [](RequireType& r) { r.setIfReqIntensity(false); },
         [](const VoxelTreeRunTime& t) { return t.hasIntensity(); }},
        {DataHandleBase::ATTRIBUTE_COLOR, [](const RequireType& r) { return r.getIfReqColor(); },
         [](RequireType& r) { r.setIfReqColor(false); },
         [](const VoxelTreeRunTime& t) { return t.hasRGB(); }},
        {DataHandleBase::ATTRIBUTE_LIDAR_CLASSIFICATION,
         [](const RequireType& r) { return r.getIfReqLidarClassification(); },
         [](RequireType& r) { r.setIfReqLidarClassification(false); },
         [](const VoxelTreeRunTime& t) { return t.isLidarData(); }},
        {DataHandleBase::ATTRIBUTE_SEGMENT_INFO, [](const RequireType& r) { return r.getIfReqSegment(); },
         [](RequireType& r) { r.setIfReqSegment(false); },
         [](const VoxelTreeRunTime& t) { return t.hasSegmentInfo(); }},
        {DataHandleBase::ATTRIBUTE_TIME_STAMP, [](const RequireType& r) { return r.getIfReqTimeStamp(); },
         [](RequireType& r) { r.setIfReqTimeStamp(false); },
         [](const VoxelTreeRunTime& t) { return t.hasTimeStamp(); }},
    };
    for (const Wanted& w : wanted) {
        // An attribute that was not asked for gets the same status as one that no scan has.
        unsigned int status = 2;
        if (w.required(m_requireType)) {
            status = statusOf(w.has);
            if (status == 2) {
                w.clear(m_requireType);
            }
        }
        m_status[w.attribute] = status;
    }
    // No scan is asked about this attribute; its status follows from the request alone.
    m_status[DataHandleBase::ATTRIBUTE_PRIMITIVE_CLASSIFICATION] =
        m_requireType.getIfReqPrimitiveClassification() ? 0 : 2;
    // Evaluated after the withdrawals, so a query whose requested attributes are all missing
    // becomes one for positions only.
    m_positionsOnly = !m_requireType.hasAnyAttribute();
}

void GenericDataHandle::detectSurvivingVoxelContainersAndComputeLODLevel()
{
    // The second step works through the intersecting containers that the first one collects.
    computeInsideIntersectVoxelList();
    computeIntersectVoxelInfo();
}

void GenericDataHandle::computeInsideIntersectVoxelList()
{
    // One list per scan, also for scans that are null or outside, so that an index means the same
    // scan here and in m_scans.
    m_survivingVoxels.assign(m_scans.size(), {});
    for (std::size_t s = 0; s < m_scans.size(); ++s) {
        const VoxelTreeRunTime* scan = m_scans[s];
        if (scan == nullptr) {
            continue;
        }
        const ComprehenFilterResult scanResult = checkTreeComprehensive(scan);
        if (scanResult == COMPREHEN_OUTSIDE) {
            continue;
        }
        for (const VoxelContainer* c : scan->getVoxelContainerList()) {
            if (c == nullptr) {
                continue;
            }
            // A memory query takes loaded points only.
            if (m_source == DataFactoryOptionTypedef::FROM_MEMORY_ONLY && c->getDrawnLevel() == 0) {
                continue;
            }
            // Containers of a scan that is fully inside are taken over without a test of their
            // own.
            bool inside = true;
            if (scanResult != COMPREHEN_INSIDE) {
                const ComprehenFilterResult voxel = checkVoxelComprehensive(c);
                if (voxel == COMPREHEN_OUTSIDE) {
                    continue;
                }
                inside = voxel == COMPREHEN_INSIDE;
            }
            // The level is stored under inside or intersecting, while m_survivingVoxels keeps both
            // kinds together in the scan's order.
            const int level = calcLOD(c);
            m_survivingVoxels[s].push_back(c);
            (inside ? m_insideVoxelWantedLevel : m_intersectVoxelWantedLevel)[c] = level;
        }
    }
}

void GenericDataHandle::computeIntersectVoxelInfo()
{
    // Each scan's file, and the filters moved into its frame once, not once per point.
    std::vector<ScanFrame> frames(m_scans.size());
    // Finds the frame of a container's owner. If a scan is listed twice, only its first position
    // gets a file and filters; the later frame stays empty and is never looked up.
    std::map<const VoxelTreeRunTime*, std::size_t> scanPositions;
    for (std::size_t s = 0; s < m_scans.size(); ++s) {
        const VoxelTreeRunTime* scan = m_scans[s];
        if (scan == nullptr || !scanPositions.emplace(scan, s).second) {
            continue;
        }
        ScanFrame& frame = frames[s];
        frame.file = openScanFileReadOnly(scan);
        frame.transform = scan->getTransform();
        // If this filter cannot be moved the pointer stays null, and the points are tested in
        // world coordinates instead.
        if (m_spatialFilter != nullptr) {
            // World volume into the scan's local frame, where the points are decoded.
            frame.spatialFilter = m_spatialFilter->transformFilter(frame.transform.getInverse());
        }
        if (m_attributeFilter != nullptr) {
            // An attribute filter is moved by the transform that carries the records' frame into
            // the query's: its normals are then tested as they lie in the world.
            frame.attributeFilter = m_attributeFilter->transformFilter(frame.transform);
            if (frame.attributeFilter == nullptr) {
                QBLog::getLogFile()->addMessage(
                    L"Warning --> GenericDataHandle::computeIntersectVoxelInfo(): the "
                    L"attribute filter could not be moved into the frame of scan " +
                        std::to_wstring(s) + L"; it tests the stored records as they are",
                    true);
            }
        }
    }

    // Pass flags are left out when positions suffice, except for memory queries: their output
    // selects an intersecting container's loaded points by the flags.
    const bool positionsOnly =
        !m_requireType.hasAnyAttribute() && m_source != DataFactoryOptionTypedef::FROM_MEMORY_ONLY;
    // Tells the point loop that a finished list test has already decided everything.
    const bool spatialOnly = hasSpatialFilter() && !hasAttributeFilter() && !hasSegmentFilter();
    std::vector<VoxelLeafNode> records;
    for (const auto& [c, wantedLevel] : m_intersectVoxelWantedLevel) {
        const auto found = scanPositions.find(c->getOwner());
        // A container whose owner is not among the scans gets no entry in m_intersectVoxelInfo.
        if (found == scanPositions.end()) {
            continue;
        }
        ScanFrame& frame = frames[found->second];
        // The level is used as an index into info.amount, so it must stay below kMaxLevels.
        const int level = std::clamp(wantedLevel, 0, kMaxLevels - 1);

        // Holds pointers to the shared record list and to the frame's filters, so it is valid for
        // this round of the loop only.
        ContainerPass pass;
        pass.container = c;
        pass.scanTransform = frame.transform;
        pass.localSpatialFilter = frame.spatialFilter;
        // At most one of the two spatial filters is set, so a point is tested in the local frame
        // or in the world, not in both.
        pass.worldSpatialFilter = frame.spatialFilter == nullptr ? m_spatialFilter : nullptr;
        pass.attributeFilter = frame.attributeFilter != nullptr ? frame.attributeFilter : m_attributeFilter;
        pass.positionsOnly = positionsOnly;
        pass.spatialOnly = spatialOnly;

        // The approximate pass reads only what its exact levels need.
        const int readLevel = m_approximate ? std::min(level, kApproximateExactLevels) : level;
        // The loader takes the count as an int, so a larger unsigned count is capped before the
        // cast.
        const auto count = static_cast<int>(
            std::min<std::uint32_t>(c->getPointsOfLevel(readLevel), std::numeric_limits<int>::max()));
        // Cleared first: a read that fails leaves the list as it was, and must not leave the
        // previous container's records in it.
        records.clear();
        m_loadOperator->loadRawPoints(c, count, frame.file.get(), records);
        pass.records = &records;

        // A filter with a fast list test gets all points in one call. The decoded positions are
        // kept, since the point loop needs them again for the output.
        if (pass.localSpatialFilter != nullptr && pass.localSpatialFilter->isCheckPointListOptimized() &&
            !records.empty()) {
            pass.localPositions.reserve(records.size());
            for (const VoxelLeafNode& record : records) {
                pass.localPositions.push_back(localPosition(*c, record));
            }
            // Filled with outside first, so a point for which the filter writes no result does not
            // pass.
            pass.listResults.assign(records.size(), EngineSpatialFilter::FILTER_OUTSIDE);
            pass.localSpatialFilter->checkPointList(pass.localPositions.data(),
                                                    static_cast<unsigned int>(pass.localPositions.size()),
                                                    pass.listResults.data(), c->getSVOBound(), c);
            pass.testedAsList = true;
        }
        if (hasSegmentFilter()) {
            // Owns a file opened just for this container when the frame has none, and closes it at
            // the end of the block.
            std::unique_ptr<QBMemoryMapFile> own;
            QBMemoryMapFile* file = frame.file.get();
            if (file == nullptr) {
                own = openScanFileReadOnly(c->getOwner());
                file = own.get();
            }
            // Without a file the ids stay empty, and then no point of the container passes the
            // segment filter.
            if (file != nullptr) {
                pass.segmentIds = readSegmentIds(*file, *c, readLevel);
            }
        }
        // Passes the wanted level, not the level that was read: the approximate pass needs it to
        // estimate the levels in between.
        computerIntersectVoxelInfo(pass, m_intersectVoxelInfo[c], level);
    }
    // The files close and the moved filters are freed with the frames.
}

void GenericDataHandle::computerIntersectVoxelInfo(ContainerPass& pass, IntersectVoxelInfo& info, int level)
{
    // The flags cover the whole wanted level. Records that are not read or not tested keep 0 and
    // so count as not passing.
    if (!pass.positionsOnly) {
        info.passFlags.assign(pointsOfLevel(*pass.container, level), 0);
    }
    info.worldPositions.reserve(kInitialPositions);
    if (m_approximate) {
        computerApproximateIntersectVoxelInfo(pass, info, level);
    } else {
        // Goes up from level 0 because each level adds its passing points to the amount of the
        // level below.
        for (int l = 0; l <= level; ++l) {
            computerIntersectVoxelInfoForOneLevel(pass, info, l);
        }
    }
    // Tells refinement up to which level the amounts are filled in.
    info.levelReached = level;
}

// Tests only the records that this level adds. If level 0 holds 100 points and level 1 holds 400,
// level 1 covers the indices 100 to 399, so no record is tested twice over the levels.
void GenericDataHandle::computerIntersectVoxelInfoForOneLevel(const ContainerPass& pass,
                                                              IntersectVoxelInfo& info, int level)
{
    const VoxelContainer& c = *pass.container;
    const std::vector<VoxelLeafNode>& records = *pass.records;
    const std::size_t first = level > 0 ? pointsOfLevel(c, level - 1) : 0;
    // Only the records that were read: a short read leaves the rest uncounted.
    const std::size_t end = std::min(pointsOfLevel(c, level), records.size());
    unsigned int passing = 0;
    for (std::size_t i = first; i < end; ++i) {
        const VoxelLeafNode& record = records[i];
        QBVector3T<double> local;
        // The list test has already applied the spatial filter, so only its result is looked up
        // here.
        if (pass.testedAsList) {
            if (pass.listResults[i] == EngineSpatialFilter::FILTER_OUTSIDE) {
                continue;
            }
            local = pass.localPositions[i];
        } else {
            local = localPosition(c, record);
            if (pass.localSpatialFilter != nullptr &&
                pass.localSpatialFilter->checkPoint(local, &c) == EngineSpatialFilter::FILTER_OUTSIDE) {
                continue;
            }
            // A world filter needs the point in world coordinates, so the scan's transform is
            // applied first.
            if (pass.worldSpatialFilter != nullptr &&
                pass.worldSpatialFilter->checkPoint(pass.scanTransform * local, &c) ==
                    EngineSpatialFilter::FILTER_OUTSIDE) {
                continue;
            }
        }
        // With a list test and no other filter the point has passed already.
        if (!(pass.testedAsList && pass.spatialOnly)) {
            if (hasSegmentFilter()) {
                // A point whose id was not read is in no segment the filter names.
                if (i >= pass.segmentIds.size() || !SegmentFilterContainer::checkPoint(pass.segmentIds[i])) {
                    continue;
                }
            }
            // Any result other than a pass drops the point.
            if (hasAttributeFilter() && pass.attributeFilter != nullptr &&
                pass.attributeFilter->checkPoint(record) != IAttributeFilter::FILTER_PASS) {
                continue;
            }
        }
        // The flag sits at the record's own index, while the positions below are packed without
        // gaps.
        if (!pass.positionsOnly && i < info.passFlags.size()) {
            info.passFlags[i] = 1;
        }
        // Positions are appended from coarse to fine levels. The first info.amount[l] entries are
        // therefore the passing points up to any exactly tested level l.
        info.worldPositions.push_back(pass.scanTransform * local);
        ++passing;
    }
    // Amounts are cumulative like the levels: 40 passing at level 0 and 25 more at level 1 are
    // stored as 40 and 65.
    const unsigned int below = level > 0 ? info.amount[level - 1] : 0;
    info.amount[level] = below + passing;
    if (info.worldPositions.size() <= kTrimPositionsAtMost) {
        info.worldPositions.shrink_to_fit();
    }
}

void GenericDataHandle::computerApproximateIntersectVoxelInfo(const ContainerPass& pass,
                                                              IntersectVoxelInfo& info, int level)
{
    const VoxelContainer& c = *pass.container;
    // The coarse levels are tested for real and give the share that the finer ones are estimated
    // from.
    for (int l = 0; l <= std::min(level, kApproximateExactLevels); ++l) {
        computerIntersectVoxelInfoForOneLevel(pass, info, l);
    }
    // Each estimate builds on the one before. If 250 of 1000 points pass at one level and the next
    // holds 4000, that one is set to 1000. No flags or positions are added for these levels.
    for (int l = kApproximateExactLevels + 1; l <= level; ++l) {
        // The passing share of the level above, carried to this level's count.
        const double coarser = c.getPointsOfLevel(l - 1);
        const double estimate =
            coarser > 0.0
                ? std::trunc(static_cast<double>(info.amount[l - 1]) / coarser * c.getPointsOfLevel(l))
                : 0.0;
        // A double beyond the unsigned range must not be cast, so the estimate is capped first.
        info.amount[l] = static_cast<unsigned int>(std::min(estimate, static_cast<double>(~0u)));
    }
}

} // namespace Marvane::Tessaline::SDK::Engine
