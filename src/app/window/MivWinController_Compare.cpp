#include "app/window/MivWinController.h"

#include "FileData/IMivUrlFile.h"
#include "FileData/MivFileData.h"
#include "app/editor/MivFilesCompareWindowController.h"
#include "app/operations/MivFileManager.h"
#include "app/panel/MivFilesViewController.h"
#include "app/window/MivMainWindow.h"
#include "platform/Path.h"

namespace {

MivFileDataPtr lastSelected(MivFilesViewController* panel)
{
    if (!panel)
        return nullptr;
    const QList<MivFileDataPtr> items = panel->selectedContext();
    return items.isEmpty() ? nullptr : items.last();
}

QUrl fileUrlOf(const MivFileDataPtr& item)
{
    if (const auto* addressed = dynamic_cast<const IMivUrlFile*>(item.get()))
        return addressed->realURL();
    return plat::Path::toFileQUrl(item->realPath());
}

} // namespace

void MivWinController::compareByContent()
{
    if (m_compareWindow)
        return;
    struct Pending
    {
        QUrl left;
        QUrl right;
        int waiting = 2;
    };
    const auto pending = std::make_shared<Pending>();
    QPointer<MivWinController> self(this);
    const auto finishOne = [self, pending] {
        if (--pending->waiting > 0 || !self || self->m_compareWindow)
            return;
        self->m_compareWindow.reset(new MivFilesCompareWindowController(),
                                    [](MivFilesCompareWindowController* window) { window->deleteLater(); });
        self->m_compareWindow->setLeftURL(pending->left);
        self->m_compareWindow->setRightURL(pending->right);
        self->m_compareWindow->showModalAsync(self->m_window.get(), [self](int) {
            if (self)
                self->m_compareWindow.reset();
        });
    };
    // Remote files are copied on a worker; the window opens once both
    // sides are settled.
    const auto settle = [pending, finishOne](const MivFileDataPtr& item, bool left) {
        if (!item || item->isUpFolderData() || item->folder()) {
            finishOne();
            return;
        }
        MivFileManager::localFileFor(item, true, [pending, finishOne, left](const MivFileDataPtr& local) {
            if (local && !local->folder())
                (left ? pending->left : pending->right) = fileUrlOf(local);
            finishOne();
        });
    };
    // Two items marked in the active panel are the pair the user means: the
    // one marked first on the left. Otherwise each side gives its last
    // selected item, the other panel's on the left.
    MivFilesViewController* active = activePanel();
    const QList<MivFileDataPtr> marked = active ? active->resolveSelection() : QList<MivFileDataPtr>();
    if (marked.size() == 2) {
        settle(marked.first(), true);
        settle(marked.last(), false);
        return;
    }
    settle(lastSelected(oppositePanel()), true);
    settle(lastSelected(active), false);
}
