#include "FileData/Local/MivLocalFileData.h"

#include "FileData/IMivFileDataPropertiesProvider.h"
#include "FileData/Local/MivLocalFileDataCache.h"
#include "FileData/Local/MivOwnerNames.h"
#include "FileData/MivFileDataHelpers.h"
#include "FileData/MivFileUtils.h"
#include "FileData/MivFileIconResolver.h"
#include "FileData/MivIconDescriptor.h"
#include "FileData/MivItemHooks.h"
#include "FileData/MivMimeTypeTable.h"
#include "platform/ExtendedAttributes.h"
#include "platform/Log.h"
#include "platform/NoDestructor.h"
#include "platform/Path.h"
#include "platform/PathString.h"
#include "platform/PosixError.h"

#include <QHash>
#include <QHashFunctions>
#include <QMimeDatabase>
#include <QMimeType>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

std::shared_ptr<IMivFileDataPropertiesProvider> settings() { return MivFileDataHelpers::fileDataPropertiesProvider(); }

bool treatPackagesAsFolders()
{
    const auto provider = settings();
    return provider && provider->treatPackagesAsFolders();
}

// An extended attribute of the entry itself (not of a link's target);
// null when it is absent or cannot be read.
QByteArray entryAttribute(const QString& path, const char* name)
{
    return plat::ExtendedAttributes::value(path, name, plat::ExtendedAttributes::Links::Entry);
}

// MIME names and comments shared by every item of a type: QMimeType hands
// out new strings on each call, and the comment is looked up again each time.
struct TypeTexts
{
    QString name;
    QString comment;
};

TypeTexts typeTexts(const QString& typeName)
{
    // Listing threads ask for every entry when sorting by kind: each keeps
    // the few types it met, so they do not queue for the shared table.
    thread_local QHash<QString, TypeTexts> seen;
    if (const auto found = seen.constFind(typeName); found != seen.cend())
        return *found;
    struct Known
    {
        plat::Mutex mutex;
        QHash<QString, TypeTexts> texts MIV_GUARDED_BY(mutex);
    };
    static plat::NoDestructor<Known> known;
    TypeTexts texts;
    {
        plat::MutexLock lock(known->mutex);
        texts = known->texts.value(typeName);
    }
    if (texts.name.isNull()) {
        static const plat::NoDestructor<QMimeDatabase> database;
        const QMimeType type = database->mimeTypeForName(typeName);
        TypeTexts made{type.isValid() ? type.name() : typeName, type.comment()};
        plat::MutexLock lock(known->mutex);
        texts = *known->texts.insert(typeName, known->texts.value(typeName, made));
    }
    seen.insert(typeName, texts);
    return texts;
}

QDateTime dateOfNanoseconds(qint64 ns)
{
    if (ns == MivLocalFileAttributes::kNoTime)
        return QDateTime();
    return QDateTime::fromMSecsSinceEpoch(ns / 1000000, Qt::UTC);
}

QDateTime dateOfWholeSeconds(qint64 ns)
{
    if (ns == MivLocalFileAttributes::kNoTime)
        return QDateTime();
    qint64 seconds = ns / 1000000000;
    if (ns < 0 && ns % 1000000000 != 0)
        --seconds;
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

} // namespace

MivLocalFileData::MivLocalFileData(const QUrl& url) : MivUrlFileData(url) {}

MivLocalFileData::~MivLocalFileData() = default;

// --- Bits and snapshot ---

void MivLocalFileData::setBit(quint32 bit, bool on) const
{
    if (on)
        _bits.fetch_or(bit, std::memory_order_acq_rel);
    else
        _bits.fetch_and(~bit, std::memory_order_acq_rel);
}

MivLocalFileAttributesPtr MivLocalFileData::attributes() const { return _attributes.load(std::memory_order_acquire); }

MivLocalFileAttributesPtr MivLocalFileData::currentAttributes() const
{
    MivLocalFileAttributesPtr current = attributes();
    if (current)
        return current;
    const QString path = itemPath();
    if (path.isEmpty())
        return nullptr;
    MivLocalFileAttributesPtr read = MivLocalFileAttributes::read(plat::Path::toNative(path));
    // A refresh that stored its own snapshot meanwhile wins.
    if (_attributes.compare_exchange_strong(current, read, std::memory_order_acq_rel))
        return read;
    return current;
}

