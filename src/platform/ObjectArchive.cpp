#include "platform/ObjectArchive.h"

#include "platform/Color.h"
#include "platform/FontDescription.h"
#include "platform/Log.h"
#include "platform/Path.h"
#include "platform/PathString.h"
#include "platform/PlistNodeReader.h"
#include "platform/PosixError.h"
#include "platform/ReadAll.h"
#include "platform/ReplacingFile.h"
#include "platform/SortCriterion.h"
#include "platform/TrustedPlace.h"

#include <QDateTime>
#include <QStringList>
#include <QTimeZone>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

constexpr qint64 kCorruptFileError = 259;  // FileReadCorruptFileError
constexpr qint64 kWriteUnknownError = 512; // FileWriteUnknownError
constexpr qint64 kWriteInapplicableError =
    517; // FileWriteInapplicableStringEncodingError's neighbour: value not codable
constexpr qint64 kMaxFileSize = 64 * 1024 * 1024;
const char* const kClassKey = "$class";

QString escapeKey(const QString& key) { return key.startsWith(u'$') ? u'$' + key : key; }

QString unescapeKey(const QString& key) { return key.startsWith(QStringLiteral("$$")) ? key.mid(1) : key; }

plist_t newString(const QString& s) { return plist_new_string(s.toUtf8().constData()); }

plist_t taggedDict(const char* className)
{
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, kClassKey, plist_new_string(className));
    return dict;
}

class Writer
{
public:
    plist_t node(const QVariant& value, int depth);
    plist_t object(const ArchivedObject& object, int depth);
    QString failure;
};

plist_t Writer::object(const ArchivedObject& object, int depth)
{
    plist_t dict = taggedDict(object.className.toUtf8().constData());
    for (const auto& [key, value] : object.entries) {
        plist_t child = node(value, depth + 1);
        if (!child) {
            plist_free(dict);
            return nullptr;
        }
        plist_dict_set_item(dict, escapeKey(key).toUtf8().constData(), child);
    }
    return dict;
}

