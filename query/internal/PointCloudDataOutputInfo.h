#pragma once

// The output part of every data handle: the attribute statuses and wanted attributes of the
// query, its raw-point loader, the result it fills and where the next points go. It sizes the
// result's buffers (slot 0, reserveCurQueryLength) once detection and refinement have fixed each
// container's amount; the per-container output loops build on it.
//
// The output loops (query/PointCloudDataOutputInfoOutput.cpp) then walk each scan's surviving
// containers, serially or spread over the worker pool, and write their points into the result at
// indices each container takes as one block: from the scan file (the level's first records of an
// inside container; the passing records of an intersecting one, whose positions come from its
// intersection record) or from the points the container holds loaded. Record decoding and the
// attribute writers are in query/PointCloudDataOutputInfoWriters.cpp.
//
// The result never holds an entry nobody wrote: a block whose records could not be read is taken
// out after the loop (the later entries move down, in order), and the buffers are cut to the
// points written, so containers that held fewer points than expected leave no tail.
//
// Locks (both leaves of the query's own): the output-position lock guards the output position and
// the list of unwritten ranges (workers take blocks of result indices under it); the file lock
// makes the scan's shared file single-user while one scan is written: disk-sourced workers
// tryLock it and read through a file of their own when it is busy. Memory-sourced workers read a
// container's points under its point lock and take the output-position lock inside it; they use
// no shared file.

#include "query/internal/ScanFileContainer.h"
#include "query/internal/TreeStructureContainer.h"
#include <tessaline/QBCode.h>
#include <tessaline/query/DataFactoryOptionTypedef.h>
#include <tessaline/query/RequireType.h>

#include <common/QBVector3T.h>
#include <utility/QBMutex.h>

#include <utility>
#include <vector>

class QBMemoryMapFile;
class QBTransform;

namespace Marvane::Tessaline::SDK::Engine {

class EnginePointCloudData;
class PointCloudLoadOperator;
class VoxelContainer;
class VoxelLeafNode;
class VoxelLidarPoint;
class VoxelTerrestialPoint;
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

    // Output loops. After reserveCurQueryLength: every scan in order (output position 0 first,
    // positions-only from the wanted attributes), then the unwritten blocks taken out and the
    // buffers cut to the points written. Nothing without an output object (logged).
    void appendSurvivedRefinedPoints(bool parallel);
    // One scan's surviving containers: through the caller's file of the scan, else a read-only
    // file of this step's own; in parallel a tbb::parallel_for over the container indices (grain
    // size 1, automatic partitioner, a task-group context of its own), else in list order.
    void appendSurvivedRefinedPoints(unsigned long long scanIndex, bool parallel);
    // The container at its wanted level, from the disk or from memory as the query's source says.
    void appendPoints(const VoxelContainer* container, QBMemoryMapFile* file, bool lidar);
    // n = the expected amount, as one block of result indices. An inside container writes its first
    // n stored records; an intersecting one the attributes of its first n passing records of the
    // level (none when positions-only: then nothing is read) and the first n positions of its
    // intersection record. The shared file is used when its lock is free, else a file of the
    // read's own. Segment ids (readSegmentIds) and time stamps (readTimeStamps) come through
    // read-only files of their own. A block that could not be written whole is taken out later.
    void appendPointsFromDisk(const VoxelContainer* container, QBMemoryMapFile* file, bool lidar, int level);
    // Under the container's point lock, the points it holds loaded up to the smaller of `level`
    // and its loaded level (nothing at loaded level -1; nothing is loaded here, the loaders lock
    // for themselves): the first n (expected amount) of them, or of an intersecting container's
    // those whose pass flag is set, as one block of indices taken in that order. Lidar points get
    // their time stamps (read from the file), terrestrial ones their segment ids (0xFFFF without
    // segment info).
    void appendPointsFromMemory(const VoxelContainer* container, QBMemoryMapFile* file, bool lidar,
                                int level);

    // out := count(level) time stamps of the container (8 bytes each from its time-stamp offset,
    // as stored); 0.0 for every stamp that the file does not hold or that could not be read, and
    // for all of them without a time-stamp offset.
    static void readTimeStamps(QBMemoryMapFile& file, std::vector<double>& out,
                               const VoxelContainer& container, int level);
    // The world position of a stored record: the scan's transform of the cell minimum + 0.001 x
    // the record's offsets (left in the cell's frame for a container of no scan).
    static void rawPointToWorldCoord(const VoxelContainer* container, const VoxelLeafNode& record,
                                     QBVector3T<double>& out);

    // What the writers read of a container's scan, looked up once per container.
    struct RecordSource {
        explicit RecordSource(const VoxelContainer& container);
        const VoxelContainer* container;
        // The scan's transform (identity for a container of no scan).
        const QBTransform* transform;
        bool hasNormals = false;
        bool hasRGB = false;
        bool hasIntensity = false;
        bool lidar = false;
        bool hasSegmentInfo = false;
        bool hasTimeStamp = false;
    };

