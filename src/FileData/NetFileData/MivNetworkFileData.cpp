/*
 * Shows a server of the network as a folder whose contents and file operations come from a remote
 * item, the root, built from a service record. didCreate and updateServiceData store the record,
 * let initRoot build and bind the root, and then run refresh, which derives name, type and tooltip
 * from both. A root that is already set stays when a new record arrives. Record, root, flags and
 * delegates are shared between threads, so the methods take copies through the field lock and call
 * into them outside it. The archived form holds the record alone, and the root is built again from
 * it.
 */
#include "FileData/NetFileData/MivNetworkFileData.h"

#include "FileData/Extensions/UrlParameters.h"
#include "FileData/IMivFileDataPropertiesProvider.h"
#include "FileData/IMivFileWatcherContextDelegate.h"
#include "FileData/MivFileDataHelpers.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivFileUtils.h"
#include "FileData/MivImageUtils.h"
#include "FileData/MivRemoteFileData.h"
#include "FileData/MivRemoteTypes.h"
#include "FileData/NetFileData/IMivDnsSdServiceTable.h"
#include "platform/Log.h"
#include "platform/NoDestructor.h"
#include "platform/ObjectArchiveReader.h"
#include "platform/ObjectArchiveWriter.h"

#include <functional>

namespace {

QString text(const char* literal) { return QString::fromLatin1(literal); }

// The computer icon of a server, one descriptor for every place.
MivIconDescriptorPtr serverIcon()
{
    static const plat::NoDestructor<MivIconDescriptorPtr> icon(
        MivImageUtils::sysIconNamed(QStringLiteral("GenericFileServerIcon")));
    return *icon;
}

// A record made from a URL always carries a net service of the URL's
// scheme; a record nobody filled has none, and no root can be built for it.
bool hasNetService(const MivServiceData& record)
{
    const MivNetService service = record.service();
    return !service.type.isEmpty() || !service.name.isEmpty();
}

// Turns an empty string into a null one, so that callers can ask "is there a value" with isNull
// alone.
QString nonEmptyOrNull(const QString& value) { return value.isEmpty() ? QString() : value; }

// A host that holds a control character names no server; it would reach log
// lines, labels and the settings as text that is not one line.
bool isUsableHost(const QString& host)
{
    if (host.isEmpty())
        return false;
    for (const QChar c : host) {
        // Only control characters count: a host with a tab (0x09) is refused, while letters beyond
        // ASCII pass.
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    }
    return true;
}

} // namespace

// Only stores the record. initRoot hands out a shared pointer to this item, which does not exist
// while the constructor runs, so the root has to wait for didCreate.
MivNetworkFileData::MivNetworkFileData(MivServiceDataPtr serviceData) : _serviceData(std::move(serviceData)) {}

MivNetworkFileData::~MivNetworkFileData() = default;

void MivNetworkFileData::didCreate()
{
    MivSimpleFileData::didCreate();
    const MivServiceDataPtr record = serviceData();
    MIV_LOG_DEBUG(QStringLiteral("Init Network File with service data: %1")
                      .arg(record ? record->description() : QStringLiteral("(null)")));
    // A place without a record stays without root and label until updateServiceData brings one.
    if (record)
        updateServiceData(record);
}

// --- Record, root and identity ---

MivServiceDataPtr MivNetworkFileData::serviceData() const { return readField(&MivNetworkFileData::_serviceData); }

// Replaces the record and nothing else; root and label follow only through updateServiceData.
void MivNetworkFileData::setServiceData(const MivServiceDataPtr& serviceData)
{
    writeField(&MivNetworkFileData::_serviceData, serviceData);
}

void MivNetworkFileData::updateServiceData(const MivServiceDataPtr& serviceData)
{
    // The order matters: initRoot builds from the record stored here, and refresh takes user and
    // path from the root.
    setServiceData(serviceData);
    initRoot();
    refresh();
}

std::shared_ptr<MivRemoteFileData> MivNetworkFileData::root() const { return readField(&MivNetworkFileData::_root); }

// Answers whether there is a root now. initRoot's own answer would not do, as it is also true when
// there was nothing to build.
bool MivNetworkFileData::initServiceData()
{
    initRoot();
    return root() != nullptr;
}

