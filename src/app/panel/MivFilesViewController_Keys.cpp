/*
 * Turns key presses in a file view into panel actions. A key press is offered first to the side's
 * quick filter, then to a table of configurable shortcuts; a matching row moves the view, shifts
 * focus or posts a control key on the default notification bus. The receiving half takes such a
 * control key and its extra data out of the posted map and calls the panel method that carries it
 * out. The menu-style commands at the end post the same control keys, so both routes meet in one
 * dispatcher. Changes of marks run between a before and an after update of the panel.
 */
#include "app/panel/MivFilesViewController.h"

#include "FileData/MivExec.h"
#include "FileData/MivFileData.h"
#include "app/files-table/MivFilesTableView.h"
#include "app/panel/MivFilesTableControlKeys.h"
#include "app/panel/MivFilesTableDataController.h"
#include "app/panel/MivFilesTableNotifications.h"
#include "app/settings/MivContext.h"
#include "app/settings/MivContextEntry.h"
#include "app/thumbnails/MivImageBrowserView.h"
#include "app/window/MivCommandAvailability.h"
#include "platform/KeyCodeAdapter.h"
#include "platform/NotificationBus.h"

#include <QKeyEvent>
#include <algorithm>
#include <QWidget>

using plat::KeyCodeAdapter;

namespace {

// The device-independent modifier bits the key table looks at.
constexpr quint64 kDeviceIndependentMask = 0x1F0000;
// Caps Lock is one of the bits kept by the device-independent mask, so it has to be recognised
// separately for a stroke with Caps Lock on to count as plain.
constexpr quint64 kCapsLockMask = 0x10000;
// Key codes up to this one are characters (letters, digits, punctuation).
constexpr quint16 kLastCharacterKeyCode = 47;
// This code and the slash below lie under the character limit of 47, so the quick filter has to
// exclude them by name.
constexpr quint16 kBackslashKeyCode = 42;
constexpr quint16 kSlashKeyCode = 44;

// Post only sends the row's control key. The other actions work on the view or the focus directly,
// and may post a control key as well.
enum class KeyAction { Post, PageUp, PageDown, End, Home, SwitchPanels };

// One shortcut binding and what it triggers. Rows that leave out the last two members get a null
// dataKey, and their control key is posted without extra data.
struct KeyRow
{
    // The name under which the settings look up the key combination; the table itself holds no key
    // codes.
    const char* id;
    const char* secondId;  // a second binding of the same command, or null
    KeyAction action;
    // Null for End, Home and SwitchPanels, whose branches never read it. Post and the two page
    // actions need a real key here, because they convert it to a string.
    const char* controlKey;
    const char* dataKey = nullptr;  // a boolean entry of the posted data
    bool dataValue = false;
};

// Tested in this order; the first id that matches decides.
const KeyRow kKeyTable[] = {
    {"commandline.showlist", nullptr, KeyAction::Post, CommandlineControlKeyShowHistory},
    {"file.table.archinside", nullptr, KeyAction::Post, FilesTableControlKeyInside},
    {"file.table.filter", nullptr, KeyAction::Post, FilterFilesTableControlKey},
    {"file.table.dir.hotlist", nullptr, KeyAction::Post, ksFilesTableControlKeyHotlist},
    {"file.table.history", nullptr, KeyAction::Post, ksFilesTableControlKeyHistory},
    {"file.table.open.folder", nullptr, KeyAction::Post, FilesTableControlKeyOpenFolder},
    {"file.table.open.file.with", nullptr, KeyAction::Post, FilesTableControlKeyOpenWith},
    {"file.table.open", nullptr, KeyAction::Post, FilesTableControlKeyEnter},
    {"file.table.select.2", nullptr, KeyAction::Post, FilesTableControlKeySelect},
    {"file.table.folderup", "file.table.folderup2", KeyAction::Post, FilesTableControlKeyUpFolder},
    {"file.table.pageup", nullptr, KeyAction::PageUp, FilesTableControlKeyPgUp},
    {"file.table.pagedown", nullptr, KeyAction::PageDown, FilesTableControlKeyPgDown},
    {"file.table.end", nullptr, KeyAction::End, nullptr},
    {"file.table.home", nullptr, KeyAction::Home, nullptr},
    {"file.table.hidden", nullptr, KeyAction::Post, FilesTableControlKeyHiddenFiles},
    {"file.table.switchpanels", "file.table.switchpanels.2", KeyAction::SwitchPanels, nullptr},
    {"file.table.left.drivelist", nullptr, KeyAction::Post, LeftFilesTableControlKey},
    {"file.table.right.drivelist", nullptr, KeyAction::Post, RightFilesTableControlKey},
    {"file.table.deletefiles", nullptr, KeyAction::Post, DeleteFilesTableControlKey},
    {"file.table.open.target.left", nullptr, KeyAction::Post, FilesTableControlKeyOpenInTarget, "left", true},
    {"file.table.open.target.right", nullptr, KeyAction::Post, FilesTableControlKeyOpenInTarget, "left", false},
    {"file.table.select.up", "file.table.select.up2", KeyAction::Post, FilesTableControlKeySelectAndGo, "next", false},
    {"file.table.select.down", "file.table.select.down2", KeyAction::Post, FilesTableControlKeySelectAndGo, "next", true},
    {"file.table.select.down3", nullptr, KeyAction::Post, FilesTableControlKeySelectAndGo, "next", true},
};

// These actions accept Shift on top of the bare key, since Shift then extends the marks over the
// rows passed.
bool isPaging(KeyAction action)
{
    return action == KeyAction::PageUp || action == KeyAction::PageDown || action == KeyAction::End
           || action == KeyAction::Home;
}

// Compares with the focus widget of the view's own window, which Qt remembers even while that
// window is inactive. A null view gives false.
bool isFirstResponder(const QWidget* view)
{
    return view && view->window()->focusWidget() == view;
}

} // namespace

