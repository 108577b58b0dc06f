/*
 * Turns a command-line URL into a connected remote item. isRemoteArgument screens the argument,
 * remoteURL parses it and fills in a stored password, and remoteItem connects the folder and
 * returns it or its child.
 */
#include "RemoteItems.h"
#include "StoredPassword.h"

#include "FileData/Extensions/UrlParameters.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivRemoteFileData.h"
#include "FileData/RootFileData/MivNetworkRootData.h"

#include <cstring>

namespace fsop {

bool isRemoteArgument(const char* argument)
{
    const char* separator = std::strstr(argument, "://");
    // The second test refuses "://x", which has no scheme before the separator.
    if (!separator || separator == argument)
        return false;
    const QUrl url(QString::fromUtf8(argument), QUrl::StrictMode);
    return url.isValid() && !url.scheme().isEmpty() && url.scheme() != QLatin1String("file");
}

QUrl remoteURL(const char* argument)
{
    const QUrl url(QString::fromUtf8(argument), QUrl::StrictMode);
    return url.isValid() ? urlWithStoredPassword(url) : QUrl();
}

QString lastSegment(const QUrl& url)
{
    // Split while still encoded, so an escaped slash is no separator: /a/b%2Fc/ gives b%2Fc, which
    // is unescaped last. A path of "/" gives an empty name.
    QString path = url.path(QUrl::FullyEncoded);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return UrlParameters::safeUnescape(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1));
}

MivFileDataPtr remoteItem(const QUrl& url, QString* why)
{
    const QString path = url.path(QUrl::FullyEncoded);
    const bool folderForm = path.isEmpty() || path.endsWith(QLatin1Char('/'));
    QUrl folderURL(url);
    QString name;
    if (!folderForm) {
        name = lastSegment(url);
        // /pub/a.txt gives the folder /pub/ and the name a.txt. The path is already
        // percent-encoded; setPath's default mode would encode its "%" again.
        folderURL.setPath(path.left(path.lastIndexOf(QLatin1Char('/')) + 1), QUrl::TolerantMode);
    }
    const auto folder =
        std::dynamic_pointer_cast<MivRemoteFileData>(MivFileDataManager::remoteFileDataForURL(folderURL, false));
    if (!folder) {
        *why = QStringLiteral("no remote item for %1").arg(url.toString(QUrl::RemovePassword));
        return nullptr;
    }
    // The Network root owns every connected server, here as in the program.
    folder->openRootForOwner(MivNetworkRootData::sharedInstance());
    plat::Error error;
    if (folder->connect(false, &error) != 0) {
        *why = error.isNull() ? QStringLiteral("not connected") : error.localizedDescription();
        return nullptr;
    }
    return folderForm ? MivFileDataPtr(folder) : folder->createChild(name, false);
}

} // namespace fsop