void MivLocalFileData::storeAttributes(MivLocalFileAttributesPtr attributes)
{
    _attributes.store(std::move(attributes), std::memory_order_release);
}

void MivLocalFileData::adoptAttributes(const MivLocalFileAttributesPtr& attributes)
{
    if (!attributes)
        return;
    storeAttributes(attributes);
    setBit(AttributesPending, true);
}

void MivLocalFileData::refreshWithAttributes(const MivLocalFileAttributesPtr& attributes)
{
    adoptAttributes(attributes);
    refresh();
}

// The key is kept with the item; building its URL (or joining its path)
// would cost an allocation per item.
bool MivLocalFileData::hasAddress() const { return hasPathKey(); }

// The base keeps the path (or decodes it from the URL); asking it rather
// than decoding here lets every reader share whatever it keeps.
QString MivLocalFileData::itemPath() const { return sourcePath(); }

QString MivLocalFileData::contentPath() const
{
    const QString target = linkPath();
    return target.isEmpty() ? itemPath() : target;
}

// --- Own properties ---

bool MivLocalFileData::alias() const { return hasBit(Alias); }
bool MivLocalFileData::filePackage() const { return hasBit(FilePackage); }
bool MivLocalFileData::remote() const { return hasBit(Remote); }
void MivLocalFileData::setRemote(bool remote) { setBit(Remote, remote); }

bool MivLocalFileData::showContentAllowed() const { return hasBit(ShowContentAllowed) || treatPackagesAsFolders(); }

void MivLocalFileData::setShowContentAllowed(bool allowed) { setBit(ShowContentAllowed, allowed); }

// --- Flags and capabilities ---

bool MivLocalFileData::exists() const
{
    if (!MivUrlFileData::exists())
        return false;
    struct stat info {};
    return ::stat(plat::Path::toNative(itemPath()).constData(), &info) == 0;
}

bool MivLocalFileData::lazyFlag(quint32 valueBit, quint32 mark, bool (MivLocalFileData::*read)() const) const
{
    if (hasBit(mark) || !hasAddress())
        return hasBit(valueBit);
    const bool value = (this->*read)();
    setBit(valueBit, value);
    setBit(mark, true);
    return value;
}

bool MivLocalFileData::readReadable() const
{
    return ::faccessat(AT_FDCWD, plat::Path::toNative(itemPath()).constData(), R_OK, AT_EACCESS) == 0;
}

bool MivLocalFileData::readWritable() const
{
    return ::faccessat(AT_FDCWD, plat::Path::toNative(itemPath()).constData(), W_OK, AT_EACCESS) == 0;
}

bool MivLocalFileData::readExecutable() const
{
    return ::faccessat(AT_FDCWD, plat::Path::toNative(itemPath()).constData(), X_OK, AT_EACCESS) == 0;
}

bool MivLocalFileData::readDeletable() const
{
    // Removing an entry changes its folder: the folder must be writable and
    // searchable, and in a sticky folder the entry or the folder must be ours.
    const QString path = itemPath();
    if (path.isEmpty() || path == QLatin1String("/"))
        return false;
    const QByteArray folder = plat::Path::toNative(plat::PathString::deletingLastPathComponent(path));
    if (::faccessat(AT_FDCWD, folder.constData(), W_OK | X_OK, AT_EACCESS) != 0)
        return false;
    struct stat folderInfo {};
    struct stat entryInfo {};
    if (::stat(folder.constData(), &folderInfo) != 0 || ::lstat(plat::Path::toNative(path).constData(), &entryInfo) != 0)
        return false;
    const uid_t me = ::geteuid();
    if ((folderInfo.st_mode & S_ISVTX) && me != 0)
        return entryInfo.st_uid == me || folderInfo.st_uid == me;
    return true;
}

bool MivLocalFileData::readable() const { return lazyFlag(Readable, MarkReadable, &MivLocalFileData::readReadable); }
bool MivLocalFileData::writable() const { return lazyFlag(Writable, MarkWritable, &MivLocalFileData::readWritable); }
bool MivLocalFileData::executable() const { return lazyFlag(Executable, MarkExecutable, &MivLocalFileData::readExecutable); }
bool MivLocalFileData::deletable() const { return lazyFlag(Deletable, MarkDeletable, &MivLocalFileData::readDeletable); }

