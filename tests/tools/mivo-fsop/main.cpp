// mivo-fsop: runs the program's file operations from a shell, for trying
// them by hand. Not shipped.
//
//   mivo-fsop copy SRC DEST   copies the file SRC through the stream copier;
//                             DEST is the new file, or a folder to copy into.
//                             Either side may be a URL of a remote item
//                             (ftp://USER@HOST:PORT/path, ssh://…, …; a
//                             password missing from it comes from the
//                             keyring, stored for it or a folder above it):
//                             a URL ending in "/" is a folder. SSH questions
//                             are asked on the terminal. A remote side works
//                             over the connection the tool browsed with, so a
//                             remote folder SRC, or a folder SRC copied into
//                             a remote folder, goes whole over one log-in.
//                             A local folder SRC is copied whole by the local file
//                             operation into the folder DEST; a symbolic link
//                             SRC is copied as the operation step copies one.
//   mivo-fsop move SRC DEST   moves SRC into the folder DEST as one step of an
//                             operation (one rename within a file system; a
//                             link stays a link). A name that exists fails.
//   mivo-fsop trash SRC       moves SRC to its volume's trash as one step of
//                             an operation (a link goes as the link itself).
//   mivo-fsop copy|move SRC DEST --option N [--merge]
//                             runs SRC into the folder DEST as one step of an
//                             operation, through the operation processor when
//                             merging: N is the overwrite option (1 ask,
//                             2 overwrite, 3 overwrite older, 4 skip,
//                             5 rename). Ask cancels: the question is a
//                             sheet and the tool has no window. A name that exists is
//                             settled by the option and the step repeated.
//                             An entry it may not read or write is told and
//                             left out, the rest goes on, and it exits 1.
//   mivo-fsop run copy|move|trash|link SRC... DEST [--option N]
//                             runs one operation through the operations
//                             controller, as a command without a window does
//                             (trash takes no DEST): every SRC into the folder
//                             DEST, links for the first SRC only. Without
//                             --option names that exist are replaced (2);
//                             option 1 asks on the terminal as above. Prints
//                             "done: <path>" after each source ("not done:
//                             <path>" when it, or an entry inside it, was
//                             left out after a failure) and "finished" at
//                             the end; exits 1 when an error was shown.
//   mivo-fsop start           ends at once: the time to load the tool.
//   mivo-fsop keyring add|has URL, mivo-fsop service URL
//   mivo-fsop connect URL [--ca-file FILE]
//                             the password store and the service record
//                             (KeyringCommands.h).
//   mivo-fsop connect|df|stat ssh://USER@HOST:PORT/PATH [--key FILE]
//                             an SSH session, an SFTP volume's sizes, an
//                             SFTP item (SshCommands.h).
//   mivo-fsop ls|mkdir|touch|rm http(s)://URL [--ca-file FILE]
//                             a WebDAV server (WebDavCommands.h).
//   mivo-fsop rm|mkdir|touch URL, mv URL NAME, chmod MODE URL,
//   mivo-fsop pids PATH, volume-type PATH
//                             item commands on remote URLs and two
//                             questions about local paths (ItemCommands.h).
//   mivo-fsop places [add URL | remove URL], mivo-fsop ls PLACE-URL
//                             saved network places (PlacesCommands.h).
//   mivo-fsop bonjour [--hidden]
//                             the services on the local network
//                             (DnsSdCommands.h).
//   mivo-fsop dropbox link|unlink|account|ls|stat|get|put|rm|mkdir|mv|revs|
//                     restore|share-link ... [--dropbox-base URL]
//                             the Dropbox account (DropboxCommands.h).
//   mivo-fsop ls dropbox://[PATH], copy with dropbox://... on either side
//                             the account's items (DropboxItems.h).
//   mivo-fsop local-copy URL [--yes], mivo-fsop write-back URL LOCAL
//                             a local copy of a remote file and the
//                             write-back of an edited copy
//                             (RemoteEditCommands.h).
//
// Prints "progress: <percent>% <done>/<total> bytes" as the copy goes (by
// MiB when the size is unknown), then "result: <bytes>" and exits 0; on
// failure prints "error: <description>" and "result: -1" and exits 1.
// Usage errors exit 2.
#include "DnsSdCommands.h"
#include "DropboxCommands.h"
#include "DropboxItems.h"
#include "FtpCommands.h"
#include "ItemCommands.h"
#include "KeyringCommands.h"
#include "LocalCommands.h"
#include "PlacesCommands.h"
#include "RemoteEditCommands.h"
#include "RemoteItems.h"
#include "ShareCommands.h"
#include "SshCommands.h"
#include "StepCommands.h"
#include "StoredPassword.h"
#include "ToolSession.h"
#include "WebDavCommands.h"

