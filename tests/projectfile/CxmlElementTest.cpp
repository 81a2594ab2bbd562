#include <tessaline/projectfile/CxmlElement.h>

#include "RecordingStream.h"
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::Insertions;
using tessaline::test::RecordingWriter;

std::wstring words(int count)
{
    std::wstring text;
    for (int i = 0; i < count; ++i) {
        text += i == 0 ? L"w" : L" w";
    }
    return text;
}

struct WrapCase {
    std::wstring input;
    std::wstring text;
};

TEST(CxmlElement, WrappedTextCollapsesBlankRunsAndBreaksAfterEightyCharacters)
{
    // Of 81 one-letter words the 41st ends at column 81, so its blank becomes the only line feed.
    std::wstring wrapped81 = words(41) + L"\n" + words(40);
    const std::vector<WrapCase> cases = {
        {L"   a  b", L"a b"},
        {L"a\r\nb", L"a\r b"},
        {L"\t\n a\t\tb \n", L"a b "},
        {L"", L""},
        {L"   ", L""},
        {words(81), wrapped81},
        {words(40), words(40)},
        // The blank after column 79 is still a space, the blank after column 80 a line feed.
        {std::wstring(79, L'x') + L" y", std::wstring(79, L'x') + L" y"},
        {std::wstring(80, L'x') + L" y", std::wstring(80, L'x') + L"\ny"},
        // One unbroken word is never split, however long.
        {std::wstring(200, L'x') + L" y", std::wstring(200, L'x') + L"\ny"},
    };
    for (const auto& c : cases) {
        CxmlElement element(L"Text");
        element.appendWrappedText(c.input);
        EXPECT_EQ(element.getText(), c.text) << testing::PrintToString(c.input);
    }
}

TEST(CxmlElement, WrappingStartsAFreshLineCountAtEveryCall)
{
    CxmlElement element(L"Text");
    element.appendWrappedText(words(40));
    element.appendWrappedText(L" " + words(40));
    // The second call begins at column 0 again: its leading blank is dropped and no line feed
    // appears, although the text now holds 158 characters on one line.
    EXPECT_EQ(element.getText(), words(40) + words(40));
}

TEST(CxmlElement, TextAppendsAndIsWrittenUnescaped)
{
    CxmlElement element(L"Note");
    EXPECT_FALSE(element.hasText());
    element.appendText(L"x");
    element.appendText(L"&y<");
    EXPECT_TRUE(element.hasText());
    EXPECT_EQ(element.getText(), L"x&y<");

    RecordingWriter recording;
    element.writeText(recording.writer);
    EXPECT_EQ(recording.stream.insertions, Insertions{std::wstring(L"x&y<")});
}

TEST(CxmlElement, BaseIsNotEmptyAndWritesNoAttributes)
{
    CxmlElement element(L"Plain");
    element.addAttributePair(L"Host", L"pair");
    RecordingWriter recording;
    element.writeAttributes(recording.writer);
    EXPECT_TRUE(recording.stream.insertions.empty());
    EXPECT_FALSE(element.isEmpty());
    EXPECT_EQ(element.getTag(), L"Plain");
    ASSERT_EQ(element.getAttributePairs().size(), 1u);
    EXPECT_EQ(*element.getAttributePairs()[0], CxmlElement::AttributePair(L"Host", L"pair"));
}

// Counts its live instances, so a test sees which elements a deletion reached.
class CountedElement : public CxmlElement {
public:
    explicit CountedElement(int& live) : CxmlElement(L"Counted"), m_live(live) { ++m_live; }
    ~CountedElement() override { --m_live; }

private:
    int& m_live;
};

TEST(CxmlElement, AddChildKeepsCallOrderIgnoresNullAndDeletingTheRootFreesTheSubtree)
{
    int live = 0;
    auto root = std::make_unique<CountedElement>(live);
    auto* first = new CountedElement(live);
    auto* second = new CountedElement(live);
    root->addChild(first);
    root->addChild(nullptr);
    root->addChild(second);
    second->addChild(new CountedElement(live));
    EXPECT_EQ(live, 4);

    ASSERT_EQ(root->getChildren().size(), 2u);
    EXPECT_EQ(root->getChildren()[0].get(), first);
    EXPECT_EQ(root->getChildren()[1].get(), second);
    EXPECT_EQ(second->getChildren().size(), 1u);

    root.reset();
    EXPECT_EQ(live, 0);
}

} // namespace
