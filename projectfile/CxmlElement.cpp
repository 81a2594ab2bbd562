#include <tessaline/projectfile/CxmlElement.h>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

// Wrapping treats only these as blanks; a carriage return is an ordinary character.
bool isWrapBlank(wchar_t c)
{
    return c == L' ' || c == L'\t' || c == L'\n';
}

constexpr int kWrapLineLength = 80;

} // namespace

CxmlElement::CxmlElement(const std::wstring& tag) : m_tag(tag)
{
}

CxmlElement::~CxmlElement()
{
    // Pairs first, then the children (each through its own destructor); the text, the lists and
    // the tag follow as members.
    m_attributePairs.clear();
    m_children.clear();
}

bool CxmlElement::isEmpty() const
{
    return false;
}

void CxmlElement::writeAttributes(CxmlWriter& /*writer*/) const
{
}

bool CxmlElement::hasText() const
{
    return !m_text.empty();
}

void CxmlElement::writeText(CxmlWriter& writer) const
{
    writeElementText(writer, m_text);
}

void CxmlElement::appendWrappedText(const std::wstring& text)
{
    std::wstring wrapped;
    wrapped.reserve(text.size());
    // Set at the start, so leading blanks are dropped as well as every blank of a run after its
    // first. The line length counts the characters appended since the last line feed.
    bool inBlankRun = true;
    int lineLength = 0;
    for (const wchar_t c : text) {
        if (isWrapBlank(c)) {
            if (inBlankRun) {
                continue;
            }
            inBlankRun = true;
            if (lineLength < kWrapLineLength) {
                wrapped.push_back(L' ');
                ++lineLength;
            } else {
                wrapped.push_back(L'\n');
                lineLength = 0;
            }
        } else {
            wrapped.push_back(c);
            ++lineLength;
            inBlankRun = false;
        }
    }
    appendText(wrapped);
}

void CxmlElement::appendText(const std::wstring& text)
{
    m_text += text;
}

void CxmlElement::addChild(CxmlElement* child)
{
    if (child == nullptr) {
        return;
    }
    adoptChild(std::unique_ptr<CxmlElement>(child));
}

void CxmlElement::addAttributePair(const std::wstring& name, const std::wstring& value)
{
    m_attributePairs.push_back(std::make_unique<AttributePair>(name, value));
}

void CxmlElement::reserveChild()
{
    if (m_children.size() == m_children.capacity()) {
        m_children.reserve(m_children.empty() ? 4 : 2 * m_children.size());
    }
}

void CxmlElement::adoptChild(std::unique_ptr<CxmlElement> child)
{
    m_children.push_back(std::move(child));
}

} // namespace Marvane::Tessaline::SDK::Engine
