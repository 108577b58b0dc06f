/*
 * Carries the values of one progress notification from the code that makes it to a delegate that
 * reads them through the ISvnNotification interface. They are set once in the constructor and have
 * no setters.
 */
#pragma once

#include "app/plugins/svn/ISvnNotification.h"

// A progress line of a client plug-in, as plain values. Header-only.
class MivSvnNotificationRecord : public ISvnNotification
{
public:
    // The strings are taken by value and moved into place, so a caller passing temporaries pays
    // for no copy.
    MivSvnNotificationRecord(int actionType, QString shortMessage, QString actionData, QString messageData,
                             QString path)
        : m_actionType(actionType)
        , m_shortMessage(std::move(shortMessage))
        , m_actionData(std::move(actionData))
        , m_messageData(std::move(messageData))
        , m_path(std::move(path))
    {
    }

    int actionType() const override { return m_actionType; }
    QString shortMessage() const override { return m_shortMessage; }
    QString actionData() const override { return m_actionData; }
    QString messageData() const override { return m_messageData; }
    QString path() const override { return m_path; }

private:
    int m_actionType;
    QString m_shortMessage;
    QString m_actionData;
    QString m_messageData;
    QString m_path;
};
