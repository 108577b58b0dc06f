#include "app/operations/MivAsyncProgressViewController.h"

#include "FileData/MivExec.h"
#include "app/operations/MivFileOperationData.h"
#include "app/operations/MivFileOperationTableView.h"
#include "app/operations/MivFileOperationViewData.h"
#include "app/settings/MivContext.h"
#include "platform/Log.h"
#include "platform/OperationQueue.h"
#include "platform/TaskGuard.h"

#include <QCursor>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace {

QString describe(const QObject* object)
{
    return object ? QStringLiteral("%1(0x%2)")
                        .arg(QString::fromLatin1(object->metaObject()->className()))
                        .arg(reinterpret_cast<quintptr>(object), 0, 16)
                  : QStringLiteral("(null)");
}

// A window whose content is the list, edge to edge.
QWidget* makeHost(Qt::WindowFlags flags, const char* name)
{
    auto* host = new QWidget(nullptr, flags);
    host->setObjectName(QString::fromLatin1(name));
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return host;
}

} // namespace

// --- Installation ---

MivAsyncProgressViewController::Installation::Installation()
{
    // The settings call the factory on the GUI thread, once per context.
    MivContext::setProgressPopoverFactory([this]() -> QObject* {
        if (!m_list)
            m_list = std::make_unique<MivAsyncProgressViewController>();
        return m_list.get();
    });
}

MivAsyncProgressViewController::Installation::~Installation()
{
    MivContext::setProgressPopoverFactory(nullptr);
    m_list.reset();
}

// --- The list ---

MivAsyncProgressViewController::MivAsyncProgressViewController(QObject* parent) : QObject(parent)
{
    setObjectName(QStringLiteral("MivAsyncProgressViewController"));
}

MivAsyncProgressViewController::~MivAsyncProgressViewController()
{
    // The cells' buttons talk to this object: they go while it is whole.
    m_popover.reset();
    m_panel.reset();
}

void MivAsyncProgressViewController::createViewForOperation(const std::shared_ptr<MivFileOperationData>& record)
{
    if (!record)
        return;
    const auto row = MivFileOperationViewData::initWithOwner(this);
    row->setData(record);
    record->setViewContext(row);
    row->openView();
}

void MivAsyncProgressViewController::addOperation(const std::shared_ptr<MivFileOperationViewData>& row)
{
    if (!row)
        return;
    m_dataArray.append(row);
    if (m_tableView) {
        reloadTable();
        updateSize();
    }
}

void MivAsyncProgressViewController::removeOperation(const std::shared_ptr<MivFileOperationViewData>& row)
{
    if (!m_dataArray.removeOne(row))
        return;
    if (m_tableView) {
        reloadTable();
        updateSize();
    }
}

void MivAsyncProgressViewController::reloadTable()
{
    // Cells are kept and refilled: a cell shows whichever row is at its
    // index. Rows that go take their cells with them later (the table
    // deletes removed cells on a later turn), so a button may end its own
    // row from its click.
    QTableWidget* table = m_tableView;
    const int rows = int(m_dataArray.size());
    table->setRowCount(rows);
    for (int i = 0; i < rows; ++i) {
        auto* cell = cellForRow(i);
        if (!cell) {
            cell = new MivFileOperationTableView();
            connect(cell, &MivFileOperationTableView::cancelRequested, this, &MivAsyncProgressViewController::doCancel);
            connect(cell, &MivFileOperationTableView::resumeRequested, this, &MivAsyncProgressViewController::doResume);
            table->setCellWidget(i, 0, cell);
        }
        table->setRowHeight(i, kRowHeight);
        m_dataArray.at(i)->processView(cell);
    }
}

MivFileOperationTableView* MivAsyncProgressViewController::cellForRow(int row) const
{
    if (!m_tableView || row < 0 || row >= m_tableView->rowCount())
        return nullptr;
    return qobject_cast<MivFileOperationTableView*>(m_tableView->cellWidget(row, 0));
}

int MivAsyncProgressViewController::rowForView(const QWidget* view) const
{
    const QWidget* cell = view;
    while (cell && !qobject_cast<const MivFileOperationTableView*>(cell))
        cell = cell->parentWidget();
    if (!cell || !m_tableView)
        return -1;
    for (int i = 0; i < m_tableView->rowCount(); ++i) {
        if (m_tableView->cellWidget(i, 0) == cell)
            return i;
    }
    return -1;
}

