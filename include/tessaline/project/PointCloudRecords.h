#pragma once

// The plain records that carry a frame's working set between the stages of the point cloud
// project: culling and level-of-detail choice produce a list of ScanContainerID entries, the loader
// refines the containers the list names and keeps the entries' point counts, drawing, point
// hand-over and picking read them. Picking fills one IntersectionPixelInformation per pixel of its
// rectangle. The host may build, copy and inspect every record; copies are deep.
//
// An entry names its scan and container by position (in PointCloudProject's scan list and in the
// scan's container list) and holds one LodRecord per registered view, record i belonging to the
// view at index i of PointCloudProject::getViews. So a working set is valid only while the scan
// list, the scans' container lists and the view list stay as they were when it was made.
//
// Every field starts at a defined value; where nothing is meant (the indices of an entry or of a
// pick that has recorded nothing) that value is -1.

#include <tessaline/Export.h>

#include <common/QBVector3T.h>
#include <common/QBVector4T.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

class VoxelContainer;

// What one registered view wants of one voxel container.
class TESSALINE_ENGINE_API LodRecord {
public:
    // Level of detail wanted by the view, 0 to 31; 0: the view does not want the container.
    std::uint8_t level = 0;
    // How many of the container's points the view may use at that level, as far as they are
    // loaded.
    std::uint32_t pointCount = 0;
    // How many points of the container were last handed to a point manager for this view; picking
    // tests this many.
    std::uint32_t handedCount = 0;

    bool operator==(const LodRecord&) const = default;
};
// Copied as bytes and never destroyed: the record lists rely on it.
static_assert(std::is_trivially_copyable_v<LodRecord> && std::is_trivially_destructible_v<LodRecord>);

// The records of one working-set entry, one per registered view: a list with the operations of
// std::vector that the engine and hosts use on it (size, indexing, iteration, push_back, resize,
// clear). Up to kInlineRecords records live inside the entry itself, so a frame's culling, which
// makes one entry per visible container, allocates nothing for them with the usual one to four
// views; more views move the records to the heap. Copies are deep.
class TESSALINE_ENGINE_API LodRecordList {
public:
    using value_type = LodRecord;
    using size_type = std::size_t;
    using iterator = LodRecord*;
    using const_iterator = const LodRecord*;
    static constexpr std::size_t kInlineRecords = 4;

    LodRecordList() = default;
    // `count` zero records.
    explicit LodRecordList(std::size_t count) { resize(count); }
    LodRecordList(const LodRecordList& other) { assignFrom(other); }
    LodRecordList(LodRecordList&& other) noexcept { takeFrom(other); }
    LodRecordList& operator=(const LodRecordList& other)
    {
        if (this != &other) {
            m_size = 0;
            assignFrom(other);
        }
        return *this;
    }
    LodRecordList& operator=(LodRecordList&& other) noexcept
    {
        if (this != &other) {
            delete[] m_heap;
            m_heap = nullptr;
            m_capacity = kInlineRecords;
            takeFrom(other);
        }
        return *this;
    }
    ~LodRecordList() { delete[] m_heap; }

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    std::size_t capacity() const { return m_capacity; }
    LodRecord* data() { return m_heap != nullptr ? m_heap : inlineRecords(); }
    const LodRecord* data() const { return m_heap != nullptr ? m_heap : inlineRecords(); }
    LodRecord& operator[](std::size_t i) { return data()[i]; }
    const LodRecord& operator[](std::size_t i) const { return data()[i]; }
    LodRecord& front() { return data()[0]; }
    const LodRecord& front() const { return data()[0]; }
    LodRecord& back() { return data()[m_size - 1]; }
    const LodRecord& back() const { return data()[m_size - 1]; }
    iterator begin() { return data(); }
    iterator end() { return data() + m_size; }
    const_iterator begin() const { return data(); }
    const_iterator end() const { return data() + m_size; }

    // Keeps the first `count` records, or appends zero records up to `count`.
    void resize(std::size_t count)
    {
        reserve(count);
        LodRecord* records = data();
        for (std::size_t i = m_size; i < count; ++i) {
            std::construct_at(records + i);
        }
        m_size = static_cast<std::uint32_t>(count);
    }
    void reserve(std::size_t count)
    {
        if (count > m_capacity) {
            grow(count);
        }
    }
    void push_back(const LodRecord& record)
    {
        if (m_size == m_capacity) {
            // The argument may be one of the records: copied before they move.
            const LodRecord kept = record;
            grow(m_capacity * 2);
            std::construct_at(data() + m_size++, kept);
            return;
        }
        std::construct_at(data() + m_size++, record);
    }
    void pop_back() { --m_size; }
    // Empties the list; storage is kept.
    void clear() { m_size = 0; }

