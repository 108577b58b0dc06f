#pragma once

#include "app/alerts/MivAlertResponder.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <deque>
#include <memory>
#include <optional>

namespace mivtest {

// Answers the overwrite dialog the way a user does, by pressing its buttons,
// and gives the operations a main window to ask on. Answers queued
// beforehand are used in order; a dialog shown without one waits until the
// test answers. Other dialogs are rejected. Lives on the GUI thread.
class OverwriteResponder final : public MivAlertResponder
{
public:
    // One answer: the button's object name ("overwriteButton",
    // "skipAllButton", ...); nothing cancels.
    using Answer = std::optional<QString>;

    OverwriteResponder();
    ~OverwriteResponder() override;

    // Queues an answer, or gives it to the oldest waiting dialog.
    void answer(Answer answer);
    void answerAll(const Answer& answer, int count);

    // The destination paths asked about, in order.
    QStringList asked() const { return m_asked; }
    int waiting() const { return int(m_waiting.size()); }
    QWidget* mainWindow() const { return m_mainWindow.get(); }

    void dialogShown(QDialog* dialog) override;

private:
    // Static: a press queued on the dialog may outlive the responder.
    static void press(QDialog* dialog, const Answer& answer);

    std::unique_ptr<QWidget> m_mainWindow;
    QWidget* m_previousMainWindow = nullptr;
    std::deque<Answer> m_answers;
    std::deque<QPointer<QDialog>> m_waiting;
    QStringList m_asked;
};

} // namespace mivtest
