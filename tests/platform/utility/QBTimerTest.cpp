/*
 * Checks elapsed time, its printed message and the epoch clock against real sleeps and the system
 * clock. Since timings vary from run to run, the tests use bounds and differences, and
 * isElapsedMessage checks the shape of a message instead of its number.
 */
#include <utility/QBThread.h>
#include <utility/QBTimer.h>
#include <utility/Time.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

// Lower bounds only: a sleep lasts at least as long as asked, however loaded the machine is.
TEST(QBTimer, MeasuresMillisecondsSinceStartAcrossASleep)
{
    QBTimer timer;
    timer.start();
    const double before = timer.getElapsedTimeInMilliSec();
    EXPECT_GE(before, 0.0);
    QBThread::sleep(20);
    const double after = timer.getElapsedTimeInMilliSec();
    EXPECT_GE(after - before, 20.0);
    EXPECT_LT(after, 60000.0); // milliseconds, not microseconds or nanoseconds
    // A second start begins again from zero, so the new reading falls below the earlier one, which
    // includes the sleep.
    timer.start();
    EXPECT_LT(timer.getElapsedTimeInMilliSec(), after);
}

// Whether text is prefix, " took ", a decimal number with three decimals, " ms" and suffix.
bool isElapsedMessage(const std::wstring& text, const std::wstring& prefix, const std::wstring& suffix)
{
    const std::wstring took = prefix + L" took ";
    const std::wstring end = L" ms" + suffix;
    // The 5 is the shortest number, such as "0.123". Testing the length first also keeps the
    // unsigned subtractions below from wrapping.
    if (text.size() < took.size() + end.size() + 5 || text.compare(0, took.size(), took) != 0 ||
        text.compare(text.size() - end.size(), end.size(), end) != 0) {
        return false;
    }
    const std::wstring number = text.substr(took.size(), text.size() - took.size() - end.size());
    const std::size_t point = number.find(L'.');
    // The point and three decimals make 4: in "12.345" the size is 6 and the point is at 2.
    if (point == std::wstring::npos || point == 0 || number.size() - point != 4) {
        return false;
    }
    // Only the first point is exempt, so a second point or a sign is refused.
    for (std::size_t i = 0; i < number.size(); ++i) {
        if (i != point && (number[i] < L'0' || number[i] > L'9')) {
            return false;
        }
    }
    return true;
}

TEST(QBTimer, PrintElapsedTimeKeepsTheTextAndItsLineEnd)
{
    QBTimer timer;
    const std::wstring prefix = L"DataFactoryDetailOption::DENSITY_POINT_AMOUNT_LIMITATION";
    // The line end goes in after the prefix but must come out after " ms".
    const std::wstring withLineEnd = timer.printElapsedTime(prefix + L"\n").wstring();
    EXPECT_TRUE(isElapsedMessage(withLineEnd, prefix, L"\n"))
        << std::string(withLineEnd.begin(), withLineEnd.end());
    EXPECT_TRUE(isElapsedMessage(timer.printElapsedTime(L"load").wstring(), L"load", L""));
    // Shows that the helper can refuse: a number without decimals isn't accepted.
    EXPECT_FALSE(isElapsedMessage(L"load took 12 ms", L"load", L""));
}

TEST(Time, MillisecondsSinceEpochAgreeWithTheSystemClock)
{
    const double reference = static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                     std::chrono::system_clock::now().time_since_epoch())
                                                     .count());
    const double now = Time::getTimeSinceEpochinMilliSec();
    EXPECT_NEAR(now, reference, 5000.0);
    EXPECT_GT(now, 1.7e12); // after 2023: milliseconds, not seconds
    // Long enough for a clock that counts whole milliseconds to advance.
    QBThread::sleep(2);
    EXPECT_GT(Time::getTimeSinceEpochinMilliSec(), now);
}

} // namespace
