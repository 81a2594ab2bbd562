/*
 * Gathers points from scans into parallel buffers: positions, plus those attributes the caller
 * required. The constructor sets a status per attribute, and the append methods read it to choose
 * between a point's real value and a filler. The append and combine methods make room in all the
 * buffers they will grow before they add anything, so running out of memory returns false and
 * leaves the contents as they were. combineTraversalData joins two results and merges their
 * statuses.
 */
#include <tessaline/scan/PointCloudTraversalData.h>
#include <tessaline/scan/VoxelLidarPoint.h>
#include <tessaline/scan/VoxelTerrestialPoint.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/NormalUtils.h>
#include <common/QBTransform.h>

#include <algorithm>
#include <new>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

using HasResult = QBIPointCloudData::HasResult;

// Fillers stand in for a value that was required but is not available, so that entry i of the
// buffer still belongs to point i.
const QBVector3T<double> kFillerNormal(0.0, 0.0, 1.0);
const QBVector4T<unsigned char> kFillerColor(0, 0, 0, 0);

HasResult statusOf(bool present)
{
    return present ? QBIPointCloudData::HAS_RESULT_ALL : QBIPointCloudData::HAS_RESULT_NONE;
}

// Two results that agree on ALL or NONE keep that status; any other pair gives SOME. ALL with NONE
// is SOME, and so is SOME with SOME. Point counts play no part, so merging an empty result can
// change the status too.
HasResult mergedStatus(HasResult mine, HasResult theirs)
{
    if (mine == theirs &&
        (mine == QBIPointCloudData::HAS_RESULT_ALL || mine == QBIPointCloudData::HAS_RESULT_NONE)) {
        return mine;
    }
    return QBIPointCloudData::HAS_RESULT_SOME;
}

// Grows the capacity so that `extra` more entries fit, doubling it (1 from 0) or, when that is
// not enough, to the size needed. Throws std::bad_alloc when memory runs out; false when the size
// would pass the buffer's limit.
template <typename T>
bool makeRoom(QBBuffer<T>& buffer, unsigned long long extra)
{
    // Added in 64 bits, so the sum can pass the buffer's own size type and still be compared with
    // the limit.
    const unsigned long long needed = static_cast<unsigned long long>(buffer.GetSize()) + extra;
    if (needed > QBBuffer<T>::kMaxSize) {
        return false;
    }
    if (needed > buffer.GetCapacity()) {
        const unsigned long long capacity = buffer.GetCapacity();
        // With 10 entries in a capacity of 10, one more entry asks for 20, while 15 more need 25
        // and ask for exactly that. Doubling keeps the number of reallocations low when points
        // arrive one at a time.
        const unsigned long long doubled =
            capacity == 0 ? 1 : std::min<unsigned long long>(capacity * 2, QBBuffer<T>::kMaxSize);
        buffer.Reserve(static_cast<typename QBBuffer<T>::SizeType>(std::max(doubled, needed)));
    }
    return true;
}

// Room for one more entry: the common case (the traversal reserves its batch) is one comparison.
template <typename T>
bool roomForOne(QBBuffer<T>& buffer)
{
    return buffer.GetSize() < buffer.GetCapacity() || makeRoom(buffer, 1);
}

// normalForIndex, through the table it reads (fetched once: a batch turns millions of normals).
QBVector3T<double> turnedNormal(std::uint32_t index, const QBTransform& transform)
{
    static const float* const table = NormalUtils::getNormals();
    // The mask keeps any index inside the table, which works as long as kIndexCount is a power of
    // two. Each normal takes three consecutive floats.
    const float* n = table + static_cast<std::size_t>(index & (NormalUtils::kIndexCount - 1)) * 3;
    // A normal is a direction, so the translation part of the transform must not be applied.
    return transform.rotateOnly(QBVector3T<double>(n[0], n[1], n[2]));
}

