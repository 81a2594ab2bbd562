#include <tessaline/filters/QBKeyValueEvent.h>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/stream_translator.hpp>

#include <array>
#include <charconv>
#include <locale>
#include <sstream>
#include <string>
#include <type_traits>

namespace Marvane::Orvalis::Logging {

namespace pt = boost::property_tree;

struct QBKeyValueEvent::Impl {
    std::wstring name;
    pt::wptree tree;
};

namespace {

template <typename T>
using ClassicTranslator =
    pt::stream_translator<wchar_t, std::char_traits<wchar_t>, std::allocator<wchar_t>, T>;

template <typename T>
void putClassic(pt::wptree& tree, const std::wstring& key, const T& value)
{
    try {
        tree.put(pt::wptree::path_type(key, L'.'), value, ClassicTranslator<T>(std::locale::classic()));
    } catch (...) {
        // An unusable path (an empty segment) or a failed conversion: the entry is not stored.
    }
}

// The entry's text read back as the classic-locale stream translator reads it (the whole text must
// convert). A text entry is its text as stored: the stream would stop at the first blank. The
// translator's own optional result is not used: GCC's maybe-uninitialized check misfires on it
// in optimised builds.
template <typename T>
bool getClassic(const pt::wptree& tree, const std::wstring& key, T& value)
{
    try {
        const auto child = tree.get_child_optional(pt::wptree::path_type(key, L'.'));
        if (!child) {
            return false;
        }
        if constexpr (std::is_same_v<T, std::wstring>) {
            value = child->data();
            return true;
        } else {
            std::wistringstream stream(child->data());
            stream.imbue(std::locale::classic());
            T read{};
            pt::customize_stream<wchar_t, std::char_traits<wchar_t>, T>::extract(stream, read);
            if (stream.fail() || stream.bad() || stream.get() != std::char_traits<wchar_t>::eof()) {
                return false;
            }
            value = read;
            return true;
        }
    } catch (...) {
        return false;
    }
}

// The shortest text that reads back to the same double, independent of any locale.
std::wstring shortestText(double value)
{
    std::array<char, 64> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    if (error != std::errc()) {
        return std::wstring();
    }
    return std::wstring(buffer.data(), end);
}

} // namespace

QBKeyValueEvent::QBKeyValueEvent(const std::wstring& name) : m_impl(std::make_unique<Impl>())
{
    m_impl->name = name;
}

QBKeyValueEvent::~QBKeyValueEvent() = default;

std::wstring QBKeyValueEvent::getName() const
{
    return m_impl->name;
}

std::vector<std::wstring> QBKeyValueEvent::getKeys() const
{
    std::vector<std::wstring> keys;
    keys.reserve(m_impl->tree.size());
    for (const auto& entry : m_impl->tree) {
        keys.push_back(entry.first);
    }
    return keys;
}

void QBKeyValueEvent::writeValues(IO::QBKeyValueSink& sink) const
{
    for (const auto& entry : m_impl->tree) {
        sink.setString(entry.first, entry.second.data());
    }
}

void QBKeyValueEvent::setInt32(const std::wstring& key, std::int32_t value)
{
    putClassic(m_impl->tree, key, value);
}

void QBKeyValueEvent::setDouble(const std::wstring& key, double value)
{
    putClassic(m_impl->tree, key, shortestText(value));
}

void QBKeyValueEvent::setString(const std::wstring& key, const std::wstring& value)
{
    putClassic(m_impl->tree, key, value);
}

void QBKeyValueEvent::setBool(const std::wstring& key, bool value)
{
    putClassic(m_impl->tree, key, value);
}

void QBKeyValueEvent::setUInt64(const std::wstring& key, std::uint64_t value)
{
    putClassic(m_impl->tree, key, value);
}

bool QBKeyValueEvent::getInt32(const std::wstring& key, std::int32_t& value) const
{
    return getClassic(m_impl->tree, key, value);
}

bool QBKeyValueEvent::getDouble(const std::wstring& key, double& value) const
{
    return getClassic(m_impl->tree, key, value);
}

bool QBKeyValueEvent::getString(const std::wstring& key, std::wstring& value) const
{
    return getClassic(m_impl->tree, key, value);
}

bool QBKeyValueEvent::getBool(const std::wstring& key, bool& value) const
{
    return getClassic(m_impl->tree, key, value);
}

bool QBKeyValueEvent::getUInt64(const std::wstring& key, std::uint64_t& value) const
{
    // The stream reads "-1" as the largest value; a negative text is not an unsigned number.
    std::wstring text;
    if (!getClassic(m_impl->tree, key, text) || text.find(L'-') != std::wstring::npos) {
        return false;
    }
    return getClassic(m_impl->tree, key, value);
}

} // namespace Marvane::Orvalis::Logging
