/*
 * Shows a panel's listing as a grid of pictures with names. The data controller is both the model
 * and the owner of the focused row: clicks and keys in the view write the row to it, and its
 * signal brings the row back, with m_syncing breaking the circle. Marking, opening, copying and
 * key handling go to the data source, drags and drops to a helper object. Zoom sets the picture
 * side, from which grid, frames and hit tests follow. At most one name editor is open, and a new
 * listing or zoom closes it.
 */
#include "app/thumbnails/MivImageBrowserView.h"

#include "app/dragdrop/MivItemViewDragDrop.h"
#include "app/files-table/MivEditTextField.h"
#include "app/files-table/MivViewInputEvents.h"
#include "app/panel/IFilesViewDataSource.h"
#include "app/panel/MivFilesTableControlKeys.h"
#include "app/panel/MivFilesTableDataController.h"
#include "app/thumbnails/MivThumbnailDelegate.h"
#include "app/thumbnails/MivThumbnailLoader.h"
#include "platform/NotificationBus.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScopedValueRollback>

#include <algorithm>
#include <cmath>

using MivViewInputEvents::isModifierKey;
using MivViewInputEvents::withoutModifiers;

MivImageBrowserView::MivImageBrowserView(QWidget* parent)
    : QListView(parent)
    , m_loader(new MivThumbnailLoader(this))
{
    setObjectName(QStringLiteral("imageBrowser"));
    setViewMode(QListView::IconMode);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setUniformItemSizes(true);
    setSpacing(0);
    // The view's own selection stands for the focused item alone; ranges and marks are the data
    // source's business.
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFocusPolicy(Qt::StrongFocus);
    setItemDelegate(new MivThumbnailDelegate(this));
    // Drags start and drops land through the panel, as in the list view;
    // Qt's own item dragging (which icon mode turns on) stays off.
    m_dragDrop = std::make_unique<MivItemViewDragDrop>(
        this, this,
        MivItemViewDragDrop::Hooks{[this] { return dynamic_cast<IMivFilesTableDragDelegate*>(m_viewDataSource); },
                                   [this](const QPoint& point) { return dropAt(point); },
                                   [this](const IMivFilesTableDragDelegate::Drop& drop) {
                                       return m_controller ? visualRect(m_controller->index(drop.row, 0)) : QRect();
                                   }});
    // Kept after setViewMode and setMovement, since both set dragging and the viewport's
    // acceptance of drops themselves and would undo these lines.
    setDragEnabled(false);
    setDropIndicatorShown(false);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    connect(m_loader, &MivThumbnailLoader::thumbnailReady, this, &MivImageBrowserView::thumbnailReady);
    // Needed here because setZoomInfo returns early for the zoom the view already has, which would
    // leave the grid unset.
    updateGrid();
}

// Closing the editor first disconnects it, so losing focus during destruction cannot end an edit
// on a view that is half gone.
MivImageBrowserView::~MivImageBrowserView() { abortEditing(); }

void MivImageBrowserView::setDataController(MivFilesTableDataController* controller)
{
    // Without this a replaced controller would go on moving the focus of a view that shows another
    // model.
    if (m_controller)
        disconnect(m_controller, nullptr, this, nullptr);
    m_controller = controller;
    setModel(controller);
    if (!controller)
        return;
    setModelColumn(0);
    connect(controller, &MivFilesTableDataController::selectionIndexChanged, this,
            &MivImageBrowserView::syncSelectionFromController);
    // Connected after setModel, so Qt's own handling of the reset, which drops the current item,
    // has run before the focus is set again.
    connect(controller, &QAbstractItemModel::modelReset, this, [this] {
        // A new listing: the rows an open editor pointed at are gone.
        abortEditing();
        m_loader->dropWishes();
        syncSelectionFromController(m_controller->selectionIndex());
    });
    // setModel starts with an empty selection, so the controller's row has to be brought in once
    // by hand.
    syncSelectionFromController(controller->selectionIndex());
}

// --- Zoom and grid ---

