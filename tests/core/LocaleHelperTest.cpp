#include "support/CommaLocale.h"
#include <tessaline/core/LocaleHelper.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <locale>
#include <memory>
#include <sstream>
#include <string>

namespace {

using Marvane::Tessaline::SDK::Engine::LocaleHelper;

// 3.25 as a new string stream writes it (the global C++ locale) and as printf writes it (the C
// runtime's locale).
std::string streamed()
{
    std::ostringstream out;
    out << 3.25;
    return out.str();
}

std::string printed()
{
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", 3.25);
    return text;
}

void resetToClassic()
{
    std::locale::global(std::locale::classic());
    std::setlocale(LC_ALL, "C");
}

TEST(LocaleHelper, UnderTheClassicLocaleNothingChanges)
{
    resetToClassic();
    {
        LocaleHelper guard;
        EXPECT_FALSE(guard.changedLocale());
        EXPECT_EQ(std::locale().name(), "C");
        EXPECT_EQ(streamed(), "3.25");
    }
    EXPECT_EQ(std::locale().name(), "C");
    EXPECT_EQ(std::string(std::setlocale(LC_ALL, nullptr)), "C");
}

class LocaleHelperWithCommaLocale : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string whyMissing;
        const auto comma = tessaline::test::commaDecimalLocale(whyMissing);
        if (!comma) {
            GTEST_SKIP() << whyMissing;
        }
        m_comma = *comma;
        std::locale::global(m_comma);
        ASSERT_EQ(streamed(), "3,25");
        ASSERT_EQ(printed(), "3,25");
    }
    void TearDown() override { resetToClassic(); }

    std::locale m_comma;
};

TEST_F(LocaleHelperWithCommaLocale, SwitchesNewStreamsAndTheRuntimeToClassicAndRestores)
{
    {
        LocaleHelper guard;
        EXPECT_TRUE(guard.changedLocale());
        EXPECT_EQ(std::locale().name(), "C");
        EXPECT_EQ(streamed(), "3.25");
        EXPECT_EQ(printed(), "3.25");
    }
    EXPECT_EQ(std::locale().name(), m_comma.name());
    EXPECT_EQ(streamed(), "3,25");
    EXPECT_EQ(printed(), "3,25");
}

TEST_F(LocaleHelperWithCommaLocale, NestedGuardsAndCopiesRestore)
{
    {
        LocaleHelper outer;
        {
            LocaleHelper inner; // finds "C" in force
            EXPECT_FALSE(inner.changedLocale());
        }
        EXPECT_EQ(streamed(), "3.25"); // the inner guard restored nothing
    }
    EXPECT_EQ(streamed(), "3,25");

    // A copy keeps the saved locale and the flag: destroyed on its own, it restores too.
    auto original = std::make_unique<LocaleHelper>();
    auto copy = std::make_unique<LocaleHelper>(*original);
    EXPECT_TRUE(copy->changedLocale());
    original.reset();
    EXPECT_EQ(streamed(), "3,25");
    std::locale::global(std::locale::classic());
    copy.reset();
    EXPECT_EQ(streamed(), "3,25");
    EXPECT_EQ(printed(), "3,25");

    // Assignment copies both members the same way.
    resetToClassic();
    LocaleHelper unchanged;
    EXPECT_FALSE(unchanged.changedLocale());
    std::locale::global(m_comma);
    {
        LocaleHelper changing;
        unchanged = changing;
    }
    std::locale::global(std::locale::classic());
    {
        LocaleHelper assigned(unchanged);
        EXPECT_TRUE(assigned.changedLocale());
    }
    EXPECT_EQ(streamed(), "3,25");
}

// A facet of a host's own; adding it to a named locale gives a locale without a name.
struct HostFacet : std::locale::facet {
    static std::locale::id id;
};
std::locale::id HostFacet::id;

// A global locale without a name does not set the C runtime's locale when it is made global
// again, so the guard restores the runtime's on its own.
TEST_F(LocaleHelperWithCommaLocale, RestoresTheRuntimeLocaleUnderAnUnnamedGlobalLocale)
{
    std::locale::global(std::locale(m_comma, new HostFacet));
    ASSERT_EQ(std::locale().name(), "*");
    {
        LocaleHelper guard;
        EXPECT_TRUE(guard.changedLocale());
        EXPECT_EQ(printed(), "3.25");
    }
    EXPECT_EQ(printed(), "3,25");
    EXPECT_EQ(streamed(), "3,25");
}

} // namespace
