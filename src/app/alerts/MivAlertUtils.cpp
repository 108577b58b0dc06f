/*
 * Builds alerts and runs them modally on the main thread. The shorter builders fill in titles or
 * nulls and delegate down to one function that allocates the alert, so a null string passes
 * through the chain to mean "no button" or "no field". A builder's caller owns the result; the
 * runners here hand it to a helper that deletes it after the answer. Their lambdas capture locals
 * by reference, so they rely on the main-thread call returning only after the lambda has finished.
 */
#include "app/alerts/MivAlertUtils.h"

#include "app/alerts/MivAlert.h"

#include "FileData/MivExec.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

namespace {

// The context string is part of the lookup key: if it changes, existing translations no longer
// match and the source text is shown.
QString tr(const char* text)
{
    return QCoreApplication::translate("MivAlertUtils", text);
}

// Alerts are run once and then thrown away.
int runAndDispose(MivAlert* alert)
{
    // Frees the alert even if the run throws. Its input field goes with it, so typed text has to
    // be read with inputStringOf before this returns.
    std::unique_ptr<MivAlert> owned(alert);
    return owned->runModal();
}

} // namespace

MivAlert* MivAlertUtils::alertWithMessageText(const QString& message, const QString& defaultButton,
                                              const QString& alternateButton, const QString& otherButton,
                                              const QString& informativeText)
{
    auto* alert = new MivAlert;
    alert->setMessageText(message);
    alert->setInformativeText(informativeText);
    // Null titles are skipped before codes are given out, so codes follow the buttons present:
    // with a null alternateButton, otherButton answers 1001, not 1002. An empty but non-null title
    // still makes a button.
    for (const QString& title : {defaultButton, alternateButton, otherButton})
        if (!title.isNull())
            alert->addButtonWithTitle(title);
    return alert;
}

MivAlert* MivAlertUtils::alertWithMessageText(const QString& message, const QString& defaultButton,
                                              const QString& informativeText)
{
    return alertWithMessageText(message, defaultButton, QString(), QString(), informativeText);
}

MivAlert* MivAlertUtils::okAlertWithMessageText(const QString& message, const QString& informativeText)
{
    return alertWithMessageText(message, tr("OK"), informativeText);
}

MivAlert* MivAlertUtils::makeAlertWithMessage(const QString& message, const QString& info, const QString& defButton,
                                              const QString& altButton, const QString& othButton,
                                              const QString& inputString, int textInputHeight)
{
    MivAlert* alert = alertWithMessageText(message, defButton, altButton, othButton, info);
    // Tests null, not empty: an empty non-null string still gives a field to type in.
    if (!inputString.isNull()) {
        // Wide enough for a path; the layout gives the rest.
        auto* field = new QLineEdit(inputString);
        field->setObjectName(QStringLiteral("alertInput"));
        // The requested height is only a lower bound: 24 asked with a minimum hint of 30 gives 30,
        // so the text is not clipped.
        field->setFixedHeight(std::max(textInputHeight, field->minimumSizeHint().height()));
        field->setMinimumWidth(300);
        alert->setAccessoryView(field);
        field->selectAll();
        alert->setFocusProxy(field);
        field->setFocus();
    }
    alert->setAlertStyle(MivAlert::Style::Warning);
    // Index 1 is the second button actually added, which is otherButton when altButton is null.
    // With a single button Escape stays unbound.
    if (alert->buttons().size() >= 2)
        alert->setEscapeButton(1);
    alert->setReturnButton(0);
    return alert;
}

MivAlert* MivAlertUtils::makeAlertWithMessage(const QString& message, const QString& info, const QString& defButton,
                                              const QString& altButton, const QString& othButton,
                                              const QString& inputString)
{
    return makeAlertWithMessage(message, info, defButton, altButton, othButton, inputString, kDefaultTextInputHeight);
}

MivAlert* MivAlertUtils::makeAlertWithMessage(const QString& message, const QString& info, const QString& defButton,
                                              const QString& altButton, const QString& inputString)
{
    // The last string is the input text, not a third title.
    return makeAlertWithMessage(message, info, defButton, altButton, QString(), inputString);
}

MivAlert* MivAlertUtils::makeOKCancelAlertWithMessage(const QString& message, const QString& info,
                                                      const QString& inputString)
{
    return makeAlertWithMessage(message, info, tr("OK"), tr("Cancel"), inputString);
}

MivAlert* MivAlertUtils::makeYesNoAlertWithMessage(const QString& message, const QString& info,
                                                   const QString& inputString)
{
    return makeAlertWithMessage(message, info, tr("YES"), tr("NO"), inputString);
}

QString MivAlertUtils::inputStringOf(const MivAlert* alert)
{
    const auto* field = alert ? qobject_cast<const QLineEdit*>(alert->accessoryView()) : nullptr;
    return field ? field->text() : QString();
}

void MivAlertUtils::showMessage(const QString& message)
{
    MivExec::runOnMainThread([&message] { runAndDispose(okAlertWithMessageText(message, QStringLiteral(""))); });
}

int MivAlertUtils::showWarningMessage(const QString& message, const QString& infoText)
{
    MivExec::runOnMainThread([&] {
        MivAlert* alert = okAlertWithMessageText(message, infoText);
        alert->setAlertStyle(MivAlert::Style::Warning);
        alert->setReturnButton(0);
        runAndDispose(alert);
    });
    return 0;
}

int MivAlertUtils::runYesNoAlertWithMessage(const QString& message, const QString& info, const QString& inputString)
{
    int response = 0;
    MivExec::runOnMainThread(
        [&] { response = runAndDispose(makeYesNoAlertWithMessage(message, info, inputString)); });
    return response;
}

int MivAlertUtils::runYesNoAlertDefaultingToNo(const QString& message, const QString& info)
{
    int response = 0;
    MivExec::runOnMainThread([&] {
        MivAlert* alert = makeYesNoAlertWithMessage(message, info, QString());
        // Must follow the builder, which binds Return to button 0. Escape is already on button 1,
        // so both keys now answer 1001.
        alert->setReturnButton(1);
        response = runAndDispose(alert);
    });
    return response;
}

QWidget* MivAlertUtils::resolveAncestorFor(QWidget* view, const QMetaObject& ofClass)
{
    // Starts at the widget itself and crosses window borders, since a dialog's parentWidget is its
    // owner; a null view skips the loop.
    for (QWidget* widget = view; widget; widget = widget->parentWidget())
        if (widget->metaObject()->inherits(&ofClass))
            return widget;
    return nullptr;
}

QImage MivAlertUtils::imageWithSubviews(QWidget* view)
{
    if (!view)
        return QImage();
    return view->grab().toImage();
}
