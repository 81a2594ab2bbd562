// Image operations at texture sizes: format conversion to four floats, a full mip chain and a
// nearest-neighbour resize of a 4096 x 4096 RGBA image (512 x 512 in the small CI run).

#include "support/BenchSupport.h"
#include <tessaline/render/ekImage.h>

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>

namespace {

using Marvane::Tessaline::SDK::Engine::ekImage;

int imageSide()
{
    return tessaline::bench::pick(4096, 512);
}

// A code-4 image of side x side pixels with one level, filled with varying bytes.
ekImage rgbaImage(int side)
{
    ekImage image;
    unsigned char* pixels = image.create(4, side, side, 1, 1, 1);
    // The seed is fixed, so each run works on the same bytes. It must not be zero, because a
    // xorshift state of zero stays zero and the image would be a single value.
    std::uint32_t state = 2463534242u;
    const auto bytes = static_cast<std::size_t>(side) * static_cast<std::size_t>(side) * 4;
    for (std::size_t i = 0; i < bytes; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        pixels[i] = static_cast<unsigned char>(state >> 24);
    }
    return image;
}

// Each iteration converts a fresh copy of the source, made while the clock is paused. Reusing one
// image would hand the second iteration pixels already in format 24.
void BM_ConvertRgba8ToRgba32F(benchmark::State& state)
{
    const int side = imageSide();
    const ekImage source = rgbaImage(side);
    for (auto _ : state) {
        state.PauseTiming();
        ekImage image(source);
        state.ResumeTiming();
        if (!image.convert(24)) {
            state.SkipWithError("convert refused");
            return;
        }
        benchmark::DoNotOptimize(image.getPixels());
    }
    // The count is of source pixels, 4096 x 4096 = 16,777,216 per iteration in the full run.
    state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(BM_ConvertRgba8ToRgba32F)->Unit(benchmark::kMillisecond);

void BM_CreateMipMapsRgba8(benchmark::State& state)
{
    const int side = imageSide();
    const ekImage source = rgbaImage(side);
    for (auto _ : state) {
        state.PauseTiming();
        ekImage image(source);
        state.ResumeTiming();
        if (!image.createMipMaps(100)) {
            state.SkipWithError("createMipMaps refused");
            return;
        }
        benchmark::DoNotOptimize(image.getPixels());
    }
    // Only the pixels of the base level are counted, although the smaller levels are written too.
    state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(BM_CreateMipMapsRgba8)->Unit(benchmark::kMillisecond);

void BM_ResizeRgba8(benchmark::State& state)
{
    const int side = imageSide();
    // Both runs shrink by the same uneven ratio, 4096 / 1000 = 512 / 125 = 4.096, so the small run
    // steps through its source as the full one does.
    const int target = tessaline::bench::pick(1000, 125);
    const ekImage source = rgbaImage(side);
    for (auto _ : state) {
        state.PauseTiming();
        ekImage image(source);
        state.ResumeTiming();
        if (!image.resize(target, target)) {
            state.SkipWithError("resize refused");
            return;
        }
        benchmark::DoNotOptimize(image.getPixels());
    }
    // Items here are target pixels, 1,000,000 in the full run, so this rate does not compare
    // directly with the two above, which count source pixels.
    state.SetItemsProcessed(state.iterations() * target * target);
}
BENCHMARK(BM_ResizeRgba8)->Unit(benchmark::kMillisecond);

} // namespace
