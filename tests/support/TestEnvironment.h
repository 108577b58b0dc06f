#pragma once

#include <QString>

namespace mivtest {

// Process-wide set-up of every test binary, made in main before any thread
// starts: HOME and the XDG folders point into a private temporary folder that
// is removed at the end, the time zone and locale are fixed.
//
// A run can also end by a signal (a time limit's SIGTERM, then SIGKILL),
// which runs no destructor. A guard process started here, in a session of
// its own, waits for this process to end however it ends; then it runs
// the clean-up commands the fixtures left registered (daemons that detached
// from the run, network namespaces) and removes the folder.
class TestEnvironment
{
public:
    TestEnvironment();
    ~TestEnvironment();
    TestEnvironment(const TestEnvironment&) = delete;
    TestEnvironment& operator=(const TestEnvironment&) = delete;

    static QString root();

    // A program and its arguments the guard runs if the process ends with
    // the clean-up still registered; the fixture that registered it
    // withdraws it once it cleaned up itself. Answers the registration.
    static QString cleanUpIfKilled(const QStringList& command);
    static void withdrawCleanUp(const QString& registration);
    // The same for a daemon that detached from the run (dbus-daemon
    // --fork): it is stopped with SIGTERM.
    static QString stopIfKilled(qint64 pid);

private:
    void startGuard();

    QString m_root;
};

} // namespace mivtest
