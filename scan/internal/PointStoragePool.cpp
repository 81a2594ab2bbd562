/*
 * Shelves emptied vectors by element type and capacity class and hands them out again by element
 * count. give and giveAll file buffers through keepLocked, take swaps one back out, and trimTo
 * drains the shelves from the largest class down. Filing and searching both go through classOf, so
 * a change there affects both. The shelves and m_pooledBytes change only under m_mutex; the
 * counter is atomic so that the early exits can read it without the lock.
 */
#include "scan/internal/PointStoragePool.h"

#include <bit>
#include <new>
#include <type_traits>
#include <utility>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

template <typename T>
std::uint64_t bytesOf(const std::vector<T>& buffer)
{
    // Capacity, not size: shelved buffers are empty, so their size would count as nothing.
    return static_cast<std::uint64_t>(buffer.capacity()) * sizeof(T);
}

// A capacity class holds the capacities from its lower bound up to the next class's: four steps of
// a quarter of the doubling each (4, 5, 6, 7 x 2^(k - 2) for capacities from 2^k on).
constexpr std::size_t kFractionBits = 2;
static_assert(PointStoragePool::kClassesPerDoubling == 1u << kFractionBits);

} // namespace

std::size_t PointStoragePool::classOf(std::size_t capacity)
{
    // The top bit gives the doubling, the next two bits the quarter within it. Capacity 100 has
    // log2 6, and 100 >> 4 is 6, whose low two bits are 2: class 6 * 4 + 2 = 26, which spans 96 to
    // 111. The largest log2, 63, gives at most 255, still below kClassCount. Zero would wrap log2
    // round, so take and keepLocked turn it away first.
    const auto log2 = static_cast<std::size_t>(std::bit_width(capacity) - 1);
    // Capacities 1 to 3 are their own class; 4 starts at class 8, so classes 4 to 7 stay empty.
    if (log2 < kFractionBits) {
        return capacity;
    }
    const std::size_t fraction = (capacity >> (log2 - kFractionBits)) & (kClassesPerDoubling - 1);
    return log2 * kClassesPerDoubling + fraction;
}

template <>
PointStoragePool::Shelf<VoxelTerrestialPoint>& PointStoragePool::shelf<VoxelTerrestialPoint>()
{
    return m_terrestrial;
}
template <>
PointStoragePool::Shelf<VoxelLidarPoint>& PointStoragePool::shelf<VoxelLidarPoint>()
{
    return m_lidar;
}
template <>
PointStoragePool::Shelf<std::uint16_t>& PointStoragePool::shelf<std::uint16_t>()
{
    return m_sideEntries;
}
template <>
PointStoragePool::Shelf<std::uint64_t>& PointStoragePool::shelf<std::uint64_t>()
{
    return m_timeStamps;
}

template <typename T>
std::vector<T> PointStoragePool::take(std::size_t count)
{
    std::vector<T> found;
    // Read without the lock: a stale zero costs only a missed reuse, a stale nonzero only a
    // fruitless search.
    if (count == 0 || m_pooledBytes.load(std::memory_order_relaxed) == 0) {
        return found;
    }
    const std::size_t first = classOf(count);
    const std::lock_guard<std::mutex> lock(m_mutex);
    Shelf<T>& kept = shelf<T>();
    // A count of 100 searches classes 26 to 28, so it gets a capacity of 159 at most.
    for (std::size_t c = first; c <= first + kLargerClassesTaken && c < kClassCount; ++c) {
        std::vector<std::vector<T>>& buffers = kept.classes[c];
        // In the count's own class a buffer may be too small; every buffer of a larger class fits.
        for (std::size_t i = buffers.size(); i-- > 0;) {
            if (buffers[i].capacity() < count) {
                continue;
            }
            found.swap(buffers[i]);
            // Fills the hole with the last buffer, so nothing shifts and pop_back drops a vector
            // without storage.
            if (i + 1 != buffers.size()) {
                buffers[i].swap(buffers.back());
            }
            buffers.pop_back();
            m_pooledBytes.fetch_sub(bytesOf(found), std::memory_order_relaxed);
            return found;
        }
    }
    return found;
}

template <typename T>
void PointStoragePool::keepLocked(std::vector<T>& buffer) noexcept
{
    if (buffer.capacity() == 0) {
        return;
    }
    buffer.clear();
    // Taken before the swap below, which leaves buffer with no capacity to measure.
    const std::uint64_t bytes = bytesOf(buffer);
    std::vector<std::vector<T>>& buffers = shelf<T>().classes[classOf(buffer.capacity())];
    try {
        // The empty place is made first: if that throws, buffer still owns its storage, and the
        // swap after it cannot fail.
        buffers.emplace_back();
    } catch (const std::bad_alloc&) {
        return;
    }
    buffers.back().swap(buffer);
    m_pooledBytes.fetch_add(bytes, std::memory_order_relaxed);
}

