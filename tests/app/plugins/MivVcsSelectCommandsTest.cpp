// The file selection dialog and the version-control commands that let the
// user tick what they act on, on real working copies and with a scripted
// client where a test must hold a command while it runs.
#include "VcsPanelTest.h"

#include "app/alerts/MivAlertResponder.h"
#include "app/plugins/svn/ISvnClientDelegate.h"
#include "app/plugins/svn/MivSvnStatusRecord.h"
#include "app/plugins/vcs/MivSvnActionWindowController.h"
#include "app/plugins/vcs/MivSvnNotificationModel.h"
#include "app/plugins/vcs/MivSvnSelectFilesWindowController.h"
#include "app/plugins/vcs/MivSvnSelectModel.h"
#include "app/window/MivWindowControlKeys.h"

#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>

#include <condition_variable>
#include <deque>
#include <mutex>

namespace {

using namespace vcstest;

// Only the path and the shown text vary. The numeric status stays 8 whatever the text says, so
// tests that pass their own text can check the displayed strings but not the number.
ISvnStatusPtr record(const QString& path, const QString& text = QStringLiteral("M:Modified"))
{
    MivSvnStatusRecord::Fields fields;
    fields.path = path;
    fields.textStatus = 8;
    fields.textStatusString = text;
    fields.propStatusString = QStringLiteral("-:None");
    fields.managed = true;
    return std::make_shared<MivSvnStatusRecord>(fields);
}

// The title must match the whole text of the button, including any "&" of a shortcut. The result
// is null when nothing matches, and the callers here use it unchecked, so they must name a button
// the window has.
QPushButton* buttonTitled(QWidget* window, const QString& title)
{
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        if (button->text() == title)
            return button;
    }
    return nullptr;
}

