#include "app/operations/MivOperationsController.h"

#include "FileData/IMivRootFile.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileUtils.h"
#include "app/operations/IMivFileOperationRefreshDelegate.h"
#include "app/operations/MivFileOperationData.h"
#include "app/settings/MivContext.h"
#include "platform/Log.h"
#include "platform/Mutex.h"

namespace {

plat::Mutex g_recorderLock;

MivOperationsController::Recorder& recorder()
{
    static auto* instance = new MivOperationsController::Recorder();
    return *instance;
}

QString describe(const QList<MivFileDataPtr>& items)
{
    QStringList names;
    for (const auto& item : items)
        names << (item ? item->description() : QStringLiteral("(null)"));
    return QStringLiteral("(") + names.join(QStringLiteral(", ")) + QStringLiteral(")");
}

} // namespace

MivOperationsController& MivOperationsController::instance()
{
    // Never destroyed: operations may end while the process quits.
    static auto* const controller = new MivOperationsController();
    return *controller;
}

MivOperationsController::Recorder MivOperationsController::setRecorder(Recorder next)
{
    plat::MutexLock lock(g_recorderLock);
    std::swap(recorder(), next);
    return next;
}

std::shared_ptr<MivFileOperationData> MivOperationsController::createOperation(qint32 kind,
                                                                               const QList<MivFileDataPtr>& sources,
                                                                               const MivFileDataPtr& sourceCtx,
                                                                               const MivFileDataPtr& dest,
                                                                               bool recursive)
{
    auto record = MivFileOperationData::create({});
    record->setUuid(MivFileUtils::calculateUUID());
    record->setSourceCtx(sourceCtx);
    record->setSource(sources);
    record->setDest(dest);
    record->setOperation(kind);
    record->setRecursive(recursive);
    const auto context = MivContext::context();
    record->setInBackground(context && context->doInBackground());
    MIV_LOG_INFO(QStringLiteral("Create operation for type: %1").arg(kind));
    return record;
}

bool MivOperationsController::executeOperation(qint32 kind, QWidget* window, const QList<MivFileDataPtr>& sources,
                                               const MivFileDataPtr& sourceCtx, const MivFileDataPtr& dest,
                                               const QString& destName,
                                               const std::shared_ptr<IMivFileOperationRefreshDelegate>& delegate,
                                               const std::shared_ptr<IMivAsyncActionDelegate>& actionDelegate,
                                               bool recursive, QObject* sourcePanel, QObject* destPanel,
                                               std::optional<qint64> windowlessOption)
{
    MIV_LOG_INFO(QStringLiteral("Execute operation for sources: %1").arg(describe(sources)));
    MivFileDataPtr target = dest;
    if (auto* root = dynamic_cast<IMivRootFile*>(dest.get()))
        target = root->rootFile();
    auto record = createOperation(kind, sources, sourceCtx, target, recursive);
    record->setSourcePanel(sourcePanel);
    record->setDestPanel(destPanel);
    if (!destName.isNull())
        record->setDestName(destName);
    record->setShowProgress(true);

    Execution execution{record, window, delegate, nullptr, false};
    const auto context = MivContext::context();
    if (!window) {
        record->setShowProgress(false);
        record->setOption(windowlessOption.value_or(Overwrite));
        execution.actionDelegate = actionDelegate;
    } else if ((kind != Copy && kind != Move) || (!record->inBackground() && context && context->confirmCopy())) {
        execution.confirm = true;
    } else {
        record->setMergeFolders(context && context->doMergeFolders());
        record->setCopyFilePermissions(context && context->doCopyPermissions());
        record->setOption(Ask);
    }
    return start(execution);
}

bool MivOperationsController::start(const Execution& execution)
{
    Recorder take;
    {
        plat::MutexLock lock(g_recorderLock);
        take = recorder();
    }
    if (take) {
        take(execution);
        return true;
    }
    // The engine that runs records is not built yet: nothing is started, and
    // no busy state is begun that nothing would end.
    MIV_LOG_WARN(
        QStringLiteral("File operation %1 not started: no operation engine").arg(execution.record->operation()));
    return false;
}
