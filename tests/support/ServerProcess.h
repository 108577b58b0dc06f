#pragma once

#include "platform/Process.h"

#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace mivtest {

// A server a fixture runs for its tests (sshd, an FTP or web server, a
// fake). It is stopped when the fixture stops it or goes, and, should the
// run be killed first (a time limit's SIGKILL runs no destructor), by the
// test environment's guard: otherwise a server outlives the run that
// started it, holding its port and its folder.
class ServerProcess
{
public:
    ServerProcess(QString program, QStringList arguments);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // For the input, output and process group before the start.
    plat::Process& process() { return m_process; }

    bool start(plat::Error* error = nullptr);
    bool isRunning() const { return m_process.isRunning(); }
    pid_t pid() const { return m_process.pid(); }

    // SIGTERM, and SIGKILL when the server has not ended within five
    // seconds; waits until it is reaped.
    void stop();
    // SIGKILL at once, for a test of a server that vanishes.
    void kill();

private:
    void end(int firstSignal);

    plat::Process m_process;
    QString m_registration;
};

} // namespace mivtest
