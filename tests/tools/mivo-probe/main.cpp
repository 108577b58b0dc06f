// mivo-probe: runs the program's engines from a shell, without a window,
// and prints what they answer as tab-separated records, for trying them by
// hand and for scripts. Not shipped. It runs on the offscreen platform and
// takes HOME and the XDG folders from the environment, so a script points
// it at a settings folder of its own.
//
//   mivo-probe encoding FILE  the text viewer's reading of a file
//                             (EncodingCommands.h).
//   mivo-probe rename ...     the multi-rename preview and run
//                             (RenameCommand.h).
//   mivo-probe vcs-status --git|--svn PATH
//                             the version-control badge kind of a file or
//                             folder (VcsCommands.h).
//   mivo-probe [--test-format] archive-key KEY
//   mivo-probe [--test-format] archive-ls KEY_OR_PATH [--hidden]
//                             archive path keys and archive listings
//                             (ArchiveCommands.h).
//   mivo-probe archive-open PATH --navigate|--open
//   mivo-probe archive-extract ARCHIVE DEST
//   mivo-probe archive-add [--hold-after-first] ARCHIVE PATH...
//                             entering, unpacking and packing (one
//                             operation each; ArchiveCommands.h); the
//                             add may stop for good, for a test that
//                             kills it halfway.
//   mivo-probe syntax FILE    the viewer's syntax colours of a file, and
//   mivo-probe find-text FILE its find in text (SyntaxCommands.h).
//   mivo-probe colorrule --def TEXT [--attrs TEXT] NAME [PERMTEXT]
//                             whether a colouring rule colours a name
//                             (ColorRuleCommands.h).
//   mivo-probe split ... / combine PART
//                             split and combine (SplitCommands.h).
//   mivo-probe diff LEFT RIGHT
//                             the compare window's aligned texts
//                             (DiffCommands.h).
//   mivo-probe diff LEFT RIGHT  the compare window's aligned texts
//                             (DiffCommands.h).
//   mivo-probe search ...     the find-files search (SearchCommand.h).
//   mivo-probe saved-search FILE
//                             the folder of a saved search's results
//                             (SavedSearchCommand.h).
//   mivo-probe view FILE ...  the viewer and editor window (ViewCommands.h).
//   mivo-probe checksum / sumfile / verify ...
//                             the checksum window (ChecksumCommands.h).
//   mivo-probe tool ...       the process a user tool would start, and
//                             starting it (ToolCommand.h).
//
// Exits 0 when the engine ran (whatever it answered), 1 when it could not
// run (an unreadable file), 2 on usage errors. An alert the engine shows
// prints "alert<TAB>MESSAGE" and is answered No or Cancel.
#include "ArchiveCommands.h"
#include "ChecksumCommands.h"
#include "ColorRuleCommands.h"
#include "DiffCommands.h"
#include "EncodingCommands.h"
#include "ProbeAlerts.h"
#include "RenameCommand.h"
#include "SavedSearchCommand.h"
#include "SearchCommand.h"
#include "SplitCommands.h"
#include "SyntaxCommands.h"
#include "ToolCommand.h"
#include "VcsCommands.h"
#include "ViewCommands.h"

#include "mivo-fsop/ToolOutput.h"

#include "FileData/MivErrorPresenter.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivLogSetup.h"
#include "platform/Error.h"
#include "platform/MainDispatcher.h"
#include "platform/NoDestructor.h"
#include "platform/QtMainDispatcher.h"
#include "platform/Shutdown.h"

#include <QApplication>

#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>

namespace {

struct Command
{
    const char* name;
    int (*run)(int argc, char** argv);
};

// One line a command (clang-format would pack them).
// clang-format off
const Command kCommands[] = {
    {"encoding", &encodingCommand},
    {"rename", &probe::renameCommand},
    {"vcs-status", &vcsStatusCommand},
    {"archive-key", &archiveCommand},
    {"archive-ls", &archiveCommand},
    {"archive-open", &archiveCommand},
    {"archive-extract", &archiveCommand},
    {"archive-add", &archiveCommand},
    {"syntax", &syntaxCommand},
    {"find-text", &findTextCommand},
    {"colorrule", &colorRuleCommand},
    {"split", &splitCommand},
    {"combine", &combineCommand},
    {"diff", &diffCommand},
    {"search", &probe::searchCommand},
    {"saved-search", &probe::savedSearchCommand},
    {"view", &viewCommand},
    {"checksum", &checksumCommand},
    {"sumfile", &sumFileCommand},
    {"verify", &verifyCommand},
    {"tool", &probe::toolCommand},
};
// clang-format on

int usage()
{
    std::fputs(
        "usage: mivo-probe COMMAND ...\n  commands: encoding, rename, vcs-status, archive-key, archive-ls, "
        "archive-open, archive-extract, archive-add, "
        "syntax, find-text, colorrule, split, combine, diff, search, saved-search, view, checksum, sumfile, verify, "
        "tool\n",
        stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    // libcurl is set up where it is first used (ensureCurlReady). Set up
    // here, it was opened with its TLS libraries by every command, also
    // those that never reach a server: a quarter of the start's processor
    // time and a fifth of its page faults.
    // No display needed: the engines' windows are made but never shown.
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    // The constructor set the locale from the environment; names need UTF-8.
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0)
        std::setlocale(LC_CTYPE, "C.UTF-8");
    MivLogging::setupLogging();
    static plat::NoDestructor<plat::QtMainDispatcher> mainThread;
    plat::MainDispatcher::install(mainThread.get());
    MivErrorPresenter::setPresentationHandler(
        [](const plat::Error& error) { fsop::print(QStringLiteral("alert\t%1").arg(error.localizedDescription())); });
    static ProbeAlerts alerts;
    MivAlertResponder::install(&alerts);
    MivFileDataManager::registerHooks();

    takeTestFormatOption(argc, argv);
    int status = -1;
    for (const Command& command : kCommands) {
        if (argc >= 2 && std::strcmp(argv[1], command.name) == 0) {
            status = command.run(argc, argv);
            break;
        }
    }
    if (status < 0)
        status = usage();

    MivAlertResponder::install(nullptr);
    plat::shutdownExecutors(plat::WaitClock::now() + std::chrono::seconds(3));
    MivErrorPresenter::setPresentationHandler({});
    plat::shutdownLogging();
    return status;
}