// Returns true when the quick filter used the key. That is the opposite sense of processKeyDown,
// where false means the key is used up, so the caller turns the result round.
bool MivFilesViewController::processQuickFilterKey(const MivContext& settings, quint16 keyCode, QKeyEvent* event)
{
    // The entry is held weakly, so it may be gone by now; without it or its controller there is no
    // filter and the key goes on to the shortcut table.
    const auto entry = m_entry.lock();
    const auto container = entry ? entry->controller() : nullptr;
    if (!container)
        return false;
    // Typing a character opens the side's quick filter, which then gets that
    // very key; Return and the path separators never open it.
    if (keyCode <= kLastCharacterKeyCode && keyCode != KeyCodeAdapter::Return && keyCode != kBackslashKeyCode
        && keyCode != kSlashKeyCode && settings.quickSearchOption() == 2)
        container->showSearchPanel();
    // Escape goes to the quick filter even when it is hidden.
    if (container->isSearchPanelShown() || keyCode == KeyCodeAdapter::Escape)
        return container->processSearchKeyEvent(event);
    return false;
}

// Returns false when the key has been dealt with here and true when it should pass on to the view.
// The order matters: context menu, plain arrows, quick filter, then shortcuts, so an earlier stage
// can keep a key from a later one.
bool MivFilesViewController::processKeyDown(QWidget* view, QKeyEvent* event)
{
    // The desktop's keys for the context menu reach it from the keyboard.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    // The keypad modifier was removed above so that it cannot spoil these exact comparisons.
    if ((event->key() == Qt::Key_Menu && modifiers == Qt::NoModifier)
        || (event->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier)) {
        showContextMenuForFocusedRow(view);
        return false;
    }
    const auto stroke = KeyCodeAdapter::fromQt(event->key(), event->modifiers());
    // A key with no counterpart in the adapter's key codes cannot match any shortcut, so it passes
    // on.
    if (!stroke)
        return true;
    const quint64 masked = stroke->modifierFlags & kDeviceIndependentMask;
    // With only Caps Lock on, the masked flags are 0x10000 and the stroke is still plain; bits
    // outside the mask have no influence.
    const bool plain = masked == 0 || masked == kCapsLockMask;
    const bool plainOrShift = plain || masked == KeyCodeAdapter::kShiftKeyMask;

    // Plain Up and Down always move the view's own focus row; an open quick
    // filter closes on them first, keeping its filter.
    if (plain && (stroke->keyCode == KeyCodeAdapter::DownArrow || stroke->keyCode == KeyCodeAdapter::UpArrow)) {
        const auto entry = m_entry.lock();
        if (const auto container = entry ? entry->controller() : nullptr; container && container->isSearchPanelShown())
            container->processSearchKeyEvent(event);
        // Passing the arrow on is what makes the view move its row, even when the filter has just
        // received the same event.
        return true;
    }

    const std::shared_ptr<MivContext> settings = MivContext::context();
    const bool optionOnly = masked == KeyCodeAdapter::kOptionKeyMask;
    // Strokes with other modifiers skip the filter and go straight to the shortcuts, so they
    // cannot open it as typed text.
    if (plainOrShift || optionOnly) {
        if (processQuickFilterKey(*settings, stroke->keyCode, event))
            return false;
    }

    for (const KeyRow& row : kKeyTable) {
        // The key of a command this program does not carry out is no key: it
        // passes on.
        if (row.action == KeyAction::Post && !MivCommandAvailability::isBuilt(row.controlKey))
            continue;
        // Tells the shortcut check whether the stroke counts as unmodified. Shift+PageDown counts
        // as such for a paging row, but Shift with any other row does not.
        const bool empty = isPaging(row.action) ? plainOrShift : plain;
        const bool matches =
            settings->checkShortcut(QString::fromLatin1(row.id), stroke->keyCode, stroke->modifierFlags, empty)
            || (row.secondId
                && settings->checkShortcut(QString::fromLatin1(row.secondId), stroke->keyCode, stroke->modifierFlags, empty));
        if (!matches)
            continue;

        // At most one of the two pointers is set, and the paging code below relies on this when it
        // picks the grid whenever the table is null.
        auto* table = qobject_cast<MivFilesTableView*>(view);
        auto* grid = table ? nullptr : qobject_cast<MivImageBrowserView*>(view);
        switch (row.action) {
        case KeyAction::Post: {
            QVariantMap data;
            if (row.dataKey)
                data.insert(QString::fromLatin1(row.dataKey), row.dataValue);
            processControlKey(QString::fromLatin1(row.controlKey), data);
            return false;
        }
        case KeyAction::SwitchPanels:
            processInsertKey(view);
            return false;
        case KeyAction::PageUp:
        case KeyAction::PageDown:
        case KeyAction::End:
        case KeyAction::Home: {
            // Paging needs one of the two known views; for another widget the key passes on
            // unused.
            if (!table && !grid)
                return true;
            // Read before the view moves, because afterwards the index is that of the new row and
            // the start of the range would be lost.
            const int before = m_arrayController->selectionIndex();
            const int direction = row.action == KeyAction::PageUp ? -1 : 1;
            const int target = row.action == KeyAction::End ? m_arrayController->rowCount() : 0;
            if (row.action == KeyAction::PageUp || row.action == KeyAction::PageDown) {
                // The grid pages by what it shows: visible rows × columns.
                table ? table->pageMove(direction) : grid->pageMove(direction);
                // Posted after the move, so a receiver sees the new position. End and Home have no
                // control key to post.
                processControlKey(QString::fromLatin1(row.controlKey));
            } else {
                table ? table->gotoElement(target) : grid->gotoElement(target);
            }
            // The range goes out only after the move. Paging from row 5 to row 15 sends 5 as the
            // start, and the receiver reads 15 as the end.
            if (masked == KeyCodeAdapter::kShiftKeyMask)
                processControlKey(QString::fromLatin1(FilesTableControlKeyAddSelectionRange), {{QStringLiteral("row"), before}});
            return false;
        }
        }
    }
    // No shortcut matched, so the view gets the key.
    return true;
}

