#pragma once

// The output part of every data handle: the attribute statuses and wanted attributes of the
// query, its raw-point loader, the result it fills and where the next points go. It sizes the
// result's buffers (slot 0, reserveCurQueryLength) once detection and refinement have fixed each
// container's amount; the per-container output loops build on it.
//
// Locks (both leaves of the query's own): the output-position lock guards the output position
// (workers take blocks of result indices under it); the file lock makes the scan's shared file
// single-user while one scan is written. A memory-sourced container's point lock is taken before
// the file lock.

#include "query/internal/ScanFileContainer.h"
#include "query/internal/TreeStructureContainer.h"
#include <tessaline/QBCode.h>
#include <tessaline/query/DataFactoryOptionTypedef.h>
#include <tessaline/query/RequireType.h>

#include <utility/QBMutex.h>

#include <vector>

class QBMemoryMapFile;

namespace Marvane::Tessaline::SDK::Engine {

class EnginePointCloudData;
class PointCloudLoadOperator;
class VoxelTreeRunTime;

class PointCloudDataOutputInfo : public ScanFileContainer, public TreeStructureContainer {
public:
    using PointSourceType = DataFactoryOptionTypedef::PointSourceType;
    // The statuses, in DataHandleBase::Attribute order.
    static constexpr int kStatusCount = 7;

    // Every status 2 (none), no output object, output position 0. `loadOperator` must outlive
    // the handle.
    PointCloudDataOutputInfo(const std::vector<const VoxelTreeRunTime*>& scans,
                             const std::vector<QBMemoryMapFile*>* files, RequireType requireType,
                             PointSourceType source, const PointCloudLoadOperator& loadOperator);
    PointCloudDataOutputInfo(const PointCloudDataOutputInfo&) = delete;
    PointCloudDataOutputInfo& operator=(const PointCloudDataOutputInfo&) = delete;

    // Slot 0. total = the sum over every scan's surviving containers of the expected amount (the
    // recorded one, else the amount at the wanted level), in 64 bits. The points buffer (and the
    // normals buffer when normals are wanted) is sized to total, then every other wanted
    // attribute's buffer (colour, intensity, lidar class, primitive class, segment, time stamp) is
    // grown to total and sized to it. 100; 105 when total passes a buffer's 32-bit size or memory
    // runs out (the buffers sized so far keep their size; the factory destroys the result); 101,
    // with a log line, without an output object.
    virtual QBCode reserveCurQueryLength();
    virtual ~PointCloudDataOutputInfo();

    // Makes `output` the object the query fills and copies the seven statuses into it.
    void setQueryOutputPosition(EnginePointCloudData& output);
    // Empties the scan lists and the bookkeeping.
    void clearTempMember();

    unsigned int getStatus(int attribute) const;
    RequireType getRequireType() const { return m_requireType; }
    PointSourceType getSource() const { return m_source; }
    bool isPositionsOnly() const { return m_positionsOnly; }

protected:
    // Seven statuses (DataHandleBase::Attribute order), 0 every point, 1 some, 2 none.
    unsigned int m_status[kStatusCount];
    RequireType m_requireType;
    const PointCloudLoadOperator* m_loadOperator;
    EnginePointCloudData* m_output = nullptr;
    PointSourceType m_source;
    // The next free index of the result; guarded by m_outputPositionLock while workers run.
    unsigned long long m_outputPosition = 0;
    // Guards m_outputPosition. A leaf: nothing is taken while it is held.
    QBMutex m_outputPositionLock;
    // Makes the current scan's shared file single-user; taken after a container's point lock.
    QBMutex m_fileLock;
    // None of the seven attribute bits is set.
    bool m_positionsOnly;
};

} // namespace Marvane::Tessaline::SDK::Engine
