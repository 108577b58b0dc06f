/*
 * Lists a network share through the local folder it is mounted on. The function screens the
 * arguments, gets a connected item from remoteItem, prints its folder and key, and closes it
 * before printing the children.
 */
#include "ShareCommands.h"

#include "RemoteItems.h"
#include "ToolOutput.h"

#include "FileData/MivListFilesParams.h"
#include "FileData/MivRemoteTypes.h"
#include "FileData/NetFileData/MivMountDataFile.h"
#include "platform/Error.h"

#include <QUrl>

#include <cstring>

int shareCommand(int argc, char** argv)
{
    if (argc < 3 || std::strcmp(argv[1], "ls") != 0 || !fsop::isRemoteArgument(argv[2]))
        return -1;
    // Parsed without a password lookup, so other schemes are turned away before remoteURL consults
    // the keyring.
    const QUrl given(QString::fromUtf8(argv[2]), QUrl::StrictMode);
    if (given.scheme() != QLatin1String(ksSmbRemoteType) && given.scheme() != QLatin1String(ksAfpRemoteType))
        return -1;
    bool hidden = false;
    bool foldersOnly = false;
    // The URL is known to be a share by now, so an unknown flag is a usage error rather than -1.
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--hidden") == 0)
            hidden = true;
        else if (std::strcmp(argv[i], "--folders") == 0)
            foldersOnly = true;
        else
            return 2;
    }
    MivListFilesParams params(std::nullopt, hidden);
    params.setIncludeFiles(!foldersOnly);
    QString why;
    QUrl url = fsop::remoteURL(argv[2]);
    // A share is always a folder.
    if (!url.path().endsWith(QLatin1Char('/')))
        url.setPath(url.path(QUrl::FullyEncoded) + QLatin1Char('/'), QUrl::TolerantMode);
    const auto share = std::dynamic_pointer_cast<MivMountDataFile>(fsop::remoteItem(url, &why));
    if (!share)
        return fsop::fail(why);
    fsop::print(QStringLiteral("folder: %1").arg(share->realPath()));
    fsop::print(QStringLiteral("key: %1").arg(share->pathKey()));
    QList<MivFileDataPtr> children;
    plat::Error error;
    const bool listed = share->listElementsToArray(children, params, MivFileCallback(), &error);
    // Closing forgets the volume; the share stays mounted.
    share->close();
    if (!listed)
        return fsop::fail(error.localizedDescription());
    fsop::printListing(children);
    return 0;
}
