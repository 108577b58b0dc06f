#pragma once

#include "app/dialogs/MivModalWindowController.h"
#include "app/plugins/svn/MivAuthCredTrust.h"
#include "app/plugins/svn/MivSvnServerCertInfo.h"

#include <optional>

class QLabel;
class QPushButton;

// Shows a server certificate the client does not trust and lets the user
// accept it for now or, when the certificate may be kept, for good. Every
// field is the server's text: shown as plain text, control characters
// visible, long values elided.
class MivSvnCertificateTrustWindowController : public MivModalWindowController
{
    Q_OBJECT
public:
    using MivModalWindowController::MivModalWindowController;

    void setInfo(const MivSvnServerCertInfo& info);
    // None until a trust button was pressed (Cancel rejects).
    const std::optional<MivAuthCredTrust>& result() const { return m_result; }

    void tempAction();
    void permAction();

    QPushButton* permanentButton() const { return m_permanent; }
    QPushButton* temporaryButton() const { return m_temporary; }

protected:
    void loadWindow(QWidget* window) override;

private:
    void fill();
    void accept(bool maySave);

    MivSvnServerCertInfo m_info;
    std::optional<MivAuthCredTrust> m_result;
    QList<QLabel*> m_fields;
    QPushButton* m_temporary = nullptr;
    QPushButton* m_permanent = nullptr;
};
