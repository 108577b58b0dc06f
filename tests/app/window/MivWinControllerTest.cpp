#include "support/WaitUntil.h"

#include "FileData/Extensions/CommandOutput.h"
#include "FileData/Formatters/MivFileSizeFormatter.h"
#include "FileData/IMivVolumeInfo.h"
#include "FileData/MivFileDataHelpers.h"
#include "app/alerts/MivAlert.h"
#include "app/controls/MivCollapsibleSplitView.h"
#include "app/controls/MivProgressIndicator.h"
#include "app/panel/MivFileSearchField.h"
#include "app/panel/MivFilesViewController.h"
#include "app/settings/MivContext.h"
#include "app/tabs/MivFilesTabViewController.h"
#include "app/tools/MivToolDef.h"
#include "app/tools/MivToolbarButton.h"
#include "app/window/MivMainWindow.h"
#include "app/window/MivWinController.h"
#include "app/window/MivWindowControlKeys.h"
#include "platform/NotificationBus.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolBar>

#include <gtest/gtest.h>

#include <thread>

namespace {

// A side with one panel and a focusable stand-in for its file table; the
// commands the window asks of the side are recorded, not carried out.
class StandInSide : public MivFilesTabViewController
{
    Q_OBJECT

public:
    // The panel is created once and never replaced, so tests can compare panel pointers for the
    // whole life of the side. The list of calls belongs to the caller and must outlive the side,
    // since shutdown is recorded too.
    StandInSide(QWidget* parent, QStringList* calls)
        : MivFilesTabViewController(parent), m_calls(calls), m_panel(MivFilesViewController::create())
    {
        table = new QLineEdit(this);
        // Focus given to the side as a whole lands on the line edit, as it would on a real file
        // table.
        setFocusProxy(table);
    }
    MivFilesViewController* activePanel() const override { return m_panel.get(); }
    // The window's own behaviour is under test: no tabs are restored.
    void didBuildControls() override {}
    void saveState() override { record(QStringLiteral("saveState")); }
    void shutdown() override { record(QStringLiteral("shutdown")); }

    void showDriveMenu() override { record(QStringLiteral("driveMenu")); }
    void insertNewTab() override { record(QStringLiteral("insertNewTab")); }
    void showSearchPanel() override { record(QStringLiteral("showSearchPanel")); }
    // The place is identified by its address alone and written as a number; it is never
    // dereferenced, so a test may pass the address of any variable.
    void closeTabsBelowPlace(const void* place) override
    {
        record(QStringLiteral("close below %1").arg(quintptr(place)));
    }

