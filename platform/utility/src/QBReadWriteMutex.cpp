/*
 * Holds a shared or exclusive lock for the lifetime of a ScopeLock; createScopeLock answers one
 * that the caller must delete, while the mutex still exists.
 */
#include <utility/QBReadWriteMutex.h>

QBReadWriteMutex::ScopeLock::ScopeLock(QBReadWriteMutex& mutex, bool exclusive)
    : m_mutex(mutex), m_exclusive(exclusive)
{
    if (m_exclusive) {
        m_mutex.m_mutex.lock();
    } else {
        m_mutex.m_mutex.lock_shared();
    }
}

QBReadWriteMutex::ScopeLock::~ScopeLock()
{
    if (m_exclusive) {
        m_mutex.m_mutex.unlock();
    } else {
        m_mutex.m_mutex.unlock_shared();
    }
}

QBReadWriteMutex::ScopeLock* QBReadWriteMutex::createScopeLock(bool exclusive)
{
    return new ScopeLock(*this, exclusive);
}
