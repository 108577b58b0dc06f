// mivo-probe: runs the program's engines from a shell, without a window,
// and prints what they answer as tab-separated records, for trying them by
// hand and for scripts. Not shipped. It runs on the offscreen platform and
// takes HOME and the XDG folders from the environment, so a script points
// it at a settings folder of its own.
//
//   mivo-probe encoding FILE  the text viewer's reading of a file
//                             (EncodingCommands.h).
//
// Exits 0 when the engine ran (whatever it answered), 1 when it could not
// run (an unreadable file), 2 on usage errors. An alert the engine shows
// prints "alert<TAB>MESSAGE" and is answered No or Cancel.
#include "EncodingCommands.h"
#include "ProbeAlerts.h"

#include "FileData/MivFileDataManager.h"
#include "FileData/MivLogSetup.h"
#include "platform/MainDispatcher.h"
#include "platform/NoDestructor.h"
#include "platform/QtMainDispatcher.h"

#include <QApplication>

#include <curl/curl.h>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>

namespace {

void usage() { std::fputs("usage: mivo-probe encoding FILE\n", stderr); }

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    curl_global_init(CURL_GLOBAL_ALL);
    // No display needed: the engines' windows are made but never shown.
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0)
        std::setlocale(LC_CTYPE, "C.UTF-8");
    MivLogging::setupLogging();
    static plat::NoDestructor<plat::QtMainDispatcher> mainThread;
    plat::MainDispatcher::install(mainThread.get());
    MivFileDataManager::registerHooks();
    static ProbeAlerts alerts;
    MivAlertResponder::install(&alerts);

    int status = -1;
    if (status < 0)
        status = encodingCommand(argc, argv);
    if (status < 0) {
        usage();
        status = 2;
    }
    MivAlertResponder::install(nullptr);
    return status;
}
