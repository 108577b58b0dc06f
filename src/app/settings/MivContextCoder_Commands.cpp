/*
 * Builds the archive keys for the tools, the external editors and the shortcuts. A key pairs its
 * archive name with a writer that turns a field of Values into an archivable value and a reader
 * that takes it back. The three readers test for their key first, so a missing key leaves the
 * field as it was, while a present one replaces it wholly. Tools and shortcuts travel as nested
 * archived objects, whereas external editors stay a plain variant.
 */
#include "app/settings/MivContextCoder.h"

#include "platform/ObjectArchiveReader.h"
#include "platform/ObjectArchiveWriter.h"

namespace {

bool isArchivedObject(const QVariant& value)
{
    // Compares the exact type, so that a foreign value is skipped before value<>() could turn it
    // into a default-made object.
    return value.metaType() == QMetaType::fromType<plat::ArchivedObject>();
}

// The older form of the external editors had at most three keys an entry;
// those become entries of today's four keys, both switches on.
QVariant currentEditors(const QVariant& editors)
{
    // toList() gives an empty list for a value that cannot become one, and such a value goes back
    // unchanged for the caller to judge. The first entry decides for the whole list: if it has two
    // keys, exts and appPath, all entries are rebuilt; if it has four, the list passes as it is.
    const QVariantList list = editors.toList();
    if (list.isEmpty() || list.first().toMap().size() > 3)
        return editors;
    QVariantList converted;
    for (const QVariant& item : list) {
        const QVariantMap old = item.toMap();
        converted.append(QVariantMap{{QStringLiteral("exts"), old.value(QStringLiteral("exts"))},
                                     {QStringLiteral("appPath"), old.value(QStringLiteral("appPath"))},
                                     {QStringLiteral("viewEnabled"), qint64(1)},
                                     {QStringLiteral("editEnabled"), qint64(1)}});
    }
    return converted;
}

} // namespace

// Entries that are no tool are dropped.
MivContextCoder::Key MivContextCoder::toolsKey(const char* name)
{
    return {QString::fromLatin1(name),
            [](const Values& values, const QString& key, plat::ObjectArchiveWriter& coder) {
                QVariantList list;
                for (const MivToolDef& tool : values.fields.tools)
                    list.append(QVariant::fromValue(tool.encodeWithCoder()));
                coder.encodeObject(key, list);
            },
            [](const plat::ObjectArchiveReader& coder, const QString& key, Values& values) {
                if (!coder.containsValueForKey(key))
                    return;
                // Cleared only once the key is known to be there. A present value that is no list
                // then leaves no tools at all.
                values.fields.tools.clear();
                for (const QVariant& item : coder.decodeObject(key).toList()) {
                    if (!isArchivedObject(item))
                        continue;
                    if (auto tool = MivToolDef::initWithCoder(item.value<plat::ArchivedObject>()))
                        values.fields.tools.append(*tool);
                }
            }};
}

// Written only when the list exists; anything but a list leaves it absent.
MivContextCoder::Key MivContextCoder::extEditorsKey(const char* name)
{
    return {QString::fromLatin1(name),
            [](const Values& values, const QString& key, plat::ObjectArchiveWriter& coder) {
                if (values.fields.extEditors.isValid())
                    coder.encodeObject(key, values.fields.extEditors);
            },
            [](const plat::ObjectArchiveReader& coder, const QString& key, Values& values) {
                if (!coder.containsValueForKey(key))
                    return;
                const QVariant editors = currentEditors(coder.decodeObject(key));
                values.fields.extEditors = editors.metaType().id() == QMetaType::QVariantList ? editors : QVariant();
            }};
}

// Entries that are no shortcut are dropped.
MivContextCoder::Key MivContextCoder::shortcutsKey(const char* name)
{
    return {QString::fromLatin1(name),
            [](const Values& values, const QString& key, plat::ObjectArchiveWriter& coder) {
                QVariantMap map;
                for (auto it = values.fields.shortcuts.cbegin(); it != values.fields.shortcuts.cend(); ++it)
                    map.insert(it.key(), QVariant::fromValue(it.value().encodeWithCoder()));
                coder.encodeObject(key, map);
            },
            [](const plat::ObjectArchiveReader& coder, const QString& key, Values& values) {
                if (!coder.containsValueForKey(key))
                    return;
                // A value that is no dictionary gives an empty map here, so the shortcuts are
                // emptied, not kept.
                const QVariantMap map = coder.decodeObject(key).toMap();
                values.fields.shortcuts.clear();
                for (auto it = map.cbegin(); it != map.cend(); ++it) {
                    if (!isArchivedObject(it.value()))
                        continue;
                    if (auto shortcut = MivShortcutEntry::initWithCoder(it.value().value<plat::ArchivedObject>()))
                        values.fields.shortcuts.insert(it.key(), *shortcut);
                }
            }};
}
