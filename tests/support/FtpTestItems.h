#pragma once

#include "FileData/NetFileData/MivFtpFileData.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace mivtest {

class FtpTestServer;

// FTP items on a test server, made as the program makes them: a root owned
// by the Network root and connected, and entries created below it.
namespace ftpitems {

// The connected root of the server's folder path (ending in "/"), as its
// virtual user or anonymous; null with a test failure when it does not
// connect.
std::shared_ptr<MivFtpFileData> connectedRoot(const FtpTestServer& server, const QString& path = QStringLiteral("/"),
                                              bool anonymous = false);
// The entry called name in the folder (a file unless the name ends in "/").
std::shared_ptr<MivFtpFileData> entry(const std::shared_ptr<MivFtpFileData>& folder, const QString& name);
// The names in a local folder that the FTP uploads use for their temporaries.
QStringList temporariesIn(const QString& folder);

} // namespace ftpitems
} // namespace mivtest
