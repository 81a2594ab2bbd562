#include <utility/QBMutex.h>
#include <utility/QBReadWriteMutex.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// try_lock on a mutex the calling thread holds is undefined, so the holder is another thread.
TEST(QBMutexConcurrency, TryLockFailsWhileAnotherThreadHoldsItAndSucceedsOnceFree)
{
    QBMutex mutex;
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    std::thread holder([&] {
        mutex.lock();
        held = true;
        while (!release) {
            std::this_thread::yield();
        }
        mutex.unlock();
    });
    while (!held) {
        std::this_thread::yield();
    }
    EXPECT_FALSE(mutex.tryLock());
    release = true;
    holder.join();
    ASSERT_TRUE(mutex.tryLock());
    mutex.unlock();
}

TEST(QBMutexConcurrency, LockExcludesOtherThreads)
{
    QBMutex mutex;
    long long counter = 0; // guarded by mutex; a broken lock loses increments (and TSan reports)
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                mutex.lock();
                ++counter;
                mutex.unlock();
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(counter, 8 * 20000);
}

// If read locks excluded each other, the second reader would wait for the first, which waits for
// the second: the test would hang and time out.
TEST(QBReadWriteMutexConcurrency, ReadLocksCoexist)
{
    QBReadWriteMutex mutex;
    std::atomic<int> readersInside{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            std::unique_ptr<QBReadWriteMutex::ScopeLock> lock(mutex.createScopeLock(false));
            EXPECT_FALSE(lock->isExclusive());
            ++readersInside;
            while (readersInside < 4) {
                std::this_thread::yield();
            }
        });
    }
    for (auto& reader : readers) {
        reader.join();
    }
    EXPECT_EQ(readersInside, 4);
}

TEST(QBReadWriteMutexConcurrency, WriteLockExcludesReadersAndWriters)
{
    QBReadWriteMutex mutex;
    // Held by the writer: a reader must not get in until it is released.
    std::atomic<bool> readerGotIn{false};
    std::thread reader;
    {
        QBReadWriteMutex::ScopeLock write(mutex, true);
        reader = std::thread([&] {
            QBReadWriteMutex::ScopeLock read(mutex, false);
            readerGotIn = true;
        });
        for (int i = 0; i < 1000; ++i) {
            std::this_thread::yield();
        }
        EXPECT_FALSE(readerGotIn);
    }
    reader.join();
    EXPECT_TRUE(readerGotIn);

    // Writers keep a pair equal; readers must never see it torn.
    long long first = 0;
    long long second = 0; // both guarded by mutex
    std::atomic<bool> torn{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 5000; ++i) {
                std::unique_ptr<QBReadWriteMutex::ScopeLock> lock(mutex.createScopeLock(true));
                ++first;
                std::this_thread::yield();
                ++second;
            }
        });
        threads.emplace_back([&] {
            for (int i = 0; i < 5000; ++i) {
                std::unique_ptr<QBReadWriteMutex::ScopeLock> lock(mutex.createScopeLock(false));
                if (first != second) {
                    torn = true;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_FALSE(torn);
    EXPECT_EQ(first, 4 * 5000);
    EXPECT_EQ(second, 4 * 5000);
}

} // namespace
