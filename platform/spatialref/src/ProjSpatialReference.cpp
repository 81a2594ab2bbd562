#include "ProjSpatialReference.h"

#include "ProjCoordinateSystem.h"
#include "ProjThreadContext.h"

#include <array>
#include <cmath>
#include <new>

namespace spatialref {

namespace {

bool finite(double x, double y, double z)
{
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
}

// The transformation from source to target as PROJ chooses it (the operations usable in this
// area, the best first), taking and giving coordinates in GIS order (longitude or easting first).
PJ* createTransformation(PJ_CONTEXT* ctx, const PJ* source, const PJ* target, bool allowBallpark)
{
    const char* const options[] = {allowBallpark ? "ALLOW_BALLPARK=YES" : "ALLOW_BALLPARK=NO", nullptr};
    PJ* operation = proj_create_crs_to_crs_from_pj(ctx, source, target, nullptr, options);
    if (operation == nullptr) {
        return nullptr;
    }
    PJ* normalised = proj_normalize_for_visualization(ctx, operation);
    proj_destroy(operation);
    return normalised;
}

} // namespace

std::unique_ptr<ProjSpatialReference> ProjSpatialReference::make()
{
    PJ_CONTEXT* context = makeContext();
    if (context == nullptr) {
        return nullptr;
    }
    auto* made = new (std::nothrow) ProjSpatialReference(context);
    if (made == nullptr) {
        proj_context_destroy(context);
    }
    return std::unique_ptr<ProjSpatialReference>(made);
}

ProjSpatialReference::~ProjSpatialReference()
{
    const std::uint64_t serial = m_serial.load();
    if (serial != 0) {
        retireSerial(serial);
    }
    proj_destroy(m_master);
    proj_context_destroy(m_context);
}

int ProjSpatialReference::setCoordinateSystem(const std::wstring& source, const std::wstring& target,
                                              bool allowBallpark)
{
    const std::lock_guard<std::mutex> lock(m_masterMutex);
    PJ* sourceSystem = createCoordinateSystem(m_context, source);
    PJ* targetSystem = sourceSystem != nullptr ? createCoordinateSystem(m_context, target) : nullptr;
    if (targetSystem == nullptr) {
        proj_destroy(sourceSystem);
        return kInvalidCoordinateSystem;
    }
    PJ* transformation = createTransformation(m_context, sourceSystem, targetSystem, allowBallpark);
    proj_destroy(sourceSystem);
    proj_destroy(targetSystem);
    if (transformation == nullptr) {
        return kNoTransformation;
    }
    std::uint64_t serial = 0;
    try {
        serial = newLiveSerial();
    } catch (const std::bad_alloc&) {
        proj_destroy(transformation);
        return kUnavailable;
    }
    // Threads still holding clones of the old set-up finish with them; their next call finds the
    // new serial and clones the new set-up.
    const std::uint64_t oldSerial = m_serial.load();
    proj_destroy(m_master);
    m_master = transformation;
    m_serial.store(serial);
    if (oldSerial != 0) {
        retireSerial(oldSerial);
    }
    return kSuccess;
}

PJ* ProjSpatialReference::threadTransformation() const
{
    const std::uint64_t serial = m_serial.load();
    if (serial == 0) {
        return nullptr;
    }
    if (PJ* copy = findThreadCopy(serial)) {
        return copy;
    }
    PJ_CONTEXT* context = threadContext();
    if (context == nullptr) {
        return nullptr;
    }
    const std::lock_guard<std::mutex> lock(m_masterMutex);
    // The set-up may have been replaced since: clone what is current.
    const std::uint64_t current = m_serial.load();
    if (PJ* copy = findThreadCopy(current)) {
        return copy;
    }
    PJ* copy = proj_clone(context, m_master);
    if (copy == nullptr) {
        return nullptr;
    }
    try {
        keepThreadCopy(current, copy);
    } catch (const std::bad_alloc&) {
        proj_destroy(copy);
        return nullptr;
    }
    return copy;
}

bool ProjSpatialReference::transform(QBVector3T<double>& point) const
{
    if (!finite(point.x, point.y, point.z)) {
        return false;
    }
    PJ* pj = threadTransformation();
    if (pj == nullptr) {
        return false;
    }
    // No time: time-dependent operations use their own epoch.
    const PJ_COORD out = proj_trans(pj, PJ_FWD, proj_coord(point.x, point.y, point.z, HUGE_VAL));
    if (!finite(out.xyz.x, out.xyz.y, out.xyz.z)) {
        return false;
    }
    point = QBVector3T<double>(out.xyz.x, out.xyz.y, out.xyz.z);
    return true;
}

bool ProjSpatialReference::transformBounds(const QBBox& box, QBBox& transformed) const
{
    if (box.isEmpty()) {
        transformed = QBBox();
        return true;
    }
    const QBVector3T<double>& lo = box.getMin();
    const QBVector3T<double>& hi = box.getMax();
    if (!finite(lo.x, lo.y, lo.z) || !finite(hi.x, hi.y, hi.z)) {
        return false;
    }
    PJ* pj = threadTransformation();
    if (pj == nullptr) {
        return false;
    }
    // Corner c takes, on axis a, the maximum when bit a of c is set. The twelve edges join the
    // corners that differ in one bit: for each axis, the four corners with that bit clear, each
    // to its partner with the bit set.
    constexpr int kEdges = 12;
    std::array<PJ_COORD, kEdges * kSamplesPerEdge> samples;
    std::size_t next = 0;
    for (int axis = 0; axis < 3; ++axis) {
        for (int corner = 0; corner < 8; ++corner) {
            if ((corner & (1 << axis)) != 0) {
                continue;
            }
            const QBVector3T<double> from((corner & 1) != 0 ? hi.x : lo.x, (corner & 2) != 0 ? hi.y : lo.y,
                                          (corner & 4) != 0 ? hi.z : lo.z);
            for (int i = 0; i < kSamplesPerEdge; ++i) {
                const double t = static_cast<double>(i) / (kSamplesPerEdge - 1);
                QBVector3T<double> p = from;
                // The end sample is the partner corner exactly (no rounding of lo + (hi - lo)).
                p[axis] = i == kSamplesPerEdge - 1 ? hi[axis] : lo[axis] + (hi[axis] - lo[axis]) * t;
                samples[next++] = proj_coord(p.x, p.y, p.z, HUGE_VAL);
            }
        }
    }
    if (proj_trans_array(pj, PJ_FWD, samples.size(), samples.data()) != 0) {
        return false;
    }
    QBBox out;
    for (const PJ_COORD& s : samples) {
        if (!finite(s.xyz.x, s.xyz.y, s.xyz.z)) {
            return false;
        }
        out.updateBounds(QBVector3T<double>(s.xyz.x, s.xyz.y, s.xyz.z));
    }
    transformed = out;
    return true;
}

} // namespace spatialref
