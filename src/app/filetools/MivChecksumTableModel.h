#pragma once

#include "app/filetools/MivChecksumJob.h"

#include <QAbstractTableModel>
#include <QList>

// The rows of the checksum window: path, checksum and, when verifying, the
// outcome. In verify mode an intact file's row is green and a wrong or
// missing one red; a row whose file could not be read is red in both.
class MivChecksumTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { PathColumn, ChecksumColumn, VerifyColumn, ColumnCount };

    explicit MivChecksumTableModel(bool verify, QObject* parent = nullptr);

    const QList<MivChecksumRow>& rows() const { return m_rows; }
    void setRows(QList<MivChecksumRow> rows);
    // A job's batch: its new rows appended, its texts set.
    void apply(const MivChecksumJob::Batch& batch);
    // Before a verification: no outcome, no error.
    void clearOutcomes();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    const bool m_verify;
    QList<MivChecksumRow> m_rows;
};
