// Occlusion culling with feedback: the occluder triangles of the scans are drawn into a small
// feedback image per view, whose pixels name the containers visible there and their projected
// sizes; the image gives those containers' levels, the containers no occluder covers get theirs
// from the views, and the nearest neighbours of every recorded container come along at its level.

#include "project/internal/CullingLevels.h"
#include <tessaline/core/ekFrustum.h>
#include <tessaline/core/ekView.h>
#include <tessaline/project/FeedbackPixel.h>
#include <tessaline/project/IOccluderTarget.h>
#include <tessaline/project/PointCloudProject.h>
#include <tessaline/project/VoxelOccluderData.h>
#include <tessaline/scan/UmbrellaOctreeData.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <baseapi/AQBSpatialFilter.h>
#include <common/QBBox.h>
#include <common/QBPlane.h>
#include <utility/QBLog.h>
#include <utility/Time.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

// A container's view bits hold views 0 to 31.
constexpr int kViewBits = 32;
// Room made for the entries of one image before it is read.
constexpr std::size_t kFeedbackEntryReserve = 10'000;
constexpr std::size_t kNeighboursTakenAlong = 5;
// Cell boxes that come this close count as neighbours.
constexpr double kNeighbourGrowth = 0.01;
// The starting values of the neighbour statistics, kept when no container is covered.
constexpr int kNoMinimumNeighbours = 66'666'666;
constexpr int kNoMaximumNeighbours = -66'666'666;
// The base of the two digits of a pixel's voxel id.
constexpr double kIdDigitBase = 65535.0;
// A scan's covered containers below this count are paired directly; above it through a grid.
constexpr std::size_t kDirectNeighbourSearchLimit = 256;

void logError(const std::wstring& text)
{
    QBLog::getLogFile()->addMessage(L"Error --> PointCloudProject::" + text, true);
}

void logOutOfMemory(const wchar_t* method, const wchar_t* consequence)
{
    logError(std::wstring(method) + L"(): out of memory; " + consequence);
}

// The readers of a working set test the points of an entry against the filters when it says 2;
// entries made from images have no filter answer, so the container's clip state stands for it,
// as in frustum culling.
int filterResultOfClip(ClipFlag clip)
{
    return clip == CLIP_FLAG_KEPT ? AQBSpatialFilter::FILTER_INSIDE : AQBSpatialFilter::FILTER_PARTIAL;
}

// The number of halvings of `size` until it is at most `threshold`, at most 31. Tested as "not at
// most", so a threshold that is not a number is never reached either and gives 31, as one at or
// below 0 does for any size above it.
int levelOfProjectedSize(float size, float threshold)
{
    int level = 0;
    while (level < kMaxWantedLevel && !(size <= threshold)) {
        size *= 0.5f;
        ++level;
    }
    return level;
}

// The container index of a pixel's two digits: voxelId = idHigh x 65535 + idLow = index + 1. The
// image's writer works in single precision; the quotient is taken in double and narrowed, the rest
// stays in float, and the rounding absorbs what the 16-bit channels lost.
long long containerIndexOfDigits(std::uint16_t idLow, std::uint16_t idHigh)
{
    const float digits = static_cast<float>(idLow / kIdDigitBase + idHigh);
    return static_cast<long long>(std::floor(digits * static_cast<float>(kIdDigitBase) - 1.0f + 0.5f));
}

// The container at position k of scan s, or null when either is not a position in its list.
VoxelContainer* containerAt(const std::vector<VoxelTreeRunTime*>& scans, long long s, long long k)
{
    if (s < 0 || static_cast<unsigned long long>(s) >= scans.size() ||
        scans[static_cast<std::size_t>(s)] == nullptr) {
        return nullptr;
    }
    const std::vector<VoxelContainer*>& containers =
        scans[static_cast<std::size_t>(s)]->getVoxelContainerList();
    if (k < 0 || static_cast<unsigned long long>(k) >= containers.size()) {
        return nullptr;
    }
    return containers[static_cast<std::size_t>(k)];
}

void setRecord(ScanContainerID& entry, int viewIndex, int level, std::uint32_t pointCount)
{
    LodRecord* record = entry.findLodRecord(viewIndex);
    if (record != nullptr) {
        record->level = static_cast<std::uint8_t>(level);
        record->pointCount = pointCount;
    }
}

// Writes the view's level (0 .. 31) of container c (position k of scan s) into its entry,
// appending one with viewCount records when it has none. False, writing nothing, when its
// working-set index names no entry of this container: a stale index would name another
// container's entry.
bool recordLevel(VoxelContainer& c, int s, int k, int level, int viewIndex, std::size_t viewCount,
                 std::vector<ScanContainerID>& ids)
{
    const int index = c.getWorkingSetIndex();
    if (index == -1) {
        if (ids.size() >= static_cast<std::size_t>(std::numeric_limits<int>::max())) {
            return false;
        }
        ids.emplace_back(s, k, filterResultOfClip(c.getClipFlag()), viewCount);
        c.setWorkingSetIndex(static_cast<int>(ids.size() - 1));
        setRecord(ids.back(), viewIndex, level, c.getPointsOfLevel(level));
        return true;
    }
    if (index < 0 || static_cast<std::size_t>(index) >= ids.size()) {
        return false;
    }
    ScanContainerID& entry = ids[static_cast<std::size_t>(index)];
    if (entry.scanIndex != s || entry.containerIndex != k) {
        return false;
    }
    setRecord(entry, viewIndex, level, c.getPointsOfLevel(level));
    return true;
}

