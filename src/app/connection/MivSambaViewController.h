#pragma once

#include "app/connection/MivConnectionViewController.h"

class QLineEdit;

// The "Samba" pane: scheme "smb", port 445 (no field: a saved value or the
// edited place's port), and the domain or workgroup, which goes into the
// record's net service.
class MivSambaViewController final : public MivConnectionViewController
{
    Q_OBJECT

public:
    explicit MivSambaViewController(QObject* parent = nullptr);

    void loadState() override;
    void saveState() override;

    QLineEdit* serverText() const { return fields().host; }
    QLineEdit* domainText() const { return m_domainText; }
    QLineEdit* userText() const { return fields().user; }
    QLineEdit* passwdText() const { return fields().password; }
    QLineEdit* sharePathText() const { return fields().path; }

protected:
    void loadView(QWidget* view) override;
    QString scheme() const override;
    QString logKind() const override { return QStringLiteral("SMB"); }
    QString domain() const override;
    void clearFields() override;
    void fillFields(const MivServiceData& service) override;

private:
    QLineEdit* m_domainText = nullptr;
};
