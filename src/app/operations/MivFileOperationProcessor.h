#pragma once

#include "FileData/MivFileDataTypes.h"
#include "app/archives/IDecompressHandler.h"
#include "app/operations/ICopyFileProcessorCallback.h"
#include "app/operations/IMivFileOperationCallback.h"
#include "app/operations/IMivOperationStep.h"
#include "app/operations/MivConflictPolicy.h"
#include "app/operations/MivSkippedEntries.h"
#include "platform/Durability.h"
#include "platform/LocalFileOperation.h"
#include "platform/Mutex.h"
#include "platform/PosixError.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class IMivArchivePlugin;
class IMivArchiveRoot;
class MivCopyFileStreamProcessor;
class MivFileOperationData;

namespace plat {
class ConcurrentQueue;
class Error;
} // namespace plat

// Carries out one step of a copy or move item by item, where the local file
// operation cannot take it whole: a remote or archive side, or folders
// merged into existing ones. It walks the source tree on a queue of its
// own, makes folders, settles name conflicts, copies files through the
// stream copier, recreates links inside the tree, and hands sub-trees that
// are local on both ends to the local file operation whole: a local folder
// merged into a local folder too, as one merge whose conflicts this
// processor settles by the record's option.
//
// Threads: the walk runs on the worker. A delegated sub-tree is scheduled on
// the worker's own event loop and awaited there; an overwrite question blocks
// the worker, never the GUI thread. cancel() may come from any thread.
class MivFileOperationProcessor : public ICopyFileProcessorCallback,
                                  public IMivFileOperationCallback,
                                  public IMivOperationStep,
                                  public IDecompressHandler,
                                  public std::enable_shared_from_this<MivFileOperationProcessor>
{
public:
    static constexpr const char* kQueueLabel = "com.quorvex.mivo.operation-processor";
    static constexpr quint32 kOverwriteFlag = 0x1;
    // What a run reports for a name taken at the target.
    static constexpr qint32 kStatusDuplicate = plat::osstatus::dupFNErr;
    // An archive that yields nothing to unpack, in the program's
    // file-operation domain.
    static constexpr qint64 kUnpackFailedCode = -304;

    // What the overwrite question answered: the option for the item, merge
    // into an existing folder, and whether the answer holds for every later
    // conflict. The question is asked on the worker, which waits for the
    // answer; no answer cancels the step.
    struct OverwriteAnswer
    {
        qint64 option = 0;
        bool merge = false;
        bool forAll = false;
    };
    static std::shared_ptr<MivFileOperationProcessor> create(const std::shared_ptr<MivFileOperationData>& operation);
    ~MivFileOperationProcessor() override;

    // Queues the run and answers 0 at once.
    qint32 processWithCallback(const std::shared_ptr<IMivFileOperationCallback>& callback, quint32 flags);
    void cancel() override;
    bool cancelled() const override { return m_cancelled.load(); }

    void setChangeInterval(double seconds) { m_changeInterval = seconds; }
    double changeInterval() const { return m_changeInterval; }
    std::shared_ptr<MivFileOperationData> operation() const { return m_operation.lock(); }
    MivFileDataPtr currentSource() const;
    QString currentPath() const;

    // Reports of the copier, archive plug-ins and back-end loaders.
    void callback(quint64 stage, qint64 status) override;
    void progress(const QVariant& progress, const QVariant& total, const QVariant& throughput,
                  const QVariant& message) override;
    void updateStatusWithMessage(const QString& message, quint64 bytesCompleted) override;
    void entryLeftOut(MivSkippedEntries::Reason reason, const QString& name) override;
    void entriesLeftOut(const MivSkippedEntries& entries) override;
    // Reports of a delegated sub-tree.
    void doOnFileOperation(const QString& path, quint32 stage, qint32 error, const std::optional<QVariantMap>& status,
                           const std::shared_ptr<MivFileProcessingData>& data) override;

private:
    explicit MivFileOperationProcessor(const std::shared_ptr<MivFileOperationData>& operation);

    void runAsync();
    // Unpacking: by the archive's plug-in itself where it can and no name
    // is taken at the target (MivStagedUnpack), else the archive's entries
    // become the record's sources.
    bool processForCompressOperation(const std::shared_ptr<MivFileOperationData>& record,
                                     const MivFileDataPtr& archive);
    static MivFileDataPtr unpackTarget(const std::shared_ptr<MivFileOperationData>& record);
    // Whether the destination has room for what the archive unpacks to, as
    // far as that is known before anything is written; else the user is
    // asked (a windowless run answers no).
    static bool roomForUnpacking(const std::shared_ptr<MivFileOperationData>& record, IMivArchiveRoot& root,
                                 const QString& archiveName);
    static void presentUnpackError(const QString& text);
    bool processForSource(const MivFileDataPtr& source);
    bool processItem(MivFileDataPtr source, const MivFileDataPtr& destFolder, QString name,
                     const MivFileDataPtr& rootSource, plat::Error* error);
    // The text of the link to make for a link among the sources; null when
    // none is made: *source then becomes what the link points to when that
    // is to be copied instead, and *refused tells a link left out (its
    // stored text would lead out of the destination).
    QString relativePathForSource(MivFileDataPtr* source, const MivFileDataPtr& destFolder,
                                  const MivFileDataPtr& rootSource, bool* refused);
    static QString linkFolderPath(const MivFileDataPtr& link, const MivFileDataPtr& rootSource);
    // Whether the folder a link leads to holds the link, or is being copied
    // as a link's content further up the walk.
    bool leadsBackInto(const MivFileDataPtr& link, const MivFileDataPtr& target) const;
    bool processSymlink(const MivFileDataPtr& source, const QString& relativePath, const MivFileDataPtr& destFolder,
                        const QString& name, bool destExists, plat::Error* error);
    bool processOverride(const MivFileDataPtr& source, const MivFileDataPtr& destItem, const MivFileDataPtr& destFolder,
                         const QString& name, const MivFileDataPtr& rootSource, bool destExists, plat::Error* error,
                         bool* result);
    bool processFolder(const MivFileDataPtr& source, const MivFileDataPtr& destItem, const MivFileDataPtr& destFolder,
                       const QString& name, bool destExists, const MivFileDataPtr& rootSource, bool* result,
                       plat::Error* error);
    bool processChildren(const MivFileDataPtr& sourceFolder, const MivFileDataPtr& rootSource,
                         const MivFileDataPtr& destFolder, plat::Error* error, bool* result);
    bool processFile(const MivFileDataPtr& source, const MivFileDataPtr& destItem, plat::Error* error);
    bool processLocalOperation(const MivFileDataPtr& source, const MivFileDataPtr& destFolder, const QString& name,
                               bool merge, plat::Error* error);
    plat::LocalFileOperation::Resolution resolveConflict(const plat::LocalFileOperation::Conflict& conflict);
    plat::LocalFileOperation::Resolution resolutionFor(MivConflictPolicy::Outcome outcome,
                                                       const plat::LocalFileOperation::Conflict& conflict,
                                                       const MivFileDataPtr& source);
    bool processResult(const plat::Error& found, plat::Error* error);
    void notifySkipComplete(const MivFileDataPtr& source);
    void removeProcessedSource(const MivFileDataPtr& item);
    void cleanMovedSourceFiles();
    void writeContexts(const MivFileDataPtr& source, const MivFileDataPtr& destFolder, const MivFileDataPtr& destItem);

    bool checkProcessStatus(quint64 stage, qint64 status);
    void localReportStatus(quint64 stage, qint64 status, const QVariantMap& dictionary);

    std::shared_ptr<MivCopyFileStreamProcessor> m_copyProcessor;
    std::atomic<bool> m_cancelled{false};
    quint64 m_currentLength = 0;
    std::weak_ptr<IMivFileOperationCallback> m_callback;
    quint32 m_flags = 0;
    QList<MivFileDataPtr> m_processed;
    bool m_merge = false;
    double m_lastEventTime = 0;
    bool m_reexecuteByOverride = false;
    // The path keys of the folders being copied as links' content, outermost
    // first; the walk runs on one worker.
    QStringList m_followedFolders;
    // How many folders below the destination the walk is.
    int m_depth = 0;
    // What an archive's plug-in leaves out while it unpacks (on the worker).
    std::unique_ptr<MivSkippedEntries> m_pluginSkipped;
    std::shared_ptr<plat::ConcurrentQueue> m_processorQueue;
    std::weak_ptr<MivFileOperationData> m_operation;
    mutable plat::Mutex m_mutex;
    QString m_currentPath MIV_GUARDED_BY(m_mutex);
    MivFileDataPtr m_currentSource MIV_GUARDED_BY(m_mutex);
    // Where a merge's last rename led: meeting it taken goes on renaming.
    QString m_renamedTo MIV_GUARDED_BY(m_mutex);
    double m_changeInterval = 0.25;
    // Local destinations written since the last flush: a moved source goes
    // only once its copy is on disk.
    plat::Durability m_durability;
};
