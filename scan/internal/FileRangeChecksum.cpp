#include "scan/internal/FileRangeChecksum.h"

#include "scan/ScanFileLayout.h"
#include <tessaline/scan/QBChecksum.h>

#include <common/QBMemoryMapFile.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace Marvane::Tessaline::SDK::Engine::FileRangeChecksum {

namespace {

// Two block buffers handed between the reading thread and the checksumming one. Block k goes
// into slot k % 2; a slot is either free (the reader may fill it) or full (the checksummer may
// read it).
class BlockPipeline {
public:
    explicit BlockPipeline(std::size_t blockBytes)
        : m_slots{std::make_unique<unsigned char[]>(blockBytes),
                  std::make_unique<unsigned char[]>(blockBytes)}
    {
    }

    unsigned char* slot(std::uint64_t block) { return m_slots[block % 2].get(); }

    // Reader side.
    bool waitUntilFree(std::uint64_t block)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_stop || block < m_consumed + 2; });
        return !m_stop;
    }
    void markFilled(bool ok)
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (ok) {
                ++m_filled;
            } else {
                m_readFailed = true;
            }
        }
        m_changed.notify_all();
    }

    // Checksummer side: false when the reader failed before it filled the block.
    bool waitUntilFilled(std::uint64_t block)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_readFailed || block < m_filled; });
        return block < m_filled;
    }
    void markConsumed()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            ++m_consumed;
        }
        m_changed.notify_all();
    }
    // Ends the reader early (the checksummer gave up).
    void stop()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
    }

private:
    std::unique_ptr<unsigned char[]> m_slots[2];
    // Guards the counters and flags below; leaf lock, held only to change or test them.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::uint64_t m_filled = 0;
    std::uint64_t m_consumed = 0;
    bool m_readFailed = false;
    bool m_stop = false;
};

std::size_t blockLength(std::uint64_t size, std::size_t blockBytes, std::uint64_t block)
{
    return static_cast<std::size_t>(std::min<std::uint64_t>(blockBytes, size - block * blockBytes));
}

// One block at a time on the calling thread, when the range fits one block or no thread can be
// had.
bool updateSerially(QBMemoryMapFile& file, std::uint64_t offset, std::uint64_t size, QBChecksum& sink,
                    unsigned char* buffer, std::size_t blockBytes)
{
    for (std::uint64_t done = 0; done < size;) {
        const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(blockBytes, size - done));
        if (!ScanFileLayout::readFileBytes(file, offset + done, buffer, length)) {
            return false;
        }
        sink.writeBytes(buffer, length);
        done += length;
    }
    return true;
}

} // namespace

bool update(QBMemoryMapFile& file, std::uint64_t offset, std::uint64_t size, QBChecksum& sink,
            std::size_t blockBytes)
{
    if (size == 0) {
        return true;
    }
    blockBytes = std::max<std::size_t>(blockBytes, 1);
    const std::uint64_t blocks = (size + blockBytes - 1) / blockBytes;
    const std::size_t bufferBytes = blockLength(size, blockBytes, 0);
    try {
        if (blocks == 1) {
            auto buffer = std::make_unique<unsigned char[]>(bufferBytes);
            return updateSerially(file, offset, size, sink, buffer.get(), bufferBytes);
        }
        BlockPipeline pipeline(blockBytes);
        std::thread reader;
        try {
            reader = std::thread([&] {
                for (std::uint64_t block = 0; block < blocks; ++block) {
                    if (!pipeline.waitUntilFree(block)) {
                        return;
                    }
                    const std::size_t length = blockLength(size, blockBytes, block);
                    const bool read = ScanFileLayout::readFileBytes(file, offset + block * blockBytes,
                                                                    pipeline.slot(block), length);
                    pipeline.markFilled(read);
                    if (!read) {
                        return;
                    }
                }
            });
        } catch (const std::system_error&) {
            return updateSerially(file, offset, size, sink, pipeline.slot(0), blockBytes);
        }
        bool ok = true;
        for (std::uint64_t block = 0; block < blocks; ++block) {
            if (!pipeline.waitUntilFilled(block)) {
                ok = false;
                break;
            }
            sink.writeBytes(pipeline.slot(block), blockLength(size, blockBytes, block));
            pipeline.markConsumed();
        }
        pipeline.stop();
        reader.join();
        return ok;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace Marvane::Tessaline::SDK::Engine::FileRangeChecksum