bool MivNetworkFileData::initRoot()
{
    const MivServiceDataPtr record = serviceData();
    MIV_LOG_VERBOSE(QStringLiteral("Initializing root for service data: %1")
                        .arg(record ? record->description() : QStringLiteral("(null)")));
    // Nothing to do is no failure: an existing root, a missing record and an unfilled one all
    // answer true. false is left for a root that could not be made or opened.
    if (root() || !record || !hasNetService(*record))
        return true;
    // A service the program cannot open (NFS, printers) gets no root: a
    // plain remote item would pretend to be that server and list nothing.
    if (!record->enabled())
        return true;
    const auto made =
        std::dynamic_pointer_cast<MivRemoteFileData>(MivFileDataManager::makeInstanceForServiceData(record, true));
    MIV_LOG_DEBUG(QStringLiteral("Remote file data: %1").arg(made ? made->description() : QStringLiteral("(null)")));
    if (!made)
        return false;
    // Worked out before the lock is taken, as it calls into the manager's item, the record and the
    // service table.
    const MivServiceDataPtr prepared = prepareRootForServiceData(record, made);
    // Bound to its owner before anyone else sees it, so no reader meets a
    // root without its connection.
    const bool serves = made->openRootForOwner(selfPtr());
    {
        // The test at the top ran under an earlier lock, so another thread may have set a root
        // since. Root and record are exchanged under one lock to stay a pair. A root that came too
        // late is released after the lock, because "made" was declared outside this block.
        FieldLock lock(this);
        // Two listings may build at once: the first root stays.
        if (_root)
            return true;
        _root = made;
        // A null result means that no better record could be made, and the present one stays.
        if (prepared)
            _serviceData = prepared;
    }
    // A root that did not open for this owner is kept all the same; the answer only reports it.
    return serves;
}

MivServiceDataPtr MivNetworkFileData::prepareRootForServiceData(const MivServiceDataPtr& serviceData,
                                                                const std::shared_ptr<MivRemoteFileData>& root) const
{
    const QUrl url = root ? root->fileURL() : QUrl();
    if (!serviceData || url.isEmpty() || !url.isValid())
        return nullptr;
    // The record is made anew from the root's URL, because the root may have changed it, for
    // instance by leaving out a default port. The net service is carried over from the old record.
    MivServiceDataPtr prepared = MivServiceData::serviceDataForURL(url, serviceData->service());
    if (!prepared)
        return nullptr;
    // A record made from a URL does not know these two; without the copy the place would lose its
    // descriptor and the name it is shown under.
    prepared->setDescriptor(serviceData->descriptor());
    prepared->setDisplayName(serviceData->displayName());
    // Changes the record in place, which must happen before initRoot publishes it to other
    // threads.
    IMivDnsSdServiceTable::table()->updateDescription(*prepared);
    return prepared;
}

bool MivNetworkFileData::isEqual(const MivFileData* other) const
{
    if (other == this)
        return true;
    const auto* place = dynamic_cast<const MivNetworkFileData*>(other);
    if (!place)
        return false;
    const MivServiceDataPtr mine = serviceData();
    const MivServiceDataPtr theirs = place->serviceData();
    // Two places are equal when their records are. A place without a record equals only itself.
    return mine && theirs && mine->isEqual(*theirs);
}

quint64 MivNetworkFileData::hash() const
{
    const MivServiceDataPtr record = serviceData();
    // Follows isEqual: the record's hash, or the address for a place that equals only itself. The
    // value can change with the record, so a place must not sit in a hash container while its
    // record is replaced.
    return record ? quint64(record->hash()) : quint64(std::hash<const void*>()(this));
}

QString MivNetworkFileData::description() const
{
    const MivServiceDataPtr record = serviceData();
    const auto currentRoot = root();
    return QStringLiteral("<NFD:%1> => srv: %2, root: %3")
        .arg(hash())
        .arg(record ? record->description() : QStringLiteral("(null)"),
             currentRoot ? currentRoot->description() : QStringLiteral("(null)"));
}

QString MivNetworkFileData::pathKey() const
{
    const MivServiceDataPtr record = serviceData();
    const QUrl url = record ? record->toURL() : QUrl();
    // The key comes from the record, so it exists without a root. A record with no usable URL
    // gives a null string.
    if (url.isEmpty() || !url.isValid())
        return QString();
    // Without the password, the key stays the same when the password changes and does not reveal
    // it.
    return UrlParameters::URLByDeletingPassword(url).toString(QUrl::FullyEncoded);
}

// --- Label ---

