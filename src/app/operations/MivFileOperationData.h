#pragma once

#include "FileData/IMivCalculateSizeDelegate.h"
#include "FileData/MivFileDataTypes.h"
#include "app/operations/MivHardLinkedCopies.h"
#include "app/operations/MivSkippedEntries.h"
#include "platform/LocalFileOperation.h"
#include "platform/Mutex.h"

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

class IMivArchivePlugin;
class IMivAsyncActionDelegate;
class IMivFileOperationCallback;
class MivFileProcessingData;
class MivOperationGroup;
class IMivOperationDelegate;
class IMivOperationStep;
class IMivOperationViewContext;

namespace plat {
class Error;
}

// The record of one file operation: the kind, the sources, the destination,
// the user's choices and how far it has come. It walks its sources one at a
// time and tells its delegate (the operation item) to run the step for each.
//
// Threads: the size calculation of start() runs on a global queue while an
// operation with progress walks on the main thread, and engines report from
// their own threads. Object fields are guarded by one mutex per record and
// handed out as copies; the counters the size thread and the walk both move
// (itemsCount, total, currentSourceIndex) and the flags are atomics. No lock
// is held while the record calls out (delegate, items, plug-ins, views).
class MivFileOperationData : public IMivCalculateSizeDelegate, public std::enable_shared_from_this<MivFileOperationData>
{
public:
    // Operation kinds (field operation).
    static constexpr int kCopy = 0;
    static constexpr int kMove = 1;
    static constexpr int kMoveToTrash = 2;
    static constexpr int kSymbolicLink = 3;
    static constexpr int kDecompress = 4;
    static constexpr int kCompress = 5;

    // Overwrite options (field option); -1 is "not set".
    static constexpr qint64 kOptionNotSet = -1;
    static constexpr qint64 kOptionAsk = 1;
    static constexpr qint64 kOptionOverwrite = 2;
    static constexpr qint64 kOptionOverwriteOlder = 3;
    static constexpr qint64 kOptionSkip = 4;
    static constexpr qint64 kOptionRename = 5;

    // Stages of a step report.
    static constexpr int kStageUndefined = 0;
    static constexpr int kStagePreparing = 1;
    static constexpr int kStageRunning = 2;
    static constexpr int kStageComplete = 3;

    // The key of a context entry that must be told closeContext() with its
    // context when the operation ends (an item adopting IMivCopyFile, held
    // in the context as a MivFileDataPtr).
    static constexpr const char* kContextObjectKey = "object";

    // initWithDelegate: the values at creation and two empty contexts.
    static std::shared_ptr<MivFileOperationData> create(const std::weak_ptr<IMivOperationDelegate>& delegate);

    MivFileOperationData(const MivFileOperationData&) = delete;
    MivFileOperationData& operator=(const MivFileOperationData&) = delete;
    ~MivFileOperationData() override;

    // --- Fields ---

    qint64 currentArchIndex() const;
    qint64 currentSourceIndex() const { return m_currentSourceIndex.load(); }
    void setCurrentSourceIndex(qint64 index) { m_currentSourceIndex.store(index); }
    bool started() const { return m_started.load(); }

    std::shared_ptr<IMivOperationStep> fileOp() const;
    void setFileOp(const std::shared_ptr<IMivOperationStep>& fileOp);

    std::shared_ptr<IMivOperationDelegate> delegate() const;
    void setDelegate(const std::weak_ptr<IMivOperationDelegate>& delegate);
    std::shared_ptr<IMivArchivePlugin> plugin() const;
    MivFileDataPtr archRoot() const;
    // Null when no archive is walked.
    std::optional<QList<MivFileDataPtr>> archSource() const;
    // What the operation left out rather than write (unsafe names, links
    // leading out, paths too long), told to the user once when it ends.
    MivSkippedEntries& skippedEntries() const { return m_skipped; }
    // Whether what was left out is told when the operation ends: not for
    // a local copy made only to view or edit one item, which unpacks
    // nothing anywhere the user looks.
    bool tellsLeftOut() const { return m_tellsLeftOut.load(); }
    void setTellsLeftOut(bool value) { m_tellsLeftOut.store(value); }
    // The current source, or something inside it, was skipped after a
    // failure: it is not done, and its panel keeps it marked.
    void setCurrentSourceLeftOut();
    bool sourceLeftOut(qint64 index) const;
    bool currentSourceLeftOut() const { return sourceLeftOut(currentSourceIndex()); }
    // The files the operation wrote for entries an archive's hard links
    // share, which later entries of the same bytes link to.
    MivHardLinkedCopies& hardLinkedCopies() const { return m_hardLinked; }
    // True the first time only: a move of sources into the folder they lie
    // in is told once for the whole operation, not once per source.
    bool firstMoveOntoItself() { return !m_toldMoveOntoItself.exchange(true); }

