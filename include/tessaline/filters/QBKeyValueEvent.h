#pragma once

// A named loggable record of key/value entries kept in insertion order. Values are stored as
// text: numbers and bools are converted with the classic locale whatever the process locale,
// doubles in their shortest text that reads back to the same value. A key is a path whose
// separator is the full stop; keys without one are top-level entries. Setting a key again
// replaces its value in place.

#include <tessaline/Export.h>
#include <tessaline/filters/QBKeyValueSink.h>
#include <tessaline/filters/QBKeyValueSource.h>
#include <tessaline/filters/QBLoggableEvent.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Marvane::Orvalis::Logging {

class TESSALINE_ENGINE_API QBKeyValueEvent : public QBLoggableEvent,
                                             public IO::QBKeyValueSink,
                                             public IO::QBKeyValueSource {
public:
    explicit QBKeyValueEvent(const std::wstring& name);
    ~QBKeyValueEvent() override;

    std::wstring getName() const override;
    // The keys of the entries in insertion order (the time stamp and thread id are not entries).
    std::vector<std::wstring> getKeys() const override;
    // Every entry in order through the sink's text setter.
    void writeValues(IO::QBKeyValueSink& sink) const override;

    void setInt32(const std::wstring& key, std::int32_t value) override;
    void setDouble(const std::wstring& key, double value) override;
    void setString(const std::wstring& key, const std::wstring& value) override;
    void setBool(const std::wstring& key, bool value) override;
    void setUInt64(const std::wstring& key, std::uint64_t value) override;

    bool getInt32(const std::wstring& key, std::int32_t& value) const override;
    bool getDouble(const std::wstring& key, double& value) const override;
    bool getString(const std::wstring& key, std::wstring& value) const override;
    bool getBool(const std::wstring& key, bool& value) const override;
    bool getUInt64(const std::wstring& key, std::uint64_t& value) const override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace Marvane::Orvalis::Logging
