#pragma once

// Constructs a record by default-initialisation (as `Record record;` does) in storage first
// filled with a non-zero byte pattern, and hands it to a check. A field that its constructor
// leaves unset then shows the pattern instead of the value it should start with.

#include <cstddef>
#include <new>

namespace tessaline::test {

template <typename Record, typename Check>
void withFreshRecord(Check check)
{
    alignas(Record) unsigned char storage[sizeof(Record)];
    // Volatile stores: the compiler may not drop them as dead before the constructor runs.
    volatile unsigned char* bytes = storage;
    for (std::size_t i = 0; i < sizeof(Record); ++i) {
        bytes[i] = 0xA5;
    }
    Record* record = new (storage) Record;
    check(static_cast<const Record&>(*record));
    record->~Record();
}

} // namespace tessaline::test