// The containers that, during one call for one view, are known to need nothing more: recorded
// for the view by it, or found clipped away or recorded before. Both stay so until the call ends
// (the cut of an untrusted image comes after the last look), so a container in the set can be
// passed over without reading it: a scan's containers outgrow the caches, and each recorded
// container names its neighbours again. Bits per scan, made when the scan is first met.
class SettledContainers {
public:
    explicit SettledContainers(const std::vector<VoxelTreeRunTime*>& scans)
        : m_scans(scans), m_bits(scans.size())
    {
    }
    // False also for indices that name no container.
    bool contains(long long s, long long k) const
    {
        if (s < 0 || static_cast<unsigned long long>(s) >= m_bits.size() || k < 0) {
            return false;
        }
        const std::vector<std::uint64_t>& bits = m_bits[static_cast<std::size_t>(s)];
        const std::size_t word = static_cast<std::size_t>(k) / 64;
        return word < bits.size() && ((bits[word] >> (static_cast<std::size_t>(k) % 64)) & 1u) != 0;
    }
    // (s, k) names a container of the project.
    void add(int s, int k)
    {
        std::vector<std::uint64_t>& bits = m_bits[static_cast<std::size_t>(s)];
        if (bits.empty()) {
            bits.assign((m_scans[static_cast<std::size_t>(s)]->getVoxelContainerList().size() + 63) / 64, 0);
        }
        bits[static_cast<std::size_t>(k) / 64] |= std::uint64_t{1} << (static_cast<std::size_t>(k) % 64);
    }

private:
    const std::vector<VoxelTreeRunTime*>& m_scans;
    std::vector<std::vector<std::uint64_t>> m_bits;
};

// updateNeighbours without its argument checks; may run out of memory. With `settled`, the
// neighbours in it are passed over and the others added once looked at.
void takeNeighboursAlong(const std::vector<VoxelTreeRunTime*>& scans, double time, std::size_t viewCount,
                         int viewIndex, const VoxelContainer& container, int level,
                         std::vector<ScanContainerID>& ids, SettledContainers* settled = nullptr)
{
    const std::vector<NeighbourInformation>& neighbours = container.getNeighbours();
    const std::size_t taken = std::min(neighbours.size(), kNeighboursTakenAlong);
    const int stored = clampWantedLevel(level);
    for (std::size_t i = 0; i < taken; ++i) {
        const NeighbourInformation neighbour = neighbours[i];
        if (settled != nullptr && settled->contains(neighbour.scanIndex, neighbour.containerIndex)) {
            continue;
        }
        VoxelContainer* c = containerAt(scans, neighbour.scanIndex, neighbour.containerIndex);
        if (c == nullptr) {
            continue;
        }
        if (settled != nullptr) {
            settled->add(neighbour.scanIndex, neighbour.containerIndex);
        }
        if (c->getClipFlag() == CLIP_FLAG_CLIPPED || c->hasView(viewIndex) != 0) {
            continue;
        }
        c->setView(viewIndex);
        c->setLastVisibleTime(time);
        // An index that names no entry of the neighbour skips it.
        recordLevel(*c, neighbour.scanIndex, neighbour.containerIndex, stored, viewIndex, viewCount, ids);
    }
}

// Removes the entries from position start on; the containers they name lose the view's bit and
// their working-set index, so no index names a position the list no longer has. Allocates nothing.
void dropEntriesFrom(const std::vector<VoxelTreeRunTime*>& scans, std::size_t start, int viewIndex,
                     std::vector<ScanContainerID>& ids)
{
    if (start >= ids.size()) {
        return;
    }
    for (std::size_t i = start; i < ids.size(); ++i) {
        VoxelContainer* c = containerAt(scans, ids[i].scanIndex, ids[i].containerIndex);
        if (c != nullptr && c->getWorkingSetIndex() == static_cast<int>(i)) {
            c->setWorkingSetIndex(-1);
            c->clearView(viewIndex);
        }
    }
    ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(start), ids.end());
}

// A pixel's scan and voxel-id words as one key, 0 where no occluder was drawn (scan 0). The
// size word is left out: it decides the level only where the container is first met.
std::uint64_t pixelName(const unsigned char* bytes)
{
    std::uint64_t raw = 0;
    std::memcpy(&raw, bytes, FeedbackPixel::kBytes);
    // The first six bytes are the three words; which bits of `raw` hold them depends on the byte
    // order, the key only has to be the same for equal words.
    if constexpr (std::endian::native == std::endian::little) {
        return (raw & 0xFFFFu) == 0 ? 0 : raw & 0x0000'FFFF'FFFF'FFFFull;
    } else {
        return (raw >> 48) == 0 ? 0 : raw & 0xFFFF'FFFF'FFFF'0000ull;
    }
}

