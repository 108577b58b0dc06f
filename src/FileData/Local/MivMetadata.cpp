/*
 * Gathers what statx, the MIME database, extended attributes and an image header tell about a
 * local entry, and turns it into names and texts for display. createItem does the reading and uses
 * no member; itemRefLocked calls it on first need and keeps the result, from which
 * buildAttributesArrays derives the attribute list and the maps of names and texts. The item and
 * these derived values share _lock, which the accessors take before they call either helper.
 * setComment writes to the file first and then drops all of them, so the next accessor reads the
 * file again.
 */
#include "FileData/Local/MivMetadata.h"

#include "FileData/Extensions/StringExtensions.h"
#include "FileData/Formatters/MivDateFormatter.h"
#include "FileData/Formatters/MivSizeFormatter.h"
#include "FileData/MivFileUtils.h"
#include "platform/ExtendedAttributes.h"
#include "platform/Log.h"
#include "platform/Path.h"
#include "platform/PathString.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QImageReader>
#include <QMimeDatabase>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <exception>

namespace {

constexpr qsizetype kHeadBytes = 16384;
constexpr const char* kCommentAttribute = "user.xdg.comment";

// Nanoseconds are cut to whole milliseconds, not rounded: 5 s and 1999999 ns give 5001 ms.
QDateTime dateOf(const struct statx_timestamp& time)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(time.tv_sec) * 1000 + time.tv_nsec / 1000000, Qt::UTC);
}

// An extended attribute of the file the path names (a link's target);
// null when absent. errno tells why when the answer is null.
QByteArray fileAttribute(const QString& path, const char* name)
{
    return plat::ExtendedAttributes::value(path, name, plat::ExtendedAttributes::Links::Follow);
}

QString expandedPath(const QString& path) { return plat::PathString::expandingTildeInPath(path); }

// stat follows links, so a link whose target is gone counts as missing, as does a path that may
// not be searched.
bool fileExists(const QString& path)
{
    struct stat info {};
    return !path.isEmpty() && plat::Path::isNameable(path) && ::stat(plat::Path::toNative(path).constData(), &info) == 0;
}

// The first bytes of a regular file, for the type and the image header.
QByteArray headOf(const QString& path) { return MivFileUtils::readFileHead(path, kHeadBytes); }

// Pixel size from the image header; QImageReader reads through our own
// descriptor, as it would mangle a byte name.
QSize imageSizeOf(const QString& path)
{
    // The caller saw a regular file, but the name may lead elsewhere by now: O_NONBLOCK keeps the
    // open from waiting for the writer of a FIFO.
    const int fd = plat::Path::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return QSize();
    QFile file;
    // Once the open succeeds the QFile owns the descriptor and closes it; until then it is ours,
    // hence the close on failure.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return QSize();
    }
    QImageReader reader(&file);
    // An invalid size is the answer when no image format recognises the file or its header gives
    // no size.
    return reader.size();
}

// Display names of the attributes this reader makes, as the inspector shows
// them beside each key.
const QHash<QString, QString>& schemaNames()
{
    static const QHash<QString, QString> names{
        {QStringLiteral("kMDItemDisplayName"), QStringLiteral("Display Name")},
        {QStringLiteral("kMDItemFSName"), QStringLiteral("File Name")},
        {QStringLiteral("kMDItemKind"), QStringLiteral("Kind")},
        {QStringLiteral("kMDItemFSSize"), QStringLiteral("Size")},
        {QStringLiteral("kMDItemPhysicalSize"), QStringLiteral("Size on Disk")},
        {QStringLiteral("kMDItemFSCreationDate"), QStringLiteral("Created")},
        {QStringLiteral("kMDItemFSContentChangeDate"), QStringLiteral("Modified")},
        {QStringLiteral("kMDItemLastUsedDate"), QStringLiteral("Last Opened")},
        {QStringLiteral("kMDItemFSOwnerUserID"), QStringLiteral("Owner ID")},
        {QStringLiteral("kMDItemFSOwnerGroupID"), QStringLiteral("Group ID")},
        {QStringLiteral("kMDItemFSLabel"), QStringLiteral("Label")},
        {QStringLiteral("kMDItemUserTags"), QStringLiteral("Tags")},
        {QStringLiteral("kMDItemFinderComment"), QStringLiteral("Comment")},
        {QStringLiteral("kMDItemPixelWidth"), QStringLiteral("Pixel Width")},
        {QStringLiteral("kMDItemPixelHeight"), QStringLiteral("Pixel Height")},
    };
    return names;
}

