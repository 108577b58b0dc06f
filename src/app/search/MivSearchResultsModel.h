#pragma once

#include "app/search/MivSearchRecord.h"

#include <QAbstractItemModel>

#include <functional>

// The find-files results as a tree: the top-level records, and under a
// duplicate group its members. It reads the records where the search keeps
// them, so rows that arrive in a batch cost one insertion, not a copy of
// the list. Text is shown as it is (names are never markup). GUI thread.
class MivSearchResultsModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    using Records = std::function<const QList<MivSearchRecord>&()>;

    explicit MivSearchResultsModel(Records records, QObject* parent = nullptr);

    // The record of an index; null for an invalid one.
    const MivSearchRecord* record(const QModelIndex& index) const;

    // Rows [first, first + count) were appended to the top level.
    void appended(qsizetype first, qsizetype count);
    // The records changed as a whole (emptied, sorted, grouped) while the
    // change ran.
    void reset(const std::function<void()>& change);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    Records m_records;
};
