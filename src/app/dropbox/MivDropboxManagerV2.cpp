/*
 * Turns calls made on the GUI thread into Dropbox requests and carries the answers back. The menu
 * actions first check for a path and a link; request() then runs a lambda on the result queue with
 * its own copies of the client and the arguments. Whatever touches the delegate, the clipboard or
 * the browser goes back through runAsyncOnMainThread, and a lambda that captures the manager tests
 * a weak pointer to m_lifetime before using it. initDropbox or initWithClient has to run before
 * linking, as they create the client and the flow. The path mapping at the end is static, needs no
 * link and keeps a process-wide cache under a mutex.
 */
#include "app/dropbox/MivDropboxManagerV2.h"

#include "FileData/Local/MivDiskManager.h"
#include "FileData/Local/MivLocalFileData.h"
#include "FileData/MivExec.h"
#include "app/dropbox/IMivDropboxV2Delegate.h"
#include "app/dropbox/MivDropboxArguments.h"
#include "app/dropbox/MivDropboxAuthFlow.h"
#include "app/dropbox/MivDropboxClient.h"
#include "app/dropbox/MivDropboxFileData.h"
#include "app/dropbox/MivDropboxReplyReader.h"
#include "app/shell/MivApplication.h"
#include "platform/Log.h"
#include "platform/NoDestructor.h"
#include "platform/NotificationBus.h"
#include "platform/OperationQueue.h"
#include "platform/Path.h"
#include "platform/PathString.h"

#include <QAction>
#include <QClipboard>
#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrlQuery>
#include <QVariant>
#include <QWidget>

#include <sys/stat.h>

#ifndef MIVO_DROPBOX_APP_KEY
// A definition given by the build takes precedence over this one. It has to be a string literal,
// because buildAppKey wraps it in QStringLiteral.
#define MIVO_DROPBOX_APP_KEY ""
#endif

namespace {

QString tr(const char* text) { return QCoreApplication::translate("MivDropboxManagerV2", text); }

// The shared link the clipboard gets lasts this long.
constexpr qint64 kSharedLinkLifetimeSeconds = 3600;
// host.db holds two short lines; anything far larger is not it.
constexpr qint64 kMaxHostDbSize = 64 * 1024;

// The menu item's Dropbox path; null without one.
QString representedPath(const QAction* item)
{
    if (!item)
        return QString();
    // Null and empty mean different things to the callers: null stops the action, while an empty
    // path is the account's top folder. A variant that holds a value but converts to a null string
    // is therefore turned into an empty one.
    const QVariant data = item->data();
    if (!data.isValid() || data.isNull())
        return QString();
    const QString path = data.toString();
    return path.isNull() ? QString(QLatin1String("")) : path;
}

// Addresses from the service's answers go to the browser only when they
// are web addresses: a hostile answer cannot start another handler.
bool isWebAddress(const QUrl& url)
{
    return url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"))
           && !url.host().isEmpty();
}

} // namespace

QString MivDropboxManagerV2::buildAppKey() { return QStringLiteral(MIVO_DROPBOX_APP_KEY); }

MivDropboxManagerV2& MivDropboxManagerV2::dropBoxManager()
{
    // Built on the first call. The constructor makes no client, so until initDropbox or
    // initWithClient has run the manager answers as not linked.
    static plat::NoDestructor<MivDropboxManagerV2> manager;
    return *manager;
}

// The integer's value is never read. Pending lambdas hold weak pointers to it, and these stop
// locking once the manager is destroyed, which is how a late answer learns that it must not touch
// the manager.
MivDropboxManagerV2::MivDropboxManagerV2()
    : m_lifetime(std::make_shared<int>(0))
{
}

MivDropboxManagerV2::~MivDropboxManagerV2() = default;

