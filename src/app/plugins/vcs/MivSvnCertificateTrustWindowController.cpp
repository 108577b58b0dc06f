/*
 * Builds a form of six certificate fields and turns the pressed button into a trust answer. The
 * data may be set before or after the window is built: setInfo stores it and refills a window that
 * is already loaded, and loadWindow fills the fields at its end. Both trust buttons go through
 * accept(), which keeps the result for the caller to read after the dialog has closed; Cancel
 * leaves it empty.
 */
#include "app/plugins/vcs/MivSvnCertificateTrustWindowController.h"

#include "app/plugins/vcs/MivSvnNotificationModel.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The width in pixels at which a value is elided in its middle, so a long issuer name cannot
// stretch the window.
constexpr int kFieldWidth = 420;

} // namespace

void MivSvnCertificateTrustWindowController::setInfo(const MivSvnServerCertInfo& info)
{
    m_info = info;
    if (isWindowLoaded())
        fill();
}

void MivSvnCertificateTrustWindowController::loadWindow(QWidget* window)
{
    window->setWindowTitle(tr("Server Certificate"));
    auto* layout = new QVBoxLayout(window);
    layout->addWidget(new QLabel(tr("The server's certificate is not trusted."), window));
    auto* form = new QFormLayout;
    // The order must match the values array in fill(), which pairs titles and values by index
    // alone. A new row needs an entry at the same place in both.
    const char* const titles[] = {QT_TR_NOOP("Realm:"),       QT_TR_NOOP("Host:"),   QT_TR_NOOP("Valid from:"),
                                  QT_TR_NOOP("Valid until:"), QT_TR_NOOP("Issuer:"), QT_TR_NOOP("Fingerprint:")};
    for (const char* title : titles) {
        auto* field = new QLabel(window);
        field->setTextFormat(Qt::PlainText);
        field->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addRow(tr(title), field);
        m_fields.append(field);
    }
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(window);
    m_temporary = buttons->addButton(tr("Accept Temporarily"), QDialogButtonBox::AcceptRole);
    m_permanent = buttons->addButton(tr("Accept Permanently"), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    connect(m_temporary, &QPushButton::clicked, this, &MivSvnCertificateTrustWindowController::tempAction);
    connect(m_permanent, &QPushButton::clicked, this, &MivSvnCertificateTrustWindowController::permAction);
    connect(cancel, &QPushButton::clicked, this, &MivModalWindowController::cancelAction);
    layout->addWidget(buttons);
    fill();
}

void MivSvnCertificateTrustWindowController::fill()
{
    const QString values[] = {m_info.realm,       m_info.hostname,     m_info.valid_from,
                              m_info.valid_until, m_info.issuer_dname, m_info.fingerprint};
    // Bounded by the labels and not by the values, so the loop does nothing before loadWindow has
    // created them.
    for (int i = 0; i < m_fields.size(); ++i) {
        const QString text = MivSvnNotificationModel::visibleText(values[i]);
        m_fields[i]->setText(m_fields[i]->fontMetrics().elidedText(text, Qt::ElideMiddle, kFieldWidth));
        m_fields[i]->setToolTip(text.left(4096));
    }
    // Follows the certificate on each fill, so a later setInfo can switch the button on or off.
    m_permanent->setEnabled(m_info.maySave);
}

void MivSvnCertificateTrustWindowController::accept(bool maySave)
{
    MivAuthCredTrust trust;
    trust.setMaySave(maySave);
    trust.setAcceptedFailures(8);
    // Stored before okAction, so the answer is in place by the time the dialog closes.
    m_result = trust;
    okAction();
}

void MivSvnCertificateTrustWindowController::tempAction() { accept(false); }

void MivSvnCertificateTrustWindowController::permAction()
{
    // A certificate that may not be kept is trusted for now only.
    accept(m_info.maySave);
}