void MivImageBrowserView::setZoomInfo(float zoom)
{
    // Written as a negated range so that NaN, which fails both comparisons, also becomes 0. The
    // upper end is excluded: 0.5 stays, 1.0 turns into 0.
    if (!(zoom >= 0.0f && zoom < 1.0f))
        zoom = 0.0f;
    if (zoom == m_zoom)
        return;
    m_zoom = zoom;
    // The editor's frame was computed for the old grid and would no longer lie over its name.
    abortEditing();
    // Pictures of another size are no use now.
    m_loader->clear();
    updateGrid();
}

int MivImageBrowserView::pictureSide() const
{
    // Linear between the two limits: zoom 0 gives kMinSide, 0.5 the middle of the range.
    return kMinSide + int(std::lround(double(m_zoom) * (kMaxSide - kMinSide)));
}

void MivImageBrowserView::updateGrid()
{
    const int side = pictureSide();
    // titleFrameAtIndex uses the same height; change both together or the name's frame no longer
    // fits its cell.
    const int titleHeight = fontMetrics().height() + 4;
    const int pad = MivThumbnailDelegate::kPadding;
    setIconSize(QSize(side, side));
    // With a side of 100, a padding of 8 and a title 20 high, say, a cell is 100 + 16 + 16 = 132
    // wide and 8 + 100 + 4 + 20 + 8 = 140 high.
    setGridSize(QSize(side + 2 * pad + 16, pad + side + pad / 2 + titleHeight + pad));
    // Laid out at once, so that item rectangles asked for right after a zoom already match the new
    // grid.
    if (model())
        doItemsLayout();
}

// --- The focused item ---

int MivImageBrowserView::selectedRow() const { return m_controller ? m_controller->selectionIndex() : -1; }

void MivImageBrowserView::syncSelectionFromController(int row)
{
    if (!m_controller)
        return;
    {
        // While this is set currentChanged does not write to the controller, so a row that came
        // from there is not sent back.
        const QScopedValueRollback guard(m_syncing, true);
        if (row < 0)
            selectionModel()->clear();
        else
            selectionModel()->setCurrentIndex(m_controller->index(row, 0), QItemSelectionModel::ClearAndSelect);
    }
    // A focus moved from elsewhere (the panel's row steps) stays in sight.
    if (row >= 0 && isVisible())
        scrollTo(m_controller->index(row, 0));
    viewport()->update();
}

void MivImageBrowserView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QListView::currentChanged(current, previous);
    // Takes the focus moved by Qt's own mouse and arrow handling to the controller. If the
    // controller then signals the change, syncSelectionFromController sets the same item under the
    // guard and the exchange ends.
    if (!m_syncing && m_controller && current.isValid())
        m_controller->setSelectionIndex(current.row());
}

void MivImageBrowserView::gotoElement(int index)
{
    const int count = m_controller ? m_controller->rowCount() : 0;
    // Also protects the clamp below, whose upper limit would be -1 for an empty listing.
    if (count == 0)
        return;
    // With 10 items, 12 becomes 9 and -3 becomes 0, so callers may overshoot.
    index = std::clamp(index, 0, count - 1);
    m_controller->setSelectionIndex(index);
    // Scrolls here as well, because the controller's signal scrolls only while the view is
    // visible.
    scrollTo(m_controller->index(index, 0));
}

// No focus, -1, counts as row 0, so an offset of 3 then leads to row 3. gotoElement clamps the
// sum.
void MivImageBrowserView::gotoRowByOffset(int offset) { gotoElement(std::max(0, selectedRow()) + offset); }

int MivImageBrowserView::columnCount() const
{
    const int width = gridSize().width();
    // Counts whole cells: a viewport of 500 with cells of 132 gives 3 columns. At least 1 is
    // returned, even for a viewport narrower than a cell.
    return width > 0 ? std::max(1, viewport()->width() / width) : 1;
}

int MivImageBrowserView::visibleRowCount() const
{
    const int height = gridSize().height();
    return height > 0 ? std::max(1, viewport()->height() / height) : 1;
}

