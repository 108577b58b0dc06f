/*
 * Feeds a table view from two lists: m_entries keeps all that was received, and m_rows holds
 * ascending indexes into it for the rows on show. Both append overloads and rebuildRows() ask
 * shows() about an entry, so the same date test decides whether it gets a row on arrival and after
 * a change of range. data() goes from row to index to entry through entryAt().
 */
#include "app/plugins/vcs/MivSvnLogsModel.h"

#include "app/plugins/vcs/MivSvnNotificationModel.h"
#include "platform/DateFormat.h"

namespace {

QString dateCell(const QDateTime& date)
{
    if (!date.isValid())
        return QString();
    static const plat::DateFormat format(QStringLiteral("yyyy-MM-dd HH:mm:ss"), QString(),
                                         QStringLiteral("en_US_POSIX"));
    return format.format(date);
}

} // namespace

void MivSvnLogsModel::clear()
{
    beginResetModel();
    m_entries.clear();
    m_rows.clear();
    endResetModel();
}

void MivSvnLogsModel::append(MivSvnLogEntry entry)
{
    m_entries.append(std::move(entry));
    if (!shows(m_entries.constLast()))
        return;
    const int row = int(m_rows.size());
    beginInsertRows(QModelIndex(), row, row);
    m_rows.append(int(m_entries.size() - 1));
    endInsertRows();
}

void MivSvnLogsModel::append(QList<MivSvnLogEntry> entries)
{
    // The old size marks where the new entries begin. With 100 entries held and 50 added, indexes
    // 100 to 149 are tested; a hidden one still counts in entryCount() and gets its row if the
    // range is later widened.
    const int first = int(m_entries.size());
    m_entries.append(std::move(entries));
    QList<int> shown;
    for (int i = first; i < int(m_entries.size()); ++i) {
        if (shows(m_entries.at(i)))
            shown.append(i);
    }
    // beginInsertRows needs a last row not below the first, so a batch with nothing to show must
    // leave before it.
    if (shown.isEmpty())
        return;
    const int row = int(m_rows.size());
    beginInsertRows(QModelIndex(), row, row + int(shown.size()) - 1);
    m_rows.append(shown);
    endInsertRows();
}

void MivSvnLogsModel::setDateRange(const QDateTime& from, const QDateTime& to)
{
    m_range = Range{from.toSecsSinceEpoch(), to.toSecsSinceEpoch()};
    rebuildRows();
}

void MivSvnLogsModel::clearDateRange()
{
    m_range.reset();
    rebuildRows();
}

bool MivSvnLogsModel::shows(const MivSvnLogEntry& entry) const
{
    if (!m_range)
        return true;
    if (!entry.entryDate.isValid())
        return false;
    // Milliseconds are dropped, so an entry at 12:00:00.700 lies within a range that ends at
    // 12:00:00.
    const qint64 second = entry.entryDate.toSecsSinceEpoch();
    return second >= m_range->from && second <= m_range->to;
}

void MivSvnLogsModel::rebuildRows()
{
    beginResetModel();
    m_rows.clear();
    for (int i = 0; i < int(m_entries.size()); ++i) {
        if (shows(m_entries.at(i)))
            m_rows.append(i);
    }
    endResetModel();
}

QString MivSvnLogsModel::cellText(const QString& message)
{
    // Trimming first keeps a leading blank line from giving an empty cell; the second trim drops
    // the carriage return of a CRLF ending before visibleText() would turn it into a symbol.
    // "Fix\r\nMore" gives "Fix" and an ellipsis, and a 300-character line gives 240 characters and
    // the ellipsis.
    QStringView line = QStringView(message).trimmed();
    const qsizetype end = line.indexOf(QLatin1Char('\n'));
    const bool more = end >= 0 || line.size() > kCellLength;
    line = line.left(std::min<qsizetype>(end < 0 ? line.size() : end, kCellLength));
    QString cell = MivSvnNotificationModel::visibleText(line.toString().trimmed());
    if (more)
        cell.append(QChar(0x2026));
    return cell;
}

int MivSvnLogsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

int MivSvnLogsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant MivSvnLogsModel::data(const QModelIndex& index, int role) const
{
    // entryAt() doesn't check its row, so a row out of range has to stop here.
    if (!index.isValid() || index.row() >= m_rows.size())
        return QVariant();
    const MivSvnLogEntry& entry = entryAt(index.row());
    if (role == Qt::TextAlignmentRole && index.column() == Revision)
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return QVariant();
    switch (index.column()) {
    case Revision:
        return QString::number(entry.data.revision);
    case Author:
        return cellText(entry.data.author);
    case Date:
        return dateCell(entry.entryDate);
    case Message:
        return cellText(entry.data.message);
    default:
        return QVariant();
    }
}

QVariant MivSvnLogsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case Revision:
        return tr("Revision");
    case Author:
        return tr("Author");
    case Date:
        return tr("Date");
    case Message:
        return tr("Message");
    default:
        return QVariant();
    }
}