// Reports Shift going down or up, and only for the focused view. While Shift is held, a change of
// another modifier reports Shift down again, so receivers must tolerate repeats.
void MivFilesViewController::flagsChanged(QWidget* view, QKeyEvent* event)
{
    if (!isFirstResponder(view))
        return;
    // For the Shift key itself Qt reports the state after the change.
    if (event->modifiers().testFlag(Qt::ShiftModifier))
        processControlKey(QString::fromLatin1(FilesTableControlKeyShiftDown));
    else if (event->key() == Qt::Key_Shift)
        processControlKey(QString::fromLatin1(FilesTableControlKeyShiftUp));
}

// The first press on an unfocused view only brings the focus to it; once it has the focus, the
// press posts the request to change it.
void MivFilesViewController::processInsertKey(QWidget* view)
{
    if (isFirstResponder(view))
        processControlKey(QString::fromLatin1(FilesTableControlKeyChangeFocus));
    else if (view)
        view->setFocus(Qt::TabFocusReason);
}

void MivFilesViewController::processControlKey(const QString& key, const QVariantMap& data)
{
    QVariantMap userInfo = data;
    // Inserted last, so it replaces an entry called "key" in the caller's data; that name is
    // reserved for the control key.
    userInfo.insert(QStringLiteral("key"), key);
    plat::NotificationBus::defaultBus().post(QString::fromLatin1(ksFilesTableControlKeyPressedNotification), this,
                                             userInfo);
}