bool MivLocalFileData::isFolder() const
{
    if (filePackage())
        return treatPackagesAsFolders() && folder();
    return MivUrlFileData::isFolder();
}

int MivLocalFileData::sortKey() const
{
    if (filePackage()) {
        const auto provider = settings();
        if (provider && provider->packagesFirst())
            return -2;
        if (!provider || !provider->treatPackagesAsFolders())
            return 0;
    }
    return MivUrlFileData::sortKey();
}

bool MivLocalFileData::isLocked() const { return false; }
bool MivLocalFileData::canSetUserAndGroup() const { return true; }
bool MivLocalFileData::canSetPermissions() const { return true; }
bool MivLocalFileData::canSetModDate() const { return true; }
bool MivLocalFileData::shouldRename() const { return true; }
bool MivLocalFileData::renameOverwriteEnabled() const { return true; }

// --- Attributes ---

QStringList MivLocalFileData::tags() const
{
    if (remote() || hasBit(TagsRead) || !hasAddress())
        return MivUrlFileData::tags();
    QStringList tags;
    const QByteArray value = entryAttribute(itemPath(), "user.xdg.tags");
    for (const QString& tag : QString::fromUtf8(value).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString trimmed = tag.trimmed();
        if (!trimmed.isEmpty())
            tags.append(trimmed);
    }
    // Stored through the base, which keeps the field; tags are rarely set,
    // so nothing is written for the common empty answer.
    if (!tags.isEmpty() || !MivUrlFileData::tags().isEmpty())
        const_cast<MivLocalFileData*>(this)->MivUrlFileData::setTags(tags);
    setBit(TagsRead, true);
    return tags;
}

std::optional<qint64> MivLocalFileData::labelNumber() const
{
    if (remote() || !hasAddress())
        return MivUrlFileData::labelNumber();
    if (hasBit(LabelRead))
        return MivUrlFileData::labelNumber().value_or(0);
    const QByteArray value = entryAttribute(itemPath(), "user.mivo.label");
    bool ok = false;
    const qint64 number = value.trimmed().toLongLong(&ok);
    const std::optional<qint64> label = ok ? number : 0;
    const_cast<MivLocalFileData*>(this)->MivUrlFileData::setLabelNumber(label);
    setBit(LabelRead, true);
    return label;
}

QDateTime MivLocalFileData::modificationDate() const
{
    const MivLocalFileAttributesPtr current = currentAttributes();
    if (current && current->valid())
        return dateOfNanoseconds(current->modificationTime());
    return MivUrlFileData::modificationDate();
}

void MivLocalFileData::setModificationDate(const QDateTime& date)
{
    const MivLocalFileAttributesPtr current = attributes();
    if (current && current->valid()) {
        const qint64 ns = date.isValid() ? date.toMSecsSinceEpoch() * 1000000 : MivLocalFileAttributes::kNoTime;
        storeAttributes(current->withModificationTime(ns));
        return;
    }
    MivUrlFileData::setModificationDate(date);
}

qint64 MivLocalFileData::physicalSize() const
{
    if (const qint64 stored = MivUrlFileData::physicalSize(); stored != 0 || folder())
        return stored;
    const MivLocalFileAttributesPtr current = attributes();
    return current && current->valid() ? current->allocatedSize() : 0;
}

QString MivLocalFileData::owner() const
{
    QString stored = MivUrlFileData::owner();
    if (!stored.isEmpty())
        return stored;
    const MivLocalFileAttributesPtr current = currentAttributes();
    if (current && current->valid() && current->hasTarget())
        return MivOwnerNames::userText(current->uid());
    return stored;
}

QString MivLocalFileData::group() const
{
    QString stored = MivUrlFileData::group();
    if (!stored.isEmpty())
        return stored;
    const MivLocalFileAttributesPtr current = currentAttributes();
    if (current && current->valid() && current->hasTarget())
        return MivOwnerNames::groupText(current->gid());
    return stored;
}

