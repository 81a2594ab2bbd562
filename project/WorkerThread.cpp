#include <tessaline/project/WorkerThread.h>

#include <common/TextCodec.h>
#include <utility/QBLog.h>

#include <exception>
#include <string>
#include <system_error>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

void logError(const std::wstring& text, const char* what)
{
    QBLog::getLogFile()->addMessage(text + TextCodec::wideFromUtf8(what != nullptr ? what : ""), true);
}

} // namespace

WorkerThread::WorkerThread() = default;

WorkerThread::~WorkerThread()
{
    m_stopRequested = true;
    Join();
}

bool WorkerThread::Start()
{
    m_stopRequested = false;
    // Taking the running mark first makes Start the one place that decides whether a pass may
    // begin: a concurrent waiter sees "running" from here on, and a second Start fails here.
    bool expected = false;
    if (!m_running.compare_exchange_strong(expected, true)) {
        return false;
    }
    // The previous pass has ended (it cleared the mark), so this join returns at once.
    Join();
    try {
        m_thread = std::thread(&WorkerThread::Run, this);
    } catch (const std::system_error& error) {
        m_running = false;
        logError(L"Error --> WorkerThread::Start(): expected a new thread, got the error: ", error.what());
        return false;
    }
    return true;
}

void WorkerThread::Run(WorkerThread* worker)
{
    try {
        worker->doTask();
    } catch (const std::exception& error) {
        logError(L"Error --> WorkerThread::Run(): expected the pass to end normally, got the exception: ",
                 error.what());
    } catch (...) {
        QBLog::getLogFile()->addMessage(
            L"Error --> WorkerThread::Run(): expected the pass to end normally, got an unknown exception",
            true);
    }
    worker->m_running = false;
}

void WorkerThread::Stop()
{
    m_stopRequested = true;
    Join();
}

bool WorkerThread::IsRunning() const
{
    return m_running;
}

void WorkerThread::Join()
{
    if (!m_thread.joinable()) {
        return;
    }
    try {
        m_thread.join();
    } catch (const std::system_error& error) {
        // Only a pass that joins its own thread gets here: it cannot wait for its own end, and
        // the host's next Join or Start reaps the thread.
        logError(L"Error --> WorkerThread::Join(): expected a call from outside the pass, got the error: ",
                 error.what());
    }
}

} // namespace Marvane::Tessaline::SDK::Engine
