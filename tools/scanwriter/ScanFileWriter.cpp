/*
 * Checks the options and points, gives each point a cell key and packed offsets in whole 0.001
 * steps, and sorts these small entries instead of the points. After the sort a cell is one
 * contiguous run and equal positions are neighbours, so a single pass can build the containers,
 * merge duplicates and collect the intensity range and class flags. The builder then makes the
 * whole file in memory before anything reaches the disk. Entries refer to points by index, so the
 * caller's span must stay unchanged during the call.
 */
#include "scanwriter/ScanFileWriter.h"

#include "support/ScanFileBuilder.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <vector>

namespace tessaline::tools {

namespace {

namespace builder = tessaline::test;

// Cell numbers per axis: 21 bits, so the three interleave into one 63-bit key.
constexpr std::int64_t kMaxCellsPerAxis = std::int64_t{1} << 21;
// Offsets in 0.001 units: 18 bits in the point record; a terrestrial scan's in-memory record keeps
// 12 of them.
constexpr std::int64_t kMaxTerrestrialCellUnits = 4095;
// This allows a lidar edge of 262.143 units. An offset is at most the edge minus one step, 262142,
// which fits in 18 bits.
constexpr std::int64_t kMaxLidarCellUnits = (std::int64_t{1} << 18) - 1;

[[noreturn]] void fail(const std::string& reason)
{
    throw ScanWriteError(reason);
}

// The shortest text that reads back as the value, whatever the process locale.
std::string decimal(double value)
{
    // The shortest form of a double needs at most 24 characters. to_chars writes no terminating
    // null, so the string is built from the pointer range.
    char text[32];
    const auto result = std::to_chars(text, text + sizeof(text), value);
    return std::string(text, result.ptr);
}

// Spreads the low 21 bits of v to every third bit.
std::uint64_t spreadBits(std::uint64_t v)
{
    // Higher bits are dropped, so callers must keep cell numbers below 2^21. Each step then halves
    // the block size and moves the upper halves apart: 3 (bits 0 and 1) becomes 9 (bits 0 and 3).
    v &= 0x1FFFFF;
    v = (v | v << 32) & 0x1F00000000FFFFull;
    v = (v | v << 16) & 0x1F0000FF0000FFull;
    v = (v | v << 8) & 0x100F00F00F00F00Full;
    v = (v | v << 4) & 0x10C30C30C30C30C3ull;
    v = (v | v << 2) & 0x1249249249249249ull;
    return v;
}

// Cells in Morton order, so neighbouring containers lie near one another in the file.
std::uint64_t cellKey(const std::array<std::int64_t, 3>& cell)
{
    // Axis 0 takes bits 0, 3, 6 and so on, axis 1 the bits after them, axis 2 the next. Cell (3,
    // 1, 0) gives 9 | 2 | 0 = 11. writeScanFile reverses this layout, so both must change
    // together.
    return spreadBits(static_cast<std::uint64_t>(cell[0])) |
           spreadBits(static_cast<std::uint64_t>(cell[1])) << 1 |
           spreadBits(static_cast<std::uint64_t>(cell[2])) << 2;
}

struct GridEntry {
    std::uint64_t cell = 0;
    // The three 18-bit offsets of the point in its cell.
    std::uint64_t offsets = 0;
    // Position in the caller's span; 32 bits suffice because writeScanFile refuses larger sets.
    std::uint32_t index = 0;
};

// 64-bit FNV-1a, for the derived scan identifier.
class Fnv1a {
public:
    explicit Fnv1a(std::uint64_t basis) : m_hash(basis) {}
    void add(std::uint64_t value)
    {
        // Bytes go in from the lowest up by shifting, so the hash does not depend on the machine's
        // byte order. The unsigned product wraps modulo 2^64, as FNV requires.
        for (int i = 0; i < 8; ++i) {
            m_hash ^= (value >> (8 * i)) & 0xFF;
            m_hash *= 0x100000001B3ull;
        }
    }
    std::uint64_t value() const { return m_hash; }

private:
    std::uint64_t m_hash;
};

// An identifier text of 38 characters, "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", from 128 bits.
std::string identifierText(std::uint64_t high, std::uint64_t low)
{
    // 38 characters and the terminating null. The shifts and masks keep each group within its
    // printed width, so nothing is cut off.
    char text[39];
    std::snprintf(text, sizeof(text), "{%08X-%04X-%04X-%04X-%012llX}", static_cast<unsigned>(high >> 32),
                  static_cast<unsigned>((high >> 16) & 0xFFFF), static_cast<unsigned>(high & 0xFFFF),
                  static_cast<unsigned>(low >> 48), static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFull));
    return text;
}

// Builds the identifier from two hashes: cells and offsets fill the high 64 bits, colours,
// intensity, class and time stamp the low 64. Type, cell edge and seed go into both. The entries
// must already be sorted, since the hash depends on their order; that way the same distinct
// positions in another input order give the same text. Points that are later merged away still
// count.
std::string derivedIdentifier(std::span<const GridEntry> entries, std::span<const ScanPoint> points,
                              const ScanWriterOptions& options, std::int64_t cellUnits)
{
    Fnv1a first(0xCBF29CE484222325ull);
    Fnv1a second(0x84222325CBF29CE4ull);
    for (Fnv1a* hash : {&first, &second}) {
        hash->add(options.type == ScanType::Lidar ? 1 : 0);
        hash->add(static_cast<std::uint64_t>(cellUnits));
        hash->add(options.seed);
    }
    for (const GridEntry& e : entries) {
        const ScanPoint& p = points[e.index];
        const std::uint64_t attributes =
            static_cast<std::uint64_t>(p.red) | static_cast<std::uint64_t>(p.green) << 8 |
            static_cast<std::uint64_t>(p.blue) << 16 | static_cast<std::uint64_t>(p.intensity) << 24 |
            static_cast<std::uint64_t>(p.classification) << 32;
        first.add(e.cell);
        first.add(e.offsets);
        second.add(attributes);
        second.add(std::bit_cast<std::uint64_t>(p.timeStamp));
    }
    return identifierText(first.value(), second.value());
}

void writeFileByRename(const std::vector<unsigned char>& bytes, const std::filesystem::path& path)
{
    // The partial file sits in the target's directory, so the rename stays within one file system.
    // The process id keeps two processes writing the same target from sharing a partial file.
    std::filesystem::path partial = path;
    partial += ".partial-" + std::to_string(::getpid());
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Closing flushes the buffer, so the test after it also sees errors that show up only
        // then, such as a full disk. A failed open is caught by the same test.
        out.close();
        if (!out) {
            // The error_code overload does not throw, so a failed clean-up cannot replace the
            // write error reported next.
            std::error_code ignored;
            std::filesystem::remove(partial, ignored);
            fail("cannot write " + path.string());
        }
    }
    std::error_code error;
    std::filesystem::rename(partial, path, error);
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(partial, ignored);
        fail("cannot move the written scan to " + path.string() + " (" + error.message() + ")");
    }
}

} // namespace

