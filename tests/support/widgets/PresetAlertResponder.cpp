/*
 * Records what each shown dialog displayed, then answers it with the front entry of a queue the
 * test filled. The pressing methods only append to that queue and answer the object itself, so
 * calls can be chained. dialogShown takes the snapshot and the answer at once but leaves the
 * answering to a queued call, which runs when the dialog's event loop is turning. An answer that
 * does not fit its dialog fails the test, and the dialog is closed.
 */
#include "support/widgets/PresetAlertResponder.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPointer>

#include <gtest/gtest.h>

namespace mivtest {

namespace {

// Drops each ampersand, so "&Save" becomes "Save"; titles given to pressButtonTitled are compared
// with this form and must be written without ampersands.
QString withoutMnemonic(QString text)
{
    return text.remove(QLatin1Char('&'));
}

// Buttons in the order the dialog made them: alerts name theirs
// "alertButton<n>", other dialogs are taken in child order.
QList<QAbstractButton*> buttonsOf(QDialog* dialog)
{
    QList<QAbstractButton*> buttons;
    // The numbers must run from 0 without a gap: with alertButton0, alertButton1 and alertButton3
    // the list ends after two.
    for (int n = 0;; ++n) {
        auto* button = dialog->findChild<QAbstractButton*>(QStringLiteral("alertButton%1").arg(n));
        if (!button)
            break;
        buttons.append(button);
    }
    if (buttons.isEmpty())
        buttons = dialog->findChildren<QAbstractButton*>();
    return buttons;
}

} // namespace

PresetAlertResponder::PresetAlertResponder()
{
    MivAlertResponder::install(this);
}

PresetAlertResponder::~PresetAlertResponder()
{
    MivAlertResponder::install(nullptr);
}

PresetAlertResponder& PresetAlertResponder::pressButton(int index, std::optional<QString> text)
{
    // The index is not checked here; one out of range fails the test only when the dialog is
    // answered.
    m_answers.push_back({Answer::Kind::ButtonIndex, index, {}, std::move(text)});
    return *this;
}

PresetAlertResponder& PresetAlertResponder::pressButtonTitled(const QString& title, std::optional<QString> text)
{
    m_answers.push_back({Answer::Kind::ButtonTitle, 0, title, std::move(text)});
    return *this;
}

PresetAlertResponder& PresetAlertResponder::reject()
{
    m_answers.push_back({Answer::Kind::Reject, 0, {}, std::nullopt});
    return *this;
}

PresetAlertResponder& PresetAlertResponder::pressReturn()
{
    m_answers.push_back({Answer::Kind::ReturnKey, 0, {}, std::nullopt});
    return *this;
}

void PresetAlertResponder::dialogShown(QDialog* dialog)
{
    // Copied before any answer is given, since the answer may change or destroy the dialog's
    // widgets.
    Seen seen;
    seen.windowTitle = dialog->windowTitle();
    for (QLabel* label : dialog->findChildren<QLabel*>())
        if (!label->text().isEmpty())
            seen.texts.append(label->text());
    const QList<QAbstractButton*> buttons = buttonsOf(dialog);
    for (QAbstractButton* button : buttons)
        seen.buttons.append(withoutMnemonic(button->text()));
    seen.windowModal = dialog->windowModality() == Qt::WindowModal;
    m_seen.push_back(seen);

    std::optional<Answer> answer;
    if (!m_answers.empty()) {
        answer = m_answers.front();
        m_answers.pop_front();
    } else {
        ADD_FAILURE() << "A dialog was shown with no preset answer: " << seen.windowTitle.toStdString() << " / "
                      << seen.texts.join(QStringLiteral(" | ")).toStdString();
    }

    // Answered from the loop that now waits for the user.
    QPointer<QDialog> target(dialog);
    // The dialog may be gone before the call runs or go during it, hence the guarded pointer; the
    // answer is captured by value because it has already left the queue.
    QMetaObject::invokeMethod(dialog, [target, answer] {
        if (!target)
            return;
        if (!answer) {
            // Closes whatever the dialog would do with Escape.
            target->done(QDialog::Rejected);
            return;
        }
        if (answer->kind == Answer::Kind::Reject) {
            target->reject();
            return;
        }
        if (answer->kind == Answer::Kind::ReturnKey) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(target, &press);
            // sendEvent returns after the key was handled, which may have deleted the dialog, so
            // the pointer is tested again.
            if (target && target->isVisible()) {
                ADD_FAILURE() << "Return did not answer the dialog";
                target->done(QDialog::Rejected);
            }
            return;
        }
        // The text goes in before the click, so the button's handler finds it in the field.
        if (answer->text) {
            auto* field = target->findChild<QLineEdit*>(QStringLiteral("alertInput"));
            if (!field)
                field = target->findChild<QLineEdit*>();
            if (field)
                field->setText(*answer->text);
            else
                ADD_FAILURE() << "The dialog has no input field for the preset text";
        }
        // Collected afresh, as buttons may have changed since the dialog was shown.
        const QList<QAbstractButton*> buttons = buttonsOf(target);
        QAbstractButton* chosen = nullptr;
        if (answer->kind == Answer::Kind::ButtonIndex) {
            if (answer->index >= 0 && answer->index < buttons.size())
                chosen = buttons[answer->index];
        } else {
            // The loop runs to the end, so of two buttons with the same title the later one is
            // pressed.
            for (QAbstractButton* button : buttons)
                if (withoutMnemonic(button->text()) == answer->title)
                    chosen = button;
        }
        if (!chosen) {
            ADD_FAILURE() << "The dialog has no button for the preset answer";
            target->done(QDialog::Rejected);
            return;
        }
        chosen->click();
    }, Qt::QueuedConnection);
}

} // namespace mivtest
