#include "app/plugins/vcs/MivVcsPanelSupport.h"

#include "FileData/IMivUrlFile.h"
#include "FileData/Local/MivOsxFileData.h"
#include "FileData/Local/MivOsxFileDataCache.h"
#include "FileData/MivExec.h"
#include "FileData/MivUpFolderData.h"
#include "app/panel/MivFilesViewController.h"
#include "app/window/MivCommandAvailability.h"
#include "app/window/MivWindowControlKeys.h"
#include "platform/NotificationCenter.h"
#include "platform/Path.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

MivFilesViewController* MivVcsPanelSupport::panelOf(QObject* object)
{
    return qobject_cast<MivFilesViewController*>(object);
}

MivFilesViewController* MivVcsPanelSupport::panelOf(const QAction* sender)
{
    return sender ? panelOf(sender->data().value<QObject*>()) : nullptr;
}

bool MivVcsPanelSupport::checkMenu(QObject* object)
{
    const MivFilesViewController* panel = panelOf(object);
    if (!panel)
        return false;
    const MivFileDataPtr folder = panel->context();
    const auto* local = dynamic_cast<const MivOsxFileData*>(folder.get());
    if (!local || local->remote())
        return false;
    const QList<MivFileDataPtr> selected = panel->selectedContext();
    if (selected.isEmpty())
        return false;
    return !(selected.size() == 1 && dynamic_cast<const MivUpFolderData*>(selected.constFirst().get()));
}

QString MivVcsPanelSupport::focusedPath(const MivFilesViewController& panel)
{
    const MivFileDataPtr focused = panel.selectedFile();
    const auto* addressed = dynamic_cast<const IMivUrlFile*>(focused.get());
    if (!addressed || !addressed->fileURL().isLocalFile())
        return QString();
    return plat::Path::fromFileUrl(addressed->fileURL());
}

QList<MivFileDataPtr> MivVcsPanelSupport::selection(const MivFilesViewController& panel)
{
    QList<MivFileDataPtr> items;
    for (const MivFileDataPtr& item : panel.selectedContext()) {
        if (item && !dynamic_cast<const MivUpFolderData*>(item.get()))
            items.append(item);
    }
    return items;
}

QAction* MivVcsPanelSupport::addItem(QMenu* submenu, const QString& title, const QString& command,
                                     MivFilesViewController* panel, std::function<void(QAction*)> perform)
{
    QAction* action = submenu->addAction(title);
    action->setObjectName(command);
    action->setData(QVariant::fromValue<QObject*>(panel));
    action->setEnabled(MivCommandAvailability::isBuilt(command));
    QObject::connect(action, &QAction::triggered, action, [action, perform = std::move(perform)] { perform(action); });
    return action;
}

void MivVcsPanelSupport::finishOperationForPaths(const QStringList& paths, const void* sender)
{
    MivOsxFileDataCache::sharedInstance()->invalidatePaths(paths);
    MivExec::runOnMainThreadAsync([sender] {
        plat::NotificationCenter::defaultCenter().post(QString::fromLatin1(ksFilesTableNeedRefresh), sender);
    });
}
