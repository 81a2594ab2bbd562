#pragma once

// The process's one shared log. Every layer adds its status and error messages here; the log keeps
// them in call order across threads and hands each one, in that order, to its outputs:
//
// - standard error (on by default): each message as one UTF-8 line; a message whose flag is set is
//   preceded by its UTC time ("2026-12-27T15:48:00.123Z "). A single line end at the end of a text
//   is not doubled.
// - a log file, only when a host names one (setOutputFile): the same lines, appended. Nothing is
//   written to disk unless a host asks for it.
// - observers (addObserver): callbacks that receive every message as it is added; the tests'
//   log capture and hosts that forward the log use them.
//
// The log lives in the shared utility library, so every library of the process reaches the same
// one. It is never destroyed, so messages added while the process exits are still safe.

#include <common/QBString.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QBLog {
public:
    // One message as the outputs receive it. sequence counts every message of the process from 0,
    // in the order the log took them.
    struct Message {
        std::uint64_t sequence = 0;
        std::wstring text;
        bool flag = false;
    };
    using Observer = std::function<void(const Message&)>;
    using ObserverId = std::uint64_t;

    // The shared log.
    static QBLog* getLogFile();

    // Appends text as one message. The flag asks for a time stamp in the written line; the text
    // itself reaches every output unchanged.
    void addMessage(const QBString& text, bool flag);

    // Standard error output on (default) or off.
    void setStandardErrorOutput(bool enabled);
    bool getStandardErrorOutput() const;

    // Appends the lines to the file at path (UTF-8, created with mode 0600 when missing); an empty
    // path stops file output. False when the file cannot be opened (file output then stays off).
    bool setOutputFile(const std::wstring& path);

    // Registers a callback that receives every later message, in order, on the thread that added
    // it, while the log's lock is held: an observer must not add messages itself (such a message
    // is written to standard error only). Answers an id for removeObserver.
    ObserverId addObserver(Observer observer);
    void removeObserver(ObserverId id);

    QBLog(const QBLog&) = delete;
    QBLog& operator=(const QBLog&) = delete;

private:
    QBLog();
    ~QBLog();

    struct State;
    std::unique_ptr<State> m_state;
};
