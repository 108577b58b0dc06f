#pragma once

#include "FileData/MivFileDataTypes.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class IMivDropboxV2Delegate;
class MivDropboxAuthFlow;
struct MivDropboxAuthResult;
class MivDropboxClient;
class QAction;
namespace plat {
class OperationQueue;
}

// The program's one link to its Dropbox account: sets the client up,
// links through the browser and the program's URL scheme, unlinks, reads
// the account for the preferences, runs the four menu actions on a Dropbox
// path and maps items to Dropbox paths.
//
// Called on the GUI thread, which never waits for the service: requests run
// on the result queue and come back to the GUI thread, where the delegate,
// the clipboard and the browser are reached. A link, an unlink and the
// set-up post the disk manager's volume notice, so the drive bar shows or
// drops the Dropbox root.
class MivDropboxManagerV2
{
public:
    using UrlOpener = std::function<void(const QUrl& url)>;

    // The application key this build was configured with (empty: none).
    static QString buildAppKey();

    // The process's manager.
    static MivDropboxManagerV2& dropBoxManager();

    MivDropboxManagerV2();
    ~MivDropboxManagerV2();
    MivDropboxManagerV2(const MivDropboxManagerV2&) = delete;
    MivDropboxManagerV2& operator=(const MivDropboxManagerV2&) = delete;

    // Sets the process's client up on the current endpoints and the build's
    // application key, then posts the volume notice. Once, at start-up.
    void initDropbox();
    // Test seam: a client of the test's making instead (also made the
    // process's client); no volume notice.
    void initWithClient(std::shared_ptr<MivDropboxClient> client);
    std::shared_ptr<MivDropboxClient> client() const;

    bool isLinked() const;
    // Opens the authorisation page in the browser when not linked. False
    // with the reason (and an error result to the delegate) when this build
    // has no application key.
    bool doLink(QString* why = nullptr);
    void doUnlink();
    // The browser's redirect, handed in by a launch. False when the address
    // is no redirect of ours (nothing happens then). Completing the link
    // reaches the service, so it finishes later on the GUI thread.
    bool handleRedirectUrl(const QUrl& url);

    void loadAccountInfo();

    // The menu actions; the action's data is the Dropbox path ("" for the
    // top folder). Nothing happens without a path or a link.
    void createShareDropboxLink(const QAction* item);
    void shareFolder(const QAction* item);
    void viewOnDropbox(const QAction* item);
    void viewPreviousVersions(const QAction* item);

    // The web page of an entry: the folder view with the entry selected.
    static QUrl webAddressForPath(const QUrl& origin, const QString& dropboxPath);
    static QUrl revisionsAddressForPath(const QUrl& origin, const QString& dropboxPath, const QString& accountId);

    // The item's Dropbox path: a local item inside the desktop program's
    // folder answers its path below it ("" for the folder itself), a
    // Dropbox item its own path; anything else null.
    static QString resolveDropboxPath(const MivFileDataPtr& item);
    // The same for a local path against a known folder.
    static QString dropboxPathBelow(const QString& localPath, const QString& dropboxFolder);
    // The desktop program's local folder, from ~/.dropbox/host.db; null
    // without one. The file is read again only when it changed.
    static QString detectDropboxFolder();

    IMivDropboxV2Delegate* apiCallDelegate() const { return m_delegate; }
    void setApiCallDelegate(IMivDropboxV2Delegate* delegate) { m_delegate = delegate; }
    // Where addresses go; the desktop's browser by default.
    void setUrlOpener(UrlOpener opener);
    // Brings the program forward after a handled redirect.
    void setActivator(std::function<void()> activator);

private:
    // Runs work on the result queue, then done with its answer on the GUI thread.
    void request(std::function<void()> work);
    void postVolumeNotice();
    void openUrl(const QUrl& url);
    void linkCompleted(const MivDropboxAuthResult& result);

    std::shared_ptr<MivDropboxClient> m_client;
    std::shared_ptr<MivDropboxAuthFlow> m_flow;
    std::shared_ptr<plat::OperationQueue> m_resultQueue;
    // Plain: the preferences clear it when they go.
    IMivDropboxV2Delegate* m_delegate = nullptr;
    UrlOpener m_urlOpener;
    std::function<void()> m_activator;
    // Answers that come back after the manager went are dropped.
    std::shared_ptr<int> m_lifetime;
    // GUI thread: an account request is out. A completed link asks for the
    // account both through the pane and itself; one request answers both.
    bool m_accountRequested = false;
};
