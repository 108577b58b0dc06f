#include "app/panel/MivFilesViewController.h"

#include "FileData/IMivFileWatcherContextDelegate.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivExec.h"
#include "FileData/MivFileData.h"
#include "app/files-table/MivEditTextField.h"
#include "app/files-table/MivFilesTableView.h"
#include "app/filetools/MivMultiRenameWindowController.h"
#include "app/operations/MivFileManager.h"
#include "app/panel/MivFilesTableDataController.h"
#include "app/thumbnails/MivImageBrowserView.h"
#include "app/window/MivCommandAvailability.h"
#include "platform/ConcurrentQueue.h"
#include "platform/PathString.h"
#include "platform/Qos.h"

#include <QApplication>
#include <QPalette>

// Giving the focused item a new name in the list view: whether a row may be
// edited, what the editor starts with and selects, and the commit, which
// renames on a worker and comes back to the GUI thread.

namespace {

// Whether the folder tells its watchers itself when an item in it was
// renamed (remote kinds do); a local folder's change reaches the panel
// only through its file-system watch, after the watch's latency.
bool folderTellsWatcher(const MivFileDataPtr& folder, const IMivFileWatcherContextDelegate* watcher)
{
    if (!folder)
        return false;
    for (const auto& entry : folder->watchedDelegates()) {
        if (entry.lock().get() == watcher)
            return true;
    }
    return false;
}

} // namespace

bool MivFilesViewController::shouldEditDataAtIndex(int index) const
{
    const MivFileDataPtr item = m_arrayController->dataObjectAtIndex(index);
    return item && !item->isUpFolderData() && item->shouldRename();
}

bool MivFilesViewController::shouldEditTableColumn(MivFilesTableView*, const QString& columnId, int row)
{
    return MivCommandAvailability::isBuilt("renameInPlace") && columnId == QLatin1String("kol_name")
           && shouldEditDataAtIndex(row);
}

QString MivFilesViewController::editValueForRow(int index) const
{
    const MivFileDataPtr item = m_arrayController->dataObjectAtIndex(index);
    if (!item)
        return QString();
    const QString original = item->originalNameForRename();
    return original.isNull() ? plat::PathString::lastPathComponent(item->sourcePath()) : original;
}

void MivFilesViewController::prepareEditor(MivEditTextField* editor, int row)
{
    // The row may be drawn in a mark or rule colour; the edited text is not.
    QPalette palette = editor->palette();
    palette.setColor(QPalette::Text, QApplication::palette().color(QPalette::ButtonText));
    editor->setPalette(palette);
    if (const QString value = editValueForRow(row); !value.isNull())
        editor->setText(value);
    editor->selectAll();
    // The base name is selected: the text up to the dot before the
    // extension, found from the end whatever its case. Where nothing comes
    // before it, the whole text stays selected.
    const MivFileDataPtr item = m_arrayController->dataObjectAtIndex(row);
    const QString extension = item ? item->extension() : QString();
    if (extension.isEmpty())
        return;
    const qsizetype at = editor->text().lastIndexOf(extension, -1, Qt::CaseInsensitive);
    if (at > 1)
        editor->setSelection(0, int(at - 1));
}

void MivFilesViewController::setObjectValue(const QString& value, int row)
{
    const MivFileDataPtr item = m_arrayController->dataObjectAtIndex(row);
    if (value.isNull() || !item)
        return;
    // The editor has ended by now; the rename, its questions and its
    // alerts come after it, and the file system is never touched here.
    plat::ConcurrentQueue::global(plat::Qos::UserInitiated)->async([weak = weak_from_this(), item, value] {
        bool renamed = false;
        try {
            renamed = MivFileManager::renameFile(item, value, true);
        } catch (const std::exception& failure) {
            MivErrorPresenter::presentAsyncError(MivErrorPresenter::makeErrorWithException(failure), false);
        }
        if (renamed) {
            // The names are derived again from the new path.
            item->updateName(QString());
            item->refresh();
            // The listing is sorted again with the renamed row focused, unless
            // the folder has told the panel already.
            if (auto panel = weak.lock(); panel && !folderTellsWatcher(panel->context(), panel->m_watcher.get()))
                panel->refreshWithSelectionOfContext(item);
        }
        MivExec::runOnMainThreadAsync([weak, item, renamed] {
            auto panel = weak.lock();
            if (!panel)
                return;
            if (renamed)
                panel->redisplay();
            emit panel->renameFinished(item, renamed);
        });
    });
}

void MivFilesViewController::editCurrentFileName()
{
    const int row = m_arrayController->selectionIndex();
    if (row >= 0 && m_viewType == kViewTypeThumbnails)
        editThumbnailTitle(row);
    else if (row >= 0)
        filesTable()->editRow(row);
}

void MivFilesViewController::renameSelection()
{
    if (selectedContext().size() > 1)
        multirename();
    else
        editCurrentFileName();
}

void MivFilesViewController::multirename()
{
    const QList<MivFileDataPtr> items = selectedContext();
    if (items.isEmpty() || m_multiRenameController)
        return;
    setRefreshLocked(true);
    // Let go on the GUI thread's loop: the dialog's run may be ending.
    m_multiRenameController.reset(new MivMultiRenameWindowController(items),
                                  [](MivMultiRenameWindowController* dialog) { dialog->deleteLater(); });
    m_multiRenameController->showModalAsync(m_filesTable ? m_filesTable->window() : nullptr,
                                            [weak = weak_from_this()](int) {
                                                const auto panel = weak.lock();
                                                if (!panel)
                                                    return;
                                                panel->m_multiRenameController.reset();
                                                panel->setRefreshLocked(false);
                                                panel->refreshPanel(false);
                                            });
}

void MivFilesViewController::abortEditing()
{
    if (m_imageBrowser)
        m_imageBrowser->abortEditing();
    if (m_filesTable) {
        m_filesTable->abortEditing();
        if (QWidget* window = m_filesTable->window(); window && window->isVisible() && !window->isActiveWindow())
            window->activateWindow();
    }
    requestFocus();
}
