#pragma once

// The base of every project-file element. The engine saves its state by adding children and
// setting attributes on the element classes derived from it (the generated Cqmp* classes, see
// <tessaline/projectfile/CqmpElements.h>); the host walks the tree and serialises it.

#include <tessaline/Export.h>
#include <tessaline/projectfile/CxmlWriter.h>

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API CxmlElement {
public:
    using AttributePair = std::pair<std::wstring, std::wstring>;

    // The tag is copied; element classes pass their tag constant.
    explicit CxmlElement(const std::wstring& tag);
    CxmlElement(const CxmlElement&) = delete;
    CxmlElement& operator=(const CxmlElement&) = delete;

    // Frees the attribute pairs, then deletes every child, so deleting the document-level element
    // deletes its whole subtree.
    virtual ~CxmlElement();
    // False, unless a composite element class answers from its single children.
    virtual bool isEmpty() const;
    // Writes nothing here; element classes with attributes write them in field order.
    virtual void writeAttributes(CxmlWriter& writer) const;
    virtual bool hasText() const;
    // The text, unescaped.
    virtual void writeText(CxmlWriter& writer) const;
    // Appends a copy of text in which every run of blanks (space, tab, line feed) becomes one
    // separator and leading blanks are dropped. The separator is a space while the current line
    // of the copy is shorter than 80 characters, else a line feed; words are never split. Each
    // call starts a fresh line count.
    virtual void appendWrappedText(const std::wstring& text);

    // Appends text to the element's text; the text is never cleared.
    void appendText(const std::wstring& text);
    // Appends child to the children, which owns it from then on. A null pointer is ignored.
    void addChild(CxmlElement* child);
    // Appends one (name, value) pair for the host; the element classes never add pairs.
    void addAttributePair(const std::wstring& name, const std::wstring& value);

    // Read access for the host's traversal.
    const std::wstring& getTag() const { return m_tag; }
    const std::wstring& getText() const { return m_text; }
    // The children in the order in which they were added.
    const std::vector<std::unique_ptr<CxmlElement>>& getChildren() const { return m_children; }
    const std::vector<std::unique_ptr<AttributePair>>& getAttributePairs() const { return m_attributePairs; }

protected:
    // Makes room for one more child, so that the next adoptChild cannot fail.
    void reserveChild();
    // Appends a new child; if the list cannot grow, the child is freed and the failure propagates.
    void adoptChild(std::unique_ptr<CxmlElement> child);

private:
    std::wstring m_tag;
    std::vector<std::unique_ptr<AttributePair>> m_attributePairs;
    std::vector<std::unique_ptr<CxmlElement>> m_children;
    std::wstring m_text;
};

} // namespace Marvane::Tessaline::SDK::Engine
