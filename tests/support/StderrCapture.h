#pragma once

#include <string>

namespace tessaline::test {

// Sends the standard error descriptor to a private temporary file from construction until
// release() or destruction, then puts it back; text() answers the bytes written meanwhile. For
// tests of messages that go to standard error rather than to the shared log.
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Restores standard error; later calls do nothing.
    void release();
    // Everything written to standard error since construction (up to release()).
    std::string text() const;

private:
    int m_savedFd = -1;
    int m_captureFd = -1;
};

} // namespace tessaline::test
