/*
 * Differs from the plain FTP item only in the remote type it reports and in requiring TLS;
 * construction goes straight to the base.
 */
#include "FileData/NetFileData/MivFtpsFileData.h"

#include "FileData/MivRemoteTypes.h"

MivFtpsFileData::MivFtpsFileData(const QUrl& url) : MivFtpFileData(url) {}

MivFtpsFileData::MivFtpsFileData(const DerivedName& derived) : MivFtpFileData(derived) {}

QString MivFtpsFileData::remoteType() { return QString::fromLatin1(ksFtpsRemoteType); }
QString MivFtpsFileData::itemRemoteType() const { return remoteType(); }
bool MivFtpsFileData::requiresTls() const { return true; }
