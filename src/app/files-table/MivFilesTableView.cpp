/*
 * Table view of a file list with one highlighted row, whose index the controller holds. Clicks and
 * keys change that index, and the controller's signal brings it back through
 * syncSelectionFromController(); m_syncingSelection keeps the two from answering each other.
 * Painting goes in layers: stripes, row marks, cells, drop highlight. Marking, clipboard and open
 * commands go to the data source. One timer serves click-to-rename, both for the pause after a
 * focus change and for the delayed start, and finishEditing() is where the inline editor ends.
 */
#include "app/files-table/MivFilesTableView.h"
#include "FileData/MivExec.h"
#include "app/dragdrop/MivItemViewDragDrop.h"
#include "app/files-table/IMivFilesTableViewDelegate.h"
#include "app/files-table/MivDateCellDelegate.h"
#include "app/files-table/MivEditTextField.h"
#include "app/files-table/MivFilesTableHeaderView.h"
#include "app/files-table/MivNameCellDelegate.h"
#include "app/files-table/MivPermsCellDelegate.h"
#include "app/files-table/MivSizeCellDelegate.h"
#include "app/files-table/MivTextCellDelegate.h"
#include "app/files-table/MivViewInputEvents.h"
#include "app/panel/IFilesViewDataSource.h"
#include "app/panel/MivFilesTableControlKeys.h"
#include "app/panel/MivFilesTableDataController.h"
#include "app/settings/MivContext.h"
#include "platform/NotificationBus.h"

#include <QApplication>
#include <QCursor>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScopedValueRollback>
#include <QStyleOptionViewItem>

#include <algorithm>
#include <cmath>

using namespace std::chrono_literals;

namespace {

const QString kNameColumn = QStringLiteral("kol_name");

} // namespace

using MivViewInputEvents::isModifierKey;
using MivViewInputEvents::withoutModifiers;

MivFilesTableView::MivFilesTableView(QWidget* parent)
    : QTableView(parent), m_header(new MivFilesTableHeaderView(this)), m_columns(MivFilesTableColumn::defaultColumns())
{
    setHorizontalHeader(m_header);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // Qt's selection holds just the highlighted row; marking several items is left to the data
    // source, as selectAll() shows.
    setSelectionMode(QAbstractItemView::SingleSelection);
    // No trigger opens Qt's own cell editor; renaming goes through editRow(), which places its own
    // field.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // With this on, Qt would sort the model at a header click; here the click goes to
    // headerClicked() alone.
    setSortingEnabled(false);
    setWordWrap(false);
    setTabKeyNavigation(false);
    setAlternatingRowColors(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFocusPolicy(Qt::StrongFocus);
    // Fixed rows of one height: a reset of 100,000 rows measures nothing.
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(1);
    // The view paints its whole background (the stripes) itself.
    viewport()->setAutoFillBackground(false);
    // Starting colour for paintStripes(), which has to fill the whole clip because the viewport no
    // longer erases itself.
    m_standardBackground = palette().color(QPalette::Base);
    // Drags start and drops land through the panel (the drag delegate),
    // not through the model: Qt's own item dragging stays off.
    m_dragDrop = std::make_unique<MivItemViewDragDrop>(
        this, this,
        MivItemViewDragDrop::Hooks{[this] { return dynamic_cast<IMivFilesTableDragDelegate*>(m_delegate); },
                                   [this](const QPoint& point) { return dropAt(point); },
                                   [this](const IMivFilesTableDragDelegate::Drop& drop) {
                                       return QRect(0, rowViewportPosition(drop.row), viewport()->width(),
                                                    rowHeight(drop.row));
                                   }});
    setDragEnabled(false);
    setDropIndicatorShown(false);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);

    // setItemDelegateForColumn() takes no ownership, so each delegate is a child of the view and
    // goes with it. The index is the logical column, which stays the same when the user moves
    // sections.
    for (qsizetype i = 0; i < m_columns.size(); ++i) {
        MivTextCellDelegate* cell = nullptr;
        switch (m_columns.at(i).cellKind) {
        case MivFilesTableColumn::CellKind::Name: cell = new MivNameCellDelegate(this); break;
        case MivFilesTableColumn::CellKind::Size: cell = new MivSizeCellDelegate(this); break;
        case MivFilesTableColumn::CellKind::Date: cell = new MivDateCellDelegate(this); break;
        case MivFilesTableColumn::CellKind::Perms: cell = new MivPermsCellDelegate(this); break;
        case MivFilesTableColumn::CellKind::Text: cell = new MivTextCellDelegate(this); break;
        }
        setItemDelegateForColumn(int(i), cell);
    }

    connect(m_header, &QHeaderView::sectionClicked, this, &MivFilesTableView::headerClicked);
    connect(m_header, &QHeaderView::sectionMoved, this, [this] { Q_EMIT columnMoved(); });
    connect(m_header, &QHeaderView::sectionResized, this, [this](int logical, int oldSize, int newSize) {
        // A hidden section reports 0; its width is the one it had shown.
        // Hiding and showing are no change of width.
        if (logical < 0 || logical >= m_columns.size() || m_header->isSectionHidden(logical) || newSize == 0
            || oldSize == 0)
            return;
        // installColumns() reads this width back when a controller is set.
        m_columns[logical].width = newSize;
        // A width the user gave the column is the one to come back to.
        if (!m_followingPanelWidth && m_columns.at(logical).identifier == QLatin1String("kol_name"))
            m_nameColumnShortfall = 0;
        Q_EMIT columnResized();
    });

    updatePreferences();
    updateFontPreferences();
}