ScanWriteSummary writeScanFile(std::span<const ScanPoint> points, const ScanWriterOptions& options,
                               const std::filesystem::path& path)
{
    if (points.empty()) {
        fail("the point set is empty: a scan needs at least one point");
    }
    // GridEntry::index has 32 bits; a larger set would make indexes wrap and refer to the wrong
    // points.
    if (points.size() > std::numeric_limits<std::uint32_t>::max()) {
        fail("more than 2^32 - 1 points in one scan");
    }
    const bool lidar = options.type == ScanType::Lidar;
    const std::int64_t maxCellUnits = lidar ? kMaxLidarCellUnits : kMaxTerrestrialCellUnits;
    const double requestedUnits = options.cellSize * 1000.0;
    // Rounded only within range, so no value (infinite, huge, not a number) overflows the integer.
    const bool inRange = std::isfinite(requestedUnits) && requestedUnits >= 0.5 &&
                         requestedUnits < static_cast<double>(maxCellUnits) + 0.5;
    const std::int64_t cellUnits = inRange ? std::llround(requestedUnits) : 0;
    // The tolerance absorbs binary rounding in a product such as 4.095 * 1000. A size of 0.0015
    // gives 1.5, rounds to 2, differs by 0.5 and is refused. Values out of range arrive here as 0.
    if (cellUnits < 1 || std::abs(requestedUnits - static_cast<double>(cellUnits)) > 1e-6) {
        fail("cell size " + decimal(options.cellSize) +
             " is not a whole number of 0.001 units from 0.001 to " +
             decimal(static_cast<double>(maxCellUnits) / 1000.0) + " scan units");
    }
    if (options.coordinateSystem.size() > 32) {
        fail("the coordinate-system name \"" + options.coordinateSystem + "\" is longer than 32 bytes");
    }
    if (options.id.size() > 38) {
        fail("the scan identifier \"" + options.id + "\" is longer than 38 bytes");
    }

    std::array<double, 3> low = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                                 std::numeric_limits<double>::max()};
    for (const ScanPoint& p : points) {
        for (std::size_t a = 0; a < 3; ++a) {
            // A NaN would slip through std::min and both range comparisons below, and then reach
            // an integer cast that is undefined for it.
            if (!std::isfinite(p.position[a])) {
                fail("a point has a coordinate that is not a finite number");
            }
            low[a] = std::min(low[a], p.position[a]);
        }
    }
    ScanWriteSummary summary;
    summary.inputPoints = points.size();
    // Rounding down keeps every difference from the default origin at zero or above: a minimum of
    // 12.7 gives 12, and -0.2 gives -1. An origin from the options is used as given, and points
    // may lie below it.
    summary.origin = options.origin.value_or(
        std::array<double, 3>{std::floor(low[0]), std::floor(low[1]), std::floor(low[2])});

    // Each point's cell and offsets in whole 0.001 units from the origin: a global grid of those
    // units, cut every cellUnits, so offsets are exact integers and a cell's points never round
    // into the next cell.
    std::vector<GridEntry> entries(points.size());
    // At most 2^21 * 262143, far below 2^53, so the double holds it exactly. With 4.095-unit cells
    // an axis spans about 8.59 million units.
    const double maxUnits = static_cast<double>(kMaxCellsPerAxis) * static_cast<double>(cellUnits);
    for (std::size_t i = 0; i < points.size(); ++i) {
        std::array<std::int64_t, 3> cell = {};
        std::uint64_t offsets = 0;
        for (std::size_t a = 0; a < 3; ++a) {
            // A coordinate 7.5 units above the origin becomes 7500 steps; with cellUnits 4095 that
            // is cell 1 and offset 3405. A point less than half a step below the origin rounds to
            // negative zero, passes the test and lands on 0.
            const double units = std::round((points[i].position[a] - summary.origin[a]) * 1000.0);
            if (units < 0.0 || units >= maxUnits) {
                fail("the point set reaches outside the grid from the origin: more than " +
                     std::to_string(kMaxCellsPerAxis) + " cells per axis, or a point below the origin");
            }
            const auto q = static_cast<std::int64_t>(units);
            cell[a] = q / cellUnits;
            // Axis a occupies 18 bits from bit 18 * a, 54 bits in all, so one integer comparison
            // tells whether two points of a cell coincide.
            offsets |= static_cast<std::uint64_t>(q % cellUnits) << (18 * a);
        }
        entries[i] = {cellKey(cell), offsets, static_cast<std::uint32_t>(i)};
    }
    // The index as last criterion makes the order total, so the result is repeatable although
    // std::sort is not stable. It also puts the earliest input point first among equal positions,
    // and that is the one kept.
    std::sort(entries.begin(), entries.end(), [](const GridEntry& a, const GridEntry& b) {
        if (a.cell != b.cell) {
            return a.cell < b.cell;
        }
        if (a.offsets != b.offsets) {
            return a.offsets < b.offsets;
        }
        return a.index < b.index;
    });

    builder::ScanFileDescription d;
    d.kind = lidar ? builder::ScanKind::Lidar : builder::ScanKind::Terrestrial;
    d.seed = options.seed;
    d.translation = summary.origin;
    d.hasRGB = options.hasRgb;
    d.hasNormals = false;
    d.hasIntensity = options.hasIntensity;
    d.coordinateSystem = options.coordinateSystem;
    d.umbrellaOctree = true;
    d.timeStamps = options.hasTimeStamps;
    // Must run before the entries are released below.
    summary.id = options.id.empty() ? derivedIdentifier(entries, points, options, cellUnits) : options.id;
    d.id = summary.id;

    std::array<bool, 256> classes = {};
    int minIntensity = 255;
    int maxIntensity = 0;
    // Each round takes one run of equal cell keys, from begin up to but not including end. Empty
    // cells have no entries and so get no container.
    for (std::size_t begin = 0; begin < entries.size();) {
        std::size_t end = begin;
        while (end < entries.size() && entries[end].cell == entries[begin].cell) {
            ++end;
        }
        builder::ScanFileContainer container;
        container.cellSize = static_cast<double>(cellUnits) / 1000.0;
        const std::uint64_t key = entries[begin].cell;
        for (std::size_t a = 0; a < 3; ++a) {
            // Gather every third bit back into the cell number of axis a.
            std::uint64_t cell = 0;
            // Key 11 gives back 3 for axis 0 (bits 0 and 3), 1 for axis 1 (bit 1) and 0 for axis
            // 2.
            for (int bit = 0; bit < 21; ++bit) {
                cell |= ((key >> (3 * bit + static_cast<int>(a))) & 1u) << bit;
            }
            // The corner is relative to the origin, which travels separately as the translation.
            // Multiplying as integers and dividing once avoids accumulated rounding: cell 3 with
            // 4095 steps gives 12.285.
            container.cellMin[a] = static_cast<double>(cell * static_cast<std::uint64_t>(cellUnits)) / 1000.0;
        }
        for (std::size_t i = begin; i < end; ++i) {
            // Comparing with the direct predecessor is enough even in a long run of duplicates,
            // since a skipped entry has the same offsets as the kept one. The attributes of
            // skipped points are dropped, not averaged.
            if (i > begin && entries[i].offsets == entries[i - 1].offsets) {
                ++summary.mergedPoints;
                continue;
            }
            const ScanPoint& source = points[entries[i].index];
            builder::ScanFilePoint p;
            p.x = static_cast<std::uint32_t>(entries[i].offsets & 0x3FFFF);
            p.y = static_cast<std::uint32_t>((entries[i].offsets >> 18) & 0x3FFFF);
            p.z = static_cast<std::uint32_t>((entries[i].offsets >> 36) & 0x3FFFF);
            p.red = source.red;
            p.green = source.green;
            p.blue = source.blue;
            p.alpha = options.hasIntensity ? source.intensity : 1;
            p.lidarClassification = lidar ? source.classification : 0;
            p.timeStamp = std::bit_cast<std::uint64_t>(source.timeStamp);
            // Range and flags are gathered after the merge test, so they describe only points that
            // are stored.
            classes[p.lidarClassification] = true;
            minIntensity = std::min<int>(minIntensity, p.alpha);
            maxIntensity = std::max<int>(maxIntensity, p.alpha);
            container.points.push_back(p);
        }
        // Tested after merging, so duplicates do not count towards the limit; exactly 524288
        // distinct points are still accepted.
        if (container.points.size() > kMaxPointsPerContainer) {
            fail("the cell at (" + decimal(container.cellMin[0]) + ", " + decimal(container.cellMin[1]) +
                 ", " + decimal(container.cellMin[2]) + ") holds " + std::to_string(container.points.size()) +
                 " distinct points, more than the " + std::to_string(kMaxPointsPerContainer) +
                 " a container indexes: use a smaller cell size");
        }
        summary.storedPoints += container.points.size();
        summary.largestContainer = std::max<std::uint64_t>(summary.largestContainer, container.points.size());
        d.containers.push_back(std::move(container));
        begin = end;
    }
    // Swapping with an empty vector returns the memory, which clear() would keep, before the
    // builder makes its own buffers.
    std::vector<GridEntry>().swap(entries);
    summary.containers = d.containers.size();

    // The intensity range of the stored bytes; without intensities the engine's defaults.
    const float maxStored = options.hasIntensity ? static_cast<float>(maxIntensity) : 255.0f;
    const float minStored = options.hasIntensity ? static_cast<float>(minIntensity) : 0.0f;
    // The maximum is passed before the minimum. Only a lidar scan passes the collected class
    // flags; a terrestrial one passes none set.
    d.otherInfo = builder::standardOtherInfo(lidar, true, maxStored, minStored, 0, 0, {0.0, 0.0, 0.0, 0.0},
                                             lidar ? classes : std::array<bool, 256>{});
    if (!options.name.empty() || !options.description.empty()) {
        builder::ScanFileScanInfo info;
        info.texts[0] = options.name;
        info.texts[1] = options.description;
        d.scanInfo = info;
    }

    std::vector<unsigned char> bytes;
    // Standard exceptions from the builder become ScanWriteError, and no file has been touched by
    // then.
    try {
        bytes = builder::buildScanFile(d).bytes;
    } catch (const std::exception& error) {
        fail(std::string("cannot build the scan: ") + error.what());
    }
    // The containers are no longer needed once the bytes exist, so their memory is returned before
    // the write.
    std::vector<builder::ScanFileContainer>().swap(d.containers);
    summary.fileSize = bytes.size();
    writeFileByRename(bytes, path);
    return summary;
}

} // namespace tessaline::tools
