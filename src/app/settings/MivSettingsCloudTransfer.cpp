/*
 * Exports the settings as a zip to a Dropbox folder and imports one of those zips again. Slow
 * work, such as packing, listing, uploading and downloading, runs on one serial queue, and each
 * step's result comes back to the GUI thread, where errors, the chooser and the callbacks belong.
 * An import is a chain: list the exports, let the user choose, download and check the zip, then
 * hand it to the restart handler, which has to be set beforehand. Each worker returns a small
 * result struct whose error decides how the chain goes on, and finish reports the outcome.
 */
#include "app/settings/MivSettingsCloudTransfer.h"

#include "FileData/Local/MivLocalEntries.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivExec.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivFileUtils.h"
#include "app/alerts/MivAlert.h"
#include "app/alerts/MivAlertUtils.h"
#include "app/dropbox/MivDropboxClient.h"
#include "app/dropbox/MivDropboxFolderListing.h"
#include "app/dropbox/MivDropboxV2Operation.h"
#include "app/settings/MivContext.h"
#include "platform/Log.h"
#include "platform/Mutex.h"
#include "platform/NoDestructor.h"
#include "platform/Path.h"
#include "platform/PathString.h"
#include "platform/PosixError.h"
#include "platform/SerialQueue.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QScopeGuard>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <exception>

