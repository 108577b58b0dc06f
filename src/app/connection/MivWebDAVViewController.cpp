/*
 * Builds the WebDAV form: the shared server rows plus one box that decides between HTTP and HTTPS.
 * scheme() reads the box directly, so loadView() must have created it first, which the view() call
 * in the constructor sees to. The box is saved as a number and set again from the saved state or
 * from the scheme of a service's URL.
 */
#include "app/connection/MivWebDAVViewController.h"

#include "FileData/MivRemoteTypes.h"
#include "FileData/NetFileData/MivServiceData.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QSpinBox>

namespace {

constexpr qint64 kDefaultPort = 80;

} // namespace

MivWebDAVViewController::MivWebDAVViewController(QObject* parent)
    : MivConnectionViewController(kDefaultPort, parent)
{
    // The form exists from the start: its controls are read and set at once.
    view();
}

QString MivWebDAVViewController::scheme() const
{
    return QString::fromLatin1(m_secureConnection->isChecked() ? ksHttpsRemoteType : ksHttpRemoteType);
}

void MivWebDAVViewController::loadView(QWidget* view)
{
    auto* form = new QFormLayout(view);
    Fields common = addServerRows(form, view);
    m_secureConnection = new QCheckBox(tr("Secure connection (HTTPS)"), view);
    m_secureConnection->setObjectName(QStringLiteral("secureConnection"));
    form->addRow(QString(), m_secureConnection);
    setFields(common);
}

void MivWebDAVViewController::loadState()
{
    logLoading(false);
    const QVariantMap saved = savedState();
    loadText(saved, "wdav_host", fields().host);
    loadPort(saved, "wdav_port");
    loadText(saved, "wdav_user", fields().user);
    // Without a saved number the box stays as it is. saveState() writes 1 or 0, and any number but
    // 0 ticks the box.
    if (const auto secure = savedNumber(saved, "wdav_secure"))
        m_secureConnection->setChecked(*secure != 0);
    loadText(saved, "wdav_path", fields().path);
    loadPassword();
    logLoading(true);
}

void MivWebDAVViewController::saveState()
{
    save("wdav_host", fields().host->text());
    save("wdav_port", portValue());
    save("wdav_user", fields().user->text());
    save("wdav_path", fields().path->text());
    save("wdav_secure", m_secureConnection->isChecked() ? 1 : 0);
}

void MivWebDAVViewController::clearFields() { m_secureConnection->setChecked(false); }

void MivWebDAVViewController::fillFields(const MivServiceData& service)
{
    // Any scheme other than the HTTPS one clears the box.
    m_secureConnection->setChecked(service.toURL().scheme() == QLatin1String(ksHttpsRemoteType));
}
