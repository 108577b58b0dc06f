#pragma once

#include "app/plugins/vcs/MivSvnSelectData.h"

#include <QAbstractTableModel>
#include <QList>

// The rows of the file selection dialog: a tick, the path and the two
// status texts. Paths and status texts come from a working copy or a
// repository, so they show as plain text with control characters visible.
class MivSvnSelectModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { TickColumn, PathColumn, TextStatusColumn, PropStatusColumn, ColumnCount };

    using QAbstractTableModel::QAbstractTableModel;

    // Git names the sides of its two changes instead of text and properties.
    void setForGit(bool forGit);

    void append(const QList<ISvnStatusPtr>& records);
    void setAllSelected(bool selected);
    const QList<MivSvnSelectData>& rows() const { return m_rows; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QList<MivSvnSelectData> m_rows;
    bool m_forGit = false;
};