    // Writers of one record at result index `index`; each writes only what is wanted, and only
    // inside the result's buffers. A stored record's attributes: normal, colour, intensity, lidar
    // class, primitive class, then the segment id and time stamp given.
    void appendPointAttr(const VoxelLeafNode& record, unsigned long long index, const RecordSource& source,
                         unsigned short segmentId, double timeStamp);
    // A loaded lidar point: position, attributes, the time stamp given; segment 0xFFFF.
    void appendLidarPoint(const VoxelLidarPoint& point, unsigned long long index, const RecordSource& source,
                          double timeStamp);
    // A loaded terrestrial point's position.
    void appendTerrestrialPoint(const VoxelTerrestialPoint& point, unsigned long long index,
                                const RecordSource& source);
    // A loaded terrestrial point: its position and attributes (time stamp 0.0); the caller writes
    // the segment id.
    void appendSurvivedRawPointAtrrib(const VoxelTerrestialPoint& point, unsigned long long index,
                                      const RecordSource& source);
    // Per attribute and record kind. Stored records: normal turned by the scan's transform, or
    // (0, 0, 1) without normals; loaded points: turned the same way, or (0, 0, 0). Colour
    // (R, G, B, A) or zeros without RGB; intensity A or 0; lidar class of lidar scans or 0;
    // primitive class of stored records, 0 of loaded points.
    void appendNormal(const VoxelLeafNode& record, unsigned long long index, const RecordSource& source);
    void appendNormal(const VoxelLidarPoint& point, unsigned long long index, const RecordSource& source);
    void appendNormal(const VoxelTerrestialPoint& point, unsigned long long index,
                      const RecordSource& source);
    void appendColor(const VoxelLeafNode& record, unsigned long long index, const RecordSource& source);
    void appendColor(const VoxelLidarPoint& point, unsigned long long index, const RecordSource& source);
    void appendColor(const VoxelTerrestialPoint& point, unsigned long long index, const RecordSource& source);
    void appendIntensity(const VoxelLeafNode& record, unsigned long long index, const RecordSource& source);
    void appendIntensity(const VoxelLidarPoint& point, unsigned long long index, const RecordSource& source);
    void appendIntensity(const VoxelTerrestialPoint& point, unsigned long long index,
                         const RecordSource& source);
    void appendLidarClassification(const VoxelLeafNode& record, unsigned long long index,
                                   const RecordSource& source);
    void appendLidarClassification(const VoxelLidarPoint& point, unsigned long long index,
                                   const RecordSource& source);
    void appendLidarClassification(const VoxelTerrestialPoint& point, unsigned long long index,
                                   const RecordSource& source);
    void appendPrimitiveClassification(const VoxelLeafNode& record, unsigned long long index,
                                       const RecordSource& source);
    void appendPrimitiveClassification(const VoxelLidarPoint& point, unsigned long long index,
                                       const RecordSource& source);
    void appendPrimitiveClassification(const VoxelTerrestialPoint& point, unsigned long long index,
                                       const RecordSource& source);

protected:
    // Seven statuses (DataHandleBase::Attribute order), 0 every point, 1 some, 2 none.
    unsigned int m_status[kStatusCount];
    RequireType m_requireType;
    const PointCloudLoadOperator* m_loadOperator;
    EnginePointCloudData* m_output = nullptr;
    PointSourceType m_source;
    // The next free index of the result; guarded by m_outputPositionLock while workers run.
    unsigned long long m_outputPosition = 0;
    // Guards m_outputPosition and m_unwrittenRanges. A leaf: nothing is taken while it is held
    // (memory-sourced workers take it under a container's point lock).
    QBMutex m_outputPositionLock;
    // Makes the current scan's shared file single-user: disk-sourced workers tryLock it, holding
    // no other lock. Memory-sourced workers never take it.
    QBMutex m_fileLock;
    // None of the seven attribute bits is set.
    bool m_positionsOnly;
    // Result ranges (first index, length) reserved but not written, taken out after the loop;
    // guarded by m_outputPositionLock while workers run.
    std::vector<std::pair<unsigned long long, unsigned long long>> m_unwrittenRanges;

private:
    // Up to `count` result indices from the output position, never past the points buffer:
    // `first` := the first; answers how many were taken.
    unsigned long long takeOutputBlock(unsigned long long count, unsigned long long& first);
    // Notes the range as unwritten.
    void noteUnwritten(unsigned long long first, unsigned long long count);
    // The container's first `count` stored records through the shared file when its lock is free,
    // else through a file of the read's own.
    void loadRecords(const VoxelContainer* container, int count, QBMemoryMapFile* shared,
                     std::vector<VoxelLeafNode>& out);
    // Takes the unwritten ranges out of every sized buffer and cuts them to the points written.
    void compactOutput();
};

} // namespace Marvane::Tessaline::SDK::Engine
