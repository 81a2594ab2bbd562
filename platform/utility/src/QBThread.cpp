/*
 * Blocks the calling thread for at least the given milliseconds.
 */
#include <utility/QBThread.h>

#include <chrono>
#include <thread>

namespace QBThread {

void sleep(unsigned long milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace QBThread
