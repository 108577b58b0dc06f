#include "app/plugins/vcs/MivErrorNotif.h"

#include <QCoreApplication>

MivErrorNotif::MivErrorNotif(const plat::Error& error)
    : m_message(error.localizedDescription())
{
    m_message.remove(QLatin1Char('\r'));
    m_message.remove(QLatin1Char('\n'));
}

QString MivErrorNotif::actionData() const { return QCoreApplication::translate("MivErrorNotif", "Error"); }
