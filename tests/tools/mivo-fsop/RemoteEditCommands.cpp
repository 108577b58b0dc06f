/*
 * Copies a remote file to a local one, and writes a local file back over a remote one. Both
 * commands get their item from remoteFile, which opens the server, walks to the file and prints
 * the reason when it fails; MivFileManager then does the transfer. Results and errors both go to
 * standard output.
 */
#include "RemoteEditCommands.h"

#include "RemoteItems.h"

#include "FileData/MivFileData.h"
#include "app/operations/MivFileManager.h"
#include "platform/Path.h"
#include "platform/PathString.h"

#include <QString>
#include <QUrl>

#include <climits>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace {

// A line may hold a file name, so it is converted to the native path form. The flush gets it out
// at once even when stdout is a pipe.
void print(const QString& line)
{
    std::fputs(plat::Path::toNative(line).constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int fail(const QString& message)
{
    print(QStringLiteral("error: %1").arg(message));
    return 1;
}

// Null means that the message is printed and *status holds the exit status; on success *status is
// left as it was.
MivFileDataPtr remoteFile(const char* argument, int* status)
{
    const QUrl url = fsop::remoteURL(argument);
    if (!url.isValid() || !fsop::isRemoteArgument(argument)) {
        *status = fail(QStringLiteral("not a remote URL: %1").arg(QString::fromUtf8(argument)));
        return nullptr;
    }
    // The server is opened at its top and walked down, as a panel browses
    // it: the write-back needs the folder that lists the file. A WebDAV
    // server may serve no collection at its top, only below: then the file's
    // folder is opened, as a place opened there lists it.
    QUrl top(url);
    top.setPath(QStringLiteral("/"));
    QString why;
    MivFileDataPtr item = fsop::remoteItem(top, &why);
    // For /docs/a.txt the levels are "docs" and "a.txt". If the top cannot be opened, remoteItem
    // is given the whole URL and returns the file itself, so the levels are cleared to skip the
    // walk.
    QStringList levels = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (!item && !levels.isEmpty()) {
        item = fsop::remoteItem(url, &why);
        levels.clear();
    }
    if (!item) {
        *status = fail(why);
        return nullptr;
    }
    // With two levels, "docs" is passed true as a step on the way and "a.txt" false as the last. A
    // null child ends the walk.
    for (qsizetype i = 0; item && i < levels.size(); ++i)
        item = item->createChild(levels.at(i), i + 1 < levels.size());
    if (!item) {
        *status = fail(QStringLiteral("no file at %1").arg(url.toString(QUrl::RemovePassword)));
        return nullptr;
    }
    // The walk makes items from names, so the item is refreshed before it is asked whether it
    // exists. A folder gets the same message as a missing file.
    item->refresh();
    if (!item->exists() || item->folder()) {
        *status = fail(QStringLiteral("no file at %1").arg(url.toString(QUrl::RemovePassword)));
        return nullptr;
    }
    return item;
}

// The size test is strict: a file exactly at the limit is copied without --yes.
int localCopy(const char* argument, bool yes)
{
    int status = 1;
    const MivFileDataPtr item = remoteFile(argument, &status);
    if (!item)
        return status;
    // The program asks in a dialog; the tool has none.
    if (item->size() > MivFileManager::kLocalCopyQuestionSize && !yes)
        return fail(QStringLiteral("the file is larger than 10 MiB; --yes copies it"));
    const MivFileDataPtr copy = MivFileManager::localFileFor(item, false);
    if (!copy)
        return fail(QStringLiteral("the copy failed"));
    print(copy->realPath());
    return 0;
}

int writeBack(const char* argument, const char* localArgument)
{
    int status = 1;
    const MivFileDataPtr item = remoteFile(argument, &status);
    if (!item)
        return status;
    // A relative name is joined to the working directory to make an absolute file URL: notes.txt
    // in /tmp becomes /tmp/notes.txt.
    QString localPath = plat::Path::fromNative(QByteArray(localArgument));
    char folder[PATH_MAX];
    if (!localPath.startsWith(QLatin1Char('/')) && ::getcwd(folder, sizeof folder))
        localPath = plat::PathString::appendingPathComponent(plat::Path::fromNative(QByteArray(folder)), localPath);
    // The outcome is read from this string alone: still null after the call, it means failure.
    QString saved;
    MivFileManager::synchronizeRemoteFile(item, plat::Path::toFileQUrl(localPath), false, true, &saved);
    if (saved.isNull())
        return fail(QStringLiteral("the server does not hold the edited file"));
    print(QStringLiteral("saved: %1").arg(saved));
    return 0;
}

} // namespace

int remoteEditCommand(int argc, char** argv)
{
    if (argc < 3)
        return -1;
    // "--yes" is the one fourth argument accepted, so argc == 4 is enough to stand for it in the
    // call.
    if (std::strcmp(argv[1], "local-copy") == 0 && (argc == 3 || (argc == 4 && std::strcmp(argv[3], "--yes") == 0)))
        return localCopy(argv[2], argc == 4);
    if (std::strcmp(argv[1], "write-back") == 0 && argc == 4)
        return writeBack(argv[2], argv[3]);
    return -1;
}