plist_t Writer::node(const QVariant& value, int depth)
{
    if (depth > ObjectArchive::kMaxDepth) {
        failure = QStringLiteral("nesting deeper than %1").arg(ObjectArchive::kMaxDepth);
        return nullptr;
    }
    if (!value.isValid() || (value.isNull() && value.metaType().id() == QMetaType::QString))
        return taggedDict("null");
    const QMetaType type = value.metaType();
    switch (type.id()) {
    case QMetaType::Bool:
        return plist_new_bool(value.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        // libplist keeps 64 bits and writes them signed.
        return plist_new_uint(uint64_t(value.toLongLong()));
    case QMetaType::ULongLong:
        return plist_new_uint(uint64_t(value.toULongLong()));
    case QMetaType::Double:
    case QMetaType::Float:
        return plist_new_real(value.toDouble());
    case QMetaType::QString:
        return newString(value.toString());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return plist_new_data(bytes.constData(), uint64_t(bytes.size()));
    }
    case QMetaType::QDateTime: {
        const QDateTime date = value.toDateTime();
        if (!date.isValid())
            return taggedDict("null");
        const qint64 ms = date.toMSecsSinceEpoch() - kPlistReferenceDateOffset * 1000;
        const qint64 sec = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
        if (sec < INT32_MIN || sec > INT32_MAX) {
            failure = QStringLiteral("date out of range");
            return nullptr;
        }
        return plist_new_date(int32_t(sec), int32_t((ms - sec * 1000) * 1000));
    }
    case QMetaType::QUrl: {
        plist_t dict = taggedDict("url");
        plist_dict_set_item(dict, "url", newString(QString::fromLatin1(value.toUrl().toEncoded(QUrl::FullyEncoded))));
        return dict;
    }
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        plist_t array = plist_new_array();
        for (const QVariant& item : value.toList()) {
            plist_t child = node(item, depth + 1);
            if (!child) {
                plist_free(array);
                return nullptr;
            }
            plist_array_append_item(array, child);
        }
        return array;
    }
    case QMetaType::QVariantMap: {
        plist_t dict = plist_new_dict();
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            plist_t child = node(it.value(), depth + 1);
            if (!child) {
                plist_free(dict);
                return nullptr;
            }
            plist_dict_set_item(dict, escapeKey(it.key()).toUtf8().constData(), child);
        }
        return dict;
    }
    default:
        break;
    }
    if (type == QMetaType::fromType<ArchivedObject>())
        return object(value.value<ArchivedObject>(), depth);
    if (type == QMetaType::fromType<Color>()) {
        const Color color = value.value<Color>();
        if (color.isNull())
            return taggedDict("null");
        plist_t dict = taggedDict("color");
        if (color.isSystem()) {
            plist_dict_set_item(dict, "system", newString(Color::systemColorName(color.systemColor())));
        } else {
            const QColor rgba = color.rgba();
            plist_dict_set_item(dict, "red", plist_new_real(rgba.redF()));
            plist_dict_set_item(dict, "green", plist_new_real(rgba.greenF()));
            plist_dict_set_item(dict, "blue", plist_new_real(rgba.blueF()));
            plist_dict_set_item(dict, "alpha", plist_new_real(rgba.alphaF()));
        }
        return dict;
    }
    if (type == QMetaType::fromType<FontDescription>()) {
        const FontDescription font = value.value<FontDescription>();
        plist_t dict = taggedDict("font");
        plist_dict_set_item(dict, "family", newString(font.family));
        plist_dict_set_item(dict, "size", plist_new_real(font.pointSize));
        return dict;
    }
    if (type == QMetaType::fromType<SortCriterion>()) {
        const SortCriterion sort = value.value<SortCriterion>();
        // The tag keeps its old name: settings files written before hold it.
        plist_t dict = taggedDict("sortDescriptor");
        plist_dict_set_item(dict, "key", newString(sort.key));
        plist_dict_set_item(dict, "ascending", plist_new_bool(sort.ascending ? 1 : 0));
        const char* comparison = sort.comparison == SortCriterion::Comparison::Literal             ? "literal"
                                 : sort.comparison == SortCriterion::Comparison::LocalizedStandard ? "localizedStandard"
                                                                                                   : "default";
        plist_dict_set_item(dict, "comparison", plist_new_string(comparison));
        return dict;
    }
    failure = QStringLiteral("a value of type %1 cannot be archived").arg(QString::fromLatin1(type.name()));
    return nullptr;
}

// The archive's reading of a tree: a dictionary tagged with "$class" is one
// of the values the archive writes that way (null, URL, colour, font, sort
// descriptor, coded object); keys of plain dictionaries lose the "$" that
// escaped them. UIDs and bare keys are no values of an archive.
class Reader : public PlistNodeReader
{
public:
    Reader()
        : PlistNodeReader(ObjectArchive::kMaxDepth, Extras::Refused)
    {
    }

protected:
    std::optional<QVariant> readDictionary(plist_t node, int depth) override;
    QString mapKey(const QString& key) const override { return unescapeKey(key); }

private:
    std::optional<QVariant> tagged(plist_t dict, const QString& className, int depth);
    std::optional<double> real(plist_t dict, const char* key);
    std::optional<QString> string(plist_t dict, const char* key);
};

std::optional<double> Reader::real(plist_t dict, const char* key)
{
    plist_t item = plist_dict_get_item(dict, key);
    if (!item)
        return std::nullopt;
    if (plist_get_node_type(item) == PLIST_REAL) {
        double d = 0;
        plist_get_real_val(item, &d);
        return d;
    }
    if (plist_get_node_type(item) == PLIST_UINT) {
        uint64_t u = 0;
        plist_get_uint_val(item, &u);
        return double(int64_t(u));
    }
    return std::nullopt;
}

std::optional<QString> Reader::string(plist_t dict, const char* key)
{
    plist_t item = plist_dict_get_item(dict, key);
    if (!item || plist_get_node_type(item) != PLIST_STRING)
        return std::nullopt;
    return stringOf(item);
}

