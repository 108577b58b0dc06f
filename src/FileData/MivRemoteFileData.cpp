/*
 * Gives remote items their shared connection behaviour: opening, the owner they were opened for,
 * and the descriptor and password of the connection. Opening records the owner, connects, and
 * refreshes only once the connection stands. An item that has reconnected posts itself on the
 * notification bus, and other items of the same class and connection take over its password and
 * descriptor. The owner and the bus observation sit in rare fields, made on first need and guarded
 * by the field lock.
 */
#include "FileData/MivRemoteFileData.h"

#include "FileData/Extensions/UrlParameters.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivFileDataHelpers.h"
#include "FileData/MivFileDataOpener.h"
#include "FileData/MivFileUtils.h"
#include "FileData/MivItemHooks.h"
#include "FileData/NetFileData/MivNetworkFileData.h"
#include "FileData/NetFileData/MivServiceData.h"
#include "FileData/RootFileData/MivNetworkRootData.h"
#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/NoDestructor.h"
#include "platform/NotificationBus.h"

#include <QCoreApplication>

#include <atomic>
#include <typeinfo>

namespace {

// Atomic because the limit is read and set without a lock.
std::atomic<qsizetype> g_listingByteLimit{qsizetype(256) * 1024 * 1024};

} // namespace

MivRemoteFileData::MivRemoteFileData(const QUrl& url) : MivUrlFileData(url) {}

MivRemoteFileData::MivRemoteFileData(const DerivedName& derived) : MivUrlFileData(derived) {}

MivRemoteFileData::~MivRemoteFileData()
{
    MIV_LOG_VERBOSE(QStringLiteral("Dealloc: %1").arg(description()));
    std::unique_ptr<RareFields> rare;
    {
        FieldLock lock(this);
        rare = std::move(_rare);
    }
    // Outside the lock: the bus takes its own.
    if (rare)
        rare->reconnectObservation.reset();
}

// Call with the field lock held, as the check and the allocation are not guarded here. Code that
// only reads tests _rare instead, so that asking an item for its owner allocates nothing.
MivRemoteFileData::RareFields& MivRemoteFileData::madeRareFields()
{
    if (!_rare)
        _rare = std::make_unique<RareFields>();
    return *_rare;
}

QString MivRemoteFileData::remoteType() { return QStringLiteral(""); }

qsizetype MivRemoteFileData::listingByteLimit() { return g_listingByteLimit.load(); }
void MivRemoteFileData::setListingByteLimit(qsizetype limit) { g_listingByteLimit.store(limit); }

plat::Error MivRemoteFileData::listingTooLargeError()
{
    const qsizetype limit = listingByteLimit();
    // Whole megabytes are rounded down: a limit of 1572864 bytes reads "1 MB", while 1000 reads
    // "1000 bytes".
    const QString size = limit >= 1024 * 1024 ? QStringLiteral("%1 MB").arg(limit / (1024 * 1024))
                                              : QStringLiteral("%1 bytes").arg(limit);
    return MivErrorPresenter::makeFileOperationErrorWithCode(
        kRemoteListingTooLarge,
        QCoreApplication::translate("MivRemoteFileData", "The folder listing sent by the server is larger than %1")
            .arg(size));
}

void MivRemoteFileData::didCreateWithURL(bool withRefresh)
{
    MivUrlFileData::didCreateWithURL(withRefresh);
    setFolder(true);
    if (!observesReconnectionsItself())
        return;
    // The observer holds the item weakly, so the registration does not keep it alive. The item
    // must already be owned by a shared pointer here, which is why this cannot run in the
    // constructor.
    std::weak_ptr<MivFileData> weakSelf = weak_from_this();
    // One text for every item's observer, not one made for each child of a
    // listing of 100,000.
    static const plat::NoDestructor<QString> name(QString::fromLatin1(ksReconnectedNotification));
    plat::NotificationToken observation =
        plat::NotificationBus::defaultBus().observe(*name, nullptr, [weakSelf](const plat::Notification& notification) {
            if (const auto self = std::dynamic_pointer_cast<MivRemoteFileData>(weakSelf.lock()))
                self->reconnectNotification(notification);
        });
    {
        FieldLock lock(this);
        // On a repeated call the swap leaves the earlier token in the local, which is destroyed
        // after the field lock is released.
        std::swap(madeRareFields().reconnectObservation, observation);
    }
}

