#include "app/settings/MivContext.h"

#include <QCoreApplication>

namespace {

struct DefaultKey
{
    const char* id;
    const char* label;
    quint64 keyCode;
    quint64 modifiers;
};

constexpr quint64 kShift = MivContext::kShiftKeyMask;
constexpr quint64 kOption = MivContext::kOptionKeyMask;
constexpr quint64 kCommand = MivContext::kCommandKeyMask;

// The non-menu shortcuts in registration order: virtual key codes and
// modifier masks, as stored in settings. The Command mask is the Ctrl key
// and the Option mask the Alt key here; none uses the Control mask, which is
// the Super key that desktops keep for themselves.
constexpr DefaultKey kDefaultKeys[] = {
    {"commandline.showlist", "Command line: Show history list", 125, kCommand},
    {"file.table.open.file.with", "Files Panel: Open file with", 31, kCommand | kOption},
    {"file.table.filter", "Files Panel: Filter files table", 1, kCommand},
    {"file.table.dir.hotlist", "Files Panel: Show Favourites Menu", 2, kCommand},
    {"file.table.history", "Files Panel: Show History Menu", 125, kOption},
    {"file.table.open.target.left", "Files Panel: Open Selected Folder in Left Panel", 123, kCommand},
    {"file.table.open.target.right", "Files Panel: Open Selected Folder in Right Panel", 124, kCommand},
    {"file.table.select.up", "Files Panel: Select File and Go Up", 126, kShift},
    {"file.table.select.up2", "Files Panel: Select File and Go Up (2)", 126, kShift},
    {"file.table.select.down", "Files Panel: Select File and Go Down", 125, kShift},
    {"file.table.select.down2", "Files Panel: Select File and Go Down (2)", 125, kShift},
    // Insert, as users of other two-panel file managers expect it.
    {"file.table.select.down3", "Files Panel: Select File and Go Down (3)", 114, 0},
    {"file.table.open", "Files Panel: Open File / Folder", 36, 0},
    {"file.table.open.folder", "Files Panel: Go Inside Folder / Package", 124, 0},
    {"file.table.archinside", "Files Panel: Go Inside Archive", 36, kCommand},
    {"file.table.select.2", "Files Panel: Select File", 49, 0},
    {"file.table.folderup", "Files Panel: Folder Up", 51, 0},
    {"file.table.folderup2", "Files Panel: Folder Up (2)", 123, 0},
    {"file.table.pageup", "Files Panel: Page Up", 116, 0},
    {"file.table.pagedown", "Files Panel: Page Down", 121, 0},
    {"file.table.end", "Files Panel: Scroll To Last", 119, 0},
    {"file.table.home", "Files Panel: Scroll To First", 115, 0},
    {"file.table.hidden", "Files Panel: Show Hidden Files", 4, kCommand},
    {"file.table.switchpanels", "Files Panel: Switch Active Panel", 34, kCommand | kOption},
    {"file.table.switchpanels.2", "Files Panel: Switch Active Panel (2)", 48, 0},
    {"file.table.left.drivelist", "Files Panel: Show Left Drive List", 122, kOption},
    {"file.table.right.drivelist", "Files Panel: Show Right Drive List", 120, kOption},
    {"file.table.deletefiles", "Files Panel: Delete Selected Files", 117, 0},
};

} // namespace

void MivContext::registerKeys()
{
    QStringList keys;
    {
        plat::MutexLock lock(m_fieldsLock);
        keys = m_fields.shortcuts.keys();
    }
    for (const DefaultKey& row : kDefaultKeys) {
        registerKey(QString::fromLatin1(row.id), QCoreApplication::translate("MivContext", row.label), row.keyCode, row.modifiers,
                    keys);
    }
    plat::MutexLock lock(m_fieldsLock);
    for (const QString& stale : keys)
        m_fields.shortcuts.remove(stale);
}

void MivContext::registerKey(const QString& id, const QString& label, quint64 keyCode, quint64 modifiers, QStringList& keys)
{
    keys.removeAll(id);
    plat::MutexLock lock(m_fieldsLock);
    auto it = m_fields.shortcuts.find(id);
    if (it == m_fields.shortcuts.end())
        it = m_fields.shortcuts.insert(id, MivShortcutEntry{QString(), keyCode, modifiers, 0, 0});
    // A key the user never changed follows the program's default, also when
    // that default changed since it was stored.
    if (it->keyCode == it->defaultKeyCode && it->keyModifiers == it->defaultMod) {
        it->keyCode = keyCode;
        it->keyModifiers = modifiers;
    }
    it->label = label;
    it->defaultMod = modifiers;
    it->defaultKeyCode = keyCode;
    // A cleared shortcut comes back with its default at the next start.
    if (it->keyCode == 0 || it->keyCode == MivShortcutEntry::kNoKeyCode) {
        it->keyModifiers = modifiers;
        it->keyCode = keyCode;
    }
}

bool MivContext::checkShortcut(const QString& id, quint16 keyCode, quint64 modifierFlags, bool emptyModifiers) const
{
    plat::MutexLock lock(m_fieldsLock);
    const auto it = m_fields.shortcuts.constFind(id);
    if (it == m_fields.shortcuts.cend() || it->keyCode != keyCode)
        return false;
    if (it->keyModifiers != 0)
        return (modifierFlags & it->keyModifiers) == it->keyModifiers;
    return emptyModifiers;
}

bool MivContext::hasNoModifiers(quint64 modifierFlags)
{
    return (modifierFlags & (kShiftKeyMask | kControlKeyMask | kOptionKeyMask | kCommandKeyMask)) == 0;
}

void MivContext::updateShortcut(const std::optional<MivToolShortcut>& shortcut, const QString& forKey)
{
    plat::MutexLock lock(m_fieldsLock);
    const auto it = m_fields.shortcuts.find(forKey);
    if (it == m_fields.shortcuts.end())
        return;
    // Stored values come from settings files too: a code no key has, or
    // none, clears the shortcut; modifiers beyond the four masks are dropped.
    const bool recorded = shortcut && shortcut->keyCode >= 0 && shortcut->keyCode <= 0xFFFF;
    it->keyCode = recorded ? quint64(shortcut->keyCode) : MivShortcutEntry::kNoKeyCode;
    it->keyModifiers =
        recorded ? shortcut->modifierFlags & (kShiftKeyMask | kControlKeyMask | kOptionKeyMask | kCommandKeyMask) : 0;
}

void MivContext::resetShortcuts()
{
    {
        plat::MutexLock lock(m_dictLock);
        m_dict.remove(QStringLiteral("main.shortcuts"));
    }
    plat::MutexLock lock(m_fieldsLock);
    for (MivShortcutEntry& entry : m_fields.shortcuts) {
        entry.keyCode = entry.defaultKeyCode;
        entry.keyModifiers = entry.defaultMod;
    }
}
