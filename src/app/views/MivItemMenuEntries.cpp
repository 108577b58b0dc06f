#include "app/views/MivItemMenuEntries.h"

#include "FileData/IMivContextMenuProvider.h"
#include "FileData/MivFileData.h"

#include <QAction>
#include <QMenu>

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
    for (const MivMenuEntry& entry : entries) {
        QAction* action = menu->addAction(entry.title);
        QObject::connect(action, &QAction::triggered, context, [run = entry.action] {
            if (run)
                run();
        });
    }
    return true;
}
