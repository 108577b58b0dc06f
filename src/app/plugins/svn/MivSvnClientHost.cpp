/*
 * Runs child processes for client plug-ins on top of plat::Process. start() finds the program,
 * configures the process and hands it to a ProcessChild, which owns it from then on; the caller
 * waits, reads output and gets the exit code through that object. Each child leads its own process
 * group, which terminate() signals to reach what the child started as well.
 */
#include "app/plugins/svn/MivSvnClientHost.h"

#include "platform/NoDestructor.h"
#include "platform/Process.h"

#include <QCoreApplication>

#include <csignal>

namespace {

// How long a cancelled child has to end after SIGTERM before SIGKILL.
constexpr auto kTerminateGrace = std::chrono::seconds(2);

class ProcessChild : public IMivSvnClientHost::Child
{
public:
    explicit ProcessChild(std::unique_ptr<plat::Process> process)
        : m_process(std::move(process))
    {
    }

    // Can block the thread that drops the object: up to two seconds after SIGTERM, then until the
    // killed child is gone.
    ~ProcessChild() override
    {
        // A child nobody waits for any more is not left running.
        if (m_process->isRunning())
            terminate();
    }

    bool waitForExit(int milliseconds) override
    {
        return m_process->waitForExit(plat::WaitClock::now() + std::chrono::milliseconds(milliseconds));
    }
    QByteArray readAllOutput() override { return m_process->readAllOutput(); }
    QByteArray readAllError() override { return m_process->readAllError(); }
    int exitCode() const override
    {
        return m_process->terminationReason() == plat::Process::TerminationReason::Exit ? m_process->exitStatus() : -1;
    }
    void terminate() override
    {
        m_process->signalGroup(SIGTERM);
        if (!m_process->waitForExit(plat::WaitClock::now() + kTerminateGrace)) {
            // SIGKILL cannot be caught or ignored, so the wait after it needs no deadline.
            m_process->signalGroup(SIGKILL);
            m_process->waitForExit();
        }
    }

private:
    std::unique_ptr<plat::Process> m_process;
};

} // namespace

MivSvnClientHost* MivSvnClientHost::shared()
{
    // Plug-ins keep the host for the life of the process.
    static plat::NoDestructor<MivSvnClientHost> host;
    return host.get();
}

std::unique_ptr<IMivSvnClientHost::Child> MivSvnClientHost::start(const QString& program, const QStringList& arguments,
                                                                  const QByteArray& input, QString* error)
{
    // Looked up before the process is made, so a missing program gets a message with its name.
    const QString executable = plat::Process::findExecutable(program);
    if (executable.isEmpty()) {
        if (error)
            *error = QCoreApplication::translate("MivSvnClientHost", "The program \u201C%1\u201D was not found")
                         .arg(program);
        return nullptr;
    }
    auto process = std::make_unique<plat::Process>(executable, arguments);
    process->setOutputMode(plat::Process::OutputMode::Separate);
    // Without a group of its own, the child could not be signalled together with its descendants
    // and apart from this program.
    process->setOwnProcessGroup(true);
    if (!input.isEmpty())
        process->setInputData(input);
    plat::Error startError;
    if (!process->start(&startError)) {
        if (error)
            *error = startError.localizedDescription();
        return nullptr;
    }
    return std::make_unique<ProcessChild>(std::move(process));
}
