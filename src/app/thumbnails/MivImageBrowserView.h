#pragma once

#include "FileData/MivFileDataTypes.h"
#include "app/dragdrop/IMivItemDragView.h"
#include "app/files-table/IMivFilesTableDragDelegate.h"
#include "app/files-table/MivEditTextField.h"

#include <QColor>
#include <QListView>
#include <QPointer>

#include <functional>
#include <memory>

class IFilesViewDataSource;
class MivFilesTableDataController;
class MivItemViewDragDrop;
class MivThumbnailLoader;

// The thumbnail view of one file panel: the panel's list model as a grid of
// pictures with names. Like the list view it keeps the model's focus as its
// one highlighted item (marks are the panel's, drawn as a frame), hands keys,
// Tab and commands to the panel, announces itself when it takes the focus,
// and marks on Shift and Control clicks. Pictures come from its loader for
// the items on screen only. A double click on a name opens a line editor
// over it; a committed edit is told by titleEdited. Items are dragged out
// of it and dropped on it through the panel, as in the list view.
//
// GUI thread only.
class MivImageBrowserView : public QListView, public IMivItemDragView
{
    Q_OBJECT

public:
    // The smallest and largest picture side, in pixels, for zoom 0 and 1.
    static constexpr int kMinSide = 64;
    static constexpr int kMaxSide = 256;

    explicit MivImageBrowserView(QWidget* parent = nullptr);
    ~MivImageBrowserView() override;

    void setDataController(MivFilesTableDataController* controller);
    MivFilesTableDataController* dataController() const { return m_controller; }
    void setViewDataSource(IFilesViewDataSource* source) { m_viewDataSource = source; }
    IFilesViewDataSource* viewDataSource() const { return m_viewDataSource; }
    // Whether an item carries a mark, and the colour marks are drawn in.
    void setMarkTest(std::function<bool(const MivFileDataPtr&)> test) { m_markTest = std::move(test); }
    bool isMarked(const MivFileDataPtr& item) const { return m_markTest && m_markTest(item); }
    void setMarkColor(const QColor& color) { m_markColor = color; }
    QColor markColor() const { return m_markColor; }

    // 0 is the smallest picture, values towards 1 the largest; anything
    // outside [0, 1) becomes 0.
    void setZoomInfo(float zoom);
    float zoomInfo() const { return m_zoom; }
    int pictureSide() const;
    MivThumbnailLoader* loader() const { return m_loader; }

    // --- The focused item ---
    int selectedRow() const;
    // Focuses the item at the index, clamped to the items, and shows it.
    void gotoElement(int index);
    void gotoRowByOffset(int offset);
    // Items that fit in the viewport: visible rows × columns (at least 1).
    int columnCount() const;
    int visibleRowCount() const;
    int pageSize() const { return columnCount() * visibleRowCount(); }
    // One page up (-1) or down (1).
    void pageMove(int direction);

    // --- Cell geometry, in the viewport's coordinates; empty when no cell ---
    QRect imageFrameAtIndex(int index) const;
    QRect titleFrameAtIndex(int index) const;
    // The item under a viewport point; -1 when none.
    int itemIndexAt(const QPoint& point) const { return indexAt(point).row(); }

    // --- Drag and drop (the panel decides) ---
    void setDraggingIcon(const QPixmap& icon) override;
    QPixmap draggingIcon() const override;
    // The drop a drag would make at a point of the viewport: on an item's
    // picture or name, into that item; anywhere else, into the panel's
    // folder (between items, past the last one).
    IMivFilesTableDragDelegate::Drop dropAt(const QPoint& viewportPoint) const;

    // --- The name editor ---
    // Opens the editor over the name of the item; nothing for a bad index.
    MivEditTextField* createEditorForIndex(int index);
    MivEditTextField* activeEditor() const { return m_editor; }
    int activeIndex() const { return m_editor ? m_activeIndex : -1; }
    // Closes an open editor without telling anybody; false when none was open.
    bool abortEditing();

signals:
    // A double click on an item's name: the panel decides whether it may
    // be edited and opens the editor.
    void titleDoubleClicked(int index);
    // A name edit ended with Return or by leaving the field: the item's
    // index and the text typed. Escape ends it without this.
    void titleEdited(int index, const QString& text);

protected:
    bool event(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void syncSelectionFromController(int row);
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void updateGrid();
    void editorDidEndEditing();
    void thumbnailReady(const QString& pathKey);
    void startItemDrag();

    MivFilesTableDataController* m_controller = nullptr; // not owned (the panel's)
    IFilesViewDataSource* m_viewDataSource = nullptr;    // not owned
    std::function<bool(const MivFileDataPtr&)> m_markTest;
    QColor m_markColor = Qt::red;
    MivThumbnailLoader* m_loader = nullptr; // owned (child)
    float m_zoom = 0.0f;
    bool m_syncing = false;
    QPointer<MivEditTextField> m_editor;
    int m_activeIndex = -1;
    std::unique_ptr<MivItemViewDragDrop> m_dragDrop;
};