    QLineEdit* table = nullptr;

private:
    // An entry is the side's identifier, a space and the command, such as "left insertNewTab". The
    // identifier is read at the time of the call, so it need not be known when the side is
    // constructed. Without a list nothing is recorded.
    void record(const QString& what)
    {
        if (m_calls)
            *m_calls << identifier() + QLatin1Char(' ') + what;
    }
    QStringList* m_calls;
    std::shared_ptr<MivFilesViewController> m_panel;
};

// A volume record with fixed sizes. The constructor takes total, free and available in that order;
// all three have the same type, so swapped arguments would compile and only show as wrong texts.
struct FakeVolume : IMivVolumeInfo
{
    FakeVolume(qint64 total, qint64 free, qint64 available) : total(total), free(free), available(available) {}
    qint64 fileSystemFreeSize() const override { return free; }
    qint64 fileSystemSize() const override { return total; }
    qint64 fileSystemAvailableSize() const override { return available; }
    qint64 total, free, available;
};

// Asks the split view, which tells a collapsed side from one that is merely not shown.
bool isCollapsedIn(MivWinController& controller, QWidget* side)
{
    return controller.filesSplit()->isSubviewCollapsed(side);
}

class WinControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The context is shared by the whole process, so settings left by an earlier test would
        // otherwise decide this window's layout. With animations off, a collapse can be checked
        // right after the setting changed.
        MivContext::resetForTesting();
        MivCollapsibleSplitView::setAnimationsEnabled(false);
        // Observing starts before the window exists, so activations during its construction are
        // recorded too. Tests that count them clear the list first.
        activations = plat::NotificationBus::defaultBus().observe(
            QString::fromLatin1(ksActiveFileComponentChangedNotification), nullptr,
            [this](const plat::Notification& n) { activated << n.object; });
        makeWindow();
    }
    void TearDown() override
    {
        // The controller goes first, while the context and hooks it was built with are still in
        // place. The hooks below are set through static functions and would outlast the fixture;
        // the shortcut applier in particular may hold references to a finished test's locals.
        controller.reset();
        MivCollapsibleSplitView::setAnimationsEnabled(true);
        MivWinController::setShortcutApplier({});
        MivContext::resetForTesting();
        MivFileDataHelpers::registerFileDataPropertiesProvider(nullptr);
    }

    void makeWindow()
    {
        // Without this reset the new controller would be constructed while the old one still
        // lived, because the assignment below destroys the old one only after the new one is
        // complete.
        controller.reset();
        controller = std::make_unique<MivWinController>([this](QWidget* parent) { return new StandInSide(parent, &calls); });
        controller->window()->resize(1800, 700);
        controller->showWindow();
        // Widgets get the keyboard focus only in an active window, so the tests that follow the
        // focus depend on this wait.
        ASSERT_TRUE(mivtest::waitUntil([&] { return controller->window()->isActiveWindow(); }));
    }

    // The static casts here and below hold because the factory given to the controller makes no
    // other kind of side.
    StandInSide* left() const { return static_cast<StandInSide*>(controller->leftController()); }
    StandInSide* right() const { return static_cast<StandInSide*>(controller->rightController()); }
    void focus(StandInSide* side)
    {
        side->table->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(mivtest::waitUntil([&] { return QApplication::focusWidget() == side->table; }));
    }
    // Posts a key the way a file table does, with the active panel as the sender and the key's
    // name in the dictionary. From the GUI thread it is handled before post returns, which lets
    // the callers check without waiting.
    void press(const char* key, QVariantMap extra = {})
    {
        extra.insert(QStringLiteral("key"), QString::fromLatin1(key));
        plat::NotificationBus::defaultBus().post(QString::fromLatin1(ksFilesTableControlKeyPressedNotification),
                                                 controller->activePanel(), extra);
    }

    // The declaration order matters: members are destroyed from the last to the first, so the
    // controller goes before the lists that its sides and the observer write to.
    QStringList calls;
    QList<const void*> activated;
    plat::NotificationToken activations;
    std::unique_ptr<MivWinController> controller;
};

// The helpers the controller parents go while it is still whole: one of them
// waits for its queue when that is busy, turning the loop, and a call queued
// to the controller meanwhile must not reach one that is half destroyed.
TEST_F(WinControllerTest, HelpersGoWhileTheControllerIsWhole)
{
    class Probe : public QObject
    {
    public:
        Probe(QObject* parent, bool* sawWhole)
            : QObject(parent)
            , m_sawWhole(sawWhole)
        {
        }
        // While MivWinController's own destructor is still running, the cast finds the full type.
        // Were the children left to QObject's destructor, the parent would be a plain QObject by
        // then and the cast would give null.
        ~Probe() override { *m_sawWhole = qobject_cast<MivWinController*>(parent()) != nullptr; }

    private:
        bool* m_sawWhole;
    };
    bool sawWhole = false;
    // The probe belongs to the controller as its parent, so the reset below deletes it. The flag
    // it writes to is a local that outlives both.
    new Probe(controller.get(), &sawWhole);
    controller.reset();
    EXPECT_TRUE(sawWhole);
}