// Hints the cache to fetch the line at `address`; has no effect on the result.
void prefetch(const void* address)
{
    __builtin_prefetch(address);
}

// A recorded container whose neighbours the view takes along, and at which level.
struct NeighbourSource {
    const VoxelContainer* container;
    int level;
};

// Every source takes its neighbours along, in order. Each step fetches ahead what later steps
// read: the neighbour list's header of the source kHeaderAhead on, the list of the one
// kListAhead on, and the unsettled neighbours of the one kNeighboursAhead on. On a busy machine
// a miss costs as much as dozens of steps that hit the cache, hence the long distances.
void takeNeighboursAlongAll(const std::vector<VoxelTreeRunTime*>& scans, double time, std::size_t viewCount,
                            int viewIndex, const std::vector<NeighbourSource>& sources,
                            SettledContainers& settled, std::vector<ScanContainerID>& ids)
{
    constexpr std::size_t kHeaderAhead = 48;
    constexpr std::size_t kListAhead = 24;
    constexpr std::size_t kNeighboursAhead = 4;
    const std::size_t count = sources.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (i + kHeaderAhead < count) {
            prefetch(&sources[i + kHeaderAhead].container->getNeighbours());
        }
        if (i + kListAhead < count) {
            prefetch(sources[i + kListAhead].container->getNeighbours().data());
        }
        if (i + kNeighboursAhead < count) {
            const std::vector<NeighbourInformation>& later =
                sources[i + kNeighboursAhead].container->getNeighbours();
            const std::size_t taken = std::min(later.size(), kNeighboursTakenAlong);
            for (std::size_t n = 0; n < taken; ++n) {
                if (!settled.contains(later[n].scanIndex, later[n].containerIndex)) {
                    const VoxelContainer* c = containerAt(scans, later[n].scanIndex, later[n].containerIndex);
                    if (c != nullptr) {
                        prefetch(c);
                        prefetch(&c->getNeighbours());
                    }
                }
            }
        }
        takeNeighboursAlong(scans, time, viewCount, viewIndex, *sources[i].container, sources[i].level, ids,
                            &settled);
    }
}

// processFeedbackImage on checked arguments; may run out of memory.
void recordFeedbackImage(const std::vector<VoxelTreeRunTime*>& scans, std::size_t viewCount,
                         const unsigned char* image, int width, int height, int pitch, float threshold,
                         int viewIndex, std::vector<ScanContainerID>& ids)
{
    const std::size_t start = ids.size();
    ids.reserve(start + kFeedbackEntryReserve);
    const double now = Time::getTimeSinceEpochinMilliSec();
    bool distrusted = false;

    // A container covers patches of pixels. Once a pixel has been looked at and its container was
    // found, that container is recorded for the view or left alone for good (clipped away, or
    // recorded before) until the call ends, so a later pixel with the same name changes nothing
    // and is passed over: one that repeats the pixel before it in the row, or the last name
    // settled in its column (row above, or earlier where a row was cut short).
    std::vector<std::uint64_t> settledInColumn(static_cast<std::size_t>(width), 0);
    SettledContainers settled(scans);
    for (int y = 0; y < height; ++y) {
        const unsigned char* row = image + static_cast<std::size_t>(y) * static_cast<std::size_t>(pitch);
        std::uint64_t lastName = 0;
        for (int x = 0; x < width; ++x) {
            const unsigned char* bytes = row + static_cast<std::size_t>(x) * FeedbackPixel::kBytes;
            const std::uint64_t name = pixelName(bytes);
            if (name == 0) {
                continue;
            }
            std::uint64_t& above = settledInColumn[static_cast<std::size_t>(x)];
            if (name == lastName || name == above) {
                lastName = name;
                above = name;
                continue;
            }

            const FeedbackPixel pixel = FeedbackPixel::read(bytes);
            const int s = pixel.scan - 1;
            const long long k = containerIndexOfDigits(pixel.idLow, pixel.idHigh);
            VoxelContainer* c = containerAt(scans, s, k);
            if (c == nullptr) {
                distrusted = true;
                break;
            }
            settled.add(s, static_cast<int>(k));
            if (c->getClipFlag() != CLIP_FLAG_CLIPPED && c->hasView(viewIndex) == 0) {
                c->setView(viewIndex);
                c->setLastVisibleTime(now);
                const int level = levelOfProjectedSize(static_cast<float>(pixel.size), threshold);
                if (!recordLevel(*c, s, static_cast<int>(k), level, viewIndex, viewCount, ids)) {
                    distrusted = true;
                    break;
                }
            }
            lastName = name;
            above = name;
        }
    }

    // Every entry of the list, as it stands now, takes its neighbours along at its level for the
    // view. An entry the view does not want (level 0: made for another view, or too small to
    // show) has nothing to take along: its neighbours would be marked as recorded for the view at
    // level 0, and a container the view does see could then no longer give them its level.
    std::vector<NeighbourSource> sources;
    sources.reserve(ids.size());
    for (const ScanContainerID& entry : ids) {
        const int level = entry.getLodRecord(viewIndex).level;
        if (level > 0) {
            const VoxelContainer* c = containerAt(scans, entry.scanIndex, entry.containerIndex);
            if (c != nullptr) {
                sources.push_back({c, level});
            }
        }
    }
    takeNeighboursAlongAll(scans, now, viewCount, viewIndex, sources, settled, ids);

    if (distrusted) {
        dropEntriesFrom(scans, start, viewIndex, ids);
    }
}

