/*
 * Reads and sets the desktop's default folder handler by running xdg-mime and waiting for it.
 * currentHandler and setHandler both go through runXdgMime, which logs a failure and answers a
 * null string; enable and disable decide from the current handler whether anything has to be set.
 * The one piece of shared state is the program path, kept under a lock.
 */
#include "app/preferences/MivFolderViewerRole.h"

#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/Mutex.h"
#include "platform/Process.h"

#include <QStringList>

const QString MivFolderViewerRole::kDesktopEntry = QStringLiteral("mivo.desktop");

namespace {

const QString kFolderType = QStringLiteral("inode/directory");

plat::Mutex g_programLock;
QString g_program MIV_GUARDED_BY(g_programLock);

QString program()
{
    {
        // The lock covers only the copy of the path; the search along PATH runs after it is
        // released.
        plat::MutexLock lock(g_programLock);
        if (!g_program.isEmpty())
            return g_program;
    }
    return plat::Process::findInPath(QStringLiteral("xdg-mime"));
}

// Runs xdg-mime with the arguments and answers its standard output; null
// when it could not be run or failed.
QString runXdgMime(const QStringList& arguments)
{
    const QString executable = program();
    if (executable.isNull()) {
        MIV_LOG_WARN(QStringLiteral("xdg-mime is not installed: the folder handler is not changed"));
        return QString();
    }
    plat::Process process(executable, arguments);
    process.setOutputMode(plat::Process::OutputMode::Separate);
    plat::Error error;
    if (!process.start(&error)) {
        MIV_LOG_WARN(QStringLiteral("Cannot run xdg-mime: %1").arg(error.localizedDescription()));
        return QString();
    }
    // The output is drained before the wait: a child that fills its pipe would block, and waiting
    // first would then never end.
    const QByteArray output = process.readAllOutput();
    process.waitForExit();
    if (process.exitStatus() != 0) {
        MIV_LOG_WARN(QStringLiteral("xdg-mime %1 failed with status %2")
                         .arg(arguments.join(QLatin1Char(' ')))
                         .arg(process.exitStatus()));
        return QString();
    }
    return QString::fromUtf8(output);
}

} // namespace

void MivFolderViewerRole::setProgram(const QString& path)
{
    plat::MutexLock lock(g_programLock);
    g_program = path;
}

QString MivFolderViewerRole::currentHandler()
{
    // Trimmed because the output ends in a line break, which would defeat the comparison with
    // kDesktopEntry.
    return runXdgMime({QStringLiteral("query"), QStringLiteral("default"), kFolderType}).trimmed();
}

bool MivFolderViewerRole::setHandler(const QString& desktopEntry)
{
    return !runXdgMime({QStringLiteral("default"), desktopEntry, kFolderType}).isNull();
}

QString MivFolderViewerRole::enable(const QString& remembered)
{
    const QString before = currentHandler();
    // When the role is already held, the old memory is kept. Remembering the current handler would
    // store this program's own entry, and disable would then hand the role back to itself.
    if (before == kDesktopEntry)
        return remembered;
    setHandler(kDesktopEntry);
    return before;
}

void MivFolderViewerRole::disable(const QString& remembered)
{
    // If another program has taken the role since, that choice is left alone.
    if (currentHandler() != kDesktopEntry)
        return;
    if (remembered.isEmpty()) {
        MIV_LOG_INFO(QStringLiteral("No folder handler was set before this program: the folder role stays"));
        return;
    }
    setHandler(remembered);
}
