#pragma once

// The pick records of one per-pixel test: one IntersectionPixelInformation per pixel of the
// rectangle and the order key of the point each holds, updated by the workers of the point loops
// through recordPixelHit under a pool of 10 mutexes (pixel index mod 10), so workers on
// different pixels seldom wait for each other.

#include <tessaline/project/PointCloudRecords.h>

#include <common/QBVector3T.h>
#include <common/QBVector4T.h>
#include <utility/QBMutex.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

class ekCamera;

namespace internal {

// Where a point lands in the rectangle (x, y, width, height: window pixels, rows from the top).
struct PixelLanding {
    std::size_t index = 0;
    int x = 0;
    int y = 0;
    double depth = 1.0;
};

// The point's pixel: nothing when it is not strictly inside every plane of the camera's frustum
// or its pixel (window x and y plus 0.5, truncated, from ekCamera::getDeviceCoordinates with the
// rows flipped) lies outside the rectangle.
std::optional<PixelLanding> landPoint(const ekCamera& camera, const QBVector3T<double>& world, int x, int y,
                                      int width, int height);

// A point's place in the test's order: the position of its container among the kept ones, then
// lidar before terrestrial, then its index in the buffer. Smaller keys came first.
inline std::uint64_t pickOrderKey(std::size_t containerOrder, bool terrestrial, std::size_t pointIndex)
{
    return (static_cast<std::uint64_t>(containerOrder) << 33) |
           (static_cast<std::uint64_t>(terrestrial) << 32) | static_cast<std::uint64_t>(pointIndex);
}

// What a point gives its pixel's record.
struct PixelCandidate {
    QBVector3T<double> position;
    QBVector3T<double> normal;
    QBVector4T<unsigned char> colour;
    int scanIndex = -1;
    int containerIndex = -1;
    int pointIndex = -1;
    std::uint64_t orderKey = 0;
};

class PixelPickTable {
public:
    static constexpr std::size_t kPoolMutexes = 10;

    // width x height default records (no hit, depth 1).
    explicit PixelPickTable(std::size_t pixels) : m_records(pixels), m_keys(pixels, UINT64_MAX) {}

    std::vector<IntersectionPixelInformation>& records() { return m_records; }

    // The record of landing's pixel takes the candidate when it holds nothing nearer: a smaller
    // depth wins, and of equal depths the smaller order key, so the answer does not depend on the
    // order the workers ran in. Compare and write happen in one critical section of the pixel's
    // pool mutex. makeCandidate() is called only when the record is taken.
    template <typename MakeCandidate>
    bool recordPixelHit(const PixelLanding& landing, std::uint64_t orderKey,
                        const MakeCandidate& makeCandidate)
    {
        IntersectionPixelInformation& record = m_records[landing.index];
        std::uint64_t& key = m_keys[landing.index];
        const std::lock_guard<QBMutex> lock(m_pool[landing.index % kPoolMutexes]);
        const bool nearer = record.depth > landing.depth;
        const bool earlierTie = record.hit && record.depth == landing.depth && orderKey < key;
        if (!nearer && !earlierTie) {
            return false;
        }
        const PixelCandidate candidate = makeCandidate();
        record.set(landing.x, landing.y, true, landing.depth, candidate.scanIndex, candidate.containerIndex,
                   candidate.pointIndex, candidate.position, candidate.normal, candidate.colour);
        key = orderKey;
        return true;
    }

private:
    std::vector<IntersectionPixelInformation> m_records;
    std::vector<std::uint64_t> m_keys;
    // Pool mutex i guards the records and keys of the pixels whose index is i mod 10.
    std::array<QBMutex, kPoolMutexes> m_pool;
};

} // namespace internal
} // namespace Marvane::Tessaline::SDK::Engine