// calcLodForVoxelContainer on checked indices, at the given time; may run out of memory.
void appendProcessorEntry(const std::vector<ekView*>& views, VoxelTreeRunTime& scan, int scanIndex,
                          VoxelContainer& c, int containerIndex, double now,
                          std::vector<ScanContainerID>& ids)
{
    ScanContainerID entry(scanIndex, containerIndex, AQBSpatialFilter::FILTER_INSIDE, 0);
    if (!calcViewLods(views, c.getTransformedCenter(), c.getTransformedNodeRadius(), entry.lods)) {
        return;
    }
    const int filterResult = scan.testVoxelOnFilters(c.getSVOBound());
    if (filterResult == AQBSpatialFilter::FILTER_OUTSIDE || c.getClipFlag() == CLIP_FLAG_CLIPPED ||
        ids.size() >= static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return;
    }
    c.setLastVisibleTime(now);
    setAvailablePointCounts(c, entry.lods);
    entry.filterResult = filterResult;
    ids.push_back(std::move(entry));
    c.setWorkingSetIndex(static_cast<int>(ids.size() - 1));
}

// The positions of the listed scans that exist and are visible, in the order listed.
std::vector<int> visibleListedScans(const std::vector<VoxelTreeRunTime*>& scans,
                                    const std::vector<PointCloudInformation>& infos)
{
    std::vector<int> listed;
    listed.reserve(infos.size());
    for (const PointCloudInformation& info : infos) {
        if (info.scanIndex < 0 || static_cast<std::size_t>(info.scanIndex) >= scans.size()) {
            logError(L"cullUsingOccluderData(): expected a scan index below " +
                     std::to_wstring(scans.size()) + L", got " + std::to_wstring(info.scanIndex));
            continue;
        }
        const VoxelTreeRunTime* scan = scans[static_cast<std::size_t>(info.scanIndex)];
        if (scan != nullptr && scan->isVisible()) {
            listed.push_back(info.scanIndex);
        }
    }
    return listed;
}

// The feedback pass of one view into the project's occluder target and the reading of its image.
// False when the view got no target (nothing was drawn for it).
bool cullViewWithFeedback(PointCloudProject& project, IOccluderTarget& target, int viewIndex,
                          const ekView& view, const std::vector<int>& listed, bool& drawn,
                          std::vector<ScanContainerID>& ids)
{
    CameraViewParams params;
    view.getCameraParameters(params);
    ekFrustum frustum;
    frustum.setFrustum(params.projection, params.view);
    const QBPlane& nearPlane = frustum.getPlaneAt(ekFrustum::PLANE_NEAR);
    const float nearPlaneEq[4] = {
        static_cast<float>(nearPlane.getNormal().x), static_cast<float>(nearPlane.getNormal().y),
        static_cast<float>(nearPlane.getNormal().z), static_cast<float>(nearPlane.getDistance())};
    if (!target.AcquireTarget(params.width / 3, params.height / 3)) {
        return false;
    }
    target.ModelViewMatrix(params.view);
    target.ProjMatrix(params.projection);
    target.Begin();
    const std::vector<VoxelTreeRunTime*>& scans = project.getAllScans();
    for (const int scanIndex : listed) {
        const VoxelOccluderData* occluders = scans[static_cast<std::size_t>(scanIndex)]->getOccluderData();
        // A scan whose atlas never reached the target draws nothing.
        if (occluders != nullptr &&
            target.SetShaderParams(scanIndex, static_cast<float>(params.pixelSize), params.pointSize,
                                   static_cast<float>(params.halfCenterDistToNearPlane), nearPlaneEq)) {
            target.DrawTriangles(occluders->getWorldCoords(), occluders->getVoxelInfos(),
                                 occluders->getTexCoords(), occluders->getNumVertices());
            drawn = true;
        }
    }
    target.End();
    // Until some scan drew, every image is empty.
    if (drawn) {
        int pitch = 0;
        int reserved = 0;
        int width = 0;
        int height = 0;
        void* pixels = target.Map(pitch, reserved, width, height);
        if (pixels != nullptr) {
            project.processFeedbackImage(pixels, width, height, pitch, params.pointSize, viewIndex, ids);
        }
    }
    return true;
}

