/*
 * Builds the stacked row that holds the path bar and its editor, switches between the two, and
 * turns a clicked segment or a typed path into a folder to show. The handlers read the widgets and
 * the shown context first and copy what they need into an operation; the dispatch queue resolves
 * the item and lists it, and widget changes are posted back to the GUI thread. makePathRow has to
 * run before the rest has an effect, since the other methods return early or answer false while
 * their widgets are missing.
 */
#include "app/panel/MivFilesViewController.h"

#include "FileData/MivErrorPresenter.h"
#include "FileData/MivExec.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "app/files-table/MivFilesTableView.h"
#include "app/pathbar/MivEditPathCombo.h"
#include "app/pathbar/MivPathBar.h"
#include "app/views/MivFileManagerServices.h"
#include "app/settings/MivContextEntry.h"
#include "platform/Log.h"
#include "platform/OperationQueue.h"

#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QStackedWidget>

// The path bar over the table, its editor, and the folders their clicks and
// typing name. Items are made and asked on the panel's dispatch queue; the
// widgets change on the GUI thread.

QWidget* MivFilesViewController::makePathRow(QWidget* parent)
{
    auto* row = new QStackedWidget(parent);
    row->setObjectName(QStringLiteral("pathRow"));
    auto* bar = new MivPathBar(row);
    auto* editor = new MivEditPathCombo(row);
    row->addWidget(bar);
    row->addWidget(editor);
    // The width hint is ignored so that a long path cannot force the panel wider. The fixed height
    // is that of the taller page, so switching pages does not shift what lies below.
    row->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    row->setFixedHeight(std::max(bar->sizeHint().height(), editor->sizeHint().height()));
    m_pathRow = row;
    m_pathBar = bar;
    m_editPathCombo = editor;
    connect(bar, &MivPathBar::segmentClicked, this, &MivFilesViewController::pathControlClick);
    connect(bar, &MivPathBar::editRequested, this, &MivFilesViewController::showEditPathPanel);
    connect(bar, &MivPathBar::segmentDoubleClicked, this, &MivFilesViewController::pathControlDoubleClicked);
    connect(editor, &MivEditPathCombo::openRequested, this, &MivFilesViewController::editPathOpenRequested);
    connect(editor, &MivEditPathCombo::editCancelled, this, &MivFilesViewController::hideEditPathPanel);
    bar->setContext(context());
    row->setHidden(m_pathBarHidden);
    return row;
}

void MivFilesViewController::showHidePathBar(bool hidden)
{
    // The wish is kept even while there is no row: makePathRow applies it on creation, and
    // hideEditPathPanel returns to it after editing.
    m_pathBarHidden = hidden;
    if (m_pathRow)
        m_pathRow->setHidden(hidden);
}

void MivFilesViewController::showEditPathPanel()
{
    if (!m_pathRow)
        return;
    const auto side = entry();
    // The side's own setting for hidden files wins; the panel's is used only where there is no
    // side.
    m_editPathCombo->setShowHidden(side ? side->showHidden() : showHidden());
    m_editPathCombo->setContext(context());
    // A hidden path bar is shown for the time of editing. m_pathBarHidden stays as it was, so
    // hideEditPathPanel can hide the row again.
    m_pathRow->setHidden(false);
    static_cast<QStackedWidget*>(m_pathRow.data())->setCurrentWidget(m_editPathCombo);
    m_editPathCombo->setFocus(Qt::OtherFocusReason);
    m_editPathCombo->lineEdit()->selectAll();
}

// Ends editing both after a cancel and after a typed path was accepted, and gives the keyboard
// back to the table.
void MivFilesViewController::hideEditPathPanel()
{
    if (!m_pathRow)
        return;
    m_editPathCombo->setContext(nullptr);
    static_cast<QStackedWidget*>(m_pathRow.data())->setCurrentWidget(m_pathBar);
    m_pathRow->setHidden(m_pathBarHidden);
    if (m_filesTable)
        m_filesTable->setFocus(Qt::OtherFocusReason);
}

bool MivFilesViewController::isEditingPath() const
{
    return m_pathRow && static_cast<QStackedWidget*>(m_pathRow.data())->currentWidget() == m_editPathCombo.data();
}

// Segments count from the top, and the last one, count - 1, stands for base itself. With 4
// segments, index 1 lies 4 - 1 - 1 = 2 levels above base. An index outside the range, such as -1,
// gives base.
MivFileDataPtr MivFilesViewController::dataForPath(const MivFileDataPtr& base, const QString& folderKey, int index,
                                                   int count)
{
    if (index < 0 || index >= count)
        return base;
    const int levels = count - 1 - index;
    // The chain of parents is tried first. If it ends before the wanted level, the folder is
    // worked out from the text of folderKey instead.
    if (base) {
        MivFileDataPtr reached = base;
        for (int step = 0; reached && step < levels; ++step)
            reached = reached->parent();
        if (reached)
            return reached;
    }
    if (folderKey.isEmpty())
        return nullptr;
    QString key = folderKey;
    for (int step = 0; step < levels; ++step) {
        // Searching from -2 skips a trailing slash, so "/a/b/" becomes "/a" in one step rather
        // than "/a/b". From "/a" the slash is at 0 and the key becomes "/"; a key with no slash
        // left stays as it is.
        const int slash = key.lastIndexOf(QLatin1Char('/'), key.endsWith(QLatin1Char('/')) ? -2 : -1);
        if (slash < 0)
            break;
        key = slash == 0 ? QStringLiteral("/") : key.left(slash);
    }
    // A folder that no longer exists gives way to its nearest existing ancestor; the result is
    // null if there is none.
    return goUpData(MivFileDataManager::makeInstanceForString(key, true));
}

