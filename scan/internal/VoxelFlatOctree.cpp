#include "scan/internal/VoxelFlatOctree.h"

#include <tessaline/scan/VoxelNodes.h>

#include <common/QBVector3T.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

// The best squared distance a thinned cell starts from, as in the builder's split pass.
constexpr double kNoBestDistance = 9999.0;
// Below this many points a comparison sort beats the radix passes' bucket tables.
constexpr std::size_t kRadixSortFrom = 512;
constexpr int kDigitBits = 11;
// Scratch buffers larger than this are given back after a build instead of kept for the next.
constexpr std::size_t kKeptScratch = std::size_t{1} << 20;
// The deepest thinning depth whose centres are tabled (4,095 a table); deeper trees descend.
constexpr int kMaxTableDepth = 12;

// Per-thread scratch of the key sort, reused from build to build (builders on one thread run one
// after another), so a build of a container takes no fresh pages.
struct SortScratch {
    std::vector<std::uint64_t> values;
    std::vector<std::uint64_t> swap;
    std::vector<std::uint8_t> depths;
    // The cell centres of each axis (see centreTable) and the x intervals of one depth.
    std::array<std::vector<double>, 3> centres;
    std::vector<double> lows;
    std::vector<double> highs;

    void trim()
    {
        if (values.capacity() > kKeptScratch) {
            std::vector<std::uint64_t>().swap(values);
            std::vector<std::uint64_t>().swap(swap);
            std::vector<std::uint8_t>().swap(depths);
        }
    }
};

// Gives the scratch back when a build ends, on every path out of it.
class TrimOnExit {
public:
    explicit TrimOnExit(SortScratch& scratch) : m_scratch(scratch) {}
    ~TrimOnExit() { m_scratch.trim(); }
    TrimOnExit(const TrimOnExit&) = delete;
    TrimOnExit& operator=(const TrimOnExit&) = delete;

private:
    SortScratch& m_scratch;
};

SortScratch& sortScratch()
{
    thread_local SortScratch scratch;
    return scratch;
}

// The position of the tree's point `index` (stored point order[index] when there is an order).
QBVector3T<double> positionAt(const VoxelFlatOctree::Input& input, std::uint32_t index)
{
    const std::size_t stored = input.order != nullptr ? input.order[index] : index;
    double xyz[3];
    std::memcpy(xyz, input.positions + stored * input.stride, sizeof(xyz));
    return {xyz[0], xyz[1], xyz[2]};
}

// The depth whose cells all thin while no cell above it does, with the tree's arithmetic on the
// x intervals (the thinning looks at the x extent alone); 0 when the cells of one depth disagree
// or none thins down to kMaxTableDepth.
int uniformThinDepth(double low, double high, double leafSize, std::vector<double>& lows,
                     std::vector<double>& highs)
{
    lows.assign(1, low);
    highs.assign(1, high);
    for (int depth = 1; depth <= kMaxTableDepth; ++depth) {
        const std::size_t parents = lows.size();
        lows.resize(2 * parents);
        highs.resize(2 * parents);
        // Children written from the back, so each parent is read before its slots are reused.
        for (std::size_t k = parents; k-- > 0;) {
            const double l = lows[k];
            const double h = highs[k];
            const double centre = (l + h) * 0.5;
            lows[2 * k] = l;
            highs[2 * k] = centre;
            lows[2 * k + 1] = centre;
            highs[2 * k + 1] = h;
        }
        std::size_t thin = 0;
        for (std::size_t k = 0; k < lows.size(); ++k) {
            thin += leafSize >= highs[k] - lows[k] ? 1 : 0;
        }
        if (thin == lows.size()) {
            return depth;
        }
        if (thin != 0) {
            return 0;
        }
    }
    return 0;
}