// The neighbour lists of a scan's containers below m, unsorted: container a lists every other b
// whose cell box meets a's grown by kNeighbourGrowth, with the squared distance of the centres.
void listNeighboursDirectly(int scanIndex, const std::vector<VoxelContainer*>& containers, std::size_t m)
{
    for (std::size_t a = 0; a < m; ++a) {
        if (containers[a] == nullptr) {
            continue;
        }
        QBBox grown = containers[a]->getSVOBound();
        grown.expand(kNeighbourGrowth);
        const QBVector3T<double> centre = grown.getCenter();
        std::vector<NeighbourInformation>& list = containers[a]->getNeighbours();
        for (std::size_t b = 0; b < m; ++b) {
            if (b == a || containers[b] == nullptr || !grown.intersect(containers[b]->getSVOBound())) {
                continue;
            }
            NeighbourInformation neighbour;
            neighbour.scanIndex = scanIndex;
            neighbour.containerIndex = static_cast<std::int32_t>(b);
            neighbour.distanceSquared =
                static_cast<float>((containers[b]->getSVOBound().getCenter() - centre).squaredLength());
            list.push_back(neighbour);
        }
    }
}

bool isFiniteBox(const QBBox& box)
{
    const QBVector3T<double>& min = box.getMin();
    const QBVector3T<double>& max = box.getMax();
    return std::isfinite(min.x) && std::isfinite(min.y) && std::isfinite(min.z) && std::isfinite(max.x) &&
           std::isfinite(max.y) && std::isfinite(max.z);
}

// The same lists through a grid: cells as large as the largest grown box, so a box spans at most
// two cells per axis; every box is entered in the cells its cell box spans, and a grown box looks
// only at the boxes of the cells it spans. Two boxes that meet share a point, whose cell holds
// both, so no pair is missed, and each pair is tested exactly as the direct search tests it.
// False, listing nothing, when a box is not finite (the direct search then decides).
bool listNeighboursThroughGrid(int scanIndex, const std::vector<VoxelContainer*>& containers, std::size_t m)
{
    QBBox extent;
    double cellSize = 0.0;
    for (std::size_t a = 0; a < m; ++a) {
        if (containers[a] == nullptr || containers[a]->getSVOBound().isEmpty()) {
            continue;
        }
        QBBox grown = containers[a]->getSVOBound();
        if (!isFiniteBox(grown)) {
            return false;
        }
        grown.expand(kNeighbourGrowth);
        const QBVector3T<double> size = grown.getSize();
        cellSize = std::max({cellSize, size.x, size.y, size.z});
        extent.updateBounds(grown);
    }
    if (extent.isEmpty()) {
        return true;
    }
    // At most 2^20 cells a side, so a cell's three coordinates pack into one key.
    constexpr int kKeyBits = 21;
    constexpr double kMaxCells = 1 << 20;
    const QBVector3T<double> span = extent.getSize();
    cellSize = std::max({cellSize, span.x / kMaxCells, span.y / kMaxCells, span.z / kMaxCells});
    if (!(cellSize > 0.0) || !std::isfinite(cellSize)) {
        return false;
    }
    const QBVector3T<double> origin = extent.getMin();
    const auto cellOf = [&](double value, double from) {
        const double cell = std::floor((value - from) / cellSize);
        return static_cast<std::uint64_t>(std::clamp(cell, 0.0, static_cast<double>((1 << kKeyBits) - 1)));
    };
    struct CellRange {
        std::uint64_t low[3];
        std::uint64_t high[3];
    };
    const auto rangeOf = [&](const QBBox& box) {
        CellRange range;
        const double mins[3] = {box.getMin().x, box.getMin().y, box.getMin().z};
        const double maxs[3] = {box.getMax().x, box.getMax().y, box.getMax().z};
        const double from[3] = {origin.x, origin.y, origin.z};
        for (int axis = 0; axis < 3; ++axis) {
            range.low[axis] = cellOf(mins[axis], from[axis]);
            range.high[axis] = cellOf(maxs[axis], from[axis]);
        }
        return range;
    };
    const auto keyOf = [](std::uint64_t x, std::uint64_t y, std::uint64_t z) {
        return x | (y << kKeyBits) | (z << (2 * kKeyBits));
    };

    std::vector<std::pair<std::uint64_t, std::uint32_t>> cells;
    cells.reserve(m * 2);
    for (std::size_t b = 0; b < m; ++b) {
        if (containers[b] == nullptr || containers[b]->getSVOBound().isEmpty()) {
            continue;
        }
        const CellRange range = rangeOf(containers[b]->getSVOBound());
        for (std::uint64_t z = range.low[2]; z <= range.high[2]; ++z) {
            for (std::uint64_t y = range.low[1]; y <= range.high[1]; ++y) {
                for (std::uint64_t x = range.low[0]; x <= range.high[0]; ++x) {
                    cells.emplace_back(keyOf(x, y, z), static_cast<std::uint32_t>(b));
                }
            }
        }
    }
    std::sort(cells.begin(), cells.end());

    // The last container whose search met each candidate: a box in several shared cells is
    // tested once.
    std::vector<std::uint32_t> lastSearch(m, std::numeric_limits<std::uint32_t>::max());
    for (std::size_t a = 0; a < m; ++a) {
        if (containers[a] == nullptr || containers[a]->getSVOBound().isEmpty()) {
            continue;
        }
        QBBox grown = containers[a]->getSVOBound();
        grown.expand(kNeighbourGrowth);
        const QBVector3T<double> centre = grown.getCenter();
        std::vector<NeighbourInformation>& list = containers[a]->getNeighbours();
        const CellRange range = rangeOf(grown);
        for (std::uint64_t z = range.low[2]; z <= range.high[2]; ++z) {
            for (std::uint64_t y = range.low[1]; y <= range.high[1]; ++y) {
                for (std::uint64_t x = range.low[0]; x <= range.high[0]; ++x) {
                    const std::uint64_t key = keyOf(x, y, z);
                    auto it =
                        std::lower_bound(cells.begin(), cells.end(), std::make_pair(key, std::uint32_t{0}));
                    for (; it != cells.end() && it->first == key; ++it) {
                        const std::uint32_t b = it->second;
                        if (b == a || lastSearch[b] == a) {
                            continue;
                        }
                        lastSearch[b] = static_cast<std::uint32_t>(a);
                        if (!grown.intersect(containers[b]->getSVOBound())) {
                            continue;
                        }
                        NeighbourInformation neighbour;
                        neighbour.scanIndex = scanIndex;
                        neighbour.containerIndex = static_cast<std::int32_t>(b);
                        neighbour.distanceSquared = static_cast<float>(
                            (containers[b]->getSVOBound().getCenter() - centre).squaredLength());
                        list.push_back(neighbour);
                    }
                }
            }
        }
    }
    return true;
}

