/*
 * Lists, adds and removes saved network places, and lists a server's folder through a saved place
 * that matches a URL. placesCommand sorts out the arguments; a URL is first turned into a service
 * record, then the settings and the Network root are loaded, and a saved place is found by
 * comparing records. The root is one shared instance, so loadedRoot has to run before its places
 * are read. An addition or removal passes through saved() for the final write, whose result is the
 * exit status. The ls form answers -1 for a URL without a saved place, which leaves it to another
 * command.
 */
#include "PlacesCommands.h"
#include "ToolOutput.h"

#include "FileData/Extensions/UrlParameters.h"
#include "FileData/IMivFileDataGuiHandler.h"
#include "FileData/MivAuthDataObject.h"
#include "FileData/MivExec.h"
#include "FileData/MivFileDataHelpers.h"
#include "FileData/MivListFilesParams.h"
#include "FileData/NetFileData/MivNetworkFileData.h"
#include "FileData/NetFileData/MivServiceData.h"
#include "FileData/RootFileData/MivNetworkRootData.h"
#include "app/settings/MivContext.h"
#include "platform/Error.h"
#include "platform/OperationQueue.h"

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

using fsop::print;
using fsop::fail;

// The tool never asks: a server that wants credentials the keyring does not
// hold is reported, and the place stays closed.
class NoPromptHandler : public IMivFileDataGuiHandler
{
public:
    std::shared_ptr<MivServiceData> modifyServiceData(const std::shared_ptr<MivServiceData>&) override
    {
        return nullptr;
    }
    std::shared_ptr<MivAuthDataObject> authenticate(const std::shared_ptr<MivAuthDataObject>& authData, bool) override
    {
        print(QStringLiteral("credentials needed: %1").arg(authData->realm()));
        return nullptr;
    }
};

// The settings of the current HOME and the Network root with its saved
// places read.
std::shared_ptr<MivNetworkRootData> loadedRoot()
{
    // The settings come first because the root starts reading its places as it is made; loaded
    // later, they would come too late for that read.
    MivContext::loadContext();
    MivFileDataHelpers::registerFileDataGuiHandler(std::make_shared<NoPromptHandler>());
    const auto root = MivNetworkRootData::sharedInstance();
    // The root reads its places on the shared queue as it is made.
    MivExec::sharedOperationQueue()->waitUntilAllOperationsAreFinished();
    return root;
}

// Every change is written as it is made; the tool waits for the write,
// then saves once more as the program does at quit.
int saved(const std::shared_ptr<MivNetworkRootData>& root)
{
    root->waitForSavedSettings();
    // "added" or "removed" is already printed by now, so a failed write here still turns the
    // command into a failure after that line.
    return MivContext::saveContext() ? 0 : fail(QStringLiteral("the settings could not be written (see the log)"));
}

MivServiceDataPtr recordFor(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty() || MivServiceData::serviceTypeForScheme(url.scheme()).isEmpty())
        return nullptr;
    return MivServiceData::serviceDataForURL(url, QStringLiteral(""));
}

// The first equal record wins, and a place without a record is passed over. Null means that no
// place matches.
std::shared_ptr<MivNetworkFileData> savedPlaceFor(const MivNetworkRootData& root, const MivServiceData& record)
{
    for (const auto& place : root.networkFiles()) {
        const MivServiceDataPtr own = place->serviceData();
        if (own && own->isEqual(record))
            return place;
    }
    return nullptr;
}

int listPlaces()
{
    const auto root = loadedRoot();
    for (const auto& place : root->networkFiles()) {
        // The label's field is left out when the tooltip is empty, so a reader of this output has
        // to accept two or three tab-separated fields.
        QString line = QStringLiteral("%1\t%2").arg(place->name(), place->pathKey());
        if (!place->tooltip().isEmpty())
            line += QLatin1Char('\t') + place->tooltip();
        print(line);
    }
    return 0;
}

int addPlace(const QUrl& url)
{
    const MivServiceDataPtr record = recordFor(url);
    if (!record)
        return fail(QStringLiteral("not a server URL the program opens"));
    // The settings never hold a password.
    record->setPassword(QString());
    const auto root = loadedRoot();
    // Made after the password is cleared, so the place is built from a record without one.
    const auto place = record->createNetworkFileData();
    root->addNetworkFile(place);
    print(QStringLiteral("added: %1").arg(place->name()));
    return saved(root);
}

int removePlace(const QUrl& url)
{
    const MivServiceDataPtr record = recordFor(url);
    if (!record)
        return fail(QStringLiteral("not a server URL the program opens"));
    const auto root = loadedRoot();
    const auto place = savedPlaceFor(*root, *record);
    if (!place)
        return fail(QStringLiteral("no saved place for that URL"));
    // The shared pointer held here keeps the place alive after the root drops it, so its name can
    // still be printed.
    root->removeNetworkFile(place);
    print(QStringLiteral("removed: %1").arg(place->name()));
    return saved(root);
}

int listThroughPlace(const std::shared_ptr<MivNetworkFileData>& place, bool hidden, bool foldersOnly)
{
    MivListFilesParams params(std::nullopt, hidden);
    params.setIncludeFiles(!foldersOnly);
    QList<MivFileDataPtr> children;
    plat::Error error;
    const bool listed = place->listElementsToArray(children, params, MivFileCallback(), &error);
    // Read before close(), so that it tells whether the listing got the place open and not the
    // state after closing. Closing comes before both checks, so the failure paths leave the place
    // closed too.
    const bool open = place->opened();
    place->close();
    if (!open)
        return fail(QStringLiteral("the place did not open"));
    if (!listed)
        return fail(error.localizedDescription());
    fsop::printListing(children);
    return 0;
}

int usage()
{
    std::fputs("usage: mivo-fsop places [add URL | remove URL]\n", stderr);
    return 2;
}

} // namespace

int placesCommand(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "ls") == 0) {
        bool hidden = false;
        bool foldersOnly = false;
        for (int i = 3; i < argc; ++i) {
            if (std::strcmp(argv[i], "--hidden") == 0)
                hidden = true;
            else if (std::strcmp(argv[i], "--folders") == 0)
                foldersOnly = true;
            else
                return -1;
        }
        const MivServiceDataPtr record = recordFor(QUrl(QString::fromUtf8(argv[2]), QUrl::StrictMode));
        if (!record)
            return -1;
        // A server URL that no saved place matches answers -1 with nothing listed, as does an
        // unknown flag above.
        const auto place = savedPlaceFor(*loadedRoot(), *record);
        return place ? listThroughPlace(place, hidden, foldersOnly) : -1;
    }
    if (argc < 2 || std::strcmp(argv[1], "places") != 0)
        return -1;
    if (argc == 2)
        return listPlaces();
    // "places add URL" makes argc 4. "places add" alone makes 3 and gets the usage text with
    // status 2 rather than -1, since the word "places" has already claimed the command.
    if (argc != 4)
        return usage();
    // StrictMode leaves a malformed URL invalid instead of repairing it, and recordFor then
    // refuses it.
    const QUrl url(QString::fromUtf8(argv[3]), QUrl::StrictMode);
    if (std::strcmp(argv[2], "add") == 0)
        return addPlace(url);
    if (std::strcmp(argv[2], "remove") == 0)
        return removePlace(url);
    return usage();
}
