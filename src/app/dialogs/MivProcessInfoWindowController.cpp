/*
 * Runs a data source's work behind a window with a message and a Cancel button. process() passes
 * the context data to the data source and then lets the base class finish; abortModal() asks the
 * same data source, with the same data, before the base class may cancel.
 */
#include "app/dialogs/MivProcessInfoWindowController.h"

#include "FileData/MivExec.h"
#include "app/dialogs/MivProcessInfoDataSource.h"
#include "app/shell/MivApplication.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>

MivProcessInfoWindowController::MivProcessInfoWindowController(const QString&, QObject* parent)
    : MivProcessWindowController(parent)
{
}

MivProcessInfoWindowController::~MivProcessInfoWindowController()
{
    // The work reads the data source and context data, which go with this window.
    dropPendingWork();
}

void MivProcessInfoWindowController::setMessageText(const QString& text)
{
    // Kept even while there is no label, since loadWindow() builds the label from it.
    m_messageText = text;
    if (m_messageTextField) {
        // The window may be gone before the main thread gets to this, and the label with it; the
        // QPointer is null then and the text is dropped.
        QPointer<QLabel> field(m_messageTextField);
        MivExec::runOnMainThreadAsync([field, text] {
            if (field)
                field->setText(text);
        });
    }
}

void MivProcessInfoWindowController::loadWindow(QWidget* window)
{
    window->setWindowTitle(MivApplication::displayName());
    auto* layout = new QVBoxLayout(window);
    m_messageTextField = new QLabel(m_messageText, window);
    m_messageTextField->setObjectName(QStringLiteral("messageTextField"));
    m_messageTextField->setMinimumWidth(320);
    m_messageTextField->setWordWrap(true);
    layout->addWidget(m_messageTextField);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, window);
    connect(buttons, &QDialogButtonBox::rejected, this, &MivProcessInfoWindowController::cancelAction);
    layout->addWidget(buttons);
}

void MivProcessInfoWindowController::process()
{
    // The dialog ends even when the work throws.
    auto finish = qScopeGuard([this] { MivProcessWindowController::process(); });
    // Without a data source there is no work, and the guard finishes the dialog at once.
    if (m_dataSource)
        m_dataSource->processWithData(m_contextData);
}

void MivProcessInfoWindowController::abortModal()
{
    // Without a data source nothing can refuse, so the cancel goes through.
    if (m_dataSource && !m_dataSource->processCancel(m_contextData))
        return;
    MivProcessWindowController::abortModal();
}
