#pragma once

// Thread helpers of the utility library. Threads themselves are std::thread.

namespace QBThread {

// Suspends the calling thread for at least that many milliseconds.
void sleep(unsigned long milliseconds);

} // namespace QBThread