void MivDropboxManagerV2::initDropbox()
{
    // A second call does nothing, and neither does a call after initWithClient has set a client.
    if (m_client)
        return;
    m_resultQueue = MivExec::createUtilityOperationQueueWithName(QStringLiteral("dropbox-result-processing-queue"));
    m_client = std::make_shared<MivDropboxClient>(MivDropboxEndpoints::current(), buildAppKey());
    m_flow = std::make_shared<MivDropboxAuthFlow>(m_client);
    // A token the service refused unlinks in the client itself; isLinked
    // follows it, and no volume notice is posted for it.
    m_client->setUnlinkHandler([] { MIV_LOG_WARN(QStringLiteral("Dropbox account unlinked: the token was refused")); });
    // The shared client is set before the notice goes out, so an observer that reacts to the
    // notice by asking for it finds the new one.
    MivDropboxClient::setShared(m_client);
    postVolumeNotice();
}

void MivDropboxManagerV2::initWithClient(std::shared_ptr<MivDropboxClient> client)
{
    if (!m_resultQueue)
        m_resultQueue = MivExec::createUtilityOperationQueueWithName(QStringLiteral("dropbox-result-processing-queue"));
    m_client = std::move(client);
    // A null client leaves no flow either: isLinked then answers false, doLink fails with its
    // reason and handleRedirectUrl turns every address down.
    m_flow = m_client ? std::make_shared<MivDropboxAuthFlow>(m_client) : nullptr;
    MivDropboxClient::setShared(m_client);
}

std::shared_ptr<MivDropboxClient> MivDropboxManagerV2::client() const { return m_client; }

// Asks the client each time instead of keeping a flag, so a token refused in the middle of a
// request shows here at once.
bool MivDropboxManagerV2::isLinked() const { return m_client && m_client->isAuthorized(); }

void MivDropboxManagerV2::setUrlOpener(UrlOpener opener) { m_urlOpener = std::move(opener); }

void MivDropboxManagerV2::setActivator(std::function<void()> activator) { m_activator = std::move(activator); }

void MivDropboxManagerV2::openUrl(const QUrl& url)
{
    // A set opener replaces the desktop's browser entirely, and its outcome is not looked at.
    if (m_urlOpener) {
        m_urlOpener(url);
        return;
    }
    // The log gets the address without its query, which can carry an entry's name or the account's
    // id (see webAddressForPath and revisionsAddressForPath).
    if (!QDesktopServices::openUrl(url))
        MIV_LOG_ERROR(QStringLiteral("Dropbox: the browser did not open %1").arg(url.toString(QUrl::RemoveQuery)));
}

void MivDropboxManagerV2::postVolumeNotice()
{
    plat::NotificationBus::defaultBus().post(QString::fromLatin1(kSLDiskManagerUnmountedVolumesDidChangeNotification),
                                             this);
}

// Work runs later on another thread, so it must capture copies and not references to the caller's
// locals. It has to return to the GUI thread by itself where it needs to; nothing is done here
// when it ends. The queue is made on demand, so this also works before the set-up.
void MivDropboxManagerV2::request(std::function<void()> work)
{
    if (!m_resultQueue)
        m_resultQueue = MivExec::createUtilityOperationQueueWithName(QStringLiteral("dropbox-result-processing-queue"));
    MivExec::addOperationWithBlock(std::move(work), m_resultQueue);
}

// True means that the account is linked already or that the page was asked for, not that the user
// agreed. The outcome of a started link arrives later through handleRedirectUrl and linkCompleted.
bool MivDropboxManagerV2::doLink(QString* why)
{
    if (isLinked())
        return true;
    if (!m_client || m_client->appKey().isEmpty()) {
        const QString reason = tr("This build of the program has no Dropbox application key, so it cannot link "
                                  "a Dropbox account.");
        MIV_LOG_ERROR(reason);
        // The same reason goes to the caller and to the delegate, so a caller that is also the
        // delegate hears of it twice.
        if (why)
            *why = reason;
        if (m_delegate)
            m_delegate->handleDropboxAuthWithResult(MivDropboxAuthResult::error(reason));
        return false;
    }
    openUrl(m_flow->start());
    return true;
}