void MivNetworkFileData::refresh()
{
    // The label grows step by step: name "nas", scheme "smb", user "ann" and root path "/docs"
    // give "[SMB] nas [ann] (/docs)". It becomes the name of a place without a display name;
    // otherwise the display name is the name and the label goes into the tooltip.
    const MivServiceDataPtr record = serviceData();
    const auto currentRoot = root();
    QString label = QStringLiteral("");
    QString displayName;
    if (record) {
        displayName = nonEmptyOrNull(record->displayName());
        if (!displayName.isNull())
            updateName(displayName);
        const MivNetService service = record->service();
        // Only a null record name gives way to the service's name; one that is set but empty is
        // kept.
        label = record->name().isNull() ? service.name : record->name();
        if (label.isNull())
            label = QStringLiteral("");
        setIcon(serverIcon());

        const QString serviceType = record->type().isEmpty() ? service.type : record->type();
        if (!serviceType.isEmpty()) {
            const QString scheme = MivServiceData::schemeForServiceType(serviceType);
            // A service type without a known scheme adds no bracket to the label.
            if (scheme != QLatin1String(ksUnknownRemoteType))
                label = QStringLiteral("[%1] %2").arg(scheme.toUpper(), label);
        }
        const QString kind = record->typeDescription();
        // Without a description, the raw service type is shown as the type.
        setType(kind.isEmpty() ? serviceType : kind);

        // The last user name used for a server comes back by itself the next
        // time the server is seen.
        if (currentRoot) {
            const QUrl rootUrl = currentRoot->fileURL();
            const QString key = text(kMivNetUserKeyPrefix)
                                + UrlParameters::URLByDeletingUserAndPassword(rootUrl).toString(QUrl::FullyEncoded);
            const QString rootUser = rootUrl.userName(QUrl::FullyDecoded);
            const auto settings = MivFileDataHelpers::fileDataPropertiesProvider();
            // A root URL that names a user updates the settings; one without a user is filled from
            // them.
            if (!rootUser.isEmpty()) {
                if (settings)
                    settings->setDictObject(rootUser, key);
            } else {
                const QVariant remembered = settings ? settings->dict().value(key) : QVariant();
                // Settings can hold a value of another type. That counts as no remembered user,
                // and the record's user is then cleared.
                record->setUser(remembered.typeId() == QMetaType::QString ? nonEmptyOrNull(remembered.toString())
                                                                          : QString());
                const QUrl url = record->toURL();
                // The root gets the record's URL, so that it connects as the remembered user too.
                if (url.isValid() && !url.isEmpty())
                    currentRoot->setFileURL(url);
            }
        }
        // Read only now, because the branch above may just have changed the record's user.
        const QString user = record->user();
        if (!user.isEmpty())
            label = QStringLiteral("%1 [%2]").arg(label, user);
        if (currentRoot) {
            // Fetched again, as the root's URL may have been replaced above.
            const QUrl rootUrl = currentRoot->fileURL();
            if (!rootUrl.isEmpty()) {
                const QString path = MivFileUtils::resolvePath(rootUrl);
                if (!path.isEmpty() && path != QLatin1String("/"))
                    label = QStringLiteral("%1 (%2)").arg(label, path);
                currentRoot->refresh();
            }
        }
    }
    if (!displayName.isNull()) {
        setTooltip(label);
    } else {
        setTooltip(QString());
        updateName(label);
    }
    // Comes last, so that the base class finds name, icon, type and tooltip already set.
    MivSimpleFileData::refresh();
}

// --- Archived form ---

void MivNetworkFileData::encodeWithCoder(plat::ObjectArchiveWriter& coder) const
{
    const MivServiceDataPtr record = serviceData();
    // A place without a record writes an invalid value under the key. The root is not stored,
    // since it can be built from the record.
    coder.encodeObject(text(kMivNetFileDataKey), record ? QVariant::fromValue(record->archived()) : QVariant());
}

plat::ArchivedObject MivNetworkFileData::archived() const
{
    plat::ObjectArchiveWriter coder(text(kArchiveClassName));
    encodeWithCoder(coder);
    return coder.object();
}

