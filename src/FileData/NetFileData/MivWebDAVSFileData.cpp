/*
 * Gives WebDAV items reached over HTTPS a remote type of their own; all other behaviour comes from
 * the base class.
 */
#include "FileData/NetFileData/MivWebDAVSFileData.h"

#include "FileData/MivRemoteTypes.h"

MivWebDAVSFileData::MivWebDAVSFileData(const QUrl& url)
    : MivWebDAVFileData(url)
{
}

QString MivWebDAVSFileData::remoteType() { return QString::fromLatin1(ksHttpsRemoteType); }
QString MivWebDAVSFileData::itemRemoteType() const { return remoteType(); }