namespace {

// These helpers are outside the class, so the translation context is given by name; changing it
// would detach the existing translations.
QString tr(const char* text) { return QCoreApplication::translate("MivSettingsCloudTransfer", text); }

// Stored name: every account that exported keeps its exports there.
const QString kExportsFolder = QStringLiteral("MivoRaruvaduz");

// The handler and the lock that guards it; both setting it and copying it for a call go through
// the lock.
struct RestartHolder
{
    plat::Mutex lock;
    MivSettingsCloudTransfer::Restart restart MIV_GUARDED_BY(lock);
};

RestartHolder& restartHolder()
{
    // Never destroyed, so a transfer that ends while the program exits still finds a valid lock.
    static plat::NoDestructor<RestartHolder> holder;
    return *holder;
}

// One transfer at a time: a second export of the same day replaces the
// first only once that one is up.
const std::shared_ptr<plat::SerialQueue>& transferQueue()
{
    // The queue is made at first use and shared by exports and imports, so their worker steps
    // never overlap.
    static const std::shared_ptr<plat::SerialQueue> queue =
        MivExec::createSerialDispatchQueueWithName("com.quorvex.settings-transfer-queue");
    return queue;
}

// The service's refusal as the program shows it: its text, its status.
plat::Error errorOf(const MivDropboxFailure& failure, const QString& what)
{
    // A failure on the client's side carries its own error, whose description is the most exact
    // text; it gets the general code because there is no HTTP status to show.
    if (failure.kind == MivDropboxFailure::Kind::Client && failure.clientError)
        return plat::Error(QString::fromLatin1(ksDropboxErrorDomain), MivDropboxV2Operation::kOtherErrorCode,
                           tr("%1: %2").arg(what, failure.clientError.localizedDescription()));
    // An answer with status 503 and no text reads "the Dropbox server refused the request (HTTP
    // 503)", put after the text in what.
    const QString reason = failure.text.isEmpty() ? tr("the Dropbox server refused the request (HTTP %1)").arg(failure.status)
                                                  : failure.text;
    // The HTTP status serves as the error code; a status of 0 means there is none, so the general
    // code stands in.
    return plat::Error(QString::fromLatin1(ksDropboxErrorDomain),
                       failure.status ? qint64(failure.status) : MivDropboxV2Operation::kOtherErrorCode,
                       tr("%1: %2").arg(what, reason));
}

plat::Error localError(int err, plat::FileAccess access, const QString& path)
{
    return plat::errorFromErrno(err, access, path);
}

// Runs work on the transfer queue; its answer reaches then on the GUI
// thread exactly once, also when work throws.
template <typename Result>
void onWorker(std::function<Result()> work, std::function<void(Result)> then)
{
    MivExec::runAsync(
        [work = std::move(work), then = std::move(then)] {
            // Result must be default-constructible and have an error member: when work throws,
            // this still empty result carries the error to the GUI thread.
            Result result;
            try {
                // An exception must not leave the queue's task, or then would not be called and
                // the transfer would never report its end.
                result = work();
            } catch (const std::exception& e) {
                result.error = MivErrorPresenter::makeErrorWithException(e);
            } catch (...) {
                result.error = MivErrorPresenter::makeFileOperationErrorWithCode(-500, tr("Unknown error"));
            }
            MivExec::runAsyncOnMainThread([then, result = std::move(result)] { then(result); });
        },
        transferQueue());
}

// Shows the error before calling done, so callers need not present it themselves. An empty error
// means success or nothing to do, and done may be empty.
void finish(const MivSettingsCloudTransfer::Done& done, const plat::Error& error)
{
    if (error)
        MivErrorPresenter::presentError(error);
    if (done)
        done(error);
}

// The name is set once the zip has been packed, so it can be there together with an upload error.
struct ExportResult
{
    plat::Error error;
    QString name;
};

// Packs the settings into a temporary folder, opens the zip and streams it to Dropbox. Runs on the
// transfer queue and shows nothing itself; a failure goes back in the result.
ExportResult exportOnWorker(const std::shared_ptr<MivDropboxClient>& client)
{
    ExportResult result;
    const QString folder = MivFileUtils::createLocalTempFile(true, true);
    if (folder.isNull()) {
        result.error = localError(errno, plat::FileAccess::Writing, plat::PathString::temporaryDirectory());
        return result;
    }
    // The copy of the settings is the user's data: it does not stay behind.
    const auto removeFolder = qScopeGuard([&folder] { MivLocalEntries::removeEntry(folder); });
    plat::Error packError;
    // The zip is written into the temporary folder, so the guard above removes it with the folder
    // on each way out.
    const MivFileDataPtr zip =
        MivContext::exportSettingsTo(MivFileDataManager::makeFreshInstanceForString(folder, true), &packError);
    if (!zip) {
        result.error = packError;
        return result;
    }
    result.name = zip->name();
    const QString zipPath = zip->sourcePath();
    // O_NOFOLLOW makes the open fail if the last part of the path is a symbolic link, and
    // O_CLOEXEC keeps the descriptor out of programs started meanwhile.
    const int fd = plat::Path::open(zipPath, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        // The error is made before close, which may change errno.
        result.error = localError(errno, plat::FileAccess::Reading, zipPath);
        if (fd >= 0)
            ::close(fd);
        return result;
    }
    // Guards run in reverse order of their creation, so the file is closed before its folder is
    // removed.
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    // Gives the number of bytes read, 0 at the end of the file and -1 on an error. A read
    // interrupted by a signal is repeated, as it is not a failure.
    const auto source = [fd](char* buffer, qint64 maxLength) -> qint64 {
        for (;;) {
            const ssize_t got = ::read(fd, buffer, size_t(maxLength));
            if (got >= 0 || errno != EINTR)
                return got;
        }
    };
    // A second export of the day replaces the first, as a copy over an
    // existing file does.
    const QString target = MivSettingsCloudTransfer::exportsFolder() + u'/' + result.name;
    // The size is taken from the open descriptor, so it belongs to the same file that source
    // reads, even if the path changes meanwhile. The target has the form "/MivoRaruvaduz/" plus
    // the zip's name.
    const MivDropboxReply reply = client->upload(target, true, source, qint64(info.st_size));
    if (!reply.ok())
        result.error = errorOf(reply.failure, tr("Settings were not exported to Dropbox"));
    return result;
}

// Empty names without an error mean that there are no exports.
struct ListResult
{
    plat::Error error;
    QStringList names;
};

// Reads the exports folder and returns the names of its files, unsorted; chooseExport sorts them
// and picks those to offer.
ListResult listOnWorker(const std::shared_ptr<MivDropboxClient>& client)
{
    ListResult result;
    const MivDropboxFolderListing listing =
        MivDropboxFolderListing::read(*client, MivSettingsCloudTransfer::exportsFolder());
    const MivDropboxReply& reply = listing.reply;
    if (!reply.ok()) {
        // No folder of exports: nothing was ever exported, nothing to say.
        if (listing.pages == 0 && reply.failure.kind == MivDropboxFailure::Kind::Route
            && reply.failure.routeDetail == QLatin1String("not_found"))
            return result;
        result.error = errorOf(reply.failure, tr("The exported settings cannot be listed"));
        return result;
    }
    if (listing.unreadable) {
        // The request itself succeeded, so there is no failure to pass on. One is built with a
        // text but no clientError, which makes errorOf use the text.
        MivDropboxFailure unreadable;
        unreadable.kind = MivDropboxFailure::Kind::Client;
        unreadable.text = tr("The Dropbox server's answer cannot be read.");
        result.error = errorOf(unreadable, tr("The exported settings cannot be listed"));
        return result;
    }
    for (const MivDropboxMetadata& entry : listing.entries) {
        // Folders inside the exports folder are left out.
        if (entry.kind == MivDropboxMetadata::Kind::File)
            result.names.append(entry.name);
    }
    return result;
}

// The path is set only for a zip that was downloaded and passed the check; its temporary folder
// then still exists for whoever takes it.
struct DownloadResult
{
    plat::Error error;
    QString zipPath;
};

// Downloads the export into a new temporary folder and checks it before anything else sees it. The
// current settings are not touched here, so a failure at any step leaves them as they were.
DownloadResult downloadOnWorker(const std::shared_ptr<MivDropboxClient>& client, const QString& name)
{
    DownloadResult result;
    const QString folder = MivFileUtils::createLocalTempFile(true, true);
    if (folder.isNull()) {
        result.error = localError(errno, plat::FileAccess::Writing, plat::PathString::temporaryDirectory());
        return result;
    }
    // The guard holds this flag by reference and reads it on the way out: each early return
    // removes the folder, and only the last step, which sets the flag, keeps it.
    bool kept = false;
    const auto removeFolder = qScopeGuard([&folder, &kept] {
        if (!kept)
            MivLocalEntries::removeEntry(folder);
    });
    // The name is the service's: the local copy takes a name of our own.
    const QString zipPath = plat::PathString::appendingPathComponent(folder, QStringLiteral("settings.zip"));
    // O_EXCL insists on creating the file, so an existing one is not written over, and mode 0600
    // lets no other user read the settings.
    const int fd = plat::Path::open(zipPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        result.error = localError(errno, plat::FileAccess::Writing, zipPath);
        return result;
    }
    // Kept outside the sink, whose false says just that writing stopped; the errno has to survive
    // until the download has returned.
    int writeError = 0;
    const auto sink = [fd, &writeError](const char* data, qint64 length) {
        // write may take less than it was given: with 1000 bytes and 600 written, data moves on by
        // 600 and the loop writes the other 400.
        while (length > 0) {
            const ssize_t wrote = ::write(fd, data, size_t(length));
            if (wrote < 0) {
                if (errno == EINTR)
                    continue;
                writeError = errno;
                return false;
            }
            data += wrote;
            length -= wrote;
        }
        return true;
    };
    const MivDropboxReply reply = client->download(MivSettingsCloudTransfer::exportsFolder() + u'/' + name, sink);
    // Some file systems report a failed write only at close. An earlier error is kept, since it is
    // the first cause.
    if (::close(fd) != 0 && !writeError)
        writeError = errno;
    // Looked at before the reply: stopping the sink can make the download fail as well, and the
    // user should read of the full disk rather than of a broken transfer.
    if (writeError) {
        result.error = localError(writeError, plat::FileAccess::Writing, zipPath);
        return result;
    }
    if (!reply.ok()) {
        result.error = errorOf(reply.failure, tr("The exported settings %1 were not downloaded").arg(name));
        return result;
    }
    plat::Error damaged;
    // Comes after the close, so the check reads the complete file.
    if (!MivContext::checkSettingsExport(zipPath, &damaged)) {
        result.error = MivErrorPresenter::makeFileOperationErrorWithCode(
            -303, tr("The exported settings %1 are damaged; nothing was changed: %2").arg(name, damaged.localizedDescription()));
        return result;
    }
    // Set last, once nothing can fail any more.
    kept = true;
    result.zipPath = zipPath;
    return result;
}

// The last part of an import: downloads on the queue, then passes the zip to the restart handler
// on the GUI thread. The client is captured by value, so it lives until the download has ended.
void downloadChosen(const std::shared_ptr<MivDropboxClient>& client, const QString& name,
                    const MivSettingsCloudTransfer::Done& done)
{
    MIV_LOG_DEBUG(QStringLiteral("Selected file name to import: %1").arg(name));
    onWorker<DownloadResult>([client, name] { return downloadOnWorker(client, name); },
                             [done](const DownloadResult& result) {
                                 if (result.error) {
                                     finish(done, result.error);
                                     return;
                                 }
                                 // Copied under the lock and called after it is released, so a
                                 // handler may itself call setRestartHandler without blocking on
                                 // the lock.
                                 MivSettingsCloudTransfer::Restart restart;
                                 {
                                     RestartHolder& holder = restartHolder();
                                     plat::MutexLock lock(holder.lock);
                                     restart = holder.restart;
                                 }
                                 const MivFileDataPtr zip =
                                     MivFileDataManager::makeFreshInstanceForString(result.zipPath, true);
                                 // Both are needed: a handler that was set and a file object for
                                 // the zip. The handler runs before done is called.
                                 if (restart && zip)
                                     restart(zip);
                                 else
                                     MIV_LOG_ERROR(QStringLiteral("No restart takes the settings import %1")
                                                       .arg(result.zipPath));
                                 finish(done, plat::Error());
                             });
}

} // namespace

