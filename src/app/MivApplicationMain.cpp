#include "app/MivApplicationMain.h"

#include "FileData/MivErrorPresenter.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivFileUtils.h"
#include "FileData/NetFileData/MivDnsSdManager.h"
#include "app/connection/MivFtpTransWindowController.h"
#include "app/dialogs/MivArchivePasswordPrompt.h"
#include "app/dropbox/MivDropboxManagerV2.h"
#include "app/operations/MivAsyncProgressViewController.h"
#include "app/operations/MivSettingsZip.h"
#include "app/plugins/MivPluginSource.h"
#include "app/settings/MivContext.h"
#include "app/settings/MivSettingsLocations.h"
#include "app/shell/MivAppDelegate.h"
#include "app/shell/MivAppIcon.h"
#include "app/shell/MivApplication.h"
#include "app/shell/MivDisplayLoss.h"
#include "app/shell/MivLaunchArguments.h"
#include "app/shell/MivQuitSignals.h"
#include "app/shell/MivSingleInstance.h"
#include "app/views/MivViewServices.h"
#include "app/window/MivActionStatusHolder.h"
#include "app/window/MivMainWindow.h"
#include "platform/AllocatorPolicy.h"
#include "platform/Log.h"
#include "platform/MainDispatcher.h"
#include "platform/NoDestructor.h"
#include "platform/Path.h"
#include "platform/QtMainDispatcher.h"
#include "platform/Shutdown.h"

#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <langinfo.h>

namespace {

// How long quitting waits for running work before the process exits anyway.
constexpr std::chrono::seconds kQuitDrainTime{3};

// The QApplication constructor calls setlocale(LC_ALL, ""), which falls back
// to "C" when LANG is unset; file names and archive entries need UTF-8.
void ensureUtf8CType()
{
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0)
        std::setlocale(LC_CTYPE, "C.UTF-8");
}

void print(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = plat::Path::toNative(text);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

// Where Qt's share of the command line ends: Qt takes its options ("-style")
// from anywhere, so the arguments after "--" are kept from it.
int qtArgumentCount(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            return i;
    }
    return argc;
}

} // namespace

int mivApplicationMain(int argc, char** argv)
{
    // Writes to a closed socket or pipe must fail with EPIPE, not end the
    // process; set before any thread starts so every thread inherits it.
    std::signal(SIGPIPE, SIG_IGN);
    // Large blocks always go back to the kernel (see the policy's header).
    plat::fixLargeBlockThreshold();

    // --help and --version answer before the application object exists,
    // which needs a display.
    const QString workingFolder = MivLaunchArguments::currentFolder();
    {
        const MivLaunchArguments early = MivLaunchArguments::parse(
            MivLaunchArguments::fromArgv(argc, argv), workingFolder, MivLaunchArguments::UnknownOptions::Pass);
        if (early.request == MivLaunchArguments::Request::Help || early.request == MivLaunchArguments::Request::Version) {
            print(stdout, early.text);
            return 0;
        }
    }

    int qtArgc = qtArgumentCount(argc, argv);
    const QStringList afterOptions = MivLaunchArguments::fromArgv(argc - qtArgc + 1, argv + qtArgc - 1);
    MivDisplayLoss::install();
    MivApplication app(qtArgc, argv);
    MivDisplayLoss::applicationMade();
    MivApplication::applyIdentity();
    ensureUtf8CType();

    // Qt has taken its own options out of its share; what is left is ours.
    const MivLaunchArguments launch =
        MivLaunchArguments::parse(MivLaunchArguments::fromArgv(qtArgc, argv) + afterOptions, workingFolder);
    if (launch.request != MivLaunchArguments::Request::Open) {
        const bool refused = launch.request == MivLaunchArguments::Request::Invalid;
        print(refused ? stderr : stdout, launch.text);
        return refused ? 1 : 0;
    }
    if (!launch.ignored.isEmpty())
        print(stderr, QStringLiteral("mivo: only LEFT and RIGHT are opened; ignored: %1\n")
                          .arg(launch.ignored.join(QStringLiteral(", "))));

    // A later launch on this display hands its items to the running program and ends.
    const QString channel = MivSingleInstance::defaultSocketPath();
    if (MivSingleInstance::sendToRunning(channel, launch))
        return 0;
    // Only the first launch gets here: settings kept where earlier versions
    // kept them move to their places before anything reads them.
    MivSettingsLocations::moveFromOldPlaces();
    // The settings ask fontconfig for the default families while the window
    // is being made; its configuration loads meanwhile on a worker.
    MivContext::preloadFontConfiguration();

    // Never destroyed: workers still running at exit may post to it.
    static plat::NoDestructor<plat::QtMainDispatcher> mainThread;
    plat::MainDispatcher::install(mainThread.get());
    // The error alert and the icon theme, before any window exists.
    installViewServices();
    installApplicationIcon();
    MivFileDataManager::registerHooks();
    MivFileUtils::registerVolumeHooks();
    MivPluginSource::registerWithSettings();
    // Encrypted archives ask the user for their password.
    MivPluginSource::setArchivePasswordDelegate(std::make_shared<MivArchivePasswordPrompt>());
    MivSettingsZip::registerWithSettings();
    // Pack and Unpack ask the archive plug-ins which items they take.
    MivActionStatusHolder::setArchivePluginResolver([](const MivFileDataPtr& item) {
        const auto context = MivContext::context();
        return context ? context->resolveArchivePlugin(item, MivContext::ArchiveRecognition::ByName) : nullptr;
    });
    MivActionStatusHolder::setArchiveContentCheck([](const QList<MivFileDataPtr>& items) {
        const auto context = MivContext::context();
        return context && context->holdsArchiveByContent(items);
    });
    // The background operations list: its windows go before the application
    // object does.
    MivAsyncProgressViewController::Installation progressList;
    // The network transfer log; its window goes before the application
    // object does too.
    MivFtpTransWindowController::Installation transferLog;

    MivSingleInstance instance(channel);
    MivAppDelegate::Options options;
    options.relaunch = [&instance](const QString& program, const QStringList& arguments) {
        // This program no longer takes launches, or the new one would hand
        // itself over to it and end.
        instance.close();
        MivAppDelegate::launchApplication(program, arguments);
    };
    options.serveFileManager = true;
    options.dnsSdManager = MivDnsSdManager::sharedInstance();
    MivAppDelegate delegate(std::move(options));
    // Before any launch item: a redirect among them needs the client.
    MivDropboxManagerV2::dropBoxManager().initDropbox();
    delegate.applicationWillFinishLaunching();

    instance.listen([&delegate](const MivLaunchArguments& arguments) {
        if (QWidget* window = MivApplication::mainWindow()) {
            window->raise();
            window->activateWindow();
        }
        delegate.openLaunchItems(arguments);
    });
    delegate.openLaunchItems(launch);

    delegate.applicationDidFinishLaunching();
    MivQuitSignals quitSignals;

    const int result = app.exec();
    delegate.applicationWillTerminate();

    // In order: no new work, the pools drain (a few seconds at most), then
    // no main thread any more.
    plat::shutdownExecutors(plat::WaitClock::now() + kQuitDrainTime);
    MivErrorPresenter::setPresentationHandler({});
    plat::shutdownLogging();
    return result;
}
