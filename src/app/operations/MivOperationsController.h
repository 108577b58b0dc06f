#pragma once

#include "FileData/MivFileDataTypes.h"
#include "app/operations/IMivAsyncActionDelegate.h"
#include "app/operations/MivFileOperationProcessor.h"
#include "platform/Mutex.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class IMivArchivePlugin;
class IMivFileOperationRefreshDelegate;
class MivFileOperationData;
class MivOperationItem;
class QObject;

// The program's name for the aggregate progress of the background
// operations; user info "progress", a double from 0 to 1.
inline constexpr const char* ksProgressChangedNotification = "ksProgressChangedNotification";
inline constexpr const char* ksOperationFinishedNotification = "OperationFinishedNotification";
inline constexpr const char* ksOperationMovedToBackgroundNotification = "OperationMovedToBackgroundNotification";

// Every copy, move, trash, link, pack and unpack of the program passes
// through the one operations controller. It makes the operation record and
// the item that runs it, registers both, asks through the copy dialog where
// the settings want it, and runs the record one source at a time; background
// operations wait in a transfer queue when the settings limit them. It is the
// asynchronous delegate of the operations it starts: progress texts, the
// aggregate progress and the decisions on taken names.
//
// Threads: entry points and the step cycle run on the GUI thread, which
// never waits for an operation; reports come from any thread. The registry
// and the transfer queue are guarded by one lock; no call leaves the
// controller while it is held, except the aggregate's notification.
class MivOperationsController : public IMivAsyncActionDelegate
{
public:
    // Operation kinds of the record.
    enum Kind : qint32 { Copy = 0, Move = 1, MoveToTrash = 2, SymLink = 3, Decompress = 4, Compress = 5 };
    // Overwrite options of the record.
    enum Option : qint64 { Ask = 1, Overwrite = 2, OverwriteOlder = 3, Skip = 4, Rename = 5 };

    // One started operation, as a recorder receives it.
    struct Execution
    {
        std::shared_ptr<MivFileOperationData> record;
        // The window for its dialogs; null runs it without dialogs or progress.
        QPointer<QWidget> window;
        std::weak_ptr<IMivFileOperationRefreshDelegate> refreshDelegate;
        std::shared_ptr<IMivAsyncActionDelegate> actionDelegate;
        // The copy dialog would ask first.
        bool confirm = false;
    };
    using Recorder = std::function<void(const Execution& execution)>;
    // Now, for the elapsed time of an operation (tests set their own).
    using Clock = std::function<QDateTime()>;
    // Sends the "… finished" notice to the desktop; tests set their own.
    using Notifier = std::function<void(const QString& title)>;

    static MivOperationsController& instance();

    // Makes the record (a root destination replaced by its root item) and
    // starts it. With a window the dialog asks first for every kind but a
    // copy or move that is sent to the background or needs no confirmation,
    // which start with option 1 (ask); without a window it starts at once,
    // without progress, with option 2 (overwrite) unless the caller names
    // another option. Answers whether it was handed on (to the engine, or
    // to the dialog that asks first); when not, no callback will come.
    bool executeOperation(qint32 kind, QWidget* window, const QList<MivFileDataPtr>& sources,
                          const MivFileDataPtr& sourceCtx, const MivFileDataPtr& dest, const QString& destName,
                          const std::shared_ptr<IMivFileOperationRefreshDelegate>& delegate,
                          const std::shared_ptr<IMivAsyncActionDelegate>& actionDelegate, bool recursive,
                          QObject* sourcePanel, QObject* destPanel,
                          std::optional<qint64> windowlessOption = std::nullopt);

    // A new registered record of the kind, with a fresh identifier and an
    // item that runs it.
    std::shared_ptr<MivFileOperationData> createOperation(qint32 kind, const QList<MivFileDataPtr>& sources,
                                                          const MivFileDataPtr& sourceCtx, const MivFileDataPtr& dest,
                                                          const std::shared_ptr<IMivFileOperationRefreshDelegate>& delegate,
                                                          bool recursive);

    // Starts a registered record with the option: packing through the
    // plug-in makes the archive first (a plug-in that makes none ends the
    // operation with an error), a link is made at once, every other kind
    // runs step by step with the delegate (the controller when null).
    void startAsyncOperation(const std::shared_ptr<MivFileOperationData>& record, qint64 option,
                             const std::shared_ptr<IMivArchivePlugin>& archivePlugin, const QString& archiveName,
                             const std::shared_ptr<IMivAsyncActionDelegate>& delegate);

    // The name the copy dialog proposes for the destination: the one
    // source's name, for a pack of several the record's name or else the
    // sources' folder; none for an unpack.
    static QString simpleSourceNameForOperation(const std::shared_ptr<MivFileOperationData>& record);
    // The error that refuses packing the sources into a flat archive (ar,
    // files only) of that name: a folder among them would be flattened.
    // Null when there is none.
    static plat::Error refusedByFlatArchive(const QList<MivFileDataPtr>& sources, const QString& archiveName);

