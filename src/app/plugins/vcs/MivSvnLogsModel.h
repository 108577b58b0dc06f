#pragma once

#include "app/plugins/vcs/MivSvnLogEntry.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QList>

#include <optional>

// The entries of the log browser in arrival order (newest first) and the
// rows shown of them: all of them, or under a date range those whose date
// lies in it (an entry without a date then drops out). Cells are plain
// text with control characters made visible; a message or an author shows
// its first line, cut short, since it may be megabytes long.
class MivSvnLogsModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { Revision, Author, Date, Message, ColumnCount };
    // How much of a text's first line a cell holds.
    static constexpr int kCellLength = 240;

    using QAbstractTableModel::QAbstractTableModel;

    void clear();
    void append(MivSvnLogEntry entry);
    // Several at once: one change of the rows.
    void append(QList<MivSvnLogEntry> entries);
    // Both ends belong to the range; they are compared to the second, as
    // the date fields show them.
    void setDateRange(const QDateTime& from, const QDateTime& to);
    void clearDateRange();
    bool hasDateRange() const { return m_range.has_value(); }

    // Every entry received, shown or not.
    int entryCount() const { return int(m_entries.size()); }
    // The entry of a shown row.
    const MivSvnLogEntry& entryAt(int row) const { return m_entries.at(m_rows.at(row)); }

    // A message's or an author's first line as the table shows it.
    static QString cellText(const QString& message);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    struct Range
    {
        qint64 from;
        qint64 to;
    };
    bool shows(const MivSvnLogEntry& entry) const;
    void rebuildRows();

    QList<MivSvnLogEntry> m_entries;
    QList<int> m_rows;
    std::optional<Range> m_range;
};
