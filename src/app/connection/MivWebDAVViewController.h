#pragma once

#include "app/connection/MivConnectionViewController.h"

class QCheckBox;
class QLineEdit;
class QSpinBox;

// The "WebDAV" pane: scheme "https" with the secure box on, else "http";
// port 80 (switching the box leaves the port as it is).
class MivWebDAVViewController final : public MivConnectionViewController
{
    Q_OBJECT

public:
    explicit MivWebDAVViewController(QObject* parent = nullptr);

    void loadState() override;
    void saveState() override;

    QLineEdit* hostField() const { return fields().host; }
    QLineEdit* userField() const { return fields().user; }
    QLineEdit* passwordField() const { return fields().password; }
    QLineEdit* pathField() const { return fields().path; }
    QSpinBox* portField() const { return fields().port; }
    QCheckBox* secureConnection() const { return m_secureConnection; }

protected:
    void loadView(QWidget* view) override;
    QString scheme() const override;
    QString logKind() const override { return QStringLiteral("DAV"); }
    void clearFields() override;
    void fillFields(const MivServiceData& service) override;

private:
    QCheckBox* m_secureConnection = nullptr;
};
