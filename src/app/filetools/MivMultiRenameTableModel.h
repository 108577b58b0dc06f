#pragma once

#include <QAbstractTableModel>

class MivMultiRenameEngine;

// The multi-rename preview: one row per engine row with its current name,
// its new name and its folder. Changed rows are drawn red; rows a run
// leaves out are drawn on a red ground and say why in their tool tip.
// GUI thread; tell it after every recomputation (rowsRecomputed).
class MivMultiRenameTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { OldName, NewName, Folder, ColumnCount };

    // Not owned; the dialog owns both.
    explicit MivMultiRenameTableModel(const MivMultiRenameEngine* engine, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The rows were made anew (their number may differ).
    void rowsReloaded();
    // The same rows got new names.
    void rowsRecomputed();

private:
    const MivMultiRenameEngine* m_engine;
};
