#pragma once

// Typed buffer of the common library (point data handed to the host): an element array, a size
// and a capacity, both unsigned 32-bit. Growing past the capacity makes a new array and copies
// the current elements into it; appending doubles the capacity, so n appends cost O(n).
// Copies are deep. Indexing is unchecked, as for arrays; GetSize bounds it.
// Allocation failure throws std::bad_alloc (callers that reserve large outputs catch it).

#include <algorithm>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

template <typename T>
class QBBuffer {
    static_assert(std::is_default_constructible_v<T> && std::is_copy_assignable_v<T>,
                  "QBBuffer elements are default-constructible and copyable");

public:
    using SizeType = unsigned int;
    static constexpr SizeType kMaxSize = std::numeric_limits<SizeType>::max();

    QBBuffer() = default;
    QBBuffer(const QBBuffer& other) { Append(other); }
    QBBuffer(QBBuffer&& other) noexcept { swap(other); }
    QBBuffer& operator=(const QBBuffer& other)
    {
        if (this != &other) {
            QBBuffer copy(other);
            swap(copy);
        }
        return *this;
    }
    QBBuffer& operator=(QBBuffer&& other) noexcept
    {
        if (this != &other) {
            Release();
            swap(other);
        }
        return *this;
    }
    ~QBBuffer() { delete[] m_data; }

    SizeType GetSize() const { return m_size; }
    SizeType GetCapacity() const { return m_capacity; }
    bool IsEmpty() const { return m_size == 0; }
    T* GetData() { return m_data; }
    const T* GetData() const { return m_data; }

    T& operator[](SizeType index) { return m_data[index]; }
    const T& operator[](SizeType index) const { return m_data[index]; }
    T* begin() { return m_data; }
    T* end() { return m_data + m_size; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_size; }

    // Grows the capacity to at least `capacity`, keeping the elements; never shrinks.
    void Reserve(SizeType capacity)
    {
        if (capacity > m_capacity) {
            reallocate(capacity);
        }
    }

    // Sets the size; new elements are value-initialised (zero for numbers and vectors).
    void Resize(SizeType size)
    {
        Reserve(size);
        for (SizeType i = m_size; i < size; ++i) {
            m_data[i] = T{};
        }
        m_size = size;
    }

    // Appends one element; false (nothing appended) when the size is already at its limit.
    bool Append(const T& value)
    {
        if (m_size == kMaxSize) {
            return false;
        }
        if (m_size == m_capacity) {
            // The value may live in this buffer; copy it before the array moves.
            const T copy = value;
            reallocate(grownCapacity(m_size + 1));
            m_data[m_size++] = copy;
            return true;
        }
        m_data[m_size++] = value;
        return true;
    }

    // Appends `count` elements; false (nothing appended) when the total would pass the limit
    // or `values` is null with a count.
    bool Append(const T* values, SizeType count)
    {
        if (count == 0) {
            return true;
        }
        if (values == nullptr || count > kMaxSize - m_size) {
            return false;
        }
        if (m_size + count > m_capacity) {
            // Copy first: `values` may point into this buffer.
            QBBuffer staged;
            staged.reallocate(grownCapacity(m_size + count));
            std::copy(m_data, m_data + m_size, staged.m_data);
            std::copy(values, values + count, staged.m_data + m_size);
            staged.m_size = m_size + count;
            swap(staged);
            return true;
        }
        std::copy(values, values + count, m_data + m_size);
        m_size += count;
        return true;
    }
    bool Append(const QBBuffer& other) { return Append(other.m_data, other.m_size); }

    // Size 0; the storage is kept for reuse.
    void Clear() { m_size = 0; }
    // Size and capacity 0; the storage is freed.
    void Release()
    {
        delete[] m_data;
        m_data = nullptr;
        m_size = 0;
        m_capacity = 0;
    }

    void swap(QBBuffer& other) noexcept
    {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
    }

private:
    SizeType grownCapacity(SizeType needed) const
    {
        const SizeType doubled = m_capacity > kMaxSize / 2 ? kMaxSize : std::max<SizeType>(1, m_capacity * 2);
        return std::max(doubled, needed);
    }

    void reallocate(SizeType capacity)
    {
        T* fresh = new T[capacity];
        std::copy(m_data, m_data + m_size, fresh);
        delete[] m_data;
        m_data = fresh;
        m_capacity = capacity;
    }

    T* m_data = nullptr;
    SizeType m_size = 0;
    SizeType m_capacity = 0;
};
