/*
 * Keeps the same text in wide and UTF-8 form: each constructor here fills m_wide, reading null as
 * empty, and then syncUtf8 derives m_utf8 from it.
 */
#include <common/QBString.h>
#include <common/TextCodec.h>

QBString::QBString(const wchar_t* text) : m_wide(text ? text : L"")
{
    syncUtf8();
}

QBString::QBString(const std::wstring& text) : m_wide(text)
{
    syncUtf8();
}

QBString::QBString(std::wstring&& text) : m_wide(std::move(text))
{
    syncUtf8();
}

QBString::QBString(const char* text) : m_wide(TextCodec::wideFromUtf8(text ? text : ""))
{
    syncUtf8();
}

QBString::QBString(const std::string& text) : m_wide(TextCodec::wideFromUtf8(text))
{
    syncUtf8();
}

void QBString::syncUtf8()
{
    m_utf8 = TextCodec::utf8FromWide(m_wide);
}
