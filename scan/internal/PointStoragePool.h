#pragma once

// Storage of loaded points kept for the next loads. Eviction and the project's freeAllCache hand
// the buffers they empty to the project's pool instead of giving them back to the allocator, and
// the container loads take storage from it: a loader pass that reads again what the last one
// evicted then finds its storage mapped and touched, instead of asking the kernel for fresh pages
// (and faulting every one of them in) and handing the old ones back.
//
// Buffers are kept by capacity class, four classes per doubling of the element count. A load that
// needs n elements takes a buffer of its own class that holds at least n, else one of the next two
// classes (under twice n), else gets none and allocates.
//
// The pool counts the bytes it holds (capacity x element size). The memory budget adds them to the
// points the containers hold and trims the pool before anything else, so what the pool keeps is
// always within the budget.
//
// Thread-safe: one mutex guards the shelves. It is a leaf: the loads take it while holding a
// container's point lock, eviction and freeAllCache with no lock held; nothing is locked under it.
// Storage given back to the allocator is freed after the mutex is released.

#include <tessaline/scan/VoxelLidarPoint.h>
#include <tessaline/scan/VoxelTerrestialPoint.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

class PointStoragePool {
public:
    // Capacity classes: 4 per doubling, for capacities up to 2^64.
    static constexpr std::size_t kClassesPerDoubling = 4;
    static constexpr std::size_t kClassCount = 64 * kClassesPerDoubling;
    // A take may use a buffer up to this many classes above the one of its count.
    static constexpr std::size_t kLargerClassesTaken = 2;

    PointStoragePool() = default;
    PointStoragePool(const PointStoragePool&) = delete;
    PointStoragePool& operator=(const PointStoragePool&) = delete;

    // An empty buffer whose capacity is at least `count`, or an empty buffer with no storage when
    // the pool has none that fits (the caller reserves then). T is one of the point buffers'
    // element types: VoxelTerrestialPoint, VoxelLidarPoint, std::uint16_t (side buffers),
    // std::uint64_t (time stamps).
    template <typename T>
    std::vector<T> take(std::size_t count);
    // Keeps the buffer's storage (emptied); a buffer without storage is ignored. Never throws: when
    // the pool cannot make room to keep it, the storage is freed.
    template <typename T>
    void give(std::vector<T>&& buffer) noexcept;
    // give for every buffer of the list, under one lock; the list is emptied.
    template <typename T>
    void giveAll(std::vector<std::vector<T>>& buffers) noexcept;

    // Bytes of the storage held (capacity x element size), from any thread without the mutex.
    std::uint64_t pooledBytes() const { return m_pooledBytes.load(std::memory_order_relaxed); }
    // Frees pooled storage, the largest capacity classes first, until at most `keepBytes` stay;
    // answers the bytes freed.
    std::uint64_t trimTo(std::uint64_t keepBytes);
    void releaseAll() { trimTo(0); }

    // The capacity class of a buffer of `capacity` elements (capacity at least 1).
    static std::size_t classOf(std::size_t capacity);

private:
    template <typename T>
    struct Shelf {
        std::array<std::vector<std::vector<T>>, kClassCount> classes;
    };
    template <typename T>
    Shelf<T>& shelf();
    // Puts the buffer on its shelf; the caller holds the mutex. Never throws: without room on the
    // shelf the buffer keeps its storage, which its owner then frees.
    template <typename T>
    void keepLocked(std::vector<T>& buffer) noexcept;

    mutable std::mutex m_mutex;
    Shelf<VoxelTerrestialPoint> m_terrestrial;
    Shelf<VoxelLidarPoint> m_lidar;
    Shelf<std::uint16_t> m_sideEntries;
    Shelf<std::uint64_t> m_timeStamps;
    std::atomic<std::uint64_t> m_pooledBytes{0};
};

} // namespace Marvane::Tessaline::SDK::Engine