    bool inBackground() const { return m_inBackground.load(); }
    void setInBackground(bool value) { m_inBackground.store(value); }
    bool paused() const { return m_paused.load(); }
    void setPaused(bool value) { m_paused.store(value); }
    bool recursive() const { return m_recursive.load(); }
    void setRecursive(bool value) { m_recursive.store(value); }
    bool copyAttributes() const { return m_copyAttributes.load(); }
    void setCopyAttributes(bool value) { m_copyAttributes.store(value); }
    bool showProgress() const { return m_showProgress.load(); }
    void setShowProgress(bool value) { m_showProgress.store(value); }
    bool doAfterError() const { return m_doAfterError.load(); }
    void setDoAfterError(bool value) { m_doAfterError.store(value); }
    // Set when the user answered Skip All to a failed item: later failures
    // of single items are skipped unasked.
    bool skipsFailedItems() const { return m_skipsFailedItems.load(); }
    void setSkipsFailedItems(bool value) { m_skipsFailedItems.store(value); }
    bool mergeFolders() const { return m_mergeFolders.load(); }
    void setMergeFolders(bool value) { m_mergeFolders.store(value); }
    bool copyFilePermissions() const { return m_copyFilePermissions.load(); }
    void setCopyFilePermissions(bool value) { m_copyFilePermissions.store(value); }
    bool localAction() const { return m_localAction.load(); }
    void setLocalAction(bool value) { m_localAction.store(value); }
    qint32 operation() const { return m_operation.load(); }
    void setOperation(qint32 operation) { m_operation.store(operation); }

    MivCopyContextPtr sourceContext() const;
    void setSourceContext(const MivCopyContextPtr& context);
    MivCopyContextPtr destContext() const;
    void setDestContext(const MivCopyContextPtr& context);

    // The panels (widgets, not owned; null once gone).
    QPointer<QObject> sourcePanel() const;
    void setSourcePanel(QObject* panel);
    QPointer<QObject> destPanel() const;
    void setDestPanel(QObject* panel);

    std::shared_ptr<IMivOperationViewContext> viewContext() const;
    void setViewContext(const std::shared_ptr<IMivOperationViewContext>& viewContext);
    QString uuid() const;
    void setUuid(const QString& uuid);
    QString destName() const;
    void setDestName(const QString& destName);
    qint64 option() const { return m_option.load(); }
    // Also logs the new option.
    void setOption(qint64 option);
    QDateTime startDate() const;

    QList<MivFileDataPtr> source() const;
    void setSource(const QList<MivFileDataPtr>& source);
    MivFileDataPtr sourceCtx() const;
    void setSourceCtx(const MivFileDataPtr& item);
    MivFileDataPtr dest() const;
    void setDest(const MivFileDataPtr& item);
    MivFileDataPtr destCtx() const;
    void setDestCtx(const MivFileDataPtr& item);

    qint64 size() const { return m_size.load(); }
    qint64 itemsCount() const { return m_itemsCount.load(); }
    qint64 total() const { return m_total.load(); }
    void setTotal(qint64 total) { m_total.store(total); }
    // Adds to total from any thread; answers the new value.
    qint64 addToTotal(qint64 bytes) { return m_total.fetch_add(bytes) + bytes; }

    std::shared_ptr<IMivOperationStep> processor() const;
    void setProcessor(const std::shared_ptr<IMivOperationStep>& processor);
    MivFileDataPtr overwriteDestCtx() const;
    void setOverwriteDestCtx(const MivFileDataPtr& item);
    QString customOperationName() const;
    void setCustomOperationName(const QString& name);
    // The command this operation is one part of, when a background command
    // was split by source; null otherwise.
    std::shared_ptr<MivOperationGroup> group() const;
    void setGroup(const std::shared_ptr<MivOperationGroup>& group);

