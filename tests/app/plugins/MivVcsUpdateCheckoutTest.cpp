// The update and checkout sheets, and the two commands on real working
// copies made by the tests.
#include "VcsPanelTest.h"

#include "app/alerts/MivAlertResponder.h"
#include "app/plugins/vcs/MivSvnActionState.h"
#include "app/plugins/vcs/MivSvnActionWindowController.h"
#include "app/plugins/vcs/MivSvnCheckoutWindowController.h"
#include "app/plugins/vcs/MivSvnLogsModel.h"
#include "app/plugins/vcs/MivSvnLogsWindowController.h"
#include "app/plugins/vcs/MivSvnNotificationModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTimer>

#include <deque>

namespace {

using namespace vcstest;

// The sheet is never run as a dialog: the test sets its widgets, calls doOk() and reads the
// results. A revision of -1 stands for the newest one.
TEST(MivSvnUpdateSheetTest, RevisionChoiceAndText)
{
    using Sheet = MivSvnUpdateParamsWindowController;
    // Spaces around a number are dropped, so " 7 " gives 7. Letters, an empty text and a negative
    // number fall back to -1, as does any text while the newest revision is chosen.
    const struct
    {
        int choice;
        QString text;
        qint64 revision;
    } cases[] = {
        {Sheet::kNewestRevision, QStringLiteral("12"), -1},
        {Sheet::kTypedRevision, QStringLiteral("12"), 12},
        {Sheet::kTypedRevision, QStringLiteral(" 7 "), 7},
        {Sheet::kTypedRevision, QStringLiteral("abc"), -1},
        {Sheet::kTypedRevision, QString(), -1},
        {Sheet::kTypedRevision, QStringLiteral("-3"), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        Sheet sheet;
        sheet.window();
        EXPECT_FALSE(sheet.revisionField()->isEnabled()) << "the newest revision is chosen at first";
        // No log source was set on this sheet, so there is no log to show.
        EXPECT_FALSE(sheet.showLogButton()->isEnabled());
        sheet.setRevisionChoice(c.choice);
        EXPECT_EQ(sheet.revisionField()->isEnabled(), c.choice == Sheet::kTypedRevision);
        // setText also works on a disabled field, so the first row really has 12 in the field and
        // still must give -1.
        sheet.revisionField()->setText(c.text);
        sheet.doOk();
        EXPECT_EQ(sheet.revision(), c.revision);
        EXPECT_EQ(sheet.depth(), Sheet::kWorkingCopyDepth);
        EXPECT_FALSE(sheet.externals());
        EXPECT_FALSE(sheet.lastCommitDate());
    }

    // The depth pop-up's tags are the client's depths.
    Sheet sheet;
    sheet.window();
    QStringList depths;
    // Joins title and tag, as in "Empty=0", so that one comparison covers the titles, their order
    // and their tags.
    for (int i = 0; i < sheet.depthField()->count(); ++i)
        depths << sheet.depthField()->itemText(i) + QLatin1Char('=') + sheet.depthField()->itemData(i).toString();
    EXPECT_EQ(depths.join(QLatin1Char(',')), QStringLiteral("Working copy=-1,Empty=0,Files=1,Immediates=2,Infinity=3"));
    // Index 3 is Immediates, whose tag is 2: the tags start at -1, so index and tag are one apart.
    // depth() must give the tag and not the index.
    sheet.depthField()->setCurrentIndex(3);
    sheet.externalsField()->setChecked(true);
    sheet.lastCommitField()->setChecked(true);
    sheet.doOk();
    EXPECT_EQ(sheet.depth(), 2);
    EXPECT_TRUE(sheet.externals());
    EXPECT_TRUE(sheet.lastCommitDate());
}

TEST(MivSvnCheckoutSheetTest, OnlyAnAbsoluteUrlIsTaken)
{
    const struct
    {
        QString text;
        QString url;
    } cases[] = {
        {QStringLiteral("file:///tmp/repo"), QStringLiteral("file:///tmp/repo")},
        {QStringLiteral(" https://example.org/svn/a b "), QStringLiteral("https://example.org/svn/a%20b")},
        {QString(), QString()},
        {QStringLiteral("trunk/project"), QString()},
        {QStringLiteral("svn:"), QString()},
        {QStringLiteral("http://[::1"), QString()},
    };
    for (const auto& c : cases) {
        MivSvnCheckoutWindowController sheet;
        sheet.window();
        sheet.urlField()->setText(c.text);
        sheet.doOk();
        // The fully encoded form is asked for because the default one may show %20 as a plain
        // space.
        EXPECT_EQ(sheet.url().toString(QUrl::FullyEncoded), c.url) << c.text.toStdString();
    }
}

// Answers the sheets with scripted steps on their widgets, in order;
// progress windows are left to the test.
class SheetScript : public MivAlertResponder
{
public:
    using Step = std::function<void(QDialog&)>;

    // The script answers dialogs for as long as it lives. The destructor installs no responder
    // rather than the one before it, so two scripts must not overlap.
    SheetScript() { MivAlertResponder::install(this); }
    ~SheetScript() override { MivAlertResponder::install(nullptr); }

    // Steps are used up in the order they were added, one for each dialog. More can be added after
    // earlier ones have been used, as the checkout test does.
    SheetScript& then(Step step)
    {
        m_steps.push_back(std::move(step));
        return *this;
    }
    // Counts the dialogs that were given a step, and also those that came without one. Progress
    // windows are not counted.
    int shown() const { return m_shown; }
    // Drops as soon as a dialog appears, which is before its step has run. A test waiting on it
    // must still let the event loop turn.
    int unused() const { return int(m_steps.size()); }

    void dialogShown(QDialog* window) override
    {
        // A progress window is known by its list named actionTable; closeNewProgress deals with it
        // instead.
        if (window->findChild<QListView*>(QStringLiteral("actionTable")))
            return;
        ++m_shown;
        Step step;
        if (!m_steps.empty()) {
            step = std::move(m_steps.front());
            m_steps.pop_front();
        } else {
            // An unexpected dialog fails the test and is then rejected, so that it does not stay
            // open and hold up the rest.
            ADD_FAILURE() << "a dialog with no scripted answer: " << window->windowTitle().toStdString();
            step = [](QDialog& dialog) { dialog.reject(); };
        }
        QPointer<QDialog> shownWindow(window);
        // The step is queued, so it runs on a later turn of the event loop, after this call has
        // returned. The pointer guards against a dialog that has gone by then.
        QMetaObject::invokeMethod(
            window,
            [shownWindow, step] {
                if (shownWindow)
                    step(*shownWindow);
            },
            Qt::QueuedConnection);
    }

private:
    std::deque<Step> m_steps;
    int m_shown = 0;
};

// Compares the whole text and returns the first match, or null when no child has that title.
template <typename Widget>
Widget* childTitled(QDialog& dialog, const QString& title)
{
    for (Widget* widget : dialog.findChildren<Widget*>()) {
        if (widget->text() == title)
            return widget;
    }
    return nullptr;
}

// Types the revision, picks the depth (by index) and the URL, presses OK.
SheetScript::Step fillSheet(const QString& revision, int depth = 0, const QString& url = QString())
{
    // Captures copies, because the step runs long after the arguments of this call are gone.
    return [=](QDialog& dialog) {
        // An empty revision leaves the sheet on the newest one. Otherwise the radio button comes
        // first, as the field is disabled until a typed revision is chosen.
        if (!revision.isEmpty()) {
            childTitled<QRadioButton>(dialog, QStringLiteral("Revision:"))->click();
            dialog.findChild<QLineEdit*>(QStringLiteral("revisionNo"))->setText(revision);
        }
        dialog.findChild<QComboBox*>(QStringLiteral("depth"))->setCurrentIndex(depth);
        // A sheet without a URL field skips this, so one helper serves both the update and the
        // checkout sheet.
        if (auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("repoURL")))
            field->setText(url);
        childTitled<QPushButton>(dialog, QStringLiteral("OK"))->click();
    };
}

// Runs the step once the log browser in the dialog lists the entries.
void whenListed(QDialog& dialog, int entries, std::function<void(QDialog&, QTableView&)> step)
{
    QPointer<QDialog> shown(&dialog);
    auto* table = dialog.findChild<QTableView*>(QStringLiteral("mainTable"));
    ASSERT_TRUE(table);
    // Takes at least this many rows as listed; with enough rows there already, the step runs at
    // once, inside this call.
    if (table->model()->rowCount() >= entries) {
        step(dialog, *table);
        return;
    }
    // Looks again every 10 ms without a limit of its own. The timer belongs to the dialog, so the
    // polling ends when the dialog is destroyed.
    QTimer::singleShot(10, &dialog, [shown, entries, step] {
        if (shown)
            whenListed(*shown, entries, step);
    });
}

// Runs the action on the GUI thread once the condition holds.
void once(QObject* context, std::function<bool()> condition, std::function<void()> action)
{
    if (condition()) {
        action();
        return;
    }
    // Polls like whenListed. With the context destroyed no further call comes, so the condition
    // may use the context's children.
    QTimer::singleShot(10, context, [context, condition, action] { once(context, condition, action); });
}

// Selects the row of the revision in the browser's table.
void selectRevision(QTableView& table, qint64 revision)
{
    // Finds the row by the value in the revision column, so the order of the log does not matter.
    // Without a match the selection stays as it was.
    for (int row = 0; row < table.model()->rowCount(); ++row) {
        if (table.model()->index(row, MivSvnLogsModel::Revision).data().toLongLong() == revision)
            table.selectRow(row);
    }
}

class MivVcsUpdateCheckoutTest : public VcsPanelTest
{
protected:
    void perform(const QString& command)
    {
        // The command finds its panel through the sender's data, stored as a plain QObject
        // pointer, so the stored type must stay QObject*.
        QAction sender;
        sender.setData(QVariant::fromValue<QObject*>(m_panel.get()));
        m_svn->performCommand(command, &sender);
    }
    // Presses OK once the command in a new progress window has ended; its rows.
    QStringList closeNewProgress(const MivSvnActionWindowController* before)
    {
        QStringList rows;
        // The plug-in may still hold the controller of an earlier command, so a new one is told by
        // being different from the one passed in. Null means there was none before.
        EXPECT_TRUE(mivtest::waitUntil([&] { return m_svn->controller() && m_svn->controller() != before; }));
        MivSvnActionWindowController* progress = m_svn->controller();
        // The check above does not end the function when it fails, so this keeps it from using a
        // missing or old window.
        if (!progress || progress == before)
            return rows;
        // OK becomes enabled when the command has ended, and only then are the rows complete.
        EXPECT_TRUE(mivtest::waitUntil([&] { return progress->okButton() && progress->okButton()->isEnabled(); }));
        // The rows are copied before OK is pressed, because the controller may be gone once its
        // window has closed.
        for (int row = 0; row < progress->model()->rowCount(); ++row)
            rows << progress->model()->data(progress->model()->index(row), Qt::DisplayRole).toString();
        pressOkAndWaitUntilClosed(progress);
        return rows;
    }
    void commitSecond()
    {
        writeFile(path(QStringLiteral("kept.txt")), "second\n");
        mustRun(QStringLiteral("svn"), {QStringLiteral("commit"), QStringLiteral("-qm"), QStringLiteral("two")},
                m_dir.path());
        // A commit moves only the committed file to revision 2; the update brings the folder
        // itself there too.
        mustRun(QStringLiteral("svn"), {QStringLiteral("update"), QStringLiteral("-q")}, m_dir.path());
    }
    // Presses "Show Log" and waits for the browser's first page.
    static MivSvnLogsWindowController* openLog(MivSvnUpdateParamsWindowController& sheet)
    {
        // The button is checked right after the call, without waiting: it must be off for the
        // whole time the browser is open.
        sheet.showLogAction();
        EXPECT_FALSE(sheet.showLogButton()->isEnabled()) << "one browser at a time";
        EXPECT_TRUE(mivtest::waitUntil([&] { return sheet.logsController() && !sheet.logsController()->isLoading(); }));
        return sheet.logsController();
    }
    QString svnInfo(const QString& item, const QString& what)
    {
        // Asking for a single item prints the bare value and a line end, which is trimmed off
        // before the comparison.
        return QString::fromUtf8(
                   runTool(QStringLiteral("svn"), {QStringLiteral("info"), QStringLiteral("--show-item"), what, item})
                       .output)
            .trimmed();
    }
};

// Update to a typed revision moves the file back; Cancel runs nothing.
TEST_F(MivVcsUpdateCheckoutTest, UpdateToATypedRevision)
{
    makeWorkingCopy();
    makePlugins();
    writeFile(path(QStringLiteral("kept.txt")), "second\n");
    mustRun(QStringLiteral("svn"), {QStringLiteral("commit"), QStringLiteral("-qm"), QStringLiteral("two")},
            m_dir.path());
    mustRun(QStringLiteral("svn"), {QStringLiteral("update"), QStringLiteral("-q")}, m_dir.path());
    // Makes sure the file starts at revision 2; otherwise finding revision 1 at the end would
    // prove nothing.
    ASSERT_EQ(svnInfo(path(QStringLiteral("kept.txt")), QStringLiteral("revision")), QStringLiteral("2"));
    ASSERT_TRUE(list(item(m_dir.path())));
    SheetScript script;
    script.then([](QDialog& dialog) { childTitled<QPushButton>(dialog, QStringLiteral("Cancel"))->click(); });
    script.then(fillSheet(QStringLiteral("1")));

    focus(QStringLiteral("kept.txt"));
    perform(QStringLiteral("svnUpdate:"));
    // One step left means the first sheet has appeared, not that Cancel was pressed. The flush
    // after it lets the queued click through.
    ASSERT_TRUE(mivtest::waitUntil([&] { return script.unused() == 1; }));
    flushMainThread();
    EXPECT_FALSE(m_svn->controller()) << "Cancel runs nothing";

    perform(QStringLiteral("svnUpdate:"));
    const QStringList rows = closeNewProgress(nullptr);
    EXPECT_EQ(script.shown(), 2);
    EXPECT_EQ(svnInfo(path(QStringLiteral("kept.txt")), QStringLiteral("revision")), QStringLiteral("1"))
        << rows.join(u'|').toStdString();
    // The content committed as revision 1, so the file itself went back and not just its recorded
    // revision.
    EXPECT_EQ(readFile(path(QStringLiteral("kept.txt"))), QByteArray("xx"));
    // A client that still had its delegate would count as busy, and the next command would not
    // open its sheet.
    EXPECT_FALSE(m_svn->manager()->svnClient()->delegate());
}

// Checkout at a revision with a depth into a plain folder; into a folder of
// a working copy it does nothing.
TEST_F(MivVcsUpdateCheckoutTest, CheckoutAtARevisionWithADepth)
{
    makeWorkingCopy();
    makePlugins();
    const QString url = QUrl::fromLocalFile(m_repos->path() + QStringLiteral("/repo")).toString();
    writeFile(path(QStringLiteral("kept.txt")), "second\n");
    // Makes revision 2 the newest, so a checkout that ignored the typed revision would show up as
    // 2.
    mustRun(QStringLiteral("svn"), {QStringLiteral("commit"), QStringLiteral("-qm"), QStringLiteral("two")},
            m_dir.path());
    // Lies beside the repository and outside the panel's working copy, so the checkout is allowed
    // here.
    const QString target = m_repos->path() + QStringLiteral("/co");
    ASSERT_TRUE(QDir().mkpath(target));
    ASSERT_TRUE(list(item(m_repos->path())));
    SheetScript script;
    // Depth index 1 is Empty: only the folder itself is checked out, so kept.txt must not arrive.
    script.then(fillSheet(QStringLiteral("1"), 1, url));

    focus(QStringLiteral("co"));
    perform(QStringLiteral("svnCheckout:"));
    const QStringList rows = closeNewProgress(nullptr);
    EXPECT_EQ(svnInfo(target, QStringLiteral("revision")), QStringLiteral("1")) << rows.join(u'|').toStdString();
    EXPECT_EQ(svnInfo(target, QStringLiteral("depth")), QStringLiteral("empty"));
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("/kept.txt")));

    // A folder inside a working copy is left alone.
    makeFolder(QStringLiteral("inside"));
    ASSERT_TRUE(list(item(m_dir.path())));
    script.then(fillSheet(QString(), 0, url));
    // Remembers the finished checkout's controller so that the wait below does not take it for the
    // new one.
    const MivSvnActionWindowController* before = m_svn->controller();
    focus(QStringLiteral("inside"));
    perform(QStringLiteral("svnCheckout:"));
    // The command still opens a progress window, but it ends without a single row.
    EXPECT_TRUE(closeNewProgress(before).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("inside/.svn"))));
}

