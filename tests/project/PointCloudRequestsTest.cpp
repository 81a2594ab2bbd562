#include "support/LogCapture.h"
#include "support/TestEngineState.h"
#include <tessaline/project/PointCloudRequests.h>
#include <tessaline/project/WorkerThread.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::GatedLoader;
using tessaline::test::LogCapture;
using tessaline::test::PassRecord;
using tessaline::test::TestEngineState;

TEST(PointCloudRequests, ConcurrencyAPassOverTheEmptyWorkingSetCompletesTheView)
{
    TestEngineState state;
    PointCloudRequests loader(&state);
    EXPECT_FALSE(loader.IsRunning());
    EXPECT_FALSE(loader.ViewComplete());
    // Join before any pass returns at once.
    loader.Join();

    for (int pass = 0; pass < 3; ++pass) {
        // One pass per Start; the finished thread of the previous pass is joined by the next Start
        // or by Join.
        ASSERT_TRUE(loader.Start()) << pass;
        if (pass == 1) {
            while (loader.IsRunning()) {
                std::this_thread::yield();
            }
        } else {
            loader.Join();
        }
        EXPECT_FALSE(loader.IsRunning()) << pass;
        EXPECT_TRUE(loader.ViewComplete()) << pass;
    }
    // Clear drops the completion until the next pass.
    loader.Clear();
    EXPECT_FALSE(loader.ViewComplete());
    ASSERT_TRUE(loader.Start());
    loader.Stop();
    EXPECT_TRUE(loader.ViewComplete());
}

TEST(PointCloudRequests, ConcurrencyStartWhileAPassRunsStartsNothing)
{
    TestEngineState state;
    PassRecord record;
    GatedLoader loader(&state, record, false);
    ASSERT_TRUE(loader.Start());
    // Start marks the loader running before its thread exists, so a second Start at once, before
    // the pass has even begun, already finds it running.
    EXPECT_TRUE(loader.IsRunning());
    EXPECT_FALSE(loader.Start());
    record.waitForStarted(1);
    EXPECT_FALSE(loader.Start());
    EXPECT_TRUE(loader.IsRunning());

    loader.openGate();
    loader.Join();
    EXPECT_FALSE(loader.IsRunning());
    EXPECT_EQ(record.started, 1);
    EXPECT_EQ(record.ended, 1);

    // The pass has ended: the next Start runs a new one.
    ASSERT_TRUE(loader.Start());
    loader.Join();
    EXPECT_EQ(record.started, 2);
}

TEST(PointCloudRequests, ConcurrencyClearStopsARunningPassAndStartClearsTheAbort)
{
    TestEngineState state;
    PassRecord record;
    GatedLoader loader(&state, record, true);
    ASSERT_TRUE(loader.Start());
    record.waitForStarted(1);
    EXPECT_FALSE(record.abortedAtBegin);

    // The pass leaves its gate only on the abort flag; Clear raises it and returns after the end.
    loader.Clear();
    EXPECT_EQ(record.ended, 1);
    EXPECT_FALSE(loader.IsRunning());
    EXPECT_FALSE(loader.ViewComplete());

    // The abort lasts until the next Start.
    loader.openGate();
    ASSERT_TRUE(loader.Start());
    loader.Join();
    EXPECT_FALSE(record.abortedAtBegin);
    EXPECT_TRUE(loader.ViewComplete());
}

// A pass that fails with an exception.
class ThrowingLoader : public PointCloudRequests {
public:
    using PointCloudRequests::PointCloudRequests;
    ~ThrowingLoader() override { Stop(); }

private:
    void doTask() override { throw std::runtime_error("no memory for the batch"); }
};

TEST(PointCloudRequests, ConcurrencyAnExceptionEndsThePassWithALogLine)
{
    TestEngineState state;
    LogCapture log;
    ThrowingLoader loader(&state);
    ASSERT_TRUE(loader.Start());
    loader.Join();
    EXPECT_FALSE(loader.IsRunning());
    EXPECT_EQ(
        log.count(L"Error --> WorkerThread::Run(): expected the pass to end normally, got the exception: "
                  L"no memory for the batch"),
        1u);
    // The loader stays usable.
    ASSERT_TRUE(loader.Start());
    loader.Join();
    EXPECT_EQ(
        log.count(L"Error --> WorkerThread::Run(): expected the pass to end normally, got the exception: "
                  L"no memory for the batch"),
        2u);
}

} // namespace