template <typename T>
void PointStoragePool::give(std::vector<T>&& buffer) noexcept
{
    // Whatever the shelf cannot take is freed here, after the mutex is released.
    std::vector<T> kept = std::move(buffer);
    const std::lock_guard<std::mutex> lock(m_mutex);
    keepLocked(kept);
}

template <typename T>
void PointStoragePool::giveAll(std::vector<std::vector<T>>& buffers) noexcept
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        for (std::vector<T>& buffer : buffers) {
            keepLocked(buffer);
        }
    }
    // Kept buffers are empty shells by now; those refused still hold storage, which is freed here,
    // outside the lock.
    buffers.clear();
}

std::uint64_t PointStoragePool::trimTo(std::uint64_t keepBytes)
{
    if (pooledBytes() <= keepBytes) {
        return 0;
    }
    // Freed after the mutex is released: handing large blocks back to the kernel takes time, and
    // loads wait for the mutex meanwhile.
    std::vector<std::vector<VoxelTerrestialPoint>> terrestrial;
    std::vector<std::vector<VoxelLidarPoint>> lidar;
    std::vector<std::vector<std::uint16_t>> sideEntries;
    std::vector<std::vector<std::uint64_t>> timeStamps;
    std::uint64_t freed = 0;
    const auto moveOut = [this, keepBytes, &freed](auto& shelfOfType, auto& out, std::size_t c) {
        auto& buffers = shelfOfType.classes[c];
        while (!buffers.empty() && m_pooledBytes.load(std::memory_order_relaxed) > keepBytes) {
            // Measured before the move empties the vector.
            const std::uint64_t bytes = bytesOf(buffers.back());
            try {
                out.push_back(std::move(buffers.back()));
            } catch (const std::bad_alloc&) {
                // Freed here, under the mutex, rather than not at all.
                buffers.back() = std::remove_reference_t<decltype(buffers.back())>();
            }
            buffers.pop_back();
            m_pooledBytes.fetch_sub(bytes, std::memory_order_relaxed);
            freed += bytes;
        }
    };
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // Classes rank element counts, not bytes, so the order within a class matters too. Whole
        // buffers go: with buffers of 80 and 60 bytes and 100 to keep, dropping the larger leaves
        // 60.
        for (std::size_t c = kClassCount; c-- > 0 && pooledBytes() > keepBytes;) {
            moveOut(m_lidar, lidar, c);
            moveOut(m_terrestrial, terrestrial, c);
            moveOut(m_timeStamps, timeStamps, c);
            moveOut(m_sideEntries, sideEntries, c);
        }
    }
    return freed;
}

// The template bodies are visible only in this file, so each element type is instantiated here. A
// new type also needs its shelf, its shelf specialisation and a moveOut call in trimTo, or its
// bytes would never be trimmed.
template std::vector<VoxelTerrestialPoint> PointStoragePool::take<VoxelTerrestialPoint>(std::size_t);
template std::vector<VoxelLidarPoint> PointStoragePool::take<VoxelLidarPoint>(std::size_t);
template std::vector<std::uint16_t> PointStoragePool::take<std::uint16_t>(std::size_t);
template std::vector<std::uint64_t> PointStoragePool::take<std::uint64_t>(std::size_t);
template void PointStoragePool::give<VoxelTerrestialPoint>(std::vector<VoxelTerrestialPoint>&&) noexcept;
template void PointStoragePool::give<VoxelLidarPoint>(std::vector<VoxelLidarPoint>&&) noexcept;
template void PointStoragePool::give<std::uint16_t>(std::vector<std::uint16_t>&&) noexcept;
template void PointStoragePool::give<std::uint64_t>(std::vector<std::uint64_t>&&) noexcept;
template void
PointStoragePool::giveAll<VoxelTerrestialPoint>(std::vector<std::vector<VoxelTerrestialPoint>>&) noexcept;
template void PointStoragePool::giveAll<VoxelLidarPoint>(std::vector<std::vector<VoxelLidarPoint>>&) noexcept;
template void PointStoragePool::giveAll<std::uint16_t>(std::vector<std::vector<std::uint16_t>>&) noexcept;
template void PointStoragePool::giveAll<std::uint64_t>(std::vector<std::vector<std::uint64_t>>&) noexcept;

} // namespace Marvane::Tessaline::SDK::Engine