// Carries out a posted control key. An empty key is ignored, and one that no branch knows has no
// effect.
void MivFilesViewController::tableControlKeyPressed(const QVariantMap& userInfo)
{
    const QString key = userInfo.value(QStringLiteral("key")).toString();
    if (key.isEmpty())
        return;
    const QList<MivFileDataPtr> highlighted = m_arrayController->selectedObjects();
    // Null when nothing is highlighted, which is why each open branch tests it first.
    const MivFileDataPtr last = highlighted.isEmpty() ? nullptr : highlighted.last();

    if (key == QLatin1String(FilesTableControlKeyEnter)) {
        if (last)
            openFileForContext(last);
    } else if (key == QLatin1String(FilesTableControlKeyInside)) {
        if (last)
            openFile(last, true);
    } else if (key == QLatin1String(FilesTableControlKeyOpenFolder)) {
        // Packages have no content view yet: a folder opens, a file stays.
        if (last)
            openFolderForContext(last);
    } else if (key == QLatin1String(FilesTableControlKeyOpenWith)) {
        showOpenFileWithAppMenu();
    } else if (key == QLatin1String(ksFilesTableControlKeyHotlist)) {
        showFavsMenu(nullptr);
    } else if (key == QLatin1String(ksFilesTableControlKeyHistory)) {
        showHistoryMenu(nullptr);
    } else if (key == QLatin1String(FilesTableControlKeySelect)) {
        selectAndCountSize();
    } else if (key == QLatin1String(FilesTableControlKeySelectAndGo)) {
        // A missing "next" entry reads as false and so means a step up.
        selectAndGo(userInfo.value(QStringLiteral("next")).toBool());
    } else if (key == QLatin1String(FilesTableControlKeySelectByPattern)) {
        selectRowsWithFilter(userInfo.value(QStringLiteral("pattern")).toString(),
                             userInfo.value(QStringLiteral("regexp")).toBool());
    } else if (key == QLatin1String(FilesTableControlKeyUnselectByPattern)) {
        unselectRowsWithFilter(userInfo.value(QStringLiteral("pattern")).toString(),
                               userInfo.value(QStringLiteral("regexp")).toBool());
    } else if (key == QLatin1String(FilesTableControlKeySelectAll)) {
        // Selecting all uses the pattern method with no pattern at all, which is distinct from an
        // empty one.
        selectRowsWithFilter(std::nullopt, false);
    } else if (key == QLatin1String(FilesTableControlKeySelectNone)) {
        unselectRowsWithFilter(std::nullopt, false);
    } else if (key == QLatin1String(FilesTableControlKeyInvertSelection)) {
        processInvertSelection();
    } else if (key == QLatin1String(FilesTableControlKeySelectByExtension)) {
        selectAllWithCurrentExtension();
    } else if (key == QLatin1String(FilesTableControlKeyMouseSelect)) {
        // Deferred to the main thread's queue, so the row is looked up when the work runs. The
        // weak pointer lets the panel be destroyed in the meantime; the work then does nothing.
        MivExec::runOnMainThreadAsync([weak = weak_from_this()] {
            if (auto panel = weak.lock()) {
                panel->updateBeforeSelectionChange();
                panel->updateSelection(panel->lastSelected());
                panel->updateAfterSelectionChanged();
            }
        });
    } else if (key == QLatin1String(FilesTableControlKeyAddSelectionRange)) {
        // The range ends at the row focused now, not when the deferred work runs.
        const int from = userInfo.value(QStringLiteral("row")).toInt();
        const int to = m_arrayController->selectionIndex();
        MivExec::runOnMainThreadAsync([weak = weak_from_this(), from, to] {
            if (auto panel = weak.lock())
                panel->toggleMarksOfRange(from, to);
        });
    }
}

