/*
 * Ties an FTP item to its transfers: it hands out the download and upload delegates, ends the
 * connection an operation kept in its copy context, and deletes temporaries that cut uploads left
 * in a folder. Clean-up goes over a connection the caller already holds, and the answer for each
 * name tells MivFtpLeftovers whether to forget it or keep it for later.
 */
#include "FileData/NetFileData/MivFtpFileData.h"

#include "FileData/MivExec.h"
#include "FileData/NetFileData/MivFtpDownloader.h"
#include "FileData/NetFileData/MivFtpLeftovers.h"
#include "FileData/NetFileData/MivFtpUploader.h"
#include "FileData/Transfer/MivCopyContext.h"
#include "platform/Log.h"

std::shared_ptr<IMivStreamHandlerDelegate> MivFtpFileData::createDownloadDelegate()
{
    const auto self = std::static_pointer_cast<MivFtpFileData>(selfPtr());
    return MivFtpDownloader::create(self, prepareURL(fileURL()));
}

std::shared_ptr<IMivStreamHandlerDelegate> MivFtpFileData::createUploadDelegate()
{
    return MivFtpUploader::create(std::static_pointer_cast<MivFtpFileData>(selfPtr()));
}

void MivFtpFileData::closeContext(const MivCopyContextPtr& context)
{
    if (!context)
        return;
    const QString key = QStringLiteral("handle");
    const QVariant handle = context->value(key);
    // A missing entry, or one of another type, fails here and is left in the context.
    if (!handle.canConvert<MivFtpConnectionPtr>())
        return;
    context->remove(key);
    // This reference keeps the connection alive now that the context has let go; the queued block
    // copies it for the same reason.
    const MivFtpConnectionPtr connection = handle.value<MivFtpConnectionPtr>();
    if (!connection)
        return;
    MIV_LOG_DEBUG(QStringLiteral("Closing the operation's FTP connection"));
    // Closing says goodbye to the server and waits for a transfer still on
    // the connection: no work for the GUI thread.
    if (MivExec::isMainThread())
        MivExec::addOperationWithBlock([connection] { connection->close(); }, MivExec::sharedOperationQueue());
    else
        connection->close();
}

bool MivFtpFileData::removeLeftover(const MivFtpConnectionPtr& connection, const QUrl& folderURL, const QString& name)
{
    plat::Error error;
    curl_slist* commands = prepareCommand(QStringLiteral("DELE"), name, nullptr, &error);
    // A name that makes no command would fail the same way each time, so it counts as gone and is
    // not offered again.
    if (!error.isNull()) {
        curl_slist_free_all(commands);
        return true;
    }
    // A lost connection or a timeout says nothing about the file: the answer is then false and the
    // name waits.
    if (quote(commands, connection, folderURL, &error))
        return true;
    // The server answered: the file is not there, or will never go.
    return !error.isNull() && (error.code() == CURLE_QUOTE_ERROR || error.code() == CURLE_REMOTE_ACCESS_DENIED);
}

void MivFtpFileData::removeLeftoversIn(const MivFtpConnectionPtr& connection, const QUrl& folderURL)
{
    if (!connection || !MivFtpLeftovers::instance().hasIn(folderURL))
        return;
    // removeIn calls the lambda before it returns, so the captured references stay valid.
    MivFtpLeftovers::instance().removeIn(
        folderURL, [&](const QString& name) { return removeLeftover(connection, folderURL, name); });
}
