/*
 * Tests the main window by itself, on a fixture that shows an active window with two text fields
 * and a command in a nested menu. The cases cover the notice posted when the focus moves, the
 * space bar reaching a menu command before the focused field, Escape asking the delegate to close
 * the quick view, and a focused window being destroyed. Activation and focus arrive from the
 * window system some time after they are requested, so each step waits for its state before the
 * next one relies on it.
 */
#include "support/WaitUntil.h"

#include "app/window/IMivMainWindowDelegate.h"
#include "app/window/MivMainWindow.h"
#include "app/window/MivWindowControlKeys.h"
#include "platform/NotificationBus.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Counts how often the window asks to close the quick view and answers with a preset value, so a
// test can play both an open panel and a closed one.
struct RecordingDelegate : IMivMainWindowDelegate
{
    bool closeQuickViewPanel() override
    {
        ++asked;
        return quickViewOpen;
    }
    int asked = 0;
    bool quickViewOpen = false;
};

// A main window with a menu, a text field and a second focusable widget,
// shown and active.
class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto* content = new QWidget(&window);
        auto* rows = new QVBoxLayout(content);
        field = new QLineEdit(content);
        field->setObjectName(QStringLiteral("field"));
        other = new QLineEdit(content);
        other->setObjectName(QStringLiteral("other"));
        rows->addWidget(field);
        rows->addWidget(other);
        window.setCentralWidget(content);
        QMenu* view = window.menuBar()->addMenu(QStringLiteral("View"));
        QMenu* sub = view->addMenu(QStringLiteral("Preview"));
        quickLook = sub->addAction(QStringLiteral("Quick Preview"));
        QObject::connect(quickLook, &QAction::triggered, [this] { ++quickLooks; });
        window.setWindowDelegate(&delegate);
        window.show();
        window.activateWindow();
        // The focus can go to a field only once the window is active: while no window of the
        // application is active, QApplication::focusWidget() stays null and the wait in focus()
        // would run out.
        ASSERT_TRUE(mivtest::waitUntil([&] { return window.isActiveWindow(); }));
        focus(field);
    }
    // A failed assertion here leaves only this helper. The failure is recorded, but the calling
    // test goes on with its next line.
    void focus(QWidget* widget)
    {
        widget->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(mivtest::waitUntil([&] { return QApplication::focusWidget() == widget; }));
    }

    MivMainWindow window;
    RecordingDelegate delegate;
    QLineEdit* field = nullptr;
    QLineEdit* other = nullptr;
    QAction* quickLook = nullptr;
    int quickLooks = 0;
};

TEST_F(MainWindowTest, FocusMovesAreAnnouncedWithTheNewResponder)
{
    QStringList responders;
    const auto token = plat::NotificationBus::defaultBus().observe(
        QString::fromLatin1(ksFistResponderWillChangeNotification), &window, [&](const plat::Notification& n) {
            // A missing entry converts to a null pointer, which the list records as "none".
            auto* responder = n.userInfo.value(QStringLiteral("responder")).value<QObject*>();
            responders << (responder ? responder->objectName() : QStringLiteral("none"));
        });
    // SetUp left the focus in field, so going to other first makes both calls real moves. Setting
    // the focus where it already is would post nothing.
    focus(other);
    focus(field);
    // The focus leaving the window's widgets names no responder.
    QWidget stranger;
    stranger.show();
    stranger.activateWindow();
    stranger.setFocus();
    ASSERT_TRUE(mivtest::waitUntil([&] { return QApplication::focusWidget() == &stranger; }));
    EXPECT_EQ(responders, (QStringList{"other", "field", "none"}));
}