std::optional<qint64> MivLocalFileData::posix() const
{
    if (const std::optional<qint64> stored = MivUrlFileData::posix())
        return stored;
    const MivLocalFileAttributesPtr current = currentAttributes();
    if (current && current->valid() && current->hasTarget())
        return qint64(current->mode() & 0xFFFF);
    return std::nullopt;
}

QString MivLocalFileData::utiType() const
{
    if (!hasBit(MarkUtiType) && hasAddress())
        const_cast<MivLocalFileData*>(this)->updateTypeInfo(resolveTypeInfo());
    return MivUrlFileData::utiType();
}

QString MivLocalFileData::type() const
{
    if (!hasBit(MarkUtiType) && hasAddress())
        const_cast<MivLocalFileData*>(this)->updateTypeInfo(resolveTypeInfo());
    return MivUrlFileData::type();
}

MivIconDescriptorPtr MivLocalFileData::icon() const
{
    if (MivIconDescriptorPtr stored = MivUrlFileData::icon())
        return stored;
    // Placeholders are answered rather than stored: a folder's follows its
    // flag, and a file whose name tells nothing keeps the not-loaded one
    // until a look at its content (lazyLoadIcon, on a worker) stores more.
    if (!hasAddress() || (folder() && !filePackage() && !link()))
        return placeholderIcon();
    // The type's shared icon by name costs a table lookup: stored at once,
    // on the first refresh, so rows show it from their first paint.
    MivIconDescriptorPtr byName = typeIcon(false);
    if (!byName)
        return placeholderIcon();
    byName = resolveLinkIconForImage(byName);
    const_cast<MivLocalFileData*>(this)->updateIconImage(byName);
    return byName;
}

MivIconDescriptorPtr MivLocalFileData::placeholderIcon() const
{
    return folder() && !filePackage() ? MivFileUtils::defaultFolderIconImage() : MivFileUtils::notLoadedImage();
}

// --- Readers ---

QVariantMap MivLocalFileData::resolveStatDataForPath(const QString& path)
{
    if (path.isEmpty())
        return {};
    struct stat info {};
    // A vanished entry gives nothing rather than values of no file.
    if (::stat(plat::Path::toNative(path).constData(), &info) != 0)
        return {};
    return {
        {QStringLiteral("user"), MivOwnerNames::userText(info.st_uid)},
        {QStringLiteral("group"), MivOwnerNames::groupText(info.st_gid)},
        {QStringLiteral("posix"), qint64(info.st_mode & 0xFFFF)},
    };
}

void MivLocalFileData::resolveStatData()
{
    const QVariantMap data = resolveStatDataForPath(itemPath());
    if (data.isEmpty())
        return;
    setOwner(data.value(QStringLiteral("user")).toString());
    setGroup(data.value(QStringLiteral("group")).toString());
    const QVariant posix = data.value(QStringLiteral("posix"));
    if (posix.isValid())
        setSuperPosix(posix.toLongLong());
}

void MivLocalFileData::setSuperPosix(const std::optional<qint64>& posix)
{
    MivUrlFileData::setPosix(posix);
    permsUpdated();
}

QVariantMap MivLocalFileData::resolveTypeInfo(bool byContent) const
{
    const MivLocalFileAttributesPtr current = currentAttributes();
    if (!current || !current->valid())
        return {};
    // A dangling link has no kind.
    if (current->isSymbolicLink() && !current->hasTarget())
        return {};
    QString typeName;
    if (current->isDirectory()) {
        typeName = QStringLiteral("inode/directory");
    } else {
        const QString path = contentPath();
        // By name through the one table the icons use too: QMimeDatabase
        // compiles a pattern per call for names without a known suffix.
        typeName = MivMimeTypeTable::sharedInstance().mimeTypeNameForFileName(plat::PathString::lastPathComponent(path));
        if (typeName.isEmpty() && byContent && S_ISREG(current->mode())) {
            const QByteArray head = MivFileUtils::readFileHead(path);
            if (!head.isNull()) {
                static const plat::NoDestructor<QMimeDatabase> database;
                typeName = database->mimeTypeForData(head).name();
            }
        }
        if (typeName.isEmpty())
            typeName = QStringLiteral("application/octet-stream");
    }
    const TypeTexts texts = typeTexts(typeName);
    return {{QStringLiteral("type"), texts.name}, {QStringLiteral("typename"), texts.comment}};
}

