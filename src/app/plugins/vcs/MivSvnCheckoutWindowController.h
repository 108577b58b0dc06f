#pragma once

#include "app/plugins/vcs/MivSvnUpdateParamsWindowController.h"

#include <QUrl>

// The parameters of a checkout: those of an update and the repository's
// URL. A text that does not read as an absolute URL gives none.
class MivSvnCheckoutWindowController : public MivSvnUpdateParamsWindowController
{
    Q_OBJECT
public:
    using MivSvnUpdateParamsWindowController::MivSvnUpdateParamsWindowController;

    // After OK; empty when the text gave none.
    const QUrl& url() const { return m_url; }
    QLineEdit* urlField() const { return m_urlField; }

    static QUrl urlFromText(const QString& text);

protected:
    void addLeadingRows(QWidget* window, QFormLayout* form) override;
    void fillProperties() override;
    QString title() const override;
    // The log of the typed URL; a text that gives none opens nothing.
    void openLog() override;

private:
    QUrl m_url;
    QLineEdit* m_urlField = nullptr;
};