// Defined here, where MivItemViewDragDrop is a complete type, as m_dragDrop needs to delete it.
MivFilesTableView::~MivFilesTableView() = default;

// --- Model and highlight ---

void MivFilesTableView::setDataController(MivFilesTableDataController* controller)
{
    // Otherwise the old controller would go on moving the highlight of a view that no longer shows
    // it.
    if (m_controller)
        disconnect(m_controller, nullptr, this, nullptr);
    m_controller = controller;
    setModel(controller);
    if (!controller)
        return;
    // Sections exist only once setModel() has brought in the model's columns, so titles, widths
    // and hidden flags are applied after it.
    installColumns();
    connect(controller, &MivFilesTableDataController::selectionIndexChanged, this,
            &MivFilesTableView::syncSelectionFromController);
    // A reset empties the selection model, so the highlight is put back from the controller's
    // index. The view's own reset handler was connected by setModel() and therefore runs first.
    connect(controller, &QAbstractItemModel::modelReset, this,
            [this] { syncSelectionFromController(m_controller->selectionIndex()); });
    // setModel() installs a new selection model, so this connection has to be made after it and
    // again for each controller.
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, &MivFilesTableView::selectionRowChanged);
    m_sortCriteria = controller->sortCriteria();
    m_sortData = m_sortCriteria.isEmpty() ? std::nullopt : std::optional(m_sortCriteria.first());
    // The arrow follows the first criterion alone. Without one the column is -1, and the header
    // shows no arrow.
    const int sortColumn = m_sortData ? columnForSortKey(m_sortData->key) : -1;
    m_header->setSortIndicator(sortColumn, m_sortData && !m_sortData->ascending ? Qt::DescendingOrder : Qt::AscendingOrder);
    syncSelectionFromController(controller->selectionIndex());
}

void MivFilesTableView::installColumns()
{
    for (qsizetype i = 0; i < m_columns.size(); ++i) {
        const MivFilesTableColumn& column = m_columns.at(i);
        m_header->setSectionTitle(int(i), column.title);
        // Sections take whole pixels, so a width of 120.6 becomes 121.
        m_header->resizeSection(int(i), int(std::lround(column.width)));
        m_header->setSectionHidden(int(i), column.hidden);
    }
    updateColumnBindings(m_controller);
    applyRememberedColumnLayout();
}

void MivFilesTableView::selectionRowChanged(const QModelIndex& current)
{
    // A change made by syncSelectionFromController() came from the controller and is not sent
    // back. Moves made in the view, by a click or an arrow key, do go on, and a lost current row
    // is passed as -1.
    if (m_syncingSelection || !m_controller)
        return;
    m_controller->setSelectionIndex(current.isValid() ? current.row() : -1);
}