    bool operator==(const LodRecordList& other) const
    {
        if (m_size != other.m_size) {
            return false;
        }
        for (std::size_t i = 0; i < m_size; ++i) {
            if (!((*this)[i] == other[i])) {
                return false;
            }
        }
        return true;
    }

private:
    void grow(std::size_t count)
    {
        auto* records = new LodRecord[count];
        std::copy(data(), data() + m_size, records);
        delete[] m_heap;
        m_heap = records;
        m_capacity = static_cast<std::uint32_t>(count);
    }
    // Copies other's records into this list, which holds none.
    void assignFrom(const LodRecordList& other)
    {
        reserve(other.m_size);
        LodRecord* records = data();
        for (std::size_t i = 0; i < other.m_size; ++i) {
            std::construct_at(records + i, other[i]);
        }
        m_size = other.m_size;
    }
    // Takes other's records into this list, whose storage is inline and empty; other is left
    // empty with inline storage.
    void takeFrom(LodRecordList& other) noexcept
    {
        if (other.m_heap != nullptr) {
            m_heap = other.m_heap;
            m_capacity = other.m_capacity;
            other.m_heap = nullptr;
            other.m_capacity = kInlineRecords;
        } else {
            // The whole inline block as bytes (records beyond the size included): one fixed-size
            // copy, which is what moving a working set's entries costs.
            std::memcpy(m_inline, other.m_inline, sizeof(m_inline));
        }
        m_size = other.m_size;
        other.m_size = 0;
    }

    // The inline records, made only as the list grows over them: an entry is made for every
    // visible container each frame, and zeroing records nobody reads would cost more than the
    // rest of making it.
    LodRecord* inlineRecords() { return std::launder(reinterpret_cast<LodRecord*>(m_inline)); }
    const LodRecord* inlineRecords() const
    {
        return std::launder(reinterpret_cast<const LodRecord*>(m_inline));
    }

    // The size and where the records are first, then the first records: a reader of the first
    // view's record touches the front of the list only.
    LodRecord* m_heap = nullptr;
    // 32 bits each: an entry stays small (a working set holds one per visible container), and no
    // project registers four billion views.
    std::uint32_t m_size = 0;
    std::uint32_t m_capacity = kInlineRecords;
    alignas(LodRecord) unsigned char m_inline[kInlineRecords * sizeof(LodRecord)];
};

// One entry of a working set: one voxel container of one scan, with what every registered view
// wants of it.
class TESSALINE_ENGINE_API ScanContainerID {
public:
    // No scan, no container, no records; filterResult inside.
    ScanContainerID() = default;
    // An entry with viewCount zero records, one per registered view.
    ScanContainerID(int scanIndex, int containerIndex, int filterResult, std::size_t viewCount);

    // The record of the view at viewIndex (PointCloudProject::getViewIndex), or the zero record
    // (level 0, both counts 0) when the entry has none for it: a view that is not registered
    // (index -1) or one registered after the entry was made. Every reader goes through this.
    LodRecord getLodRecord(int viewIndex) const;
    // The record to write for that view, or null when the entry has none: then nothing is
    // written.
    LodRecord* findLodRecord(int viewIndex);

    // Position of the scan in the project's scan list.
    std::int32_t scanIndex = -1;
    // Position of the container in the scan's container list.
    std::int32_t containerIndex = -1;
    // One record per registered view, in the project's view order.
    LodRecordList lods;
    // How the container stands against the scan's clip volumes or spatial filters, in the values
    // of AQBSpatialFilter::FilterResult: 0 inside, 1 outside, 2 partly inside.
    std::int32_t filterResult = 0;
};

// The pick result of one pixel of a pick rectangle.
class TESSALINE_ENGINE_API IntersectionPixelInformation {
public:
    // Sets every field.
    void set(int x, int y, bool hit, double depth, int scanIndex, int containerIndex, int pointIndex,
             const QBVector3T<double>& position, const QBVector3T<double>& normal,
             const QBVector4T<unsigned char>& color);
    // Sets every field but the three indices, which keep their values.
    void set(int x, int y, bool hit, double depth, const QBVector3T<double>& position,
             const QBVector3T<double>& normal, const QBVector4T<unsigned char>& color);
    // Sets the three indices only.
    void setIdInfo(int scanIndex, int containerIndex, int pointIndex);

