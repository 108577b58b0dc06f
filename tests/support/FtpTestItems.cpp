#include "support/FtpTestItems.h"

#include "FileData/NetFileData/MivFtpUploader.h"
#include "FileData/RootFileData/MivNetworkRootData.h"
#include "support/FtpTestServer.h"

#include <gtest/gtest.h>

#include <QDir>

namespace mivtest::ftpitems {

std::shared_ptr<MivFtpFileData> connectedRoot(const FtpTestServer& server, const QString& path, bool anonymous)
{
    const QUrl url = anonymous ? server.url(QStringLiteral("ftp"), QStringLiteral("anonymous"), QString(), path)
                               : server.url(QStringLiteral("ftp"), server.user(), server.password(), path);
    auto root = MivUrlFileData::createWithURL<MivFtpFileData>(url, false);
    root->openRootForOwner(MivNetworkRootData::sharedInstance());
    plat::Error error;
    EXPECT_EQ(root->connect(false, &error), 0) << error.description().toStdString();
    return root->active() ? root : nullptr;
}

std::shared_ptr<MivFtpFileData> entry(const std::shared_ptr<MivFtpFileData>& folder, const QString& name)
{
    const bool isFolder = name.endsWith(QLatin1Char('/'));
    return std::dynamic_pointer_cast<MivFtpFileData>(folder->createChild(isFolder ? name.chopped(1) : name, isFolder));
}

QStringList temporariesIn(const QString& folder)
{
    return QDir(folder).entryList({QString::fromLatin1(MivFtpUploader::kTemporaryPrefix) + QLatin1Char('*')},
                                  QDir::Files | QDir::Hidden | QDir::System);
}

} // namespace mivtest::ftpitems