void MivLocalFileData::updateTypeInfo(const std::optional<QVariantMap>& typeInfo)
{
    if (typeInfo) {
        setUtiType(typeInfo->value(QStringLiteral("type")).toString());
        setType(typeInfo->value(QStringLiteral("typename")).toString());
        // Absent values are stored as empty texts, not as nothing.
        if (MivUrlFileData::utiType().isNull())
            setUtiType(QLatin1String(""));
        if (MivUrlFileData::type().isNull())
            setType(QLatin1String(""));
    }
    setBit(MarkUtiType, true);
}

QVariantMap MivLocalFileData::processDates() const
{
    const QString path = itemPath();
    if (path.isEmpty())
        return {};
    MivLocalFileDates read;
    if (!MivLocalFileDates::read(plat::Path::toNative(path), &read))
        return {};
    QVariantMap dates;
    if (QDateTime date = dateOfWholeSeconds(read.access); date.isValid())
        dates.insert(QStringLiteral("accessTime"), date);
    if (QDateTime date = dateOfWholeSeconds(read.statusChange); date.isValid())
        dates.insert(QStringLiteral("stateChgTime"), date);
    if (QDateTime date = dateOfWholeSeconds(read.birth); date.isValid())
        dates.insert(QStringLiteral("createTime"), date);
    return dates;
}

QVariant MivLocalFileData::fileIdent() const
{
    // Derived from the snapshot, so an item stores nothing for it; a stored
    // identity (pinned when the file changed, or given) wins.
    QVariant stored = MivUrlFileData::fileIdent();
    if (stored.isValid())
        return stored;
    // Read on first use too: equal items must hash alike, and equality
    // prefers the identity whenever both items have one.
    const MivLocalFileAttributesPtr current = currentAttributes();
    if (current && current->valid())
        return QVariant::fromValue(current->ident());
    return stored;
}

void MivLocalFileData::updateFileIdent(const QVariant& ident)
{
    if (fileIdent().isValid() || !hasAddress())
        return;
    if (ident.isValid()) {
        setFileIdent(ident);
        return;
    }
    const MivLocalFileAttributesPtr current = currentAttributes();
    if (current && current->valid())
        setFileIdent(QVariant::fromValue(current->ident()));
}

quint32 MivLocalFileData::markBit(const QString& name)
{
    static const QHash<QString, quint32> bits{
        {QStringLiteral("deletable"), MarkDeletable},       {QStringLiteral("executable"), MarkExecutable},
        {QStringLiteral("readable"), MarkReadable},         {QStringLiteral("writable"), MarkWritable},
        {QStringLiteral("creationDate"), MarkCreationDate}, {QStringLiteral("lastAccessDate"), MarkLastAccessDate},
        {QStringLiteral("addedDate"), MarkAddedDate},       {QStringLiteral("utiType"), MarkUtiType},
    };
    return bits.value(name, 0);
}

void MivLocalFileData::addAttr(const QString& name)
{
    if (const quint32 bit = markBit(name))
        setBit(bit, true);
}

void MivLocalFileData::removeAttr(const QString& name)
{
    if (const quint32 bit = markBit(name))
        setBit(bit, false);
}

bool MivLocalFileData::containsAttr(const QString& name) const
{
    const quint32 bit = markBit(name);
    return bit && hasBit(bit);
}

// --- Refresh and cache ---

void MivLocalFileData::refresh()
{
    plat::RecursiveMutexLock lock(monitor());
    if (!hasAddress())
        return;
    refreshBaseData();
    MivUrlFileData::refresh();
}