std::optional<QVariant> Reader::tagged(plist_t dict, const QString& className, int depth)
{
    if (className == QLatin1String("null"))
        return QVariant();
    if (className == QLatin1String("url")) {
        const auto url = string(dict, "url");
        if (!url)
            return std::nullopt;
        return QVariant(QUrl::fromEncoded(url->toUtf8(), QUrl::StrictMode));
    }
    if (className == QLatin1String("color")) {
        if (const auto name = string(dict, "system")) {
            const auto system = Color::systemColorNamed(*name);
            if (!system)
                return std::nullopt;
            return QVariant::fromValue(Color::fromSystem(*system));
        }
        const auto r = real(dict, "red"), g = real(dict, "green"), b = real(dict, "blue"), a = real(dict, "alpha");
        if (!r || !g || !b || !a)
            return std::nullopt;
        const auto clamp = [](double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; };
        return QVariant::fromValue(
            Color::fromRgba(QColor::fromRgbF(float(clamp(*r)), float(clamp(*g)), float(clamp(*b)), float(clamp(*a)))));
    }
    if (className == QLatin1String("font")) {
        const auto family = string(dict, "family");
        const auto size = real(dict, "size");
        if (!family || !size)
            return std::nullopt;
        return QVariant::fromValue(FontDescription{*family, *size});
    }
    if (className == QLatin1String("sortDescriptor")) { // a SortCriterion, tagged by its stored name
        const auto key = string(dict, "key");
        const auto comparison = string(dict, "comparison");
        plist_t ascending = plist_dict_get_item(dict, "ascending");
        if (!key || !comparison || !ascending || plist_get_node_type(ascending) != PLIST_BOOLEAN)
            return std::nullopt;
        SortCriterion sort;
        sort.key = *key;
        uint8_t b = 0;
        plist_get_bool_val(ascending, &b);
        sort.ascending = b != 0;
        if (*comparison == QLatin1String("literal"))
            sort.comparison = SortCriterion::Comparison::Literal;
        else if (*comparison == QLatin1String("localizedStandard"))
            sort.comparison = SortCriterion::Comparison::LocalizedStandard;
        else if (*comparison == QLatin1String("default"))
            sort.comparison = SortCriterion::Comparison::Default;
        else
            return std::nullopt;
        return QVariant::fromValue(sort);
    }
    ArchivedObject object;
    object.className = className;
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(dict, &it);
    for (;;) {
        char* rawKey = nullptr;
        plist_t child = nullptr;
        plist_dict_next_item(dict, it, &rawKey, &child);
        if (!child) {
            free(rawKey);
            break;
        }
        const QString key = QString::fromUtf8(rawKey);
        free(rawKey);
        if (key == QLatin1String(kClassKey))
            continue;
        auto value = read(child, depth + 1);
        if (!value) {
            free(it);
            return std::nullopt;
        }
        object.entries.append({unescapeKey(key), std::move(*value)});
    }
    free(it);
    return QVariant::fromValue(std::move(object));
}

std::optional<QVariant> Reader::readDictionary(plist_t node, int depth)
{
    plist_t tag = plist_dict_get_item(node, kClassKey);
    if (!tag)
        return readMap(node, depth);
    if (plist_get_node_type(tag) != PLIST_STRING) {
        setFailure(QStringLiteral("a \"$class\" that is no string"));
        return std::nullopt;
    }
    const QString className = stringOf(tag);
    auto value = tagged(node, className, depth);
    if (!value && failure().isEmpty())
        setFailure(QStringLiteral("a malformed \"%1\" value").arg(className));
    return value;
}

Error corrupt(const QString& why)
{
    return Error(kFileErrorDomain, kCorruptFileError,
                 QStringLiteral("The settings file could not be read: %1.").arg(why));
}

} // namespace

