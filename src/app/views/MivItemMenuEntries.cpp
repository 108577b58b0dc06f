/*
 * Turns the entries an item offers into actions and submenus of a QMenu. append asks the item for
 * them and passes them to addEntries, which leaves entries with a submenu to addPendingSubmenu;
 * that one calls addEntries again when the entries arrive, so menus may nest. Once the context
 * object is gone, chosen actions no longer run and late entries are dropped.
 */
#include "app/views/MivItemMenuEntries.h"

#include "FileData/IMivContextMenuProvider.h"
#include "FileData/MivExec.h"
#include "FileData/MivFileData.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

namespace {

void addEntries(QMenu* menu, const MivMenuEntries& entries, QObject* context);

// A submenu that the item fills later: greyed until its entries arrive,
// gone when there are none to offer. The delivery may come from any thread
// and after the menu closed.
void addPendingSubmenu(QMenu* menu, const MivMenuEntry& entry, QObject* context)
{
    QMenu* submenu = menu->addMenu(entry.title);
    submenu->setTitle(entry.title);
    submenu->menuAction()->setEnabled(false);
    // Guarded pointers, tested only after the hop to the main thread, because either object may be
    // deleted before the delivery.
    const QPointer<QMenu> target(submenu);
    const QPointer<QObject> owner(context);
    entry.submenu([target, owner](std::optional<MivMenuEntries> entries) {
        MivExec::runAsyncOnMainThread([target, owner, entries = std::move(entries)] {
            if (!target || !owner)
                return;
            if (!entries) {
                target->menuAction()->setVisible(false);
                return;
            }
            addEntries(target, *entries, owner);
            target->menuAction()->setEnabled(true);
        });
    });
}

void addEntries(QMenu* menu, const MivMenuEntries& entries, QObject* context)
{
    for (const MivMenuEntry& entry : entries) {
        if (entry.submenu) {
            addPendingSubmenu(menu, entry, context);
            continue;
        }
        QAction* action = menu->addAction(entry.title);
        // The function is copied into the connection, since the entry list is gone by the time the
        // user chooses.
        QObject::connect(action, &QAction::triggered, context, [run = entry.action] {
            if (run)
                run();
        });
    }
}

} // namespace

bool MivItemMenuEntries::append(QMenu* menu, const MivFileDataPtr& item, QObject* context)
{
    auto* provider = dynamic_cast<IMivContextMenuProvider*>(item.get());
    if (!menu || !provider)
        return false;
    MivMenuEntries entries;
    provider->contextMenu(entries);
    if (entries.isEmpty())
        return false;
    if (!menu->actions().isEmpty())
        menu->addSeparator();
    addEntries(menu, entries, context);
    return true;
}