#include "FileData/IMivCopyFile.h"
#include "FileData/Local/MivLocalFileData.h"
#include "FileData/MivExec.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivUrlFileData.h"
#include "FileData/NetFileData/MivWebDAVFileData.h"
#include "FileData/Transfer/MivCopyContext.h"
#include "app/operations/IMivFileOperationRefreshDelegate.h"
#include "app/operations/MivCopyFileStreamProcessor.h"
#include "app/operations/MivFileOperationData.h"
#include "app/operations/MivOperationsController.h"
#include "platform/Error.h"
#include "platform/PathString.h"

#include <curl/curl.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

using fsop::exists;
using fsop::fromArgument;
using fsop::isFolder;
using fsop::isLink;
using fsop::localItem;
using fsop::printLine;
using fsop::ProgressPrinter;

namespace {

int usage();

// A file, or a folder with everything in it, between items of any kind
// through the stream copier. The remote sides use the connection the tool
// browsed with (a "local" context): the tool browses nothing meanwhile, so
// a whole folder copies over that one log-in.
class TreeCopy
{
public:
    TreeCopy()
        : m_printer(std::make_shared<ProgressPrinter>())
        , m_copier(MivCopyFileStreamProcessor::create(m_printer))
    {
        m_printer->copier = m_copier;
        for (const MivCopyContextPtr& context : {m_sourceContext, m_destContext})
            context->setValue(QStringLiteral("local"), QStringLiteral("local"));
    }

    // The bytes of the file copied to dest, or -1 with the reason in error.
    qint64 copyFile(const MivFileDataPtr& source, const MivFileDataPtr& dest, plat::Error* error)
    {
        m_lastSource = source;
        m_lastDest = dest;
        return m_copier->copy(
            source, dest, m_sourceContext, m_destContext,
            MivCopyFileStreamProcessor::kCopyAttributesFlag | MivCopyFileStreamProcessor::kCopyPermissionsFlag, error);
    }

    // The bytes of source and everything in it copied into the folder
    // destFolder, or -1 with the reason in error at the first failure.
    qint64 copyInto(const MivFileDataPtr& source, const MivFileDataPtr& destFolder, plat::Error* error)
    {
        if (!source->folder())
            return copyFile(source, destFolder->createChild(source->name(), false), error);
        const QList<MivFileDataPtr> children = source->listElements(true, MivFileCallback(), error);
        if (!error->isNull())
            return -1;
        MivFileDataPtr made = destFolder->createChild(source->name(), true);
        if (!made || !made->exists())
            made = destFolder->makeFolderWithName(source->name(), error);
        if (!made)
            return -1;
        qint64 total = 0;
        for (const MivFileDataPtr& child : children) {
            const qint64 copied = copyInto(child, made, error);
            if (copied < 0)
                return -1;
            total += copied;
        }
        return total;
    }