TEST(MivSvnSelectFilesWindowTest, RowsStartUntickedAndSelectAllTicksAndUnticksEvery)
{
    MivSvnSelectFilesWindowController dialog(
        {record(QStringLiteral("/wc/a")), record(QStringLiteral("/wc/b")), record(QStringLiteral("/wc/c"))}, 0);
    QWidget* window = dialog.window();
    EXPECT_EQ(dialog.model()->rowCount(), 3);
    EXPECT_TRUE(dialog.selectedPaths().isEmpty());
    EXPECT_FALSE(dialog.selectAllButton()->isChecked());

    // One row ticked by hand, then select-all on and off again.
    const QModelIndex tick = dialog.model()->index(1, MivSvnSelectModel::TickColumn);
    // This is the call a Qt item view makes when the user clicks a check box, so the tick takes
    // the same path as a real one.
    ASSERT_TRUE(dialog.model()->setData(tick, Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(dialog.selectedPaths(), QStringList{QStringLiteral("/wc/b")});
    dialog.selectAllButton()->click();
    // Row b was already ticked. Had the button inverted each row, the result would be a and c; all
    // three show that it sets the ticks.
    EXPECT_EQ(dialog.selectedPaths(),
              (QStringList{QStringLiteral("/wc/a"), QStringLiteral("/wc/b"), QStringLiteral("/wc/c")}));
    ASSERT_EQ(dialog.selectedData().size(), 3);
    // The selected records come in row order, which is the order given to the constructor, so the
    // last one is c.
    EXPECT_EQ(dialog.selectedData().at(2)->path(), QStringLiteral("/wc/c"));
    dialog.selectAllButton()->click();
    EXPECT_TRUE(dialog.selectedPaths().isEmpty());
    // The window is not shown in this test, so isVisible() would be false for every child.
    // isVisibleTo() tells whether the button would appear with its window.
    EXPECT_TRUE(buttonTitled(window, QStringLiteral("Cancel"))->isVisibleTo(window));
}

TEST(MivSvnSelectFilesWindowTest, OptionsGitAndHostileTexts)
{
    // The titles are joined with "|" so that one comparison covers their number, order and text.
    // The tick column has an empty title, which is why the expected texts begin with "|".
    const auto headers = [](const MivSvnSelectFilesWindowController& dialog) {
        QStringList titles;
        for (int column = 0; column < dialog.model()->columnCount(); ++column)
            titles << dialog.model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
        return titles.join(QLatin1Char('|'));
    };

    MivSvnSelectFilesWindowController plain({record(QStringLiteral("/wc/a"))}, 0);
    QWidget* plainWindow = plain.window();
    EXPECT_FALSE(plain.messageBox()->isVisibleTo(plainWindow));
    EXPECT_EQ(plain.message(), QString());
    EXPECT_EQ(headers(plain), QStringLiteral("|Path|Text Status|Property Status"));

    MivSvnSelectFilesWindowController withMessage({record(QStringLiteral("/wc/a"))},
                                                  MivSvnSelectFilesWindowController::kOptionMessage);
    QWidget* messageWindow = withMessage.window();
    EXPECT_TRUE(withMessage.messageBox()->isVisibleTo(messageWindow));
    EXPECT_EQ(withMessage.message(), QString());
    // The line break has to come back unchanged, since a commit message may have several lines.
    withMessage.messageField()->setPlainText(QStringLiteral("first line\nsecond"));
    EXPECT_EQ(withMessage.message(), QStringLiteral("first line\nsecond"));

    // The third argument switches the status headings to those of Git; the columns stay the same
    // in number and order.
    MivSvnSelectFilesWindowController git({}, 0, true);
    QWidget* gitWindow = git.window();
    EXPECT_EQ(headers(git), QStringLiteral("|Path|Remote Status|Local Status"));
    // Nothing to choose from: no Cancel.
    EXPECT_FALSE(git.cancelButton()->isVisibleTo(gitWindow));

    // A name from a working copy shows its control characters.
    MivSvnSelectFilesWindowController hostile({record(QStringLiteral("/wc/a\nb\x1b"), QStringLiteral("<b>x</b>"))}, 0);
    EXPECT_EQ(hostile.model()->index(0, MivSvnSelectModel::PathColumn).data().toString(),
              QStringLiteral("/wc/a\u240ab\u241b"));
    // The model hands markup on as plain characters; it neither strips nor escapes the tags.
    EXPECT_EQ(hostile.model()->index(0, MivSvnSelectModel::TextStatusColumn).data().toString(),
              QStringLiteral("<b>x</b>"));
}

// Answers the selection dialogs with scripted steps, in order; progress
// windows are left to the test, which waits for their OK. A selection
// dialog with no step left fails the test and is cancelled.
class SelectionScript : public MivAlertResponder
{
public:
    using Step = std::function<void(MivSvnSelectFilesWindowController&, QDialog&)>;

    // The responder is a single global slot holding a plain pointer to this object. The destructor
    // sets it to null rather than to an earlier responder, so two scripts must not overlap in
    // time; a loop needs a new one per round, destroyed before the next begins.
    SelectionScript() { MivAlertResponder::install(this); }
    ~SelectionScript() override { MivAlertResponder::install(nullptr); }

    SelectionScript& then(Step step)
    {
        m_steps.push_back(std::move(step));
        return *this;
    }
    // Ticks every row, types the message, presses OK.
    SelectionScript& tickAllAndConfirm(const QString& message = QString())
    {
        // The message is captured by value because the step runs long after this call has
        // returned. The select-all click ticks the rows only because they start unticked. A dialog
        // without a message has no field to fill, hence the null check.
        return then([message](MivSvnSelectFilesWindowController& dialog, QDialog& window) {
            dialog.selectAllButton()->click();
            if (dialog.messageField())
                dialog.messageField()->setPlainText(message);
            buttonTitled(&window, QStringLiteral("OK"))->click();
        });
    }
    // The ticks are left alone, so pressing "OK" this way confirms the dialog with nothing
    // selected.
    SelectionScript& press(const QString& title)
    {
        return then(
            [title](MivSvnSelectFilesWindowController&, QDialog& window) { buttonTitled(&window, title)->click(); });
    }

    // What the dialogs listed, as "path text-status prop-status" texts, one
    // list per dialog.
    const QList<QStringList>& listed() const { return m_listed; }
    // Dialogs without a scripted answer count too, as the rows are recorded before a step is
    // looked up.
    int shown() const { return int(m_listed.size()); }
    // The number falls when a step is taken from the queue, which is before that step has run.
    int unused() const { return int(m_steps.size()); }

    // The rows are recorded at once, but the answer is only queued, so it runs after this function
    // has returned to whoever is showing the dialog. Pressing a button right here would close the
    // dialog while it is still being shown.
    void dialogShown(QDialog* window) override
    {
        // A list named "actionTable" marks a progress window, which closeProgress() deals with.
        if (window->findChild<QListView*>(QStringLiteral("actionTable")))
            return;
        QTableView* table = window->findChild<QTableView*>(QStringLiteral("table"));
        // The controller is reached through the table's model, whose QObject parent it is. Each
        // link may be null, so a dialog of another kind ends in the one assertion below, which
        // prints its title.
        auto* model = table ? qobject_cast<MivSvnSelectModel*>(table->model()) : nullptr;
        auto* dialog = model ? qobject_cast<MivSvnSelectFilesWindowController*>(model->parent()) : nullptr;
        ASSERT_TRUE(dialog) << "an unexpected dialog: " << window->windowTitle().toStdString();
        QStringList rows;
        // An empty status still leaves its separating space. A Git row with an empty text status
        // therefore reads "path  ?:Untracked", with two spaces.
        for (const MivSvnSelectData& row : model->rows())
            rows << row.path() + QLatin1Char(' ') + row.textStat() + QLatin1Char(' ') + row.propStat();
        m_listed.append(rows);
        Step step;
        if (!m_steps.empty()) {
            // The step is moved out before its slot is popped, and the queued lambda then keeps a
            // copy, so it doesn't depend on the queue any more.
            step = std::move(m_steps.front());
            m_steps.pop_front();
        } else {
            ADD_FAILURE() << "a selection dialog with no scripted answer";
            step = [](MivSvnSelectFilesWindowController& d, QDialog&) { d.cancelAction(); };
        }
        // Both objects may be deleted before the queued call runs. With the window as the context
        // object Qt drops the call if the window goes; the guards also cover a controller that
        // goes first.
        QPointer<MivSvnSelectFilesWindowController> guard(dialog);
        QPointer<QDialog> shownWindow(window);
        QMetaObject::invokeMethod(
            window,
            [guard, shownWindow, step] {
                if (guard && shownWindow)
                    step(*guard, *shownWindow);
            },
            Qt::QueuedConnection);
    }

private:
    std::deque<Step> m_steps;
    QList<QStringList> m_listed;
};

class MivVcsSelectCommandsTest : public VcsPanelTest
{
protected:
    void SetUp() override
    {
        VcsPanelTest::SetUp();
        // The counter is shared so that the observers can hold it themselves, without reaching
        // through the fixture.
        m_refreshes = std::make_shared<std::atomic<int>>(0);
    }

    // Runs the command of the plug-in on the panel as its menu item would.
    void perform(const QString& command)
    {
        // The action lives only for the length of this call, so a command that goes on in the
        // background must have taken the panel from it before performCommand returns.
        QAction sender;
        sender.setData(QVariant::fromValue<QObject*>(m_panel.get()));
        m_svn->performCommand(command, &sender);
    }
    // Waits until the candidates of the count-th run came back.
    bool listed(int count)
    {
        // The plug-in's count is never reset, so a test with several commands waits for 1, 2, 3
        // and so on. A run that ends without candidates counts as well, which lets a test wait for
        // a dialog that must not appear.
        return mivtest::waitUntil([&] { return m_svn->selectionsListed() >= count; });
    }
    // Presses OK once the command in the progress window has ended.
    void closeProgress(MivSvnActionWindowController* progress)
    {
        // A failed assertion leaves only this function; the calling test continues with its next
        // line.
        ASSERT_TRUE(progress);
        ASSERT_TRUE(mivtest::waitUntil([&] { return progress->okButton() && progress->okButton()->isEnabled(); }));
        EXPECT_TRUE(progress->cancelButton()->isHidden());
        pressOkAndWaitUntilClosed(progress);
    }
    void observeRefreshes(const void* sender)
    {
        // With a sender given, the count stands for the reloads of that plug-in. The lambda holds
        // the counter by value, and the token is kept in the fixture, so that observing lasts
        // beyond this call.
        m_refreshToken = plat::NotificationBus::defaultBus().observe(
            QString::fromLatin1(ksFilesTableNeedRefresh), sender,
            [refreshes = m_refreshes](const plat::Notification&) { ++*refreshes; });
    }
    QStringList rowTexts(const MivSvnActionWindowController& progress) const
    {
        QStringList texts;
        const MivSvnNotificationModel* model = progress.model();
        for (int row = 0; row < model->rowCount(); ++row)
            texts << model->data(model->index(row), Qt::DisplayRole).toString();
        return texts;
    }

    std::shared_ptr<std::atomic<int>> m_refreshes;
    plat::NotificationToken m_refreshToken;
};

// Commit from the context menu: the dialog lists the modified files, the
// ticked ones are committed with the typed message while the progress window
// fills, and its OK reloads the panel.
TEST_F(MivVcsSelectCommandsTest, CommitEndToEnd)
{
    makeWorkingCopy();
    makePlugins();
    writeFile(path(QStringLiteral("kept.txt")), "changed\n");
    ASSERT_TRUE(list(item(m_dir.path())));
    observeRefreshes(m_svn.get());
    SelectionScript script;
    // The script must be ready before the command is triggered, since a dialog with no step left
    // is a failure.
    script.tickAllAndConfirm(QStringLiteral("the change"));

    auto menu = menuOf([&] { focus(QStringLiteral("kept.txt")); });
    QAction* commit = entryTitled(*menu, QStringLiteral("Commit"));
    ASSERT_TRUE(commit && commit->isEnabled());
    commit->trigger();
    // The waits follow the course of the command: the candidates arrive, the dialog is answered,
    // the progress window appears, the command ends and OK reloads. Each stage finishes in its own
    // time, so none may be checked without waiting.
    ASSERT_TRUE(listed(1));
    ASSERT_TRUE(mivtest::waitUntil([&] { return m_svn->controller() != nullptr; }));
    closeProgress(m_svn->controller());
    ASSERT_TRUE(mivtest::waitUntil([&] { return m_refreshes->load() == 1; }));

    ASSERT_EQ(script.shown(), 1);
    ASSERT_EQ(script.listed().at(0).size(), 1);
    EXPECT_TRUE(script.listed().at(0).at(0).startsWith(path(QStringLiteral("kept.txt")) + QStringLiteral(" modified")))
        << script.listed().at(0).at(0).toStdString();
    // With -q svn leaves out unversioned files, so loose.txt doesn't disturb the check, and empty
    // output means that no change is left to commit.
    EXPECT_TRUE(runTool(QStringLiteral("svn"), {QStringLiteral("status"), QStringLiteral("-q")}, m_dir.path())
                    .output.isEmpty());
    EXPECT_TRUE(runTool(QStringLiteral("svn"),
                        {QStringLiteral("log"), QStringLiteral("-l1"), QStringLiteral("kept.txt")}, m_dir.path())
                    .output.contains("the change"));
    const QStringList rows = rowTexts(*m_svn->controller());
    EXPECT_TRUE(rows.join(QLatin1Char('\n')).contains(QLatin1String("kept.txt"))) << rows.join(u'|').toStdString();
    EXPECT_TRUE(presented().isEmpty());
}

// What ends a command before it runs: no candidates (no dialog at all), a
// cancelled dialog, OK with nothing ticked. The working copy keeps its change.
TEST_F(MivVcsSelectCommandsTest, NothingRunsWithoutCandidatesOrTicks)
{
    makeWorkingCopy();
    makePlugins();
    writeFile(path(QStringLiteral("kept.txt")), "changed\n");
    ASSERT_TRUE(list(item(m_dir.path())));
    SelectionScript script;

    // The unversioned file has nothing to commit.
    focus(QStringLiteral("loose.txt"));
    perform(QStringLiteral("svnCommitFiles:"));
    ASSERT_TRUE(listed(1));
    // The versioned file has nothing to add.
    focus(QStringLiteral("kept.txt"));
    perform(QStringLiteral("svnAddFiles:"));
    ASSERT_TRUE(listed(2));
    // A dialog could still be waiting in the main thread's queue after the listing came back.
    // Without the flush the count of 0 might be read too early.
    flushMainThread();
    EXPECT_EQ(script.shown(), 0);

    // The steps are added only now, so a dialog in the first half would have been reported as one
    // without an answer.
    script.press(QStringLiteral("Cancel")).press(QStringLiteral("OK"));
    perform(QStringLiteral("svnCommitFiles:"));
    ASSERT_TRUE(listed(3));
    // The second command starts only when the first dialog has taken its step, so Cancel and OK
    // each meet their own dialog.
    ASSERT_TRUE(mivtest::waitUntil([&] { return script.unused() == 1; }));
    perform(QStringLiteral("svnCommitFiles:"));
    ASSERT_TRUE(listed(4));
    ASSERT_TRUE(mivtest::waitUntil([&] { return script.unused() == 0; }));
    // When the last step is taken it is only queued, so the queue is emptied before the outcome is
    // checked.
    flushMainThread();

    EXPECT_EQ(script.shown(), 2);
    // A command that does run creates a controller for its progress window, so null proves that
    // neither dialog led to a commit.
    EXPECT_FALSE(m_svn->controller()) << "no command ran";
    EXPECT_TRUE(runTool(QStringLiteral("svn"), {QStringLiteral("status"), QStringLiteral("-q")}, m_dir.path())
                    .output.startsWith("M "));
}

// A client whose commit waits until the test lets it go.
class HeldClient : public ISvnClientProtocol
{
public:
    bool isManaged(const QString&) override { return true; }
    ISvnStatusPtr statusForPath(const QString&, QString*) override { return nullptr; }
    // An empty string means success in these methods and any other text is the error. The path
    // asked for is itself the one candidate, so the dialog lists just the focused file.
    QString status(const QString& path, bool, bool, QList<ISvnStatusPtr>& result) override
    {
        result.append(record(path));
        return QString();
    }
    QString add(const QString&, bool) override { return QString(); }
    // Entering is announced first, then the call blocks until release(). Waiting gives up the
    // mutex, so release() and the delegate methods can still take it from other threads. The
    // arguments are read only after the wait, so they must stay valid even when the plug-in has
    // been destroyed in the meantime.
    QString commit(const QStringList& paths, const QString& message, bool) override
    {
        std::unique_lock lock(m_lock);
        m_entered = true;
        m_changed.notify_all();
        // The condition is tested before sleeping, so a release() that comes first isn't lost.
        m_changed.wait(lock, [&] { return m_released; });
        m_committed = paths.join(QLatin1Char(',')) + QLatin1Char(' ') + message;
        // The text is returned after the paths have been recorded, so one run checks both the
        // arguments that arrived and the way an error is shown.
        return QStringLiteral("E165001: the hook refused it");
    }
    QString lock(const QStringList&, const QString&) override { return QString(); }
    QString unlock(const QStringList&) override { return QString(); }
    QString revert(const QStringList&, bool) override { return QString(); }
    QString remove(const QStringList&, bool) override { return QString(); }
    QString cleanup(const QString&) override { return QString(); }
    QString info(const QString&, bool, bool, QList<MivSvnInfo>&) override { return QString(); }
    QString logsForPath(const QString&, int, bool, bool, qint64, qint64) override { return QString(); }
    QString checkout(const QString&, const QString&, qint64, bool, qint64) override { return QString(); }
    QString update(const QString&, qint64, bool, qint64) override { return QString(); }
    bool setLastCommitProperty(bool) override { return false; }
    std::shared_ptr<ISvnClientDelegate> delegate() const override
    {
        std::lock_guard lock(m_lock);
        return m_delegate;
    }
    void setDelegate(const std::shared_ptr<ISvnClientDelegate>& delegate) override
    {
        std::lock_guard lock(m_lock);
        m_delegate = delegate;
    }
    void setAuthDelegate(const std::shared_ptr<ISvnAuthDelegate>&) override {}

    bool waitEntered()
    {
        std::unique_lock lock(m_lock);
        // The flag is tested under the lock, so it doesn't matter whether the commit was entered
        // before or after this call.
        return mivtest::waitOnCondition(lock, m_changed, [&] { return m_entered; });
    }
    void release()
    {
        std::lock_guard lock(m_lock);
        m_released = true;
        m_changed.notify_all();
    }
    QString committed() const
    {
        std::lock_guard lock(m_lock);
        return m_committed;
    }

private:
    // The lock is mutable because the const getters take it too: the worker and the test read and
    // write the same fields.
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_entered = false;
    bool m_released = false;
    QString m_committed;
    std::shared_ptr<ISvnClientDelegate> m_delegate;
};

// The commit holds its paths, message and manager itself: the plug-in (its
// switch turned off) and the dialog may be gone while it runs. It still
// commits what was ticked with the typed message, its error reaches the
// progress window, which stays until the user closes it.
TEST_F(MivVcsSelectCommandsTest, CommitOutlivesItsPluginAndDialog)
{
    makeFile(QStringLiteral("a.txt"));
    ASSERT_TRUE(list(item(m_dir.path())));
    // The test keeps its own reference, as it still questions the client after the plug-in is
    // gone.
    auto client = std::make_shared<HeldClient>();
    auto manager = std::make_shared<MivSvnDataManager>(MivSvnClientRegistry::shared(), QStringLiteral("none"));
    manager->setSvnClient(client);
    m_svn = std::make_shared<MivSvnPlugin>(manager);
    // The test gives up its own reference to the manager. Otherwise it would keep the manager
    // alive, and a command that failed to hold it would go unnoticed.
    manager.reset();
    SelectionScript script;
    script.tickAllAndConfirm(QStringLiteral("kept message"));

    focus(QStringLiteral("a.txt"));
    perform(QStringLiteral("svnCommitFiles:"));
    // The plug-in may go only when the commit is really under way, otherwise the test would cover
    // a command that hasn't started.
    ASSERT_TRUE(client->waitEntered());
    // The window deletes itself at the end; the QPointer then turns null, which the last wait
    // relies on.
    QPointer<MivSvnActionWindowController> progress = m_svn->controller();
    ASSERT_TRUE(progress);
    // No sender is named here, because the plug-in is about to be destroyed and the reload is
    // expected all the same.
    const plat::NotificationToken token = plat::NotificationBus::defaultBus().observe(
        QString::fromLatin1(ksFilesTableNeedRefresh), nullptr,
        [refreshes = m_refreshes](const plat::Notification&) { ++*refreshes; });
    // This order is the point of the test: the commit is still blocked when the plug-in goes, so
    // everything from its error to the reload happens without it.
    m_svn.reset();
    client->release();

    ASSERT_TRUE(mivtest::waitUntil([&] { return progress->okButton() && progress->okButton()->isEnabled(); }));
    ASSERT_TRUE(mivtest::waitUntil([&] { return progress->model()->rowCount() == 1; }));
    EXPECT_EQ(rowTexts(*progress).at(0).left(5), QStringLiteral("Error"));
    EXPECT_TRUE(rowTexts(*progress).at(0).contains(QLatin1String("E165001")));
    closeProgress(progress);
    // The client joins paths and message with a space, so the text shows that exactly one path was
    // committed, with the message typed into the dialog.
    EXPECT_EQ(client->committed(), path(QStringLiteral("a.txt")) + QStringLiteral(" kept message"));
    ASSERT_TRUE(mivtest::waitUntil([&] { return m_refreshes->load() == 1; }));
    // Closed, the window of a plug-in that is gone deletes itself.
    ASSERT_TRUE(mivtest::waitUntil([&] { return progress.isNull(); }));
    EXPECT_FALSE(client->delegate()) << "the client is left without the command's delegate";
}

// Each command with a selection on a real working copy: the dialog lists
// what the command may act on, the ticked entries are acted on.
TEST_F(MivVcsSelectCommandsTest, SelectionCommandsActOnTheWorkingCopy)
{
    makeWorkingCopy();
    makePlugins();
    const auto svn = [&](const QStringList& arguments) {
        return QString::fromUtf8(runTool(QStringLiteral("svn"), arguments, m_dir.path()).output);
    };
    const struct
    {
        const char* command;
        const char* focused;
        // What prepare changes on the disk has to be there before the folder is listed, so each
        // round calls it first.
        std::function<void()> prepare;
        QString listed;
        std::function<bool()> done;
    } cases[] = {
        {"svnAddFiles:", "loose.txt", [] {}, QStringLiteral("loose.txt unversioned"),
         [&] {
             // "A" in the first column is a file scheduled for addition; nothing is committed yet.
             return svn({QStringLiteral("status"), QStringLiteral("loose.txt")}).startsWith(QLatin1String("A "));
         }},
        {"svnRevert:", "kept.txt", [&] { writeFile(path(QStringLiteral("kept.txt")), "changed\n"); },
         QStringLiteral(" modified"),
         [&] {
             // The old content "xx" must be back and svn must report no change, so a file
             // rewritten by other means than a revert would have to match the base as well.
             return readFile(path(QStringLiteral("kept.txt"))) == "xx"
                    && svn({QStringLiteral("status"), QStringLiteral("kept.txt")}).isEmpty();
         }},
        // The main menu's name of the command.
        {"svnGetLock:", "kept.txt", [] {}, QStringLiteral(" normal"),
         [&] {
             // The typed message becomes the comment of the lock, which svn info prints on a line
             // of its own. In the status the sixth column holds "K", after five blanks, when this
             // working copy owns the lock.
             return svn({QStringLiteral("info"), QStringLiteral("kept.txt")}).contains(QLatin1String("\nmine\n"))
                    && svn({QStringLiteral("status"), QStringLiteral("kept.txt")}).startsWith(QLatin1String("     K"));
         }},
    };
    // One plug-in serves all the rounds and its count of listings goes on, so the expected number
    // has to grow with them.
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        c.prepare();
        ASSERT_TRUE(list(item(m_dir.path())));
        SelectionScript script;
        script.tickAllAndConfirm(QStringLiteral("mine"));
        // The window of the previous round may still be the plug-in's controller, with its OK
        // already enabled. Waiting for a different one keeps this round from taking the old window
        // for its own. In the first round this is null.
        const QPointer<MivSvnActionWindowController> before = m_svn->controller();
        focus(QString::fromLatin1(c.focused));
        perform(QString::fromLatin1(c.command));
        ASSERT_TRUE(listed(++round));
        ASSERT_TRUE(mivtest::waitUntil([&] { return m_svn->controller() && m_svn->controller() != before; }));
        closeProgress(m_svn->controller());
        ASSERT_EQ(script.shown(), 1);
        // One row means that only the focused file was offered, although the folder holds others.
        ASSERT_EQ(script.listed().at(0).size(), 1);
        EXPECT_TRUE(script.listed().at(0).at(0).startsWith(path(QString::fromLatin1(c.focused)) + QLatin1Char(' ')))
            << script.listed().at(0).at(0).toStdString();
        EXPECT_TRUE(script.listed().at(0).at(0).contains(c.listed)) << script.listed().at(0).at(0).toStdString();
        EXPECT_TRUE(c.done()) << svn({QStringLiteral("status")}).toStdString();
    }
    EXPECT_TRUE(presented().isEmpty());
}

// Info: the focused item's records become rows of a progress window, whose
// OK reloads nothing; a failure is a red "Error" row.
TEST_F(MivVcsSelectCommandsTest, InfoShowsTheRecordsAsRows)
{
    makeWorkingCopy();
    makePlugins();
    ASSERT_TRUE(list(item(m_dir.path())));
    observeRefreshes(m_svn.get());

    focus(QStringLiteral("kept.txt"));
    perform(QStringLiteral("svnGetInfo:"));
    ASSERT_TRUE(mivtest::waitUntil([&] { return m_svn->controller() != nullptr; }));
    QPointer<MivSvnActionWindowController> progress = m_svn->controller();
    ASSERT_TRUE(mivtest::waitUntil([&] { return progress->okButton() && progress->okButton()->isEnabled(); }));
    const QStringList rows = rowTexts(*progress);
    // A row is the name, two spaces and the value, so these are comparisons of whole rows:
    // "Revision  1" can't be satisfied by "Last Changed Rev  1".
    EXPECT_TRUE(rows.contains(QStringLiteral("Node Kind  file"))) << rows.join(u'|').toStdString();
    EXPECT_TRUE(rows.contains(QStringLiteral("Revision  1"))) << rows.join(u'|').toStdString();
    EXPECT_TRUE(rows.contains(QStringLiteral("Last Changed Rev  1"))) << rows.join(u'|').toStdString();
    // The repository lies in a temporary folder, so only the two ends of the address are known.
    // The assertion that follows also guards the use of the iterator, which must not be
    // dereferenced at the end.
    const auto url = std::find_if(rows.cbegin(), rows.cend(),
                                  [](const QString& row) { return row.startsWith(QLatin1String("URL  file://")); });
    ASSERT_NE(url, rows.cend()) << rows.join(u'|').toStdString();
    EXPECT_TRUE(url->endsWith(QLatin1String("/kept.txt")));
    EXPECT_NE(progress->model()->recordAt(0)->actionType(), 0);
    closeProgress(progress);
    // A reload that is still queued would be delivered here, so the 0 checked next is not just an
    // early reading.
    flushMainThread();
    EXPECT_EQ(m_refreshes->load(), 0);

    // The repository's own folder is no working copy.
    ASSERT_TRUE(list(item(m_repos->path())));
    focus(QStringLiteral("repo"));
    perform(QStringLiteral("svnGetInfo:"));
    // The first window may still be the plug-in's controller, so the wait is for a different one.
    ASSERT_TRUE(mivtest::waitUntil([&] { return m_svn->controller() && m_svn->controller() != progress; }));
    progress = m_svn->controller();
    ASSERT_TRUE(mivtest::waitUntil([&] { return progress->okButton() && progress->okButton()->isEnabled(); }));
    ASSERT_EQ(progress->model()->rowCount(), 1);
    EXPECT_EQ(progress->model()->recordAt(0)->actionType(), 0);
    EXPECT_TRUE(rowTexts(*progress).at(0).startsWith(QLatin1String("Error  ")))
        << rowTexts(*progress).at(0).toStdString();
    closeProgress(progress);
}

// Git's "Add" from the GIT submenu: the dialog, headed for Git, lists the
// untracked files under the selected folder; the ticked ones are staged
// while the progress window lists them.
TEST_F(MivVcsSelectCommandsTest, GitAddStagesTheTickedUntrackedFiles)
{
    makePlugins();
    makeGitRepository(m_dir.path());
    makeFolder(QStringLiteral("sub"));
    makeFile(QStringLiteral("sub/one.txt"), 1);
    makeFile(QStringLiteral("sub/two.txt"), 1);
    ASSERT_TRUE(list(item(m_dir.path())));
    observeRefreshes(m_git.get());
    SelectionScript script;
    script.tickAllAndConfirm();

    auto menu = menuOf([&] { focus(QStringLiteral("sub")); });
    QAction* add = nullptr;
    for (QAction* entry : menu->actions()) {
        // Only an entry with a submenu counts. value(0) gives null for an empty submenu, where
        // at(0) would abort, so a lacking entry fails the assertion below.
        if (entry->menu() && entry->text() == QStringLiteral("GIT"))
            add = entry->menu()->actions().value(0);
    }
    ASSERT_TRUE(add && add->isEnabled() && add->text() == QStringLiteral("Add"));
    add->trigger();
    ASSERT_TRUE(mivtest::waitUntil([&] { return m_git->selectionsListed() == 1; }));
    ASSERT_TRUE(mivtest::waitUntil([&] { return m_git->controller() != nullptr; }));
    EXPECT_TRUE(m_git->controller()->isGit());
    closeProgress(m_git->controller());
    ASSERT_TRUE(mivtest::waitUntil([&] { return m_refreshes->load() == 1; }));

    ASSERT_EQ(script.shown(), 1);
    // Both files stand under the one selected folder, which is itself not a row. The text status
    // is empty and "?:Untracked" is the second status, hence the two spaces after the path.
    EXPECT_EQ(script.listed().at(0),
              (QStringList{path(QStringLiteral("sub/one.txt")) + QStringLiteral("  ?:Untracked"),
                           path(QStringLiteral("sub/two.txt")) + QStringLiteral("  ?:Untracked")}));
    // "A" with a blank after it means that the file is in the index and the working file is the
    // same. Comparing the whole output also shows that nothing else was staged.
    EXPECT_EQ(
        runTool(QStringLiteral("git"), {QStringLiteral("status"), QStringLiteral("--porcelain")}, m_dir.path()).output,
        QByteArray("A  sub/one.txt\nA  sub/two.txt\n"));
    EXPECT_EQ(rowTexts(*m_git->controller()),
              (QStringList{QStringLiteral("Added  ") + path(QStringLiteral("sub/one.txt")),
                           QStringLiteral("Added  ") + path(QStringLiteral("sub/two.txt"))}));
}

// A Git add that fails is shown: a red "Error" row with libgit2's reason,
// where it used to end silently. Nothing is staged.
TEST_F(MivVcsSelectCommandsTest, AFailedGitAddIsShown)
{
    makePlugins();
    makeGitRepository(m_dir.path());
    makeFile(QStringLiteral("a.txt"), 1);
    ASSERT_TRUE(list(item(m_dir.path())));
    // Another writer holds the index.
    writeFile(path(QStringLiteral(".git/index.lock")), QByteArray());
    SelectionScript script;
    script.tickAllAndConfirm();

    focus(QStringLiteral("a.txt"));
    QAction sender;
    sender.setData(QVariant::fromValue<QObject*>(m_panel.get()));
    // perform() goes through the Subversion plug-in, so the Git command is called directly here,
    // with the same kind of sender.
    m_git->gitAddFiles(&sender);
    ASSERT_TRUE(mivtest::waitUntil([&] { return m_git->controller() != nullptr; }));
    MivSvnActionWindowController* progress = m_git->controller();
    ASSERT_TRUE(mivtest::waitUntil([&] { return progress->okButton() && progress->okButton()->isEnabled(); }));
    // The failure is of use to the user only if the window is really on the screen, so its
    // visibility is checked apart from its rows.
    ASSERT_TRUE(progress->window()->isVisible());
    const QStringList rows = rowTexts(*progress);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows.at(0).startsWith(QStringLiteral("Error  ") + path(QStringLiteral("a.txt"))))
        << rows.at(0).toStdString();
    EXPECT_TRUE(rows.at(0).contains(QLatin1String("the index is locked"))) << rows.at(0).toStdString();
    EXPECT_EQ(progress->model()->recordAt(0)->actionType(), 0);
    closeProgress(progress);
    EXPECT_EQ(
        runTool(QStringLiteral("git"), {QStringLiteral("status"), QStringLiteral("--porcelain")}, m_dir.path()).output,
        QByteArray("?? a.txt\n"));
}

} // namespace
