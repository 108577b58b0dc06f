#pragma once

#include "FileData/Local/NotifierDelegate.h"
#include "FileData/MivFileDataTypes.h"
#include "app/dialogs/MivProcessInfoWindowController.h"
#include "platform/Mutex.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>


class Notifier;
namespace plat {
class Operation;
}

// Keeps edited local copies of remote files in step with their remote
// files. Each copy is watched by a notifier that carries the SHA-256 of the
// content the remote file holds; a change of the copy whose hash differs is
// uploaded through the copier (a failed upload leaves the remote file as it
// was, and the next change tries again). After each successful upload the
// uploaded content's hash is what later changes are compared with, so a
// later save of the content the file had when it was opened is uploaded too.
//
// Uploads run one at a time in the "editRemoteSynchronizer" process window
// on the shared operation queue, with the copy's notifier off meanwhile; a
// save that came during the upload is uploaded right after it. shutdown()
// stops every watch and removes the copies.
//
// Events arrive on the notifiers' queues; everything else on the GUI thread.
class MivRemoteEditSynchronizer : public NotifierDelegate, public std::enable_shared_from_this<MivRemoteEditSynchronizer>
{
public:
    // One pending upload.
    struct SynchroData
    {
        std::shared_ptr<plat::Operation> operation;
        std::shared_ptr<Notifier> notifier;
        QUrl pathURL;
    };

    static std::shared_ptr<MivRemoteEditSynchronizer> create();
    ~MivRemoteEditSynchronizer() override;

    // Starts watching the local copy of the remote item.
    void registerWatched(const MivFileDataPtr& remote, const MivFileDataPtr& local);
    // Lower-case SHA-256 of the item's content; null when it cannot be read.
    static QString calculateHashForData(const MivFileDataPtr& item);
    // Whether the file at the URL has that checksum; false for no checksum.
    static bool verifyHash(const QString& checksum, const QUrl& url);

    // NotifierDelegate (a notifier's queue).
    void handleEvent(const MivEventData& event, Notifier& notifier) override;

    // GUI thread: the upload of the change, now or after the running one.
    void startSynchronizerForContext(const SynchroData& data);
    // Shared operation queue: uploads the copy. Answers whether it was saved.
    bool processWithData(const SynchroData& data);

    // The watches (their notifiers) still kept.
    QList<std::shared_ptr<Notifier>> notifiers() const;
    // The process window shared by all uploads; null before the first one.
    MivProcessInfoWindowController* editRemoteSynchronizer() const { return m_window; }
    // Uploads tried so far, and those that wrote the remote file.
    int finishedUploads() const;
    int savedUploads() const;
    bool uploadRunning() const;

    // Stops the watches and removes their copies with their temporary
    // folders (MivLocalCopies; at quit).
    void shutdown();

    // Seconds the notifiers collect changes before reporting them.
    static constexpr double kLatency = 0.3;

private:
    MivRemoteEditSynchronizer() = default;
    void runNext();

    mutable plat::Mutex m_lock;
    struct Watch
    {
        std::shared_ptr<Notifier> notifier;
        QString localPath;
    };
    QList<Watch> m_watches MIV_GUARDED_BY(m_lock);
    int m_finished MIV_GUARDED_BY(m_lock) = 0;
    int m_saved MIV_GUARDED_BY(m_lock) = 0;

    // GUI thread.
    QPointer<MivProcessInfoWindowController> m_window;
    QList<SynchroData> m_pending;
    bool m_running = false;
};