void MivDropboxManagerV2::doUnlink()
{
    if (!isLinked())
        return;
    // Forgotten here at once; the service hears of it on a worker, and a
    // failure there changes nothing.
    const MivDropboxTokens tokens = m_client->forget();
    // forget() handed the tokens back as it dropped them, so the worker still has what revoke
    // needs. The lambda does not capture the manager and so needs no lifetime test.
    request([client = m_client, tokens] { client->revoke(tokens); });
    // An absent result tells the delegate of an unlink; the outcomes of a link arrive as a
    // MivDropboxAuthResult.
    if (m_delegate)
        m_delegate->handleDropboxAuthWithResult(std::nullopt);
    postVolumeNotice();
}

bool MivDropboxManagerV2::handleRedirectUrl(const QUrl& url)
{
    if (!m_flow || !MivDropboxAuthFlow::isRedirect(url))
        return false;
    // The flow is captured by shared pointer, so it outlives a later initWithClient that replaces
    // m_flow. The manager itself is used only in the inner lambda, on the GUI thread and after the
    // lifetime test.
    request([this, flow = m_flow, url, alive = std::weak_ptr<int>(m_lifetime)] {
        const std::optional<MivDropboxAuthResult> result = flow->handleRedirect(url);
        // Without a result the redirect ends here: the delegate is not told and the program is not
        // brought forward, although the caller already got true.
        if (!result)
            return;
        MivExec::runAsyncOnMainThread([this, alive, result] {
            if (alive.lock())
                linkCompleted(*result);
        });
    });
    return true;
}

// Runs on the GUI thread for all three outcomes. The delegate hears first, then a success loads
// the account and posts the volume notice, and last the program comes forward, also after a cancel
// or an error.
void MivDropboxManagerV2::linkCompleted(const MivDropboxAuthResult& result)
{
    switch (result.kind) {
    case MivDropboxAuthResult::Kind::Success:
        MIV_LOG_INFO(QStringLiteral("Success! User is logged into Dropbox."));
        break;
    case MivDropboxAuthResult::Kind::Cancel:
        MIV_LOG_INFO(QStringLiteral("Authorization flow was manually canceled by user!"));
        break;
    case MivDropboxAuthResult::Kind::Error:
        MIV_LOG_ERROR(QStringLiteral("Error: %1").arg(result.description));
        break;
    }
    if (m_delegate)
        m_delegate->handleDropboxAuthWithResult(result);
    // The link is tested again because the delegate's handler has just run and may have unlinked.
    // That handler may also have asked for the account already; m_accountRequested then makes the
    // call below do nothing.
    if (result.kind == MivDropboxAuthResult::Kind::Success && isLinked()) {
        if (m_delegate)
            loadAccountInfo();
        postVolumeNotice();
    }
    if (m_activator) {
        m_activator();
    } else if (QWidget* window = MivApplication::mainWindow()) {
        window->raise();
        window->activateWindow();
    }
}

void MivDropboxManagerV2::loadAccountInfo()
{
    if (!isLinked() || m_accountRequested)
        return;
    // Set and cleared on the GUI thread only, so it needs no lock. While it is set, further calls
    // return at once and the delegate gets the one answer.
    m_accountRequested = true;
    request([this, client = m_client, alive = std::weak_ptr<int>(m_lifetime)] {
        const MivDropboxReply reply =
            client->rpc(QStringLiteral("users/get_current_account"), MivDropboxArguments::null());
        const auto account = reply.ok() ? MivDropboxReplyReader::account(reply.result) : std::nullopt;
        // An answer can arrive well and still lack a usable account. The reply then has no failure
        // text of its own, so this one is given.
        const QString failure = reply.ok() ? tr("The Dropbox server's answer cannot be read.") : reply.failure.text;
        MivExec::runAsyncOnMainThread([this, alive, account, failure] {
            if (!alive.lock())
                return;
            // Cleared before the delegate is looked at: a delegate that has gone must not block
            // later requests, and one that asks again from its callback gets a new request.
            m_accountRequested = false;
            if (!m_delegate)
                return;
            if (!account) {
                m_delegate->accountInfoLoadFailed(failure);
                return;
            }
            m_delegate->accountInfoLoaded({{QStringLiteral("UserName"), account->displayName},
                                           {QStringLiteral("email"), account->email},
                                           {QStringLiteral("UserID"), account->accountId},
                                           {QStringLiteral("ReferralLink"), account->referralLink}});
        });
    });
}