// Both ends are included and may come in either order: from 12 to 9 covers rows 9, 10, 11 and 12.
// Indexes without a data object are skipped, and the before and after updates run once for the
// whole range.
void MivFilesViewController::toggleMarksOfRange(int from, int to)
{
    updateBeforeSelectionChange();
    for (int i = std::min(from, to); i <= std::max(from, to); ++i) {
        if (const MivFileDataPtr item = m_arrayController->dataObjectAtIndex(i))
            updateSelection(item);
    }
    updateAfterSelectionChanged();
}

void MivFilesViewController::selectAndCountSize()
{
    updateBeforeSelectionChange();
    selectDataObject(lastSelected());
    updateAfterSelectionChanged();
}

void MivFilesViewController::selectAndGo(bool next)
{
    // The current row is handled before the move, so the mark falls on the row being left. The
    // closing update is skipped when updateSelection returns false.
    if (updateSelection(lastSelected()))
        updateAfterSelectionChanged();
    const int row = m_arrayController->selectionIndex();
    // With ten rows, a step down from row 9 gives 10 and is held at 9; a step up from row 0 stays
    // at 0. The inner max keeps the upper bound at 0 for an empty list, since clamp needs a lower
    // bound no greater than the upper.
    const int target = std::clamp(row + (next ? 1 : -1), 0, std::max(0, m_arrayController->rowCount() - 1));
    if (m_filesTable)
        m_filesTable->gotoElement(target);
    else
        m_arrayController->setSelectionIndex(target);
}

// Posts the command like a key press instead of changing marks here, so the work is done in
// tableControlKeyPressed; the next three methods do the same.
void MivFilesViewController::selectAll()
{
    processControlKey(QString::fromLatin1(FilesTableControlKeySelectAll));
}

void MivFilesViewController::selectNone()
{
    processControlKey(QString::fromLatin1(FilesTableControlKeySelectNone));
}

void MivFilesViewController::invertSelection()
{
    processControlKey(QString::fromLatin1(FilesTableControlKeyInvertSelection));
}

void MivFilesViewController::selectByExtension()
{
    processControlKey(QString::fromLatin1(FilesTableControlKeySelectByExtension));
}
