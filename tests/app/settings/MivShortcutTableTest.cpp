/*
 * Checks the table of keyboard shortcuts a MivContext keeps: its defaults, how a key press is
 * matched, and what becomes of stored keys at the next start. A restart is played by encoding one
 * context, building a second from the result with initWithCoder(), and calling initContext() on
 * it. An entry carries both its current key and the default it was stored with, and comparing the
 * two is how an untouched key is told from one the user chose. One test also gathers the main
 * menu's keys, to compare them with the table's.
 */
#include "SettingsTestSupport.h"

#include "app/menu/MivMainMenu.h"
#include "platform/KeyCodeAdapter.h"
#include "platform/ObjectArchiveWriter.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include <functional>

namespace {

using mivtest::SettingsTest;

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class MivShortcutTableTest : public SettingsTest
{
};

TEST_F(MivShortcutTableTest, AFreshTableHoldsTheDefaults)
{
    const auto c = MivContext::create();
    c->initContext();
    const auto table = c->shortcuts();
    // The size is fixed here and again after the restart below, so adding or removing a shortcut
    // means changing both numbers.
    ASSERT_EQ(table.size(), 28);
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        EXPECT_EQ(it->keyCode, it->defaultKeyCode) << it.key().toStdString();
        EXPECT_EQ(it->keyModifiers, it->defaultMod) << it.key().toStdString();
        EXPECT_FALSE(it->label.isEmpty());
    }
    const MivShortcutEntry up = table.value(QStringLiteral("file.table.select.up"));
    EXPECT_EQ(up.keyCode, 126u);
    EXPECT_EQ(up.keyModifiers, MivContext::kShiftKeyMask);
    EXPECT_EQ(up.label, QStringLiteral("Files Panel: Select File and Go Up"));
    EXPECT_EQ(table.value(QStringLiteral("file.table.deletefiles")).keyCode, 117u);
}

// An entry with modifiers matches when its code is equal and its mask is contained in the pressed
// flags: shift within shift | command passes, shift within 0 does not. An entry without modifiers
// has no mask to test, so the last argument of checkShortcut() decides.
TEST_F(MivShortcutTableTest, MatchingByCodeAndMask)
{
    const auto c = MivContext::create();
    c->initContext();
    const quint64 shift = MivContext::kShiftKeyMask;
    const quint64 command = MivContext::kCommandKeyMask;
    const quint64 capsLock = MivContext::kCapsLockKeyMask;
    struct Case
    {
        const char* id;
        quint16 keyCode;
        quint64 flags;
        bool matches;
    };
    const Case cases[] = {
        {"file.table.select.up", 126, shift, true},
        {"file.table.select.up", 126, shift | command, true},  // extra modifiers are allowed
        {"file.table.select.up", 126, 0, false},
        {"file.table.select.up", 125, shift, false},
        {"file.table.open", 36, 0, true},
        {"file.table.open", 36, capsLock, true},  // Caps Lock alone is no modifier
        {"file.table.open", 36, command, false},   // the panel passes false
        {"file.table.open", 36, shift | capsLock, false},
        {"no.such.id", 36, 0, false},
    };
    for (const Case& test : cases) {
        // hasNoModifiers() ignores Caps Lock, so capsLock alone gives true and "file.table.open"
        // matches, while shift | capsLock gives false and it does not.
        EXPECT_EQ(c->checkShortcut(QString::fromLatin1(test.id), test.keyCode, test.flags, MivContext::hasNoModifiers(test.flags)),
                  test.matches)
            << test.id << " " << test.keyCode << " " << test.flags;
    }
    // The caller's flag decides for an entry without modifiers.
    EXPECT_TRUE(c->checkShortcut(QStringLiteral("file.table.open"), 36, command, true));
}