    // --- Derived values ---

    MivFileDataPtr currentSource() const;
    // The real path of the current source: for a link, where it leads.
    QString sourcePath() const;
    // The current source's own path: a link itself, not where it leads.
    // Its last component names the destination.
    QString sourceEntryPath() const;
    QString destPath() const;
    // destPath joined with destName, or else with the current source's own
    // name (a link's copy is named as the link, not as its target).
    QString destPathBySourceComponent() const;
    bool finished() const;
    bool asyncOperation() const;
    bool archiveProcessing() const;
    std::shared_ptr<IMivAsyncActionDelegate> asyncDelegate() const;

    bool copyOrMoveOperation() const;
    bool compressOperation() const;
    bool folderOperation() const;
    bool remoteOperation() const;
    bool mergeOperation() const;
    bool localSystemOperation() const;

    // --- Walking ---

    // Moves to the next source (or archive entry) and has the delegate
    // process it; true while a source was left before the move.
    bool nextSource(bool clear);
    bool next() { return nextSource(true); }
    // Counts a skipped source as done; always true.
    bool skipSource(const MivFileDataPtr& source, const QString& currentPath);
    // Makes the archive's entries the current sources; false, with the error
    // when its listing failed, when there are none.
    bool startProcessArchive(const MivFileDataPtr& archive, const std::shared_ptr<IMivArchivePlugin>& withPlugin,
                             plat::Error* error);
    void nextArchSource();

    // --- Running ---

    void start();
    void doStartWithSize(quint64 size);
    void doStartWithSizeNumber(const QVariant& size);
    void execute();
    // Stops the running step and finishes the record; any thread.
    void cancel();
    void resume();
    void close();
    void closeDelegate();
    // Stops the system's file operation of the current step, when one runs.
    void cancelFileOperation();

    // --- Items and names ---

    bool sourceExists(const MivFileDataPtr& item) const;
    bool destExists(const MivFileDataPtr& item) const;
    MivFileDataPtr prepareOverwriteContext() const;
    QString resolveNameForOverwriteRename(const QString& name) const;
    QString operationString() const;
    QString operationNameForPrepare() const;
    QString sourceInfo() const;
    QString optionName() const;
    static QString OverrideOptionName(qint64 option);
    void closeContexts();
    void closeContext(const MivCopyContextPtr& context);

    // --- Sizes ---

    quint64 calculateSizeForOperationData();
    quint64 calculateSizeForData(const MivFileDataPtr& item);
    void sizeCalculatedForItem(const QString& item, quint64 totalSize, quint64 itemSize, bool folder) override;
    void copyDataFromContextToRemoteSources();

    // The item whose children stand for a remote context's sources on a
    // connection of their own: by default the root file of a fresh network
    // place for the context's place. Tests install a root of their own;
    // answers the previous maker.
    using RemoteRootMaker = std::function<MivFileDataPtr(const MivFileDataPtr& sourceCtx)>;
    static RemoteRootMaker setRemoteRootMaker(RemoteRootMaker maker);

    // --- Steps (MivFileOperationData_Steps.cpp) ---

