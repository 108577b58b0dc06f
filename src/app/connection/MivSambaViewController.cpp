/*
 * Builds the SMB form and moves its values between the controls, the saved state and a service
 * record. The constructor calls view(), so the form is there before other code touches a control.
 * loadView() passes the shared line edits to setFields(), and the load and save steps reach them
 * again through fields(). The domain edit is held in m_domainText and is read, filled and cleared
 * here.
 */
#include "app/connection/MivSambaViewController.h"

#include "FileData/MivRemoteTypes.h"
#include "FileData/NetFileData/MivServiceData.h"

#include <QFormLayout>
#include <QLineEdit>

namespace {

constexpr qint64 kDefaultPort = 445;

} // namespace

MivSambaViewController::MivSambaViewController(QObject* parent)
    : MivConnectionViewController(kDefaultPort, parent)
{
    // The form exists from the start: its controls are read and set at once.
    view();
}

QString MivSambaViewController::scheme() const { return QString::fromLatin1(ksSmbRemoteType); }

QString MivSambaViewController::domain() const { return m_domainText->text(); }

void MivSambaViewController::loadView(QWidget* view)
{
    auto* form = new QFormLayout(view);
    Fields common;
    common.host = new QLineEdit(view);
    common.host->setObjectName(QStringLiteral("serverText"));
    m_domainText = new QLineEdit(view);
    m_domainText->setObjectName(QStringLiteral("domainText"));
    common.user = new QLineEdit(view);
    common.user->setObjectName(QStringLiteral("userText"));
    common.password = new QLineEdit(view);
    common.password->setObjectName(QStringLiteral("passwdText"));
    common.path = new QLineEdit(view);
    common.path->setObjectName(QStringLiteral("sharePathText"));
    form->addRow(tr("Server:"), common.host);
    form->addRow(tr("Domain:"), m_domainText);
    form->addRow(tr("User:"), common.user);
    form->addRow(tr("Password:"), common.password);
    form->addRow(tr("Share:"), common.path);
    // No port control is set, as the form has no row for one: the port comes in through loadPort()
    // and is written from portValue().
    setFields(common);
}

void MivSambaViewController::loadState()
{
    logLoading(false);
    const QVariantMap saved = savedState();
    loadText(saved, "smb_host", fields().host);
    loadPort(saved, "smb_port");
    loadText(saved, "smb_user", fields().user);
    loadText(saved, "smb_path", fields().path);
    loadPassword();
    loadText(saved, "smb_domain", m_domainText);
    logLoading(true);
}

// The keys must stay the same as those in loadState(). The password is not written here, though
// loadState() calls loadPassword().
void MivSambaViewController::saveState()
{
    save("smb_host", fields().host->text());
    save("smb_user", fields().user->text());
    save("smb_path", fields().path->text());
    save("smb_domain", m_domainText->text());
    save("smb_port", portValue());
}

// Resets only the domain, the one control this class holds itself.
void MivSambaViewController::clearFields() { m_domainText->setText(QStringLiteral("")); }

void MivSambaViewController::fillFields(const MivServiceData& service)
{
    m_domainText->setText(service.service().domain);
}
