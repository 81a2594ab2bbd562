/*
 * Puts values into a key-value event through typed setters and takes them out again, either as
 * texts through a sink or through typed getters that answer whether the text converts. The tests
 * pin down the order of entries, the exact texts, and that a failed read leaves the caller's
 * variable alone. fill gives them a common set of six entries, and RecordingSink reports a failure
 * when an event calls a setter other than setString. The last test changes the process-wide
 * locale, so it has to put the old one back before its checks.
 */
#include <tessaline/filters/QBKeyValueEvent.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cwctype>
#include <limits>
#include <locale>
#include <string>
#include <vector>

namespace {

using Marvane::Orvalis::IO::QBKeyValueSink;
using Marvane::Orvalis::Logging::QBKeyValueEvent;

// Collects what an event writes, in order.
class RecordingSink : public QBKeyValueSink {
public:
    std::vector<std::pair<std::wstring, std::wstring>> texts;
    // An event hands its values over as finished texts whatever type they were set with, so a call
    // of a typed setter is a failure in itself.
    void setInt32(const std::wstring&, std::int32_t) override { ADD_FAILURE() << "integer setter"; }
    void setDouble(const std::wstring&, double) override { ADD_FAILURE() << "double setter"; }
    void setString(const std::wstring& key, const std::wstring& value) override
    {
        texts.emplace_back(key, value);
    }
    void setBool(const std::wstring&, bool) override { ADD_FAILURE() << "bool setter"; }
    void setUInt64(const std::wstring&, std::uint64_t) override { ADD_FAILURE() << "unsigned setter"; }
};

// "YYYY-MM-DDTHH:MM:SS" with an optional fraction of one to six digits. (Checked by hand: GCC 12
// misreports <regex> as reading uninitialised state in the sanitizer build.)
bool isIsoExtended(const std::wstring& text)
{
    const std::wstring shape = L"####-##-##T##:##:##";
    if (text.size() < shape.size()) {
        return false;
    }
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const bool digit = std::iswdigit(static_cast<std::wint_t>(text[i])) != 0;
        // A # in the shape asks for a digit; a character other than # must match exactly.
        if (shape[i] == L'#' ? !digit : text[i] != shape[i]) {
            return false;
        }
    }
    const std::wstring fraction = text.substr(shape.size());
    if (fraction.empty()) {
        return true;
    }
    // The size counts the point as well, so one to six digits mean a size of 2 to 7.
    if (fraction[0] != L'.' || fraction.size() < 2 || fraction.size() > 7) {
        return false;
    }
    for (std::size_t i = 1; i < fraction.size(); ++i) {
        if (std::iswdigit(static_cast<std::wint_t>(fraction[i])) == 0) {
            return false;
        }
    }
    return true;
}

// The values are picked for their edge cases: a negative integer, the largest unsigned 64-bit
// number, and 0.1 + 0.2, which needs 17 significant digits to read back as the same double.
void fill(QBKeyValueEvent& event)
{
    event.setString(L"project key", L"abc");
    event.setInt32(L"region index", -7);
    event.setDouble(L"mean", 3.25);
    event.setBool(L"flag", true);
    event.setUInt64(L"big", std::numeric_limits<std::uint64_t>::max());
    event.setDouble(L"third", 0.1 + 0.2);
}

TEST(QBKeyValueEvent, KeepsEntriesInInsertionOrderAndReplacesInPlace)
{
    QBKeyValueEvent event(L"DA.QB.Selection");
    EXPECT_EQ(event.getName(), L"DA.QB.Selection");
    fill(event);
    // Setting an existing key again replaces -7 by 12 but keeps the key in second place instead of
    // moving it to the end.
    event.setInt32(L"region index", 12);
    const std::vector<std::wstring> expected = {L"project key", L"region index", L"mean",
                                                L"flag",        L"big",          L"third"};
    EXPECT_EQ(event.getKeys(), expected);

    RecordingSink sink;
    event.writeValues(sink);
    const std::vector<std::pair<std::wstring, std::wstring>> texts = {
        {L"project key", L"abc"}, {L"region index", L"12"},          {L"mean", L"3.25"},
        {L"flag", L"true"},       {L"big", L"18446744073709551615"}, {L"third", L"0.30000000000000004"},
    };
    EXPECT_EQ(sink.texts, texts);
}

