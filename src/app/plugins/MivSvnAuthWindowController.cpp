/*
 * Builds a small login form, fills it from a credentials record, and writes the fields back into
 * the same record when the dialog ends with OK. authenticate is the way in from other threads: it
 * creates, runs and destroys the dialog inside one call on the GUI thread. The row's visibility
 * has to be set before the dialog is shown, because it decides both where the focus goes and
 * whether the user name is written back.
 */
#include "app/plugins/MivSvnAuthWindowController.h"

#include "FileData/MivExec.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

MivSvnAuthWindowController::MivSvnAuthWindowController(QObject* parent) : MivModalWindowController(parent) {}

MivSvnAuthWindowController::~MivSvnAuthWindowController() = default;

void MivSvnAuthWindowController::loadWindow(QWidget* window)
{
    window->setWindowTitle(tr("Authentication"));
    auto* layout = new QVBoxLayout(window);
    m_realm = new QLabel(window);
    m_realm->setWordWrap(true);
    layout->addWidget(m_realm);
    m_message = new QLabel(window);
    m_message->setObjectName(QStringLiteral("message"));
    m_message->setWordWrap(true);
    m_message->hide();
    layout->addWidget(m_message);
    auto* form = new QFormLayout;
    m_userLabel = new QLabel(tr("User name:"), window);
    m_user = new QLineEdit(window);
    m_user->setObjectName(QStringLiteral("userName"));
    form->addRow(m_userLabel, m_user);
    m_password = new QLineEdit(window);
    m_password->setObjectName(QStringLiteral("password"));
    m_password->setEchoMode(QLineEdit::Password);
    form->addRow(tr("Password:"), m_password);
    m_remember = new QCheckBox(tr("Remember password"), window);
    form->addRow(QString(), m_remember);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, window);
    connect(buttons, &QDialogButtonBox::accepted, this, &MivModalWindowController::okAction);
    connect(buttons, &QDialogButtonBox::rejected, this, &MivModalWindowController::cancelAction);
    layout->addWidget(buttons);
}

void MivSvnAuthWindowController::setUserNameVisible(bool visible)
{
    m_userNameVisible = visible;
    // The widget pointers are null until loadWindow has run, so window() has to come before their
    // first use.
    window();
    m_userLabel->setVisible(visible);
    m_user->setVisible(visible);
}

int MivSvnAuthWindowController::showWindowForCredentials(const MivAuthDataObjectPtr& credentials)
{
    m_credentials = credentials;
    window();
    QString message;
    if (credentials) {
        const MivAuthDataObject::Credentials given = credentials->credentials();
        m_realm->setText(given.realm);
        m_user->setText(given.user);
        m_password->setText(given.password);
        m_remember->setChecked(given.rememberPassword);
        message = given.message;
    }
    // Why the window came back (the server refused what was given) stands
    // above the fields; the refused password is selected, so typing
    // replaces it.
    m_message->setText(message);
    m_message->setVisible(!message.isEmpty());
    // Focus goes to the first thing still to be typed: the user name if its row is shown and
    // empty, otherwise the password. With the row hidden, an empty user name does not draw the
    // focus to an invisible field.
    QLineEdit* const first = m_userNameVisible && m_user->text().isEmpty() ? m_user : m_password;
    first->setFocus();
    first->selectAll();
    return showModal();
}

void MivSvnAuthWindowController::processResult(int response)
{
    if (response != kResponseStop || !m_credentials)
        return;
    // With the row hidden the user had no chance to change the name, so the record keeps its own.
    if (m_userNameVisible)
        m_credentials->setUser(m_user->text());
    m_credentials->setPassword(m_password->text());
    m_credentials->setRememberPassword(m_remember->isChecked());
    // The typed password stays in the record only.
    m_password->clear();
}

MivAuthDataObjectPtr MivSvnAuthWindowController::authenticate(const MivAuthDataObjectPtr& credentials,
                                                              bool showUserData)
{
    if (!credentials)
        return nullptr;
    int response = kResponseStop;
    // The dialog is a local of the lambda, so its widgets are made and destroyed on the GUI
    // thread. The lambda captures by reference, which relies on runOnMainThread returning only
    // once the dialog has closed.
    MivExec::runOnMainThread([&] {
        MivSvnAuthWindowController dialog;
        dialog.setUserNameVisible(showUserData);
        response = dialog.showWindowForCredentials(credentials);
    });
    // On OK the caller gets back the very object it passed in, not a copy.
    return response == kResponseStop ? credentials : nullptr;
}