void MivLocalFileData::refreshBaseData()
{
    // The path is joined only when asked for: a listed item has its status
    // read and its name already, and joining cost an allocation per item.
    QString joined;
    const auto path = [&]() -> const QString& {
        if (joined.isNull())
            joined = itemPath();
        return joined;
    };
    if (!hasAddress())
        return;

    // Tags and label are read again on next use.
    if (_bits.fetch_and(~(TagsRead | LabelRead), std::memory_order_acq_rel) & (TagsRead | LabelRead)) {
        if (!MivUrlFileData::tags().isEmpty())
            MivUrlFileData::setTags(QStringList());
        MivUrlFileData::setLabelNumber(std::nullopt);
    }

    const MivLocalFileAttributesPtr previous = attributes();
    MivLocalFileAttributesPtr current;
    if (_bits.fetch_and(~AttributesPending, std::memory_order_acq_rel) & AttributesPending)
        current = previous;
    if (!current) {
        if (path().isEmpty())
            return;
        current = MivLocalFileAttributes::read(plat::Path::toNative(path()));
    }
    // Only the first identity sticks: when the entry is now another file (or
    // none), the identity seen so far is kept before the snapshot changes.
    if (previous && previous->valid() && !MivUrlFileData::fileIdent().isValid()
        && (!current->valid() || !(current->ident() == previous->ident())))
        setFileIdent(QVariant::fromValue(previous->ident()));
    storeAttributes(current);
    // A changed entry may hold another kind of file now.
    if (previous && previous != current
        && !(previous->valid() && current->valid() && previous->sameVersionAs(*current)
             && previous->entryMode() == current->entryMode() && previous->mode() == current->mode()))
        forgetTypeAndIcon();

    if (!current->valid() && MivUrlFileData::modificationDate().isValid())
        MivUrlFileData::setModificationDate(QDateTime());
    if (pureName().isNull())
        updateName(plat::PathString::lastPathComponent(path()));

    // What the entry was before says nothing about what it is now: a link
    // replaced by a plain file must not keep its old target.
    setLink(current->isSymbolicLink());
    setLinkPath(QString());
    setBit(Alias, false);
    if (current->isSymbolicLink())
        findLinkTarget(path(), *current);
    // No aliases here (resolveAliasFile finds none), so no alias step.

    if (current->valid()) {
        setFolder(current->isDirectory());
    } else {
        const int reason = current->error();
        MIV_LOG_INFO(QStringLiteral("Cannot verify whether entry is directory (%1): %2")
                         .arg(reason == ENOENT || reason == ENOTDIR ? QStringLiteral("does not exist")
                                                                     : plat::errnoText(reason),
                              pathKey()));
        setHiddenFlag(true);
    }

    // The placeholder follows the folder flag by itself (see icon()).
    if (folder()) {
        updateFolderSizeState();
    } else {
        setSize(current->valid() ? current->size() : 0);
        // A file's physical size is the snapshot's (see physicalSize()).
        setPhysicalSize(0);
    }
}

void MivLocalFileData::clearCache()
{
    const auto cache = MivLocalFileDataCache::sharedInstance();
    cache->removeForKey(MivLocalFileDataCache::preparedPath(pathKey()));
    const QString real = realPath();
    if (!real.isEmpty())
        cache->removeForKey(MivLocalFileDataCache::preparedPath(real));
    MivUrlFileData::clearCache();
}

void MivLocalFileData::setFileURL(const QUrl& url)
{
    if (!remote())
        setParent(nullptr);
    // A new name may be a new type (a rename keeps the item).
    if (hasAddress())
        forgetTypeAndIcon();
    MivUrlFileData::setFileURL(url);
}

void MivLocalFileData::setLoaded(bool loaded)
{
    MivUrlFileData::setLoaded(loaded);
    if (loaded && !remote())
        MivLocalFileDataCache::sharedInstance()->putEntry(selfPtr());
}

bool MivLocalFileData::updateFolderSizeState()
{
    const bool marked = MivUrlFileData::updateFolderSizeState();
    if (marked && filePackage())
        setSize(kSizeNotCalculated);
    return marked;
}

// --- Identity ---

quint64 MivLocalFileData::hash() const
{
    const QVariant ident = fileIdent();
    if (ident.canConvert<MivLocalFileIdent>()) {
        const auto value = ident.value<MivLocalFileIdent>();
        return qHashMulti(0, value.device, value.inode);
    }
    return MivUrlFileData::hash();
}

bool MivLocalFileData::isEqual(const MivFileData* other) const
{
    if (other == this)
        return true;
    const auto* local = dynamic_cast<const MivLocalFileData*>(other);
    if (!local)
        return false;
    const QVariant mine = fileIdent();
    const QVariant theirs = local->fileIdent();
    if (mine.isValid() && theirs.isValid())
        return mine == theirs;
    return MivUrlFileData::isEqual(other);
}

// --- Items inside a mounted share ---