std::shared_ptr<MivNetworkFileData> MivNetworkFileData::initWithCoder(const plat::ObjectArchiveReader& coder,
                                                                      QString* whyNot)
{
    // Every refusal below goes through here: null is returned, and the reason is written only if
    // the caller asked for one.
    const auto refuse = [whyNot](const QString& reason) -> std::shared_ptr<MivNetworkFileData> {
        if (whyNot)
            *whyNot = reason;
        return nullptr;
    };
    if (coder.className() != QLatin1String(kArchiveClassName))
        return refuse(QStringLiteral("not a network place (%1)").arg(coder.className()));
    const std::optional<plat::ArchivedObject> stored =
        coder.decodeObjectOfClass(text(kMivNetFileDataKey), text(MivServiceData::kArchiveClassName));
    if (!stored)
        return refuse(QStringLiteral("no service record"));
    const plat::ObjectArchiveReader recordCoder(*stored);
    // The record's reader skips values of the wrong kind; a saved place
    // with such values is not what this program wrote, so it is not taken.
    if (recordCoder.containsValueForKey(text(kMivNetServiceDisplayNameKey))) {
        const QVariant shownName = recordCoder.decodeObject(text(kMivNetServiceDisplayNameKey));
        // A key stored without a value passes, as an invalid QVariant; only a real value of
        // another type is refused.
        if (shownName.isValid() && shownName.typeId() != QMetaType::QString)
            return refuse(QStringLiteral("a display name that is no text"));
        // QString::size counts UTF-16 units, so a character outside the basic plane counts as two
        // towards the limit.
        if (shownName.toString().size() > kDisplayNameLimit)
            return refuse(QStringLiteral("a display name of %1 characters").arg(shownName.toString().size()));
    }
    const QVariant options = recordCoder.decodeObject(text(kMivNetServiceDescKey));
    if (options.isValid() && options.typeId() != QMetaType::QVariantMap)
        return refuse(QStringLiteral("connection options that are no dictionary"));
    // Unlike name and options, the URL must be there: a missing one has no QUrl type and is
    // refused as well.
    if (recordCoder.decodeObject(text(kMivNetServiceUrlKey)).typeId() != QMetaType::QUrl)
        return refuse(QStringLiteral("no URL"));
    const MivServiceDataPtr record = MivServiceData::initWithCoder(recordCoder);
    if (!record)
        return refuse(QStringLiteral("a URL with a line break or NUL"));
    const QUrl url = record->toURL();
    // The host is read from the record's address map, where a missing entry turns into an empty
    // string and fails the test too.
    if (url.isEmpty() || !url.isValid() || !isUsableHost(record->ip4address().value(text(kMivAddressIpKey)).toString()))
        return refuse(QStringLiteral("no usable server address"));
    if (record->service().type.isEmpty())
        return refuse(QStringLiteral("a URL scheme of no network service"));
    // The place has only its record at this point; root and label come when didCreate runs.
    return std::make_shared<MivNetworkFileData>(record);
}

// --- Flags and delegates ---

bool MivNetworkFileData::interactive() const { return readField(&MivNetworkFileData::_interactive); }
void MivNetworkFileData::setInteractive(bool interactive) { writeField(&MivNetworkFileData::_interactive, interactive); }

bool MivNetworkFileData::rememberPassword() const { return readField(&MivNetworkFileData::_rememberPassword); }
void MivNetworkFileData::setRememberPassword(bool rememberPassword)
{
    writeField(&MivNetworkFileData::_rememberPassword, rememberPassword);
}

QList<std::weak_ptr<IMivFileWatcherContextDelegate>> MivNetworkFileData::delegates() const
{
    // The caller gets a copy and can walk it without the lock, but must lock each weak pointer,
    // since a delegate may be gone by then.
    return readField(&MivNetworkFileData::_delegates);
}

namespace {

bool sameDelegate(const std::weak_ptr<IMivFileWatcherContextDelegate>& entry,
                  const std::shared_ptr<IMivFileWatcherContextDelegate>& delegate)
{
    // Compares ownership, not addresses: neither side before the other means the same owner. This
    // works for expired entries as well and takes no reference.
    return !entry.owner_before(delegate) && !delegate.owner_before(entry);
}

} // namespace

void MivNetworkFileData::addDelegate(const std::shared_ptr<IMivFileWatcherContextDelegate>& delegate)
{
    if (!delegate)
        return;
    // Cleaning, searching and appending share one lock, so two threads cannot add the same
    // delegate twice.
    FieldLock lock(this);
    // Gone panels leave with the next change.
    _delegates.removeIf([](const std::weak_ptr<IMivFileWatcherContextDelegate>& entry) { return entry.expired(); });
    for (const auto& entry : _delegates) {
        if (sameDelegate(entry, delegate))
            return;
    }
    _delegates.append(delegate);
}

void MivNetworkFileData::removeDelegate(const std::shared_ptr<IMivFileWatcherContextDelegate>& delegate)
{
    // A null delegate matches no living entry, so such a call only clears out the expired ones.
    FieldLock lock(this);
    _delegates.removeIf([&](const std::weak_ptr<IMivFileWatcherContextDelegate>& entry) {
        return entry.expired() || sameDelegate(entry, delegate);
    });
}

// --- Fixed answers ---

bool MivNetworkFileData::folder() const
{
    // size and hidden build on this answer: a service the program cannot open is no folder, has no
    // folder size and is hidden.
    const MivServiceDataPtr record = serviceData();
    return record && record->enabled();
}

