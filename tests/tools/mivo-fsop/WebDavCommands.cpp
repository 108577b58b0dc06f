/*
 * Recognises four commands on an http or https URL, reads their options, and only then reaches the
 * server, so a certificate file is set before a connection opens. A listing connects an item,
 * fetches its children, closes it and prints them sorted; mkdir, touch and rm go on to the item
 * commands without their options. A status of -1 lets the caller try its next command.
 */
#include "WebDavCommands.h"
#include "ItemCommands.h"
#include "StoredPassword.h"
#include "ToolOutput.h"

#include "FileData/MivFileDataManager.h"
#include "FileData/MivListFilesParams.h"
#include "FileData/NetFileData/MivWebDAVFileData.h"
#include "FileData/RootFileData/MivNetworkRootData.h"
#include "platform/CertificateAuthority.h"

#include <QString>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

using fsop::print;
using fsop::fail;

bool isWebDavURL(const char* text)
{
    return std::strncmp(text, "http://", 7) == 0 || std::strncmp(text, "https://", 8) == 0;
}

// The connected item of the URL; null with the message printed.
std::shared_ptr<MivWebDAVFileData> connectedItem(QUrl url)
{
    url = urlWithStoredPassword(url);
    // The cast gives null both for no item and for an item of another kind.
    const auto item =
        std::dynamic_pointer_cast<MivWebDAVFileData>(MivFileDataManager::remoteFileDataForURL(url, false));
    if (!item) {
        fail(QStringLiteral("no WebDAV item for that URL"));
        return nullptr;
    }
    // The Network root owns every connected server, here as in the program.
    item->openRootForOwner(MivNetworkRootData::sharedInstance());
    plat::Error error;
    // A non-zero result is a failure even with an empty error, hence the fallback message.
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
    // Closed before the error is looked at, so a failed listing lets go of the connection too.
    item->close();
    if (!error.isNull())
        return fail(error.localizedDescription());
    // Compares UTF-16 code units, not by locale: "B" comes before "a".
    std::sort(children.begin(), children.end(),
              [](const MivFileDataPtr& a, const MivFileDataPtr& b) { return a->name() < b->name(); });
    for (const MivFileDataPtr& child : children) {
        const QDateTime date = child->modificationDate();
        // The name is filled in last, so one that holds "%1" is printed as it is.
        print(QStringLiteral("%1 %2 - - %3 %4")
                  .arg(child->folder() ? QStringLiteral("folder") : QStringLiteral("file"))
                  .arg(child->folder() ? 0 : child->size())
                  .arg(date.isValid() ? date.toUTC().toString(Qt::ISODate) : QStringLiteral("-"))
                  .arg(child->name()));
    }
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
        // As the last argument, with no file after it, --ca-file falls through to the usage error.
        if (std::strcmp(argv[i], "--ca-file") == 0 && i + 1 < argc)
            plat::CertificateAuthority::setFile(QString::fromLocal8Bit(argv[++i]));
        else if (list && std::strcmp(argv[i], "--hidden") == 0)
            hidden = true;
        else if (list && std::strcmp(argv[i], "--folders") == 0)
            foldersOnly = true;
        else
            usable = false;
    }
    // From here on the command is this one's: bad options or a malformed URL give 2, not -1.
    const QUrl url(QString::fromUtf8(argv[2]), QUrl::StrictMode);
    if (!usable || !url.isValid()) {
        std::fputs("usage: mivo-fsop ls http(s)://URL [--hidden] [--folders] [--ca-file FILE]\n"
                   "       mivo-fsop mkdir|touch|rm http(s)://URL [--ca-file FILE]\n",
                   stderr);
        return 2;
    }
    if (list)
        return listCommand(url, hidden, foldersOnly);
    // The other commands are the item commands of every server, which take
    // the same way as the program (an existing name is never emptied).
    char* itemArguments[] = {argv[0], argv[1], argv[2], nullptr};
    // Three arguments whatever was given: the options read above are left out.
    return itemCommand(3, itemArguments);
}
