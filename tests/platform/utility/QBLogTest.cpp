/*
 * Sends messages to the one process-wide QBLog and reads them back through a capture, through
 * standard error or from a log file. Because the log is shared, a setting changed in one test
 * stays for the next unless it is put back, which QuietLog does. LogCapture holds what was added
 * during its lifetime, and StderrCapture is released before its text is read. The last test lets
 * several threads write at once and checks the order, first within each thread and then across
 * them.
 */
#include "support/LogCapture.h"
#include "support/StderrCapture.h"
#include "support/TempDir.h"

#include <utility/QBDebug.h>
#include <utility/QBLog.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using tessaline::test::LogCapture;
using tessaline::test::StderrCapture;

// getline makes no extra entry after a final line end, so text of two ended lines gives two
// entries and the line count can stand for the message count.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Whether text has the shape: '#' stands for one digit, every other character for itself.
bool matchesShape(const std::string& text, const std::string& shape)
{
    // Both strings are indexed together below, so their lengths must agree: "7-a" fits "#-a",
    // "17-a" does not.
    if (text.size() != shape.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool ok = shape[i] == '#' ? (text[i] >= '0' && text[i] <= '9') : text[i] == shape[i];
        if (!ok) {
            return false;
        }
    }
    return true;
}

// Turns the log's standard error output off for a test and back on afterwards.
class QuietLog {
public:
    // Remembers the setting before changing it, so the destructor restores what was there, also
    // when a failed ASSERT leaves the test early.
    QuietLog() : m_was(QBLog::getLogFile()->getStandardErrorOutput())
    {
        QBLog::getLogFile()->setStandardErrorOutput(false);
    }
    ~QuietLog() { QBLog::getLogFile()->setStandardErrorOutput(m_was); }

private:
    bool m_was;
};

TEST(QBLog, CaptureReadsBackExactTextsAndFlagsInCallOrder)
{
    QBLog* log = QBLog::getLogFile();
    ASSERT_EQ(log, QBLog::getLogFile());
    log->addMessage(L"before the capture", true);

    // Tabs, a trailing line end and a character beyond the basic plane must come back unaltered.
    std::vector<std::wstring> expected = {
        L"==========Initializing World==========",
        L"\t*Initialize SceneGraph \t\t [ OK ]",
        L"Error --> ekViewport::initialize() Cannot Create Deferred Render Target",
        L"Fail to re-create octree\n",
        L"Gr\u00f6\u00dfe \u20ac \U0001F600",
    };
    {
        LogCapture capture;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            log->addMessage(expected[i], i % 2 == 0);
        }
        const auto messages = capture.messages();
        ASSERT_EQ(messages.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(messages[i].text, expected[i]);
            EXPECT_EQ(messages[i].flag, i % 2 == 0);
            if (i > 0) {
                // No other thread of this test writes here, so the sequence numbers must rise by
                // exactly 1.
                EXPECT_EQ(messages[i].sequence, messages[i - 1].sequence + 1);
            }
        }
        EXPECT_EQ(capture.texts(), expected);
        EXPECT_FALSE(capture.contains(L"before the capture"));
        EXPECT_EQ(capture.count(L"Fail to re-create octree\n"), 1u);
        capture.clear();
        EXPECT_TRUE(capture.texts().empty());
    }
    LogCapture later;
    log->addMessage(L"after", true);
    EXPECT_EQ(later.texts(), std::vector<std::wstring>{L"after"});
}

