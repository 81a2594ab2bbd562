#pragma once

// A query's bookkeeping of the voxel containers it keeps: which survive the filters per scan,
// whether each lies wholly inside them or intersects them, the level of detail each is wanted
// at, its level offset within its scan, an expected point amount where the refinement recorded
// one, and for each intersecting container the record of which of its points pass. Detection
// fills it, the density refinement changes it, the output reads it.
//
// Every map is keyed by container pointer and ordered by pointer value; later steps walk them in
// that order. A container is in at most one of the two wanted-level maps.
//
// Levels: a container's level L takes the first count(L) of its points (levels are cumulative
// prefixes, VoxelContainer::getPointsOfLevel). An intersecting container's amount of level L is
// the number of its points of levels 0 .. L that pass, from its intersection record.
//
// Threads: filled and changed on the query's calling thread; the output's workers only read it.

#include <common/QBVector3T.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

class VoxelContainer;

class TreeStructureContainer {
public:
    static constexpr int kMaxLevels = 32;

    // What the intersection pass found for one intersecting container.
    struct IntersectVoxelInfo {
        // One per point of the container up to the record's level, 1 when the point passes.
        // Left empty when a disk query asks for no attribute at all (positions suffice); a memory
        // query keeps them, since its output picks the loaded points by them.
        std::vector<char> passFlags;
        // The world positions of the passing points, in point order.
        std::vector<QBVector3T<double>> worldPositions;
        // amount[l]: passing points of levels 0 .. l. Entries above levelReached mean nothing.
        unsigned int amount[kMaxLevels] = {};
        // The finest level the pass has counted; -1 before the pass.
        int levelReached = -1;
    };

    TreeStructureContainer();
    TreeStructureContainer(const TreeStructureContainer& other);
    TreeStructureContainer& operator=(const TreeStructureContainer& other);
    ~TreeStructureContainer();

    // c's wanted level from the intersecting map, else from the inside map, else -1.
    int getWantedLevelOfVoxel(const VoxelContainer* c) const;
    // In whichever map holds c: level clamped into c's levels (0 when negative, else at most the
    // level count - 1). Nothing when c is in neither.
    void setWantedLevelOfVoxel(const VoxelContainer* c, int level);
    // c's level offset; -1 when it has none.
    int getVoxelLevelOffset(const VoxelContainer* c) const;
    // The wanted level minus the level offset (the level measured from the scan's finest boxes).
    int getRealLeafLevelOfVoxel(const VoxelContainer* c) const;
    // When c has an offset: its wanted level := realLevel + offset (clamped as above).
    void setRealLeafLevelOfVoxel(const VoxelContainer* c, int realLevel);

    // Inside: c's own point count of the level; intersecting: the intersection record's amount of
    // the level (0 at a negative level, and without a record; the amount of the level reached for
    // a level past it); in neither map: -1.
    int getVoxelAmountAtSpecifiedLevel(const VoxelContainer* c, int level) const;
    // The amount at the wanted level.
    int getWantedVoxelAmount(const VoxelContainer* c) const;
    // The recorded expected amount when there is one, else the amount at the wanted level.
    int getExpectationVoxelAmount(const VoxelContainer* c) const;
    // The sum of getExpectationVoxelAmount over the scan's surviving containers (0 for a scan
    // index outside the lists, with a log line).
    unsigned long long involvedTotalPointAmount(unsigned long long scanIndex) const;
    // The amount at the smaller of realLevel + offset and c's level count - 1; at level 0 when
    // that is negative.
    int getVoxelPointAmountRealLeafLevel(const VoxelContainer* c, int realLevel) const;
    // out := maxRealLevel + 1 entries (none when it is negative); out[j] = the amount at the
    // smaller of offset + j and c's level count - 1, from c's own counts when `inside`, else from
    // its intersection record.
    void getVoxelPointAmountRealLeafLevelList(const VoxelContainer* c, int maxRealLevel, int offset,
                                              bool inside, std::vector<int>& out) const;
    // Whether c has an intersection record whose pass flag at index is set; false past its flags.
    bool checkPointInfoInsideList(const VoxelContainer* c, unsigned long long index) const;

    // The surviving containers of each scan, in scan order.
    const std::vector<std::vector<const VoxelContainer*>>& getSurvivingVoxelList() const
    {
        return m_survivingVoxels;
    }
    bool isInsideVoxel(const VoxelContainer* c) const { return m_insideVoxelWantedLevel.count(c) != 0; }
    bool isIntersectVoxel(const VoxelContainer* c) const { return m_intersectVoxelWantedLevel.count(c) != 0; }
    std::size_t getInsideVoxelCount() const { return m_insideVoxelWantedLevel.size(); }
    std::size_t getIntersectVoxelCount() const { return m_intersectVoxelWantedLevel.size(); }
    // c's intersection record; null when it has none.
    const IntersectVoxelInfo* getIntersectVoxelInfo(const VoxelContainer* c) const;

    // Once (until clearTempMember): for each scan's surviving list, with m the smallest x extent of
    // its containers' local boxes, offset(c) = trunc(log2(extent(c) / m) + 0.5). Offsets are 0
    // where that ratio has no finite logarithm of at least 0 (m is 0, an extent is 0 or not finite).
    void computeOffsetToLeafNodeMap();
    // Empties the surviving lists and every map; the offsets may be computed again.
    void clearTempMember();

protected:
    // The amount of a level from c's own counts (int: a container holds at most 2^31 - 1 points).
    static int ownAmountAtLevel(const VoxelContainer* c, int level);
    // The amount of a level from an intersection record.
    static int recordAmountAtLevel(const IntersectVoxelInfo& info, int level);
    // `level` clamped into c's levels; wide, so an offset added to a caller's level cannot overflow.
    static int clampToLevels(const VoxelContainer* c, long long level);

    // One list per scan of the query, in scan order; each in the scan's container order.
    std::vector<std::vector<const VoxelContainer*>> m_survivingVoxels;
    std::map<const VoxelContainer*, int> m_intersectVoxelWantedLevel;
    std::map<const VoxelContainer*, int> m_insideVoxelWantedLevel;
    std::map<const VoxelContainer*, int> m_voxelLevelOffset;
    std::map<const VoxelContainer*, int> m_voxelExpectationAmount;
    std::map<const VoxelContainer*, IntersectVoxelInfo> m_intersectVoxelInfo;
    bool m_offsetsComputed = false;
};

} // namespace Marvane::Tessaline::SDK::Engine
