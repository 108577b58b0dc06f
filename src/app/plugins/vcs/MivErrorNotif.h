#pragma once

#include "app/plugins/svn/ISvnNotification.h"
#include "platform/Error.h"

// An error of a command as a row of its progress list: action type 0, the
// action "Error" and the error's text on one line.
class MivErrorNotif : public ISvnNotification
{
public:
    explicit MivErrorNotif(const plat::Error& error);

    int actionType() const override { return 0; }
    QString shortMessage() const override { return QString(); }
    QString actionData() const override;
    QString messageData() const override { return m_message; }
    QString path() const override { return QString(); }

private:
    QString m_message;
};