// Starts with a slash and ends without one, so callers add a slash and the file name.
QString MivSettingsCloudTransfer::exportsFolder() { return u'/' + kExportsFolder; }

// Replaces an earlier handler. An import copies the handler after its download, so one set during
// the download is still used.
void MivSettingsCloudTransfer::setRestartHandler(Restart restart)
{
    RestartHolder& holder = restartHolder();
    plat::MutexLock lock(holder.lock);
    holder.restart = std::move(restart);
}

void MivSettingsCloudTransfer::exportSettings(const std::shared_ptr<MivDropboxClient>& client, Done done)
{
    // Without an authorised client nothing is started and nothing is shown; done is called at
    // once, before this method returns, with an empty error.
    if (!client || !client->isAuthorized()) {
        if (done)
            done(plat::Error());
        return;
    }
    MIV_LOG_DEBUG(QStringLiteral("Save prefs into dropbox - synchronization"));
    onWorker<ExportResult>([client] { return exportOnWorker(client); },
                           [done = std::move(done)](const ExportResult& result) {
                               // Told once the upload has ended, as it ended.
                               if (result.error) {
                                   // The log gets the full description, while finish shows the
                                   // error to the user.
                                   MIV_LOG_ERROR(QStringLiteral("Settings were not exported to Dropbox: %1")
                                                     .arg(result.error.description()));
                                   finish(done, result.error);
                                   return;
                               }
                               MIV_LOG_INFO(QStringLiteral("Settings exported to Dropbox as file %1").arg(result.name));
                               MivAlertUtils::showMessage(tr("Settings exported to Dropbox as file %1").arg(result.name));
                               finish(done, plat::Error());
                           });
}

