#include "app/alerts/MivErrorAlert.h"

#include "FileData/MivNotice.h"
#include "app/alerts/MivAlert.h"

#include "platform/Error.h"

#include <QCoreApplication>

#include <memory>

void MivErrorAlert::present(const plat::Error& error)
{
    auto alert = std::make_unique<MivAlert>();
    // What an operation only informs of (entries an archive's unpacking
    // left out) is no failure, and not shown as one.
    alert->setAlertStyle(MivNotice::isNotice(error) ? MivAlert::Style::Informational : MivAlert::Style::Critical);
    alert->setMessageText(error.localizedDescription());
    alert->addButtonWithTitle(QCoreApplication::translate("MivErrorAlert", "OK"));
    alert->runModal();
}