TEST_F(WinControllerTest, ActivationFollowsTheFocusAndNamesTheOppositePanel)
{
    {
        // Before any activation (a window never shown): no active panel, the
        // right side answers.
        QStringList ignored;
        // This second controller writes to a list of its own, declared before it so that it is
        // still there when the controller shuts its sides down.
        MivWinController fresh([&ignored](QWidget* parent) { return new StandInSide(parent, &ignored); });
        auto* freshLeft = static_cast<StandInSide*>(fresh.leftController());
        EXPECT_EQ(fresh.activePanel(), nullptr);
        EXPECT_EQ(fresh.oppositePanel(), freshLeft->activePanel());
        EXPECT_EQ(fresh.activeTabPanel(), fresh.rightController());
    }

    calls.clear();
    focus(left());
    EXPECT_EQ(controller->activePanel(), left()->activePanel());
    EXPECT_EQ(controller->oppositePanel(), right()->activePanel());
    EXPECT_EQ(controller->activeTabPanel(), left());
    EXPECT_EQ(controller->oppositeTabPanel(), right());

    activated.clear();
    focus(right());
    // Comparing the whole list also proves that one change of focus announces one activation and
    // not several.
    EXPECT_EQ(activated, (QList<const void*>{right()->activePanel()}));
    EXPECT_EQ(controller->oppositePanel(), left()->activePanel());
    EXPECT_EQ(controller->lastActiveTable(), right()->activePanel());

    // An activation of something that is no side's panel leaves none active
    // but keeps the last one answering.
    int stranger = 0;
    // The address of a local variable matches no panel. Observers are then told of a null active
    // panel, while activePanel goes on giving the right one, so commands still have a target.
    plat::NotificationBus::defaultBus().post(QString::fromLatin1(ksFilesComponentActivatedNotification), &stranger);
    EXPECT_EQ(activated.last(), nullptr);
    EXPECT_EQ(controller->activePanel(), right()->activePanel());

    // Posted from a worker, the activation is carried out on the GUI thread.
    const void* leftPanel = left()->activePanel();
    // The GUI thread is blocked in join while the worker posts, so the activation can't be carried
    // out until the wait below turns the event loop. The panel's pointer is fetched beforehand, on
    // the GUI thread.
    std::thread([leftPanel] {
        plat::NotificationBus::defaultBus().post(QString::fromLatin1(ksFilesComponentActivatedNotification), leftPanel);
    }).join();
    ASSERT_TRUE(mivtest::waitUntil([&] { return controller->activePanel() == left()->activePanel(); }));
}

