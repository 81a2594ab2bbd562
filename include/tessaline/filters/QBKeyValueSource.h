#pragma once

// A provider of named values. Each getter answers true and fills the result when the key is
// present and its text converts to the asked type; otherwise it answers false and leaves the
// result alone. The order of the virtual operations is part of the interface.

#include <tessaline/Export.h>

#include <cstdint>
#include <string>

namespace Marvane::Orvalis::IO {

class TESSALINE_ENGINE_API QBKeyValueSource {
public:
    virtual ~QBKeyValueSource();
    // Whether the source holds nested groups; a flat source answers false.
    virtual bool hasGroups() const;
    virtual bool getInt32(const std::wstring& key, std::int32_t& value) const = 0;
    virtual bool getDouble(const std::wstring& key, double& value) const = 0;
    virtual bool getString(const std::wstring& key, std::wstring& value) const = 0;
    virtual bool getBool(const std::wstring& key, bool& value) const = 0;
    virtual bool getUInt64(const std::wstring& key, std::uint64_t& value) const = 0;

protected:
    QBKeyValueSource() = default;
    QBKeyValueSource(const QBKeyValueSource&) = default;
    QBKeyValueSource& operator=(const QBKeyValueSource&) = default;
};

} // namespace Marvane::Orvalis::IO
