#pragma once

// An owned, ordered list of filters that passes only what every one of them passes: the clip
// stack of a clip manager (its entries are clip nodes) and of each point selection's clip
// snapshot. The tests ask the filters in list order: an empty list answers 0; the first answer 1
// ends the test with 1; otherwise 2 when any filter answered 2, else 0 (intersectOp folded over
// the list, stopping at the first 1).
//
// Entries that are not clip nodes are tested like any filter; only clip nodes take part in the
// clip manager's saving and in offset moves.
//
// The point-cloud filter options choose how the clip nodes are tested: mode 0 one by one; modes
// 1 and 2 from solid bodies built per scan from the clip nodes' volumes (exact or accelerated
// containment). The mode, the on/off choice and the body mode are recorded here as the options
// arrive; until the per-scan bodies exist every mode answers by the one-by-one rule, which the
// bodies only approximate. Adding or removing a filter marks the bodies out of date.
//
// Threads: the tests are const and run on the worker threads of the selection and clip loops at
// once; the list and the options must not change while tests run.

#include <tessaline/Export.h>
#include <tessaline/filters/EngineSpatialFilter.h>

#include <cstdint>
#include <list>

namespace Marvane::Tessaline::SDK::Engine {

class QBPointCloudFilterOptions;

class TESSALINE_ENGINE_API EngineMultiSpatialFilter : public EngineSpatialFilter {
public:
    // Kept, copied and saved; the tests do not read it. Other values are carried as given.
    enum OperationFlag : std::int32_t {
        // Every filter must pass (the only combination of the tests).
        OPERATION_INTERSECT = 0,
    };
    // How the per-scan solid bodies test containment.
    enum SolidBodyMode : std::int32_t {
        SOLID_BODY_EXACT = 0,
        SOLID_BODY_ACCELERATED = 1,
    };

    using FilterList = std::list<EngineSpatialFilter*>;

    // A thin wrapper over a list position: operator* is the filter.
    template <typename ListIterator>
    class BasicIterator {
    public:
        BasicIterator() = default;
        explicit BasicIterator(ListIterator position) : m_position(position) {}
        EngineSpatialFilter* operator*() const { return *m_position; }
        BasicIterator& operator++()
        {
            ++m_position;
            return *this;
        }
        BasicIterator operator++(int)
        {
            BasicIterator before = *this;
            ++m_position;
            return before;
        }
        bool operator==(const BasicIterator& other) const { return m_position == other.m_position; }
        bool operator!=(const BasicIterator& other) const { return m_position != other.m_position; }

    private:
        ListIterator m_position{};
    };
    using iterator = BasicIterator<FilterList::iterator>;
    using const_iterator = BasicIterator<FilterList::const_iterator>;

    // No filters, options mode 0 (one-by-one tests), body mode exact, bodies out of date.
    explicit EngineMultiSpatialFilter(OperationFlag flag);
    // The list owns its filters; clone gives an independent copy.
    EngineMultiSpatialFilter(const EngineMultiSpatialFilter&) = delete;
    EngineMultiSpatialFilter& operator=(const EngineMultiSpatialFilter&) = delete;
    // Releases every filter through its free.
    ~EngineMultiSpatialFilter() override;

    FilterResult checkScan(const QBBox& bounds, const VoxelTreeRunTime* scan) const override;
    FilterResult checkVoxelContainer(const QBBox& bounds, const VoxelContainer* container) const override;
    FilterResult checkPoint(const QBVector3T<double>& point, const VoxelContainer* container) const override;
    // Null: the list has no single volume to move.
    EngineSpatialFilter* transformFilter(const QBTransform& transform) const override;
    // The same flag, clones of the filters in order, the options mode, the recorded body choice
    // and the out-of-date mark.
    EngineSpatialFilter* clone() const override;
    void free() override;
    // The one-by-one rule for each point, a filter at a time over blocks of points (through the
    // filter's own point list where it has an optimised one): the answers of checkPoint. True.
    void checkPointList(const QBVector3T<double>* points, unsigned int count, FilterResult* result,
                        const QBBox& bounds, const VoxelContainer* container) const override;
    bool isCheckPointListOptimized() const override;

    // Appends a clone of the filter.
    void addFilter(const EngineSpatialFilter& filter);
    // Releases and removes the last filter; nothing for an empty list.
    void popBackFilter();
    void popAllFilters();
    // The last filter, null for an empty list.
    EngineSpatialFilter* getBackFilter() const;
    bool isEmpty() const { return m_filters.empty(); }
    std::size_t getSize() const { return m_filters.size(); }
    FilterList& getImpFilterList() { return m_filters; }
    const FilterList& getImpFilterList() const { return m_filters; }
    iterator iterBegin() { return iterator(m_filters.begin()); }
    iterator iterEnd() { return iterator(m_filters.end()); }
    const_iterator iterBegin() const { return const_iterator(m_filters.begin()); }
    const_iterator iterEnd() const { return const_iterator(m_filters.end()); }

    OperationFlag getOperationFlag() const { return m_operationFlag; }
    void setOperationFlag(OperationFlag flag) { m_operationFlag = flag; }

    // Options mode := the options' mode. Mode 0 turns the solid bodies off, mode 1 on with exact
    // containment, mode 2 on with accelerated containment; any other mode changes nothing more.
    // The out-of-date mark is not changed.
    void setPointCloudFilterOptions(const QBPointCloudFilterOptions& options);
    std::int32_t getPointCloudFilterOptionsMode() const { return m_optionsMode; }
    bool usesSolidBodies() const { return m_useSolidBody; }
    SolidBodyMode getSolidBodyMode() const { return m_solidBodyMode; }
    // Whether the per-scan bodies must be rebuilt before they are used (true until then).
    bool solidBodiesNeedUpdate() const { return m_bodiesDirty; }

private:
    // The one-by-one rule over the list for one test of every filter.
    template <typename Test>
    FilterResult checkEach(Test test) const;

    FilterList m_filters;
    OperationFlag m_operationFlag;
    SolidBodyMode m_solidBodyMode = SOLID_BODY_EXACT;
    bool m_bodiesDirty = true;
    bool m_useSolidBody = false;
    std::int32_t m_optionsMode = 0;
};

} // namespace Marvane::Tessaline::SDK::Engine
