// The Authentication window: a prompt that comes back because the server
// refused the credentials says so above the fields; a first prompt does not.
#include "app/plugins/MivSvnAuthWindowController.h"
#include "FileData/MivAuthDataObject.h"
#include "support/widgets/PresetAlertResponder.h"

#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

TEST(MivSvnAuthWindowControllerTest, ARefusedLogInIsToldAboveTheFields)
{
    const QString refused = MivAuthDataObject::messageAfterRefusal(false, QStringLiteral("wrong"));
    ASSERT_EQ(refused, QStringLiteral("The server refused the user name or password."));
    EXPECT_EQ(MivAuthDataObject::messageAfterRefusal(true, QString()), refused) << "the user had answered before";
    EXPECT_TRUE(MivAuthDataObject::messageAfterRefusal(false, QString()).isEmpty()) << "no password was tried";

    for (const QString& message : {refused, QString()}) {
        SCOPED_TRACE(message.toStdString());
        mivtest::PresetAlertResponder responder;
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
        EXPECT_EQ(dialog.messageField()->isVisibleTo(dialog.window()), !message.isEmpty());
        EXPECT_EQ(credentials->password(), QStringLiteral("wrong")) << "OK keeps what the fields held";
    }
}

} // namespace