// The first `available` entries of `source` (at most `count`), then fillers up to `count`.
template <typename T>
void appendPadded(QBBuffer<T>& target, const QBBuffer<T>& source, unsigned int count, const T& filler)
{
    // Fixed before the first append, because source and target may be the same buffer and its size
    // then changes. A source with 3 entries and a count of 5 gives those 3 and two fillers.
    const unsigned int available = std::min(source.GetSize(), count);
    target.Append(source.GetData(), available);
    for (unsigned int i = available; i < count; ++i) {
        target.Append(filler);
    }
}

} // namespace

// With a scan, the attributes set here count as present when they are both required and stored in
// the scan. Without one, the requirement alone decides.
PointCloudTraversalData::PointCloudTraversalData(const VoxelTreeRunTime* scan, RequireType required)
    : m_required(required)
{
    if (scan != nullptr) {
        setStatus(ATTRIBUTE_NORMAL, statusOf(required.getIfReqNormal() && scan->hasNormals()));
        setStatus(ATTRIBUTE_LIDAR_CLASSIFICATION,
                  statusOf(required.getIfReqLidarClassification() && scan->isLidarData()));
        setStatus(ATTRIBUTE_COLOR, statusOf(required.getIfReqColor() && scan->hasRGB()));
        setStatus(ATTRIBUTE_INTENSITY, statusOf(required.getIfReqIntensity() && scan->hasIntensity()));
        setStatus(ATTRIBUTE_SEGMENT_INFO, statusOf(required.getIfReqSegment() && scan->hasSegmentInfo()));
        return;
    }
    setStatus(ATTRIBUTE_NORMAL, statusOf(required.getIfReqNormal()));
    setStatus(ATTRIBUTE_LIDAR_CLASSIFICATION, statusOf(required.getIfReqLidarClassification()));
    setStatus(ATTRIBUTE_PRIMITIVE_CLASSIFICATION, statusOf(required.getIfReqPrimitiveClassification()));
    setStatus(ATTRIBUTE_COLOR, statusOf(required.getIfReqColor()));
    setStatus(ATTRIBUTE_INTENSITY, statusOf(required.getIfReqIntensity()));
    setStatus(ATTRIBUTE_SEGMENT_INFO, statusOf(required.getIfReqSegment()));
}

PointCloudTraversalData::PointCloudTraversalData(const PointCloudTraversalData& other) = default;
PointCloudTraversalData& PointCloudTraversalData::operator=(const PointCloudTraversalData& other) = default;
PointCloudTraversalData::~PointCloudTraversalData() = default;

// Positions are reserved whatever was required. After the first failure the remaining buffers are
// skipped, and what was already reserved is not given back.
bool PointCloudTraversalData::reserve(unsigned long long count)
{
    bool reserved = reserveForPoints(count);
    if (m_required.getIfReqColor()) {
        reserved = reserved && reserverForColor(count);
    }
    if (m_required.getIfReqIntensity()) {
        reserved = reserved && reserveForIntensity(count);
    }
    if (m_required.getIfReqLidarClassification()) {
        reserved = reserved && reserveForLidarClassification(count);
    }
    if (m_required.getIfReqNormal()) {
        reserved = reserved && reserveForNormal(count);
    }
    if (m_required.getIfReqPrimitiveClassification()) {
        reserved = reserved && reserveForPrimiveClassification(count);
    }
    if (m_required.getIfReqSegment()) {
        reserved = reserved && reserveForSegment(count);
    }
    return reserved;
}

// Empties these buffers but leaves the attribute statuses alone, so a status that
// combineTraversalData lowered to SOME still holds for points added afterwards.
void PointCloudTraversalData::reset()
{
    points().Clear();
    normals().Clear();
    colors().Release();
    intensities().Release();
    lidarClassifications().Release();
    segments().Release();
}

