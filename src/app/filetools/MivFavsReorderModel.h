#pragma once

#include "app/preferences/MivRowDragTableModel.h"
#include "app/settings/MivFavsEntryData.h"

#include <QList>

// The favourites of a side as the reorder dialog's table: the title and the
// place of each, in menu order. Rows move by drags inside this table (the
// first of the dragged rows goes between the rows it is dropped between) and
// go by removeRowsAt; nothing is stored from here. GUI thread.
class MivFavsReorderModel : public MivRowDragTableModel
{
    Q_OBJECT

public:
    static const QString kRowsMimeType;
    enum Column { TitleColumn, PlaceColumn, ColumnCount };

    explicit MivFavsReorderModel(QList<MivFavsEntryData> favs, QObject* parent = nullptr);
    ~MivFavsReorderModel() override;

    const QList<MivFavsEntryData>& favs() const { return m_favs; }
    // Removes the rows given, in any order; rows outside the list are passed over.
    void removeRowsAt(QList<int> rows);
    // Moves the row at from to just above the row now at to (to may be the
    // row count: the end). False, and nothing moves, for a row outside the
    // list or a move onto itself.
    bool moveRow(int from, int to);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    bool moveDraggedRow(int from, int to) override;

    QList<MivFavsEntryData> m_favs;
};