struct NeighbourCounts {
    int minimum = kNoMinimumNeighbours;
    int maximum = kNoMaximumNeighbours;
    long long sum = 0;
    long long containers = 0;
};

// buildNeighbourList's lists and counts; may run out of memory.
NeighbourCounts buildNeighbourLists(const std::vector<VoxelTreeRunTime*>& scans)
{
    for (const VoxelTreeRunTime* scan : scans) {
        if (scan == nullptr) {
            continue;
        }
        for (VoxelContainer* c : scan->getVoxelContainerList()) {
            if (c != nullptr) {
                std::vector<NeighbourInformation>().swap(c->getNeighbours());
            }
        }
    }
    NeighbourCounts counts;
    for (std::size_t s = 0; s < scans.size(); ++s) {
        const VoxelTreeRunTime* scan = scans[s];
        if (scan == nullptr || scan->getOccluderData() == nullptr) {
            continue;
        }
        const std::vector<VoxelContainer*>& containers = scan->getVoxelContainerList();
        const std::size_t m = static_cast<std::size_t>(std::clamp<long long>(
            scan->getNonOccluderStartIndex(), 0, static_cast<long long>(containers.size())));
        const int scanIndex = static_cast<int>(s);
        if (m <= kDirectNeighbourSearchLimit || !listNeighboursThroughGrid(scanIndex, containers, m)) {
            if (m > kDirectNeighbourSearchLimit) {
                // The grid stopped at a box that is not finite: start again directly.
                for (std::size_t a = 0; a < m; ++a) {
                    if (containers[a] != nullptr) {
                        containers[a]->getNeighbours().clear();
                    }
                }
            }
            listNeighboursDirectly(scanIndex, containers, m);
        }
        for (std::size_t a = 0; a < m; ++a) {
            if (containers[a] == nullptr) {
                continue;
            }
            std::vector<NeighbourInformation>& list = containers[a]->getNeighbours();
            // Nearest first; equal distances by container index, so the order does not depend on
            // how the pairs were found.
            std::sort(
                list.begin(), list.end(), [](const NeighbourInformation& l, const NeighbourInformation& r) {
                    return l.distanceSquared < r.distanceSquared ||
                           (l.distanceSquared == r.distanceSquared && l.containerIndex < r.containerIndex);
                });
            const int count =
                static_cast<int>(std::min<std::size_t>(list.size(), std::numeric_limits<int>::max()));
            counts.minimum = std::min(counts.minimum, count);
            counts.maximum = std::max(counts.maximum, count);
            counts.sum += count;
            ++counts.containers;
        }
    }
    return counts;
}

