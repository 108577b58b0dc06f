/*
 * Lists client notifications as one-line rows. append() adds records at the end, and data() builds
 * a row's text and colour from its record on request, so nothing formatted is kept.
 */
#include "app/plugins/vcs/MivSvnNotificationModel.h"

#include <QApplication>
#include <QPalette>

plat::Color MivSvnNotificationModel::colorForActionType(int actionType)
{
    using plat::SystemColor;
    // A type not listed falls to the default and gets the ordinary text colour.
    switch (actionType) {
    case 0:
    case 7:
    case 26:
    case 27:
    case 28:
    case 41:
    case 42:
        return plat::Color::fromSystem(SystemColor::SystemRed);
    case 2:
    case 11:
    case 19:
    case 29:
    case 34:
    case 38:
        return plat::Color::fromSystem(SystemColor::SystemBlue);
    case 3:
    case 8:
    case 12:
    case 18:
    case 35:
        return plat::Color::fromSystem(SystemColor::SystemGreen);
    case 4:
    case 10:
    case 20:
    case 30:
    case 36:
    case 37:
    case 39:
        return plat::Color::fromSystem(SystemColor::SystemOrange);
    case 6:
    case 31:
        return plat::Color::fromSystem(SystemColor::SystemPink);
    case 22:
        return plat::Color::fromSystem(SystemColor::SystemPurple);
    default:
        return plat::Color::fromSystem(SystemColor::ControlText);
    }
}

// Maps control characters to their Unicode picture symbols, one for one, so the length stays the
// same and a line feed can't break a row: a tab, 0x09, becomes 0x2409, a line feed 0x240A. Delete,
// 0x7F, lies outside that run and has its own symbol at 0x2421.
QString MivSvnNotificationModel::visibleText(const QString& text)
{
    QString result = text;
    for (QChar& c : result) {
        const char16_t code = c.unicode();
        if (code < 0x20)
            c = QChar(char16_t(0x2400 + code));
        else if (code == 0x7F)
            c = QChar(char16_t(0x2421));
    }
    return result;
}

void MivSvnNotificationModel::append(const QList<ISvnNotificationPtr>& records)
{
    if (records.isEmpty())
        return;
    beginInsertRows(QModelIndex(), int(m_records.size()), int(m_records.size() + records.size() - 1));
    m_records += records;
    endInsertRows();
}

ISvnNotificationPtr MivSvnNotificationModel::recordAt(int row) const
{
    return row >= 0 && row < m_records.size() ? m_records.at(row) : nullptr;
}

int MivSvnNotificationModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_records.size());
}

QVariant MivSvnNotificationModel::data(const QModelIndex& index, int role) const
{
    // recordAt() gives null for a row out of range, including the -1 of an invalid index, so no
    // other check is needed.
    const ISvnNotificationPtr record = recordAt(index.row());
    if (!record)
        return QVariant();
    if (role == Qt::DisplayRole)
        return visibleText(record->actionData()) + QStringLiteral("  ") + visibleText(record->messageData());
    // The system colour is resolved against the palette at each request, so a changed palette
    // shows at the next repaint.
    if (role == Qt::ForegroundRole)
        return colorForActionType(record->actionType()).resolved(QApplication::palette());
    return QVariant();
}
