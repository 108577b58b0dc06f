#pragma once

#include "app/preferences/MivRowDragTableModel.h"
#include <QVariantList>

// The programs chosen by file extension, as the Editor pane's table: one row
// per entry ("exts", "appPath", "viewEnabled", "editEnabled"), in the order
// the view and edit commands look them up. The extensions are edited in
// place and kept as typed; the two switches are check boxes; the program is
// shown, never typed (the pane chooses it). Keys the table does not show
// stay in their row.
//
// Rows move by drags inside this model only: the drag carries the dragged
// rows, and a drop between rows moves the first of them. The model tells its
// owner of every change; storing the list is the owner's work. GUI thread.
class MivExtEditorsModel : public MivRowDragTableModel
{
    Q_OBJECT

public:
    static const QString kRowsMimeType;
    enum Column { ExtensionsColumn, ViewColumn, EditColumn, ApplicationColumn, ColumnCount };

    explicit MivExtEditorsModel(QObject* parent = nullptr);
    ~MivExtEditorsModel() override;

    // The rows; entries that are no map are passed over.
    QVariantList rows() const;
    void setRows(const QVariantList& rows);
    // A row for the program, serving both commands, for no extension yet.
    void appendRow(const QString& appPath);
    // Removes the rows given, in any order; rows outside the list are passed over.
    void removeRowsAt(QList<int> rows);
    void setAppPath(int row, const QString& appPath);
    QString appPath(int row) const;
    // Moves the row at from to just above the row now at to (to may be the
    // row count: the end). False, and nothing moves, for a row outside the
    // list or a move onto itself.
    bool moveRow(int from, int to);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

Q_SIGNALS:
    // A cell was edited, or a drop moved a row.
    void rowsChanged();

private:
    QList<QVariantMap> m_rows;
    bool moveDraggedRow(int from, int to) override;
};