// When this is false, didCreateWithURL does not register the item on the bus.
bool MivRemoteFileData::observesReconnectionsItself() const { return true; }

void MivRemoteFileData::pushReconnectNotification()
{
    // The cast to this class fixes which address is sent. Receivers compare it with their own and
    // cast it back to the same type, which would go wrong with the address of another base.
    plat::NotificationBus::defaultBus().post(QString::fromLatin1(ksReconnectedNotification),
                                             static_cast<const void*>(static_cast<const MivRemoteFileData*>(this)));
}

void MivRemoteFileData::reconnectNotification(const plat::Notification& notification)
{
    // A post without a sender, or the item's own post, changes nothing.
    if (!notification.object || notification.object == static_cast<const void*>(static_cast<const MivRemoteFileData*>(this)))
        return;
    // Only remote items post this notification, with themselves as object,
    // and delivery is synchronous on the posting thread: the sender is alive.
    const auto* sender = static_cast<const MivRemoteFileData*>(notification.object);
    if (!sender->isKindOfClassOf(*this) || !checkSameConnectionAs(*sender))
        return;
    MIV_LOG_DEBUG(QStringLiteral("Reconnected Notification received for object: %1").arg(sender->description()));
    const QString password = UrlParameters::passwordByReplacingPercentEscapes(sender->fileURL());
    // Only the password comes from the sender; the rest of the URL stays this item's own.
    setFileURL(UrlParameters::URLByAddingPassword(fileURL(), password));
    setDescriptor(sender->descriptor());
}

bool MivRemoteFileData::checkSameConnectionAs(const MivRemoteFileData&) const { return false; }

// Compares the exact dynamic types, so an item of a derived class does not match one of its base
// class.
bool MivRemoteFileData::isKindOfClassOf(const MivRemoteFileData& item) const { return typeid(item) == typeid(*this); }

void MivRemoteFileData::updateDescriptor(const QVariantMap* descriptor)
{
    if (!descriptor)
        return;
    // One copy is shared by this item and the owner's service data, so both refer to the same
    // descriptor and neither depends on the caller's map.
    const auto copy = std::make_shared<MivConnectionDescriptor>(*descriptor);
    setDescriptor(copy);
    if (const auto place = std::dynamic_pointer_cast<MivNetworkFileData>(fileOwner())) {
        if (const auto serviceData = place->serviceData())
            serviceData->setDescriptor(copy);
    }
}

// Keeps a password that is in the URL, which savingKey removes.
QString MivRemoteFileData::fullSavingKey() const { return fileURL().toString(QUrl::FullyEncoded); }

QString MivRemoteFileData::savingKey() const
{
    return UrlParameters::URLByDeletingPassword(fileURL()).toString(QUrl::FullyEncoded);
}

// Because name() can fall back to the owner's, an item without a name of its own is judged by the
// owner's name.
void MivRemoteFileData::calculateHiddenFlag() { cacheHiddenFlag(name().startsWith(QLatin1Char('.'))); }

QString MivRemoteFileData::displayName() const
{
    // Asked first so that a lazily found name also sets the display name.
    (void)name();
    return MivUrlFileData::displayName();
}

QString MivRemoteFileData::name() const
{
    const QString own = MivUrlFileData::name();
    if (!own.isEmpty())
        return own;
    const MivFileDataPtr owner = fileOwner();
    // openRemoteFile makes the network root the owner, and an unnamed item must not appear under
    // the root's name.
    if (owner && owner != std::static_pointer_cast<MivFileData>(MivNetworkRootData::sharedInstance()))
        return owner->name();
    return own;
}

