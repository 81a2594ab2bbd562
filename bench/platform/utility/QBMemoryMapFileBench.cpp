// Sequential block reads through the file class against a plain read() loop over the same file
// (what `cat file > /dev/null` does: the page-cache limit), and chained typed reads.

#include "support/BenchSupport.h"

#include <common/QBMemoryMapFile.h>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// 4,194,304 bytes. Both sequential benchmarks read in this size, so they ask for the same number
// of blocks.
constexpr int kBlockBytes = 4 << 20;

// A file in a private temporary folder, removed at exit.
class BenchFile {
public:
    explicit BenchFile(long long size) : m_size(size)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tessaline-bench-XXXXXX").string();
        // mkdtemp writes the final name over the X characters in place, so it needs a writable,
        // terminated buffer. The iterator range leaves out the terminator, hence the push_back
        // below.
        std::vector<char> folder(pattern.begin(), pattern.end());
        folder.push_back('\0');
        if (mkdtemp(folder.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        m_folder = folder.data();
        m_path = (m_folder / "data.bin").string();
        const int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        std::vector<unsigned char> block(kBlockBytes);
        for (std::size_t i = 0; i < block.size(); ++i) {
            // Keeps bits 24 to 31 of the product, which gives varied but repeatable bytes: i = 1
            // gives 158 and i = 2 gives 60.
            block[i] = static_cast<unsigned char>(i * 2654435761u >> 24);
        }
        for (long long written = 0; written < size;) {
            // The last chunk may be smaller: 10 MiB would go out as 4, 4 and 2 MiB. A partial
            // write counts as a failure, and so does a failed open, since writing to descriptor -1
            // returns an error.
            const auto chunk = static_cast<std::size_t>(std::min<long long>(kBlockBytes, size - written));
            if (::write(fd, block.data(), chunk) != static_cast<ssize_t>(chunk)) {
                throw std::runtime_error("cannot write the benchmark file");
            }
            written += static_cast<long long>(chunk);
        }
        ::close(fd);
    }
    ~BenchFile()
    {
        // The overload with an error code reports failure without throwing, which matters in a
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    const std::string& path() const { return m_path; }
    long long size() const { return m_size; }

private:
    long long m_size;
    std::filesystem::path m_folder;
    std::string m_path;
};

const BenchFile& largeFile()
{
    // Built on the first call and then shared, so the benchmarks read the same file. They fetch it
    // before their timed loops, which keeps the writing out of the figures.
    static const BenchFile file(tessaline::bench::pick(1LL << 30, 8LL << 20));
    return file;
}

const BenchFile& intFile()
{
    static const BenchFile file(4LL << 20); // 1M 32-bit values
    return file;
}

void BM_ReadFileSequential4MiB(benchmark::State& state)
{
    const BenchFile& file = largeFile();
    std::vector<char> buffer(kBlockBytes);
    for (auto _ : state) {
        // Opened anew in each iteration so that reading starts at the beginning; the cost of
        // opening is timed here as it is in the plain loop.
        QBMemoryMapFile reader{QBString(file.path())};
        if (!reader.createFileHandleOnlyRead()) {
            state.SkipWithError("cannot open");
            return;
        }
        // Each call asks for a whole block, so the file size must be a multiple of kBlockBytes: 1
        // GiB is 256 blocks, the 8 MiB of the small run 2.
        for (long long done = 0; done < file.size(); done += kBlockBytes) {
            if (!reader.readFile(buffer.data(), kBlockBytes)) {
                state.SkipWithError("short read");
                return;
            }
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(state.iterations() * file.size());
}
BENCHMARK(BM_ReadFileSequential4MiB)->Unit(benchmark::kMillisecond);

// The same bytes through read(2) into the same buffer size.
void BM_PlainRead4MiB(benchmark::State& state)
{
    const BenchFile& file = largeFile();
    std::vector<char> buffer(kBlockBytes);
    for (auto _ : state) {
        const int fd = ::open(file.path().c_str(), O_RDONLY | O_CLOEXEC);
        long long total = 0;
        // read may return less than asked, so the bytes are summed until it returns 0 at the end
        // or -1 on an error. An error, or a failed open, leaves the total short and is caught by
        // the comparison below.
        for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size())) > 0;) {
            total += got;
        }
        ::close(fd);
        if (total != file.size()) {
            state.SkipWithError("short read");
            return;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(state.iterations() * file.size());
}
BENCHMARK(BM_PlainRead4MiB)->Unit(benchmark::kMillisecond);

// One million readInt calls, each at the offset the previous one answered.
void BM_ChainedTypedReads(benchmark::State& state)
{
    const BenchFile& file = intFile();
    QBMemoryMapFile reader{QBString(file.path())};
    if (!reader.createFileHandleOnlyRead()) {
        state.SkipWithError("cannot open");
        return;
    }
    const long long count = file.size() / 4;
    for (auto _ : state) {
        // Set back to 0 so that each iteration walks the file from its start.
        long long next = 0;
        long long sum = 0;
        for (long long i = 0; i < count; ++i) {
            sum += reader.readInt(next, next);
        }
        benchmark::DoNotOptimize(sum);
    }
    // Checked once after all iterations, which keeps error handling out of the timed loop.
    if (reader.failed()) {
        state.SkipWithError("a read failed");
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ChainedTypedReads)->Unit(benchmark::kMillisecond);

} // namespace
