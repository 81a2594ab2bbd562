#pragma once

// A plain, non-recursive mutex. What one guards and its place in the lock order are documented
// where each one is declared.

#include <mutex>

class QBMutex {
public:
    QBMutex() = default;
    ~QBMutex() = default;
    QBMutex(const QBMutex&) = delete;
    QBMutex& operator=(const QBMutex&) = delete;

    // Waits until the caller holds the mutex.
    void lock() { m_mutex.lock(); }
    void unlock() { m_mutex.unlock(); }
    // Takes the mutex when it is free and answers true; answers false at once when it is held.
    bool tryLock() { return m_mutex.try_lock(); }

    // The std::mutex names, so std::lock_guard and std::unique_lock work on it.
    bool try_lock() { return tryLock(); }

private:
    std::mutex m_mutex;
};
