/*
 * Passes the URL, normalised with the default port, to the mount base class; never reports locked.
 */
#include "FileData/NetFileData/MivAfpFileData.h"

#include "FileData/MivRemoteTypes.h"

MivAfpFileData::MivAfpFileData(const QUrl& url)
    : MivMountDataFile(normalisedURL(url, kDefaultPort))
{
}

QString MivAfpFileData::remoteType() { return QString::fromLatin1(ksAfpRemoteType); }

bool MivAfpFileData::isLocked() const { return false; }
