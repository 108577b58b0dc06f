#pragma once

#include <QStyledItemDelegate>

class MivImageBrowserView;

// Draws one item of the thumbnail view: its picture (or its type icon while
// there is none; nothing for the ".." row) above its name, the highlight of
// the focused item, and a rounded frame in the mark colour on marked items.
// Every cell has the view's grid size.
class MivThumbnailDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit MivThumbnailDelegate(MivImageBrowserView* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The parts of a cell, relative to the cell's rectangle.
    static constexpr int kPadding = 8;
    static QRect imageFrame(const QRect& cell, int side);
    static QRect titleFrame(const QRect& cell, int side, int titleHeight);

private:
    MivImageBrowserView* m_view; // not owned (the parent)
};
