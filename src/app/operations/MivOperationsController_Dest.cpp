/*
 * Reads and replaces the destination held in an operation record, on behalf of the copy dialog.
 * The three readers all go through destForOperation(), so a null record and a record without a
 * destination give the same empty answer. The setters ignore a null record.
 */
#include "app/operations/MivOperationsController.h"

#include "FileData/IMivUrlFile.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "app/operations/MivFileOperationData.h"
#include "platform/Log.h"

MivFileDataPtr MivOperationsController::destForOperation(const std::shared_ptr<MivFileOperationData>& record)
{
    return record ? record->dest() : nullptr;
}

QString MivOperationsController::destInfoForOperation(const std::shared_ptr<MivFileOperationData>& record)
{
    const MivFileDataPtr dest = destForOperation(record);
    return dest ? dest->displayInfo() : QString();
}

QUrl MivOperationsController::destURLForOperation(const std::shared_ptr<MivFileOperationData>& record)
{
    const MivFileDataPtr dest = destForOperation(record);
    // Only an item that implements IMivUrlFile has an address. The cast of a null pointer gives
    // null, so a missing destination also ends in the empty URL.
    if (const auto* addressed = dynamic_cast<const IMivUrlFile*>(dest.get()))
        return addressed->fileURL();
    return QUrl();
}

void MivOperationsController::setDestURL(const QUrl& url, const std::shared_ptr<MivFileOperationData>& forOperation)
{
    // An empty URL is ignored, so it cannot be used to clear the destination.
    if (!forOperation || url.isEmpty())
        return;
    const MivFileDataPtr dest = MivFileDataManager::makeInstanceForURL(url, true);
    if (!dest) {
        // The URL may carry a password: only its place is logged.
        MIV_LOG_WARN(QStringLiteral("No item for the chosen destination %1")
                         .arg(url.adjusted(QUrl::RemoveUserInfo).toString(QUrl::FullyEncoded)));
        return;
    }
    forOperation->setDest(dest);
}

void MivOperationsController::setDestName(const QString& name, const std::shared_ptr<MivFileOperationData>& forOperation)
{
    if (forOperation)
        forOperation->setDestName(name);
}