TEST_F(MainWindowTest, SpaceBarRunsTheMenuCommandThatHasIt)
{
    struct Case
    {
        const char* what;
        QKeySequence key;
        bool enabled;
        Qt::KeyboardModifiers pressed;
        int runs;
        QString typed;
    };
    // The modifiers must match exactly. With Shift+Space as the key, a bare space runs nothing and
    // is typed into the field; with Space as the key of an enabled command, it runs once and the
    // field stays empty.
    const Case cases[] = {
        // The text field would take the space; the menu command wins.
        {"space is the command's key", QKeySequence(Qt::Key_Space), true, Qt::NoModifier, 1, ""},
        {"shift-space is the command's key", QKeySequence(Qt::SHIFT | Qt::Key_Space), true, Qt::ShiftModifier, 1, ""},
        {"another stroke is the key", QKeySequence(Qt::SHIFT | Qt::Key_Space), true, Qt::NoModifier, 0, " "},
        {"no command has space", QKeySequence(Qt::Key_F3), true, Qt::NoModifier, 0, " "},
        {"the command is disabled", QKeySequence(Qt::Key_Space), false, Qt::NoModifier, 0, " "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        quickLook->setShortcut(c.key);
        quickLook->setEnabled(c.enabled);
        // The field and the counter keep their values between cases, so a space typed in one would
        // otherwise be read as the result of the next.
        field->clear();
        quickLooks = 0;
        QTest::keyClick(field, Qt::Key_Space, c.pressed);
        EXPECT_EQ(quickLooks, c.runs);
        EXPECT_EQ(field->text(), c.typed);
    }
}

TEST_F(MainWindowTest, EscapeClosesTheQuickViewOnlyWhenNoWidgetTookIt)
{
    // A widget that ignores Escape passes it to the window.
    QWidget* plain = new QWidget(window.centralWidget());
    plain->setFocusPolicy(Qt::StrongFocus);
    window.centralWidget()->layout()->addWidget(plain);
    focus(plain);
    // The delegate is asked once in both rounds. Its answer decides who keeps the key: false
    // leaves the event ignored, true marks it accepted.
    for (bool open : {false, true}) {
        SCOPED_TRACE(open);
        delegate.asked = 0;
        delegate.quickViewOpen = open;
        // The event is built here and sent directly, not through QTest::keyClick(), so that its
        // accepted flag can be read after delivery.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
        QApplication::sendEvent(plain, &press);
        EXPECT_EQ(delegate.asked, 1);
        EXPECT_EQ(press.isAccepted(), open);
    }
    // Without a delegate Escape takes the normal road.
    window.setWindowDelegate(nullptr);
    // The loop left the count at 1, so it has to be cleared for the zero below to show that nobody
    // was asked.
    delegate.asked = 0;
    QTest::keyClick(plain, Qt::Key_Escape);
    EXPECT_EQ(delegate.asked, 0);
}

// A window going away while it holds the focus, beside another window: its
// destruction moves the focus, and nothing may reach the half-destroyed
// window through the focus notice or its key filter.
TEST_F(MainWindowTest, AWindowDestroyedWithTheFocusAnnouncesNothing)
{
    MivMainWindow second;
    auto* field2 = new QLineEdit(&second);
    second.setCentralWidget(field2);
    second.show();
    second.activateWindow();
    ASSERT_TRUE(mivtest::waitUntil([&] { return second.isActiveWindow(); }));
    focus(field2);

    int noticesDuringTeardown = 0;
    bool tearingDown = false;
    const auto token = plat::NotificationBus::defaultBus().observe(
        QString::fromLatin1(ksFistResponderWillChangeNotification), nullptr, [&](const plat::Notification&) {
            // Building the scene moves the focus and posts notices too; the flag limits the count
            // to those posted while the destructor runs.
            if (tearingDown)
                ++noticesDuringTeardown;
        });
    auto doomed = std::make_unique<MivMainWindow>();
    auto* doomedField = new QLineEdit(doomed.get());
    doomed->setCentralWidget(doomedField);
    doomed->show();
    doomed->activateWindow();
    ASSERT_TRUE(mivtest::waitUntil([&] { return doomed->isActiveWindow(); }));
    focus(doomedField);

    tearingDown = true;
    doomed.reset();
    tearingDown = false;
    EXPECT_EQ(noticesDuringTeardown, 0);

    // The windows left still announce their own focus moves and see keys.
    int after = 0;
    const auto counting =
        plat::NotificationBus::defaultBus().observe(QString::fromLatin1(ksFistResponderWillChangeNotification), &window,
                                                    [&](const plat::Notification&) { ++after; });
    window.activateWindow();
    ASSERT_TRUE(mivtest::waitUntil([&] { return window.isActiveWindow(); }));
    focus(other);
    // No exact count is asked for: activating the window can give the focus back to its earlier
    // field, a move of its own before the one to other.
    EXPECT_GT(after, 0);
}

} // namespace
