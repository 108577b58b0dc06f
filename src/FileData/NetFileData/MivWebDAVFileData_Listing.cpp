/*
 * Lists a folder through a depth 1 request and turns the members in the reply into child items. A
 * member's name bytes become a URL in childURL(), and createChildForURL() makes an item that
 * shares this folder's connection and takes its attributes from the reply, so the listing needs no
 * request per child. Creating a child by name takes the same route, but without an entry.
 */
#include "FileData/NetFileData/MivWebDAVFileData.h"

#include "FileData/MivErrorPresenter.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivListFilesParams.h"
#include "FileData/NetFileData/WebDAV/DavMultistatus.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <QStringDecoder>

bool MivWebDAVFileData::listElementsToArray(QList<MivFileDataPtr>& array, const MivListFilesParams& params,
                                            const MivFileCallback& callback, plat::Error* errorRes)
{
    if (!checkConnected())
        return false;
    const MivWebDAVConnectionPtr connection = con();
    if (!connection)
        return false;
    // Listings of one connection run one at a time.
    plat::RecursiveMutexLock listing(connection->listingLock());
    try {
        plat::Error error;
        const DavOperationBasePtr operation = performOperationForRequest(listingRequest(1), &error);
        if (operation && operation->succeeded()) {
            MIV_LOG_DEBUG(QStringLiteral("list elements - done"));
            // The folder's own entry may stand anywhere in the reply; only
            // members one name below it are children.
            QUrl folderURL = fileURL();
            // Built after the request, since a redirect may just have shown that the item is a
            // folder; the path then has the slash that requestPath() adds.
            folderURL.setPath(requestPath(), QUrl::TolerantMode);
            const QList<DavMember> members =
                DavMultistatus::members(folderURL, operation->result(), [](const QString& reason) {
                    MIV_LOG_WARN(QStringLiteral("WebDAV listing entry dropped: %1").arg(reason));
                });
            for (const DavMember& member : members) {
                if (!params.hidden() && member.name.startsWith(QLatin1Char('.')))
                    continue;
                MivFileDataPtr element;
                if (params.onlyURLs()) {
                    // No child item is made in this mode that could tell its kind, so the
                    // collection flag of the entry decides.
                    if (!params.includeFiles() && !member.item.collection)
                        continue;
                    element = MivUrlFileData::createWithURL<MivUrlFileData>(childURL(member.nameBytes), false);
                } else {
                    element = createChildForURL(childURL(member.nameBytes), &member.item);
                    // A null child, for which nothing could be made, is skipped and does not end
                    // the listing.
                    if (!element || (!params.includeFiles() && !element->isFolder()))
                        continue;
                }
                array.append(element);
                // Runs with the listing lock still held, so a slow callback delays other listings
                // on this connection.
                if (callback)
                    callback(element);
            }
        } else if (!error.isNull()) {
            if (errorRes)
                *errorRes = error;
            else
                MivErrorPresenter::presentError(error);
        }
        // Also reached after a request error, which has gone to errorRes or to the presenter by
        // then. False means no connection or an exception.
        return true;
    } catch (const std::exception& exception) {
        MIV_LOG_ERROR(
            QStringLiteral("(%1) Error in %2: %3")
                .arg(description(), QStringLiteral("listElementsToArray"), QString::fromLocal8Bit(exception.what())));
        if (errorRes)
            *errorRes = MivErrorPresenter::makeErrorWithException(exception);
        else
            MivErrorPresenter::presentException(
                exception, QCoreApplication::translate("MivWebDAVFileData", "Error while listing entries for path: %1")
                               .arg(subpathForPath(QString())));
        return false;
    }
}

QUrl MivWebDAVFileData::childURL(const QByteArray& nameBytes) const
{
    // Stateless: a name that ends inside a sequence is an error, not a
    // sequence held back for bytes that never come.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(nameBytes);
    if (!decoder.hasError())
        return suburlForPath(text);
    // Bytes that are no UTF-8 stay the server's own escapes.
    QUrl url = fileURL();
    QString path = url.path(QUrl::FullyEncoded);
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    // A name of the single byte E9 is no UTF-8 and is appended as %E9. TolerantMode keeps that
    // escape, so the server gets its own byte back.
    url.setPath(path + QString::fromLatin1(nameBytes.toPercentEncoding()), QUrl::TolerantMode);
    return url;
}

MivFileDataPtr MivWebDAVFileData::createChild(const QString& name, bool)
{
    // The folder flag is not used: the child's kind stays unknown until the server or the method
    // that made it sets it.
    return createChild(name, static_cast<const DavResponseItem*>(nullptr));
}

MivFileDataPtr MivWebDAVFileData::createChild(const QString& name, const DavResponseItem* entry)
{
    const QUrl url = suburlForPath(name);
    if (!url.isValid())
        return nullptr;
    return createChildForURL(url, entry);
}

MivFileDataPtr MivWebDAVFileData::createChildForURL(const QUrl& url, const DavResponseItem* entry)
{
    const MivFileDataPtr made = MivFileDataManager::makeInstanceForURL(url, true);
    const auto child = std::dynamic_pointer_cast<MivWebDAVFileData>(made);
    // An item of another class, or null, is returned as it was made, without descriptor, parent or
    // connection from here.
    if (!child)
        return made;
    child->setDescriptor(descriptor());
    // With a null entry the child still gets parent, name and connection, but its size, dates and
    // kind wait for a later reload().
    child->refreshWithParent(parentForListedEntries(), con(), entry);
    return child;
}