// The steps of cullUsingOccluderData; may run out of memory.
void cullWithOccluders(PointCloudProject& project, const std::vector<PointCloudInformation>& infos,
                       std::vector<ScanContainerID>& ids)
{
    const std::vector<VoxelTreeRunTime*>& scans = project.getAllScans();
    const std::vector<ekView*>& views = project.getViews();
    for (VoxelTreeRunTime* scan : scans) {
        if (scan != nullptr && scan->isVisible()) {
            scan->clearAllViewIds();
        }
    }
    const std::vector<int> listed = visibleListedScans(scans, infos);

    IOccluderTarget* target = project.getOccluderTarget();
    bool drawn = false;
    bool anyPass = false;
    // Views past the 32 a container's view bits hold cannot be recorded from an image.
    const std::size_t passes = std::min<std::size_t>(views.size(), kViewBits);
    for (std::size_t v = 0; target != nullptr && v < passes; ++v) {
        if (views[v] != nullptr && views[v]->hasCameraParameters() &&
            cullViewWithFeedback(project, *target, static_cast<int>(v), *views[v], listed, drawn, ids)) {
            anyPass = true;
        }
    }

    // The containers no occluder covers, once for all views and after every image's entries;
    // a container an image or a neighbour already listed keeps its one entry.
    if (anyPass) {
        const double now = Time::getTimeSinceEpochinMilliSec();
        for (const int scanIndex : listed) {
            VoxelTreeRunTime& scan = *scans[static_cast<std::size_t>(scanIndex)];
            const std::vector<VoxelContainer*>& containers = scan.getVoxelContainerList();
            std::size_t first = 0;
            if (scan.getOccluderData() != nullptr) {
                if (scan.getNonOccluderStartIndex() < 0) {
                    continue;
                }
                first = std::min<std::size_t>(static_cast<std::size_t>(scan.getNonOccluderStartIndex()),
                                              containers.size());
            }
            for (std::size_t c = first; c < containers.size(); ++c) {
                if (containers[c] != nullptr && containers[c]->getWorkingSetIndex() == -1) {
                    appendProcessorEntry(views, scan, scanIndex, *containers[c], static_cast<int>(c), now,
                                         ids);
                }
            }
        }
    }

    if (project.getSortVisibleNodes()) {
        std::sort(ids.begin(), ids.end(), [](const ScanContainerID& l, const ScanContainerID& r) {
            return l.scanIndex < r.scanIndex;
        });
        // Each container's working-set index follows its entry.
        for (std::size_t i = 0; i < ids.size(); ++i) {
            VoxelContainer* c = containerAt(scans, ids[i].scanIndex, ids[i].containerIndex);
            if (c != nullptr) {
                c->setWorkingSetIndex(static_cast<int>(i));
            }
        }
    }

    const std::vector<const VoxelContainer*> named = resolveContainers(scans, ids);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (named[i] != nullptr) {
            setAvailablePointCounts(*named[i], ids[i].lods);
        }
    }
    if (project.getMaxPointsLoad() > 0) {
        const std::uint64_t limit = project.getPointLoadLimit();
        for (std::size_t v = 0; v < views.size(); ++v) {
            if (wantedPointTotal(ids, named, static_cast<int>(v)) > limit) {
                reduceWantedLevels(ids, named, static_cast<int>(v), limit);
            }
        }
    }
}

} // namespace

bool PointCloudProject::cullUsingOccluderData(const std::vector<PointCloudInformation>& infos,
                                              std::vector<ScanContainerID>& ids)
{
    try {
        cullWithOccluders(*this, infos, ids);
    } catch (const std::bad_alloc&) {
        logOutOfMemory(L"cullUsingOccluderData",
                       L"the list keeps the entries made so far and may not be trimmed");
    }
    return true;
}

void PointCloudProject::processFeedbackImage(void* image, int width, int height, int pitch, float threshold,
                                             int viewIndex, std::vector<ScanContainerID>& ids)
{
    const std::wstring method = L"processFeedbackImage(): expected ";
    if (image == nullptr) {
        logError(method + L"an image, got null");
        return;
    }
    if (width < 1 || height < 1) {
        logError(method + L"an image of at least 1 x 1 pixels, got " + std::to_wstring(width) + L" x " +
                 std::to_wstring(height));
        return;
    }
    if (static_cast<long long>(pitch) < static_cast<long long>(width) * FeedbackPixel::kBytes) {
        logError(method + L"a pitch of at least " +
                 std::to_wstring(static_cast<long long>(width) * FeedbackPixel::kBytes) + L" bytes, got " +
                 std::to_wstring(pitch));
        return;
    }
    const std::size_t viewCount = getViews().size();
    if (viewIndex < 0 || viewIndex >= kViewBits || static_cast<std::size_t>(viewIndex) >= viewCount) {
        logError(method + L"the index of a registered view below " +
                 std::to_wstring(std::min<std::size_t>(viewCount, kViewBits)) + L", got " +
                 std::to_wstring(viewIndex));
        return;
    }
    const std::size_t start = ids.size();
    try {
        recordFeedbackImage(getAllScans(), viewCount, static_cast<const unsigned char*>(image), width, height,
                            pitch, threshold, viewIndex, ids);
    } catch (const std::bad_alloc&) {
        dropEntriesFrom(getAllScans(), start, viewIndex, ids);
        logOutOfMemory(L"processFeedbackImage", L"the entries of this image were removed again");
    }
}

