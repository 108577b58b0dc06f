/*
 * Passes the mount base class a URL normalised for the default port and reports shares as not
 * locked.
 */
#include "FileData/NetFileData/MivSmbFileData.h"

#include "FileData/MivRemoteTypes.h"

MivSmbFileData::MivSmbFileData(const QUrl& url)
    : MivMountDataFile(normalisedURL(url, kDefaultPort))
{
}

QString MivSmbFileData::remoteType() { return QString::fromLatin1(ksSmbRemoteType); }

bool MivSmbFileData::isLocked() const { return false; }