void MivFilesTableView::syncSelectionFromController(int row)
{
    if (!m_controller)
        return;
    {
        // The flag covers the selection change alone. The delegate is called after it has its old
        // value back, so a highlight moved from there still reaches the controller.
        const QScopedValueRollback guard(m_syncingSelection, true);
        if (row < 0) {
            // clear() drops the current index as well as the selection; clearSelection() would
            // leave a current row behind.
            selectionModel()->clear();
        } else {
            // The leftmost column in screen order. logicalIndex() gives -1 while there are no
            // sections, which becomes 0 here.
            const int column = qMax(0, m_header->logicalIndex(0));
            selectionModel()->setCurrentIndex(m_controller->index(row, column),
                                              QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        }
    }
    // Row marks span the full row and depend on the highlight, so the whole viewport is redrawn
    // and not just the cells Qt sees as changed.
    viewport()->update();
    if (m_delegate)
        m_delegate->tableViewSelectionDidChange(this);
}

int MivFilesTableView::selectedRow() const
{
    return m_controller ? m_controller->selectionIndex() : -1;
}

void MivFilesTableView::selectRowIndexes(int row)
{
    // Only the controller's index is set; the view follows when selectionIndexChanged arrives. The
    // controller is looked up when the task runs, so it is tested inside it.
    MivExec::runOnMainThread([this, row] {
        if (m_controller)
            m_controller->setSelectionIndex(row);
    });
}

bool MivFilesTableView::isRowNotHighlighted(int row) const
{
    // With the highlight switched off each row counts as not highlighted, the selected one
    // included, and so gets its full label band in paintRowMarks().
    return m_highlightStyle == kHighlightNone || row != selectedRow();
}

void MivFilesTableView::gotoElement(int index)
{
    const int rows = m_controller ? m_controller->rowCount() : 0;
    // An empty table has no row to move to.
    if (rows == 0)
        return;
    // A target out of range lands on the nearest end: with 10 rows, 12 becomes 9 and -3 becomes 0.
    // Callers can therefore add offsets unchecked.
    if (index >= rows)
        index = rows - 1;
    if (index < 1)
        index = 0;
    selectRowIndexes(index);
    scrollTo(m_controller->index(index, qMax(0, m_header->logicalIndex(0))));
}

void MivFilesTableView::gotoRowByOffset(int offset)
{
    // Without a highlight selectedRow() is -1: an offset of 1 leads to row 0, and an offset of -1
    // gives -2, which is clamped to row 0 as well.
    gotoElement(selectedRow() + offset);
}

int MivFilesTableView::pageSize() const
{
    const int rowHeight = verticalHeader()->defaultSectionSize();
    // Counts whole rows: 410 pixels at 20 a row make 20. A row height of 0 gives 0 instead of a
    // division by zero.
    return rowHeight > 0 ? viewport()->height() / rowHeight : 0;
}

void MivFilesTableView::pageMove(int direction)
{
    // One row less than a page, so that a row of the old page stays in view, with 5 as the least
    // step: a page of 20 moves 19, one of 7 moves 6, one of 4 moves 5. The sign of direction
    // decides up or down.
    int step = pageSize() - 1;
    if (step < 6)
        step = 5;
    gotoRowByOffset(step * direction);
}

int MivFilesTableView::rowAtViewportY(int y) const
{
    return rowAt(y);
}

// --- Focus look ---

void MivFilesTableView::setHighlightStyle(int style)
{
    if (m_highlightStyle == style)
        return;
    m_highlightStyle = style;
    viewport()->update();
}

void MivFilesTableView::updateFirstRespIndicator()
{
    const int wanted = int(MivContext::context()->tableHighlight());
    if (m_highlightStyle != wanted)
        setHighlightStyle(wanted);
}

void MivFilesTableView::focusInEvent(QFocusEvent* event)
{
    QTableView::focusInEvent(event);
    // dynamic_cast to void yields the address of the complete object, whichever base m_delegate
    // points to. An observer comparing it has to use that same address.
    plat::NotificationBus::defaultBus().post(QStringLiteral("FilesComponentActivatedNotification"),
                                             dynamic_cast<const void*>(m_delegate));
    if (m_delegate)
        m_delegate->tableViewSelectionDidChange(this);
    // The clicked row becomes the highlight through the press itself,
    // which Qt delivers right after the focus.
    updateFirstRespIndicator();
    // The click that activated the panel never starts a rename.
    enableClickToRenameAfterDelay();
}

void MivFilesTableView::focusOutEvent(QFocusEvent* event)
{
    // Our own rename editor taking the focus leaves the panel active.
    if (m_editor && QApplication::focusWidget() == m_editor) {
        QTableView::focusOutEvent(event);
        return;
    }
    // This hides the highlight but leaves the controller's row alone; updateFirstRespIndicator()
    // restores the look when the focus returns.
    if (!MivContext::context()->showHighlightOnInactive())
        setHighlightStyle(kHighlightNone);
    QTableView::focusOutEvent(event);
    if (m_delegate)
        m_delegate->redisplayPathBar();
}

// --- Background ---

void MivFilesTableView::setStandardBackgroundColor(const QColor& color)
{
    m_standardBackground = color;
    viewport()->update();
}

void MivFilesTableView::setAlternateBackgroundColor(const QColor& color)
{
    m_alternateBackground = color;
    viewport()->update();
}

void MivFilesTableView::paintStripes(const QRect& clip)
{
    QPainter painter(viewport());
    painter.fillRect(clip, m_standardBackground);
    if (!m_alternateBackground.isValid())
        return;
    // Even rows take the alternate colour, also the virtual rows past the
    // last one, so the pattern reaches the bottom edge.
    const int pitch = verticalHeader()->defaultSectionSize();
    if (pitch <= 0)
        return;
    const int offset = verticalOffset();
    const int width = clip.x() + clip.width();
    // Starts at the row that contains the clip's top. With a pitch of 20, an offset of 30 and a
    // clip from 0, i is 1 and y is -10; row 1 is odd and keeps the standard colour, then row 2 at
    // y 10 gets the alternate one. The colours thus scroll with the rows.
    for (int i = (clip.top() + offset) / pitch;; ++i) {
        const int y = i * pitch - offset;
        if (y > clip.bottom())
            break;
        if (i % 2 == 0)
            painter.fillRect(QRect(0, y, width, pitch), m_alternateBackground);
    }
}

std::optional<std::pair<QColor, QColor>> MivFilesTableView::gradientForLabel(qint64 label)
{
    struct Stop
    {
        int start[3];
        int end[3];
    };
    // Grey, green, purple, blue, yellow, red, orange.
    static constexpr Stop kStops[] = {
        {{207, 207, 207}, {168, 168, 168}}, {{213, 236, 158}, {178, 217, 77}}, {{220, 191, 234}, {191, 137, 214}},
        {{173, 209, 254}, {94, 160, 252}},  {{248, 244, 158}, {236, 220, 78}}, {{249, 163, 159}, {246, 94, 92}},
        {{248, 207, 149}, {243, 169, 73}},
    };
    // Labels 1 to 7 match table entries 0 to 6; any other number has no gradient.
    if (label < 1 || label > 7)
        return std::nullopt;
    const Stop& stop = kStops[label - 1];
    return std::make_pair(QColor(stop.start[0], stop.start[1], stop.start[2]),
                          QColor(stop.end[0], stop.end[1], stop.end[2]));
}

std::optional<std::pair<QColor, QColor>> MivFilesTableView::gradientLabelForRow(int row) const
{
    return m_delegate ? gradientForLabel(m_delegate->labelColorForRow(row)) : std::nullopt;
}

QRect MivFilesTableView::rowRect(int row) const
{
    // Spans the columns, or the viewport where the columns end short of its right edge. Scrolled
    // 50 pixels to the right, the rectangle starts at x -50, so marks move with the cells.
    const int width = qMax(horizontalHeader()->length(), viewport()->width());
    return QRect(-horizontalOffset(), rowViewportPosition(row), width, rowHeight(row));
}

void MivFilesTableView::fillLabelGradient(QPainter* painter, const QRectF& rect, const std::pair<QColor, QColor>& colors)
{
    if (rect.width() <= 0 || rect.height() <= 0)
        return;
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    gradient.setColorAt(0, colors.first);
    gradient.setColorAt(1, colors.second);
    QPainterPath band;
    band.addRoundedRect(rect, 9, 9);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(band, gradient);
    painter->restore();
}

void MivFilesTableView::drawLabelTab(QPainter* painter, int row, const QRect& cell) const
{
    const QRect r = rowRect(row);
    // The tab is 23 pixels wide from the row's left edge, not the cell's, and each call draws only
    // the part inside its cell. If the first column is 15 wide, its cell draws 0-14 and the next
    // one 15-22.
    const QRectF tab(r.x(), r.y() + 1, 23, r.height() - 2);
    if (!tab.intersects(cell) || MivContext::context()->showLabelAsCircle())
        return;
    const auto colors = gradientLabelForRow(row);
    if (!colors)
        return;
    painter->save();
    painter->setClipRect(cell, Qt::IntersectClip);
    fillLabelGradient(painter, tab, *colors);
    painter->restore();
}

void MivFilesTableView::paintRowMarks(const QRect& clip)
{
    if (!m_delegate || !m_controller)
        return;
    const int rows = m_controller->rowCount();
    // A clip that starts below the last row has nothing to mark. One that only ends there gets -1
    // for its bottom edge, and the last row is used instead.
    const int first = rowAt(clip.top());
    if (first < 0)
        return;
    int last = rowAt(clip.bottom());
    if (last < 0)
        last = rows - 1;
    const bool circles = MivContext::context()->showLabelAsCircle();
    QPainter painter(viewport());
    painter.setClipRect(clip);
    for (int row = first; row <= last; ++row) {
        // Runs on each paint for each row in the clip, ahead of the colour queries below, so slow
        // work in it would slow down scrolling.
        m_delegate->updateRow(row);
        const QRect r = rowRect(row);
        if (const QColor background = m_delegate->rowSelectedBgColor(row); background.isValid()) {
            // A background from the delegate wins over the label: the band is skipped for this
            // row.
            painter.fillRect(QRect(r.x() + 1, r.y() + 1, r.width() - 2, r.height() - 1), background);
            continue;
        }
        // A highlighted row shows its label as the tab its cells draw.
        if (circles || !isRowNotHighlighted(row))
            continue;
        if (const auto colors = gradientLabelForRow(row))
            fillLabelGradient(&painter, QRectF(r.x() + 3, r.y() + 1, r.width() - 4, r.height() - 2), *colors);
    }
}

void MivFilesTableView::paintEvent(QPaintEvent* event)
{
    // The order makes the layers: stripes cover the full clip and would wipe out marks painted
    // earlier, and the cells' text has to come on top of both.
    paintStripes(event->rect());
    paintRowMarks(event->rect());
    QTableView::paintEvent(event);
    if (!m_dragDrop->dropHighlight().isNull()) {
        QPainter painter(viewport());
        m_dragDrop->paintDropHighlight(painter);
    }
}

void MivFilesTableView::scrollContentsBy(int dx, int dy)
{
    QTableView::scrollContentsBy(dx, dy);
    // Sideways scrolling does not start the wait, since it brings no other rows into view.
    if (dy != 0)
        m_scrollTimer.start(100ms, [this] { Q_EMIT scrollSettled(); });
}

// --- Keys and commands ---

bool MivFilesTableView::event(QEvent* event)
{
    // Tab has to be caught here: QWidget::event() uses it to move the focus before keyPressEvent()
    // would see it.
    if (MivViewInputEvents::takeTabKey(event, m_viewDataSource, this)
        || MivViewInputEvents::takeKeyboardContextMenu(event, m_viewDataSource, this))
        return true;
    return QTableView::event(event);
}

void MivFilesTableView::keyPressEvent(QKeyEvent* event)
{
    // A key press discards the row noted by an earlier right click.
    m_clickedRow = -1;
    if (isModifierKey(event->key())) {
        if (m_viewDataSource)
            m_viewDataSource->flagsChanged(this, event);
        QTableView::keyPressEvent(event);
        return;
    }
    // A result of false means the data source has used up the key. Only true lets the shortcuts
    // below and Qt's own handling have it.
    if (m_viewDataSource && !m_viewDataSource->processKeyDown(this, event)) {
        event->accept();
        return;
    }
    // Plain Escape ends here even with no editor open; with a modifier it goes on to the base
    // class.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        cancelOperation();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        copy();
    } else if (event->matches(QKeySequence::Cut)) {
        cut();
    } else if (event->matches(QKeySequence::Paste)) {
        paste();
    } else if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
    } else {
        // From here the arrow keys move the current row, which reaches the controller through
        // selectionRowChanged(), and typed letters arrive in keyboardSearch().
        QTableView::keyPressEvent(event);
        return;
    }
    event->accept();
}

