#include "support/ServerProcess.h"

#include "support/TestEnvironment.h"

#include <csignal>

#include <chrono>

namespace mivtest {

ServerProcess::ServerProcess(QString program, QStringList arguments)
    : m_process(std::move(program), std::move(arguments))
{
}

ServerProcess::~ServerProcess() { stop(); }

bool ServerProcess::start(plat::Error* error)
{
    if (!m_process.start(error))
        return false;
    m_registration = TestEnvironment::stopIfKilled(m_process.pid());
    return true;
}

void ServerProcess::stop() { end(SIGTERM); }

void ServerProcess::kill() { end(SIGKILL); }

void ServerProcess::end(int firstSignal)
{
    if (m_process.isRunning()) {
        ::kill(m_process.pid(), firstSignal);
        if (!m_process.waitForExit(plat::WaitClock::now() + std::chrono::seconds(5))) {
            ::kill(m_process.pid(), SIGKILL);
            m_process.waitForExit();
        }
    }
    // Withdrawn only once the server is reaped: its pid may then go to
    // another process, which the guard must not signal.
    TestEnvironment::withdrawCleanUp(m_registration);
    m_registration.clear();
}

} // namespace mivtest
