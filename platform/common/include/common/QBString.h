#pragma once

// Wide-character text of the common library, used for log messages and file paths. It keeps the
// wide text and its UTF-8 form side by side, so both accessors are cheap and const-safe to call
// from several threads.

#include <compare>
#include <string>
#include <string_view>

class QBString {
public:
    QBString() = default;
    QBString(const wchar_t* text);
    QBString(const std::wstring& text);
    QBString(std::wstring&& text);
    // Narrow text is UTF-8 (invalid bytes are kept as Latin-1 characters).
    QBString(const char* text);
    QBString(const std::string& text);

    QBString(const QBString&) = default;
    QBString(QBString&&) noexcept = default;
    QBString& operator=(const QBString&) = default;
    QBString& operator=(QBString&&) noexcept = default;

    const wchar_t* w_str() const { return m_wide.c_str(); }
    // The text as UTF-8.
    const char* c_str() const { return m_utf8.c_str(); }
    const std::wstring& wstring() const { return m_wide; }
    const std::string& utf8() const { return m_utf8; }
    std::size_t length() const { return m_wide.size(); }
    bool empty() const { return m_wide.empty(); }

    // Equality and a total order on the wide characters.
    bool operator==(const QBString& other) const { return m_wide == other.m_wide; }
    bool operator<(const QBString& other) const { return m_wide < other.m_wide; }
    std::strong_ordering operator<=>(const QBString& other) const { return m_wide <=> other.m_wide; }

private:
    void syncUtf8();

    std::wstring m_wide;
    std::string m_utf8;
};
