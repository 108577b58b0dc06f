#include "app/plugins/vcs/MivSvnCheckoutWindowController.h"

#include "app/plugins/vcs/MivSvnLogsWindowController.h"

#include <QFormLayout>
#include <QLineEdit>

QString MivSvnCheckoutWindowController::title() const { return tr("Checkout"); }

void MivSvnCheckoutWindowController::addLeadingRows(QWidget* window, QFormLayout* form)
{
    m_urlField = new QLineEdit(window);
    m_urlField->setObjectName(QStringLiteral("repoURL"));
    m_urlField->setMinimumWidth(360);
    form->addRow(tr("Repository URL:"), m_urlField);
}

void MivSvnCheckoutWindowController::openLog()
{
    const QUrl url = urlFromText(m_urlField->text());
    if (url.isEmpty()) {
        runLogBrowser(nullptr);
        return;
    }
    runLogBrowser(new MivSvnLogsWindowController(url, true, this));
}

void MivSvnCheckoutWindowController::fillProperties() { m_url = urlFromText(m_urlField->text()); }

QUrl MivSvnCheckoutWindowController::urlFromText(const QString& text)
{
    // Spaces and the like are escaped as a URL allows; a text that still
    // does not read as an absolute URL with a host (or a file URL) gives none.
    const QUrl url(text.trimmed(), QUrl::TolerantMode);
    if (!url.isValid() || url.isRelative())
        return QUrl();
    if (url.host().isEmpty() && url.scheme() != QLatin1String("file"))
        return QUrl();
    return url;
}