void MivFilesViewController::pathControlClick(int index)
{
    if (!m_pathBar)
        return;
    const int count = int(m_pathBar->segments().size());
    MivFileDataPtr base = m_pathBar->context();
    const MivFileDataPtr shown = context();
    // The bar's own context is preferred because its segments were counted just above; the shown
    // folder stands in when the bar has none.
    if (!base)
        base = shown;
    const QString key = shown ? shown->savingKey() : QString();
    m_dispatchQueue->addOperationWithBlock([weak = weak_from_this(), base, key, index, count] {
        const MivFileDataPtr target = dataForPath(base, key, index, count);
        auto panel = weak.lock();
        if (!panel || !target)
            return;
        panel->populateTableData(target);
        // The selection handler works with widgets, so it is posted from the queue to the GUI
        // thread. The panel or its table may be gone by then, hence the second check.
        MivExec::runAsyncOnMainThread([weak] {
            if (auto still = weak.lock(); still && still->m_filesTable)
                still->tableViewSelectionDidChange(still->m_filesTable);
        });
    });
}

void MivFilesViewController::pathControlDoubleClicked(int index)
{
    if (!m_pathBar)
        return;
    const int count = int(m_pathBar->segments().size());
    MivFileDataPtr base = m_pathBar->context();
    const MivFileDataPtr shown = context();
    if (!base)
        base = shown;
    const QString key = shown ? shown->savingKey() : QString();
    // The panel is not captured: revealing needs only the item, so it goes ahead even if the panel
    // closes meanwhile.
    m_dispatchQueue->addOperationWithBlock([base, key, index, count] {
        if (const MivFileDataPtr target = dataForPath(base, key, index, count))
            MivExec::runAsyncOnMainThread([target] { MivFileManagerServices::revealDataFileInFileManager(target); });
    });
}

bool MivFilesViewController::shouldPathControlBeActive() const
{
    // Both tests are needed, because a window remembers its focus widget while another window is
    // active.
    return m_filesTable && m_filesTable->window()->isActiveWindow()
        && m_filesTable->window()->focusWidget() == m_filesTable.data();
}

void MivFilesViewController::redisplayPathBar()
{
    if (m_pathBar)
        m_pathBar->setActive(shouldPathControlBeActive());
}

// Gives the item for a path, or null if it is missing, unreadable or fails to be made.
// presentError decides only whether the user is told; the reason stays "It does not exist." unless
// the permission check below replaces it.
MivFileDataPtr MivFilesViewController::openableItem(const QString& path, bool presentError)
{
    MivFileDataPtr item;
    QString reason = tr("It does not exist.");
    try {
        item = path.isEmpty() ? nullptr : MivFileDataManager::makeInstanceForString(path, true);
        if (item && !item->exists())
            item = nullptr;
        if (item && item->isLocalFile() && item->folder()) {
            // A folder that cannot be listed would open as an empty panel.
            const QFileInfo info(item->pathKey());
            // On Unix, listing a folder's names takes the read permission and reaching its entries
            // takes the execute permission, so both are required.
            if (!info.isReadable() || !info.isExecutable()) {
                item = nullptr;
                reason = tr("It cannot be read.");
            }
        }
    } catch (const std::exception& e) {
        MIV_LOG_INFO(QStringLiteral("Opening a typed path: %1").arg(QString::fromUtf8(e.what())));
        item = nullptr;
    }
    if (!item && presentError) {
        MivExec::runAsyncOnMainThread([path, reason] {
            MivErrorPresenter::presentErrorWithCode(-12, tr("The folder \"%1\" cannot be opened.").arg(path), reason);
        });
    }
    return item;
}

void MivFilesViewController::editPathOpenRequested(const QString& text)
{
    const QString typed = text.trimmed();
    if (typed.isEmpty())
        return;
    const MivFileDataPtr shown = context();
    m_dispatchQueue->addOperationWithBlock([weak = weak_from_this(), typed, shown] {
        // A missing path leaves the editor open on the typed text to mend.
        const MivFileDataPtr item = openableItem(typed, true);
        auto panel = weak.lock();
        if (!panel || !item)
            return;
        MivExec::runAsyncOnMainThread([weak] {
            if (auto still = weak.lock())
                still->hideEditPathPanel();
        });
        // Typing the folder already shown only closes the editor; it is not listed again.
        if (shown && item->isEqual(shown.get()))
            return;
        if (item->folder())
            panel->populateTableData(item);
        else
            panel->populateTableData(item->parent(), MivSelectTarget(item));
    });
}