std::optional<QByteArray> ObjectArchive::toXml(const ArchivedObject& root, Error* error)
{
    Writer writer;
    PlistPtr plist(writer.object(root, 0));
    if (!plist) {
        Error::assign(error,
                      Error(kFileErrorDomain, kWriteInapplicableError,
                            QStringLiteral("The settings archive could not be written: %1.").arg(writer.failure)));
        return std::nullopt;
    }
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(static_cast<plist_t>(plist.get()), &xml, &length);
    if (!xml) {
        Error::assign(error, Error(kFileErrorDomain, kWriteUnknownError,
                                   QStringLiteral("The settings archive could not be written.")));
        return std::nullopt;
    }
    QByteArray bytes(xml, qsizetype(length));
    free(xml);
    return bytes;
}

std::optional<ArchivedObject> ObjectArchive::fromXml(const QByteArray& xml, Error* error)
{
    if (xml.isEmpty() || xml.size() > kMaxFileSize) {
        Error::assign(error, corrupt(xml.isEmpty() ? QStringLiteral("the file is empty")
                                                   : QStringLiteral("the file is too large")));
        return std::nullopt;
    }
    plist_t raw = nullptr;
    plist_from_xml(xml.constData(), uint32_t(xml.size()), &raw);
    PlistPtr plist(raw);
    if (!raw) {
        Error::assign(error, corrupt(QStringLiteral("it is no XML property list")));
        return std::nullopt;
    }
    if (plist_get_node_type(raw) != PLIST_DICT || !plist_dict_get_item(raw, kClassKey)) {
        Error::assign(error, corrupt(QStringLiteral("its root is no coded object")));
        return std::nullopt;
    }
    Reader reader;
    auto value = reader.read(raw, 0);
    if (!value || value->metaType() != QMetaType::fromType<ArchivedObject>()) {
        Error::assign(error, corrupt(reader.failure().isEmpty() ? QStringLiteral("its root is no coded object")
                                                                : reader.failure()));
        return std::nullopt;
    }
    return value->value<ArchivedObject>();
}

namespace {

// The settings' way by the trusted-place rule, as placeOf answers it;
// *refused (when given) tells why the file itself is not taken.
QString placeAfterWalk(const QString& path, FileAccess access, Error* error, QString* refused)
{
    Error::clear(error);
    const TrustedPlace::Walk walk = TrustedPlace::walk(path);
    if (walk.tooManyLinks()) {
        Error::assign(error, errorFromErrno(ELOOP, access, path));
        return QString();
    }
    if (walk.isTrusted())
        return walk.place;
    MIV_LOG_WARN(QStringLiteral("Settings not taken from '%1': %2").arg(path, walk.whyNot));
    if (walk.refusedAtEnd) {
        if (refused)
            *refused = walk.whyNot;
        return walk.place;
    }
    Error::assign(error, Error(kFileErrorDomain,
                               access == FileAccess::Reading ? fileerr::FileReadNoPermissionError
                                                             : fileerr::FileWriteNoPermissionError,
                               QStringLiteral("On the way to the settings, %1, so the settings are neither read nor "
                                              "written there.")
                                   .arg(walk.whyNot)));
    return QString();
}

} // namespace

QString ObjectArchive::placeOf(const QString& path, FileAccess access, Error* error)
{
    return placeAfterWalk(path, access, error, nullptr);
}

