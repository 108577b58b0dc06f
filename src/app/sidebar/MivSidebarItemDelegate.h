#pragma once

#include <QStyledItemDelegate>

class MivSidebarSourceList;

// Paints the sidebar's rows and, at the right end of a removable volume's
// row, the eject badge (with a border while the pointer is on it); a click
// on the badge is taken here and never selects the row.
class MivSidebarItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit MivSidebarItemDelegate(MivSidebarSourceList* view);

    // The badge's rectangle in a row's rectangle; empty for a row without one.
    QRect badgeRect(const QStyleOptionViewItem& option, const QModelIndex& index) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

signals:
    void badgeClicked(const QModelIndex& index);

private:
    MivSidebarSourceList* m_view;
};
