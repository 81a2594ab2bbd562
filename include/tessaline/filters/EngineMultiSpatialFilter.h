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
// containment). A scan's body starts as a cube of half-size 20000 about the origin; each clip
// node, in list order, unites its added volumes' bodies and cuts out its cut-out volumes' bodies,
// and that region is intersected into the bodies of the scans the node affects (clip outside) or
// cut out of them (clip inside). Filters that are not clip nodes, and volume kinds without a body,
// take no part in the bodies. With bodies, a scan, container or point of a scan without a body
// passes (0); a scan whose body holds nothing is clipped (1); a point without a container is
// tested by the one-by-one rule (it names no scan). Adding or removing a filter marks the bodies
// out of date; the first test or getSolidBodyManager after that rebuilds them once.
//
// Threads: the tests are const and run on the worker threads of the selection and clip loops at
// once; they rebuild out-of-date bodies under the filter's solid-body lock (one thread builds,
// the others wait). The list and the options must not change while tests run.

#include <tessaline/Export.h>
#include <tessaline/filters/EngineSpatialFilter.h>

#include <cstdint>
#include <list>
#include <memory>

namespace Marvane::Orvalis::SolidModeling {
class QBSolidBodyManager;
} // namespace Marvane::Orvalis::SolidModeling

namespace Marvane::Tessaline::SDK::Engine {

class QBPointCloudFilterOptions;
class SolidBodyState;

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
    bool solidBodiesNeedUpdate() const;

    // The per-scan bodies, rebuilt first when out of date (under the solid-body lock). The
    // reference stays valid until the list changes.
    const Orvalis::SolidModeling::QBSolidBodyManager& getSolidBodyManager() const;
    // Rebuilds the per-scan bodies when out of date; what the tests and getSolidBodyManager run.
    void updateSolidBody() const;
    // How many times the bodies were rebuilt (a counting hook for the tests).
    std::uint64_t getSolidBodyRebuildCount() const;

private:
    // The one-by-one rule over the list for one test of every filter.
    template <typename Test>
    FilterResult checkEach(Test test) const;
    // The body answer for a box of the scan with this id (bodies up to date).
    FilterResult checkBoxWithBodies(const QBBox& bounds, const VoxelTreeRunTime* scan) const;
    // Builds the per-scan bodies from the clip nodes into the empty store.
    void rebuildSolidBodies(Orvalis::SolidModeling::QBSolidBodyManager& store) const;

    FilterList m_filters;
    OperationFlag m_operationFlag;
    SolidBodyMode m_solidBodyMode = SOLID_BODY_EXACT;
    // The per-scan bodies, their out-of-date flag and their lock (never null).
    std::unique_ptr<SolidBodyState> m_solid;
    bool m_useSolidBody = false;
    std::int32_t m_optionsMode = 0;
};

} // namespace Marvane::Tessaline::SDK::Engine
