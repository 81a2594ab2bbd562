#pragma once

#include <utility/IQBDeleteOperation.h>

#include <memory>

namespace Memory {

// Takes over a delete operation and runs it. Here it runs at once, on the calling thread: the
// memory comes back immediately, the order of deletions stays the caller's, and no thread is left
// holding objects when the process ends. A null operation is ignored.
void delayedDelete(std::unique_ptr<IQBDeleteOperation> operation);

} // namespace Memory
