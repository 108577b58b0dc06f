#pragma once

#include "app/connection/MivConnectionViewController.h"

class QLineEdit;

// The "AFP" pane: scheme "afp", port 548 (no field: a saved value or the
// edited place's port).
class MivAfpViewController final : public MivConnectionViewController
{
    Q_OBJECT

public:
    explicit MivAfpViewController(QObject* parent = nullptr);

    void loadState() override;
    void saveState() override;

    QLineEdit* serverText() const { return fields().host; }
    QLineEdit* userText() const { return fields().user; }
    QLineEdit* passwdText() const { return fields().password; }
    QLineEdit* sharePathText() const { return fields().path; }

protected:
    void loadView(QWidget* view) override;
    QString scheme() const override;
    QString logKind() const override { return QStringLiteral("AFP"); }
};