// The revision picked in the log fills the field; the revision choice stays
// as the user left it, Cancel in the browser changes nothing, and the
// client's delegate comes back.
TEST_F(MivVcsUpdateCheckoutTest, PickingFromTheLogKeepsTheChoice)
{
    makeWorkingCopy();
    makePlugins();
    commitSecond();
    const auto client = m_svn->manager()->svnClient();
    using Sheet = MivSvnUpdateParamsWindowController;
    Sheet sheet;
    // Naming the manager and a path is what enables Show Log, unlike in the plain sheet test
    // above.
    sheet.setLogSource(m_svn->manager(), path(QStringLiteral("kept.txt")));
    sheet.window();
    ASSERT_TRUE(sheet.showLogButton()->isEnabled());

    MivSvnLogsWindowController* logs = openLog(sheet);
    ASSERT_TRUE(logs);
    EXPECT_TRUE(logs->isSelectMode());
    // One entry for the commit that added kept.txt and one for the commit that changed it.
    EXPECT_EQ(logs->model()->rowCount(), 2);
    // The browser holds the client through its delegate while it is open; the delegate must be
    // gone again after OK.
    EXPECT_EQ(client->delegate().get() != nullptr, true);
    EXPECT_FALSE(logs->okButton()->isEnabled()) << "OK waits for an entry";
    selectRevision(*logs->mainTable(), 1);
    logs->okButton()->click();
    // The button coming back on shows that the browser has ended, so the field and the delegate
    // can be checked.
    ASSERT_TRUE(mivtest::waitUntil([&] { return sheet.showLogButton()->isEnabled(); }));
    EXPECT_EQ(sheet.revisionField()->text(), QStringLiteral("1"));
    EXPECT_EQ(sheet.revisionChoice(), Sheet::kNewestRevision);
    EXPECT_FALSE(client->delegate());
    sheet.doOk();
    EXPECT_EQ(sheet.revision(), -1) << "the newest revision, whatever the field holds";

    logs = openLog(sheet);
    ASSERT_TRUE(logs);
    // Picks a revision other than the one in the field, so a Cancel that wrongly took it over
    // would be seen as 2.
    selectRevision(*logs->mainTable(), 2);
    logs->cancelButton()->click();
    ASSERT_TRUE(mivtest::waitUntil([&] { return sheet.showLogButton()->isEnabled(); }));
    EXPECT_EQ(sheet.revisionField()->text(), QStringLiteral("1"));
    // Now the field counts: the 1 from the first browser becomes the revision without being typed
    // again.
    sheet.setRevisionChoice(Sheet::kTypedRevision);
    sheet.doOk();
    EXPECT_EQ(sheet.revision(), 1);

    // The checkout sheet shows the log of its URL; a text that gives no URL
    // opens nothing.
    MivSvnCheckoutWindowController checkout;
    checkout.setLogSource(m_svn->manager());
    checkout.window();
    checkout.urlField()->setText(QStringLiteral("not a url"));
    // Called directly and not through openLog, which expects a browser to appear.
    checkout.showLogAction();
    EXPECT_FALSE(checkout.logsController());
    EXPECT_TRUE(checkout.showLogButton()->isEnabled());
    // The log source of this sheet has no path, so the log follows the URL in the field at the
    // time Show Log is pressed.
    checkout.urlField()->setText(QUrl::fromLocalFile(m_repos->path() + QStringLiteral("/repo")).toString());
    logs = openLog(checkout);
    ASSERT_TRUE(logs);
    EXPECT_EQ(logs->model()->rowCount(), 2);
    selectRevision(*logs->mainTable(), 2);
    logs->okButton()->click();
    ASSERT_TRUE(mivtest::waitUntil([&] { return checkout.showLogButton()->isEnabled(); }));
    EXPECT_EQ(checkout.revisionField()->text(), QStringLiteral("2"));
}