void MivDropboxManagerV2::createShareDropboxLink(const QAction* item)
{
    const QString path = representedPath(item);
    if (path.isNull() || !isLinked())
        return;
    // The hour counts from the click and not from the moment the queue gets to the request, so a
    // wait in the queue shortens the link's life.
    const QDateTime expires = QDateTime::currentDateTimeUtc().addSecs(kSharedLinkLifetimeSeconds);
    request([client = m_client, path, expires] {
        const MivDropboxReply reply = client->rpc(QStringLiteral("sharing/create_shared_link_with_settings"),
                                                  MivDropboxArguments::sharedLink(path, expires));
        // A failed request and an answer without a link both give an empty address, which the test
        // below turns away.
        const QUrl link(reply.ok() ? MivDropboxReplyReader::sharedLinkUrl(reply.result) : QString());
        if (!isWebAddress(link)) {
            MIV_LOG_DEBUG(QStringLiteral("Dropbox shared link of %1 not made: %2").arg(path, reply.failure.text));
            return;
        }
        // The clipboard belongs to the GUI thread; it holds the address as
        // its one text.
        MivExec::runAsyncOnMainThread([text = link.toString()] {
            auto* data = new QMimeData;
            data->setText(text);
            // The clipboard takes ownership of the data, so it must not be deleted here.
            QGuiApplication::clipboard()->setMimeData(data);
        });
    });
}

void MivDropboxManagerV2::shareFolder(const QAction* item)
{
    const QString path = representedPath(item);
    if (path.isNull() || !isLinked())
        return;
    request([this, client = m_client, path, alive = std::weak_ptr<int>(m_lifetime)] {
        const MivDropboxReply reply =
            client->rpc(QStringLiteral("sharing/share_folder"), MivDropboxArguments::path(path));
        // The reader gives an address only for a share that is already complete. When the service
        // answers that it is still working, no page opens and the reason goes to the debug log.
        const QUrl preview(reply.ok() ? MivDropboxReplyReader::sharedFolderPreviewUrl(reply.result) : QString());
        if (!isWebAddress(preview)) {
            MIV_LOG_DEBUG(QStringLiteral("Dropbox folder %1 not shared: %2").arg(path, reply.failure.text));
            return;
        }
        MivExec::runAsyncOnMainThread([this, alive, preview] {
            if (alive.lock())
                openUrl(preview);
        });
    });
}

void MivDropboxManagerV2::viewOnDropbox(const QAction* item)
{
    const QString path = representedPath(item);
    if (path.isNull() || !isLinked())
        return;
    request([this, client = m_client, path, alive = std::weak_ptr<int>(m_lifetime)] {
        const MivDropboxReply reply =
            client->rpc(QStringLiteral("users/get_current_account"), MivDropboxArguments::null());
        // Only the success of this request counts; the account in it is not read. The page's
        // address is built from the path alone, so a failed request simply means that no page
        // opens.
        if (!reply.ok()) {
            MIV_LOG_DEBUG(QStringLiteral("Dropbox account not read for %1: %2").arg(path, reply.failure.text));
            return;
        }
        const QUrl address = webAddressForPath(client->endpoints().web, path);
        MivExec::runAsyncOnMainThread([this, alive, address] {
            if (alive.lock())
                openUrl(address);
        });
    });
}

