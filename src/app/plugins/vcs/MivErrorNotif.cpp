/*
 * Makes the one-line text of a failed command from the error's description and, when there is one,
 * the library's reason.
 */
#include "app/plugins/vcs/MivErrorNotif.h"

#include <QCoreApplication>

MivErrorNotif::MivErrorNotif(const plat::Error& error)
    : m_message(error.localizedDescription())
{
    // The library's own reason says what went wrong (libgit2's text).
    const QString reason = error.userInfo().value(QStringLiteral("LocalizedFailureReason")).toString();
    if (!reason.isEmpty())
        m_message += QLatin1Char(' ') + reason;
    // Done after the join, so that breaks from both parts go.
    m_message.remove(QLatin1Char('\r'));
    m_message.remove(QLatin1Char('\n'));
}

QString MivErrorNotif::actionData() const { return QCoreApplication::translate("MivErrorNotif", "Error"); }
