/*
 * Runs the multi-rename dialog's controller without a window and prints its rows. The arguments
 * are gathered first, then each path becomes an item, and the controller gets its settings only
 * once its folder listings have come in. With --apply the rename runs before the rows are printed,
 * so they show the state after it. The controller reports through signals, so each stage is a call
 * followed by a local event loop that ends on the matching signal.
 */
#include "RenameCommand.h"

#include "mivo-fsop/ToolOutput.h"

#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "app/filetools/MivMultiRenameWindowController.h"
#include "platform/Path.h"
#include "platform/PathString.h"

#include <QEventLoop>

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace probe {

namespace {

int usage()
{
    std::fputs("usage: mivo-probe rename [--name P] [--ext P] [--start T] [--step T] [--width N] [--case C]\n"
               "                         [--find X] [--replace Y] [--regex] [--apply] PATH...\n",
               stderr);
    return 2;
}

QString text(const char* argument) { return plat::Path::fromNative(QByteArray(argument)); }

// A relative path is joined to the working directory. If that directory cannot be had, the path is
// returned as given.
QString absolute(const char* argument)
{
    const QString path = text(argument);
    if (path.startsWith(QLatin1Char('/')))
        return path;
    char buffer[PATH_MAX];
    return ::getcwd(buffer, sizeof buffer)
               ? plat::PathString::appendingPathComponent(plat::Path::fromNative(QByteArray(buffer)), path)
               : path;
}

// A record whose fields are names: written as their bytes.
void printRow(const MivMultiRenameData& row)
{
    QByteArray line = plat::Path::toNative(row.oldName());
    line += '\t';
    line += plat::Path::toNative(row.nameNew());
    line += row.changed() ? "\t1\n" : "\t0\n";
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

// Turns the loop until the signal came.
template <class Signal>
void waitFor(MivMultiRenameWindowController* dialog, Signal signal)
{
    // The connection is made here, after the caller has started the work, so the signal has to be
    // emitted from the event loop. One emitted before this point would not end the loop.
    QEventLoop loop;
    QObject::connect(dialog, signal, &loop, &QEventLoop::quit);
    loop.exec();
}

bool readNumber(const char* argument, qint64* value)
{
    bool ok = false;
    *value = QByteArray(argument).toLongLong(&ok);
    return ok;
}

} // namespace

// Reading starts at argv[2] and argv[1] is not looked at, so the caller must already have matched
// the command name.
int renameCommand(int argc, char** argv)
{
    QString name = QStringLiteral("[N]");
    QString ext = QStringLiteral("[E]");
    QString start = QStringLiteral("1");
    QString step = QStringLiteral("1");
    qint64 width = 1;
    qint64 changeCase = 0;
    QString find;
    QString replace;
    bool regex = false;
    bool apply = false;
    QStringList paths;
    for (int i = 2; i < argc; ++i) {
        const char* option = argv[i];
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(option, "--regex") == 0) {
            regex = true;
        } else if (std::strcmp(option, "--apply") == 0) {
            apply = true;
        } else if (std::strncmp(option, "--", 2) == 0) {
            // Each option other than --regex and --apply takes the next argument whatever it looks
            // like: "--name --apply" sets the name pattern to "--apply". A path that itself begins
            // with "--" has to be written as "./--x".
            if (!hasValue)
                return usage();
            const char* value = argv[++i];
            if (std::strcmp(option, "--name") == 0)
                name = text(value);
            else if (std::strcmp(option, "--ext") == 0)
                ext = text(value);
            else if (std::strcmp(option, "--start") == 0)
                start = text(value);
            else if (std::strcmp(option, "--step") == 0)
                step = text(value);
            else if (std::strcmp(option, "--find") == 0)
                find = text(value);
            else if (std::strcmp(option, "--replace") == 0)
                replace = text(value);
            else if (std::strcmp(option, "--width") == 0) {
                // The width is cast to quint64 further down, where -1 would turn into
                // 18446744073709551615, so negative numbers are turned away here.
                if (!readNumber(value, &width) || width < 0)
                    return usage();
            } else if (std::strcmp(option, "--case") == 0) {
                if (!readNumber(value, &changeCase))
                    return usage();
            } else {
                return usage();
            }
        } else {
            paths.append(absolute(option));
        }
    }
    if (paths.isEmpty())
        return usage();

    QList<MivFileDataPtr> items;
    for (const QString& path : paths) {
        struct stat status
        {};
        // lstat does not follow links, so a link whose target is gone still counts as present and
        // can be renamed. The first path that fails ends the command before the dialog is made.
        if (::lstat(plat::Path::toNative(path).constData(), &status) != 0)
            return fsop::fail(QStringLiteral("no such file or folder: %1").arg(path));
        const MivFileDataPtr item = MivFileDataManager::makeFreshInstanceForURL(plat::Path::toFileQUrl(path), true);
        if (!item)
            return fsop::fail(QStringLiteral("no item for %1").arg(path));
        items.append(item);
    }

    // The dialog without its window: its rows, its folder listings, its run.
    MivMultiRenameWindowController dialog(items);
    dialog.reinitData();
    waitFor(&dialog, &MivMultiRenameWindowController::occupiedNamesLoaded);
    // Kept as a lambda because the same settings are applied twice when a refresh follows the
    // rename. It captures by reference, and the parsed values do not change after this point.
    const auto configure = [&] {
        dialog.setCounterStart(start);
        dialog.setCounterInterval(step);
        dialog.setCounterWidth(quint64(width));
        dialog.setChangeCase(changeCase);
        dialog.setReplacedPattern(find);
        dialog.setReplacingPattern(replace);
        dialog.setReplaceRegExp(regex);
        dialog.setNamePattern(name);
        dialog.setExtPattern(ext);
    };
    configure();
    if (apply) {
        // Asked before the run starts, since the answer decides whether a second round of folder
        // listings is awaited. If so, the settings are applied again before the rows are read; if
        // not, the rows are printed as the rename left them.
        const bool stays = dialog.withRefresh();
        dialog.doRename();
        waitFor(&dialog, &MivMultiRenameWindowController::renameFinished);
        if (stays) {
            waitFor(&dialog, &MivMultiRenameWindowController::occupiedNamesLoaded);
            configure();
        }
    }
    for (const MivMultiRenameData& row : dialog.records())
        printRow(row);
    return 0;
}

} // namespace probe