    // Ends each side's context through an item of that side, as an
    // operation ends them.
    ~TreeCopy()
    {
        if (auto* copyFile = dynamic_cast<IMivCopyFile*>(m_lastSource.get()))
            copyFile->closeContext(m_sourceContext);
        if (auto* copyFile = dynamic_cast<IMivCopyFile*>(m_lastDest.get()))
            copyFile->closeContext(m_destContext);
    }

private:
    std::shared_ptr<ProgressPrinter> m_printer;
    std::shared_ptr<MivCopyFileStreamProcessor> m_copier;
    MivCopyContextPtr m_sourceContext = MivCopyContext::create();
    MivCopyContextPtr m_destContext = MivCopyContext::create();
    MivFileDataPtr m_lastSource;
    MivFileDataPtr m_lastDest;
};

int remoteCopyCommand(const char* from, const char* to)
{
    const auto failed = [](const QString& message) {
        printLine(QStringLiteral("error: %1").arg(message));
        printLine(QStringLiteral("result: -1"));
        return 1;
    };
    QString why;
    MivFileDataPtr source;
    if (fsop::isDropboxArgument(from)) {
        source = fsop::dropboxItem(from);
        why = QStringLiteral("no item for %1").arg(QString::fromUtf8(from));
    } else if (fsop::isRemoteArgument(from)) {
        const QUrl url = fsop::remoteURL(from);
        if (!url.isValid())
            return failed(QStringLiteral("%1 is no URL").arg(QString::fromUtf8(from)));
        source = fsop::remoteItem(url, &why);
        // A WebDAV item made from its URL learns its size from the server,
        // as a listed one has it: the copier sizes its chunks by it.
        if (const auto dav = std::dynamic_pointer_cast<MivWebDAVFileData>(source))
            dav->reload();
    } else {
        source = localItem(plat::PathString::standardizingPath(fromArgument(from)), true);
    }
    if (!source)
        return failed(why);
    if (!source->exists())
        return failed(QStringLiteral("%1 does not exist").arg(source->description()));

    // A file goes to the item dest names, a folder into the folder it names.
    MivFileDataPtr dest;
    if (fsop::isDropboxArgument(to)) {
        const bool folderForm = QByteArray(to).endsWith('/');
        if (source->folder() && !folderForm)
            return failed(QStringLiteral("a folder is copied into a folder: end the key with /"));
        dest = fsop::dropboxItem(to);
        if (dest && folderForm && !source->folder())
            dest = dest->createChild(source->name(), false);
        why = QStringLiteral("no item for %1").arg(QString::fromUtf8(to));
    } else if (fsop::isRemoteArgument(to)) {
        const QUrl url = fsop::remoteURL(to);
        if (!url.isValid())
            return failed(QStringLiteral("%1 is no URL").arg(QString::fromUtf8(to)));
        const bool folderForm = url.path().endsWith(QLatin1Char('/'));
        if (source->folder() && !folderForm)
            return failed(QStringLiteral("a folder is copied into a folder: end the URL with /"));
        dest = fsop::remoteItem(url, &why);
        if (dest && folderForm && !source->folder())
            dest = dest->createChild(source->name(), false);
    } else {
        QString path = plat::PathString::standardizingPath(fromArgument(to));
        if (source->folder() && !isFolder(path))
            return failed(QStringLiteral("%1 is a folder; it is copied into a folder").arg(source->description()));
        if (isFolder(path) && !source->folder())
            path = plat::PathString::appendingPathComponent(path, source->name());
        dest = localItem(path, source->folder());
    }
    if (!dest)
        return failed(why);

    plat::Error error;
    qint64 result = -1;
    {
        TreeCopy tree;
        result = source->folder() ? tree.copyInto(source, dest, &error) : tree.copyFile(source, dest, &error);
    }
    if (result < 0)
        printLine(QStringLiteral("error: %1")
                      .arg(error ? error.localizedDescription()
                                 : QStringLiteral("%1 could not be copied to %2")
                                       .arg(source->description(), dest->description())));
    printLine(QStringLiteral("result: %1").arg(result));
    return result < 0 ? 1 : 0;
}

// Stands where the main window stands around a window-less operation:
// prints each finished source and tells the waiting command the end.
class ControllerWaiter : public IMivFileOperationRefreshDelegate
{
public:
    void notifyStart(QObject*) override {}
    void notifyStop(QObject*) override
    {
        std::lock_guard lock(m_mutex);
        m_finished = true;
        m_changed.notify_all();
    }
    void refreshDataAfterOperation(const std::shared_ptr<MivFileOperationData>&) override {}
    void refreshDataAfterOperationItem(const std::shared_ptr<MivFileOperationData>& operation) override
    {
        const MivFileDataPtr source = operation ? operation->currentSource() : nullptr;
        // A source skipped after a failure, whole or in part, is not in
        // the target as it is at the source.
        if (source)
            printLine(QStringLiteral("%1: %2")
                          .arg(operation->currentSourceLeftOut() ? QStringLiteral("not done") : QStringLiteral("done"),
                               source->realPath()));
    }
    void wait()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_finished; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_finished = false;
};

int controllerCommand(qint32 kind, const QStringList& paths, std::optional<qint64> option)
{
    QList<MivFileDataPtr> sources;
    const qsizetype count = kind == MivOperationsController::MoveToTrash ? paths.size() : paths.size() - 1;
    for (qsizetype i = 0; i < count; ++i) {
        const QString path = plat::PathString::standardizingPath(paths.at(i));
        if (!exists(path) && !isLink(path)) {
            printLine(QStringLiteral("error: %1 does not exist").arg(path));
            return 1;
        }
        sources << localItem(path, true);
    }
    const QString destPath =
        kind == MivOperationsController::MoveToTrash
            ? plat::PathString::deletingLastPathComponent(plat::PathString::standardizingPath(paths.constFirst()))
            : plat::PathString::standardizingPath(paths.constLast());
    const MivFileDataPtr dest = localItem(destPath, true);
    const MivFileDataPtr folder =
        localItem(plat::PathString::deletingLastPathComponent(sources.constFirst()->realPath()), true);
    // The overwrite question is a sheet on a window; the tool has none, so
    // option 1 cancels at the first taken name.
    const auto waiter = std::make_shared<ControllerWaiter>();
    bool started = false;
    // Operations start and step on the program's main thread.
    MivExec::runOnMainThread([&] {
        started = MivOperationsController::instance().executeOperation(kind, nullptr, sources, folder, dest, QString(),
                                                                       waiter, nullptr, true, nullptr, nullptr, option);
    });
    // A link is made before the call returns and has no busy state to end.
    if (started && kind != MivOperationsController::SymLink)
        waiter->wait();
    printLine(QStringLiteral("finished"));
    return started && fsop::ToolSession::shownErrors() == 0 ? 0 : 1;
}

int runCommand(int argc, char** argv)
{
    static const QHash<QByteArray, qint32> kinds{{"copy", MivOperationsController::Copy},
                                                 {"move", MivOperationsController::Move},
                                                 {"trash", MivOperationsController::MoveToTrash},
                                                 {"link", MivOperationsController::SymLink}};
    if (argc < 4 || !kinds.contains(QByteArray(argv[2])))
        return usage();
    const qint32 kind = kinds.value(QByteArray(argv[2]));
    QStringList paths;
    std::optional<qint64> option;
    for (int i = 3; i < argc; ++i) {
        if (qstrcmp(argv[i], "--option") == 0 && i + 1 < argc) {
            bool ok = false;
            option = QByteArray(argv[++i]).toLongLong(&ok);
            if (!ok || *option < 1 || *option > 5)
                return usage();
            continue;
        }
        paths << fromArgument(argv[i]);
    }
    if (paths.size() < (kind == MivOperationsController::MoveToTrash ? 1 : 2))
        return usage();
    return controllerCommand(kind, paths, option);
}

// Whether the command may open a connection (libcurl serves every kind of
// server): all but the local file commands, and those too when an argument
// may be a URL. Its global set-up reads the TLS library's configuration and
// costs more than a 1-byte copy.
bool mayReachServers(int argc, char** argv)
{
    static const char* const kLocalCommands[] = {"copy", "move", "trash", "run", "pids", "volume-type"};
    if (argc < 2 || std::none_of(std::begin(kLocalCommands), std::end(kLocalCommands), [&](const char* command) {
            return qstrcmp(argv[1], command) == 0;
        }))
        return true;
    return std::any_of(argv + 2, argv + argc, [](const char* argument) { return std::strchr(argument, ':'); });
}

int usage()
{
    std::fputs("usage: mivo-fsop copy SRC DEST | move SRC DEST | trash SRC | copy|move SRC DEST --option N [--merge]\n"
               "       mivo-fsop run copy|move|trash|link SRC... [DEST] [--option N]\n"
               "       mivo-fsop keyring add|has URL | service URL\n"
               "       mivo-fsop connect URL [--ca-file FILE]\n"
               "       mivo-fsop ls|mkdir|touch|rm http(s)://URL [--ca-file FILE]\n"
               "       mivo-fsop ls dropbox://[PATH] | copy SRC DEST (dropbox://... either side) [--dropbox-base URL]\n"
               "       mivo-fsop rm|mkdir|touch URL | mv URL NAME | chmod MODE URL | pids PATH | volume-type PATH\n"
               "       mivo-fsop places [add URL | remove URL]\n"
               "       mivo-fsop bonjour [--hidden]\n"
               "       mivo-fsop dropbox link|unlink|account|ls|stat|get|put|rm|mkdir|mv|revs|restore|share-link ...\n"
               "       mivo-fsop local-copy URL [--yes] | write-back URL LOCAL\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    // Ends before any set-up: what is left is loading the program and its
    // libraries (tool_start_bench).
    if (argc == 2 && qstrcmp(argv[1], "start") == 0)
        return 0;
    std::signal(SIGPIPE, SIG_IGN);
    // Before any thread starts: libcurl's global set-up is not thread-safe.
    if (mayReachServers(argc, argv))
        curl_global_init(CURL_GLOBAL_ALL);
    fsop::ToolSession session(argc, argv);
    MivFileDataManager::registerHooks();

    // Commands of every kind of server take ssh:// URLs: their connections
    // ask on the terminal, as the SSH commands' own do.
    for (int i = 2; i < argc; ++i) {
        if (std::strncmp(argv[i], "ssh://", 6) == 0) {
            askSshQuestionsOnTheTerminal();
            break;
        }
    }

    int status = 2;
    if (!fsop::takeDropboxOptions(argc, argv))
        status = 2;
    else if (const int dropboxListStatus = fsop::dropboxListCommand(argc, argv); dropboxListStatus >= 0)
        status = dropboxListStatus;
    else if (const int keyringStatus = keyringCommand(argc, argv); keyringStatus >= 0)
        status = keyringStatus;
    else if (const int dropboxStatus = dropboxCommand(argc, argv); dropboxStatus >= 0)
        status = dropboxStatus;
    else if (const int sshStatus = sshCommand(argc, argv); sshStatus >= 0)
        status = sshStatus;
    else if (const int webDavStatus = webDavCommand(argc, argv); webDavStatus >= 0)
        status = webDavStatus;
    else if (const int placesStatus = placesCommand(argc, argv); placesStatus >= 0)
        status = placesStatus;
    else if (const int shareStatus = shareCommand(argc, argv); shareStatus >= 0)
        status = shareStatus;
    else if (const int editStatus = remoteEditCommand(argc, argv); editStatus >= 0)
        status = editStatus;
    else if (const int ftpStatus = fsop::ftpCommand(argc, argv, &urlWithStoredPassword); ftpStatus >= 0)
        status = ftpStatus;
    else if (const int itemStatus = itemCommand(argc, argv); itemStatus >= 0)
        status = itemStatus;
    else if (const int dnsSdStatus = dnsSdCommand(argc, argv); dnsSdStatus >= 0)
        status = dnsSdStatus;
    else if (argc >= 2 && qstrcmp(argv[1], "run") == 0)
        status = runCommand(argc, argv);
    else if (argc == 4 && qstrcmp(argv[1], "copy") == 0
             && (fsop::isRemoteArgument(argv[2]) || fsop::isRemoteArgument(argv[3])))
        status = remoteCopyCommand(argv[2], argv[3]);
    else if (const int stepStatus = fsop::stepCommands(argc, argv); stepStatus >= 0)
        status = stepStatus;
    else if (argc == 4 && qstrcmp(argv[1], "copy") == 0)
        status = fsop::localCopyCommand(fromArgument(argv[2]), fromArgument(argv[3]));
    else
        status = usage();
    return status;
}
