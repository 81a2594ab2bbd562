#pragma once

#include <cstdint>

namespace Polyvar {

// A growable array of pointers that keeps up to four entries in place and allocates beyond that.
// A zero capacity means no storage; capacities up to 4 use the inline slots, larger ones a heap
// block whose new slots are always zeroed. It never owns what it points to.
class PointerArray {
public:
    PointerArray() = default;
    ~PointerArray();
    PointerArray(PointerArray&& other) noexcept;
    PointerArray& operator=(PointerArray&& other) noexcept;
    PointerArray(const PointerArray&) = delete;
    PointerArray& operator=(const PointerArray&) = delete;

    // Sets the capacity (0 frees everything); the count is cut to the new capacity. Throws
    // std::bad_alloc when a heap block cannot be had, leaving the array as it was.
    void resize(std::uint32_t newCapacity);
    // Drops trailing null entries from the count, grows when full (to the larger of
    // floor(1.5 (count + 1)) and capacity + 4) and stores the pointer at the end.
    void append(void* pointer);

    std::uint32_t size() const { return count; }
    std::uint32_t getCapacity() const { return capacity; }
    void* at(std::uint32_t index) const { return index < count ? storage[index] : nullptr; }
    bool usesInlineSlots() const { return storage == inlineSlots; }

private:
    void takeOver(PointerArray& other) noexcept;
    void dropTrailingNulls();

    void** storage = nullptr; // the inline slots or a heap block
    std::uint32_t capacity = 0;
    std::uint32_t count = 0;
    void* inlineSlots[4] = {nullptr, nullptr, nullptr, nullptr};
};

} // namespace Polyvar
