#pragma once

// Deletions handed to Memory::delayedDelete: an operation owns what it deletes and deletes it
// when run; one that is destroyed without having run deletes it then.

#include <utility>

class IQBDeleteOperation {
public:
    virtual ~IQBDeleteOperation() = default;
    // Deletes what the operation owns; running it again does nothing.
    virtual void run() = 0;
};

// Owns one object.
template <typename T>
class QBGenericDeleteOperation : public IQBDeleteOperation {
public:
    explicit QBGenericDeleteOperation(T* object) : m_object(object) {}
    ~QBGenericDeleteOperation() override { run(); }
    QBGenericDeleteOperation(const QBGenericDeleteOperation&) = delete;
    QBGenericDeleteOperation& operator=(const QBGenericDeleteOperation&) = delete;

    void run() override
    {
        delete m_object;
        m_object = nullptr;
    }

private:
    T* m_object;
};

// Owns every pointer of a container of pointers (a std::array or std::vector of T*); null entries
// are skipped.
template <typename Container>
class QBPtrContainerDeleteOperation : public IQBDeleteOperation {
public:
    explicit QBPtrContainerDeleteOperation(Container pointers) : m_pointers(std::move(pointers)) {}
    ~QBPtrContainerDeleteOperation() override { run(); }
    QBPtrContainerDeleteOperation(const QBPtrContainerDeleteOperation&) = delete;
    QBPtrContainerDeleteOperation& operator=(const QBPtrContainerDeleteOperation&) = delete;

    void run() override
    {
        for (auto& pointer : m_pointers) {
            delete pointer;
            pointer = nullptr;
        }
    }

private:
    Container m_pointers;
};
