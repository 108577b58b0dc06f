// The Authentication window: a prompt that comes back because the server
// refused the credentials says so above the fields; a first prompt does not.
#include "app/plugins/MivSvnAuthWindowController.h"
#include "FileData/MivAuthDataObject.h"
#include "support/widgets/PresetAlertResponder.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

// Event filter that notes which text of a line edit is selected when the Show event reaches it. A
// filter runs before the watched widget handles the event, so the note is taken ahead of the
// field's own show handling.
struct SelectionAtShow : QObject
{
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The cast is unchecked, so the filter may be installed on a QLineEdit and nothing else.
        if (event->type() == QEvent::Show)
            selected = static_cast<QLineEdit*>(watched)->selectedText();
        // False passes the event on; true would swallow it and the field would miss its own show
        // handling.
        return false;
    }
    QString selected;
};

TEST(MivSvnAuthWindowControllerTest, ARefusedLogInIsToldAboveTheFields)
{
    // A refusal is told when a password was tried or when the user had answered before. With
    // neither, the text is empty and the window opens as a first prompt.
    const QString refused = MivAuthDataObject::messageAfterRefusal(false, QStringLiteral("wrong"));
    ASSERT_EQ(refused, QStringLiteral("The server refused the user name or password."));
    EXPECT_EQ(MivAuthDataObject::messageAfterRefusal(true, QString()), refused) << "the user had answered before";
    EXPECT_TRUE(MivAuthDataObject::messageAfterRefusal(false, QString()).isEmpty()) << "no password was tried";

    // Runs the same prompt twice, with the refusal text and with a null one, so the checks on the
    // message compare against !message.isEmpty() and flip between the passes.
    for (const QString& message : {refused, QString()}) {
        SCOPED_TRACE(message.toStdString());
        mivtest::PresetAlertResponder responder;
        // The answer is set before the modal call, which would otherwise wait for a button.
        responder.pressButtonTitled(QStringLiteral("OK"));
        auto credentials = std::make_shared<MivAuthDataObject>();
        credentials->setRealm(QStringLiteral("ftp://127.0.0.1:2121/pub/"));
        credentials->setUser(QStringLiteral("tester"));
        credentials->setPassword(QStringLiteral("wrong"));
        credentials->setMessage(message);
        MivSvnAuthWindowController dialog;
        EXPECT_EQ(dialog.showWindowForCredentials(credentials), MivModalWindowController::kResponseStop);
        ASSERT_EQ(responder.seen().size(), 1u);
        EXPECT_EQ(responder.seen().front().windowTitle, QStringLiteral("Authentication"));
        EXPECT_EQ(responder.seen().front().texts.contains(refused), !message.isEmpty())
            << responder.seen().front().texts.join(QLatin1Char('|')).toStdString();
        // isVisibleTo() asks whether the label would show if the window did, so it still answers
        // after the modal call has ended.
        EXPECT_EQ(dialog.messageField()->isVisibleTo(dialog.window()), !message.isEmpty());
        EXPECT_EQ(credentials->password(), QStringLiteral("wrong")) << "OK keeps what the fields held";
    }
}

// The key's passphrase window (no user name): after a passphrase that did
// not unlock the key it says so, and the refused text is selected.
TEST(MivSvnAuthWindowControllerTest, ARefusedPassphraseIsToldAboveTheFieldSelected)
{
    const QString refused = MivAuthDataObject::messageAfterRefusedPassphrase(QStringLiteral("wrong"));
    ASSERT_EQ(refused, QStringLiteral("The passphrase did not unlock the key."));
    EXPECT_TRUE(MivAuthDataObject::messageAfterRefusedPassphrase(QString()).isEmpty()) << "nothing was tried";

    mivtest::PresetAlertResponder responder;
    responder.pressButtonTitled(QStringLiteral("OK"));
    auto question = std::make_shared<MivAuthDataObject>();
    question->setRealm(QStringLiteral("Enter your password for the SSH key \"/k/id_ed25519\""));
    question->setPassword(QStringLiteral("wrong"));
    question->setMessage(refused);
    MivSvnAuthWindowController dialog;
    dialog.setUserNameVisible(false);
    dialog.window();
    // What is selected as the field appears: OK empties the field after.
    SelectionAtShow atShow;
    // The Show event comes during the modal call, so the filter has to be on the field before it.
    dialog.passwordField()->installEventFilter(&atShow);
    EXPECT_EQ(dialog.showWindowForCredentials(question), MivModalWindowController::kResponseStop);
    ASSERT_EQ(responder.seen().size(), 1u);
    EXPECT_TRUE(responder.seen().front().texts.contains(refused))
        << responder.seen().front().texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(dialog.messageField()->isVisibleTo(dialog.window()));
    EXPECT_FALSE(dialog.userField()->isVisibleTo(dialog.window()));
    EXPECT_EQ(atShow.selected, QStringLiteral("wrong"));
}

} // namespace