void MivSettingsCloudTransfer::importSettings(const std::shared_ptr<MivDropboxClient>& client, Done done)
{
    // As for an export: done is called at once, with an empty error and no message.
    if (!client || !client->isAuthorized()) {
        if (done)
            done(plat::Error());
        return;
    }
    MIV_LOG_DEBUG(QStringLiteral("Load prefs from dropbox - synchronization"));
    // The client is captured for the second step too, because choosing and downloading start after
    // this method has returned.
    onWorker<ListResult>([client] { return listOnWorker(client); },
                         [client, done = std::move(done)](const ListResult& result) {
                             if (result.error)
                                 finish(done, result.error);
                             else
                                 chooseExport(client, result.names, done);
                         });
}

// Runs on the GUI thread, since it shows a modal alert. No exports and a cancelled choice both end
// the import quietly, with an empty error.
void MivSettingsCloudTransfer::chooseExport(const std::shared_ptr<MivDropboxClient>& client, const QStringList& names,
                                            const Done& done)
{
    const QStringList sorted = MivContext::sortedSettingsExports(names);
    if (sorted.isEmpty()) {
        MIV_LOG_DEBUG(QStringLiteral("No exported settings in Dropbox"));
        finish(done, plat::Error());
        return;
    }
    // Titles are added in the order of sorted, so a row number in the list is also the index of
    // its file name.
    QStringList titles;
    for (const QString& name : sorted)
        titles.append(MivContext::settingsExportTitle(name));
    std::unique_ptr<MivAlert> alert(makeAlertFromArray(titles));
    const int answer = alert->runModal();
    // Found by the object name that makeAlertFromArray gives it. The index must be read before the
    // alert is reset, as the list is deleted with it; -1 stands for no list or no chosen row.
    const auto* choice = alert->findChild<QComboBox*>(QStringLiteral("settingsExportChoice"));
    const int index = choice ? choice->currentIndex() : -1;
    alert.reset();
    // The chosen row names its export, so two exports with one title (a
    // name in upper case beside its lower-case twin) stay apart.
    if (answer != MivAlert::kFirstButtonReturn || index < 0 || index >= sorted.size()) {
        finish(done, plat::Error());
        return;
    }
    downloadChosen(client, sorted.at(index), done);
}

// The caller owns the returned alert; chooseExport puts it in a unique_ptr.
MivAlert* MivSettingsCloudTransfer::makeAlertFromArray(const QStringList& titles)
{
    MivAlert* alert = MivAlertUtils::makeAlertWithMessage(tr("Which settings you want to be imported ?"),
                                                          tr("Select settings file to import"), tr("OK"),
                                                          tr("Cancel"), QString());
    auto* choice = new QComboBox;
    // chooseExport looks for exactly this name. If the two differ, no list is found and each
    // import ends as if it had been cancelled.
    choice->setObjectName(QStringLiteral("settingsExportChoice"));
    choice->addItems(titles);
    choice->setMinimumWidth(240);
    alert->setAccessoryView(choice);
    // Focus given to the alert goes to the list, so the arrow keys can change the choice straight
    // away.
    alert->setFocusProxy(choice);
    return alert;
}
