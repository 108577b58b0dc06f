#include "app/filetools/MivServerLocation.h"

#include "FileData/Extensions/UrlParameters.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivFileUtils.h"
#include "FileData/MivRemoteFileData.h"
#include "FileData/MivRemoteTypes.h"
#include "FileData/NetFileData/MivNetworkFileData.h"
#include "FileData/NetFileData/MivServiceData.h"
#include "FileData/RootFileData/MivNetworkRootData.h"
#include "platform/Log.h"

namespace {

// The same server: scheme, host and port, and the user when the address
// names one.
bool sameServer(const QUrl& address, const QUrl& known)
{
    const QUrl normal = MivServerLocation::serverAddress(known);
    return !normal.isEmpty() && normal.scheme() == address.scheme()
           && normal.host().compare(address.host(), Qt::CaseInsensitive) == 0 && normal.port() == address.port()
           && (address.userName().isEmpty() || address.userName() == normal.userName());
}

// The log-in an item was reached with: its place's root's URL and
// descriptor, else its own.
struct KnownLogIn
{
    QUrl url;
    MivConnectionDescriptorPtr descriptor;
};

KnownLogIn logInOf(const MivFileDataPtr& context)
{
    KnownLogIn known;
    if (!context)
        return known;
    // A place is its own top; a folder's is the place it was reached through.
    const MivFileDataPtr top =
        dynamic_cast<const MivNetworkFileData*>(context.get()) ? context : MivFileDataManager::rootData(context);
    if (const auto* place = dynamic_cast<const MivNetworkFileData*>(top.get())) {
        if (const auto root = place->root()) {
            known.url = root->fileURL();
            known.descriptor = root->descriptor();
        }
    }
    if (known.url.isEmpty()) {
        if (const auto* remote = dynamic_cast<const MivRemoteFileData*>(context.get())) {
            known.url = remote->fileURL();
            known.descriptor = remote->descriptor();
        }
    }
    return known;
}

// An address for the server of the folder the sheet started on logs in as
// that folder did.
void carryLogIn(MivServiceData& record, const QUrl& address, const MivFileDataPtr& context)
{
    const KnownLogIn logIn = logInOf(context);
    const QUrl& known = logIn.url;
    const MivConnectionDescriptorPtr& descriptor = logIn.descriptor;
    if (!sameServer(address, known))
        return;
    if (record.user().isEmpty() && !known.userName().isEmpty())
        record.setUser(known.userName(QUrl::FullyDecoded));
    const QString password = UrlParameters::passwordByReplacingPercentEscapes(known);
    if (record.password().isEmpty() && !password.isEmpty())
        record.setPassword(password);
    if (!record.descriptor() && descriptor)
        record.setDescriptor(std::make_shared<MivConnectionDescriptor>(descriptor->toMap()));
}

// Servers whose addresses name files as well as folders; a share's address
// (SMB, AFP) is mounted as a whole.
bool servesFiles(const QUrl& address)
{
    const QString scheme = address.scheme();
    for (const char* kind : {ksFtpRemoteType, ksFtpsRemoteType, ksSshRemoteType, ksHttpRemoteType, ksHttpsRemoteType}) {
        if (scheme == QLatin1String(kind))
            return true;
    }
    return false;
}

} // namespace

QUrl MivServerLocation::serverAddress(const QUrl& url)
{
    struct Alias
    {
        const char* typed;
        const char* scheme;
    };
    static constexpr Alias kAliases[] = {
        {"sftp", ksSshRemoteType},  {"ssh", ksSshRemoteType},     {"ftp", ksFtpRemoteType}, {"ftps", ksFtpsRemoteType},
        {"http", ksHttpRemoteType}, {"https", ksHttpsRemoteType}, {"smb", ksSmbRemoteType}, {"afp", ksAfpRemoteType},
    };
    if (!url.isValid() || url.host().isEmpty())
        return QUrl();
    const QString typed = url.scheme().toLower();
    for (const Alias& alias : kAliases) {
        if (typed == QLatin1String(alias.typed)) {
            QUrl address(url);
            address.setScheme(QString::fromLatin1(alias.scheme));
            if (address.path().isEmpty())
                address.setPath(QStringLiteral("/"));
            return address;
        }
    }
    return QUrl();
}

