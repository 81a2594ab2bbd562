/*
 * Takes the static analytics log through shutdown, initialisation, overflow and a second shutdown.
 * The log is shared by the whole process, so the test shuts it down first to start from a known
 * state. Actions are handed over as raw pointers that the log then owns, and takeActions both
 * returns and empties the list.
 */
#include <tessaline/filters/QBKeyValueEvent.h>

#include <analytics/QBAnalyticsLog.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using Marvane::Orvalis::Analytics::QBAnalyticsLog;
using Marvane::Orvalis::Logging::QBKeyValueEvent;

TEST(QBAnalyticsLog, RecordsOnlyWhileInitialisedAndKeepsABoundedList)
{
    QBAnalyticsLog::shutdown();
    EXPECT_FALSE(QBAnalyticsLog::isInitialized());
    // Handed over while not initialised: owned and released (ASan shows a leak otherwise).
    QBAnalyticsLog::addUnencryptedAction(new QBKeyValueEvent(L"before"));
    QBAnalyticsLog::addUnencryptedAction(nullptr);
    QBAnalyticsLog::initialize();
    EXPECT_TRUE(QBAnalyticsLog::isInitialized());
    EXPECT_TRUE(QBAnalyticsLog::takeActions().empty());

    // The names count from 0 to kMaxActions + 1. Dropping 0 and 1 leaves exactly kMaxActions
    // entries, with 2 in front.
    for (std::size_t i = 0; i < QBAnalyticsLog::kMaxActions + 2; ++i) {
        QBAnalyticsLog::addUnencryptedAction(new QBKeyValueEvent(std::to_wstring(i)));
    }
    const auto kept = QBAnalyticsLog::takeActions();
    ASSERT_EQ(kept.size(), QBAnalyticsLog::kMaxActions);
    EXPECT_EQ(kept.front()->getName(), L"2"); // the two oldest were dropped
    EXPECT_EQ(kept.back()->getName(), std::to_wstring(QBAnalyticsLog::kMaxActions + 1));
    EXPECT_TRUE(QBAnalyticsLog::takeActions().empty());

    QBAnalyticsLog::addUnencryptedAction(new QBKeyValueEvent(L"dropped at shutdown"));
    QBAnalyticsLog::shutdown();
    EXPECT_FALSE(QBAnalyticsLog::isInitialized());
    EXPECT_TRUE(QBAnalyticsLog::takeActions().empty());
}

} // namespace
