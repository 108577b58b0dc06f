// Stored menu shortcuts come from an imported settings archive. Applying
// any stored table to a menu never crashes; an id that names no item is
// ignored; an item whose id is stored gets exactly the key its value
// decodes to (or none), every other item keeps its own; a reset gives
// every item its key back. Any stored value handed to the registry of
// other shortcuts leaves an entry with a key code of a key (or no key) and
// only the four modifier masks.
//
// Input: a property list (XML or binary); its dictionary is the stored
// table, keyed by menu path ids.

#include "FuzzSupport.h"

#include "app/menu/MivMenuShortcuts.h"
#include "app/settings/MivContext.h"
#include "platform/KeyCodeAdapter.h"
#include "platform/PropertyList.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>

#include <memory>

namespace {

struct Item
{
    QAction* action = nullptr;
    QKeySequence original;
    // The ids of the three forms: titles, action names, names and tags.
    QString ids[3];
};

QMenuBar* g_menuBar = nullptr;
QList<Item> g_items;

void addItem(QMenu* menu, const QString& title, const QString& name, int tag, const QKeySequence& key,
             const QString (&parentIds)[3])
{
    QAction* action = menu->addAction(title);
    action->setObjectName(name);
    action->setData(tag);
    action->setShortcut(key);
    Item item{action, key, {}};
    const QString parts[3] = {title, name.isEmpty() ? title : name,
                              name.isEmpty() ? title : QStringLiteral("%1_%2").arg(name).arg(tag)};
    for (int scheme = 0; scheme < 3; ++scheme)
        item.ids[scheme] = parentIds[scheme] + QStringLiteral(">>") + parts[scheme];
    g_items.append(item);
}

void buildMenu()
{
    g_menuBar = new QMenuBar;
    QMenu* file = g_menuBar->addMenu(QStringLiteral("File"));
    const QString fileIds[3] = {QStringLiteral("File"), QStringLiteral("File"), QStringLiteral("File")};
    addItem(file, QStringLiteral("Open"), QStringLiteral("open:"), 0, QKeySequence(Qt::CTRL | Qt::Key_O), fileIds);
    addItem(file, QStringLiteral("Close"), QStringLiteral("close:"), 3, QKeySequence(Qt::CTRL | Qt::Key_W), fileIds);
    addItem(file, QStringLiteral("Plain"), QString(), 0, QKeySequence(), fileIds);
    QMenu* more = file->addMenu(QStringLiteral("More"));
    const QString moreIds[3] = {QStringLiteral("File>>More"), QStringLiteral("File>>More"),
                                QStringLiteral("File>>More")};
    addItem(more, QStringLiteral("Deep"), QStringLiteral("deep:"), 7, QKeySequence(Qt::Key_F5), moreIds);
    addItem(more, QStringLiteral("Deeper"), QStringLiteral("deep:"), 8, QKeySequence(Qt::SHIFT | Qt::Key_F5), moreIds);
}

QKeySequence expectedKey(const Item& item, const QVariantMap& stored)
{
    // The forms are applied in order; the last one present wins.
    std::optional<QVariant> value;
    for (const QString& id : item.ids) {
        if (stored.contains(id))
            value = stored.value(id);
    }
    if (!value)
        return item.original;
    const std::optional<MivToolShortcut> shortcut = MivMenuShortcuts::decode(*value);
    if (!shortcut)
        return QKeySequence();
    return plat::KeyCodeAdapter::keySequence(
        plat::VirtualKeyStroke{quint16(shortcut->keyCode), shortcut->modifierFlags});
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::initialize();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(*argc, *argv);
    MivContext::load(nullptr);
    buildMenu();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<QVariant> parsed = plat::PropertyList::fromData(bytes);
    if (!parsed)
        return 0;
    const auto context = MivContext::context();
    context->setDictObject(*parsed, MivMenuShortcuts::kStoreKey);
    const QVariantMap stored = parsed->metaType().id() == QMetaType::QVariantMap ? parsed->toMap() : QVariantMap();

    MivMenuShortcuts shortcuts;
    shortcuts.reloadShortcuts(g_menuBar->actions());
    for (const Item& item : std::as_const(g_items)) {
        const QKeySequence expected = expectedKey(item, stored);
        FUZZ_CHECK(item.action->shortcut() == expected, show(item.ids[2]), show(item.action->shortcut().toString()),
                   show(expected.toString()));
    }
    shortcuts.resetShortcuts();
    for (const Item& item : std::as_const(g_items))
        FUZZ_CHECK(item.action->shortcut() == item.original, show(item.ids[2]),
                   show(item.action->shortcut().toString()));

    // The same values as other shortcuts.
    const QString id = QStringLiteral("file.table.open");
    for (const QVariant& value : stored) {
        context->updateShortcut(MivMenuShortcuts::decode(value), id);
        const MivShortcutEntry entry = context->shortcuts().value(id);
        FUZZ_CHECK(entry.keyCode <= 0xFFFF || entry.keyCode == MivShortcutEntry::kNoKeyCode,
                   std::to_string(entry.keyCode));
        FUZZ_CHECK((entry.keyModifiers & ~plat::KeyCodeAdapter::kModifierMask) == 0,
                   std::to_string(entry.keyModifiers));
    }
    context->resetShortcuts();
    return 0;
}
