/*
 * Keeps a map of preference values in memory and mirrors it to an XML property list through
 * libplist. Each public access to the user's values takes the lock and loads the file if that has
 * not happened yet; a change then updates the map and rewrites the whole file from it. Registered
 * defaults live in a second map that reads fall back on and that saving does not touch. A file
 * that cannot be understood leaves a recorded problem, which save consults before it writes.
 */
#include "app/settings/MivPreferences.h"

#include "app/settings/MivSettingsLocations.h"
#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/ObjectArchive.h"
#include "platform/PropertyList.h"

#include <plist/plist.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

// Frees a whole node tree, so one owner for the root dictionary covers every node that was added
// to it.
struct PlistFree
{
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// Returns a new node that the caller owns until it is added to a container, or null for a type
// that has no form here; save skips such a value.
plist_t toPlist(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return plist_new_bool(value.toBool());
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return plist_new_uint(uint64_t(value.toLongLong()));
    case QMetaType::Double:
        return plist_new_real(value.toDouble());
    case QMetaType::QString:
        return plist_new_string(value.toString().toUtf8().constData());
    // A generic list is written as real numbers, so 1 becomes 1.0. Texts have to arrive as a
    // QStringList to be written as strings.
    case QMetaType::QVariantList: {
        plist_t array = plist_new_array();
        for (const QVariant& item : value.toList())
            plist_array_append_item(array, plist_new_real(item.toDouble()));
        return array;
    }
    case QMetaType::QStringList: {
        plist_t array = plist_new_array();
        for (const QString& text : value.toStringList())
            plist_array_append_item(array, plist_new_string(text.toUtf8().constData()));
        return array;
    }
    default:
        return nullptr;
    }
}

// The kinds of value the preferences keep; anything else is dropped.
QVariant keptValue(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::LongLong:
    case QMetaType::Double:
    case QMetaType::QString:
        return value;
    case QMetaType::QVariantList: {
        // A list of numbers (a colour) stays a list of numbers.
        const QVariantList items = value.toList();
        // The list (0.5, 1) comes back as the reals 0.5 and 1.0. A mixed list such as ("a", 2) is
        // not all numbers and comes back as the text list ("a"). An empty list counts as a list of
        // texts.
        const bool numbers = !items.isEmpty() && std::all_of(items.cbegin(), items.cend(), [](const QVariant& item) {
            const int type = item.metaType().id();
            return type == QMetaType::Double || type == QMetaType::LongLong;
        });
        if (numbers) {
            QVariantList reals;
            for (const QVariant& item : items)
                reals.append(item.toDouble());
            return reals;
        }
        QStringList texts;
        for (const QVariant& item : value.toList()) {
            if (item.metaType().id() == QMetaType::QString)
                texts.append(item.toString());
        }
        return texts;
    }
    default:
        return {};
    }
}

} // namespace

MivPreferences& MivPreferences::sharedInstance()
{
    // Never deleted, so code that runs while static objects are being destroyed can still read
    // preferences.
    static MivPreferences* instance = new MivPreferences();
    return *instance;
}

QString MivPreferences::pathForDefaultsFile() { return MivSettingsLocations::preferencesFileInUse(); }

void MivPreferences::loadIfNeeded() const
{
    if (_loaded)
        return;
    // Set before the reading starts, so a file that fails is not tried again, and not moved aside
    // again, at every access.
    _loaded = true;
    _values.clear();
    _problem.reset();
    const QString path = pathForDefaultsFile();
    plat::Error failure;
    const auto bytes = plat::ObjectArchive::readBytes(path, &failure);
    // No bytes and no failure is not a problem: the values simply start empty and may be saved.
    if (!bytes && failure.isNull())
        return;
    // Nothing is lost by writing over an empty file.
    if (bytes && bytes->isEmpty())
        return;
    const auto root = bytes ? plat::PropertyList::fromData(*bytes) : std::nullopt;
    if (root && root->metaType().id() == QMetaType::QVariantMap) {
        const QVariantMap map = root->toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            // A value of an unsupported kind does not enter the map, so it is also absent from the
            // file after the next save.
            const QVariant value = keptValue(it.value());
            if (value.isValid())
                _values.insert(it.key(), value);
        }
        return;
    }
    // Here the bytes were read but hold no dictionary, so there is no read failure to report yet
    // and one is made. Without bytes, the failure from reading is kept.
    if (bytes)
        failure = plat::Error(QLatin1String(plat::kFileErrorDomain), 259,
                              QStringLiteral("The settings file could not be read: it holds no preferences."));
    // The values start from none; the first change must not write over
    // what the user had.
    MivSettingsProblem problem;
    problem.path = path;
    problem.reason = failure.localizedDescription();
    // Whether the file could be moved away is recorded here; savingOff() on this problem later
    // decides if save may write to the path.
    problem.keptAt = plat::ObjectArchive::keepAside(path, failure);
    _problem = problem;
}