TEST(QBKeyValueEvent, TypedGettersAnswerPresentAbsentAndWrongType)
{
    QBKeyValueEvent event(L"e");
    fill(event);
    std::int32_t i = 0;
    double d = 0.0;
    std::wstring s;
    bool b = false;
    std::uint64_t u = 0;
    EXPECT_TRUE(event.getInt32(L"region index", i));
    EXPECT_EQ(i, -7);
    EXPECT_TRUE(event.getDouble(L"mean", d));
    EXPECT_EQ(d, 3.25);
    EXPECT_TRUE(event.getDouble(L"third", d));
    // Compared without a tolerance: the stored text must give back the very same double, not one
    // close to it.
    EXPECT_EQ(d, 0.1 + 0.2);
    EXPECT_TRUE(event.getString(L"project key", s));
    EXPECT_EQ(s, L"abc");
    // A text reads back as stored, blanks included (a stream read would stop at the first).
    event.setString(L"name", L" two words ");
    EXPECT_TRUE(event.getString(L"name", s));
    EXPECT_EQ(s, L" two words ");
    EXPECT_TRUE(event.getBool(L"flag", b));
    EXPECT_TRUE(b);
    EXPECT_TRUE(event.getUInt64(L"big", u));
    EXPECT_EQ(u, std::numeric_limits<std::uint64_t>::max());

    // Absent keys and texts that do not convert leave the result alone.
    i = 99;
    EXPECT_FALSE(event.getInt32(L"missing", i));
    EXPECT_FALSE(event.getInt32(L"project key", i));
    // The stored text 3.25 must be refused as a whole, not read as 3 up to the point. The next
    // line does the same for a number too large for 32 bits.
    EXPECT_FALSE(event.getInt32(L"mean", i));
    EXPECT_FALSE(event.getInt32(L"big", i));
    EXPECT_EQ(i, 99);
    d = 5.0;
    EXPECT_FALSE(event.getDouble(L"project key", d));
    EXPECT_EQ(d, 5.0);
    b = false;
    EXPECT_FALSE(event.getBool(L"project key", b));
    EXPECT_FALSE(b);
    u = 1;
    // The stored text is -7. It has to fail rather than wrap round to a huge unsigned number.
    EXPECT_FALSE(event.getUInt64(L"region index", u));
    EXPECT_FALSE(event.getUInt64(L"missing", u));
    EXPECT_EQ(u, 1U);
    EXPECT_FALSE(event.getString(L"missing", s));
    EXPECT_FALSE(event.hasGroups());
}

TEST(QBKeyValueEvent, TimeStampIsIsoExtendedUtcAndThreadIdZero)
{
    QBKeyValueEvent event(L"e");
    // The checker itself is tried first, on a blank in place of the T and on a fraction of seven
    // digits, so that its later yes means something.
    EXPECT_FALSE(isIsoExtended(L"2026-12-28 06:00:00"));
    EXPECT_FALSE(isIsoExtended(L"2026-12-28T06:00:00.1234567"));
    EXPECT_TRUE(isIsoExtended(event.getTimeStamp()))
        << std::string(event.getTimeStamp().begin(), event.getTimeStamp().end());
    EXPECT_EQ(event.getThreadId(), L"0");
    // The base part's keys and values are not entries of the tree.
    EXPECT_TRUE(event.getKeys().empty());
    RecordingSink sink;
    // The qualified name bypasses the virtual call, so the base class's own version runs and
    // writes its two entries.
    event.Marvane::Orvalis::Logging::QBLoggableEvent::writeValues(sink);
    ASSERT_EQ(sink.texts.size(), 2U);
    EXPECT_EQ(sink.texts[0].first, L"timestamp");
    EXPECT_EQ(sink.texts[0].second, event.getTimeStamp());
    EXPECT_EQ(sink.texts[1], (std::pair<std::wstring, std::wstring>{L"threadId", L"0"}));
    const std::vector<std::wstring> baseKeys = {L"timestamp", L"threadId"};
    EXPECT_EQ(event.Marvane::Orvalis::Logging::QBLoggableEvent::getKeys(), baseKeys);
}

// A process locale with a comma decimal and digit grouping changes nothing in the texts.
TEST(QBKeyValueEvent, TextsIgnoreTheProcessLocale)
{
    QBKeyValueEvent plain(L"e");
    fill(plain);
    RecordingSink expected;
    plain.writeValues(expected);

    // The reference texts are already written at this point. global returns the locale it
    // replaces, which is kept for restoring at the end.
    const std::locale previous = std::locale::global(std::locale::classic());
    std::locale comma;
    bool haveComma = false;
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "C.UTF-8"}) {
        try {
            // The constructor throws std::runtime_error for a name the system does not know, so
            // the loop moves on to the next one.
            comma = std::locale(name);
            haveComma = std::use_facet<std::numpunct<wchar_t>>(comma).decimal_point() == L',';
        } catch (const std::runtime_error&) {
            continue;
        }
        if (haveComma) {
            break;
        }
    }
    if (!haveComma) {
        // No system locale with a comma: one made of the classic locale and a comma facet.
        struct CommaPunct : std::numpunct<wchar_t> {
            wchar_t do_decimal_point() const override { return L','; }
            wchar_t do_thousands_sep() const override { return L'.'; }
            std::string do_grouping() const override { return "\3"; }
        };
        // The locale takes over the facet and deletes it with its last copy, so there is no delete
        // to add.
        comma = std::locale(std::locale::classic(), new CommaPunct);
    }
    std::locale::global(comma);
    QBKeyValueEvent local(L"e");
    fill(local);
    RecordingSink got;
    local.writeValues(got);
    double d = 0.0;
    // Reading happens while the comma locale is still in force, so parsing is covered as well as
    // writing. The old locale returns before the checks.
    const bool read = local.getDouble(L"mean", d);
    std::locale::global(previous);

    EXPECT_EQ(got.texts, expected.texts);
    EXPECT_TRUE(read);
    EXPECT_EQ(d, 3.25);
}

} // namespace
