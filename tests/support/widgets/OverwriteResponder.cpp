/*
 * Matches overwrite dialogs with answers through two queues: answers given before their dialog
 * came, and dialogs that came before their answer. A shown dialog takes the front answer or joins
 * the waiting ones; a new answer goes to the oldest dialog still alive or is stored. In both cases
 * the press is queued on the dialog, so it runs from the event loop and not inside the call that
 * asked for it.
 */
#include "support/widgets/OverwriteResponder.h"

#include "app/shell/MivApplication.h"

#include <QLabel>
#include <QMetaObject>
#include <QPushButton>

#include <gtest/gtest.h>

namespace mivtest {

OverwriteResponder::OverwriteResponder() : m_mainWindow(std::make_unique<QWidget>())
{
    m_previousMainWindow = MivApplication::mainWindow();
    MivApplication::setMainWindow(m_mainWindow.get());
    MivAlertResponder::install(this);
}

OverwriteResponder::~OverwriteResponder()
{
    // Questions still open end as cancelled, so no worker waits for ever.
    while (!m_waiting.empty()) {
        const QPointer<QDialog> dialog = m_waiting.front();
        m_waiting.pop_front();
        if (dialog)
            press(dialog, std::nullopt);
    }
    MivAlertResponder::install(nullptr);
    MivApplication::setMainWindow(m_previousMainWindow);
}

void OverwriteResponder::answer(Answer answer)
{
    // Dialogs destroyed while waiting have left null pointers at the front; an answer must not be
    // spent on them.
    while (!m_waiting.empty() && !m_waiting.front())
        m_waiting.pop_front();
    if (m_waiting.empty()) {
        m_answers.push_back(std::move(answer));
        return;
    }
    const QPointer<QDialog> dialog = m_waiting.front();
    m_waiting.pop_front();
    QMetaObject::invokeMethod(
        dialog, [dialog, answer] { press(dialog, answer); }, Qt::QueuedConnection);
}

void OverwriteResponder::answerAll(const Answer& value, int count)
{
    for (int i = 0; i < count; ++i)
        answer(value);
}

void OverwriteResponder::dialogShown(QDialog* dialog)
{
    // This label is what tells the overwrite dialog from others; a dialog without it is not
    // recorded in asked() and uses up no answer.
    const auto* destination = dialog->findChild<QLabel*>(QStringLiteral("destNameLabel"));
    if (!destination) {
        ADD_FAILURE() << "unexpected dialog: " << dialog->windowTitle().toStdString();
        QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection);
        return;
    }
    m_asked.append(destination->text());
    if (m_answers.empty()) {
        m_waiting.emplace_back(dialog);
        return;
    }
    const Answer answer = m_answers.front();
    m_answers.pop_front();
    const QPointer<QDialog> guarded(dialog);
    QMetaObject::invokeMethod(
        dialog, [guarded, answer] { press(guarded, answer); }, Qt::QueuedConnection);
}

void OverwriteResponder::press(QDialog* dialog, const Answer& answer)
{
    if (!dialog)
        return;
    const QString name = answer.value_or(QStringLiteral("cancelButton"));
    auto* button = dialog->findChild<QPushButton*>(name);
    // Cancel stands in for a missing or disabled button, so the test fails but the dialog still
    // gets an answer.
    if (!button || !button->isEnabled()) {
        ADD_FAILURE() << "no enabled " << name.toStdString() << " in the overwrite dialog";
        button = dialog->findChild<QPushButton*>(QStringLiteral("cancelButton"));
    }
    if (button)
        button->click();
}

} // namespace mivtest
