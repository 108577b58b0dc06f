#include "ProbeAlerts.h"

#include "mivo-fsop/ToolOutput.h"

#include "app/alerts/MivAlert.h"

#include <QDialog>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>

void ProbeAlerts::dialogShown(QDialog* dialog)
{
    auto* alert = qobject_cast<MivAlert*>(dialog);
    const QString message = alert ? alert->messageText() : dialog->windowTitle();
    fsop::print(QStringLiteral("alert\t%1").arg(message));
    const QPointer<QDialog> shown(dialog);
    // Answered on the next turn, as a person would, never inside the show.
    QMetaObject::invokeMethod(
        dialog,
        [shown, alert] {
            if (!shown)
                return;
            // Yes/No and OK/Cancel alerts put No and Cancel second.
            if (alert && alert->buttons().size() >= 2)
                alert->buttons().at(1)->click();
            else
                shown->reject();
        },
        Qt::QueuedConnection);
}