// The centres of the cells above `levels` levels of halving of [low, high], in order: entry
// 2^(levels - 1) - 1 is the centre of the interval itself, the lower half's centres before it and
// the upper half's after it, each made as the tree makes it ((low + high) x 0.5, the halves
// meeting at the centre).
void fillCentres(double low, double high, int levels, double* out)
{
    if (levels == 0) {
        return;
    }
    const double centre = (low + high) * 0.5;
    const std::size_t half = (std::size_t{1} << (levels - 1)) - 1;
    fillCentres(low, centre, levels - 1, out);
    out[half] = centre;
    fillCentres(centre, high, levels - 1, out + half + 1);
}

// The table of fillCentres, for `levels` levels; false unless it is ascending (every centre a
// number), which the slot search needs.
bool centreTable(double low, double high, int levels, std::vector<double>& table)
{
    table.resize((std::size_t{1} << levels) - 1);
    fillCentres(low, high, levels, table.data());
    for (std::size_t k = 0; k + 1 < table.size(); ++k) {
        if (!(table[k] <= table[k + 1])) {
            return false;
        }
    }
    return table.front() == table.front();
}

// The path of a coordinate down an ascending centre table, as the comparisons (coordinate >=
// centre: upper) take it, as a number whose bits from the top are the levels: going upper at
// a centre counts every centre at or below the coordinate, so the path is that count. The count
// starts from an estimate and steps to the exact one (a NaN goes lower everywhere: 0).
std::uint32_t pathOf(const std::vector<double>& table, double low, double scale, double v)
{
    const auto n = static_cast<std::uint32_t>(table.size());
    const double estimate = (v - low) * scale;
    std::uint32_t k = 0;
    if (estimate > 0.0) {
        k = estimate < static_cast<double>(n) ? static_cast<std::uint32_t>(estimate) : n;
    }
    const double* centres = table.data();
    while (k > 0 && centres[k - 1] > v) {
        --k;
    }
    while (k < n && centres[k] <= v) {
        ++k;
    }
    return k;
}

// The bits of `v` (at most 21) spread to every third bit.
std::uint64_t spreadBits(std::uint64_t v)
{
    v &= 0x1fffffu;
    v = (v | v << 32) & 0x1f00000000ffffull;
    v = (v | v << 16) & 0x1f0000ff0000ffull;
    v = (v | v << 8) & 0x100f00f00f00f00full;
    v = (v | v << 4) & 0x10c30c30c30c30c3ull;
    v = (v | v << 2) & 0x1249249249249249ull;
    return v;
}

// Levels of common prefix of two keys of `keyDepth` levels (keyDepth when they are equal).
int commonLevels(std::uint64_t a, std::uint64_t b, int keyDepth)
{
    const std::uint64_t differ = a ^ b;
    if (differ == 0) {
        return keyDepth;
    }
    const int highest = 63 - std::countl_zero(differ);
    return keyDepth - highest / 3 - 1;
}

// Sorts by the bits from `low` to low + bits (a stable radix sort, so values equal there keep
// their order); `swap` is scratch of the same size.
void radixSort(std::vector<std::uint64_t>& values, std::vector<std::uint64_t>& swap, int low, int bits)
{
    constexpr std::size_t kBuckets = std::size_t{1} << kDigitBits;
    const int passes = (bits + kDigitBits - 1) / kDigitBits;
    std::vector<std::uint32_t> counts(kBuckets * static_cast<std::size_t>(passes), 0);
    for (std::uint64_t v : values) {
        for (int p = 0; p < passes; ++p) {
            ++counts[kBuckets * static_cast<std::size_t>(p) + (v >> (low + kDigitBits * p) & (kBuckets - 1))];
        }
    }
    for (int p = 0; p < passes; ++p) {
        std::uint32_t* bucket = counts.data() + kBuckets * static_cast<std::size_t>(p);
        // A digit every value shares moves nothing.
        if (bucket[values.front() >> (low + kDigitBits * p) & (kBuckets - 1)] == values.size()) {
            continue;
        }
        std::uint32_t start = 0;
        for (std::size_t b = 0; b < kBuckets; ++b) {
            const std::uint32_t n = bucket[b];
            bucket[b] = start;
            start += n;
        }
        const int shift = low + kDigitBits * p;
        for (std::uint64_t v : values) {
            swap[bucket[v >> shift & (kBuckets - 1)]++] = v;
        }
        values.swap(swap);
    }
}

} // namespace