TEST_F(WinControllerTest, ControlKeysReachTheirTargets)
{
    focus(right());
    struct Case
    {
        const char* key;
        std::function<void()> setUp;
        QStringList expected;
    };
    auto context = MivContext::context();
    // The expected entries name the side that should act. The right side has the focus in the
    // plain cases, so "left driveMenu" shows that the drive keys go by the side they name and not
    // by the focus.
    const Case cases[] = {
        {FilesTableControlKeyInsertTab, {}, {"right insertNewTab"}},
        {LeftFilesTableControlKey, {}, {"left driveMenu"}},
        {RightFilesTableControlKey, {}, {"right driveMenu"}},
        // A collapsed side's drive menu opens on the other side.
        {LeftFilesTableControlKey, [&] { context->setDualMode(0); context->setDualVertical(true); }, {"right driveMenu"}},
        {RightFilesTableControlKey, [&] { context->setDualMode(2); context->setDualVertical(true); }, {"left driveMenu"}},
        // Nothing can be deleted until the action state says so.
        {DeleteFilesTableControlKey, {}, {}},
        {"NoSuchKey", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        if (c.setUp) {
            c.setUp();
            // Mode 0 collapses the left side and mode 2 the right one, so the focus goes to
            // whichever is still shown; a hidden table could not take it.
            focus(isCollapsedIn(*controller, left()) ? right() : left());
        }
        // Cleared after the set-up, so that the list holds what the key alone caused.
        calls.clear();
        press(c.key);
        EXPECT_EQ(calls, c.expected);
        // Mode 3 shows both sides again, so no case depends on the layout left by the one before.
        context->setDualMode(3);
        context->setDualVertical(true);
        focus(right());
    }
}

TEST_F(WinControllerTest, FocusFilterAndCommandLineKeys)
{
    focus(right());
    press(FilesTableControlKeyChangeFocus);
    ASSERT_TRUE(mivtest::waitUntil([&] { return controller->activePanel() == left()->activePanel(); }));

    // The filter key focuses the toolbar's field while it shows; without
    // the toolbar the side's own filter panel is asked instead.
    focus(left());
    calls.clear();
    press(FilterFilesTableControlKey);
    // Whether the field shows depends on the room in the toolbar, so both outcomes are accepted
    // here. Further down its toolbar is hidden, which leaves a single outcome.
    if (controller->searchField()->isVisible()) {
        EXPECT_TRUE(calls.isEmpty());
        EXPECT_EQ(QApplication::focusWidget(), controller->searchField());
    } else {
        EXPECT_EQ(calls, (QStringList{"left showSearchPanel"}));
    }
    // The field has a toolbar of its own.
    controller->searchField()->parentWidget()->hide();
    focus(left());
    calls.clear();
    press(FilterFilesTableControlKey);
    EXPECT_EQ(calls, (QStringList{"left showSearchPanel"}));
    EXPECT_EQ(QApplication::focusWidget(), left()->table);

    // The history key opens the command line's list while the line shows.
    controller->setCommandLineHistory({QStringLiteral("ls")});
    MivContext::context()->setCommandLineVisible(true);
    press(CommandlineControlKeyShowHistory);
    EXPECT_TRUE(mivtest::waitUntil([&] { return controller->commandLineComboField()->view()->isVisible(); }));
    // An open popup takes the keyboard, so it is closed before the focus goes back to the table.
    controller->commandLineComboField()->hidePopup();
    focus(left());
    MivContext::context()->setCommandLineVisible(false);
    press(CommandlineControlKeyShowHistory);
    EXPECT_EQ(QApplication::focusWidget(), left()->table);

    // Posted on a worker, a key is carried out on the GUI thread.
    calls.clear();
    // The sender is null this time, so the side is found from the controller's own state: the left
    // one, which had the focus last.
    std::thread([] {
        plat::NotificationBus::defaultBus().post(
            QString::fromLatin1(ksFilesTableControlKeyPressedNotification), nullptr,
            {{QStringLiteral("key"), QString::fromLatin1(FilesTableControlKeyInsertTab)}});
    }).join();
    ASSERT_TRUE(mivtest::waitUntil([&] { return !calls.isEmpty(); }));
    EXPECT_EQ(calls, (QStringList{"left insertNewTab"}));
}

TEST_F(WinControllerTest, FreeSpaceTextsFromVolumeRecords)
{
    // The expected texts are built with the same formatter the window uses, so the cases check
    // which sizes appear and where, not how a size is written.
    const auto size = [](qint64 bytes) { return MivFileSizeFormatter::convertSize(bytes, 4); };
    const qint64 gib = qint64(1) << 30;
    struct Case
    {
        const char* what;
        std::optional<FakeVolume> volume;
        double level;
        QString text;
    };
    // The level is the used part in percent: with 40 of 100 free it is 60. The amount in brackets
    // is free minus available, 40 - 35 = 5, and appears only when less is available than free; 50
    // available adds nothing. A total of zero gives level 0 instead of a division by zero, and a
    // single size of -1 is enough for "---".
    const Case cases[] = {
        {"available equals free", FakeVolume(100 * gib, 40 * gib, 40 * gib), 60.0,
         "Free: " + size(40 * gib) + " / " + size(100 * gib)},
        {"available above free", FakeVolume(100 * gib, 40 * gib, 50 * gib), 60.0,
         "Free: " + size(40 * gib) + " / " + size(100 * gib)},
        {"reserved blocks", FakeVolume(100 * gib, 40 * gib, 35 * gib), 60.0,
         "Free: " + size(40 * gib) + " (" + size(5 * gib) + ") / " + size(100 * gib)},
        {"empty volume record", FakeVolume(0, 0, 0), 0.0, "Free: " + size(0) + " / " + size(0)},
        {"no volume", std::nullopt, 0.0, "---"},
        {"sizes unknown", FakeVolume(-1, -1, -1), 0.0, "---"},
        {"free size unknown", FakeVolume(100 * gib, -1, 40 * gib), 0.0, "---"},
        {"available size unknown", FakeVolume(100 * gib, 40 * gib, -1), 0.0, "---"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto info = MivWinController::spaceInfoFor(c.volume ? &*c.volume : nullptr);
        EXPECT_DOUBLE_EQ(info.level, c.level);
        EXPECT_EQ(info.text, c.text);
    }
}

TEST_F(WinControllerTest, DualModeStepsCollapseTheSideThatLosesTheFocus)
{
    auto context = MivContext::context();
    ASSERT_EQ(context->dualMode(), 3);
    focus(right());
    struct Step
    {
        bool leftCollapsed;
        bool rightCollapsed;
        bool focusLeft;
    };
    // 3 → 0 → 1 → 2 → 3.
    const Step steps[] = {{true, false, false}, {false, false, false}, {false, true, true}, {false, false, true}};
    for (const Step& step : steps) {
        // The trace shows the mode before the step, since it is taken ahead of the toggle.
        SCOPED_TRACE(context->dualMode());
        context->toggleDualMode();
        EXPECT_EQ(isCollapsedIn(*controller, left()), step.leftCollapsed);
        EXPECT_EQ(isCollapsedIn(*controller, right()), step.rightCollapsed);
        ASSERT_TRUE(mivtest::waitUntil([&] {
            return controller->activeTabPanel() == (step.focusLeft ? left() : right());
        }));
        EXPECT_FALSE(isCollapsedIn(*controller, controller->activeTabPanel()));
    }
}

TEST_F(WinControllerTest, TurningKeepsACollapsedSideCollapsedAndTheShare)
{
    auto context = MivContext::context();
    // Set while both sides show: this is the share that has to survive both the collapse and the
    // turn.
    controller->filesSplit()->setDividerPosition(0.4);
    context->setDualMode(2);
    context->setDualVertical(true);
    ASSERT_TRUE(isCollapsedIn(*controller, right()));
    context->setDualVertical(false);
    // The setting describes the opposite of Qt's orientation: with dualVertical off the panels are
    // stacked, which QSplitter calls Qt::Vertical.
    EXPECT_EQ(controller->filesSplit()->orientation(), Qt::Vertical);
    EXPECT_TRUE(isCollapsedIn(*controller, right()));
    context->setDualMode(3);
    context->setDualVertical(false);
    EXPECT_FALSE(isCollapsedIn(*controller, right()));
    // The share was set along the width and is read back along the height, where whole pixels
    // can't hit 0.4 exactly, hence the tolerance.
    EXPECT_NEAR(controller->filesSplit()->dividerPosition(), 0.4, 0.02);
}

TEST_F(WinControllerTest, HiddenBarsGiveTheirHeightToThePanels)
{
    auto context = MivContext::context();
    QWidget* split = controller->mainSplitView();
    const int full = split->height();
    struct Step
    {
        std::function<void()> change;
        int grown;
    };
    // The heights are measured against the start, not against the step before. Hiding the status
    // bar twice must gain its height once, and showing it twice must give it back once; each
    // repeated row catches a change applied again. The last row brings the remaining two bars
    // back, so the growth is 0.
    const Step steps[] = {
        {[&] { context->setStatusBarVisible(false); }, MivWinController::kStatusBarHeight},
        {[&] { context->setStatusBarVisible(false); }, MivWinController::kStatusBarHeight},
        {[&] { context->setActionBarVisible(false); },
         MivWinController::kStatusBarHeight + MivWinController::kActionBarHeight},
        {[&] { context->setCommandLineVisible(false); },
         MivWinController::kStatusBarHeight + MivWinController::kActionBarHeight + MivWinController::kCommandLineHeight},
        {[&] { context->setStatusBarVisible(true); }, MivWinController::kActionBarHeight + MivWinController::kCommandLineHeight},
        {[&] { context->setStatusBarVisible(true); }, MivWinController::kActionBarHeight + MivWinController::kCommandLineHeight},
        {[&] { context->setActionBarVisible(true); context->setCommandLineVisible(true); }, 0},
    };
    int index = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(index++);
        step.change();
        ASSERT_TRUE(mivtest::waitUntil([&] { return split->height() == full + step.grown; })) << split->height();
    }
    EXPECT_TRUE(controller->levelProgress()->isVisible());
}

TEST(WinControllerColumns, NameColumnsTakeTheWidthChange)
{
    struct Case
    {
        bool sideBySide;
        bool synchronised;
        double active;
        double opposite;
    };
    // A change of 100 is shared in the ratio 300 to 100 when the panels sit side by side: 75 for
    // the active one and 25 for the other. Stacked panels each get the whole 100. When
    // synchronised, the opposite share is 0 in both layouts.
    for (const Case& c : {Case{true, false, 75, 25}, Case{true, true, 75, 0}, Case{false, false, 100, 100},
                          Case{false, true, 100, 0}}) {
        SCOPED_TRACE(testing::Message() << c.sideBySide << c.synchronised);
        const auto [active, opposite] = MivWinController::nameColumnShares(100, 300, 100, c.sideBySide, c.synchronised);
        EXPECT_DOUBLE_EQ(active, c.active);
        EXPECT_DOUBLE_EQ(opposite, c.opposite);
    }
}

TEST_F(WinControllerTest, SavedStateComesBackInAFreshWindow)
{
    focus(right());
    controller->filesSplit()->setDividerPosition(0.3);
    controller->setCommandLineHistory({QStringLiteral("ls"), QStringLiteral("make")});
    // Cleared so that only the saving is recorded, which must ask the left side first and then the
    // right.
    calls.clear();
    controller->saveState();
    EXPECT_EQ(calls, (QStringList{"left saveState", "right saveState"}));
    EXPECT_EQ(MivContext::context()->dict().value(MivWinController::kActiveLeftSideKey).toLongLong(), 0);

    // The old window is destroyed here and a new one built, so whatever comes back below was read
    // from the context, which is not reset in between.
    makeWindow();
    controller->started();
    EXPECT_EQ(controller->activeTabPanel(), right());
    EXPECT_EQ(controller->activePanel(), right()->activePanel());
    ASSERT_TRUE(mivtest::waitUntil([&] { return QApplication::focusWidget() == right()->table; }));
    EXPECT_NEAR(controller->filesSplit()->dividerPosition(), 0.3, 0.01);
    EXPECT_EQ(controller->commandLineHistory(), (QStringList{"ls", "make"}));
}

// Once started, the window shows what a command run for the user printed:
// the alert "Command output" over the window, with the text in its field;
// a command that prints nothing shows nothing.
TEST_F(WinControllerTest, TheWindowShowsTheOutputOfCommandsRunForTheUser)
{
    controller->started();
    // The command prints nothing. The lookup follows without a wait, because the call returns with
    // the command finished and its output handled.
    CommandOutput::runCommandAndHandleOutput(QStringLiteral("true"));
    EXPECT_EQ(controller->window()->findChild<MivAlert*>(QStringLiteral("commandOutput")), nullptr);

    // The second echo writes to standard error; the text field must hold both streams, the
    // standard output first.
    CommandOutput::runCommandAndHandleOutput(QStringLiteral("echo listing; echo failed >&2"));
    auto* alert = controller->window()->findChild<MivAlert*>(QStringLiteral("commandOutput"));
    ASSERT_TRUE(alert);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->messageText(), QStringLiteral("Command output"));
    EXPECT_TRUE(alert->informativeText().isEmpty());
    EXPECT_EQ(alert->buttons().size(), 1);
    const auto* field = alert->findChild<QPlainTextEdit*>(QStringLiteral("commandOutputText"));
    ASSERT_TRUE(field);
    EXPECT_EQ(field->toPlainText(), QStringLiteral("listing\nfailed\n"));
    EXPECT_EQ(field->height(), 144);
    // The guarded pointer turns null when the alert is deleted, which happens on a later turn of
    // the loop; the plain pointer must not be used after the click.
    const QPointer<MivAlert> shown(alert);
    alert->buttons().front()->click();
    EXPECT_TRUE(mivtest::waitUntil([&] { return shown.isNull(); })) << "closed, it goes";

    // A window that is gone leaves no presenter behind.
    controller.reset();
    CommandOutput::runCommandAndHandleOutput(QStringLiteral("echo unseen"));
    for (QWidget* widget : QApplication::topLevelWidgets())
        EXPECT_NE(widget->objectName(), QStringLiteral("commandOutput"));
}

