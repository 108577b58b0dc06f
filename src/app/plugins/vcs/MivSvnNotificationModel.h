#pragma once

#include "app/plugins/svn/ISvnNotification.h"
#include "platform/Color.h"

#include <QAbstractListModel>
#include <QList>

// The rows of a progress window: one per record, in arrival order, its
// action and message as plain text (control characters shown as their
// visible symbols), coloured by the record's action type.
class MivSvnNotificationModel : public QAbstractListModel
{
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    // The colour of an action type's rows.
    static plat::Color colorForActionType(int actionType);
    // The text with every control character made visible.
    static QString visibleText(const QString& text);

    void append(const QList<ISvnNotificationPtr>& records);
    ISvnNotificationPtr recordAt(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<ISvnNotificationPtr> m_records;
};
