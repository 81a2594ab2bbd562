// checkPointCloudFile over a scan of about 1 GiB that lies in the page cache, beside the two
// bounds it is measured against in the same run: computeBufferChecksum over the same bytes already
// in memory, and a plain read of the file in the same blocks. The check reports its peak memory
// (the growth of the process's peak resident size during the check, reset before it).

#include "scan/internal/FileRangeChecksum.h"
#include "scan/internal/ScanChecksumKernels.h"
#include "support/BenchSupport.h"
#include "support/ScanFileBuilder.h"
#include "support/TempDir.h"
#include <tessaline/scan/QBChecksum.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/QBMemoryMapFile.h>
#include <utility/Filesystem.h>
#include <utility/QBLog.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;

// Every benchmark here works on one generated scan file, which is built on first use and then
// shared. Some go through the file by path on each iteration; the others copy it into memory
// before their timed loop, so that only the checksum kernel is measured. Each reports the bytes it
// covered, iterations times file size, so the throughputs can be compared directly. Memory is
// measured in the full check alone, through the process's entries under /proc, with the timer
// paused.
constexpr std::size_t kBlockBytes = FileRangeChecksum::kDefaultBlockBytes;

// A small scan from the test writer, then one opaque image chunk (id 4) appended at the end and
// entered in the chunk table, so the file holds about `bulkBytes` more.
struct LargeScan {
    tessaline::test::TempDir dir;
    std::filesystem::path path;
    std::uint64_t size = 0;

    // The order matters: the small scan must be complete on disk before its chunk table is
    // patched, because the new chunk starts where that scan ends. The stream closes when the
    // constructor returns, so the file is flushed before a benchmark opens it.
    explicit LargeScan(std::uint64_t bulkBytes)
    {
        tessaline::test::ScanFileDescription description =
            tessaline::test::ScanFileDescription::grid(tessaline::test::ScanKind::Terrestrial, 64, 2000);
        description.segments = true;
        description.timeStamps = true;
        const tessaline::test::BuiltScanFile built = writeScanFile(description, dir.file("large.tsl"));
        path = built.path;
        // Opening for both reading and writing keeps the existing contents; output mode alone
        // would truncate the scan just written.
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        const auto count = static_cast<std::uint32_t>(built.chunks.size());
        // A table entry is 24 bytes: the id in the first byte, the chunk's offset in bytes 8 to 15
        // and its length in bytes 16 to 23, both with the lowest byte first. The bytes not named
        // stay zero.
        unsigned char entry[24] = {4};
        const std::uint64_t offset = built.bytes.size();
        for (int i = 0; i < 8; ++i) {
            entry[8 + i] = static_cast<unsigned char>(offset >> (8 * i));
            entry[16 + i] = static_cast<unsigned char>(bulkBytes >> (8 * i));
        }
        // The table starts at byte 301, so the new entry lands just behind the last used one: with
        // 5 chunks, at 301 + 24 * 5 = 421. The write replaces the bytes there and does not shift
        // what follows, so the table needs a free slot at that place.
        file.seekp(301 + 24 * static_cast<std::streamoff>(count));
        file.write(reinterpret_cast<const char*>(entry), sizeof(entry));
        const std::uint32_t newCount = count + 1;
        // The entry count lies in the four bytes directly before the table, 297 to 300. Without
        // raising it the added entry would not be counted.
        file.seekp(297);
        file.write(reinterpret_cast<const char*>(&newCount), 4);
        file.seekp(static_cast<std::streamoff>(offset));
        std::vector<char> block(kBlockBytes);
        // The fixed start value gives the same bytes in every run. The arithmetic wraps modulo
        // 2^64, and the top byte is taken because the low bits of such a generator repeat after
        // short periods.
        std::uint64_t state = 0x9E3779B97F4A7C15ull;
        for (std::uint64_t written = 0; written < bulkBytes; written += block.size()) {
            for (char& b : block) {
                state = state * 6364136223846793005ull + 1442695040888963407ull;
                b = static_cast<char>(state >> 56);
            }
            // The last block is cut to what remains, so exactly bulkBytes are appended: 10 bytes
            // in blocks of 4 would go out as 4, 4 and 2.
            file.write(block.data(), static_cast<std::streamsize>(
                                         std::min<std::uint64_t>(block.size(), bulkBytes - written)));
        }
        size = offset + bulkBytes;
    }
};

// The file is built inside whichever benchmark calls this first, so callers fetch it before their
// timed loop. Its bulk is 1 GiB or 8 MiB, as pick decides.
LargeScan& largeScan()
{
    static LargeScan scan(
        tessaline::bench::pick<std::uint64_t>(std::uint64_t{1} << 30, std::uint64_t{8} << 20));
    return scan;
}

std::vector<unsigned char> wholeFile(const LargeScan& scan)
{
    std::vector<unsigned char> bytes(scan.size);
    std::ifstream in(scan.path, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// VmHWM of /proc/self/status in bytes; writing 5 to /proc/self/clear_refs resets it to the
// current resident size.
long long peakResidentBytes()
{
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) {
        return -1;
    }
    char line[256];
    long long kib = -1;
    while (std::fgets(line, sizeof(line), status) != nullptr) {
        // The result is 1 only if the label matched and a number followed; other lines leave kib
        // at -1, which is returned when no line fits.
        if (std::sscanf(line, "VmHWM: %lld kB", &kib) == 1) {
            break;
        }
    }
    std::fclose(status);
    return kib < 0 ? -1 : kib * 1024;
}

// The baseline for the peak: VmRSS in bytes, or -1 if it cannot be read.
long long currentResidentBytes()
{
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) {
        return -1;
    }
    char line[256];
    long long kib = -1;
    while (std::fgets(line, sizeof(line), status) != nullptr) {
        if (std::sscanf(line, "VmRSS: %lld kB", &kib) == 1) {
            break;
        }
    }
    std::fclose(status);
    return kib < 0 ? -1 : kib * 1024;
}