    // Replaces the step's local file operation by a new one scheduled on the
    // calling thread's event loop, where its reports will arrive.
    bool prepareFileOperation();
    void releaseFileOperation();
    // Starts the local copy, move or trash of one source on the operation
    // prepared last; 0 or the start status. processingData travels to the
    // callback with every report.
    qint32 performFileOperationForSource(const QString& source, const QString& destPath, const QString& destName,
                                         quint32 flags, const std::shared_ptr<IMivFileOperationCallback>& callback,
                                         double statusChangeInterval,
                                         const std::shared_ptr<MivFileProcessingData>& processingData);
    // How the operation prepared last settles the taken names of a merge
    // (flags with plat::LocalFileOperation::kMerge); before
    // performFileOperationForSource. False without a prepared operation.
    bool setFileOperationConflictHandler(plat::LocalFileOperation::ConflictHandler handler);
    // 0 or the overwrite flag, by option; clears doAfterError.
    quint32 resolveFlagsForOverwriteOption();
    // True when the report may complete the step.
    bool progressOperation(const QString& path, quint32 stage, qint32 error, const std::optional<QVariantMap>& status);
    double updateProgress(const QString& path, const std::shared_ptr<IMivAsyncActionDelegate>& delegate, quint32 stage,
                          const QVariantMap& status);
    // detail: the step's own error, naming the entry and the cause (the
    // local operation's); without one the error is made from the status.
    bool processError(const QString& path, const std::shared_ptr<IMivAsyncActionDelegate>& delegate, qint32 error,
                      const QString& errorMessage, quint32* stage, const plat::Error& detail = plat::Error());
    QString convertStatusError(const QString& path, qint32 error);
    // Null for 0, else the error of a step that could not begin.
    plat::Error errorForStatus(qint32 status) const;
    // What a "not found" status means here: the destination folder gone, or
    // the source, by name.
    QString missingText() const;
    static double getDictValue(const std::optional<QVariantMap>& dict, const char* key);

    // --- Descriptions (no URL in them carries a password) ---

    QString description() const;
    QString fullDescription() const;

private:
    explicit MivFileOperationData(const std::weak_ptr<IMivOperationDelegate>& delegate);

    void reportCurrentPath(const QString& path, int stage);

    // The object fields, all under m_mutex.
    struct Fields
    {
        qint64 currentArchIndex = 0;
        std::shared_ptr<IMivOperationStep> fileOp;
        std::weak_ptr<IMivOperationDelegate> delegate;
        std::weak_ptr<IMivArchivePlugin> plugin;
        MivFileDataPtr archRoot;
        std::optional<QList<MivFileDataPtr>> archSource;
        MivCopyContextPtr sourceContext;
        MivCopyContextPtr destContext;
        QPointer<QObject> sourcePanel;
        QPointer<QObject> destPanel;
        std::shared_ptr<IMivOperationViewContext> viewContext;
        QString uuid;
        QString destName;
        QDateTime startDate;
        QList<MivFileDataPtr> source;
        MivFileDataPtr sourceCtx;
        MivFileDataPtr dest;
        MivFileDataPtr destCtx;
        std::shared_ptr<IMivOperationStep> processor;
        MivFileDataPtr overwriteDestCtx;
        QString customOperationName;
        std::shared_ptr<MivOperationGroup> group;
        // The indexes of the sources not done whole.
        QList<qint64> leftOutSources;
    };

    // A copy of one field, taken under the lock.
    template <typename T>
    T readField(T Fields::*field) const MIV_EXCLUDES(m_mutex);
    // The replaced value is destroyed after the lock is released: an item's
    // destructor may take locks of its own.
    template <typename T>
    void writeField(T Fields::*field, std::type_identity_t<T> value) MIV_EXCLUDES(m_mutex);

    mutable plat::Mutex m_mutex;
    Fields m_fields MIV_GUARDED_BY(m_mutex);
    // Locks itself.
    mutable MivSkippedEntries m_skipped;
    mutable MivHardLinkedCopies m_hardLinked;

    std::atomic<qint64> m_currentSourceIndex{-1};
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_inBackground{false};
    std::atomic<bool> m_paused{false};
    std::atomic<bool> m_recursive{true};
    std::atomic<bool> m_copyAttributes{true};
    std::atomic<bool> m_showProgress{true};
    std::atomic<bool> m_doAfterError{false};
    std::atomic<bool> m_skipsFailedItems{false};
    std::atomic<bool> m_mergeFolders{false};
    std::atomic<bool> m_copyFilePermissions{true};
    std::atomic<bool> m_localAction{false};
    std::atomic<bool> m_tellsLeftOut{true};
    std::atomic<qint32> m_operation{0};
    std::atomic<qint64> m_option{kOptionNotSet};
    std::atomic<qint64> m_size{0};
    std::atomic<qint64> m_itemsCount{0};
    std::atomic<qint64> m_total{0};
    // A subject update for the view waits in the main queue.
    std::atomic<bool> m_subjectUpdatePending{false};
    std::atomic<bool> m_toldMoveOntoItself{false};
};
