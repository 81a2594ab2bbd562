#pragma once

// A receiver of named values: an event writes its entries into one, and a key/value event is one
// itself. The order of the virtual operations is part of the interface.

#include <tessaline/Export.h>

#include <cstdint>
#include <string>

namespace Marvane::Orvalis::IO {

class TESSALINE_ENGINE_API QBKeyValueSink {
public:
    virtual ~QBKeyValueSink();
    // Marks the start of a group of values; a flat sink ignores it.
    virtual void beginGroup();
    virtual void setInt32(const std::wstring& key, std::int32_t value) = 0;
    virtual void setDouble(const std::wstring& key, double value) = 0;
    virtual void setString(const std::wstring& key, const std::wstring& value) = 0;
    virtual void setBool(const std::wstring& key, bool value) = 0;
    virtual void setUInt64(const std::wstring& key, std::uint64_t value) = 0;
    // Marks the end of a group of values; a flat sink ignores it.
    virtual void endGroup();

protected:
    QBKeyValueSink() = default;
    QBKeyValueSink(const QBKeyValueSink&) = default;
    QBKeyValueSink& operator=(const QBKeyValueSink&) = default;
};

} // namespace Marvane::Orvalis::IO