// The owner is set before connecting, so connect can already ask for it. A nonzero result from
// connect ends the opening without a refresh.
bool MivRemoteFileData::openRemoteFile(bool interactive)
{
    if (!openRootForOwner(MivNetworkRootData::sharedInstance()))
        return false;
    plat::Error error;
    if (connect(interactive, &error) != 0)
        return false;
    MIV_LOG_INFO(QStringLiteral("Remote file connected: %1 - refreshing ...").arg(description()));
    refresh();
    return true;
}

void MivRemoteFileData::updateParentData(const MivFileDataPtr& parent)
{
    MivUrlFileData::updateParentData(parent);
    // The descriptor passes upwards here, from the child to its remote parent.
    if (const auto remoteParent = std::dynamic_pointer_cast<MivRemoteFileData>(parent))
        remoteParent->setDescriptor(descriptor());
}

bool MivRemoteFileData::active() const { return false; }

bool MivRemoteFileData::activate()
{
    if (active())
        return true;
    const MivFileDataPtr top = MivItemHooks::rootData(selfPtr());
    if (const auto place = std::dynamic_pointer_cast<MivNetworkFileData>(top)) {
        MIV_LOG_DEBUG(QStringLiteral("Connect root '%1' on ACTIVATE %2").arg(place->description(), description()));
        place->doOpen();
    } else {
        MIV_LOG_INFO(QStringLiteral("Connect using open remote file: %1").arg(description()));
        openRemoteFile(false);
    }
    // Asked again because the results of both ways of opening are ignored; the state afterwards
    // decides.
    return active();
}

void MivRemoteFileData::close() { MIV_LOG_DEBUG(QStringLiteral("Close remote file: %1").arg(description())); }

void MivRemoteFileData::assignFileOwner(const MivFileDataPtr& owner)
{
    // Declared before the lock so that it is destroyed after it: the old weak reference is
    // released with the lock already free.
    MivFileDataWeakPtr previous(owner);
    FieldLock lock(this);
    std::swap(madeRareFields().fileOwner, previous);
}

// Null when no owner was set or when it no longer exists, since the item does not keep its owner
// alive.
MivFileDataPtr MivRemoteFileData::fileOwner() const
{
    MivFileDataWeakPtr owner;
    {
        FieldLock lock(this);
        if (_rare)
            owner = _rare->fileOwner;
    }
    return owner.lock();
}

// Entries listed through an item opened for a specific owner get that owner as parent; with no
// owner, or just the network root, they belong to the item itself.
MivFileDataPtr MivRemoteFileData::parentForListedEntries()
{
    const MivFileDataPtr owner = fileOwner();
    if (!owner || owner == std::static_pointer_cast<MivFileData>(MivNetworkRootData::sharedInstance()))
        return selfPtr();
    return owner;
}

bool MivRemoteFileData::openRootForOwner(const MivFileDataPtr& owner)
{
    assignFileOwner(owner);
    return true;
}

// Zero means success to openRemoteFile, so an item that needs no connection step goes straight on
// to the refresh.
int MivRemoteFileData::connect(bool, plat::Error*) { return 0; }
bool MivRemoteFileData::isLocationError(const plat::Error&) const { return false; }
bool MivRemoteFileData::passwordRememberingSupported() const { return true; }

bool MivRemoteFileData::doOpen()
{
    const MivFileDataPtr self = selfPtr();
    // Anything but an active, existing directory is handed to the opener first; the base class's
    // open runs in both cases and gives the result.
    if (!MivFileUtils::isActiveExistDirectory(self)) {
        if (const auto opener = MivFileDataHelpers::fileDataOpener())
            opener->openFile(self, MivFileDataOpener::kOperationOpen);
    }
    return MivUrlFileData::doOpen();
}

bool MivRemoteFileData::isPasswordRequired() const { return true; }
bool MivRemoteFileData::createClientRequiredConnection() const { return false; }
MivConnectionDescriptorPtr MivRemoteFileData::descriptor() const { return readField(&MivRemoteFileData::_descriptor); }
// Items pass this pointer on to each other, so a descriptor may be shared; updateDescriptor
// therefore puts a new one in place and leaves the old one unchanged.
void MivRemoteFileData::setDescriptor(const MivConnectionDescriptorPtr& descriptor) { writeField(&MivRemoteFileData::_descriptor, descriptor); }