void MivPreferences::save() const
{
    // The change still holds in memory for this session; only the file is left untouched.
    if (_problem && _problem->savingOff()) {
        MIV_LOG_WARN(QStringLiteral("The preferences are not saved: '%1' could not be read and is left as it is")
                         .arg(_problem->path));
        return;
    }
    PlistPtr root(plist_new_dict());
    for (auto it = _values.cbegin(); it != _values.cend(); ++it) {
        // The dictionary takes over the node, so it must not be freed separately.
        if (plist_t node = toPlist(it.value()))
            plist_dict_set_item(root.get(), it.key().toUtf8().constData(), node);
    }
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root.get(), &xml, &length);
    // Without any XML the file on disk stays as it was.
    if (!xml)
        return;
    // QByteArray makes its own copy, so the buffer that libplist allocated can be freed right
    // after.
    const QByteArray bytes(xml, qsizetype(length));
    free(xml);
    const QString path = pathForDefaultsFile();
    plat::Error error;
    // The folder has to exist before the atomic write. A failure is logged and not returned: the
    // new value stays in memory and the next change tries to write everything again.
    if (!MivSettingsLocations::makeFolderFor(path, &error)
        || !plat::ObjectArchive::writeBytesAtomically(path, bytes, &error))
        MIV_LOG_ERROR(
            QStringLiteral("The preferences could not be written to '%1': %2").arg(path, error.localizedDescription()));
}

QVariant MivPreferences::objectForKey(const QString& key) const
{
    plat::MutexLock guard(_lock);
    loadIfNeeded();
    const auto found = _values.constFind(key);
    // The user's value wins, then the registered default, then an invalid QVariant. With a default
    // of 5 and nothing set, the answer is 5; after the user sets 7 it is 7, and removing the key
    // brings 5 back.
    return found != _values.cend() ? found.value() : _registered.value(key);
}

void MivPreferences::registerDefaults(const QVariantMap& defaults)
{
    plat::MutexLock guard(_lock);
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
        _registered.insert(it.key(), it.value());
}

QStringList MivPreferences::stringArrayForKey(const QString& key) const
{
    const QVariant value = objectForKey(key);
    // A single text is not turned into a list of one: any type other than QStringList gives an
    // empty list. The lock is taken inside objectForKey, not here.
    return value.metaType().id() == QMetaType::QStringList ? value.toStringList() : QStringList{};
}

void MivPreferences::setObject(const QVariant& value, const QString& forKey)
{
    plat::MutexLock guard(_lock);
    // Must come before the change: loading clears the map, so a later load would lose the new
    // value, and a save without a load would write a file that lacks the user's other keys.
    loadIfNeeded();
    // An invalid QVariant means removal, which is how removeObjectForKey works.
    if (!value.isValid())
        _values.remove(forKey);
    else
        _values.insert(forKey, value);
    save();
}

void MivPreferences::removeObjectForKey(const QString& key) { setObject(QVariant(), key); }

std::optional<MivSettingsProblem> MivPreferences::loadProblem() const
{
    plat::MutexLock guard(_lock);
    loadIfNeeded();
    return _problem;
}

void MivPreferences::resetForTesting()
{
    // Registered defaults stay; the recorded problem goes, so saving is allowed again until the
    // next load finds one.
    plat::MutexLock guard(_lock);
    _loaded = false;
    _values.clear();
    _problem.reset();
}
