/*
 * Wraps a command's output in an alert with a read-only text field; make only builds it, and show
 * opens it as a sheet and returns at once.
 */
#include "app/commandline/MivCommandOutputAlert.h"

#include "app/alerts/MivAlert.h"

#include <QPlainTextEdit>

MivAlert* MivCommandOutputAlert::make(const QString& output)
{
    auto* alert = new MivAlert();
    alert->setObjectName(QStringLiteral("commandOutput"));
    alert->setWindowTitle(MivAlert::tr("Command output"));
    alert->setMessageText(MivAlert::tr("Command output"));
    alert->setInformativeText(QString());
    alert->setAlertStyle(MivAlert::Style::Informational);
    auto* text = new QPlainTextEdit();
    text->setObjectName(QStringLiteral("commandOutputText"));
    text->setReadOnly(true);
    // Set as plain text, so markup in the output appears as literal characters.
    text->setPlainText(output);
    text->setFixedHeight(kOutputHeight);
    text->setMinimumWidth(480);
    alert->setAccessoryView(text);
    alert->addButtonWithTitle(MivAlert::tr("OK"));
    // Index 0 is the OK button just added; Return and Escape share it.
    alert->setReturnButton(0);
    alert->setEscapeButton(0);
    return alert;
}

MivAlert* MivCommandOutputAlert::show(QWidget* window, const QString& output)
{
    MivAlert* alert = make(output);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // A sheet does not hold the GUI thread: the program goes on meanwhile.
    alert->beginSheetModalForWindow(window ? window->window() : nullptr, {});
    // The alert may be deleted by the time a caller uses this pointer again, so keep it in a
    // QPointer.
    return alert;
}