void MivFilesTableView::keyboardSearch(const QString& search)
{
    if (search.isEmpty() || !m_delegate || !m_delegate->shouldTypeSelect(this))
        return;
    // Every key of one burst searches from where the burst began, so each
    // further letter refines the match instead of stepping past it.
    if (m_typeSelectText.isEmpty())
        m_typeSelectStartRow = std::max(0, selectedRow());
    m_typeSelectText += search;
    // Each key starts the wait again, and the text is dropped once it runs out. With the highlight
    // on row 3, a quick "a" and "b" search for "a" and then "ab", both from row 3; after a pause
    // "b" is a new search from the current highlight.
    m_typeSelectTimer.start(std::chrono::milliseconds(QApplication::keyboardInputInterval()),
                            [this] { m_typeSelectText.clear(); });
    const int row = m_delegate->nextTypeSelectMatch(this, m_typeSelectStartRow, m_typeSelectText);
    if (row >= 0)
        gotoElement(row);
}

void MivFilesTableView::keyReleaseEvent(QKeyEvent* event)
{
    if (isModifierKey(event->key()) && m_viewDataSource)
        m_viewDataSource->flagsChanged(this, event);
    QTableView::keyReleaseEvent(event);
}

void MivFilesTableView::copy()
{
    if (m_viewDataSource)
        m_viewDataSource->processCopy();
}