// The window's size and a maximized state come back at the next start.
TEST_F(WinControllerTest, MaximizedWindowAndItsSizeComeBack)
{
    controller->window()->showNormal();
    controller->window()->resize(900, 600);
    // The resize has to have taken effect before the state is saved, or another size would be
    // stored.
    ASSERT_TRUE(mivtest::waitUntil([&] { return controller->window()->size() == QSize(900, 600); }));
    controller->saveState();
    controller.reset();
    {
        // The scope destroys this controller after it saved its maximized state and before the
        // third one reads the state.
        MivWinController fresh([this](QWidget* parent) { return new StandInSide(parent, &calls); });
        EXPECT_EQ(fresh.window()->size(), QSize(900, 600));
        EXPECT_FALSE(fresh.window()->windowState().testFlag(Qt::WindowMaximized));
        fresh.showWindow();
        fresh.window()->showMaximized();
        ASSERT_TRUE(mivtest::waitUntil([&] { return fresh.window()->isMaximized(); }));
        // Saved while maximized, the state must still hold 900 by 600 as the normal size; the last
        // wait of the test checks that.
        fresh.saveState();
    }
    MivWinController restarted([this](QWidget* parent) { return new StandInSide(parent, &calls); });
    EXPECT_TRUE(restarted.window()->windowState().testFlag(Qt::WindowMaximized)) << "before it is shown";
    restarted.showWindow();
    ASSERT_TRUE(mivtest::waitUntil([&] { return restarted.window()->isMaximized(); }));
    restarted.window()->showNormal();
    ASSERT_TRUE(mivtest::waitUntil([&] { return restarted.window()->size() == QSize(900, 600); }))
        << "un-maximized, the window has its earlier size";
}

