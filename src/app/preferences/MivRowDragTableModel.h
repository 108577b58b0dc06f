#pragma once

#include <QAbstractTableModel>
#include <QPointer>
#include <QString>

class QMimeData;
class QTableView;

// A table whose rows the user reorders by dragging, inside this model only:
// the drag carries its rows under the model's own type as decimal text, and
// a drop between two rows moves the first (lowest) of them there; a drop
// onto a row, or of anything this model did not start (another program,
// another table's rows), is refused. GUI thread.
class MivRowDragTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

    // Sets the table showing this model up for the drags it takes: whole
    // rows selected, dropped between rows by copy (the model moves them), no
    // grid and no row numbers. Editing stays the table's own choice.
    void setUpTable(QTableView* table);

protected:
    MivRowDragTableModel(QString mimeType, QObject* parent);

    // Moves the row at from to just above the row now at to (to may be the
    // row count: the end) and tells the owner. False, and nothing moves, for
    // a row outside the table or a move onto itself.
    virtual bool moveDraggedRow(int from, int to) = 0;

private:
    const QString m_mimeType;
    // The data of the last drag this model started.
    mutable QPointer<QMimeData> m_dragData;
};