void MivFilesTableView::cut()
{
    // Files are never cut away: cutting copies, as the menu command does.
    copy();
}

void MivFilesTableView::paste()
{
    if (m_viewDataSource)
        m_viewDataSource->processPaste();
}

void MivFilesTableView::selectAll()
{
    // Marks all items; the highlight stays one row.
    if (m_viewDataSource)
        m_viewDataSource->selectAll();
}

void MivFilesTableView::cancelOperation()
{
    if (!m_editor)
        return;
    abortEditing();
    // finishEditing() takes the focus back only on a commit, so a cancelled edit does it here.
    setFocus(Qt::OtherFocusReason);
}

// --- Mouse and click-to-rename ---

void MivFilesTableView::mousePressEvent(QMouseEvent* event)
{
    const int row = rowAtViewportY(int(event->position().y()));
    const bool left = event->button() == Qt::LeftButton;
    m_dragDrop->pressed(event, row >= 0);
    // Holds the row under a right click, or -1 when it missed the rows; any other button clears
    // it.
    m_clickedRow = event->button() == Qt::RightButton ? row : -1;
    // Sent before the base class handles the press, while the controller still has the old
    // highlight, so the range can run from there to the clicked row.
    if (left && (event->modifiers() & Qt::ShiftModifier) && row >= 0 && m_viewDataSource)
        m_viewDataSource->processControlKey(QStringLiteral("FilesTableControlKeyAddSelectionRange"),
                                            {{QStringLiteral("row"), row}});
    // The base class works on a copy without modifiers, because in single selection a Ctrl-click
    // on the selected row would deselect it. The copy's accepted state is then carried back to the
    // real event.
    QMouseEvent plain = withoutModifiers(event);
    QTableView::mousePressEvent(&plain);
    event->setAccepted(plain.isAccepted());
    if (!left)
        return;
    // Needs a second click on the same row: a first click on row 4 only records it below, a later
    // one starts the 500 ms wait. A click beside the rows records -1, so the next click on a row
    // starts over.
    if (m_canRename && row >= 0 && m_lastClickedRow >= 0 && row == m_lastClickedRow)
        startRenameTimer(500ms, &MivFilesTableView::renameByTimer);
    m_lastClickedRow = row;
    // Sent after the base class has handled the press, so the clicked row is already the
    // highlight, unlike the Shift case above.
    if ((event->modifiers() & Qt::ControlModifier) && m_viewDataSource)
        m_viewDataSource->processControlKey(QStringLiteral("FilesTableControlKeyMouseSelect"), {});
}