TEST_F(WinControllerTest, ShortcutsAreAppliedOnTheGuiThread)
{
    // Atomic because the applier might run on a worker if the controller failed to pass the call
    // on. The applier holds references to these locals, and TearDown takes it out again.
    std::atomic<int> applied = 0;
    std::atomic<bool> onGui = false;
    QThread* gui = QThread::currentThread();
    MivWinController::setShortcutApplier([&](MivMainWindow* window) {
        // Stored before the counter goes up, so once the wait below sees 1 the answer about the
        // thread is there.
        onGui = QThread::currentThread() == gui && window == controller->window();
        ++applied;
    });
    std::thread([this] { controller->reloadShortcuts(); }).join();
    ASSERT_TRUE(mivtest::waitUntil([&] { return applied.load() == 1; }));
    EXPECT_TRUE(onGui.load());
}

TEST_F(WinControllerTest, RemovedPlaceClosesItsTabsOnBothSides)
{
    // The variable serves as an address only. It lives in the test's frame because the
    // notification is carried out after the worker has ended.
    int place = 0;
    calls.clear();
    std::thread([&place] {
        plat::NotificationBus::defaultBus().post(QString::fromLatin1(ksRemoteFileRemovedNotification), &place);
    }).join();
    ASSERT_TRUE(mivtest::waitUntil([&] { return calls.size() == 2; }));
    const QString address = QString::number(quintptr(&place));
    EXPECT_EQ(calls, (QStringList{"left close below " + address, "right close below " + address}));
}

