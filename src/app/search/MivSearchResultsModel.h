#pragma once

#include "app/search/MivSearchRecord.h"

#include <QAbstractItemModel>

#include <functional>

// The find-files results as a tree: the top-level records, and under a
// duplicate group its members. It reads the records where the search keeps
// them, so the rows that arrived meanwhile cost one insertion, not a copy
// of the list. Text is shown as it is (names are never markup). GUI thread.
class MivSearchResultsModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    using Records = std::function<const QList<MivSearchRecord>&()>;

    explicit MivSearchResultsModel(Records records, QObject* parent = nullptr);

    // The record of an index; null for an invalid one.
    const MivSearchRecord* record(const QModelIndex& index) const;

    // Shows the records appended since the last call. The view lays out
    // every row again after an insertion, so callers bound how often this
    // runs rather than calling it for each batch.
    void showArrived();
    // The records changed as a whole (emptied, sorted, grouped) while the
    // change ran; every record is shown.
    void reset(const std::function<void()>& change);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    Records m_records;
    // The top-level records the views know of: the first ones of the list.
    qsizetype m_shown = 0;
};
