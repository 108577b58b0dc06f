/*
 * Changes single entries on remote servers and answers two questions about local paths. For a URL,
 * itemCommand checks the arguments, connectedEntry splits the URL into a connected folder and an
 * entry name, and one helper acts on that pair. Helpers that need an entry already there look it
 * up in the folder's listing through existingChild. Every helper prints its own outcome and
 * returns the exit status, and itemCommand closes the folder afterwards.
 */
#include "ItemCommands.h"
#include "StoredPassword.h"
#include "ToolOutput.h"

#include "FileData/IMivLinkSupport.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivRemoteFileData.h"
#include "FileData/RootFileData/MivNetworkRootData.h"
#include "app/operations/MivFileManager.h"
#include "platform/Error.h"
#include "platform/Path.h"

#include <QString>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

using fsop::fail;

void print(const QString& line)
{
    // Written in the file system's encoding, since names and paths are part of the lines, and
    // flushed so that a reader of the pipe gets each line at once.
    std::fputs(plat::Path::toNative(line).constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int fail(const plat::Error& error)
{
    // Adds the code to the text and passes it to the QString form, whose status it returns.
    return fail(QStringLiteral("%1 (code %2)").arg(error.localizedDescription()).arg(error.code()));
}

// An entry named by a URL: its folder, connected, and its name there.
struct Entry
{
    // Null when the entry could not be reached; the message is printed by then.
    MivFileDataPtr folder;
    QString name;
};

// Connects the folder of the URL's entry the way the program opens a
// server (under the Network root, asking the registered log-in handler when
// the server wants credentials). Null folder with the message printed.
Entry connectedEntry(const char* argument)
{
    const QUrl url = urlWithStoredPassword(QUrl(QString::fromUtf8(argument), QUrl::StrictMode));
    // Split while still encoded, so that a "%2F" inside a name is not taken for a separator. For
    // "/dir/a%20b/" the closing slash goes, the last slash is at 4, the name decodes to "a b" and
    // the folder path is "/dir/".
    QString path = url.path(QUrl::FullyEncoded);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString name = QUrl::fromPercentEncoding(path.mid(slash + 1).toLatin1());
    // A URL of the server's top folder ends up here: "/" is chopped to an empty path, which has no
    // slash left.
    if (!url.isValid() || slash < 0 || name.isEmpty()) {
        fail(QStringLiteral("the URL names no entry of a folder"));
        return {};
    }
    QUrl folderURL = url;
    // The path is still percent-encoded. setPath's default mode would take each "%" literally and
    // encode it again, so "%20" would become "%2520".
    folderURL.setPath(path.left(slash + 1), QUrl::TolerantMode);
    const auto folder =
        std::dynamic_pointer_cast<MivRemoteFileData>(MivFileDataManager::remoteFileDataForURL(folderURL, false));
    // The folder gets its owner before it is connected; connectRemoteFile comes only after this
    // has succeeded.
    if (!folder || !folder->openRootForOwner(MivNetworkRootData::sharedInstance())) {
        fail(QStringLiteral("no remote item for that URL"));
        return {};
    }
    if (MivFileDataManager::connectRemoteFile(folder) != MivFileDataManager::kConnected) {
        fail(QStringLiteral("not connected"));
        return {};
    }
    return {folder, name};
}

// The listed child of that name (hidden names included).
MivFileDataPtr existingChild(const Entry& entry)
{
    plat::Error error;
    const QList<MivFileDataPtr> children = entry.folder->listElements(true, MivFileCallback(), &error);
    // The comparison is exact, case included.
    const auto found = std::find_if(children.begin(), children.end(),
                                    [&entry](const MivFileDataPtr& child) { return child->name() == entry.name; });
    if (found != children.end())
        return *found;
    // Tells a listing that failed from one that worked but lacks the name.
    if (!error.isNull())
        fail(error);
    else
        fail(QStringLiteral("no entry named '%1'").arg(entry.name));
    return nullptr;
}

int done(const QString& name)
{
    print(QStringLiteral("done: %1").arg(name));
    return 0;
}

int remove(const Entry& entry)
{
    // Looked up first, so a missing name is reported as such and nothing is passed to removeFiles.
    const MivFileDataPtr item = existingChild(entry);
    if (!item)
        return 1;
    plat::Error error;
    return MivFileManager::removeFiles({item}, {}, &error) ? done(entry.name) : fail(error);
}

int make(const Entry& entry, bool folder)
{
    plat::Error error;
    const MivFileDataPtr made = folder ? MivFileManager::makeFolderWithName(entry.name, entry.folder, &error)
                                       : MivFileManager::makeFileWithName(entry.name, entry.folder, &error);
    // Prints the name the new item carries, not the one asked for.
    return made ? done(made->name()) : fail(error);
}

int rename(const Entry& entry, const QString& newName)
{
    const MivFileDataPtr item = existingChild(entry);
    if (!item)
        return 1;
    // The tool cannot ask whether to replace what holds the name.
    const MivFileDataPtr taken = entry.folder->createChild(newName, item->folder());
    // Has to come before the rename, which is called without any further question. A null item for
    // the new name does not stop it.
    if (taken && taken->exists())
        return fail(QStringLiteral("'%1' exists already").arg(newName));
    plat::Error error;
    // A refusal may come without an error, and then a plain text stands in for it.
    if (!item->rename(newName, true, &error))
        return error.isNull() ? fail(QStringLiteral("not renamed")) : fail(error);
    return done(item->name());
}

int changeMode(const Entry& entry, qint64 mode)
{
    const MivFileDataPtr item = existingChild(entry);
    if (!item)
        return 1;
    // Asked of the item itself, so an entry without settable permissions is refused before any
    // change is tried.
    if (!item->canSetPermissions())
        return fail(QStringLiteral("the permissions of '%1' cannot be set").arg(entry.name));
    plat::Error error;
    return item->updatePosix(mode, QString(), QString(), &error) ? done(entry.name) : fail(error);
}

int link(const Entry& entry, const QString& target)
{
    // The folder is asked, not the entry, because the link does not exist yet. An item class
    // without the interface gives null.
    auto* links = dynamic_cast<IMivLinkSupport*>(entry.folder.get());
    if (!links)
        return fail(QStringLiteral("links cannot be made there"));
    plat::Error error;
    const MivFileDataPtr made = links->createSymbolicLinkWithName(entry.name, target, nullptr, nullptr, &error);
    return made ? done(made->name()) : error.isNull() ? fail(QStringLiteral("no link made")) : fail(error);
}

int pids(const char* argument)
{
    const std::optional<QSet<qint64>> found = MivFileManager::pidsAccessingPath(plat::Path::fromNative(argument));
    // No value means that the query failed. An empty set is a good answer: it prints an empty line
    // and exits 0.
    if (!found)
        return fail(QStringLiteral("the processes using '%1' cannot be told").arg(plat::Path::fromNative(argument)));
    // QSet has no order of its own, so the ids are copied into a list to be sorted.
    QList<qint64> sorted(found->begin(), found->end());
    std::sort(sorted.begin(), sorted.end());
    QStringList texts;
    for (const qint64 pid : sorted)
        texts << QString::number(pid);
    print(texts.join(QLatin1Char(' ')));
    return 0;
}

int usage()
{
    std::fputs("usage: mivo-fsop rm|mkdir|touch URL\n"
               "       mivo-fsop mv URL NAME\n"
               "       mivo-fsop chmod MODE URL\n"
               "       mivo-fsop ln URL TARGET\n"
               "       mivo-fsop pids PATH\n"
               "       mivo-fsop volume-type PATH\n",
               stderr);
    return 2;
}

bool is(const char* argument, const char* command) { return std::strcmp(argument, command) == 0; }

} // namespace

int itemCommand(int argc, char** argv)
{
    if (argc < 2)
        return -1;
    const char* command = argv[1];
    const bool oneUrl = is(command, "rm") || is(command, "mkdir") || is(command, "touch");
    // Unknown commands leave with -1 before anything is printed or connected; from here on, wrong
    // arguments give the usage text and 2.
    if (!oneUrl && !is(command, "mv") && !is(command, "chmod") && !is(command, "ln") && !is(command, "pids")
        && !is(command, "volume-type"))
        return -1;
    // These two take local paths, so they are answered before connectedEntry would read the
    // argument as a URL.
    if (is(command, "pids"))
        return argc == 3 ? pids(argv[2]) : usage();
    if (is(command, "volume-type")) {
        if (argc != 3)
            return usage();
        print(MivFileManager::volumeType(plat::Path::fromNative(argv[2])));
        return 0;
    }
    if ((oneUrl && argc != 3) || (!oneUrl && argc != 4))
        return usage();
    qint64 mode = 0;
    if (is(command, "chmod")) {
        bool ok = false;
        // Base 8: "755" gives 493, and "789" fails because 8 and 9 are no octal digits. The upper
        // limit 07777 leaves room for the setuid, setgid and sticky bits. Checked before
        // connecting, so a bad mode costs no log-in.
        mode = QByteArray(argv[2]).toLongLong(&ok, 8);
        if (!ok || mode < 0 || mode > 07777)
            return usage();
    }
    // chmod has its URL second, after the mode; the others have it first.
    const Entry entry = connectedEntry(is(command, "chmod") ? argv[3] : argv[2]);
    if (!entry.folder)
        return 1;
    // The last branch can only be chmod, as all the other commands accepted above are handled
    // before it.
    int status = 0;
    if (is(command, "rm"))
        status = remove(entry);
    else if (is(command, "mkdir") || is(command, "touch"))
        status = make(entry, is(command, "mkdir"));
    else if (is(command, "mv"))
        status = rename(entry, QString::fromUtf8(argv[3]));
    else if (is(command, "ln"))
        status = link(entry, QString::fromUtf8(argv[3]));
    else
        status = changeMode(entry, mode);
    // Reached whether the command worked or failed, since the helpers return a status instead of
    // leaving the process.
    entry.folder->close();
    return status;
}
