#include <common/TextCodec.h>
#include <utility/StandardError.h>

#include "internal/WriteAll.h"
#include <unistd.h>

#include <mutex>

namespace StandardError {

namespace {

// Guards the standard error descriptor, so each call's bytes stay together. Taken last: nothing
// is locked while it is held. Never destroyed, so messages written while the process exits are
// still safe.
std::mutex& outputMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

} // namespace

void writeUtf8(std::string_view text)
{
    const std::lock_guard<std::mutex> lock(outputMutex());
    utility_internal::writeAll(STDERR_FILENO, text.data(), text.size());
}

void writeWide(std::wstring_view text)
{
    writeUtf8(TextCodec::utf8FromWide(text));
}

} // namespace StandardError