void MivAsyncProgressViewController::placeTable(QWidget* host)
{
    if (!m_tableView) {
        auto* table = new QTableWidget(0, 1, host);
        table->setObjectName(QStringLiteral("tableView"));
        table->horizontalHeader()->hide();
        table->verticalHeader()->hide();
        // The one column takes the table's whole width.
        table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
        table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        table->verticalHeader()->setDefaultSectionSize(kRowHeight);
        table->setShowGrid(false);
        table->setFrameShape(QFrame::NoFrame);
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        table->setSelectionMode(QAbstractItemView::SingleSelection);
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        connect(table, &QTableWidget::itemSelectionChanged, this,
                [] { MIV_LOG_DEBUG(QStringLiteral("Operations list selection changed")); });
        m_tableView = table;
        reloadTable();
    }
    if (host->layout()->indexOf(m_tableView) < 0) {
        // Moving to another window hides a widget; it shows with its host.
        host->layout()->addWidget(m_tableView);
        m_tableView->show();
    }
}

int MivAsyncProgressViewController::heightForRows(int rows)
{
    return std::clamp(rows * kRowHeight, kRowHeight, kMaxHeight);
}

void MivAsyncProgressViewController::updateSize()
{
    const int height = heightForRows(m_tableView ? m_tableView->rowCount() : 0);
    if (m_popover)
        m_popover->setFixedSize(kWidth, height);
    if (m_panel) {
        // Qt keeps a window's top edge when it changes height.
        m_panel->setMinimumSize(kWidth, height);
        m_panel->setMaximumSize(kMaxPanelWidth, height);
        m_panel->resize(std::clamp(m_panel->width(), kWidth, kMaxPanelWidth), height);
    }
}

QWidget* MivAsyncProgressViewController::makePopover()
{
    // A popup closes when the user clicks elsewhere.
    m_popover.reset(makeHost(Qt::Popup, "popover"));
    return m_popover.get();
}

QWidget* MivAsyncProgressViewController::makePanel()
{
    m_panel.reset(makeHost(Qt::Tool | Qt::WindowStaysOnTopHint, "panel"));
    m_panel->setWindowTitle(tr("Background Operations"));
    m_panel->resize(100, 100);
    return m_panel.get();
}

QWidget* MivAsyncProgressViewController::showPanel()
{
    const bool made = !m_panel;
    if (made)
        makePanel();
    placeTable(m_panel.get());
    if (m_popover) {
        // The table has left it; it is made again when next needed.
        m_popover->hide();
        m_popover.release()->deleteLater();
    }
    updateSize();
    if (made) {
        m_panel->resize(m_panel->minimumSize());
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = m_panel->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            m_panel->move(frame.topLeft());
        }
    }
    m_panel->show();
    m_panel->raise();
    m_panel->activateWindow();
    return m_panel.get();
}

void MivAsyncProgressViewController::showPopup(QWidget* view)
{
    if (m_panel && m_panel->isVisible())
        m_panel->hide();
    if (!m_popover)
        makePopover();
    placeTable(m_popover.get());
    updateSize();
    // Under the view, centred on it.
    QPoint at = QCursor::pos();
    if (view)
        at = view->mapToGlobal(QPoint(view->width() / 2, view->height()));
    m_popover->move(at.x() - m_popover->width() / 2, at.y());
    m_popover->show();
}

void MivAsyncProgressViewController::doCancel(QWidget* sender)
{
    MIV_LOG_DEBUG(QStringLiteral("doCancel: %1").arg(describe(sender)));
    const int index = rowForView(sender);
    MIV_LOG_DEBUG(QStringLiteral("Row index: %1").arg(index));
    if (index < 0 || index >= m_dataArray.size())
        return;
    const auto row = m_dataArray.at(index);
    // The row goes however the cancel ends: stopped, thrown, or dropped by
    // a queue that quits.
    MivExec::addOperationWithBlock(plat::detail::withCompletion([row] { row->cancel(); }, [row] { row->closeView(); }),
                                   MivExec::sharedOperationQueue());
}

void MivAsyncProgressViewController::doResume(QWidget* sender)
{
    MIV_LOG_DEBUG(QStringLiteral("doResume: %1").arg(describe(sender)));
    const int index = rowForView(sender);
    MIV_LOG_DEBUG(QStringLiteral("Row index: %1").arg(index));
    if (index < 0 || index >= m_dataArray.size())
        return;
    // Held: resuming may end the operation, and with it the row.
    const auto row = m_dataArray.at(index);
    row->resume();
}
