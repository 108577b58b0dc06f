// The update and checkout sheets, and the two commands on real working
// copies made by the tests.
#include "VcsPanelTest.h"

#include "app/alerts/MivAlertResponder.h"
#include "app/plugins/vcs/MivSvnActionState.h"
#include "app/plugins/vcs/MivSvnActionWindowController.h"
#include "app/plugins/vcs/MivSvnCheckoutWindowController.h"
#include "app/plugins/vcs/MivSvnNotificationModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>

#include <deque>

namespace {

using namespace vcstest;

TEST(MivSvnUpdateSheetTest, RevisionChoiceAndText)
{
    using Sheet = MivSvnUpdateParamsWindowController;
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
        EXPECT_FALSE(sheet.showLogButton()->isEnabled());
        sheet.setRevisionChoice(c.choice);
        EXPECT_EQ(sheet.revisionField()->isEnabled(), c.choice == Sheet::kTypedRevision);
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
    for (int i = 0; i < sheet.depthField()->count(); ++i)
        depths << sheet.depthField()->itemText(i) + QLatin1Char('=') + sheet.depthField()->itemData(i).toString();
    EXPECT_EQ(depths.join(QLatin1Char(',')), QStringLiteral("Working copy=-1,Empty=0,Files=1,Immediates=2,Infinity=3"));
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
        EXPECT_EQ(sheet.url().toString(QUrl::FullyEncoded), c.url) << c.text.toStdString();
    }
}

// Answers the sheets with scripted steps on their widgets, in order;
// progress windows are left to the test.
class SheetScript : public MivAlertResponder
{
public:
    using Step = std::function<void(QDialog&)>;

    SheetScript() { MivAlertResponder::install(this); }
    ~SheetScript() override { MivAlertResponder::install(nullptr); }

    SheetScript& then(Step step)
    {
        m_steps.push_back(std::move(step));
        return *this;
    }
    int shown() const { return m_shown; }
    int unused() const { return int(m_steps.size()); }

    void dialogShown(QDialog* window) override
    {
        if (window->findChild<QListView*>(QStringLiteral("actionTable")))
            return;
        ++m_shown;
        Step step;
        if (!m_steps.empty()) {
            step = std::move(m_steps.front());
            m_steps.pop_front();
        } else {
            ADD_FAILURE() << "a dialog with no scripted answer: " << window->windowTitle().toStdString();
            step = [](QDialog& dialog) { dialog.reject(); };
        }
        QPointer<QDialog> shownWindow(window);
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
    return [=](QDialog& dialog) {
        if (!revision.isEmpty()) {
            childTitled<QRadioButton>(dialog, QStringLiteral("Revision:"))->click();
            dialog.findChild<QLineEdit*>(QStringLiteral("revisionNo"))->setText(revision);
        }
        dialog.findChild<QComboBox*>(QStringLiteral("depth"))->setCurrentIndex(depth);
        if (auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("repoURL")))
            field->setText(url);
        childTitled<QPushButton>(dialog, QStringLiteral("OK"))->click();
    };
}

class MivVcsUpdateCheckoutTest : public VcsPanelTest
{
protected:
    void perform(const QString& command)
    {
        QAction sender;
        sender.setData(QVariant::fromValue<QObject*>(m_panel.get()));
        m_svn->performCommand(command, &sender);
    }
    // Presses OK once the command in a new progress window has ended; its rows.
    QStringList closeNewProgress(const MivSvnActionWindowController* before)
    {
        QStringList rows;
        EXPECT_TRUE(mivtest::waitUntil([&] { return m_svn->controller() && m_svn->controller() != before; }));
        MivSvnActionWindowController* progress = m_svn->controller();
        if (!progress || progress == before)
            return rows;
        EXPECT_TRUE(mivtest::waitUntil([&] { return progress->okButton() && progress->okButton()->isEnabled(); }));
        for (int row = 0; row < progress->model()->rowCount(); ++row)
            rows << progress->model()->data(progress->model()->index(row), Qt::DisplayRole).toString();
        progress->okButton()->click();
        return rows;
    }
    QString svnInfo(const QString& item, const QString& what)
    {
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
    ASSERT_EQ(svnInfo(path(QStringLiteral("kept.txt")), QStringLiteral("revision")), QStringLiteral("2"));
    ASSERT_TRUE(list(item(m_dir.path())));
    SheetScript script;
    script.then([](QDialog& dialog) { childTitled<QPushButton>(dialog, QStringLiteral("Cancel"))->click(); });
    script.then(fillSheet(QStringLiteral("1")));

    focus(QStringLiteral("kept.txt"));
    perform(QStringLiteral("svnUpdate:"));
    ASSERT_TRUE(mivtest::waitUntil([&] { return script.unused() == 1; }));
    flushMainThread();
    EXPECT_FALSE(m_svn->controller()) << "Cancel runs nothing";

    perform(QStringLiteral("svnUpdate:"));
    const QStringList rows = closeNewProgress(nullptr);
    EXPECT_EQ(script.shown(), 2);
    EXPECT_EQ(svnInfo(path(QStringLiteral("kept.txt")), QStringLiteral("revision")), QStringLiteral("1"))
        << rows.join(u'|').toStdString();
    EXPECT_EQ(readFile(path(QStringLiteral("kept.txt"))), QByteArray("xx"));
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
    mustRun(QStringLiteral("svn"), {QStringLiteral("commit"), QStringLiteral("-qm"), QStringLiteral("two")},
            m_dir.path());
    const QString target = m_repos->path() + QStringLiteral("/co");
    ASSERT_TRUE(QDir().mkpath(target));
    ASSERT_TRUE(list(item(m_repos->path())));
    SheetScript script;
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
    const MivSvnActionWindowController* before = m_svn->controller();
    focus(QStringLiteral("inside"));
    perform(QStringLiteral("svnCheckout:"));
    EXPECT_TRUE(closeNewProgress(before).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("inside/.svn"))));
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
    client->setDelegate(running);
    focus(QStringLiteral("kept.txt"));
    perform(QStringLiteral("svnUpdate:"));
    perform(QStringLiteral("svnCheckout:"));
    flushMainThread();
    EXPECT_EQ(script.shown(), 0);
    EXPECT_FALSE(m_svn->controller());
    client->setDelegate(nullptr);
}

} // namespace