void MivFilesTableView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt delivers the second press of a double-click here and not to mousePressEvent(), so it
    // cannot count as the slow second click that starts a rename.
    QMouseEvent plain = withoutModifiers(event);
    QTableView::mouseDoubleClickEvent(&plain);
    event->setAccepted(plain.isAccepted());
    if (event->button() != Qt::LeftButton)
        return;
    // Also drops a rename the first click armed.
    enableClickToRenameAfterDelay();
    if ((event->modifiers() & Qt::ControlModifier) && m_viewDataSource)
        m_viewDataSource->processControlKey(QStringLiteral("FilesTableControlKeyMouseSelect"), {});
    // A plain double-click on a row opens it as Return does: the first
    // click made it the highlighted row.
    const bool unmodified = !(event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier));
    if (unmodified && m_viewDataSource && rowAtViewportY(int(event->position().y())) >= 0)
        m_viewDataSource->processControlKey(QString::fromLatin1(FilesTableControlKeyEnter), {});
}

void MivFilesTableView::mouseReleaseEvent(QMouseEvent* event)
{
    m_dragDrop->released();
    QMouseEvent plain = withoutModifiers(event);
    QTableView::mouseReleaseEvent(&plain);
    event->setAccepted(plain.isAccepted());
}

void MivFilesTableView::initViewItemOption(QStyleOptionViewItem* option) const
{
    QTableView::initViewItemOption(option);
    // The style would fill selected rows before the cells draw; the cells
    // draw the highlight themselves, and only while the table shows one.
    option->palette.setBrush(QPalette::Highlight, Qt::transparent);
}