// Asked only for keys that schemaNames does not hold, so a key in both tables would show the name
// from there.
const QHash<QString, QString>& fixedNames()
{
    static const QHash<QString, QString> names{
        {QStringLiteral("kMDItemFSTypeCode"), QStringLiteral("Type")},
        {QStringLiteral("kMDItemFSCreatorCode"), QStringLiteral("Creator")},
        {QStringLiteral("kMDItemAttributeChangeDate"), QStringLiteral("Attributes")},
        {QStringLiteral("kMDItemFSFinderFlags"), QStringLiteral("File Manager Flags")},
        {QStringLiteral("kMDItemContentType"), QStringLiteral("Content Type")},
        {QStringLiteral("kMDItemContentTypeTree"), QStringLiteral("Content Tree")},
        {QStringLiteral("kMDItemID"), QStringLiteral("Item ID")},
    };
    return names;
}

// A value as the inspector shows it: a bool as 1 or 0, anything else as text.
QString describe(const QVariant& value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    return value.toString();
}

// A list as the inspector shows it: one element a line between
// parentheses (the line breaks go afterwards).
QString describeList(const QVariantList& values)
{
    QStringList lines;
    // The values true and 5 become "(", "    1,", "    5" and ")" on four lines, which
    // displayValue then joins to "(    1,    5)".
    for (const QVariant& value : values)
        lines.append(QStringLiteral("    ") + describe(value));
    return QStringLiteral("(\n") + lines.join(QStringLiteral(",\n")) + QStringLiteral("\n)");
}

