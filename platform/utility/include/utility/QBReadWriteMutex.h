#pragma once

// A read-write mutex used through scoped locks: any number of read (shared) locks at once, or one
// write (exclusive) lock.

#include <shared_mutex>

class QBReadWriteMutex {
public:
    // Holds a lock on the mutex from construction until destruction.
    class ScopeLock {
    public:
        // exclusive: the write lock; otherwise the read (shared) lock.
        ScopeLock(QBReadWriteMutex& mutex, bool exclusive);
        ~ScopeLock();
        ScopeLock(const ScopeLock&) = delete;
        ScopeLock& operator=(const ScopeLock&) = delete;

        bool isExclusive() const { return m_exclusive; }

    private:
        QBReadWriteMutex& m_mutex;
        bool m_exclusive;
    };

    QBReadWriteMutex() = default;
    QBReadWriteMutex(const QBReadWriteMutex&) = delete;
    QBReadWriteMutex& operator=(const QBReadWriteMutex&) = delete;

    // A heap scoped lock, released by deleting it: true takes the write lock, false the read lock.
    ScopeLock* createScopeLock(bool exclusive);

private:
    std::shared_mutex m_mutex;
};
