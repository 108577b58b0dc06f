#include "support/VirtualDisplay.h"

#include "support/ServerProcess.h"
#include "support/WaitUntil.h"

#include <QFile>

#include <chrono>

namespace mivtest {

namespace {

// Generous: the server starts in well under a second, but tests load every
// core.
constexpr std::chrono::seconds kStartLimit(60);

} // namespace

std::unique_ptr<VirtualDisplay> VirtualDisplay::start(const QString& folder, QString* why)
{
    const QString numberFile = folder + QStringLiteral("/display-number");
    QFile::remove(numberFile);
    std::unique_ptr<VirtualDisplay> display(new VirtualDisplay);
    // Xvfb writes the number of the display it took to a descriptor once it
    // accepts connections; the shell opens that descriptor on a file and
    // becomes the server, so the process is the server itself.
    display->m_process = std::make_unique<ServerProcess>(
        QStringLiteral("/bin/sh"),
        QStringList{QStringLiteral("-c"),
                    QStringLiteral("exec /usr/bin/Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 3>\"$0\""),
                    numberFile});
    display->m_process->process().setOutputMode(plat::Process::OutputMode::Discard);
    plat::Error error;
    if (!display->m_process->start(&error)) {
        *why = QStringLiteral("Xvfb did not start: %1").arg(error.description());
        return nullptr;
    }
    QByteArray number;
    const bool named = waitUntil(
        [&] {
            QFile file(numberFile);
            if (file.open(QIODevice::ReadOnly))
                number = file.readAll();
            return number.endsWith('\n') || !display->m_process->isRunning();
        },
        kStartLimit);
    if (!named || !number.endsWith('\n')) {
        *why = QStringLiteral("Xvfb named no display (is the xvfb package installed?)");
        return nullptr;
    }
    display->m_name = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
    return display;
}

VirtualDisplay::~VirtualDisplay() { kill(); }

void VirtualDisplay::kill()
{
    if (m_process)
        m_process->kill();
}

} // namespace mivtest