// Only the sign of the direction matters, and 0 pages forward.
void MivImageBrowserView::pageMove(int direction) { gotoRowByOffset(pageSize() * (direction < 0 ? -1 : 1)); }

// --- Geometry ---

QRect MivImageBrowserView::imageFrameAtIndex(int index) const
{
    // A null rectangle answers a row out of range; createEditorForIndex relies on the same answer
    // from titleFrameAtIndex.
    if (!m_controller || index < 0 || index >= m_controller->rowCount())
        return QRect();
    return MivThumbnailDelegate::imageFrame(visualRect(m_controller->index(index, 0)), pictureSide());
}

QRect MivImageBrowserView::titleFrameAtIndex(int index) const
{
    if (!m_controller || index < 0 || index >= m_controller->rowCount())
        return QRect();
    return MivThumbnailDelegate::titleFrame(visualRect(m_controller->index(index, 0)), pictureSide(),
                                            fontMetrics().height() + 4);
}

// --- Drag and drop ---

void MivImageBrowserView::setDraggingIcon(const QPixmap& icon) { m_dragDrop->setDraggingIcon(icon); }

QPixmap MivImageBrowserView::draggingIcon() const { return m_dragDrop->draggingIcon(); }

IMivFilesTableDragDelegate::Drop MivImageBrowserView::dropAt(const QPoint& viewportPoint) const
{
    using Drag = IMivFilesTableDragDelegate;
    Drag::Drop drop;
    // Starts from a drop into the folder, with a row one past the last. In a listing of 10, a
    // point on the picture of item 5 gives row 5 and On; a point in the air beside it stays at row
    // 10 and Between.
    drop.row = m_controller ? m_controller->rowCount() : 0;
    drop.position = Drag::DropPosition::Between;
    const int index = itemIndexAt(viewportPoint);
    // The picture (with the frame a mark draws around it) and the name are
    // the item; the air around them is the folder's.
    if (index >= 0
        && (imageFrameAtIndex(index).adjusted(-4, -4, 4, 4).contains(viewportPoint)
            || titleFrameAtIndex(index).contains(viewportPoint))) {
        drop.row = index;
        drop.position = Drag::DropPosition::On;
    }
    return drop;
}

void MivImageBrowserView::startItemDrag()
{
    // The view may be destroyed while the drag runs, so the pointer is checked after runDrag
    // returns and before a member is touched.
    const QPointer<MivImageBrowserView> self(this);
    if (!m_dragDrop->runDrag() || !self)
        return;
    // The release ended the drag, not a selection the press began.
    setState(NoState);
}

// --- The name editor ---

MivEditTextField* MivImageBrowserView::createEditorForIndex(int index)
{
    // Checked before abortEditing, so a row out of range leaves an editor that is already open
    // alone.
    const QRect title = titleFrameAtIndex(index);
    if (title.isNull())
        return nullptr;
    abortEditing();
    const QRect image = imageFrameAtIndex(index);
    // Takes the name's height and the wider of name and picture, then grows by 4 on each side. A
    // picture at x 20, 100 wide, over a name at 40, 120, sized 60 by 16, gives 20, 120, 100 by 16,
    // and finally 16, 116, 108 by 24.
    QRect frame(std::min(title.x(), image.x()), title.y(), std::max(image.width(), title.width()), title.height());
    frame.adjust(-4, -4, 4, 4);
    auto* editor = new MivEditTextField(viewport());
    editor->setFrame(true);
    editor->setGeometry(frame);
    m_editor = editor;
    // Remembered for titleEdited, as the focus may have moved to another row by the time the edit
    // ends. The text is not set here; the caller gets the editor back.
    m_activeIndex = index;
    // Return and leaving the field end the edit alike; Escape drops it.
    connect(editor, &QLineEdit::editingFinished, this, &MivImageBrowserView::editorDidEndEditing);
    // abortEditing leaves the focus alone, so the view takes it back here. No titleEdited is sent
    // on this path.
    connect(editor, &MivEditTextField::cancelled, this, [this] {
        abortEditing();
        setFocus(Qt::OtherFocusReason);
    });
    editor->show();
    editor->setFocus(Qt::OtherFocusReason);
    return editor;
}

