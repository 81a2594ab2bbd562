/*
 * Takes ownership of an operation and runs it immediately, ignoring null.
 */
#include <utility/Memory.h>

namespace Memory {

void delayedDelete(std::unique_ptr<IQBDeleteOperation> operation)
{
    if (operation) {
        operation->run();
    }
}

} // namespace Memory