void MivLocalFileData::setBlocked(bool blocked)
{
    // Inside a share the operation blocks the share's root; the item's own
    // counter changes once either way.
    if (remote()) {
        const MivFileDataPtr self = selfPtr();
        const MivFileDataPtr root = self ? MivItemHooks::rootData(self) : nullptr;
        if (root && root != self)
            root->setBlocked(blocked);
    }
    MivUrlFileData::setBlocked(blocked);
}

void MivLocalFileData::close()
{
    if (!remote()) {
        MivUrlFileData::close();
        return;
    }
    const MivFileDataPtr self = selfPtr();
    const MivFileDataPtr root = self ? MivItemHooks::rootData(self) : nullptr;
    if (root && root != self)
        root->close();
}

// --- Icons ---

void MivLocalFileData::initIcon() { updateIconImage(placeholderIcon()); }

bool MivLocalFileData::imageNotResolved() const
{
    const MivIconDescriptorPtr current = icon();
    return !current || current == MivFileUtils::notLoadedImage() || current == MivFileUtils::defaultFolderIconImage();
}

MivIconDescriptorPtr MivLocalFileData::loadDefaultIcon() const
{
    if (!imageNotResolved())
        return MivUrlFileData::icon();
    // The desktop's icon for a file is its MIME type's; where the name
    // tells nothing, this is the look at the content (off the main thread).
    return typeIcon(true);
}

MivIconDescriptorPtr MivLocalFileData::typeIcon(bool byContent) const
{
    const MivLocalFileAttributesPtr current = currentAttributes();
    if (!current || !current->valid())
        return MivFileUtils::fileIconImage();
    if (folder() && !filePackage())
        return MivFileUtils::folderIconImage();
    if (current->isSymbolicLink() && !current->hasTarget())
        return MivFileUtils::fileIconImage();
    const auto unknown = [](const QString& type) {
        return type.isEmpty() || type == QLatin1String("application/octet-stream");
    };
    // A type found before (by content) wins over the name, which then said
    // nothing.
    QString type = hasBit(MarkUtiType) ? MivUrlFileData::utiType() : QString();
    if (unknown(type)) {
        const QString target = link() ? linkPath() : QString();
        const QString own = pureName();
        const QString name = !target.isEmpty() ? plat::PathString::lastPathComponent(target)
                             : !own.isNull()   ? own
                                               : plat::PathString::lastPathComponent(itemPath());
        type = MivMimeTypeTable::sharedInstance().mimeTypeNameForFileName(name);
    }
    if (unknown(type) && S_ISREG(current->mode())) {
        if (!byContent)
            return nullptr;
        const_cast<MivLocalFileData*>(this)->updateTypeInfo(resolveTypeInfo(true));
        type = MivUrlFileData::utiType();
    }
    const MivIconDescriptorPtr icon = unknown(type) ? nullptr : MivFileIconResolver::iconForMimeType(type);
    return icon ? icon : MivFileUtils::fileIconImage();
}

void MivLocalFileData::forgetTypeAndIcon()
{
    setBit(MarkUtiType, false);
    if (MivUrlFileData::icon())
        updateIconImage(nullptr);
}

MivIconDescriptorPtr MivLocalFileData::resolveIcon() const
{
    MivIconDescriptorPtr image = loadDefaultIcon();
    const auto provider = settings();
    if (!provider || !provider->iconPreview())
        return image;
    const QString mime = utiType();
    if (!mime.startsWith(QLatin1String("image/")) && !mime.startsWith(QLatin1String("video/")))
        return image;
    const QString source = realPath();
    if (source.isEmpty())
        return image;
    // The GUI side makes the preview from the file and falls back to the
    // theme icon when it cannot.
    auto preview = std::make_shared<MivIconDescriptor>(image ? image->themeName() : QString(), source);
    if (image)
        preview->setFallbackThemeNames(image->fallbackThemeNames());
    return preview;
}

void MivLocalFileData::updateDefaultIcon() { updateIconImage(loadDefaultIcon()); }

MivIconDescriptorPtr MivLocalFileData::resolveLinkIconForImage(const MivIconDescriptorPtr& image) const
{
    // The shared linked twin of a type's icon, not an overlay per row.
    return link() ? MivFileIconResolver::linkIcon(image) : image;
}