QString describeDictionary(const QVariantMap& values)
{
    QStringList lines;
    // A QVariantMap runs in key order, so the text does not depend on how the map was filled. Both
    // arguments go into one arg call, so a "%2" inside a key is not taken for a place to fill.
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        lines.append(QStringLiteral("\"%1\" = \"%2\";").arg(it.key(), describe(it.value())));
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// Nothing is read here, and the path is kept as given: a leading tilde is expanded at each use.
MivMetadata::MivMetadata(const QString& path) : _path(path) {}

std::shared_ptr<MivMetadata> MivMetadata::metadataForPath(const QString& path) { return std::make_shared<MivMetadata>(path); }

// Null means that the path is empty, cannot be named or cannot be looked up. Once statx has
// answered there is always an item, and an attribute that cannot be had is simply absent from it.
MivMetadata::ItemPtr MivMetadata::createItem(const QString& rawPath)
{
    const QString path = expandedPath(rawPath);
    if (path.isEmpty() || !plat::Path::isNameable(path))
        return nullptr;
    const QByteArray native = plat::Path::toNative(path);
    struct statx info {};
    constexpr unsigned int mask = STATX_BASIC_STATS | STATX_BTIME;
    // Links are followed, so size, dates and owner are those of the target, while the name below
    // stays that of the link. AT_NO_AUTOMOUNT keeps a mere look from mounting anything.
    if (::statx(AT_FDCWD, native.constData(), AT_NO_AUTOMOUNT, mask, &info) != 0)
        return nullptr;

    auto item = std::make_shared<Item>();
    // names keeps the order of these calls, which is the order attributes() returns, and values
    // serves the lookup by key. Each key may be added only once, as a second call would list it
    // twice.
    const auto add = [&item](const char* name, const QVariant& value) {
        if (value.isNull() || !value.isValid())
            return;
        item->names.append(QString::fromLatin1(name));
        item->values.insert(QString::fromLatin1(name), value);
    };
    const QString name = plat::PathString::lastPathComponent(path);
    const bool regular = S_ISREG(info.stx_mode);
    const bool folder = S_ISDIR(info.stx_mode);

    static const QMimeDatabase database;
    // Only a regular file is read, since reading a FIFO or a device could wait or have effects.
    // Such entries are judged by their name and an empty head.
    const QByteArray head = regular ? headOf(path) : QByteArray();
    const QMimeType mime = folder ? database.mimeTypeForName(QStringLiteral("inode/directory"))
                                  : database.mimeTypeForFileNameAndData(name, head);

    add("kMDItemDisplayName", name);
    add("kMDItemFSName", name);
    if (mime.isValid()) {
        add("kMDItemKind", mime.comment());
        add("kMDItemContentType", mime.name());
        add("kMDItemContentTypeTree", QStringList{mime.name()} + mime.allAncestors());
    }
    if (!folder) {
        add("kMDItemFSSize", qint64(info.stx_size));
        // stx_blocks counts units of 512 bytes whatever the file system's block size: 8 blocks are
        // 4096 bytes. A sparse file can therefore take less than its size.
        add("kMDItemPhysicalSize", qint64(info.stx_blocks) * 512);
    }
    // statx succeeds even where no birth time is kept; only the returned mask tells whether
    // stx_btime was filled in.
    if (info.stx_mask & STATX_BTIME)
        add("kMDItemFSCreationDate", dateOf(info.stx_btime));
    add("kMDItemFSContentChangeDate", dateOf(info.stx_mtime));
    add("kMDItemAttributeChangeDate", dateOf(info.stx_ctime));
    // The access time was taken before headOf read the file, so this reading does not show in it.
    add("kMDItemLastUsedDate", dateOf(info.stx_atime));
    add("kMDItemFSOwnerUserID", qint64(info.stx_uid));
    add("kMDItemFSOwnerGroupID", qint64(info.stx_gid));
    // An inode number identifies the entry only within its file system.
    add("kMDItemID", qint64(info.stx_ino));

    bool labelOk = false;
    // The label is stored as decimal text, and spaces around it are allowed. A missing attribute
    // or text that is no number leaves labelOk false, and 0 stands for no label, so neither adds
    // the key.
    const qint64 label = fileAttribute(path, "user.mivo.label").trimmed().toLongLong(&labelOk);
    if (labelOk && label != 0)
        add("kMDItemFSLabel", label);
    QStringList tags;
    const QString tagText = QString::fromUtf8(fileAttribute(path, "user.xdg.tags"));
    // Empty parts are dropped both before and after trimming: "red, ,blue " gives "red" and
    // "blue".
    for (const QString& tag : tagText.split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (const QString trimmed = tag.trimmed(); !trimmed.isEmpty())
            tags.append(trimmed);
    if (!tags.isEmpty())
        add("kMDItemUserTags", tags);
    const QByteArray comment = fileAttribute(path, kCommentAttribute);
    // A comment that is present but empty is still added. displayValue turns it into a null text,
    // so the lists leave it out while valueForAttribute finds it.
    if (!comment.isNull())
        add("kMDItemFinderComment", QString::fromUtf8(comment));

    // The image is opened only when the detected type says so. Without a readable size both keys
    // stay absent, which sizeOf reports as 0 by 0.
    if (regular && mime.name().startsWith(QLatin1String("image/"))) {
        const QSize pixels = imageSizeOf(path);
        if (pixels.isValid()) {
            add("kMDItemPixelWidth", qint64(pixels.width()));
            add("kMDItemPixelHeight", qint64(pixels.height()));
        }
    }
    return item;
}

// --- Accessors ---

MivMetadata::ItemPtr MivMetadata::itemRef()
{
    plat::MutexLock lock(_lock);
    return itemRefLocked();
}

// The file is read while _lock is held, so other callers wait and share the one item. A failed
// read leaves _itemRef null and is therefore tried again at the next call.
MivMetadata::ItemPtr MivMetadata::itemRefLocked()
{
    if (!_itemRef && !_path.isEmpty())
        _itemRef = createItem(_path);
    return _itemRef;
}

void MivMetadata::setItemRef(const ItemPtr& itemRef)
{
    plat::MutexLock lock(_lock);
    _itemRef = itemRef;
}

QString MivMetadata::path() const
{
    plat::MutexLock lock(_lock);
    return _path;
}

void MivMetadata::setPath(const QString& path)
{
    plat::MutexLock lock(_lock);
    _path = path;
}

std::optional<QStringList> MivMetadata::attributes()
{
    plat::MutexLock lock(_lock);
    buildAttributesArrays();
    return _attributes;
}

std::optional<QMap<QString, QString>> MivMetadata::attributeNames()
{
    plat::MutexLock lock(_lock);
    buildAttributesArrays();
    return _attributeNames;
}

std::optional<QMap<QString, QString>> MivMetadata::valueStrings()
{
    plat::MutexLock lock(_lock);
    buildAttributesArrays();
    return _valueStrings;
}

void MivMetadata::setAttributes(const std::optional<QStringList>& attributes)
{
    plat::MutexLock lock(_lock);
    _attributes = attributes;
}

void MivMetadata::setAttributeNames(const std::optional<QMap<QString, QString>>& attributeNames)
{
    plat::MutexLock lock(_lock);
    _attributeNames = attributeNames;
}

void MivMetadata::setValueStrings(const std::optional<QMap<QString, QString>>& valueStrings)
{
    plat::MutexLock lock(_lock);
    _valueStrings = valueStrings;
}

// --- Building ---

void MivMetadata::buildAttributesArrays()
{
    // The map of names alone tells whether the lists are built. Setting it from outside keeps the
    // builder from running, and clearing it makes the next getter build all three anew.
    if (_attributeNames)
        return;
    // Without an item nothing is stored: values not set otherwise stay nullopt, and the next
    // getter tries again.
    const ItemPtr item = itemRefLocked();
    if (!item)
        return;
    QStringList attributes;
    QMap<QString, QString> names;
    QMap<QString, QString> values;
    for (const QString& attribute : item->names) {
        // An attribute that throws is logged and left out, and the loop goes on with the others.
        try {
            const QString name = localizedAttributeName(attribute);
            const QString value = displayValue(item->values.value(attribute), attribute);
            // Skipping before the first insert keeps the three in step: each listed attribute has
            // both a name and a text.
            if (name.isNull() || value.isNull())
                continue;
            attributes.append(attribute);
            names.insert(attribute, name);
            values.insert(attribute, value);
        } catch (const std::exception& exception) {
            MIV_LOG_ERROR(QStringLiteral("Exception while getting param: %1").arg(QString::fromUtf8(exception.what())));
        }
    }
    _attributes = attributes;
    _attributeNames = names;
    _valueStrings = values;
}

// The cache serves all objects and has a lock of its own. buildAttributesArrays comes here holding
// _lock, so the order is _lock before cacheLock; nothing called under cacheLock may take _lock.
QString MivMetadata::localizedAttributeName(const QString& attribute)
{
    static plat::Mutex cacheLock;
    static QHash<QString, QString> cache MIV_GUARDED_BY(cacheLock);
    plat::MutexLock lock(cacheLock);
    if (const auto found = cache.constFind(attribute); found != cache.cend())
        return *found;
    QString name = schemaNames().value(attribute);
    if (name.isEmpty()) {
        name = fixedNames().value(attribute);
        if (name.isEmpty()) {
            QString bare = attribute;
            // remove edits the copy and leaves the key intact for the log and the cache:
            // "kMDItemDurationSeconds" is split as "DurationSeconds". As the result is cached, the
            // log line below appears once for a key.
            name = StringExtensions::stringBySeparatingCapitalizedWords(bare.remove(QStringLiteral("kMDItem")));
            MIV_LOG_INFO(QStringLiteral("Attribute %1 shown as %2").arg(attribute, name));
        }
    }
    cache.insert(attribute, name);
    return name;
}

// Null means that there is nothing to show, and buildAttributesArrays drops the attribute for it.
// The test for the duration's key comes before the tests for the remaining types, so it holds
// whatever number type the value has.
QString MivMetadata::displayValue(const QVariant& value, const QString& attribute)
{
    if (!value.isValid() || value.isNull())
        return QString();
    QString text;
    if (value.typeId() == QMetaType::QVariantMap) {
        text = describeDictionary(value.toMap());
    } else if (attribute == QLatin1String("kMDItemDurationSeconds")) {
        // Minutes take at least two digits and are not split into hours; fractions of a second are
        // cut. 125.7 gives 2 minutes and 5 seconds, shown as 02'05, and 3725 gives 62'05.
        const double seconds = value.toDouble();
        const qint64 whole = qint64(seconds) % 60;
        text = QStringLiteral("%1'%2%3").arg(qint64(seconds / 60), 2, 10, QLatin1Char('0')).arg(whole / 10).arg(whole % 10);
    } else if (value.typeId() == QMetaType::QDateTime) {
        text = MivDateFormatter().stringForObjectValue(value);
    } else if (value.typeId() == QMetaType::QStringList) {
        text = value.toStringList().join(QStringLiteral(", "));
    } else if (value.typeId() == QMetaType::QVariantList) {
        const QVariantList list = value.toList();
        // An empty list counts as all texts, so it ends as an empty text and then null;
        // describeList would have shown a pair of parentheses.
        const bool allTexts = std::all_of(list.cbegin(), list.cend(),
                                          [](const QVariant& element) { return element.typeId() == QMetaType::QString; });
        if (allTexts) {
            QStringList texts;
            for (const QVariant& element : list)
                texts.append(element.toString());
            text = texts.join(QStringLiteral(", "));
        } else {
            text = describeList(list);
        }
    } else {
        text = describe(value);
    }
    // The text has to fit on one line. The characters are removed without a space in their place,
    // so "a", a line break and "b" give "ab", and a value made of nothing else becomes null.
    text.remove(QLatin1Char('\t')).remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
    return text.isEmpty() ? QString() : text;
}

QVariant MivMetadata::valueForAttribute(const QString& attribute)
{
    plat::MutexLock lock(_lock);
    const ItemPtr item = itemRefLocked();
    return item ? item->values.value(attribute) : QVariant();
}

QString MivMetadata::displayValueForAttribute(const QString& attribute)
{
    // valueForAttribute takes and releases _lock itself, so the text is made from a copy of the
    // value with the lock free.
    const QVariant value = valueForAttribute(attribute);
    return value.isValid() ? displayValue(value, attribute) : QString();
}

// --- Comment ---

QString MivMetadata::finderComment() const
{
    const QString path = expandedPath(this->path());
    if (!fileExists(path)) {
        MIV_LOG_ERROR(QStringLiteral("File does not exist at path: %1").arg(plat::Path::toFileUrl(path)));
        return QString();
    }
    // Read from the file each time, not from the cached item, so a comment changed by another
    // program is seen.
    const QByteArray value = fileAttribute(path, kCommentAttribute);
    if (value.isNull()) {
        // errno still belongs to the attribute read, so no call may come between. ENODATA only
        // says that the file has no comment, which is no error to log.
        if (errno != ENODATA)
            MIV_LOG_ERROR(QStringLiteral("Failed to get the comment: %1").arg(errno));
        return QString();
    }
    return QString::fromUtf8(value);
}

bool MivMetadata::setComment(const QString& comment)
{
    const QString path = expandedPath(this->path());
    if (!fileExists(path))
        return false;
    using plat::ExtendedAttributes;
    const QByteArray value = comment.toUtf8();
    // An empty comment removes the attribute instead of storing an empty one. ENODATA then counts
    // as success, since the attribute was already absent.
    const bool done
        = value.isEmpty()
              ? (ExtendedAttributes::remove(path, kCommentAttribute, ExtendedAttributes::Links::Follow) == 0
                 || errno == ENODATA)
              : ExtendedAttributes::set(path, kCommentAttribute, value, ExtendedAttributes::Links::Follow) == 0;
    if (!done) {
        MIV_LOG_ERROR(QStringLiteral("Failed to set the comment: %1").arg(errno));
        return false;
    }
    // What was read before no longer holds.
    plat::MutexLock lock(_lock);
    // All four go together: with only the item dropped, buildAttributesArrays would return early
    // and the old comment would still be shown. The lock is taken after the write, so readers do
    // not wait for the file.
    _itemRef.reset();
    _attributes.reset();
    _attributeNames.reset();
    _valueStrings.reset();
    return true;
}

// --- Image sizes ---

QSizeF MivMetadata::sizeOf(const char* widthAttribute, const char* heightAttribute)
{
    plat::MutexLock lock(_lock);
    const ItemPtr item = itemRefLocked();
    if (!item)
        return QSizeF(0, 0);
    const QVariant width = item->values.value(QString::fromLatin1(widthAttribute));
    const QVariant height = item->values.value(QString::fromLatin1(heightAttribute));
    // One side alone is no size: both must be there, or the answer is 0 by 0.
    if (!width.isValid() || !height.isValid())
        return QSizeF(0, 0);
    // Going through float keeps whole numbers exact up to 16777216.
    return QSizeF(float(width.toDouble()), float(height.toDouble()));
}

QSizeF MivMetadata::pixelImageSize() { return sizeOf("kMDItemPixelWidth", "kMDItemPixelHeight"); }

QString MivMetadata::pixelImageSizeString()
{
    const QSizeF size = pixelImageSize();
    // 0 by 0 is how sizeOf reports a missing size, so the formatter is not asked to show it.
    if (size.width() == 0 && size.height() == 0)
        return QString(QLatin1String(""));
    return MivSizeFormatter::sharedInstance().sizeString(size.width(), size.height());
}

QSizeF MivMetadata::resolutionImageDPI() { return sizeOf("kMDItemResolutionWidthDPI", "kMDItemResolutionHeightDPI"); }