bool resetPeakResident()
{
    std::FILE* clear = std::fopen("/proc/self/clear_refs", "w");
    if (clear == nullptr) {
        return false;
    }
    const bool ok = std::fputs("5", clear) >= 0;
    // The text is buffered, so a refusal by the kernel may show only when closing flushes it. The
    // close comes first in the condition so that it also runs after a failed write.
    return std::fclose(clear) == 0 && ok;
}

void BM_CheckPointCloudFile(benchmark::State& state)
{
    LargeScan& scan = largeScan();
    const std::wstring path = Filesystem::fromNativePath(scan.path);
    QBLog::getLogFile()->setStandardErrorOutput(false);
    std::vector<std::pair<int, unsigned int>> checksums;
    long long peakGrowth = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The reset must precede the baseline reading; an older, higher peak would otherwise be
        // counted as growth of this check.
        const bool reset = resetPeakResident();
        const long long before = currentResidentBytes();
        state.ResumeTiming();
        if (!VoxelTreeRunTime::checkPointCloudFile(path, checksums)) {
            state.SkipWithError("checkPointCloudFile failed");
            break;
        }
        state.PauseTiming();
        // Without a reset or a baseline the difference means nothing, so the counter stays 0.
        // Otherwise the largest growth of all iterations is kept: a baseline of 300 MiB and a peak
        // of 304 MiB give 4.
        if (reset && before >= 0) {
            peakGrowth = std::max(peakGrowth, peakResidentBytes() - before);
        }
        state.ResumeTiming();
    }
    QBLog::getLogFile()->setStandardErrorOutput(true);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(scan.size));
    state.counters["peak_MiB"] = static_cast<double>(peakGrowth) / (1 << 20);
}
// Real time makes the throughput follow the wall clock, so waiting for reads counts too.
BENCHMARK(BM_CheckPointCloudFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ChecksumOfTheSameBytesInMemory(benchmark::State& state)
{
    const std::vector<unsigned char> bytes = wholeFile(largeScan());
    for (auto _ : state) {
        benchmark::DoNotOptimize(computeBufferChecksum(bytes.data(), bytes.size()));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_ChecksumOfTheSameBytesInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

// The block reader alone over the whole file, by block size (KiB): where reading and
// checksumming overlap best.
void BM_FileRangeChecksumByBlock(benchmark::State& state)
{
    LargeScan& scan = largeScan();
    // The argument is in KiB: 256 becomes 262,144 bytes.
    const auto blockBytes = static_cast<std::size_t>(state.range(0)) << 10;
    for (auto _ : state) {
        // A new handle and a new checksum per iteration: opening is part of the measured time, and
        // no state carries over from the previous pass.
        QBMemoryMapFile file{QBString(Filesystem::fromNativePath(scan.path))};
        QBChecksum sink;
        if (!file.createFileHandleOnlyRead() ||
            !FileRangeChecksum::update(file, 0, scan.size, sink, blockBytes)) {
            state.SkipWithError("the range could not be read");
            break;
        }
        benchmark::DoNotOptimize(sink.getChecksum());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(scan.size));
}
BENCHMARK(BM_FileRangeChecksumByBlock)
    ->Arg(256)
    ->Arg(512)
    ->Arg(1024)
    ->Arg(2048)
    ->Arg(4096)
    ->Arg(16384)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The eight-byte table step alone, the kernel QBChecksum used before the carry-less one.
void BM_TableKernelOfTheSameBytesInMemory(benchmark::State& state)
{
    const std::vector<unsigned char> bytes = wholeFile(largeScan());
    for (auto _ : state) {
        benchmark::DoNotOptimize(ScanChecksumKernels::tableUpdate(0xFFFFFFFFu, bytes.data(), bytes.size()));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_TableKernelOfTheSameBytesInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

// The 128-bit carry-less kernel alone: what QBChecksum runs where the processor has no 256-bit
// carry-less multiplication.
void BM_NarrowCarryLessKernelOfTheSameBytesInMemory(benchmark::State& state)
{
    // Checked before the file is loaded, since the kernel's instructions cannot run on a processor
    // that lacks them.
    if (!ScanChecksumKernels::hasCarryLessMultiply()) {
        state.SkipWithError("no PCLMULQDQ on this processor");
        return;
    }
    const std::vector<unsigned char> bytes = wholeFile(largeScan());
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            ScanChecksumKernels::carryLessUpdate(0xFFFFFFFFu, bytes.data(), bytes.size()));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_NarrowCarryLessKernelOfTheSameBytesInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainReadOfTheFile(benchmark::State& state)
{
    LargeScan& scan = largeScan();
    auto block = std::make_unique<unsigned char[]>(kBlockBytes);
    for (auto _ : state) {
        QBMemoryMapFile file{QBString(Filesystem::fromNativePath(scan.path))};
        if (!file.createFileHandleOnlyRead()) {
            state.SkipWithError("the file did not open");
            break;
        }
        for (std::uint64_t done = 0; done < scan.size; done += kBlockBytes) {
            // The final read covers only the remainder, so it never asks for bytes beyond the end
            // of the file.
            const auto length = static_cast<int>(std::min<std::uint64_t>(kBlockBytes, scan.size - done));
            file.setFilePointer(static_cast<long long>(done));
            if (!file.readFile(block.get(), length)) {
                state.SkipWithError("a read failed");
                break;
            }
        }
        benchmark::DoNotOptimize(block[0]);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(scan.size));
}
BENCHMARK(BM_PlainReadOfTheFile)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
