/*
 * Builds a small password form and turns the end of its run into an answer. setQuestion() words
 * the prompt and clears what an earlier run left, processResult() copies the field into m_entered
 * when the run ends, and enteredPassword() hands it on, with null meaning that no password was
 * given.
 */
#include "app/dialogs/MivArchivePasswordWindowController.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

MivArchivePasswordWindowController::MivArchivePasswordWindowController(QObject* parent)
    : MivModalWindowController(parent)
{
}

MivArchivePasswordWindowController::~MivArchivePasswordWindowController() = default;

void MivArchivePasswordWindowController::loadWindow(QWidget* window)
{
    window->setWindowTitle(tr("Archive Password"));
    auto* layout = new QVBoxLayout(window);
    m_message = new QLabel(window);
    m_message->setWordWrap(true);
    layout->addWidget(m_message);
    auto* form = new QFormLayout;
    m_password = new QLineEdit(window);
    m_password->setObjectName(QStringLiteral("alertInput"));
    m_password->setEchoMode(QLineEdit::Password);
    form->addRow(tr("Password:"), m_password);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, window);
    // Both signals go to the base actions, so OK has to pass validate() before the run stops.
    connect(buttons, &QDialogButtonBox::accepted, this, &MivModalWindowController::okAction);
    connect(buttons, &QDialogButtonBox::rejected, this, &MivModalWindowController::cancelAction);
    layout->addWidget(buttons);
}

void MivArchivePasswordWindowController::setQuestion(const IMivArchivePasswordDelegate::Question& question)
{
    // Builds the widgets on first use; until then m_message and m_password are null.
    window();
    const bool named = !question.archive.isEmpty();
    if (question.refused)
        m_message->setText(named ? tr("The password was wrong. Enter the password of “%1” again:").arg(question.archive)
                                 : tr("The password was wrong. Enter the archive's password again:"));
    else
        m_message->setText(named ? tr("“%1” is encrypted. Enter its password:").arg(question.archive)
                                 : tr("The archive is encrypted. Enter its password:"));
    m_password->clear();
    m_password->setFocus();
    // Back to null, so the answer of an earlier question cannot be taken for this one's.
    m_entered = QString();
}

void MivArchivePasswordWindowController::processResult(int response)
{
    // Only kResponseStop takes the text; any other response leaves null, even when something was
    // typed.
    m_entered = response == kResponseStop ? m_password->text() : QString();
    // An empty field still answers: the archive says whether it fits.
    if (response == kResponseStop && m_entered.isNull())
        m_entered = QStringLiteral("");
    // The typed password stays in the answer only.
    m_password->clear();
}
