/*
 * Carries column changes from a list view to its panel and to the notification bus. Moves and
 * resizes share one posting method, the header's menu hides and shows columns, and a sort change
 * updates the sort marks and may refresh the listing. Notifications carry the host's tab container
 * as their object and are not posted without one.
 */
#include "app/files-table/MivFilesTableColumnsHandler.h"

#include "FileData/MivFileData.h"
#include "app/files-table/IMivFilesTableColumnsHost.h"
#include "app/files-table/MivFilesTableHeaderView.h"
#include "app/files-table/MivFilesTableView.h"
#include "app/files-table/MivSmallMenuItem.h"
#include "app/panel/MivFilesTableDataController.h"
#include "platform/NotificationBus.h"

#include <QMenu>

const QString MivFilesTableColumnsHandler::kColumnMovedNotification = QStringLiteral("FilesTableColumnMoved");
const QString MivFilesTableColumnsHandler::kColumnResizedNotification = QStringLiteral("FilesTableColumnResized");
const QString MivFilesTableColumnsHandler::kColumnHiddenNotification = QStringLiteral("FilesTableColumnHidden");
const QString MivFilesTableColumnsHandler::kSortChangedNotification = QStringLiteral("FilesTableSortChangedNotification");

// The view is the QObject parent, so the handler is destroyed along with it.
MivFilesTableColumnsHandler::MivFilesTableColumnsHandler(MivFilesTableView* view, IMivFilesTableColumnsHost* host)
    : QObject(view), m_view(view), m_host(host)
{
    view->filesHeader()->setDelegate(this);
    connect(view, &MivFilesTableView::columnMoved, this, [this] { postColumnNotification(kColumnMovedNotification); });
    connect(view, &MivFilesTableView::columnResized, this,
            [this] { postColumnNotification(kColumnResizedNotification); });
    connect(view, &MivFilesTableView::sortCriteriaChanged, this, &MivFilesTableColumnsHandler::sortCriteriaDidChange);
}

void MivFilesTableColumnsHandler::postColumnNotification(const QString& name)
{
    if (!m_host)
        return;
    // The user's own change: the next tables start from it.
    if (!m_host->inSynchronization())
        m_view->rememberColumnLayout();
    // Only the notification needs a container; the layout above is remembered without one.
    const void* container = m_host->tabContainer();
    if (container && !m_host->inSynchronization())
        plat::NotificationBus::defaultBus().post(name, container);
}

void MivFilesTableColumnsHandler::tabHeaderView(MivFilesTableHeaderView* header, QMenu* menu, QContextMenuEvent*)
{
    if (!m_host)
        return;
    // Goes by visual position, so the menu lists the columns in their order on screen, hidden ones
    // included.
    for (int visual = 0; visual < header->count(); ++visual) {
        const int column = header->logicalIndex(visual);
        const QString title = m_view->columnTitle(column).trimmed();
        // Columns titled "_…" are not the user's to hide.
        if (title.startsWith(QLatin1Char('_')))
            continue;
        auto* item = new MivSmallMenuItem(title, menu);
        // The click handler finds the column again by this identifier.
        item->setData(m_view->identifierForColumn(column));
        item->setChecked(!header->isSectionHidden(column));
        connect(item, &QAction::triggered, this, [this, item] { headerMenuClicked(item); });
        menu->addAction(item);
    }
}

void MivFilesTableColumnsHandler::headerMenuClicked(QAction* item)
{
    if (!m_host)
        return;
    const QString identifier = item->data().toString();
    const int column = m_view->columnForIdentifier(identifier);
    if (column < 0)
        return;
    // This is the new state, the reverse of the view's present one: a visible column gives true.
    // The item's own check mark is not consulted.
    const bool hidden = !m_view->isColumnHidden(column);
    m_view->setColumnHidden(column, hidden);
    if (identifier == QLatin1String("kol_ext"))
        m_host->updateColumnBindings();
    // Called after the view has changed, so the host can already see the new visibility.
    m_host->resolveHiddenColumnsForLoading();
    m_view->rememberColumnLayout();
    const void* container = m_host->tabContainer();
    if (!container)
        return;
    // A column shown again has no lazy values loaded yet.
    if (!hidden)
        m_host->reloadPanel();
    // Posted after the reload call, and, unlike the other notifications here, also during
    // synchronization.
    plat::NotificationBus::defaultBus().post(kColumnHiddenNotification, container);
}

void MivFilesTableColumnsHandler::sortCriteriaDidChange(const QList<plat::SortCriterion>& oldDescriptors)
{
    if (!m_host)
        return;
    const std::optional<plat::SortCriterion> now = m_view->sortData();
    // Only the first old criterion is compared with the present one.
    const std::optional<plat::SortCriterion> old =
        oldDescriptors.isEmpty() ? std::nullopt : std::optional(oldDescriptors.first());
    if (now && old && *now == *old)
        return;
    if (m_host->isActivePanel())
        m_host->sortCriterionUpdated(now);
    // A widget without a parent is its own window(), so such a view counts only while it is
    // visible.
    const bool inWindow = m_view->window() != m_view || m_view->isVisible();
    // Only a new key can need other values. Turning the same key from ascending to descending
    // skips this block but is still posted below.
    if (now && inWindow && !(old && old->key == now->key)) {
        // The first item after the parent-folder row tells whether the
        // listing has the new key's values.
        MivFilesTableDataController* controller = m_view->dataController();
        const MivFileDataPtr item = controller ? controller->dataObjectAtIndex(1) : nullptr;
        if (item && item->refreshForSortCriterion(now))
            m_host->refreshPanel();
    }
    // Synchronization holds back the notification alone; the sort marks and the refresh above have
    // already been dealt with.
    const void* container = m_host->tabContainer();
    if (!m_host->inSynchronization() && container && now && inWindow)
        plat::NotificationBus::defaultBus().post(kSortChangedNotification, container);
}
