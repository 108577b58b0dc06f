#include "WebDavCommands.h"

#include "FileData/Extensions/UrlParameters.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivListFilesParams.h"
#include "FileData/NetFileData/MivWebDAVFileData.h"
#include "FileData/RootFileData/MivNetworkRootData.h"
#include "FileData/keychain/Keychain.h"
#include "platform/CertificateAuthority.h"

#include <QString>
#include <QUrl>

#include <algorithm>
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

bool isWebDavURL(const char* text)
{
    return std::strncmp(text, "http://", 7) == 0 || std::strncmp(text, "https://", 8) == 0;
}

// The connected item of the URL; null with the message printed.
std::shared_ptr<MivWebDAVFileData> connectedItem(QUrl url)
{
    if (UrlParameters::passwordByReplacingPercentEscapes(url).isEmpty() && !url.userName().isEmpty()) {
        const QUrl stored = Keychain::sharedKeychain()->URLWithPasswordForURL(url);
        if (!UrlParameters::passwordByReplacingPercentEscapes(stored).isEmpty())
            url = UrlParameters::URLByAddingPassword(url, UrlParameters::passwordByReplacingPercentEscapes(stored));
    }
    const auto item =
        std::dynamic_pointer_cast<MivWebDAVFileData>(MivFileDataManager::remoteFileDataForURL(url, false));
    if (!item) {
        fail(QStringLiteral("no WebDAV item for that URL"));
        return nullptr;
    }
    // The Network root owns every connected server, here as in the program.
    item->openRootForOwner(MivNetworkRootData::sharedInstance());
    plat::Error error;
    if (item->connect(false, &error) != 0) {
        fail(error.isNull() ? QStringLiteral("not connected") : error.localizedDescription());
        return nullptr;
    }
    return item;
}

int listCommand(const QUrl& url, bool hidden, bool foldersOnly)
{
    const auto item = connectedItem(url);
    if (!item)
        return 1;
    MivListFilesParams params(std::nullopt, hidden);
    params.setIncludeFiles(!foldersOnly);
    QList<MivFileDataPtr> children;
    plat::Error error;
    item->listElementsToArray(children, params, MivFileCallback(), &error);
    item->close();
    if (!error.isNull())
        return fail(error.localizedDescription());
    std::sort(children.begin(), children.end(),
              [](const MivFileDataPtr& a, const MivFileDataPtr& b) { return a->name() < b->name(); });
    for (const MivFileDataPtr& child : children) {
        const QDateTime date = child->modificationDate();
        print(QStringLiteral("%1 %2 - - %3 %4")
                  .arg(child->folder() ? QStringLiteral("folder") : QStringLiteral("file"))
                  .arg(child->folder() ? 0 : child->size())
                  .arg(date.isValid() ? date.toUTC().toString(Qt::ISODate) : QStringLiteral("-"))
                  .arg(child->name()));
    }
    return 0;
}

// mkdir and touch: the new item's folder is connected and asked to make it.
int makeCommand(const QUrl& url, bool folder)
{
    QString path = url.path(QUrl::FullyEncoded);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString name = UrlParameters::safeUnescape(path.mid(slash + 1));
    if (name.isEmpty())
        return fail(QStringLiteral("the URL names no new item"));
    QUrl parentURL = url;
    parentURL.setPath(path.left(slash + 1), QUrl::TolerantMode);
    const auto parent = connectedItem(parentURL);
    if (!parent)
        return 1;
    plat::Error error;
    const MivFileDataPtr made =
        folder ? parent->makeFolderWithName(name, &error) : parent->makeFileWithName(name, &error);
    parent->close();
    if (!made)
        return fail(error.isNull() ? QStringLiteral("not made") : error.localizedDescription());
    print(QStringLiteral("done"));
    return 0;
}

int removeCommand(const QUrl& url)
{
    const auto item = connectedItem(url);
    if (!item)
        return 1;
    const plat::Error error = item->remove();
    item->close();
    if (!error.isNull())
        return fail(error.localizedDescription());
    print(QStringLiteral("done"));
    return 0;
}

} // namespace

int webDavCommand(int argc, char** argv)
{
    if (argc < 3 || !isWebDavURL(argv[2]))
        return -1;
    const char* command = argv[1];
    const bool list = std::strcmp(command, "ls") == 0;
    if (!list && std::strcmp(command, "mkdir") != 0 && std::strcmp(command, "touch") != 0
        && std::strcmp(command, "rm") != 0)
        return -1;
    bool hidden = false;
    bool foldersOnly = false;
    bool usable = true;
    for (int i = 3; usable && i < argc; ++i) {
        if (std::strcmp(argv[i], "--ca-file") == 0 && i + 1 < argc)
            plat::CertificateAuthority::setFile(QString::fromLocal8Bit(argv[++i]));
        else if (list && std::strcmp(argv[i], "--hidden") == 0)
            hidden = true;
        else if (list && std::strcmp(argv[i], "--folders") == 0)
            foldersOnly = true;
        else
            usable = false;
    }
    const QUrl url(QString::fromUtf8(argv[2]), QUrl::StrictMode);
    if (!usable || !url.isValid()) {
        std::fputs("usage: mivo-fsop ls http(s)://URL [--hidden] [--folders] [--ca-file FILE]\n"
                   "       mivo-fsop mkdir|touch|rm http(s)://URL [--ca-file FILE]\n",
                   stderr);
        return 2;
    }
    if (list)
        return listCommand(url, hidden, foldersOnly);
    if (std::strcmp(command, "rm") == 0)
        return removeCommand(url);
    return makeCommand(url, std::strcmp(command, "mkdir") == 0);
}