// A null point is skipped and counts as success. False means that a buffer could not grow and the
// point was not added.
bool PointCloudTraversalData::appendTerrestialPoint(const VoxelTerrestialPoint* point,
                                                    const QBVector3T<double>& offset,
                                                    const QBTransform& transform, std::uint16_t segment)
{
    if (point == nullptr) {
        return true;
    }
    const bool wantNormal = m_required.getIfReqNormal();
    const bool wantColor = m_required.getIfReqColor();
    const bool wantIntensity = m_required.getIfReqIntensity();
    const bool wantSegment = m_required.getIfReqSegment();
    try {
        // Room in every buffer first, so the point goes into all of them or none.
        if (!roomForOne(points()) || (wantNormal && !roomForOne(normals())) ||
            (wantColor && !roomForOne(colors())) || (wantIntensity && !roomForOne(intensities())) ||
            (wantSegment && !roomForOne(segments()))) {
            return false;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    int x = 0;
    int y = 0;
    int z = 0;
    point->getWorldCoord(x, y, z);
    // The point's integer coordinates are thousandths of the offset's unit: x = 1500 with an
    // offset of 10 gives 11.5. The offset is added before the transform, so the transform applies
    // to the complete position.
    points().Append(transform *
                    QBVector3T<double>(offset.x + 0.001 * x, offset.y + 0.001 * y, offset.z + 0.001 * z));
    if (wantNormal) {
        // A status of SOME yields the filler as well; the point's own value is used only for ALL.
        normals().Append(DataHandleBase::HasNormal() == HAS_RESULT_ALL
                             ? turnedNormal(static_cast<std::uint32_t>(point->getNormalIndex()), transform)
                             : kFillerNormal);
    }
    if (wantColor) {
        colors().Append(DataHandleBase::HasColor() == HAS_RESULT_ALL ? point->getRGBA() : kFillerColor);
    }
    if (wantIntensity) {
        // The alpha byte of the colour word holds the intensity.
        intensities().Append(DataHandleBase::HasIntensity() == HAS_RESULT_ALL
                                 ? static_cast<unsigned char>(point->getColor() & 0xFFu)
                                 : static_cast<unsigned char>(0));
    }
    if (wantSegment) {
        // The segment comes from the caller, not from the point, and is stored without looking at
        // the segment status.
        segments().Append(segment);
    }
    return true;
}

// Works like appendTerrestialPoint, with lidar classification added and no segment argument.
bool PointCloudTraversalData::appendLidarPoint(const VoxelLidarPoint* point, const QBVector3T<double>& offset,
                                               const QBTransform& transform)
{
    if (point == nullptr) {
        return true;
    }
    const bool wantNormal = m_required.getIfReqNormal();
    const bool wantColor = m_required.getIfReqColor();
    const bool wantIntensity = m_required.getIfReqIntensity();
    const bool wantClass = m_required.getIfReqLidarClassification();
    const bool wantSegment = m_required.getIfReqSegment();
    try {
        // All the checks come before the first append; a failure between two appends would leave
        // the buffers with different lengths.
        if (!roomForOne(points()) || (wantNormal && !roomForOne(normals())) ||
            (wantColor && !roomForOne(colors())) || (wantIntensity && !roomForOne(intensities())) ||
            (wantClass && !roomForOne(lidarClassifications())) || (wantSegment && !roomForOne(segments()))) {
            return false;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    const QBVector3T<float> mm = point->getWorldCoord();
    // The float coordinates are widened to double before scaling, so the sum with a large offset
    // is not rounded to float precision.
    points().Append(transform * QBVector3T<double>(offset.x + 0.001 * static_cast<double>(mm.x),
                                                   offset.y + 0.001 * static_cast<double>(mm.y),
                                                   offset.z + 0.001 * static_cast<double>(mm.z)));
    // Read once for two uses: the whole value is the colour and its w component is the intensity.
    const QBVector4T<unsigned char> rgba = point->getRGBA();
    if (wantNormal) {
        normals().Append(DataHandleBase::HasNormal() == HAS_RESULT_ALL
                             ? turnedNormal(static_cast<std::uint32_t>(point->getNormalIndex()), transform)
                             : kFillerNormal);
    }
    if (wantColor) {
        colors().Append(DataHandleBase::HasColor() == HAS_RESULT_ALL ? rgba : kFillerColor);
    }
    if (wantIntensity) {
        intensities().Append(
            DataHandleBase::HasIntensity() == HAS_RESULT_ALL ? rgba.w : static_cast<unsigned char>(0));
    }
    if (wantClass) {
        lidarClassifications().Append(DataHandleBase::HasLidarClassification() == HAS_RESULT_ALL
                                          ? point->getLidarClassification()
                                          : static_cast<unsigned char>(0));
    }
    if (wantSegment) {
        // No segment is passed in for a lidar point, so the entry says so explicitly and the
        // buffer keeps pace with the positions.
        segments().Append(kNoSegmentId);
    }
    return true;
}

// Appends the other object's points and required attributes behind this object's own. A null other
// is an empty result and succeeds. The required set of this object decides which buffers grow;
// that of the other is not consulted.
bool PointCloudTraversalData::combineTraversalData(const QBIPointCloudData* other)
{
    if (other == nullptr) {
        return true;
    }
    // Taken once, before anything grows. If other is this object, its point count doubles after
    // the first append, and reading it again would ask for too many attributes.
    const unsigned int count = other->GetPoints().GetSize();
    const bool wantNormal = m_required.getIfReqNormal();
    const bool wantColor = m_required.getIfReqColor();
    const bool wantIntensity = m_required.getIfReqIntensity();
    const bool wantClass = m_required.getIfReqLidarClassification();
    const bool wantSegment = m_required.getIfReqSegment();
    try {
        // Every buffer that grows gets its room first, so a failure appends and merges nothing.
        if (!makeRoom(points(), count) || (wantNormal && !makeRoom(normals(), count)) ||
            (wantColor && !makeRoom(colors(), count)) || (wantIntensity && !makeRoom(intensities(), count)) ||
            (wantClass && !makeRoom(lidarClassifications(), count)) ||
            (wantSegment && !makeRoom(segments(), count))) {
            return false;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    // `other` may be this object: each source is read before its target grows, and the room
    // taken above means no append moves an array.
    points().Append(other->GetPoints().GetData(), count);
    // Statuses are merged even for attributes that are not required here; only the copying depends
    // on the requirement.
    setStatus(ATTRIBUTE_NORMAL, mergedStatus(getStatus(ATTRIBUTE_NORMAL), other->HasNormal()));
    if (wantNormal) {
        // The other object may hold fewer normals than points, for instance none at all when it
        // did not require them. Padding to count keeps the normals of later points at the right
        // index.
        appendPadded(normals(), other->GetNormals(), count, kFillerNormal);
    }
    setStatus(ATTRIBUTE_COLOR, mergedStatus(getStatus(ATTRIBUTE_COLOR), other->HasColor()));
    if (wantColor) {
        appendPadded(colors(), other->GetColors(), count, kFillerColor);
    }
    setStatus(ATTRIBUTE_INTENSITY, mergedStatus(getStatus(ATTRIBUTE_INTENSITY), other->HasIntensity()));
    if (wantIntensity) {
        appendPadded(intensities(), other->GetIntensity(), count, static_cast<unsigned char>(0));
    }
    setStatus(ATTRIBUTE_LIDAR_CLASSIFICATION,
              mergedStatus(getStatus(ATTRIBUTE_LIDAR_CLASSIFICATION), other->HasLidarClassification()));
    if (wantClass) {
        appendPadded(lidarClassifications(), other->GetLidarClassifications(), count,
                     static_cast<unsigned char>(0));
    }
    setStatus(ATTRIBUTE_SEGMENT_INFO,
              mergedStatus(getStatus(ATTRIBUTE_SEGMENT_INFO), other->HasSegmentInfo()));
    if (wantSegment) {
        // Missing segments become kNoSegmentId rather than 0, so they are not mistaken for an
        // entry that names segment 0.
        appendPadded(segments(), other->GetSegmentInfo(), count, kNoSegmentId);
    }
    return true;
}

} // namespace Marvane::Tessaline::SDK::Engine