bool PointCloudProject::updateNeighbours(double time, int viewCount, int viewIndex, VoxelContainer* container,
                                         int level, std::vector<ScanContainerID>& ids)
{
    const std::wstring method = L"updateNeighbours(): expected ";
    if (container == nullptr) {
        logError(method + L"a container, got null");
        return true;
    }
    if (viewIndex < 0 || viewIndex >= kViewBits) {
        logError(method + L"a view index of 0 to 31, got " + std::to_wstring(viewIndex));
        return true;
    }
    // Entries hold one record per registered view.
    if (viewCount < 0 || static_cast<std::size_t>(viewCount) > getViews().size()) {
        logError(method + L"a view count of 0 to " + std::to_wstring(getViews().size()) + L", got " +
                 std::to_wstring(viewCount));
        return true;
    }
    try {
        takeNeighboursAlong(getAllScans(), time, static_cast<std::size_t>(viewCount), viewIndex, *container,
                            level, ids);
    } catch (const std::bad_alloc&) {
        logOutOfMemory(L"updateNeighbours", L"the list keeps the entries made so far");
    }
    return true;
}

void PointCloudProject::calcLodForVoxelContainer(int scanIndex, int containerIndex,
                                                 std::vector<ScanContainerID>& ids)
{
    const std::vector<VoxelTreeRunTime*>& scans = getAllScans();
    VoxelContainer* c = containerAt(scans, scanIndex, containerIndex);
    if (c == nullptr) {
        logError(L"calcLodForVoxelContainer(): expected a scan and container index of the project, got " +
                 std::to_wstring(scanIndex) + L", " + std::to_wstring(containerIndex));
        return;
    }
    try {
        appendProcessorEntry(getViews(), *scans[static_cast<std::size_t>(scanIndex)], scanIndex, *c,
                             containerIndex, Time::getTimeSinceEpochinMilliSec(), ids);
    } catch (const std::bad_alloc&) {
        logOutOfMemory(L"calcLodForVoxelContainer", L"the container was not listed");
    }
}

bool PointCloudProject::buildNeighbourList()
{
    NeighbourCounts counts;
    try {
        counts = buildNeighbourLists(getAllScans());
    } catch (const std::bad_alloc&) {
        logOutOfMemory(L"buildNeighbourList",
                       L"the neighbour lists are incomplete and the statistics unchanged");
        return true;
    }
    m_minNeighbours = counts.minimum;
    m_maxNeighbours = counts.maximum;
    m_averageNeighbours = counts.containers > 0 ? static_cast<int>(counts.sum / counts.containers) : 0;
    QBLog::getLogFile()->addMessage(L"Min :" + std::to_wstring(m_minNeighbours) + L" max  " +
                                        std::to_wstring(m_maxNeighbours) + L" avg neighbors " +
                                        std::to_wstring(m_averageNeighbours),
                                    true);
    return true;
}

std::vector<int> PointCloudProject::getIntersectionContainers(UmbrellaOctreeData* nodes, int nodeCount,
                                                              VoxelContainer* container)
{
    std::vector<int> leaves;
    if (nodes == nullptr || nodeCount < 1 || container == nullptr) {
        logError(
            L"getIntersectionContainers(): expected a node table of at least one node and a container, got " +
            std::wstring(nodes == nullptr ? L"no table" : L"a table of ") +
            (nodes == nullptr ? L"" : std::to_wstring(nodeCount) + L" nodes") +
            (container == nullptr ? L" and no container" : L""));
        return leaves;
    }
    try {
        const QBBox box = container->getTransformedSVOBound();
        const std::size_t count = static_cast<std::size_t>(nodeCount);
        // A table whose child indices lead back to a node already reached would be walked without
        // end: each node is taken once.
        std::vector<bool> reached(count, false);
        std::vector<std::size_t> stack;
        if (nodes[0].box.intersect(box)) {
            stack.push_back(0);
            reached[0] = true;
        }
        while (!stack.empty()) {
            const UmbrellaOctreeData& node = nodes[stack.back()];
            stack.pop_back();
            if (node.containerIndex != UmbrellaOctreeData::kNoContainer) {
                if (node.containerIndex <= static_cast<std::uint32_t>(std::numeric_limits<int>::max())) {
                    leaves.push_back(static_cast<int>(node.containerIndex));
                }
                continue;
            }
            std::uint64_t child = node.firstChildIndex;
            for (int octant = 0; octant < 8; ++octant) {
                if ((node.childMask & (1u << octant)) == 0) {
                    continue;
                }
                if (child >= count) {
                    logError(L"getIntersectionContainers(): expected a child index below " +
                             std::to_wstring(count) + L", got " + std::to_wstring(child));
                    break;
                }
                if (!reached[child] && nodes[child].box.intersect(box)) {
                    reached[child] = true;
                    stack.push_back(static_cast<std::size_t>(child));
                }
                ++child;
            }
        }
    } catch (const std::bad_alloc&) {
        logOutOfMemory(L"getIntersectionContainers", L"the list holds the leaves found so far");
    }
    return leaves;
}

} // namespace Marvane::Tessaline::SDK::Engine