    // The copy dialog's view of the destination (MivOperationsController_Dest.cpp).
    static MivFileDataPtr destForOperation(const std::shared_ptr<MivFileOperationData>& record);
    // The destination's description; null without a destination.
    static QString destInfoForOperation(const std::shared_ptr<MivFileOperationData>& record);
    // The destination's URL; empty when it has none.
    static QUrl destURLForOperation(const std::shared_ptr<MivFileOperationData>& record);
    // The destination becomes the item the factory makes (refreshed) for the
    // URL; unchanged when it makes none.
    static void setDestURL(const QUrl& url, const std::shared_ptr<MivFileOperationData>& forOperation);
    // A null name clears the record's destination name.
    static void setDestName(const QString& name, const std::shared_ptr<MivFileOperationData>& forOperation);

    // Registry.
    std::shared_ptr<MivOperationItem> itemForOperation(const std::shared_ptr<MivFileOperationData>& record) const;
    QStringList registeredOperations() const;
    QStringList queuedOperations() const;
    // Runs the next queued background operation when fewer than the limit run.
    void processTransferQueueForOper(const std::shared_ptr<MivFileOperationData>& record);
    // Unregisters the item's operation and lets the next queued one start.
    void closeOperation(const std::shared_ptr<MivOperationItem>& item);
    void closeCompleted(const std::shared_ptr<MivFileOperationData>& record);
    // Gives a foreground operation a row of the background list.
    void doOperationInBackground(const std::shared_ptr<MivFileOperationData>& record);

    // Progress.
    void updateProgressForOperation(const std::shared_ptr<MivOperationItem>& item);
    static QString duration(double seconds);
    // The speed of value bytes in elapsed seconds: 0 when no time passed.
    static quint64 speed(quint64 value, double elapsed);
    // Seconds left, at the pace so far; 0 when unknown.
    static double remaining(quint64 value, quint64 total, double elapsed);
    bool processOverwriteOlder(const std::shared_ptr<MivFileOperationData>& record);

    // IMivAsyncActionDelegate.
    void updateInfo(const QVariant& info, const std::shared_ptr<MivFileOperationData>& forOperation) override;
    void startOperation(const std::shared_ptr<MivFileOperationData>& operation) override;
    void didReceiveCurrentPath(const QString& path, quint64 bytesCompleted, quint64 bytesTotal, double throughput,
                               int currentStageOfFileOperation,
                               const std::shared_ptr<MivFileOperationData>& operation) override;
    void didAsyncOperationStarted(const std::shared_ptr<MivFileOperationData>& operation) override;
    void didAsyncOperationComplete(const std::shared_ptr<MivFileOperationData>& operation) override;
    bool didReceiveOperationError(const plat::Error& error, const QString& withMessage,
                                  const std::shared_ptr<MivFileOperationData>& operation,
                                  const QString& currentPath) override;

    // The "%1 finished" notice of an ended operation.
    void notifyFinished(const QString& operationString);

    // Tests receive the started operations instead of the engine; an empty
    // recorder restores the engine. Answers the previous one.
    static Recorder setRecorder(Recorder recorder);
    static Clock setClock(Clock clock);
    static Notifier setNotifier(Notifier notifier);

private:
    MivOperationsController();
    bool start(const Execution& execution);
    void performOperation(const std::shared_ptr<MivFileOperationData>& record,
                          const std::shared_ptr<IMivAsyncActionDelegate>& delegate);
    void makeLink(const std::shared_ptr<MivFileOperationData>& record);
    // Drops the record's operation from the registry and the queue; answers
    // its item, which the caller releases after the lock.
    std::shared_ptr<MivOperationItem> unregister(const std::shared_ptr<MivFileOperationData>& record);
    // A failed step other than a taken name or a cancel: settled on the GUI
    // thread (one message and a stop, or the skip question), then the step
    // counts as done or the operation stops. Any thread.
    void settleFailure(const std::shared_ptr<MivFileOperationData>& record, const plat::Error& failure);
    // A taken name under option 1: the view's question, else the overwrite
    // dialog as a sheet on the main window. Any thread; asks on the GUI thread.
    void askOverwrite(const std::shared_ptr<MivFileOperationData>& record, const QString& path);
    // GUI thread: the question about the existing item.
    void askOverwrite(const std::shared_ptr<MivFileOperationData>& record, const QString& path,
                      const MivFileDataPtr& destination);
    void applyOverwriteAnswer(const std::shared_ptr<MivFileOperationData>& record, const QString& path,
                              const std::optional<MivFileOperationProcessor::OverwriteAnswer>& answer);
    void operationFinished(const std::shared_ptr<MivOperationItem>& item);
    // The aggregate over the registry; the caller holds m_lock.
    double aggregateProgressLocked() MIV_REQUIRES(m_lock);
    void postProgress(double progress);
    std::shared_ptr<IMivAsyncActionDelegate> self();

    mutable plat::Mutex m_lock;
    QHash<QString, std::shared_ptr<MivOperationItem>> m_operations MIV_GUARDED_BY(m_lock);
    QStringList m_operationQueue MIV_GUARDED_BY(m_lock);
    quint64 m_completedOffset MIV_GUARDED_BY(m_lock) = 0;
};
