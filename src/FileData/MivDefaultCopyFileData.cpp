/*
 * Gives items a default part in a copy: it makes the transfer delegates, prepares and opens a
 * stream handler, and answers the engine's other questions from the item itself. In openStream the
 * length, target and locality are all set before the handler is opened. The remaining
 * context-taking calls mostly drop the context and forward to simpler ones.
 */
#include "FileData/MivDefaultCopyFileData.h"

#include "FileData/Extensions/FileStreamHandler.h"
#include "FileData/Transfer/IMivStreamHandlerDelegate.h"
#include "FileData/Transfer/MivDefaultFileStreamHandlerDelegate.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/Transfer/MivFileStreamHandler.h"
#include "FileData/Transfer/MivStream.h"
#include "platform/Error.h"
#include "platform/Log.h"

bool MivDefaultCopyFileData::copyAllowed() const { return true; }
void MivDefaultCopyFileData::closeContext(const MivCopyContextPtr&) {}

std::shared_ptr<IMivStreamHandlerDelegate> MivDefaultCopyFileData::createDownloadDelegate()
{
    return std::make_shared<MivDefaultFileStreamHandlerDelegate>(false);
}

std::shared_ptr<IMivStreamHandlerDelegate> MivDefaultCopyFileData::createUploadDelegate()
{
    return std::make_shared<MivDefaultFileStreamHandlerDelegate>(true);
}

// Returns an opened handler, or null on failure. Once a handler exists, each failing path closes
// it before returning, so the caller has nothing to clean up after a null.
std::shared_ptr<MivFileStreamHandler> MivDefaultCopyFileData::openStream(const std::shared_ptr<plat::Stream>& stream,
                                                                         quint64 bufferSize, const MivFileDataPtr& target,
                                                                         const MivCopyContextPtr& context)
{
    MIV_LOG_DEBUG(QStringLiteral("Opening stream: %1, buffer size: %2, in context: %3")
                      .arg(QStringLiteral("0x%1").arg(reinterpret_cast<quintptr>(stream.get()), 0, 16))
                      .arg(bufferSize)
                      .arg(QStringLiteral("0x%1").arg(reinterpret_cast<quintptr>(context.get()), 0, 16)));
    if (!stream)
        return nullptr;
    // The stream picks the download or the upload delegate by its direction.
    const auto handler = FileStreamHandler::createHandlerFor(stream, this, bufferSize);
    if (!handler)
        return nullptr;
    const auto delegate = handler->delegate();
    if (!delegate) {
        handler->close();
        return nullptr;
    }
    // The length is this item's own size, not the target's, and is set before open so that it is
    // already known there.
    handler->setDataLength(size());
    delegate->setTarget(target);
    // A delegate that reads or writes a local file tells so itself, without
    // a look at this item's address.
    if (delegate->descriptorPart())
        handler->stream()->setLocalHost();
    else
        handler->stream()->updateLocalForData(selfPtr());
    if (!handler->open(context)) {
        plat::Error error;
        // An alert is raised only if fillLastError returns false and still leaves an error behind;
        // in the other cases the caller learns of the failure from the null alone.
        if (!delegate->fillLastError(&error) && !error.isNull())
            MivErrorPresenter::presentError(error);
        handler->close();
        return nullptr;
    }
    return handler;
}

bool MivDefaultCopyFileData::checkExistWithContext(const MivCopyContextPtr&) { return exists(); }

MivFileDataPtr MivDefaultCopyFileData::makeFolderWithName(const QString& name, const MivCopyContextPtr&, plat::Error* error)
{
    // Two arguments select the overload without a context, which the header's using declaration
    // keeps visible beside this one.
    return makeFolderWithName(name, error);
}

bool MivDefaultCopyFileData::copyAttributes(const MivFileDataPtr& source, const MivCopyContextPtr& context, plat::Error* error)
{
    // The short form asks for permissions too, by passing true for perms, so a subclass that
    // overrides the longer form serves both.
    return copyAttributes(source, true, context, error);
}

bool MivDefaultCopyFileData::copyAttributes(const MivFileDataPtr&, bool, const MivCopyContextPtr&, plat::Error*)
{
    // Answers true although nothing is copied, so an item without attribute support doesn't make
    // the copy report a failure.
    MIV_LOG_DEBUG(QStringLiteral("Copy attributes not implemented"));
    return true;
}
