/*
 * Stores pointers in four in-object slots and moves them to a heap block when more are needed.
 * Appending trims trailing nulls and then goes through the resize step when full, which alone
 * switches between no storage, inline slots and heap. Wherever storage is released, it is compared
 * with the inline slots first, because only a heap block may be freed.
 */
#include "solid/modeler/PointerArray.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

namespace Polyvar {

namespace {

constexpr std::uint32_t kInlineSlots = 4;

void** allocateZeroed(std::uint32_t slots)
{
    void* block = std::calloc(slots, sizeof(void*));
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return static_cast<void**>(block);
}

} // namespace

PointerArray::~PointerArray()
{
    if (storage != nullptr && storage != inlineSlots) {
        std::free(storage);
    }
}

PointerArray::PointerArray(PointerArray&& other) noexcept
{
    takeOver(other);
}

PointerArray& PointerArray::operator=(PointerArray&& other) noexcept
{
    if (this != &other) {
        if (storage != nullptr && storage != inlineSlots) {
            std::free(storage);
        }
        // The old block must already be freed here, since takeOver overwrites storage without
        // releasing it.
        takeOver(other);
    }
    return *this;
}

void PointerArray::takeOver(PointerArray& other) noexcept
{
    capacity = other.capacity;
    count = other.count;
    std::copy(std::begin(other.inlineSlots), std::end(other.inlineSlots), std::begin(inlineSlots));
    // Inline storage moves with the object: the pointer must name our own slots.
    storage = other.storage == other.inlineSlots ? inlineSlots : other.storage;
    // Emptying the source leaves one owner of the heap block, so its destructor frees nothing.
    other.storage = nullptr;
    other.capacity = 0;
    other.count = 0;
    std::fill(std::begin(other.inlineSlots), std::end(other.inlineSlots), nullptr);
}

void PointerArray::resize(std::uint32_t newCapacity)
{
    if (newCapacity == 0) {
        if (storage != nullptr && storage != inlineSlots) {
            std::free(storage);
        }
        std::fill(std::begin(inlineSlots), std::end(inlineSlots), nullptr);
        storage = nullptr;
        capacity = 0;
        count = 0;
        return;
    }
    if (storage == nullptr) {
        if (newCapacity > kInlineSlots) {
            storage = allocateZeroed(newCapacity);
            capacity = newCapacity;
        } else {
            std::fill(std::begin(inlineSlots), std::end(inlineSlots), nullptr);
            storage = inlineSlots;
            capacity = kInlineSlots;
        }
    } else if (newCapacity > capacity) {
        if (storage == inlineSlots) {
            void** block = allocateZeroed(newCapacity);
            // While inline, capacity is always 4, so this copies all four slots.
            std::copy(inlineSlots, inlineSlots + capacity, block);
            std::fill(std::begin(inlineSlots), std::end(inlineSlots), nullptr);
            storage = block;
        } else {
            void* grown = std::realloc(storage, std::size_t{newCapacity} * sizeof(void*));
            if (grown == nullptr) {
                throw std::bad_alloc();
            }
            // Storage is replaced only after realloc succeeds; on failure the old block is still
            // valid and owned. Realloc leaves the added tail uninitialised, hence the fill.
            storage = static_cast<void**>(grown);
            std::fill(storage + capacity, storage + newCapacity, nullptr);
        }
        capacity = newCapacity;
    } else if (newCapacity < capacity) {
        if (storage == inlineSlots) {
            std::fill(inlineSlots + newCapacity, inlineSlots + kInlineSlots, nullptr);
        } else if (newCapacity > kInlineSlots) {
            void* shrunk = std::realloc(storage, std::size_t{newCapacity} * sizeof(void*));
            if (shrunk == nullptr) {
                throw std::bad_alloc();
            }
            storage = static_cast<void**>(shrunk);
            capacity = newCapacity;
        } else {
            // Returns to the inline slots, copying before the block is freed. Going from 8 to 3
            // keeps three entries, nulls the fourth slot and sets capacity to 4.
            std::fill(std::begin(inlineSlots), std::end(inlineSlots), nullptr);
            std::copy(storage, storage + newCapacity, inlineSlots);
            std::free(storage);
            storage = inlineSlots;
            capacity = kInlineSlots;
        }
    }
    count = std::min(count, capacity);
}

void PointerArray::dropTrailingNulls()
{
    while (count > 0 && storage[count - 1] == nullptr) {
        --count;
    }
}

// A null can be appended, but if it is still last at the next append, its slot is reused.
void PointerArray::append(void* pointer)
{
    dropTrailingNulls();
    if (count == capacity) {
        // Computed in 64 bits so the sums cannot wrap before the limit check. Empty: max(1, 4)
        // gives 4, inline; full at 4: max(7, 8) gives 8, on the heap; full at 8: max(13, 12) gives
        // 13.
        const std::uint64_t grownByHalf = (std::uint64_t{count} + 1) * 3 / 2;
        const std::uint64_t grownByFour = std::uint64_t{capacity} + 4;
        const std::uint64_t wanted = std::max(grownByHalf, grownByFour);
        if (wanted > UINT32_MAX) {
            throw std::bad_alloc();
        }
        resize(static_cast<std::uint32_t>(wanted));
    }
    storage[count] = pointer;
    ++count;
}

} // namespace Polyvar