TEST_F(MivShortcutTableTest, UserKeysSurviveAndClearedOnesComeBack)
{
    const auto c = MivContext::create();
    c->initContext();
    c->updateShortcut(MivToolShortcut{12, MivContext::kControlKeyMask}, QStringLiteral("file.table.filter"));
    c->updateShortcut(std::nullopt, QStringLiteral("file.table.hidden"));
    // An id the table does not know is ignored, not added, as the contains() check below confirms.
    c->updateShortcut(MivToolShortcut{1, 0}, QStringLiteral("no.such.id"));
    // Cleared is no key at all: code 0 would be the A key.
    EXPECT_EQ(c->shortcuts().value(QStringLiteral("file.table.hidden")).keyCode, MivShortcutEntry::kNoKeyCode);
    EXPECT_FALSE(c->checkShortcut(QStringLiteral("file.table.hidden"), 0, 0, true)) << "a plain A is no command";
    EXPECT_FALSE(c->checkShortcut(QStringLiteral("file.table.hidden"), 4, MivContext::kCommandKeyMask, false));
    EXPECT_FALSE(c->shortcuts().contains(QStringLiteral("no.such.id")));

    // The encoded form is a list of key and value pairs, edited here in place to plant an id that
    // the current table lacks, as older stored settings might.
    auto archived = c->encodeWithCoder();
    for (auto& [key, value] : archived.entries) {
        if (key == QLatin1String("otherShortcuts")) {
            QVariantMap map = value.toMap();
            // The fields are label, key code, modifiers, default key code and default modifiers,
            // in that order.
            map.insert(QStringLiteral("gone.id"), QVariant::fromValue(MivShortcutEntry{QStringLiteral("old"), 3, 0, 3, 0}.encodeWithCoder()));
            value = map;
        }
    }
    const auto restarted = MivContext::initWithCoder(archived);
    restarted->initContext();
    const auto table = restarted->shortcuts();
    EXPECT_EQ(table.size(), 28) << "ids the table no longer has are dropped";
    EXPECT_EQ(table.value(QStringLiteral("file.table.filter")).keyCode, 12u);
    EXPECT_EQ(table.value(QStringLiteral("file.table.filter")).keyModifiers, MivContext::kControlKeyMask);
    // Clearing lasts only for the running context. After the restart the entry has its default
    // again, code 4 with the Command mask, whereas the filter key set to 12 above is kept.
    EXPECT_EQ(table.value(QStringLiteral("file.table.hidden")).keyCode, 4u);
    EXPECT_EQ(table.value(QStringLiteral("file.table.hidden")).keyModifiers, MivContext::kCommandKeyMask);

    // Puts a value under this key so that the reset has something to remove. resetShortcuts() must
    // both restore the defaults, taking the filter key from 12 back to 1, and drop the stored
    // entry.
    restarted->setDictObject(QVariantMap{}, QStringLiteral("main.shortcuts"));
    restarted->resetShortcuts();
    EXPECT_EQ(restarted->shortcuts().value(QStringLiteral("file.table.filter")).keyCode, 1u);
    EXPECT_FALSE(restarted->dict().contains(QStringLiteral("main.shortcuts")));
}

