/*
 * Holds the checksum rows for a Qt table view and turns them into cell texts, tool tips and text
 * colours. A fresh list replaces the old one through setRows(), while a running job's batches go
 * through apply(), which first appends new rows and then edits rows by number. Those numbers are
 * positions in the row list, so the list has to keep the order the job counts in. Colours are
 * worked out on request from the error flag and the outcome text, so there is no colour state to
 * keep in step.
 */
#include "app/filetools/MivChecksumTableModel.h"

#include "platform/Color.h"

#include <QApplication>
#include <QPalette>

MivChecksumTableModel::MivChecksumTableModel(bool verify, QObject* parent)
    : QAbstractTableModel(parent)
    , m_verify(verify)
{
}

void MivChecksumTableModel::setRows(QList<MivChecksumRow> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void MivChecksumTableModel::apply(const MivChecksumJob::Batch& batch)
{
    // Appending comes before the edits, since a change in the same batch may carry the number of a
    // row that is only now added. The end of the range is inclusive: 3 rows plus 2 added announces
    // rows 3 to 4.
    if (!batch.added.isEmpty()) {
        beginInsertRows(QModelIndex(), int(m_rows.size()), int(m_rows.size() + batch.added.size() - 1));
        m_rows.append(batch.added);
        endInsertRows();
    }
    qsizetype first = -1;
    qsizetype last = -1;
    for (auto it = batch.changed.cbegin(); it != batch.changed.cend(); ++it) {
        if (it.key() < 0 || it.key() >= m_rows.size())
            continue;
        MivChecksumRow& row = m_rows[it.key()];
        if (it->checksum)
            row.checksum = *it->checksum;
        if (it->verify)
            row.verify = *it->verify;
        // An error sticks: a later change without the flag can't remove it, but clearOutcomes() or
        // a new list does.
        row.error = row.error || it->error;
        // The changes are announced as one span, so edits to rows 2 and 7 refresh 2 to 7 with a
        // single signal.
        first = first < 0 ? it.key() : std::min(first, it.key());
        last = std::max(last, it.key());
    }
    if (first >= 0)
        Q_EMIT dataChanged(index(int(first), 0), index(int(last), ColumnCount - 1));
}

void MivChecksumTableModel::clearOutcomes()
{
    for (MivChecksumRow& row : m_rows) {
        row.verify.clear();
        row.error = false;
    }
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(int(m_rows.size() - 1), ColumnCount - 1));
}

int MivChecksumTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int MivChecksumTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant MivChecksumTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const MivChecksumRow& row = m_rows.at(index.row());
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        QString text;
        switch (index.column()) {
        case PathColumn:
            text = row.path;
            break;
        case ChecksumColumn:
            text = row.checksum;
            break;
        case VerifyColumn:
            text = row.verify;
            break;
        default:
            return {};
        }
        // Names come from lists and folders: a tool tip would read one that
        // looks like markup as rich text.
        if (role == Qt::ToolTipRole)
            return text.isEmpty() ? QString()
                                  : QStringLiteral("<p style='white-space:pre'>%1</p>").arg(text.toHtmlEscaped());
        return text;
    }
    if (role == Qt::ForegroundRole) {
        const QPalette palette = QApplication::palette();
        // The column plays no part, so the whole row takes the colour. A read error wins over the
        // outcome. Outcomes are recognised by comparing with the job's own texts, so whatever
        // fills the verify text must take it from the same functions.
        if (row.error)
            return plat::Color::fromSystem(plat::SystemColor::SystemRed).resolved(palette);
        if (!m_verify)
            return {};
        if (row.verify == MivChecksumJob::okText())
            return plat::Color::fromSystem(plat::SystemColor::SystemGreen).resolved(palette);
        if (row.verify == MivChecksumJob::wrongText() || row.verify == MivChecksumJob::notFoundText())
            return plat::Color::fromSystem(plat::SystemColor::SystemRed).resolved(palette);
    }
    return {};
}

QVariant MivChecksumTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case PathColumn:
        return tr("Path");
    case ChecksumColumn:
        return tr("Checksum");
    case VerifyColumn:
        return tr("Verification");
    default:
        return {};
    }
}
