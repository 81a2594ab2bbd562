// Throughput of the scan checksum over a large buffer, and decoding of stored point records (the
// per-point work of every level load).

#include "support/BenchSupport.h"
#include <tessaline/scan/QBChecksum.h>
#include <tessaline/scan/VoxelNodes.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;

// Steps a 64-bit linear congruential generator from a fixed seed, so a given size yields the same
// bytes in every run and timings stay comparable.
std::vector<unsigned char> patternBytes(std::size_t size)
{
    std::vector<unsigned char> bytes(size);
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    for (unsigned char& b : bytes) {
        // Unsigned arithmetic wraps modulo 2^64, which is the generator's modulus. The low bits of
        // such a state repeat after short periods, so the next line takes the top eight.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        b = static_cast<unsigned char>(state >> 56);
    }
    return bytes;
}

// 1 GiB for a real run, 4 MiB in CI.
void BM_ChecksumThroughput(benchmark::State& state)
{
    const std::size_t size = tessaline::bench::pick<std::size_t>(1ull << 30, 4ull << 20);
    const std::vector<unsigned char> bytes = patternBytes(size);
    for (auto _ : state) {
        // Without a use of the result, the compiler could drop the checksum call.
        benchmark::DoNotOptimize(computeBufferChecksum(bytes.data(), bytes.size()));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
}
BENCHMARK(BM_ChecksumThroughput)->Unit(benchmark::kMillisecond);

// What a loader takes from each stored record: offsets, colour, normal, class and delete flag.
struct DecodedPoint {
    // BM_DecodePointRecords fills these fields by position, so their order must match its
    // initialiser list.
    std::uint32_t x;
    std::uint32_t y;
    std::uint32_t z;
    std::uint32_t colour;
    std::uint32_t normal;
    std::uint8_t classification;
    bool deleted;
};

// 10 million records for a real run, 100,000 in CI.
void BM_DecodePointRecords(benchmark::State& state)
{
    const std::size_t count = tessaline::bench::pick<std::size_t>(10'000'000, 100'000);
    // Sized so that the last step of `in` lands exactly at the buffer's end. The records hold
    // pattern bits, not plausible points.
    const std::vector<unsigned char> bytes = patternBytes(count * VoxelLeafNode::kSerializedSize);
    std::vector<DecodedPoint> points(count);
    for (auto _ : state) {
        const unsigned char* in = bytes.data();
        for (std::size_t i = 0; i < count; ++i, in += VoxelLeafNode::kSerializedSize) {
            const VoxelLeafNode record = VoxelLeafNode::deserialize(in);
            const QBVector4T<std::uint8_t> rgba = record.getRGBA();
            // Colour is packed with x in the highest byte: (200, 100, 50, 255) becomes 0xC86432FF.
            // Each component is widened before its shift, since a bare uint8_t would promote to
            // signed int.
            points[i] = {record.getOffsetX(),
                         record.getOffsetY(),
                         record.getOffsetZ(),
                         std::uint32_t{rgba.x} << 24 | std::uint32_t{rgba.y} << 16 |
                             std::uint32_t{rgba.z} << 8 | rgba.w,
                         record.getNormal(),
                         record.getLidarClassification(),
                         record.getDeleteFlag()};
        }
        // Exposing the pointer and then clobbering memory makes the stores into `points` count as
        // observed, so the decoding loop cannot be removed.
        benchmark::DoNotOptimize(points.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(count));
    // Counts the serialized bytes read, not the size of the decoded structs.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(count * VoxelLeafNode::kSerializedSize));
}
BENCHMARK(BM_DecodePointRecords)->Unit(benchmark::kMillisecond);

} // namespace
