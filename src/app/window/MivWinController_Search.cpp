#include "app/window/MivWinController.h"

#include "FileData/Extensions/UrlParameters.h"
#include "FileData/IMivCopyFile.h"
#include "FileData/IMivUrlFile.h"
#include "FileData/Local/MivSearchResultData.h"
#include "FileData/MivExec.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "app/panel/MivFilesViewController.h"
#include "app/search/MivSearchWindowController.h"
#include "app/tabs/MivFilesTabViewController.h"
#include "app/window/MivMainWindow.h"
#include "platform/Log.h"

namespace {

constexpr int kUtf8Encoding = 4;

// The folder a found file is shown in, made on a worker: a server's folder
// may have to be asked for.
MivFileDataPtr folderForUrl(const QUrl& url)
{
    if (MivFileDataPtr folder = MivFileDataManager::makeInstanceForURL(url, true))
        return folder;
    return MivFileDataManager::makeInstanceForString(url.toString(QUrl::FullyEncoded), true);
}

} // namespace

std::optional<QUrl> MivWinController::searchStartFor(const MivFileDataPtr& folder)
{
    // Only folders whose files can be read are searched.
    if (!folder || !dynamic_cast<const IMivCopyFile*>(folder.get()))
        return std::nullopt;
    if (const auto* addressed = dynamic_cast<const IMivUrlFile*>(folder.get()))
        return addressed->realURL();
    const QUrl url(UrlParameters::escapePath(folder->savingKey(), kUtf8Encoding));
    return url.isValid() && !url.isEmpty() ? std::optional<QUrl>(url) : std::nullopt;
}

void MivWinController::searchFiles()
{
    MivFilesViewController* panel = activePanel();
    const MivFileDataPtr folder = resolvedActiveContext();
    const std::optional<QUrl> start = searchStartFor(folder);
    if (m_searchWindow || !panel || !start)
        return;
    m_searchWindow.reset(new MivSearchWindowController(),
                         [](MivSearchWindowController* dialog) { dialog->deleteLater(); });
    m_searchWindow->setContext(*start);
    if (!folder->isLocalFile())
        m_searchWindow->setStartItem(folder);
    QPointer<MivWinController> self(this);
    QPointer<MivFilesTabViewController> side(activeTabPanel());
    const std::weak_ptr<MivFilesViewController> weakPanel = panel->weak_from_this();
    const QUrl given = *start;
    m_searchWindow->showModalSheetForWindow(window(), [self, side, weakPanel, given](int response) {
        if (!self || !self->m_searchWindow)
            return;
        // Let go once this answer is read; the dialog goes on the loop.
        const std::shared_ptr<MivSearchWindowController> dialog = std::move(self->m_searchWindow);
        if (response != MivModalWindowController::kResponseStop || !side)
            return;
        const QString selected = dialog->selected();
        const QUrl context = dialog->context();
        if (!selected.isEmpty() && context.isValid()) {
            self->showFoundFile(side, weakPanel, context == given ? QUrl() : context, dialog->selectedFolder(),
                                selected);
        } else if (const auto& paths = dialog->paths()) {
            const auto results = MivFileData::makeItem<MivSearchResultData>();
            results->loadElements(*paths);
            side->openTabForData(results, QString(), -1, false, {});
        }
    });
}

void MivWinController::showFoundFile(const QPointer<MivFilesTabViewController>& side,
                                     const std::weak_ptr<MivFilesViewController>& weakPanel, const QUrl& folderUrl,
                                     const MivFileDataPtr& folderItem, const QString& selected)
{
    const auto show = [side, weakPanel, selected](const MivFileDataPtr& folder) {
        const auto panel = weakPanel.lock();
        if (!side || !folder)
            return;
        // A server's folder is listed in the panel that holds its connection.
        if (!folder->isLocalFile() && panel && !panel->closed()) {
            panel->populateTableData(folder, MivSelectTarget(selected));
            side->requestFocusToActivePanel();
        } else if (side->changeFilesPanelForData(folder, selected, std::nullopt)) {
            side->requestFocusToActivePanel();
        }
    };
    // The start folder itself: the panel shows it already.
    if (folderUrl.isEmpty()) {
        const auto panel = weakPanel.lock();
        show(panel ? panel->context() : nullptr);
        return;
    }
    // A server's folder made again from its address would lack what the
    // connection knows (a key file): the one the search listed is shown.
    if (folderItem) {
        show(folderItem);
        return;
    }
    MivExec::addOperationWithBlock(
        [show, folderUrl] {
            const MivFileDataPtr folder = folderForUrl(folderUrl);
            if (!folder)
                MIV_LOG_WARN(QStringLiteral("The folder of a found file cannot be opened: %1")
                                 .arg(folderUrl.toString(QUrl::RemovePassword)));
            MivExec::runAsyncOnMainThread([show, folder] { show(folder); });
        },
        MivExec::sharedOperationQueue());
}