bool MivImageBrowserView::abortEditing()
{
    if (!m_editor)
        return false;
    MivEditTextField* editor = m_editor;
    // Cleared before the field is hidden, so that a nested call finds no editor and returns.
    m_editor = nullptr;
    // Hiding the field takes its focus away, which would end the edit again.
    disconnect(editor, nullptr, this, nullptr);
    editor->hide();
    // This can run inside one of the field's own signals, where deleting it directly would pull
    // the object from under its caller.
    editor->deleteLater();
    return true;
}

void MivImageBrowserView::editorDidEndEditing()
{
    if (!m_editor)
        return;
    // Text and focus are read before abortEditing, which hides the field and clears m_editor.
    const QString text = m_editor->text();
    const int index = m_activeIndex;
    const bool hadFocus = m_editor->hasFocus();
    abortEditing();
    // After Return the field still has the focus and the view takes it over. If the edit ended
    // because the user went elsewhere, the focus stays there.
    if (hadFocus)
        setFocus(Qt::OtherFocusReason);
    // Sent last, when no editor is open any more, so a receiver may reload the listing or start
    // another edit.
    emit titleEdited(index, text);
}

// --- Events ---

bool MivImageBrowserView::event(QEvent* event)
{
    // Tab has to be caught here: QWidget::event uses it to move the focus before keyPressEvent is
    // called.
    if (MivViewInputEvents::takeTabKey(event, m_viewDataSource, this)
        || MivViewInputEvents::takeKeyboardContextMenu(event, m_viewDataSource, this))
        return true;
    return QListView::event(event);
}

void MivImageBrowserView::focusInEvent(QFocusEvent* event)
{
    QListView::focusInEvent(event);
    // The cast to void yields the address of the whole object, so receivers can compare it
    // whichever of its interfaces they hold.
    plat::NotificationBus::defaultBus().post(QStringLiteral("FilesComponentActivatedNotification"),
                                             dynamic_cast<const void*>(m_viewDataSource));
}

void MivImageBrowserView::keyPressEvent(QKeyEvent* event)
{
    if (isModifierKey(event->key())) {
        if (m_viewDataSource)
            m_viewDataSource->flagsChanged(this, event);
        QListView::keyPressEvent(event);
        return;
    }
    // A false result means that the data source has dealt with the key, and nothing below may act
    // on it again.
    if (m_viewDataSource && !m_viewDataSource->processKeyDown(this, event)) {
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        abortEditing();
        event->accept();
        return;
    }
    // These act on the panel's items. Qt's own handling in QListView would see just the single
    // focused item.
    if (m_viewDataSource && event->matches(QKeySequence::Copy)) {
        m_viewDataSource->processCopy();
    } else if (m_viewDataSource && event->matches(QKeySequence::Paste)) {
        m_viewDataSource->processPaste();
    } else if (m_viewDataSource && event->matches(QKeySequence::SelectAll)) {
        m_viewDataSource->selectAll();
    } else {
        QListView::keyPressEvent(event);
        return;
    }
    event->accept();
}

void MivImageBrowserView::keyReleaseEvent(QKeyEvent* event)
{
    // Releases are reported like presses, so the data source also learns when a modifier is let
    // go.
    if (isModifierKey(event->key()) && m_viewDataSource)
        m_viewDataSource->flagsChanged(this, event);
    QListView::keyReleaseEvent(event);
}

