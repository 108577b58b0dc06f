#pragma once

#include <QString>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace mivtest {

// A real named pipe (mkfifo) for tests of code that must never wait on one.
// Code that opens it for reading anyway waits until someone opens it for
// writing; so that such a fault fails its test instead of hanging the run,
// the pipe is opened and closed from the writing end when it goes, or after
// `release` if the test is stuck before that, which lets every reader go.
class NamedPipe
{
public:
    explicit NamedPipe(const QString& path, std::chrono::seconds release = std::chrono::seconds(60));
    ~NamedPipe();
    NamedPipe(const NamedPipe&) = delete;
    NamedPipe& operator=(const NamedPipe&) = delete;

    bool isValid() const { return m_valid; }
    QString path() const { return m_path; }
    // Whether a reader had to be let go by the timer: the code under test
    // waited on the pipe.
    bool releasedByTimer() const;

private:
    void letReadersGo();

    const QString m_path;
    bool m_valid = false;
    mutable std::mutex m_lock;
    std::condition_variable m_ending;
    bool m_ended = false;
    bool m_timerFired = false;
    std::thread m_timer;
};

} // namespace mivtest