QBBox VoxelFlatOctree::childCell(const QBBox& box, int octant)
{
    const QBVector3T<double>& low = box.getMin();
    const QBVector3T<double>& high = box.getMax();
    const QBVector3T<double> centre = (low + high) * 0.5;
    return QBBox({(octant & 1) != 0 ? centre.x : low.x, (octant & 2) != 0 ? centre.y : low.y,
                  (octant & 4) != 0 ? centre.z : low.z},
                 {(octant & 1) != 0 ? high.x : centre.x, (octant & 2) != 0 ? high.y : centre.y,
                  (octant & 4) != 0 ? high.z : centre.z});
}

bool VoxelFlatOctree::build(const Input& input)
{
    m_keys.clear();
    m_keptPoints.clear();
    m_firstDepth.clear();
    m_leafDepth.clear();
    m_splitRounds = 0;
    m_mergeRounds = 0;
    m_nodeCount = 0;
    const std::size_t count = input.count;
    if (count == 0 || input.insertionDepth < 1) {
        return false;
    }
    SortScratch& scratch = sortScratch();
    const TrimOnExit trim(scratch);
    std::vector<std::uint64_t>& values = scratch.values;
    std::vector<std::uint8_t>& depths = scratch.depths;
    values.resize(count);
    depths.resize(count);
    const int indexBits = std::max(1, static_cast<int>(std::bit_width(count - 1)));

    // Each point's octants down to its thinning cell, with the tree's arithmetic: the centre of a
    // cell is (low + high) x 0.5 on each axis, a point on it goes upper, and the cell thins when
    // the leaf size reaches its x extent. Each axis halves on its own.
    const QBVector3T<double>& rootLow = input.cellBox.getMin();
    const QBVector3T<double>& rootHigh = input.cellBox.getMax();
    const double leafSize = input.leafSize;
    int keyDepth = uniformThinDepth(rootLow.x, rootHigh.x, leafSize, scratch.lows, scratch.highs);
    const bool tabled = keyDepth > 0 && 3 * keyDepth + indexBits <= 64 &&
                        centreTable(rootLow.x, rootHigh.x, keyDepth, scratch.centres[0]) &&
                        centreTable(rootLow.y, rootHigh.y, keyDepth, scratch.centres[1]) &&
                        centreTable(rootLow.z, rootHigh.z, keyDepth, scratch.centres[2]);
    if (tabled) {
        // Every key has the same depth: each stored point's key, then the keys in the tree's
        // order with the tree's index below them.
        const double cells = std::ldexp(1.0, keyDepth);
        const double lows[3] = {rootLow.x, rootLow.y, rootLow.z};
        const double scales[3] = {cells / (rootHigh.x - rootLow.x), cells / (rootHigh.y - rootLow.y),
                                  cells / (rootHigh.z - rootLow.z)};
        std::vector<std::uint64_t>& stored = scratch.swap;
        stored.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            double xyz[3];
            std::memcpy(xyz, input.positions + i * input.stride, sizeof(xyz));
            std::uint64_t key = 0;
            for (int a = 0; a < 3; ++a) {
                key |= spreadBits(
                           pathOf(scratch.centres[static_cast<std::size_t>(a)], lows[a], scales[a], xyz[a]))
                       << a;
            }
            stored[i] = key;
        }
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t from = input.order != nullptr ? input.order[i] : i;
            values[i] = stored[from] << indexBits | i;
        }
        std::fill(depths.begin(), depths.end(), static_cast<std::uint8_t>(keyDepth));
    } else {
        keyDepth = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const QBVector3T<double> p = positionAt(input, static_cast<std::uint32_t>(i));
            const double xyz[3] = {p.x, p.y, p.z};
            double lowX = rootLow.x, highX = rootHigh.x;
            double lowY = rootLow.y, highY = rootHigh.y;
            double lowZ = rootLow.z, highZ = rootHigh.z;
            std::uint64_t key = 0;
            int depth = 0;
            for (;;) {
                if (++depth > kMaxDepth) {
                    return false;
                }
                const double centreX = (lowX + highX) * 0.5;
                const double centreY = (lowY + highY) * 0.5;
                const double centreZ = (lowZ + highZ) * 0.5;
                const bool upperX = xyz[0] >= centreX;
                const bool upperY = xyz[1] >= centreY;
                const bool upperZ = xyz[2] >= centreZ;
                lowX = upperX ? centreX : lowX;
                highX = upperX ? highX : centreX;
                lowY = upperY ? centreY : lowY;
                highY = upperY ? highY : centreY;
                lowZ = upperZ ? centreZ : lowZ;
                highZ = upperZ ? highZ : centreZ;
                key = key << 3 | static_cast<std::uint64_t>(upperX) |
                      static_cast<std::uint64_t>(upperY) << 1 | static_cast<std::uint64_t>(upperZ) << 2;
                if (leafSize >= highX - lowX) {
                    break;
                }
            }
            values[i] = key;
            depths[i] = static_cast<std::uint8_t>(depth);
            keyDepth = std::max(keyDepth, depth);
        }
        if (3 * keyDepth + indexBits > 64) {
            return false;
        }
        // Keys left-aligned to the deepest key, the point index below them: sorting the values
        // sorts by key, equal keys in index order.
        for (std::size_t i = 0; i < count; ++i) {
            values[i] = (values[i] << 3 * (keyDepth - depths[i])) << indexBits | i;
        }
    }
    const int keyBits = 3 * keyDepth;
    if (count < kRadixSortFrom) {
        std::sort(values.begin(), values.end());
    } else {
        scratch.swap.resize(count);
        radixSort(values, scratch.swap, indexBits, keyBits);
    }
    m_keyDepth = keyDepth;

    // One kept point per key; the split rounds from the deepest common prefix of two points.
    const std::uint64_t indexMask = (std::uint64_t{1} << indexBits) - 1;
    const auto depthOf = [&](std::uint64_t value) { return static_cast<int>(depths[value & indexMask]); };
    std::vector<bool> thinned;
    m_keys.reserve(count);
    m_keptPoints.reserve(count);
    for (std::size_t first = 0; first < count;) {
        const std::uint64_t key = values[first] >> indexBits;
        std::size_t end = first + 1;
        while (end < count && values[end] >> indexBits == key) {
            ++end;
        }
        const int thinDepth = depthOf(values[first]);
        const int insertionLeaf = std::min(input.insertionDepth, thinDepth);
        auto kept = static_cast<std::uint32_t>(values[first] & indexMask);
        if (end - first > 1) {
            m_splitRounds = std::max(m_splitRounds, thinDepth - insertionLeaf + 1);
            QBBox cell = input.cellBox;
            for (int depth = 1; depth <= thinDepth; ++depth) {
                cell = childCell(cell, static_cast<int>(key >> 3 * (keyDepth - depth) & 7u));
            }
            const QBVector3T<double> centre = (cell.getMin() + cell.getMax()) * 0.5;
            double best = kNoBestDistance;
            for (std::size_t k = first; k < end; ++k) {
                const auto index = static_cast<std::uint32_t>(values[k] & indexMask);
                const QBVector3T<double> d = positionAt(input, index) - centre;
                const double distance = d.x * d.x + d.y * d.y + d.z * d.z;
                if (distance < best) {
                    best = distance;
                    kept = index;
                }
            }
        }
        if (!m_keys.empty()) {
            const int common = commonLevels(m_keys.back(), key, keyDepth);
            if (common >= insertionLeaf) {
                m_splitRounds = std::max(m_splitRounds, common - insertionLeaf + 1);
            }
        }
        m_keys.push_back(key);
        m_keptPoints.push_back(kept);
        thinned.push_back(end - first > 1);
        // The thinning depth, for the merge rounds below.
        m_leafDepth.push_back(static_cast<std::uint8_t>(thinDepth));
        first = end;
    }

    // Leaves, first nodes and the merge rounds: a kept point's leaf lies one level below its
    // longest common prefix with its neighbours; before the merge it lay at its thinning cell
    // (thinned) or the shallowest cell at or below the insertion depth that it held alone.
    const std::size_t kept = m_keys.size();
    m_firstDepth.resize(kept);
    int previousCommon = -1;
    for (std::size_t j = 0; j < kept; ++j) {
        const int nextCommon = j + 1 < kept ? commonLevels(m_keys[j], m_keys[j + 1], keyDepth) : -1;
        const int thinDepth = m_leafDepth[j];
        const int leafDepth = kept == 1 ? 0 : std::max(previousCommon, nextCommon) + 1;
        const int insertionLeaf = std::min(input.insertionDepth, thinDepth);
        const int splitLeaf = thinned[j] ? thinDepth : std::max(insertionLeaf, leafDepth);
        m_mergeRounds = std::max(m_mergeRounds, splitLeaf - leafDepth);
        m_firstDepth[j] = static_cast<std::uint8_t>(previousCommon + 1);
        m_leafDepth[j] = static_cast<std::uint8_t>(leafDepth);
        m_nodeCount += static_cast<std::size_t>(leafDepth - previousCommon);
        previousCommon = nextCommon;
    }
    return true;
}