void MivDropboxManagerV2::viewPreviousVersions(const QAction* item)
{
    const QString path = representedPath(item);
    if (path.isNull() || !isLinked())
        return;
    request([this, client = m_client, path, alive = std::weak_ptr<int>(m_lifetime)] {
        const MivDropboxReply reply =
            client->rpc(QStringLiteral("users/get_current_account"), MivDropboxArguments::null());
        // Here the account itself is needed, because its id becomes part of the address.
        const auto account = reply.ok() ? MivDropboxReplyReader::account(reply.result) : std::nullopt;
        if (!account) {
            MIV_LOG_DEBUG(QStringLiteral("Dropbox account not read for %1: %2").arg(path, reply.failure.text));
            return;
        }
        const QUrl address = revisionsAddressForPath(client->endpoints().web, path, account->accountId);
        MivExec::runAsyncOnMainThread([this, alive, address] {
            if (alive.lock())
                openUrl(address);
        });
    });
}

QUrl MivDropboxManagerV2::webAddressForPath(const QUrl& origin, const QString& dropboxPath)
{
    if (dropboxPath.isEmpty())
        return origin;
    // "/a/b.txt" splits at index 2 into the parent "/a" and the name "b.txt", giving the path
    // /home/a with select=b.txt. For "/b.txt" the slash is at 0, where the text before it would be
    // empty, so the parent becomes "/".
    const qsizetype slash = dropboxPath.lastIndexOf(QLatin1Char('/'));
    const QString last = slash < 0 ? dropboxPath : dropboxPath.mid(slash + 1);
    QString parent = slash <= 0 ? QStringLiteral("/") : dropboxPath.left(slash);
    QUrl address = origin;
    if (last.isEmpty()) {
        address.setPath(parent);
        return address;
    }
    address.setPath(QStringLiteral("/home") + parent);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("select"), last);
    address.setQuery(query);
    return address;
}

// "/a/b.txt" with the account id "id1" gives /revisions/a/b.txt?_subject_uid=id1. The path has to
// begin with a slash, since it is appended as it is.
QUrl MivDropboxManagerV2::revisionsAddressForPath(const QUrl& origin, const QString& dropboxPath,
                                                  const QString& accountId)
{
    QUrl address = origin;
    address.setPath(QStringLiteral("/revisions") + dropboxPath);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("_subject_uid"), accountId);
    address.setQuery(query);
    return address;
}

QString MivDropboxManagerV2::dropboxPathBelow(const QString& localPath, const QString& dropboxFolder)
{
    if (localPath.isNull() || dropboxFolder.isNull())
        return QString();
    // A folder's address may end in "/": the same folder either way.
    const auto trimmed = [](QString path) {
        // A lone "/" stays: cutting it would leave an empty path, which is refused below for a
        // folder.
        while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
            path.chop(1);
        return path;
    };
    const QString folder = trimmed(dropboxFolder);
    const QString local = trimmed(localPath);
    // A folder that decoded to nothing is no folder: it would claim every path.
    if (folder.isEmpty())
        return QString();
    // Below the folder only at a path boundary: "~/Dropbox2" is not inside
    // "~/Dropbox". The prefix goes once, so a folder of the same name
    // deeper down keeps its place in the path.
    if (local == folder)
        return QString(QLatin1String(""));
    // The root needs its own case, because the prefix test below would look for "//" and match
    // nothing.
    if (folder == QLatin1String("/"))
        return local;
    if (!local.startsWith(folder + QLatin1Char('/')))
        return QString();
    // The slash stays at the front, as Dropbox paths begin with one: "/home/a/Dropbox/x/y" below
    // "/home/a/Dropbox" gives "/x/y".
    return local.mid(folder.size());
}

