/*
 * Runs one operation on behalf of a caller that waits for it, and keeps what the caller asks for
 * afterwards. startOperation() takes the record, copies the handler's settings into it and starts
 * it; the completion report then stores the result's whereabouts and asks the record for its next
 * step. When no step follows, or the closing refresh arrives, the complete flag goes up and
 * getResult() can turn the stored values into an item. The flags are not cleared again, so a
 * handler serves one operation.
 */
#include "app/operations/LocalActionHandler.h"

#include "FileData/MivFileData.h"
#include "FileData/Transfer/MivCopyContext.h"
#include "app/operations/MivFileOperationData.h"
#include "app/operations/MivOperationText.h"
#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/PathString.h"

namespace {

QString describe(const std::shared_ptr<MivFileOperationData>& operation)
{
    return operation ? operation->description() : QStringLiteral("(null)");
}

} // namespace

std::shared_ptr<MivFileOperationData> LocalActionHandler::operation() const
{
    plat::MutexLock lock(m_mutex);
    return m_operation;
}

QString LocalActionHandler::operationName() const
{
    plat::MutexLock lock(m_mutex);
    return m_operationName;
}

void LocalActionHandler::setOperationName(const QString& name)
{
    plat::MutexLock lock(m_mutex);
    m_operationName = name;
}

void LocalActionHandler::startOperation(const std::shared_ptr<MivFileOperationData>& operation)
{
    if (!operation)
        return;
    QString name;
    {
        // The mutex is held only to swap the fields: a report that comes back while start() runs
        // takes the same mutex.
        plat::MutexLock lock(m_mutex);
        m_operation = operation;
        name = m_operationName;
    }
    MIV_LOG_DEBUG(QStringLiteral("Start local action for operation: %1 with name: %2").arg(describe(operation), name));
    // The settings reach the record only here, so they must be set on the handler before the
    // operation starts.
    operation->setCopyAttributes(m_keepsAttributes.load());
    operation->setTellsLeftOut(m_tellsLeftOut.load());
    operation->setCustomOperationName(name);
    operation->setLocalAction(true);
    operation->start();
}

void LocalActionHandler::updateInfo(const QVariant& info, const std::shared_ptr<MivFileOperationData>& forOperation)
{
    MIV_LOG_DEBUG(QStringLiteral("updateInfo: %1 for operation: %2").arg(info.toString(), describe(forOperation)));
}

void LocalActionHandler::didReceiveCurrentPath(const QString&, quint64, quint64, double, int,
                                               const std::shared_ptr<MivFileOperationData>&)
{
}

void LocalActionHandler::didAsyncOperationStarted(const std::shared_ptr<MivFileOperationData>& operation)
{
    // Runs at once even when new operations start paused.
    if (operation)
        operation->setPaused(false);
}

void LocalActionHandler::didAsyncOperationComplete(const std::shared_ptr<MivFileOperationData>& completing)
{
    MIV_LOG_DEBUG(QStringLiteral("didAsyncOperationComplete: %1").arg(describe(completing)));
    // Path and folder are read before next() below, which may move the record on to another
    // source.
    const auto kept = operation();
    QString destPath;
    MivFileDataPtr context;
    if (kept) {
        destPath = kept->destPathBySourceComponent();
        context = kept->dest();
    }
    MivFileDataPtr destination;
    QStringList unpackedTops;
    // These come from the reported operation's context, not from the kept record. Each completion
    // overwrites all four stored values, so after several steps the last one counts, and a value
    // it doesn't bring becomes empty.
    if (completing) {
        if (const auto destContext = completing->destContext()) {
            destination = destContext->value(QStringLiteral("destination")).value<MivFileDataPtr>();
            const QVariant tops = destContext->value(QStringLiteral("unpackedTops"));
            if (tops.isValid())
                unpackedTops = tops.toStringList();
        }
    }
    {
        plat::MutexLock lock(m_mutex);
        m_destPath = destPath;
        m_context = context;
        m_destination = destination;
        m_unpackedTops = unpackedTops;
    }
    // Without a kept record there is nothing to advance, which also counts as over. The flag
    // follows the stored values, so a caller that polls it finds them in place.
    const bool over = !kept || !kept->next();
    if (over)
        m_complete.store(true);
    MIV_LOG_DEBUG(QStringLiteral("didAsyncOperationComplete: operation %1 complete: %2").arg(describe(kept)).arg(int(over)));
}

bool LocalActionHandler::didReceiveOperationError(const plat::Error& error, const QString&,
                                                  const std::shared_ptr<MivFileOperationData>&, const QString&)
{
    MIV_LOG_DEBUG(QStringLiteral("didReceiveOperationError: %1").arg(error.description()));
    // Only marks the failure; waiting ends with a completion or refresh report, not here. False
    // leaves the error unhandled by this receiver.
    m_failed.store(true);
    return false;
}

void LocalActionHandler::notifyStart(QObject*) { MIV_LOG_DEBUG(QStringLiteral("notifyStart")); }
void LocalActionHandler::notifyStop(QObject*) { MIV_LOG_DEBUG(QStringLiteral("notifyStop")); }

void LocalActionHandler::refreshDataAfterOperation(const std::shared_ptr<MivFileOperationData>& operation)
{
    MIV_LOG_DEBUG(QStringLiteral("refreshDataAfterOperation: %1").arg(describe(operation)));
    if (operation) {
        // Both ends are unblocked before the flag below releases the waiting caller.
        if (const auto sourceCtx = operation->sourceCtx())
            sourceCtx->setBlocked(false);
        if (const auto dest = operation->dest())
            dest->setBlocked(false);
    }
    m_complete.store(true);
}

void LocalActionHandler::refreshDataAfterOperationItem(const std::shared_ptr<MivFileOperationData>&) {}

void LocalActionHandler::cancel()
{
    // The record is tested first, so a cancel before the start doesn't use up the single one that
    // is passed on.
    const auto kept = operation();
    if (!kept || m_canceled.exchange(true))
        return;
    kept->cancel();
}

QStringList LocalActionHandler::unpackedTops() const
{
    plat::MutexLock lock(m_mutex);
    return m_unpackedTops;
}

MivFileDataPtr LocalActionHandler::getResult()
{
    MivFileDataPtr destination;
    MivFileDataPtr context;
    QString destPath;
    bool started = false;
    {
        plat::MutexLock lock(m_mutex);
        destination = m_destination;
        context = m_context;
        destPath = m_destPath;
        started = m_operation != nullptr;
    }
    MIV_LOG_DEBUG(QStringLiteral("Wait for result in %1").arg(MivOperationText::loggablePath(destPath)));
    // An item handed over by the operation wins over a lookup by name.
    if (destination) {
        if (!destination->refreshed())
            destination->refresh();
        return destination;
    }
    if (!started || destPath.isEmpty() || !context)
        return nullptr;
    // With a destination path ending in "docs/a.txt", the folder is asked for its child "a.txt";
    // one that doesn't exist gives null.
    const MivFileDataPtr child = context->createChild(plat::PathString::lastPathComponent(destPath), false);
    return child && child->exists() ? child : nullptr;
}