bool ObjectArchive::writeBytesAtomically(const QString& path, const QByteArray& bytes, Error* error)
{
    // A user's settings linked elsewhere (into a folder of dotfiles) stay
    // linked: the file is replaced where the link leads.
    const QString target = placeOf(path, FileAccess::Writing, error);
    if (target.isNull())
        return false;
    // The file writes, syncs and renames as every replacing write does: a
    // save killed half-way leaves nothing, or a temporary name that the next
    // save removes. Never readable by others, not even while written.
    ReplacingFile file(target);
    if (!file.open(error))
        return false;
    file.setMode(0600);
    if (!file.write(bytes.constData(), bytes.size(), error) || !file.commit(error))
        return false;
    // The rename itself is only durable once the folder is.
    const int dirFd = Path::open(PathString::deletingLastPathComponent(target), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    Error::clear(error);
    return true;
}

bool ObjectArchive::writeFile(const QString& path, const ArchivedObject& root, Error* error)
{
    const auto xml = toXml(root, error);
    return xml && writeBytesAtomically(path, *xml, error);
}

std::optional<QByteArray> ObjectArchive::readBytes(const QString& path, Error* error)
{
    QString refused;
    const QString place = placeAfterWalk(path, FileAccess::Reading, error, &refused);
    if (place.isNull())
        return std::nullopt;
    if (!refused.isNull()) {
        Error::assign(error, corrupt(QStringLiteral("%1, so it is not taken as the settings").arg(refused)));
        return std::nullopt;
    }
    // Non-blocking so a FIFO put in its place cannot hang start-up; not
    // through a link put there since it was looked at.
    const int fd = Path::open(place, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
        if (errno != ENOENT)
            Error::assign(error, errorFromErrno(errno, FileAccess::Reading, path));
        return std::nullopt;
    }
    struct stat st
    {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        Error::assign(error, corrupt(QStringLiteral("it is no regular file")));
        return std::nullopt;
    }
    // Put there since the walk, by whoever may add names to its folder.
    if (const QString why = TrustedPlace::whyNotTrusted(fd); !why.isEmpty()) {
        ::close(fd);
        Error::assign(error,
                      corrupt(QStringLiteral("\u201C%1\u201D %2, so it is not taken as the settings").arg(place, why)));
        return std::nullopt;
    }
    QByteArray bytes;
    const int readError = readAll(fd, &bytes, kMaxFileSize);
    ::close(fd);
    if (readError == EFBIG) {
        Error::assign(error, corrupt(QStringLiteral("the file is too large")));
        return std::nullopt;
    }
    if (readError != 0) {
        Error::assign(error, errorFromErrno(readError, FileAccess::Reading, path));
        return std::nullopt;
    }
    return bytes;
}

std::optional<ArchivedObject> ObjectArchive::readFile(const QString& path, Error* error, QString* keptAt)
{
    Error::clear(error);
    if (keptAt)
        *keptAt = QString();
    Error failure;
    const auto bytes = readBytes(path, &failure);
    if (!bytes && failure.isNull())
        return std::nullopt;
    if (bytes) {
        if (auto root = fromXml(*bytes, &failure))
            return root;
    }
    const QString aside = keepAside(path, failure);
    if (keptAt)
        *keptAt = aside;
    Error::assign(error, failure);
    return std::nullopt;
}

bool ObjectArchive::isDamage(const Error& failure) { return failure.is(kFileErrorDomain, kCorruptFileError); }

QString ObjectArchive::keepAside(const QString& path, const Error& why)
{
    // Only the entry itself moves: a link is renamed, never what it points
    // to. A folder or a device stays; writing over one fails anyway. A file
    // that could not be read is no damage: moved, it would vanish from use
    // and still be unreadable where it went.
    struct stat st
    {};
    if (!isDamage(why) || Path::lstat(path, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) {
        MIV_LOG_ERROR(QStringLiteral("Unreadable settings '%1' left in place: %2").arg(path, why.description()));
        return QString();
    }
    const QString stem = path + QStringLiteral(".unreadable-")
                         + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    for (int attempt = 1; attempt <= 100; ++attempt) {
        const QString aside = attempt == 1 ? stem : stem + QLatin1Char('-') + QString::number(attempt);
        if (Path::renameNoReplaceOrCheck(path, aside) == 0) {
            MIV_LOG_ERROR(
                QStringLiteral("Unreadable settings '%1' moved to '%2': %3").arg(path, aside, why.description()));
            return aside;
        }
        if (errno != EEXIST)
            break;
    }
    MIV_LOG_ERROR(QStringLiteral("Unreadable settings '%1' could not be moved aside (%2): %3")
                      .arg(path, QString::fromLocal8Bit(strerror(errno)), why.description()));
    return QString();
}

} // namespace plat
