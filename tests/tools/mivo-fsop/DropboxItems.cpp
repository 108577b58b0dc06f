/*
 * Lets the item commands take "dropbox:/" keys. takeDropboxOptions runs first: it strips the base
 * option out of argv and, when a Dropbox key is among the arguments, installs the shared client.
 * The listing reads that client back and turns the key into an item whose children it prints.
 */
#include "DropboxItems.h"
#include "ToolOutput.h"

#include "FileData/MivListFilesParams.h"
#include "app/dropbox/MivDropboxClient.h"
#include "app/dropbox/MivDropboxEndpoints.h"
#include "app/dropbox/MivDropboxFileData.h"
#include "app/dropbox/MivDropboxManagerV2.h"
#include "app/dropbox/MivDropboxRoot.h"
#include "platform/Error.h"

#include <QUrl>

#include <cstring>

namespace fsop {

namespace {

// Against a stand-in server a build without a key still works.
constexpr const char* kStandInAppKey = "mivofsopstandin";

} // namespace

bool isDropboxArgument(const char* argument)
{
    return std::strncmp(argument, MivDropboxFileData::kKeyPrefix, std::strlen(MivDropboxFileData::kKeyPrefix)) == 0;
}

bool takeDropboxOptions(int& argc, char** argv)
{
    if (argc < 2 || std::strcmp(argv[1], "dropbox") == 0)
        return true;
    QString base;
    bool dropbox = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        // As the last argument, without a value, the option stays in argv like any other; given
        // twice, the later URL wins.
        if (std::strcmp(argv[i], "--dropbox-base") == 0 && i + 1 < argc) {
            base = QString::fromUtf8(argv[++i]);
            continue;
        }
        dropbox = dropbox || isDropboxArgument(argv[i]);
        argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;
    if (!dropbox)
        return true;
    // Without a Dropbox key this point is not reached, so a base given there is dropped unread.
    QString appKey = MivDropboxManagerV2::buildAppKey();
    if (!base.isEmpty()) {
        QString why;
        if (!MivDropboxEndpoints::overrideBase(QUrl(base), &why)) {
            fail(why);
            return false;
        }
        if (appKey.isEmpty())
            appKey = QString::fromLatin1(kStandInAppKey);
    }
    // current() is read after overrideBase, so the client takes the overridden origin.
    MivDropboxClient::setShared(std::make_shared<MivDropboxClient>(MivDropboxEndpoints::current(), appKey));
    return true;
}

MivFileDataPtr dropboxItem(const char* argument)
{
    QString key = QString::fromUtf8(argument);
    const QString top = QString::fromLatin1(MivDropboxFileData::kKeyPrefix) + QLatin1Char('/');
    while (key.endsWith(QLatin1Char('/')) && key.size() > top.size())
        key.chop(1);
    const auto item = MivDropboxRoot::itemForKey(key);
    if (item)
        item->refresh();
    return item;
}

int dropboxListCommand(int argc, char** argv)
{
    if (argc != 3 || std::strcmp(argv[1], "ls") != 0 || !isDropboxArgument(argv[2]))
        return -1;
    const auto client = MivDropboxClient::shared();
    // Checked before dropboxItem, whose refresh already needs the account.
    if (!client || !client->isAuthorized())
        return fail(QStringLiteral("no Dropbox account is linked; run mivo-fsop dropbox link"));
    const MivFileDataPtr folder = dropboxItem(argv[2]);
    QList<MivFileDataPtr> children;
    plat::Error error;
    if (!folder
        || !folder->listElementsToArray(children, MivListFilesParams(std::nullopt, true), MivFileCallback(), &error))
        return fail(QStringLiteral("%1 cannot be listed").arg(QString::fromUtf8(argv[2])));
    printListing(children);
    return 0;
}

} // namespace fsop
