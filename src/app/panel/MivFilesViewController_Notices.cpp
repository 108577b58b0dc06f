#include "app/panel/MivFilesViewController.h"

#include "FileData/MivExec.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "app/panel/IMivFilesTabContainer.h"
#include "app/panel/MivFilesDataLoader.h"
#include "app/panel/MivFilesTableDataController.h"
#include "platform/OperationQueue.h"

// Notices arrive on the watchers' threads; what the panel shows is decided
// on the GUI thread, and items are read again on a worker.

bool MivFilesViewController::shownInSide() const
{
    const auto container = sideContainer();
    return !container || container->isPanelShown(this);
}

bool MivFilesViewController::acceptsChangeNotice()
{
    if (closed())
        return false;
    if (shownInSide())
        return true;
    m_staleContent.store(true);
    return false;
}

void MivFilesViewController::processContentChange(const QList<MivFileDataPtr>& changed)
{
    MivExec::runAsyncOnMainThread([weak = weak_from_this(), changed] {
        auto panel = weak.lock();
        if (!panel || !panel->acceptsChangeNotice())
            return;
        // A generic notice names nothing: files other programs added or
        // removed show only in a new listing, which keeps focus and marks.
        const MivFileDataPtr listed = changed.size() == 1 ? panel->fileDataForContext(changed.first()) : nullptr;
        if (!listed) {
            panel->refreshPanel();
            return;
        }
        // Reading the item's attributes may touch the disk or a server.
        panel->m_rowDataLoadingQueue->addOperationWithBlock([weak, listed] {
            listed->refresh();
            const bool stillThere = listed->exists();
            // The refresh forgot what the row's lazy load gave it (label,
            // tags, the rule colour, a changed entry's icon with its
            // version-control badge); loaded again here, the row never
            // shows the item without them until the next listing.
            if (stillThere) {
                listed->setLoaded(false);
                if (const auto panel = weak.lock(); panel && !panel->closed())
                    MivFilesDataLoader::lazyUpdateData(listed, -1, *panel);
            }
            MivExec::runAsyncOnMainThread([weak, listed, stillThere] {
                auto panel = weak.lock();
                if (!panel || panel->closed())
                    return;
                if (!stillThere) {
                    panel->refreshPanel();
                    return;
                }
                // Its size or dates may have changed: its row moves to its
                // place in the order now, and the footer counts it anew.
                panel->arrayController()->rearrangeChangedObjects();
                panel->recountMark(listed);
                panel->refreshTotals();
                panel->updateShortFileInfo();
                panel->redisplay();
            });
        });
    });
}

void MivFilesViewController::processRefreshWithSelection(const MivFileDataPtr& select)
{
    MivExec::runAsyncOnMainThread([weak = weak_from_this(), select] {
        auto panel = weak.lock();
        if (!panel || !panel->acceptsChangeNotice())
            return;
        if (select)
            panel->refreshWithSelectionOfContext(select);
        else
            panel->refreshPanel();
    });
}

void MivFilesViewController::dnsSdDataChanged()
{
    const MivFileDataPtr shown = context();
    if (shown && shown->pathKey() == QLatin1String(ksMivDnsSdDataName))
        processRefreshWithSelection(nullptr);
}