MivToolDef toolDef(const QString& name, const QString& path, const QString& iconPath)
{
    MivToolDef tool;
    tool.name = name;
    tool.path = path;
    tool.iconPath = iconPath;
    return tool;
}

TEST_F(WinControllerTest, ToolbarItemsForTools)
{
    QTemporaryDir dir;
    controller->addToolbarItemForDefinition(toolDef(QStringLiteral("grep"), QStringLiteral("/bin/grep"), {}));
    // The same name with another path: both items are listed, and a lookup by name must find the
    // first one, /bin/grep.
    controller->addToolbarItemForDefinition(toolDef(QStringLiteral("grep"), QStringLiteral("/bin/other"), {}));
    controller->addToolbarItemForDefinition(
        toolDef(QStringLiteral("gone"), dir.filePath(QStringLiteral("none")), dir.filePath(QStringLiteral("none.png"))));
    EXPECT_EQ(controller->toolbarAllowedItemIdentifiers(), (QStringList{"grep", "grep", "gone"}));
    auto* grep = qobject_cast<MivToolbarButton*>(controller->toolbarItemForIdentifier(QStringLiteral("grep")));
    ASSERT_NE(grep, nullptr);
    EXPECT_EQ(grep->def().path, QStringLiteral("/bin/grep"));
    QAction* gone = controller->toolbarItemForIdentifier(QStringLiteral("gone"));
    ASSERT_NE(gone, nullptr);
    // Neither the program nor its icon file exists, since filePath only composes a name in the
    // folder; the item must still show some icon.
    EXPECT_FALSE(gone->icon().isNull());
    EXPECT_EQ(controller->toolbarItemForIdentifier(QStringLiteral("unknown")), nullptr);
    controller->removeAllToolbarItems();
    EXPECT_TRUE(controller->toolbarAllowedItemIdentifiers().isEmpty());
    // The commands' own controls stay: only the tools' items went.
    EXPECT_NE(controller->toolbarControl(QStringLiteral("cpyControl")), nullptr);
}

} // namespace

#include "MivWinControllerTest.moc"
