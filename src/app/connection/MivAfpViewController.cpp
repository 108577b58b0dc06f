/*
 * Builds the AFP form of the connection dialog and moves its values between the controls and the
 * saved settings. loadView creates the controls and registers them through setFields; loadState
 * and saveState then reach them through fields(), so the form has to exist before either runs. The
 * port has no row here and travels through loadPort and portValue instead.
 */
#include "app/connection/MivAfpViewController.h"

#include "FileData/MivRemoteTypes.h"

#include <QFormLayout>
#include <QLineEdit>

namespace {

constexpr qint64 kDefaultPort = 548;

} // namespace

MivAfpViewController::MivAfpViewController(QObject* parent)
    : MivConnectionViewController(kDefaultPort, parent)
{
    // The form exists from the start: its controls are read and set at once.
    view();
}

QString MivAfpViewController::scheme() const { return QString::fromLatin1(ksAfpRemoteType); }

void MivAfpViewController::loadView(QWidget* view)
{
    auto* form = new QFormLayout(view);
    Fields common;
    common.host = new QLineEdit(view);
    common.host->setObjectName(QStringLiteral("serverText"));
    common.user = new QLineEdit(view);
    common.user->setObjectName(QStringLiteral("userText"));
    common.password = new QLineEdit(view);
    common.password->setObjectName(QStringLiteral("passwdText"));
    common.path = new QLineEdit(view);
    common.path->setObjectName(QStringLiteral("sharePathText"));
    form->addRow(tr("Server:"), common.host);
    form->addRow(tr("User:"), common.user);
    form->addRow(tr("Password:"), common.password);
    form->addRow(tr("Share:"), common.path);
    // Handed over only once all four pointers are set, as Fields is passed on as a whole.
    setFields(common);
}

void MivAfpViewController::loadState()
{
    logLoading(false, true);
    const QVariantMap saved = savedState();
    // The keys here must match those in saveState, or a saved value is not found again.
    loadText(saved, "afp_host", fields().host);
    loadPort(saved, "afp_port");
    loadText(saved, "afp_user", fields().user);
    loadText(saved, "afp_path", fields().path);
    loadPassword();
    logLoading(true);
}

void MivAfpViewController::saveState()
{
    // The password is left out on purpose: the settings' store never holds one.
    save("afp_host", fields().host->text());
    save("afp_user", fields().user->text());
    save("afp_path", fields().path->text());
    save("afp_port", portValue());
}
