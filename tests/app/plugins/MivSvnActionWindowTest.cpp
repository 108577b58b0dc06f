// The progress window of a version-control command: records from a worker
// in arrival order, woken once per burst, Cancel as a request only, and the
// end state for a window built late.
#include "app/plugins/vcs/MivErrorNotif.h"
#include "app/plugins/vcs/MivSvnActionState.h"
#include "app/plugins/vcs/MivSvnActionWindowController.h"
#include "app/plugins/vcs/MivSvnNotificationModel.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>

#include <atomic>
#include <thread>

namespace {

class Note : public ISvnNotification
{
public:
    Note(int type, QString message)
        : m_type(type)
        , m_message(std::move(message))
    {
    }
    int actionType() const override { return m_type; }
    QString shortMessage() const override { return m_message; }
    QString actionData() const override { return QStringLiteral("Sent"); }
    QString messageData() const override { return m_message; }
    QString path() const override { return m_message; }

private:
    int m_type;
    QString m_message;
};

TEST(MivSvnActionWindowTest, ColoursByActionType)
{
    using plat::SystemColor;
    const struct
    {
        int type;
        SystemColor color;
    } cases[] = {
        {0, SystemColor::SystemRed},    {7, SystemColor::SystemRed},    {42, SystemColor::SystemRed},
        {2, SystemColor::SystemBlue},   {38, SystemColor::SystemBlue},  {3, SystemColor::SystemGreen},
        {35, SystemColor::SystemGreen}, {4, SystemColor::SystemOrange}, {39, SystemColor::SystemOrange},
        {6, SystemColor::SystemPink},   {31, SystemColor::SystemPink},  {22, SystemColor::SystemPurple},
        {1, SystemColor::ControlText},  {-1, SystemColor::ControlText}, {43, SystemColor::ControlText},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MivSvnNotificationModel::colorForActionType(c.type).systemColor(), c.color) << c.type;
    // Texts from a server or a repository show their control characters.
    EXPECT_EQ(MivSvnNotificationModel::visibleText(QStringLiteral("a\nb\x1b")), QStringLiteral("a\u240ab\u241b"));
    const MivErrorNotif error(plat::Error(QStringLiteral("d"), 1, QStringLiteral("first\r\nsecond")));
    EXPECT_EQ(error.messageData(), QStringLiteral("firstsecond"));
    EXPECT_EQ(error.actionType(), 0);
}

// 100,000 records from a worker arrive in order (the window is woken once
// per burst, not per record); the end reaches the window; Cancel asks the
// client to stop and does not close the window.
TEST(MivSvnActionWindowTest, RecordsArriveInOrderAndCoalesced)
{
    MivSvnActionWindowController controller(nullptr);
    const auto state = controller.state();
    controller.window();
    ASSERT_TRUE(controller.okButton());
    EXPECT_FALSE(controller.okButton()->isEnabled());

    controller.cancelAction();
    EXPECT_TRUE(state->cancel());
    EXPECT_FALSE(controller.isStopped());

    constexpr int kCount = 100000;
    std::thread worker([state] {
        for (int i = 0; i < kCount; ++i)
            state->notify(std::make_shared<Note>(i % 40, QString::number(i)), QString());
        state->done();
    });
    ASSERT_TRUE(mivtest::waitUntil([&] { return controller.okButton()->isEnabled(); }));
    worker.join();
    ASSERT_TRUE(mivtest::waitUntil([&] { return controller.model()->rowCount() == kCount; }));
    for (int row : {0, 1, 4711, kCount - 1})
        EXPECT_EQ(controller.model()->recordAt(row)->messageData(), QString::number(row));
    EXPECT_TRUE(controller.cancelButton()->isHidden());
}

// A window built after the command ended shows every record and OK at once.
TEST(MivSvnActionWindowTest, AWindowBuiltLateShowsTheEnd)
{
    MivSvnActionWindowController controller(nullptr);
    controller.state()->addNotification(std::make_shared<Note>(1, QStringLiteral("one")));
    controller.state()->addNotification(
        std::make_shared<MivErrorNotif>(plat::Error(QStringLiteral("d"), 1, QStringLiteral("bad"))));
    controller.state()->done();
    controller.window();
    EXPECT_EQ(controller.model()->rowCount(), 2);
    EXPECT_TRUE(controller.okButton()->isEnabled());
    EXPECT_TRUE(controller.cancelButton()->isHidden());
    EXPECT_TRUE(MivSvnActionWindowController::initForGit(&controller)->isGit());
}

} // namespace