void MivFilesTableView::startRenameTimer(std::chrono::milliseconds delay, void (MivFilesTableView::*slot)())
{
    // Both uses share m_timer, so a new start replaces the pending one: a rename and the end of a
    // pause are not awaited together.
    m_timer.start(delay, [this, slot] { (this->*slot)(); });
}

void MivFilesTableView::enableClickToRenameAfterDelay()
{
    // For 200 ms no click can arm a rename, and forgetting the row means that the next click
    // counts as a first one.
    m_canRename = false;
    m_lastClickedRow = -1;
    startRenameTimer(200ms, &MivFilesTableView::enableClickToRenameByTimer);
}

void MivFilesTableView::enableClickToRenameByTimer()
{
    m_canRename = true;
}

void MivFilesTableView::renameByTimer()
{
    if (!m_canRename)
        return;
    // The pointer must still rest on the highlighted row.
    const QPoint pointer = viewport()->mapFromGlobal(QCursor::pos());
    // A pointer outside the viewport gives -1, which cannot match because selected has to be 0 or
    // more.
    const int row = viewport()->rect().contains(pointer) ? rowAtViewportY(pointer.y()) : -1;
    const int selected = selectedRow();
    if (selected >= 0 && selected == row && m_delegate)
        editRow(row);
}

void MivFilesTableView::editRow(int row)
{
    const int column = columnForIdentifier(kNameColumn);
    // One editor at a time: while a rename is open, another request is ignored.
    if (column < 0 || !m_controller || !m_delegate || m_editor)
        return;
    if (!m_delegate->shouldEditTableColumn(this, kNameColumn, row))
        return;
    const QModelIndex index = m_controller->index(row, column);
    // If the column has some other delegate the cast gives null, and the editor covers the whole
    // cell.
    auto* cell = qobject_cast<MivNameCellDelegate*>(itemDelegateForColumn(column));
    const QRect cellRect = visualRect(index);
    // A child of the viewport, so the rectangle from visualRect() can be used as its geometry
    // without conversion.
    auto* editor = new MivEditTextField(viewport());
    editor->setFont(font());
    editor->setGeometry(cell ? cell->editorRect(cellRect) : cellRect);
    editor->setText(index.data(Qt::DisplayRole).toString());
    editor->selectAll();
    m_editor = editor;
    m_editedRow = row;
    m_delegate->prepareEditor(editor, row);
    // Return raises returnPressed and then editingFinished, and a loss of focus raises the latter
    // too. The first to arrive commits; the others find m_editor empty and do nothing.
    connect(editor, &MivEditTextField::returnPressed, this, [this] { finishEditing(true); });
    connect(editor, &MivEditTextField::cancelled, this, [this] { cancelOperation(); });
    connect(editor, &QLineEdit::editingFinished, this, [this] { finishEditing(true); });
    editor->show();
    editor->setFocus(Qt::OtherFocusReason);
}

void MivFilesTableView::abortEditing()
{
    finishEditing(false);
}

void MivFilesTableView::finishEditing(bool commit)
{
    if (!m_editor)
        return;
    MivEditTextField* editor = m_editor;
    // Read before hide(), which takes the focus away from the field.
    const bool hadFocus = editor->hasFocus();
    const QString value = editor->text();
    const int row = m_editedRow;
    // Cleared before hide(), since the focus loss there raises editingFinished and leads back into
    // this method. With the member still set, a cancelled name would be committed by that second
    // call.
    m_editor = nullptr;
    m_editedRow = -1;
    editor->hide();
    // Deleted later because this usually runs inside one of the editor's own signals.
    editor->deleteLater();
    if (commit && m_delegate)
        m_delegate->setObjectValue(value, row);
    // The table is the panel's focus again: announced anew, rename paused.
    if (commit && hadFocus)
        setFocus(Qt::OtherFocusReason);
}