void MivImageBrowserView::mousePressEvent(QMouseEvent* event)
{
    const bool left = event->button() == Qt::LeftButton;
    const int index = itemIndexAt(event->position().toPoint());
    // Sent before the base class handles the press, while the focus is still on the previous item;
    // the clicked row travels as an argument.
    if (left && (event->modifiers() & Qt::ShiftModifier) && index >= 0 && m_viewDataSource)
        m_viewDataSource->processControlKey(QString::fromLatin1(FilesTableControlKeyAddSelectionRange),
                                            {{QStringLiteral("row"), index}});
    m_dragDrop->pressed(event, index >= 0);
    // Qt would read Ctrl and Shift as selection commands of its own, so it gets a copy without
    // them and simply moves the focus.
    QMouseEvent plain = withoutModifiers(event);
    QListView::mousePressEvent(&plain);
    // The base class accepted or ignored the copy, so its answer has to be carried back to the
    // real event.
    event->setAccepted(plain.isAccepted());
    // After the press moved the focus to the clicked item.
    if (left && (event->modifiers() & Qt::ControlModifier) && m_viewDataSource)
        m_viewDataSource->processControlKey(QString::fromLatin1(FilesTableControlKeyMouseSelect), {});
}

void MivImageBrowserView::mouseDoubleClickEvent(QMouseEvent* event)
{
    QMouseEvent plain = withoutModifiers(event);
    QListView::mouseDoubleClickEvent(&plain);
    event->setAccepted(plain.isAccepted());
    // Asks the original event, since the copy has lost its modifiers. A double click with Ctrl or
    // Shift neither edits nor opens.
    if (event->button() != Qt::LeftButton || (event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier)))
        return;
    const QPoint point = event->position().toPoint();
    const int index = itemIndexAt(point);
    if (index < 0)
        return;
    // A double click on the name edits it; on the picture it opens the item.
    if (titleFrameAtIndex(index).contains(point))
        emit titleDoubleClicked(index);
    else if (m_viewDataSource)
        m_viewDataSource->processControlKey(QString::fromLatin1(FilesTableControlKeyEnter), {});
}

void MivImageBrowserView::mouseMoveEvent(QMouseEvent* event)
{
    // A press on an item followed by a move drags the panel's selection;
    // the focus does not follow the pointer meanwhile.
    bool start = false;
    // With an editor open no drag can begin. A move taken by the helper is kept from QListView
    // even when it does not start the drag.
    if (!m_editor && m_dragDrop->takeMove(event, &start)) {
        if (start)
            startItemDrag();
        event->accept();
        return;
    }
    QListView::mouseMoveEvent(event);
}

void MivImageBrowserView::mouseReleaseEvent(QMouseEvent* event)
{
    // Ends the helper's press first, so later moves are not taken for a drag from it.
    m_dragDrop->released();
    QListView::mouseReleaseEvent(event);
}

void MivImageBrowserView::dragEnterEvent(QDragEnterEvent* event) { m_dragDrop->dragEnter(event); }

void MivImageBrowserView::dragMoveEvent(QDragMoveEvent* event) { m_dragDrop->dragMove(event); }

void MivImageBrowserView::dragLeaveEvent(QDragLeaveEvent* event) { m_dragDrop->dragLeave(event); }

void MivImageBrowserView::dropEvent(QDropEvent* event) { m_dragDrop->drop(event); }

void MivImageBrowserView::paintEvent(QPaintEvent* event)
{
    QListView::paintEvent(event);
    // Painted after the items, so the highlight lies on top of them. The second painter is opened
    // only once the base class has finished with its own.
    if (!m_dragDrop->dropHighlight().isNull()) {
        QPainter painter(viewport());
        m_dragDrop->paintDropHighlight(painter);
    }
}

void MivImageBrowserView::scrollContentsBy(int dx, int dy)
{
    // The wishes of the viewport left behind are stale; drawing the new
    // one asks for what it shows.
    m_loader->dropWishes();
    // Scrolling follows the dropping of wishes; the other way round, requests made by a repaint
    // during the scroll could be thrown away.
    QListView::scrollContentsBy(dx, dy);
}

void MivImageBrowserView::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    // Another width can mean other columns and other items in sight, so the pending wishes no
    // longer fit; drawing asks anew.
    m_loader->dropWishes();
}

void MivImageBrowserView::thumbnailReady(const QString&)
{
    // Qt folds the updates of a burst into one paint.
    viewport()->update();
}
