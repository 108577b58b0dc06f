/*
 * Drives MivPreferencesWindow through its toolbar, its show and hide calls and its selection by
 * identifier, and checks which pane is selected and where the window ends up. The panes are labels
 * that append their identifier to a list held by the test when they are told they appeared, so
 * that list gives the order of appearances. The last test needs an X server: its first pass starts
 * a virtual display and runs the same test again on it, and the second pass opens the windows and
 * reads their properties.
 */
#include "app/preferences/MivPreferencesWindow.h"
#include "app/preferences/IMivPreferencePane.h"
#include "app/shell/MivApplication.h"
#include "platform/Process.h"
#include "support/QtPrinters.h"
#include "support/RerunAsNobody.h"
#include "support/SavedScreenshot.h"
#include "support/VirtualDisplay.h"
#include "support/WaitUntil.h"

#include <QAction>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QToolBar>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

// One object is both the widget and the pane, so view() returns the object itself. The list
// belongs to the test and must outlive the pane; the tests declare it before the window for that
// reason.
class RecordingPane : public QLabel, public IMivPreferencePane
{
public:
    // The base is initialised ahead of the members, so QLabel reads the name before it is moved
    // from.
    RecordingPane(QString name, QStringList* appeared)
        : QLabel(name)
        , m_name(std::move(name))
        , m_appeared(appeared)
    {
    }
    QString viewIdentifier() const override { return m_name; }
    QIcon toolbarItemImage() const override { return QIcon(); }
    // Shorter than the identifier, so a test can tell the two apart: "SecondPane" gives "Sec".
    QString toolbarItemLabel() const override { return m_name.left(3); }
    void viewDidAppear() override { *m_appeared << m_name; }
    QWidget* view() override { return this; }

private:
    QString m_name;
    QStringList* m_appeared;
};

// A pane that asks for a size of its own.
class SizedPane : public RecordingPane
{
public:
    SizedPane(QString name, QSize size, QStringList* appeared)
        : RecordingPane(std::move(name), appeared)
        , m_size(size)
    {
    }
    QSize sizeHint() const override { return m_size; }

private:
    QSize m_size;
};

TEST(PreferencesWindow, ToolbarItemsFollowThePanesAndEveryShowReachesTheSelectedPane)
{
    QStringList appeared;
    MivPreferencesWindow window;
    window.addPane(new RecordingPane(QStringLiteral("FirstPane"), &appeared));
    window.addPane(new RecordingPane(QStringLiteral("SecondPane"), &appeared));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Preferences"));
    const QList<QAction*> items = window.toolbar()->actions();
    // Ends the test on a wrong count, since the lines below index the list.
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->objectName(), QStringLiteral("FirstPane"));
    EXPECT_EQ(items[1]->text(), QStringLiteral("Sec"));
    EXPECT_TRUE(items[0]->isChecked());
    EXPECT_EQ(window.selectedPane()->viewIdentifier(), QStringLiteral("FirstPane"));
    EXPECT_TRUE(appeared.isEmpty()) << "nothing appears before the window is shown";

    window.showWindow();
    EXPECT_EQ(appeared, QStringList{QStringLiteral("FirstPane")});
    // Picking a pane in a visible window reports it once, and showing the window again reports the
    // same pane once more, hence SecondPane twice in the list below.
    items[1]->trigger();
    EXPECT_EQ(window.selectedPane()->viewIdentifier(), QStringLiteral("SecondPane"));
    EXPECT_FALSE(items[0]->isChecked());
    EXPECT_TRUE(items[1]->isChecked());
    // The panes are labels, so the search finds one of them; its parent must be the central widget
    // itself, with nothing in between.
    EXPECT_EQ(window.centralWidget()->findChild<QLabel*>()->parentWidget(), window.centralWidget());
    window.hide();
    window.showWindow();
    EXPECT_EQ(appeared,
              (QStringList{QStringLiteral("FirstPane"), QStringLiteral("SecondPane"), QStringLiteral("SecondPane")}));

    EXPECT_TRUE(window.selectPane(QStringLiteral("FirstPane")));
    EXPECT_TRUE(items[0]->isChecked());
    EXPECT_FALSE(window.selectPane(QStringLiteral("NoPane")));
    // SecondPane is not the selected one here, yet its view must still sit in the stack.
    EXPECT_EQ(window.pane(QStringLiteral("SecondPane"))->view()->parentWidget(),
              qobject_cast<QStackedWidget*>(window.centralWidget()));
}

