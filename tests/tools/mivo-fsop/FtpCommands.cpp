#include "FtpCommands.h"

#include "FileData/Extensions/UrlParameters.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/NetFileData/MivFtpFileData.h"
#include "FileData/RootFileData/MivNetworkRootData.h"
#include "FileData/keychain/Keychain.h"

#include <QString>
#include <QUrl>

#include <cstdio>
#include <cstring>

namespace {

void print(const QString& line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int fail(const QString& message)
{
    std::fputs(QStringLiteral("error: %1\n").arg(message).toUtf8().constData(), stderr);
    return 1;
}

int connectCommand(QUrl url, const QString& caFile)
{
    if (!url.isValid() || (url.scheme() != QLatin1String("ftp") && url.scheme() != QLatin1String("ftps")))
        return fail(QStringLiteral("not an ftp:// or ftps:// URL"));
    if (!caFile.isEmpty())
        MivFtpFileData::setCertificateAuthorityFile(caFile);
    if (UrlParameters::passwordByReplacingPercentEscapes(url).isEmpty() && !url.userName().isEmpty()) {
        const QUrl stored = Keychain::sharedKeychain()->URLWithPasswordForURL(url);
        if (!UrlParameters::passwordByReplacingPercentEscapes(stored).isEmpty())
            url = UrlParameters::URLByAddingPassword(url, UrlParameters::passwordByReplacingPercentEscapes(stored));
    }
    const auto item = std::dynamic_pointer_cast<MivFtpFileData>(MivFileDataManager::remoteFileDataForURL(url, false));
    if (!item)
        return fail(QStringLiteral("no FTP item for that URL"));
    // The Network root owns every connected server, here as in the program.
    item->openRootForOwner(MivNetworkRootData::sharedInstance());
    plat::Error error;
    if (item->connect(false, &error) != 0)
        return fail(error.isNull() ? QStringLiteral("not connected") : error.localizedDescription());
    print(QStringLiteral("connected"));
    for (const QString& feature : item->con()->features())
        print(QStringLiteral("feature: %1").arg(feature));
    print(QStringLiteral("mlst: %1").arg(item->con()->mlstSupported() ? QStringLiteral("yes") : QStringLiteral("no")));
    item->close();
    return 0;
}

} // namespace

int ftpCommand(int argc, char** argv)
{
    if (argc < 2 || std::strcmp(argv[1], "connect") != 0)
        return -1;
    if (argc == 3)
        return connectCommand(QUrl(QString::fromUtf8(argv[2]), QUrl::StrictMode), QString());
    if (argc == 5 && std::strcmp(argv[3], "--ca-file") == 0)
        return connectCommand(QUrl(QString::fromUtf8(argv[2]), QUrl::StrictMode), QString::fromLocal8Bit(argv[4]));
    std::fputs("usage: mivo-fsop connect URL [--ca-file FILE]\n", stderr);
    return 2;
}
