#pragma once

// The transformation between two coordinate systems on PROJ.
//
// The set-up made by setCoordinateSystem (the master PJ, in the object's own context) is never
// used to transform: each thread transforms through its own clone of it (ProjThreadContext.h), so
// transform and transformBounds take no lock once a thread has its clone, and a new set-up never
// disturbs a transformation running on another thread.

#include <spatialref/QBSpatialReference.h>

#include <proj.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace spatialref {

class ProjSpatialReference final : public QBSpatialReference {
public:
    // Null when PROJ cannot make a context.
    static std::unique_ptr<ProjSpatialReference> make();
    ~ProjSpatialReference() override;

    int setCoordinateSystem(const std::wstring& source, const std::wstring& target,
                            bool allowBallpark) override;
    bool isValid() const override { return m_serial.load() != 0; }
    bool transform(QBVector3T<double>& point) const override;
    bool transformBounds(const QBBox& box, QBBox& transformed) const override;

    // Points taken along each of a box's twelve edges, its two corners included.
    static constexpr int kSamplesPerEdge = 21;

private:
    explicit ProjSpatialReference(PJ_CONTEXT* context) : m_context(context) {}

    // The calling thread's clone of the current set-up; null without a set-up, or when the
    // thread has no context or the clone failed.
    PJ* threadTransformation() const;

    // Guards m_context and m_master: making and replacing the set-up, and cloning it for a
    // thread. Taken before the live-serial registry's lock (ProjThreadContext), never after.
    mutable std::mutex m_masterMutex;
    PJ_CONTEXT* const m_context;
    PJ* m_master = nullptr;
    // The serial of m_master (0: nothing set up). Changed under m_masterMutex, read without it.
    std::atomic<std::uint64_t> m_serial{0};
};

} // namespace spatialref
