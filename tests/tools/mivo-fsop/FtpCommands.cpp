/*
 * Runs the FTP commands connect and ls. ftpCommand parses the arguments, and both commands then
 * get their item from connectedItem, which applies the authority file and the stored password
 * before it connects. Each command closes the item it was given; a failure up to the connection is
 * printed by connectedItem itself, so its callers just return 1.
 */
#include "FtpCommands.h"
#include "ToolOutput.h"

#include "FileData/MivFileDataManager.h"
#include "FileData/MivListFilesParams.h"
#include "FileData/NetFileData/MivFtpFileData.h"
#include "FileData/RootFileData/MivNetworkRootData.h"
#include "platform/NoDestructor.h"

#include <QString>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

using fsop::print;
using fsop::fail;

bool isFtpUrl(const QUrl& url)
{
    return url.isValid() && (url.scheme() == QLatin1String("ftp") || url.scheme() == QLatin1String("ftps"));
}

// The connected FTP item of the URL; null with the message printed.
std::shared_ptr<MivFtpFileData> connectedItem(QUrl url, const QString& caFile, fsop::PasswordLookup withPassword)
{
    if (!isFtpUrl(url)) {
        fail(QStringLiteral("not an ftp:// or ftps:// URL"));
        return nullptr;
    }
    // Set on the class and not on one item, so it has to come before connect() for the server to
    // be checked against it.
    if (!caFile.isEmpty())
        MivFtpFileData::setCertificateAuthorityFile(caFile);
    if (withPassword)
        url = withPassword(url);
    const auto item = std::dynamic_pointer_cast<MivFtpFileData>(MivFileDataManager::remoteFileDataForURL(url, false));
    if (!item) {
        fail(QStringLiteral("no FTP item for that URL"));
        return nullptr;
    }
    // The Network root owns every connected server, here as in the program.
    item->openRootForOwner(MivNetworkRootData::sharedInstance());
    plat::Error error;
    // connect() answers 0 for success. The error can stay null on a failure, hence the fixed text.
    if (item->connect(false, &error) != 0) {
        fail(error.isNull() ? QStringLiteral("not connected") : error.localizedDescription());
        return nullptr;
    }
    return item;
}

int connectCommand(const QUrl& url, const QString& caFile, fsop::PasswordLookup withPassword)
{
    const auto item = connectedItem(url, caFile, withPassword);
    if (!item)
        return 1;
    print(QStringLiteral("connected"));
    for (const QString& feature : item->con()->features())
        print(QStringLiteral("feature: %1").arg(feature));
    print(QStringLiteral("mlst: %1").arg(item->con()->mlstSupported() ? QStringLiteral("yes") : QStringLiteral("no")));
    item->close();
    return 0;
}

int listCommand(const QUrl& url, bool hidden, bool foldersOnly, const QString& caFile,
                fsop::PasswordLookup withPassword)
{
    const auto item = connectedItem(url, caFile, withPassword);
    if (!item)
        return 1;
    MivListFilesParams params(std::nullopt, hidden);
    params.setIncludeFiles(!foldersOnly);
    QList<MivFileDataPtr> children;
    plat::Error error;
    const bool listed = item->listElementsToArray(children, params, MivFileCallback(), &error);
    // Closed before the result is looked at, so that a failed listing leaves no open connection
    // either. The error was filled by the listing and is still there to print.
    item->close();
    if (!listed)
        return fail(error.localizedDescription());
    fsop::printListing(children);
    // The listing is the command's last work: its children are left to the
    // process's end, which returns their memory at once, instead of taken
    // apart one by one (each leaving its connection's list under a lock)
    // while the tool has nothing more to say.
    static plat::NoDestructor<QList<MivFileDataPtr>> leftToTheEnd;
    leftToTheEnd->append(std::move(children));
    return 0;
}

} // namespace

namespace fsop {

int ftpCommand(int argc, char** argv, PasswordLookup withPassword)
{
    // Answers -1 for any other command without printing, which leaves the caller free to try the
    // next one.
    if (argc < 2 || (std::strcmp(argv[1], "connect") != 0 && std::strcmp(argv[1], "ls") != 0))
        return -1;
    const bool list = std::strcmp(argv[1], "ls") == 0;
    bool hidden = false;
    bool foldersOnly = false;
    QString caFile;
    // argv[2] is taken as the URL, so options count only from argv[3] on. One unknown option ends
    // the loop and gives the usage text: "connect URL --hidden" exits 2, because --hidden and
    // --folders belong to ls, and so does a --ca-file with no file after it.
    bool usable = argc >= 3;
    for (int i = 3; usable && i < argc; ++i) {
        if (std::strcmp(argv[i], "--ca-file") == 0 && i + 1 < argc)
            caFile = QString::fromLocal8Bit(argv[++i]);
        else if (list && std::strcmp(argv[i], "--hidden") == 0)
            hidden = true;
        else if (list && std::strcmp(argv[i], "--folders") == 0)
            foldersOnly = true;
        else
            usable = false;
    }
    if (!usable) {
        std::fputs("usage: mivo-fsop connect URL [--ca-file FILE]\n"
                   "       mivo-fsop ls URL [--hidden] [--folders] [--ca-file FILE]\n",
                   stderr);
        return 2;
    }
    // StrictMode makes a malformed URL invalid instead of repairing it; connectedItem then refuses
    // it, so the exit status is 1 and not 2.
    const QUrl url(QString::fromUtf8(argv[2]), QUrl::StrictMode);
    return list ? listCommand(url, hidden, foldersOnly, caFile, withPassword)
                : connectCommand(url, caFile, withPassword);
}

} // namespace fsop