// A null item fails both casts and so answers null, like an item of any other type.
QString MivDropboxManagerV2::resolveDropboxPath(const MivFileDataPtr& item)
{
    if (const auto dropbox = std::dynamic_pointer_cast<MivDropboxFileData>(item))
        return dropbox->dbpath().isNull() ? QString() : dropbox->dbpath();
    if (const auto local = std::dynamic_pointer_cast<MivLocalFileData>(item)) {
        const QString folder = detectDropboxFolder();
        if (folder.isNull())
            return QString();
        return dropboxPathBelow(plat::Path::fromFileUrl(local->fileURL()), folder);
    }
    return QString();
}

namespace {

// What the last look at host.db found, shared by the whole process. All fields belong together and
// change under the mutex.
struct HostDbCache
{
    plat::Mutex mutex;
    // The home the account file was found in: another home (a test's)
    // looks again.
    QString home MIV_GUARDED_BY(mutex);
    QString accountFile MIV_GUARDED_BY(mutex);
    std::optional<struct timespec> accountFileDate MIV_GUARDED_BY(mutex);
    QString folder MIV_GUARDED_BY(mutex);
};

HostDbCache& hostDbCache()
{
    static plat::NoDestructor<HostDbCache> cache;
    return *cache;
}

std::optional<struct timespec> modificationDate(const QString& path)
{
    struct stat info
    {};
    // Anything but a regular file counts as missing, so a directory of that name is never opened.
    if (plat::Path::stat(path, &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return info.st_mtim;
}

bool sameDate(const struct timespec& a, const struct timespec& b)
{
    // The dates are compared for equality, down to the nanosecond: a second write within the same
    // second is noticed, and so is a file put back with an older date.
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

} // namespace

QString MivDropboxManagerV2::detectDropboxFolder()
{
    HostDbCache& cache = hostDbCache();
    // Held through the file access too, so a second thread waits and then uses the first one's
    // result instead of reading the file again.
    plat::MutexLock lock(cache.mutex);
    const QString home = plat::PathString::homeDirectory();
    if (home != cache.home) {
        cache.home = home;
        cache.accountFile.clear();
        cache.accountFileDate.reset();
        cache.folder.clear();
    }
    // An empty folder counts as known and is answered from the cache, while a null one does not. A
    // file with fewer than two lines is therefore read again at each call.
    if (!cache.folder.isNull() && !cache.accountFile.isEmpty() && cache.accountFileDate) {
        const auto date = modificationDate(cache.accountFile);
        if (date && sameDate(*date, *cache.accountFileDate))
            return cache.folder;
    }
    if (cache.accountFile.isEmpty()) {
        if (home.isEmpty())
            return QString();
        const QString candidate = home + QStringLiteral("/.dropbox/host.db");
        if (!modificationDate(candidate))
            return QString();
        cache.accountFile = candidate;
    }
    // The date is taken before the content. If the file is rewritten in between, the older date is
    // kept with the newer text, and the next call sees a difference and reads again; the other
    // order could keep old text under a new date.
    const auto date = modificationDate(cache.accountFile);
    QFile file(cache.accountFile);
    if (!date || !file.open(QIODevice::ReadOnly)) {
        MIV_LOG_ERROR(QStringLiteral("Error in %1: %2").arg(QLatin1String(Q_FUNC_INFO), file.errorString()));
        return QString();
    }
    const QByteArray text = file.read(kMaxHostDbSize);
    cache.accountFileDate = date;
    const QList<QByteArray> lines = text.split('\n');
    if (lines.size() < 2) {
        cache.folder = QString();
        return QString();
    }
    // What the second line decodes to is the folder, whatever it is.
    cache.folder = QString::fromUtf8(QByteArray::fromBase64(lines.at(1).trimmed()));
    if (cache.folder.isNull())
        cache.folder = QString(QLatin1String(""));
    return cache.folder;
}