qint64 MivNetworkFileData::size() const { return folder() ? kSizeFolderNotCounted : kSizeNotCalculated; }
bool MivNetworkFileData::hidden() const { return !folder(); }
// A server name has no extension: the dot in "nas.local" must not be taken for the start of one.
void MivNetworkFileData::resolveExtension() {}
QString MivNetworkFileData::extension() const { return QStringLiteral(""); }

QString MivNetworkFileData::nameForContext() const
{
    QString shown = name();
    // "/" separates path components, so "[SMB] nas (/docs)" becomes "[SMB] nas (_docs)".
    return shown.replace(QLatin1Char('/'), QLatin1Char('_'));
}

MivFileDataPtr MivNetworkFileData::rootFile() { return root(); }

// --- Forwarded to the root ---

bool MivNetworkFileData::executable() const
{
    // As in the other forwarding methods, the pointer is fetched once and held, so the test and
    // the call meet the same root and it lives until the call returns.
    const auto currentRoot = root();
    return currentRoot && currentRoot->executable();
}

bool MivNetworkFileData::readable() const
{
    const auto currentRoot = root();
    return currentRoot && currentRoot->readable();
}

bool MivNetworkFileData::writable() const
{
    const auto currentRoot = root();
    return currentRoot && currentRoot->writable();
}

bool MivNetworkFileData::makeFileAllowed() const
{
    const auto currentRoot = root();
    return currentRoot && currentRoot->makeFileAllowed();
}

bool MivNetworkFileData::makeFolderAllowed() const
{
    const auto currentRoot = root();
    return currentRoot && currentRoot->makeFolderAllowed();
}

bool MivNetworkFileData::showContentAllowed() const
{
    const auto currentRoot = root();
    return currentRoot && currentRoot->showContentAllowed();
}

MivFileDataPtr MivNetworkFileData::makeFileWithName(const QString& name, plat::Error* error)
{
    const auto currentRoot = root();
    // Without a root the answer is null and error stays as it was.
    return currentRoot ? currentRoot->makeFileWithName(name, error) : nullptr;
}

MivFileDataPtr MivNetworkFileData::makeFolderWithName(const QString& name, plat::Error* error)
{
    const auto currentRoot = root();
    return currentRoot ? currentRoot->makeFolderWithName(name, error) : nullptr;
}

bool MivNetworkFileData::blocked() const
{
    const auto currentRoot = root();
    return currentRoot && currentRoot->blocked();
}

void MivNetworkFileData::setBlocked(bool blocked)
{
    // The state is kept by the root alone; without one the request is dropped and blocked() goes
    // on saying false.
    if (const auto currentRoot = root())
        currentRoot->setBlocked(blocked);
}

QString MivNetworkFileData::displayInfo() const
{
    // Here, and for the saving keys and createChild, the base class answers while there is no
    // root.
    const auto currentRoot = root();
    return currentRoot ? currentRoot->displayInfo() : MivSimpleFileData::displayInfo();
}

QString MivNetworkFileData::fullSavingKey() const
{
    // The key is the root's as soon as there is one, so it can differ before and after initRoot.
    const auto currentRoot = root();
    return currentRoot ? currentRoot->fullSavingKey() : MivSimpleFileData::fullSavingKey();
}

QString MivNetworkFileData::savingKey() const
{
    const auto currentRoot = root();
    return currentRoot ? currentRoot->savingKey() : MivSimpleFileData::savingKey();
}

MivFileDataPtr MivNetworkFileData::createChild(const QString& name, bool folder)
{
    const auto currentRoot = root();
    return currentRoot ? currentRoot->createChild(name, folder) : MivSimpleFileData::createChild(name, folder);
}

QUrl MivNetworkFileData::realURL() const
{
    // There is no fallback to the record's URL: without a root the answer is empty.
    const auto currentRoot = root();
    return currentRoot ? currentRoot->realURL() : QUrl();
}

QString MivNetworkFileData::sourcePath() const
{
    const auto currentRoot = root();
    return currentRoot ? currentRoot->sourcePath() : QString();
}

QString MivNetworkFileData::realPath() const
{
    const auto currentRoot = root();
    return currentRoot ? currentRoot->realPath() : QString();
}

std::shared_ptr<IMivVolumeInfo> MivNetworkFileData::resolveVolumeInfo()
{
    const auto currentRoot = root();
    // A raw pointer is enough because currentRoot holds the object until the return. A missing
    // root and a root without the interface both give null.
    auto* provider = dynamic_cast<IMivVolumeProvider*>(currentRoot.get());
    return provider ? provider->resolveVolumeInfo() : nullptr;
}