void VoxelFlatOctree::buildLevels(Levels& levels) const
{
    levels.interiorCount.fill(0);
    levels.leafCount.fill(0);
    levels.deepestLevel = 0;
    const std::size_t kept = m_keys.size();
    for (std::size_t j = 0; j < kept; ++j) {
        const int leafDepth = m_leafDepth[j];
        for (int depth = m_firstDepth[j]; depth < leafDepth; ++depth) {
            ++levels.interiorCount[static_cast<std::size_t>(depth)];
        }
        ++levels.leafCount[static_cast<std::size_t>(leafDepth)];
        levels.deepestLevel = std::max(levels.deepestLevel, leafDepth);
    }
    std::array<std::uint32_t, kMaxLevels + 1> levelStart{};
    std::array<std::uint32_t, kMaxLevels + 1> leafStart{};
    for (std::size_t d = 0; d < static_cast<std::size_t>(kMaxLevels); ++d) {
        levelStart[d + 1] = levelStart[d] + levels.interiorCount[d] + levels.leafCount[d];
        leafStart[d + 1] = leafStart[d] + levels.leafCount[d];
    }
    levels.words.assign(m_nodeCount, 0);
    levels.leafWord.resize(kept);
    levels.leafOrder.resize(kept);
    std::uint32_t* words = levels.words.data();
    visitNodes([&](int depth, std::size_t j, int octant, bool leaf, std::uint32_t place,
                   std::uint32_t firstChild, std::uint32_t parentPlace) {
        const auto d = static_cast<std::size_t>(depth);
        const std::uint32_t word = levelStart[d] + place;
        if (leaf) {
            words[word] = VoxelInteriorNode::kLeafBit | (m_keptPoints[j] & VoxelInteriorNode::kIndexMask);
            levels.leafWord[j] = word;
            levels.leafOrder[leafStart[d]++] = static_cast<std::uint32_t>(j);
        } else {
            words[word] = firstChild & VoxelInteriorNode::kIndexMask;
        }
        if (depth > 0) {
            words[levelStart[d - 1] + parentPlace] |= 1u << (VoxelInteriorNode::kChildShift + octant);
        }
    });
}

} // namespace Marvane::Tessaline::SDK::Engine