MivServerLocation::Outcome MivServerLocation::folder(const QUrl& address, const MivFileDataPtr& context,
                                                     const std::atomic<bool>& abandoned,
                                                     std::shared_ptr<MivNetworkFileData>* unlisted,
                                                     QList<MivFileDataPtr>* children)
{
    Outcome outcome;
    const MivServiceDataPtr record = MivServiceData::serviceDataForURL(address, QStringLiteral(""));
    if (!record) {
        outcome.reason = tr("This address cannot be used.");
        return outcome;
    }
    carryLogIn(*record, address, context);
    const std::shared_ptr<MivNetworkFileData> place = record->createNetworkFileData();
    if (!place || place->hidden()) {
        outcome.reason = tr("Servers of this kind cannot be opened.");
        return outcome;
    }
    place->setParent(MivNetworkRootData::sharedInstance());
    if (!place->initServiceData()) {
        outcome.reason = tr("This address cannot be used.");
        return outcome;
    }
    // A server that took the log-in but has no such folder is told here,
    // in one line, as a folder the server cannot list; the alert the
    // connection would show goes to the log.
    const std::shared_ptr<MivRemoteFileData> root = place->root();
    plat::Error folderError;
    const MivErrorPresenter::ThreadGate folderGate([root, &abandoned, &folderError](const plat::Error& error) {
        if (abandoned.load())
            return false;
        if (!root || !root->isLocationError(error))
            return true;
        folderError = error;
        return false;
    });
    // Connected as the Connect dialog connects: the password asked for when
    // none is kept, and a refusal told by the connection itself.
    if (place->doOpen()) {
        place->close();
        outcome.told = folderError.isNull();
        // The server refused the folder only once it had taken the log-in.
        if (!folderError.isNull())
            outcome.loggedIn = root;
        outcome.reason = folderError.isNull()
                             ? tr("The server could not be opened.")
                             : tr("The folder cannot be opened: %1").arg(folderError.localizedDescription());
        return outcome;
    }
    // Listed once here, as the panel lists it: a folder the server cannot
    // list keeps the sheet instead of leaving the panel where it was.
    plat::Error listError;
    const QList<MivFileDataPtr> listed =
        place->listElements(children != nullptr, MivFileUtils::virtualSortCriterion(), MivFileCallback(), &listError);
    if (listError) {
        MIV_LOG_INFO(
            QStringLiteral("Go to: %1 cannot be listed: %2").arg(place->description(), listError.description()));
        if (unlisted)
            *unlisted = place;
        else
            place->close();
        outcome.loggedIn = root;
        outcome.reason = tr("The folder cannot be opened: %1").arg(listError.localizedDescription());
        return outcome;
    }
    if (children)
        *children = listed;
    outcome.item = place;
    return outcome;
}

MivServerLocation::Outcome MivServerLocation::open(const QUrl& address, const MivFileDataPtr& context,
                                                   const std::atomic<bool>& abandoned)
{
    const QString path = address.path(QUrl::FullyEncoded);
    if (!servesFiles(address) || path.isEmpty() || path.endsWith(QLatin1Char('/')))
        return folder(address, context, abandoned);

    // The last name may be a file's: its folder's listing says. The folder
    // is connected first; whatever comes next logs in as it did.
    QUrl parentAddress(address);
    parentAddress.setPath(path.left(path.lastIndexOf(QLatin1Char('/')) + 1), QUrl::StrictMode);
    const QString name = QUrl::fromPercentEncoding(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1).toUtf8());
    std::shared_ptr<MivNetworkFileData> unlisted;
    QList<MivFileDataPtr> listed;
    Outcome parent = folder(parentAddress, context, abandoned, &unlisted, &listed);
    if (!parent.item) {
        // A connection that failed (or a question the user cancelled), or a
        // folder the server does not have, fails the same way for the name;
        // a folder that cannot be listed may still hold a folder that can.
        if (!unlisted || abandoned.load()) {
            if (unlisted)
                unlisted->close();
            return parent;
        }
        const MivFileDataPtr unlistedRoot = unlisted->root();
        Outcome named = folder(address, unlisted, abandoned);
        unlisted->close();
        if (!named.item && !named.loggedIn)
            named.loggedIn = unlistedRoot;
        return named;
    }
    for (const MivFileDataPtr& child : std::as_const(listed)) {
        if (child && !child->isFolder() && child->name() == name) {
            MIV_LOG_INFO(QStringLiteral("Go to: %1 is a file of %2").arg(name, parent.item->description()));
            Outcome file;
            file.item = child;
            return file;
        }
    }
    // A folder, or nothing of the name: opened as a folder, which tells a
    // missing one in the folder's own words.
    const auto parentPlace = std::dynamic_pointer_cast<MivNetworkFileData>(parent.item);
    const MivFileDataPtr parentRoot = parentPlace ? MivFileDataPtr(parentPlace->root()) : nullptr;
    Outcome named = folder(address, parent.item, abandoned);
    parent.item->close();
    if (!named.item && !named.loggedIn)
        named.loggedIn = parentRoot;
    return named;
}

MivFileDataPtr MivServerLocation::logInFor(const QUrl& address, const QList<MivFileDataPtr>& items)
{
    for (const MivFileDataPtr& item : items) {
        if (item && sameServer(address, logInOf(item).url))
            return item;
    }
    return nullptr;
}
