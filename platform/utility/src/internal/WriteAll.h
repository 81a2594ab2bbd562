#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace utility_internal {

// Writes every byte to the descriptor, resuming after partial writes and interrupted calls.
inline bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t put = ::write(fd, data, size);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

} // namespace utility_internal