// Every default key: the panel's table and the main menu's keys (the Tools
// menu has none until the user makes tools). None uses the Super key, which
// desktops keep for themselves (the Control mask), and no stroke belongs to
// two commands; a second binding of the same command ("...2") is no clash.
TEST_F(MivShortcutTableTest, DefaultKeysAvoidSuperAndNeverClash)
{
    MivContext::loadContext();
    const auto context = MivContext::context();
    struct Key
    {
        QString command;
        plat::VirtualKeyStroke stroke;
    };
    QList<Key> keys;
    const auto table = context->shortcuts();
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        QString command = it.key();
        // Brings a second binding down to the id of the first: "x.2" loses two characters, "x2"
        // one. The longer ending has to be tested first, or "x.2" would become "x." and count as
        // another command.
        if (command.endsWith(QLatin1String(".2")))
            command.chop(2);
        else if (command.endsWith(QLatin1Char('2')))
            command.chop(1);
        // Takes the default fields and not the current ones, since the test is about the shipped
        // keys.
        keys.append({command, {quint16(it->defaultKeyCode), it->defaultMod}});
    }
    QMainWindow window;
    MivMainMenu menu(window.menuBar(), nullptr);
    menu.updateToolsMenu();
    int menuKeys = 0;
    // Held in a std::function so that the lambda can call itself for nested menus. A failed ASSERT
    // inside returns from that call of the lambda only, not from the test.
    const std::function<void(QMenu*)> walk = [&](QMenu* submenu) {
        for (QAction* action : submenu->actions()) {
            if (action->menu()) {
                walk(action->menu());
                continue;
            }
            for (const QKeySequence& sequence : action->shortcuts()) {
                // A QKeySequence may hold several strokes in a row, but only single strokes can be
                // compared with the table's entries.
                ASSERT_EQ(sequence.count(), 1);
                const QKeyCombination combination = sequence[0];
                // Converts Qt's key and modifiers into the code and mask form the table uses,
                // without which the two sources could not be compared.
                const auto stroke = plat::KeyCodeAdapter::fromQt(combination.key(), combination.keyboardModifiers());
                ASSERT_TRUE(stroke) << sequence.toString().toStdString();
                const QString panelCommand = MivMainMenu::panelCommandOf(action);
                // A menu item that runs a panel command is listed under that command's id. The
                // same key in menu and table then belongs to one command and is no clash.
                keys.append({panelCommand.isEmpty() ? MivMenuShortcuts::menuItemId(action) : panelCommand, *stroke});
                ++menuKeys;
            }
        }
    };
    for (QAction* top : window.menuBar()->actions())
        walk(top->menu());
    // Guards against a walk that finds nothing, in which case the menu's keys would pass
    // unchecked.
    ASSERT_GE(menuKeys, 6);

    for (qsizetype i = 0; i < keys.size(); ++i) {
        const Key& key = keys[i];
        SCOPED_TRACE(key.command.toStdString());
        EXPECT_EQ(key.stroke.modifierFlags & MivContext::kControlKeyMask, 0u) << "the Super key";
        // Starting at i + 1 compares each pair once and never a key with itself.
        for (qsizetype j = i + 1; j < keys.size(); ++j) {
            if (keys[j].command != key.command) {
                EXPECT_FALSE(keys[j].stroke == key.stroke) << "the same key as " << keys[j].command.toStdString();
            }
        }
    }
    EXPECT_EQ(table.value(QStringLiteral("file.table.hidden")).keyCode, 4u) << "Ctrl+H";
    EXPECT_EQ(table.value(QStringLiteral("file.table.hidden")).keyModifiers, MivContext::kCommandKeyMask);
}

// Settings stored with the earlier defaults on the Super key: a key the user
// never changed takes the new default at the next start, a changed one stays.
TEST_F(MivShortcutTableTest, UnchangedKeysFollowANewDefault)
{
    const auto c = MivContext::create();
    c->initContext();
    auto table = c->shortcuts();
    const quint64 super = MivContext::kControlKeyMask;
    // Current and stored default agree, 47 with Super in both, so the key counts as untouched and
    // moves to the new default, code 4 with the Command mask.
    table[QStringLiteral("file.table.hidden")] = MivShortcutEntry{QStringLiteral("old"), 47, super, 47, super};
    // Also untouched, but here the new default differs only in its modifiers: code 31 stays and
    // Super gives way to Command plus Option.
    table[QStringLiteral("file.table.open.file.with")] = MivShortcutEntry{QStringLiteral("old"), 31, super, 31, super};
    // Code 35 differs from the stored default 34, which marks it as the user's choice. Key and
    // modifiers must survive the restart.
    table[QStringLiteral("file.table.switchpanels")] = MivShortcutEntry{QStringLiteral("old"), 35, super, 34, super};
    c->setShortcuts(table);

    const auto restarted = MivContext::initWithCoder(c->encodeWithCoder());
    restarted->initContext();
    const auto now = restarted->shortcuts();
    const quint64 ctrlAlt = MivContext::kCommandKeyMask | MivContext::kOptionKeyMask;
    EXPECT_EQ(now.value(QStringLiteral("file.table.hidden")).keyCode, 4u);
    EXPECT_EQ(now.value(QStringLiteral("file.table.hidden")).keyModifiers, MivContext::kCommandKeyMask);
    EXPECT_EQ(now.value(QStringLiteral("file.table.open.file.with")).keyCode, 31u);
    EXPECT_EQ(now.value(QStringLiteral("file.table.open.file.with")).keyModifiers, ctrlAlt);
    EXPECT_EQ(now.value(QStringLiteral("file.table.switchpanels")).keyCode, 35u) << "the user's own key";
    EXPECT_EQ(now.value(QStringLiteral("file.table.switchpanels")).keyModifiers, super);
    // The recorded default moves on even where the user's key is kept, so later comparisons are
    // made against the current default.
    EXPECT_EQ(now.value(QStringLiteral("file.table.switchpanels")).defaultMod, ctrlAlt);
}

} // namespace