// Show log opens the browser on the focused item; while it is open the
// client is taken and update does not start.
TEST_F(MivVcsUpdateCheckoutTest, ShowLogHoldsTheClient)
{
    makeWorkingCopy();
    makePlugins();
    commitSecond();
    ASSERT_TRUE(list(item(m_dir.path())));
    focus(QStringLiteral("kept.txt"));
    perform(QStringLiteral("svnShowLog:"));
    ASSERT_TRUE(mivtest::waitUntil([&] { return m_svn->logsController() && !m_svn->logsController()->isLoading(); }));
    MivSvnLogsWindowController* logs = m_svn->logsController();
    EXPECT_FALSE(logs->isSelectMode());
    EXPECT_EQ(logs->model()->rowCount(), 2);
    // The path is counted from the root of the repository, not from the folder on the disk.
    EXPECT_EQ(logs->relatedPath(), QStringLiteral("/kept.txt"));
    {
        // Lives only for this block, just to count sheets. The log browser was opened before it
        // and is closed after it, without a script.
        SheetScript script;
        perform(QStringLiteral("svnUpdate:"));
        flushMainThread();
        EXPECT_EQ(script.shown(), 0);
    }
    logs->okButton()->click();
    // The plug-in lets go of its controller after the browser has closed, so the client is checked
    // only then.
    ASSERT_TRUE(mivtest::waitUntil([&] { return !m_svn->logsController(); }));
    EXPECT_FALSE(m_svn->manager()->svnClient()->delegate());

    // An item outside any working copy has no log.
    makeFile(QStringLiteral("loose.txt"), 2);
    focus(QStringLiteral("loose.txt"));
    perform(QStringLiteral("svnShowLog:"));
    flushMainThread();
    EXPECT_FALSE(m_svn->logsController());
}