    // The pixel in window coordinates.
    std::int32_t x = -1;
    std::int32_t y = -1;
    // True once a point has been recorded for the pixel.
    bool hit = false;
    // Window depth (0 near plane, 1 far plane) of the nearest point recorded so far.
    double depth = 1.0;
    // The recorded point: its scan, container and position in the container's point buffer.
    std::int32_t scanIndex = -1;
    std::int32_t containerIndex = -1;
    std::int32_t pointIndex = -1;
    // World position and normal of the recorded point.
    QBVector3T<double> position;
    QBVector3T<double> normal;
    // Colour of the recorded point: red, green, blue, alpha.
    QBVector4T<unsigned char> color;
};

// Three indices of a point, stored as given. Nothing in the engine reads it.
class TESSALINE_ENGINE_API PointIndexInfo {
public:
    PointIndexInfo(int scanIndex, int containerIndex, int pointIndex)
        : scanIndex(scanIndex), containerIndex(containerIndex), pointIndex(pointIndex)
    {
    }

    std::int32_t scanIndex;
    std::int32_t containerIndex;
    std::int32_t pointIndex;
};

// A scan that passed the scan-level frustum test.
class TESSALINE_ENGINE_API PointCloudInformation {
public:
    std::int32_t scanIndex = -1;
    // Carried only; no operation sets or reads it.
    std::int32_t reserved = 0;
};

// One container offered to a point manager, with the entry that named it. The entry must outlive
// the list that holds this record.
class TESSALINE_ENGINE_API VoxelLoadData {
public:
    VoxelContainer* container = nullptr;
    ScanContainerID* entry = nullptr;
};

// One container hit by a pick rectangle.
class TESSALINE_ENGINE_API ExtendedContainerInfo {
public:
    VoxelContainer* container = nullptr;
    std::int32_t scanIndex = -1;
    // How many points to test: the entry's handedCount for the view.
    std::uint32_t pointCount = 0;
    std::int32_t containerIndex = -1;
    // The entry's filterResult.
    std::int32_t filterResult = 0;
};

inline ScanContainerID::ScanContainerID(int scanIndexValue, int containerIndexValue, int filterResultValue,
                                        std::size_t viewCount)
    : scanIndex(scanIndexValue), containerIndex(containerIndexValue), lods(viewCount),
      filterResult(filterResultValue)
{
}

inline LodRecord ScanContainerID::getLodRecord(int viewIndex) const
{
    if (viewIndex < 0 || static_cast<std::size_t>(viewIndex) >= lods.size()) {
        return LodRecord();
    }
    return lods[static_cast<std::size_t>(viewIndex)];
}

inline LodRecord* ScanContainerID::findLodRecord(int viewIndex)
{
    if (viewIndex < 0 || static_cast<std::size_t>(viewIndex) >= lods.size()) {
        return nullptr;
    }
    return &lods[static_cast<std::size_t>(viewIndex)];
}

inline void IntersectionPixelInformation::set(int xValue, int yValue, bool hitValue, double depthValue,
                                              int scanIndexValue, int containerIndexValue,
                                              int pointIndexValue, const QBVector3T<double>& positionValue,
                                              const QBVector3T<double>& normalValue,
                                              const QBVector4T<unsigned char>& colorValue)
{
    set(xValue, yValue, hitValue, depthValue, positionValue, normalValue, colorValue);
    setIdInfo(scanIndexValue, containerIndexValue, pointIndexValue);
}

inline void IntersectionPixelInformation::set(int xValue, int yValue, bool hitValue, double depthValue,
                                              const QBVector3T<double>& positionValue,
                                              const QBVector3T<double>& normalValue,
                                              const QBVector4T<unsigned char>& colorValue)
{
    x = xValue;
    y = yValue;
    hit = hitValue;
    depth = depthValue;
    position = positionValue;
    normal = normalValue;
    color = colorValue;
}

inline void IntersectionPixelInformation::setIdInfo(int scanIndexValue, int containerIndexValue,
                                                    int pointIndexValue)
{
    scanIndex = scanIndexValue;
    containerIndex = containerIndexValue;
    pointIndex = pointIndexValue;
}

} // namespace Marvane::Tessaline::SDK::Engine