TEST(QBLog, WritesUtf8LinesToStandardErrorAndToAFileOnlyWhenOneIsSet)
{
    tessaline::test::TempDir dir;
    const std::wstring logPath = dir.file("engine.log").wstring();
    QBLog* log = QBLog::getLogFile();
    StderrCapture stderrCapture;
    log->setStandardErrorOutput(true);
    log->addMessage(L"no file yet", false);
    ASSERT_TRUE(log->setOutputFile(logPath));
    log->addMessage(L"plain \u00e9", false);
    log->addMessage(L"ends with its own line end\n", false);
    log->addMessage(L"stamped", true);
    // An empty path closes the file and counts as success. Of the five messages only the middle
    // three reach the file, while standard error gets all five.
    ASSERT_TRUE(log->setOutputFile(L""));
    log->addMessage(L"file closed", false);
    stderrCapture.release();

    std::ifstream in(dir.file("engine.log"), std::ios::binary);
    const std::string fileText((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto fileLines = linesOf(fileText);
    ASSERT_EQ(fileLines.size(), 3u) << fileText;
    EXPECT_EQ(fileLines[0], "plain \xC3\xA9");
    // A message with its own line end gets no second one, or a blank line would make four lines.
    EXPECT_EQ(fileLines[1], "ends with its own line end");
    // The time is not known beforehand, so only its layout is compared. The second argument of
    // addMessage, true for this message, is what adds it.
    EXPECT_TRUE(matchesShape(fileLines[2], "####-##-##T##:##:##.###Z stamped")) << fileLines[2];

    const auto errLines = linesOf(stderrCapture.text());
    ASSERT_EQ(errLines.size(), 5u) << stderrCapture.text();
    EXPECT_EQ(errLines[0], "no file yet");
    EXPECT_EQ(errLines[1], "plain \xC3\xA9");
    EXPECT_EQ(errLines[4], "file closed");

    EXPECT_FALSE(log->setOutputFile(dir.file("no/such/folder.log").wstring()));
}

TEST(QBLog, StandardErrorOutputCanBeSwitchedOff)
{
    StderrCapture stderrCapture;
    {
        QuietLog quiet;
        QBLog::getLogFile()->addMessage(L"silent", true);
    }
    // quiet has put the earlier setting back by now. The exact comparison below also shows that
    // "silent" did not arrive.
    QBLog::getLogFile()->addMessage(L"heard", false);
    stderrCapture.release();
    EXPECT_EQ(stderrCapture.text(), "heard\n");
}

TEST(QBLog, AMessageAddedByAnObserverGoesToStandardErrorWithoutDeadlock)
{
    QBLog* log = QBLog::getLogFile();
    LogCapture capture;
    // The observer calls back into the log while "outer" is still being delivered, where a plain
    // mutex held during delivery would block. The inner message is not passed on to the observers,
    // so capture holds "outer" alone.
    const auto id = log->addObserver([log](const QBLog::Message& message) {
        if (message.text == L"outer") {
            log->addMessage(L"inner", false);
        }
    });
    StderrCapture stderrCapture;
    log->addMessage(L"outer", false);
    stderrCapture.release();
    log->removeObserver(id);
    EXPECT_EQ(capture.texts(), std::vector<std::wstring>{L"outer"});
    EXPECT_NE(stderrCapture.text().find("inner\n"), std::string::npos);
}

TEST(QBLog, DebugOutputFormatsIntoTheSharedLogWithoutTimeStamp)
{
    QuietLog quiet;
    LogCapture capture;
    const char* shaderLog = "0:3(12): error: '%s' undeclared";
    qbdebug("%s", shaderLog); // outside text goes in as an argument, never as the format
    qbdebug("%d programs, %.2f ms", 20, 1.5);
    const auto messages = capture.messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, L"0:3(12): error: '%s' undeclared");
    EXPECT_EQ(messages[1].text, L"20 programs, 1.50 ms");
    EXPECT_FALSE(messages[0].flag);
}

TEST(QBLogConcurrency, KeepsCallOrderAcrossEightWritingThreads)
{
    QuietLog quiet;
    LogCapture capture;
    constexpr int kThreads = 8;
    constexpr int kPerThread = 2000;

    // Free-running writers: every message arrives whole and each thread's messages keep its order.
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([t] {
            for (int i = 0; i < kPerThread; ++i) {
                QBLog::getLogFile()->addMessage(
                    L"thread " + std::to_wstring(t) + L" message " + std::to_wstring(i), true);
            }
        });
    }
    for (auto& writer : writers) {
        writer.join();
    }
    const auto messages = capture.messages();
    ASSERT_EQ(messages.size(), static_cast<std::size_t>(kThreads * kPerThread));
    std::map<int, int> nextOfThread;
    for (std::size_t k = 0; k < messages.size(); ++k) {
        if (k > 0) {
            ASSERT_GT(messages[k].sequence, messages[k - 1].sequence);
        }
        int t = -1;
        int i = -1;
        // Parsing finds the thread and the index; rebuilding the text then catches leftovers that
        // swscanf would accept, such as extra characters at the end.
        ASSERT_EQ(std::swscanf(messages[k].text.c_str(), L"thread %d message %d", &t, &i), 2) << k;
        ASSERT_EQ(messages[k].text, L"thread " + std::to_wstring(t) + L" message " + std::to_wstring(i));
        // A missing map entry starts at 0, so each thread must begin with message 0 and go on
        // without gap or repeat, however the threads interleave.
        ASSERT_EQ(i, nextOfThread[t]) << "thread " << t << " out of order";
        nextOfThread[t] = i + 1;
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(nextOfThread[t], kPerThread);
    }

    // Calls that are ordered between threads (by a turn counter under a mutex) reach the log in
    // that order.
    capture.clear();
    std::mutex turnMutex;
    int turn = 0;
    constexpr int kTurns = 4000;
    std::vector<std::thread> ordered;
    for (int t = 0; t < kThreads; ++t) {
        ordered.emplace_back([&] {
            for (;;) {
                // The lock covers reading turn, adding the message and the increment. Released
                // before addMessage, it would let another thread log turn 8 ahead of turn 7. Once
                // turn is 4,000, each thread returns on its next pass.
                const std::lock_guard<std::mutex> lock(turnMutex);
                if (turn == kTurns) {
                    return;
                }
                QBLog::getLogFile()->addMessage(L"turn " + std::to_wstring(turn), false);
                ++turn;
            }
        });
    }
    for (auto& thread : ordered) {
        thread.join();
    }
    const auto texts = capture.texts();
    ASSERT_EQ(texts.size(), static_cast<std::size_t>(kTurns));
    for (int k = 0; k < kTurns; ++k) {
        ASSERT_EQ(texts[static_cast<std::size_t>(k)], L"turn " + std::to_wstring(k));
    }
}

} // namespace