// A pane of another size: the window takes it about its centre, where the
// user sees it (over the main window as it opened, or where the user moved
// it), not about its top-left corner.
TEST(PreferencesWindow, APanePickedKeepsTheWindowsCentre)
{
    QStringList appeared;
    MivPreferencesWindow window;
    window.addPane(new SizedPane(QStringLiteral("SmallPane"), QSize(220, 120), &appeared));
    window.addPane(new SizedPane(QStringLiteral("LargePane"), QSize(440, 300), &appeared));
    const QList<QAction*> items = window.toolbar()->actions();
    ASSERT_EQ(items.size(), 2);
    window.showWindow();
    ASSERT_TRUE(mivtest::waitUntil([&] { return window.isVisible(); }));
    // Halving an odd width or height can shift a centre by a pixel, so a little play is allowed:
    // (1, 1) off passes, (2, 1) does not.
    const auto near = [](const QPoint& a, const QPoint& b) { return (a - b).manhattanLength() <= 2; };
    const auto text = [](const QPoint& point) { return std::to_string(point.x()) + "," + std::to_string(point.y()); };
    // Size and position are awaited together, as they may not change at the same moment. A width
    // of 440 or more means the large pane, less means the small one, which asks for 220.
    const auto centredAt = [&](const QPoint& centre, bool large) {
        return mivtest::waitUntil(
            [&] { return (window.width() >= 440) == large && near(window.frameGeometry().center(), centre); });
    };
    // Settled at its first pane's size.
    QPoint centre;
    // Two looks in a row must agree. Each look stores what it saw, so the settled centre is left
    // in the variable when the wait ends.
    ASSERT_TRUE(mivtest::waitUntil([&] {
        const QPoint now = window.frameGeometry().center();
        const bool still = now == centre;
        centre = now;
        return still && window.width() < 440;
    }));

    // Grows, shrinks and grows again, each time measured against the same first centre, so that a
    // small drift per step would add up and show.
    for (const int index : {1, 0, 1}) {
        SCOPED_TRACE(index);
        items[index]->trigger();
        EXPECT_TRUE(centredAt(centre, index == 1)) << text(window.frameGeometry().center()) << " for " << text(centre)
                                                   << " at " << window.width() << "x" << window.height();
    }
    // Moved by the user: that is the centre kept.
    window.move(window.pos() + QPoint(-40, 30));
    ASSERT_TRUE(mivtest::waitUntil([&] { return near(window.frameGeometry().center(), centre + QPoint(-40, 30)); }));
    // Read again rather than computed, so the play allowed in the wait above is not added to that
    // of the next check.
    centre = window.frameGeometry().center();
    items[0]->trigger();
    EXPECT_TRUE(centredAt(centre, false)) << text(window.frameGeometry().center()) << " for " << text(centre);
}

// The window system keeps Preferences in front of the main window, and
// hides it with it, only when the window says it is the main window's
// transient: the hint is read from the X server as a window manager reads
// it. A window of the normal type carries none, whatever Qt was told.
TEST(PreferencesWindowOnX11, ItIsTheMainWindowsTransient)
{
    // Qt picks its platform when the application starts, so the X11 part needs a process with its
    // own environment. The display and the folder stay in scope until the child's result is in.
    if (!mivtest::isRerun()) {
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        QString why;
        const auto display = mivtest::VirtualDisplay::start(folder.path(), &why);
        ASSERT_TRUE(display) << why.toStdString();
        // The bus address names a path in the fresh folder where nothing listens, which keeps the
        // child off the user's session bus.
        const mivtest::RerunResult rerun = mivtest::rerunAlone(
            mivtest::currentTestName(),
            {QStringLiteral("QT_QPA_PLATFORM=xcb"), QStringLiteral("DISPLAY=") + display->name(),
             QStringLiteral("DBUS_SESSION_BUS_ADDRESS=unix:path=") + folder.filePath(QStringLiteral("no-bus"))});
        EXPECT_TRUE(rerun.passed()) << rerun.output.toStdString();
        return;
    }
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QMainWindow main;
    main.resize(900, 600);
    main.show();
    MivApplication::setMainWindow(&main);
    // Declared after the main window and so run before its destruction, also when an ASSERT
    // returns early: the application lets go of the pointer first.
    const auto noMain = qScopeGuard([] { MivApplication::setMainWindow(nullptr); });
    QStringList appeared;
    MivPreferencesWindow preferences;
    preferences.addPane(new RecordingPane(QStringLiteral("FirstPane"), &appeared));
    preferences.showWindow();
    ASSERT_TRUE(
        mivtest::waitUntil([&] { return preferences.windowHandle() && preferences.windowHandle()->isExposed(); }));

    // What the X server holds for the window, as xprop prints it.
    const auto properties = [&] {
        plat::Process xprop(QStringLiteral("/usr/bin/xprop"),
                            {QStringLiteral("-id"), QString::number(preferences.winId()),
                             QStringLiteral("WM_TRANSIENT_FOR"), QStringLiteral("_NET_WM_WINDOW_TYPE")});
        xprop.setOutputMode(plat::Process::OutputMode::Combined);
        // An empty text fails the search below, so the wait just tries again.
        if (!xprop.start())
            return QString();
        const QString printed = QString::fromUtf8(xprop.readAllOutput());
        xprop.waitForExit();
        return printed;
    };
    // The id is passed to xprop in decimal but printed in hexadecimal: 4194310 is looked for as
    // 0x400006.
    const QString transient =
        QStringLiteral("WM_TRANSIENT_FOR(WINDOW): window id # 0x%1").arg(QString::number(main.winId(), 16));
    QString printed;
    EXPECT_TRUE(mivtest::waitUntil([&] {
        printed = properties();
        return printed.contains(transient);
    })) << printed.toStdString()
        << "expected " << transient.toStdString();
    EXPECT_TRUE(printed.contains(QStringLiteral("_NET_WM_WINDOW_TYPE_DIALOG"))) << printed.toStdString();
    preferences.close();
}

} // namespace