// The whole way: the update sheet, its log browser, the picked revision.
TEST_F(MivVcsUpdateCheckoutTest, UpdateToARevisionPickedInTheLog)
{
    makeWorkingCopy();
    makePlugins();
    commitSecond();
    ASSERT_TRUE(list(item(m_dir.path())));
    SheetScript script;
    // The steps share this pointer by reference, so it has to outlive them. It turns null when the
    // sheet is destroyed.
    QPointer<QDialog> sheet;
    // The first step leaves the sheet open: Show Log brings up the browser, which is the dialog
    // that takes the second step.
    script.then([&sheet](QDialog& dialog) {
        sheet = &dialog;
        childTitled<QPushButton>(dialog, QStringLiteral("Show Log"))->click();
    });
    script.then([&sheet](QDialog& dialog) {
        whenListed(dialog, 2, [&sheet](QDialog& browser, QTableView& table) {
            selectRevision(table, 1);
            childTitled<QPushButton>(browser, QStringLiteral("OK"))->click();
            ASSERT_TRUE(sheet);
            auto* field = sheet->findChild<QLineEdit*>(QStringLiteral("revisionNo"));
            // The browser's end fills the field on a later turn.
            once(
                sheet, [field] { return field->text() == QStringLiteral("1"); },
                [sheet] {
                    // Picking a revision fills the field but does not change the choice. Without
                    // this click the update would go to the newest revision.
                    childTitled<QRadioButton>(*sheet, QStringLiteral("Revision:"))->click();
                    childTitled<QPushButton>(*sheet, QStringLiteral("OK"))->click();
                });
        });
    });
    focus(QStringLiteral("kept.txt"));
    perform(QStringLiteral("svnUpdate:"));
    const QStringList rows = closeNewProgress(nullptr);
    // The sheet and the browser; the progress window is not counted.
    EXPECT_EQ(script.shown(), 2)
        << "the sheet's field: "
        << (sheet ? sheet->findChild<QLineEdit*>(QStringLiteral("revisionNo"))->text().toStdString()
                  : std::string("(closed)"));
    EXPECT_EQ(svnInfo(path(QStringLiteral("kept.txt")), QStringLiteral("revision")), QStringLiteral("1"))
        << rows.join(u'|').toStdString();
}

// While another command or the log browser has the client, neither sheet
// opens.
TEST_F(MivVcsUpdateCheckoutTest, RefusedWhileTheClientIsBusy)
{
    makeWorkingCopy();
    makePlugins();
    ASSERT_TRUE(list(item(m_dir.path())));
    SheetScript script;
    const auto client = m_svn->manager()->svnClient();
    // The client does not own its delegate.
    const auto running = std::make_shared<MivSvnActionState>();
    // A delegate on the client is what marks it as taken, so setting one by hand stands for a
    // running command. The local pointer keeps it alive during the checks.
    client->setDelegate(running);
    focus(QStringLiteral("kept.txt"));
    perform(QStringLiteral("svnUpdate:"));
    perform(QStringLiteral("svnCheckout:"));
    flushMainThread();
    EXPECT_EQ(script.shown(), 0);
    EXPECT_FALSE(m_svn->controller());
    // No command ends here that would give the client back, so the test does it before the
    // delegate goes away.
    client->setDelegate(nullptr);
}

} // namespace
