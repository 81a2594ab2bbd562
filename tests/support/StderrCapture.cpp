/*
 * Swaps standard error's descriptor for a nameless temporary file with dup2 and reads that file
 * back through a separate descriptor.
 */
#include "support/StderrCapture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace tessaline::test {

StderrCapture::StderrCapture()
{
    const std::string pattern = (std::filesystem::temp_directory_path() / "tessaline-stderr-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    m_captureFd = mkstemp(name.data());
    if (m_captureFd < 0) {
        throw std::runtime_error("StderrCapture: mkstemp failed");
    }
    // The open descriptors keep the file alive without its name, so nothing stays on disk once
    // they close.
    unlink(name.data());
    std::fflush(stderr);
    m_savedFd = dup(STDERR_FILENO);
    if (m_savedFd < 0 || dup2(m_captureFd, STDERR_FILENO) < 0) {
        throw std::runtime_error("StderrCapture: cannot redirect standard error");
    }
}

StderrCapture::~StderrCapture()
{
    release();
    if (m_captureFd >= 0) {
        close(m_captureFd);
    }
}

void StderrCapture::release()
{
    if (m_savedFd >= 0) {
        // Text still buffered belongs to the capture, so it must go out before the switch back.
        std::fflush(stderr);
        dup2(m_savedFd, STDERR_FILENO);
        close(m_savedFd);
        m_savedFd = -1;
    }
}

std::string StderrCapture::text() const
{
    std::string out;
    char buffer[4096];
    off_t offset = 0;
    for (;;) {
        // The duplicated descriptors share one file position; pread leaves it alone, so reading
        // midway doesn't move where standard error writes next.
        const ssize_t got = pread(m_captureFd, buffer, sizeof buffer, offset);
        if (got <= 0) {
            break;
        }
        out.append(buffer, static_cast<std::size_t>(got));
        offset += got;
    }
    return out;
}

} // namespace tessaline::test
