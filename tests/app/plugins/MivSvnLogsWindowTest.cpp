// The log browser: its entries and their dates, the changed paths it
// relates to the item, paging through a real repository made by the test,
// the stored options and the date filter.
#include "VcsPanelTest.h"

#include "app/plugins/vcs/MivSvnChangedPathsModel.h"
#include "app/plugins/vcs/MivSvnLogsModel.h"
#include "app/plugins/vcs/MivSvnLogsWindowController.h"
#include "app/settings/MivContext.h"
#include "app/window/MivWindowControlKeys.h"
#include "platform/NotificationBus.h"
#include "platform/Path.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableView>

namespace {

using namespace vcstest;

QDateTime utc(int year, int month, int day, int hour, int minute, int second, int ms = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, ms), Qt::UTC);
}

// Dates near the turn of a year or of a day read as the calendar has them
// (a week-based year or an hour 1-24 would move them by a year or a day).
TEST(MivSvnLogEntryTest, DatesReadAsTheCalendarHasThem)
{
    // The first row, 30 December 2024, lies in ISO week 1 of 2025, and 3 January 2027 lies in week
    // 53 of 2026, so a week-based year would be wrong in opposite directions. 00:30 would read as
    // 24:30 on a 1-24 clock. The rows with an invalid date cover a null string, free text, a month
    // 13, and a text with neither the T nor the Z.
    const struct
    {
        QString text;
        QDateTime date;
    } cases[] = {
        {QStringLiteral("2024-12-30T12:00:00.000000Z"), utc(2024, 12, 30, 12, 0, 0)},
        {QStringLiteral("2024-12-31T23:59:59.500000Z"), utc(2024, 12, 31, 23, 59, 59, 500)},
        {QStringLiteral("2025-01-01T00:00:00.250000Z"), utc(2025, 1, 1, 0, 0, 0, 250)},
        {QStringLiteral("2021-01-01T00:30:00.000001Z"), utc(2021, 1, 1, 0, 30, 0)},
        {QStringLiteral("2027-01-03T00:00:00.000000Z"), utc(2027, 1, 3, 0, 0, 0)},
        {QStringLiteral("2026-06-15T12:00:00Z"), utc(2026, 6, 15, 12, 0, 0)},
        {QString(), QDateTime()},
        {QStringLiteral("yesterday"), QDateTime()},
        {QStringLiteral("2026-13-01T00:00:00.000000Z"), QDateTime()},
        {QStringLiteral("2026-06-15 12:00:00"), QDateTime()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const QDateTime date = MivSvnLogEntry::dateFromText(c.text);
        EXPECT_EQ(date.isValid(), c.date.isValid());
        // An invalid QDateTime has no instant worth comparing, so for those rows validity is the
        // whole check.
        if (c.date.isValid()) {
            // The comparison stops at milliseconds: the row ending in .000001Z expects zero
            // milliseconds, so finer digits have to be dropped without spoiling the parse.
            EXPECT_EQ(date.toMSecsSinceEpoch(), c.date.toMSecsSinceEpoch())
                << date.toString(Qt::ISODateWithMs).toStdString();
        }
    }
}

// Goes through fromLogData, so the date arrives as server text and can be unreadable. The author
// carries markup on purpose, because CellsArePlainAndShort looks for it unchanged in its cell.
MivSvnLogEntry entry(qint64 revision, const QString& date, const QString& message = QString())
{
    MivSvnLogsData data;
    data.revision = revision;
    data.date = date;
    data.message = message;
    data.author = QStringLiteral("<b>tester</b>");
    return MivSvnLogEntry::fromLogData(data);
}

// Walks the rows the model shows, not the entries it holds, so the result reflects the active
// filter and the row order. The same row number serves rowCount and entryAt.
QList<qint64> shownRevisions(const MivSvnLogsModel& model)
{
    QList<qint64> revisions;
    for (int row = 0; row < model.rowCount(); ++row)
        revisions.append(model.entryAt(row).data.revision);
    return revisions;
}

// The range holds both its ends to the second; an entry without a date
// drops out only under a range.
TEST(MivSvnLogsModelTest, DateRangeFiltersAcrossNewYear)
{
    MivSvnLogsModel model;
    // The fractions of a second matter here: 23:59:59.900 is later than an end of 23:59:59.000, so
    // comparing milliseconds would lose this entry from the first range below.
    model.append(entry(4, QStringLiteral("2025-01-01T23:59:59.900000Z")));
    model.append(entry(3, QStringLiteral("2025-01-01T00:00:00.100000Z")));
    model.append(entry(2, QStringLiteral("not a date")));
    model.append(entry(1, QStringLiteral("2024-12-31T23:59:59.500000Z")));
    EXPECT_EQ(shownRevisions(model), (QList<qint64>{4, 3, 2, 1}));

    model.setDateRange(utc(2025, 1, 1, 0, 0, 0), utc(2025, 1, 1, 23, 59, 59));
    EXPECT_EQ(shownRevisions(model), (QList<qint64>{4, 3}));
    // Both ends are now tested at midnight. Revision 3, at 00:00:00.100, still counts as the end
    // second 00:00:00, and revision 1, at 23:59:59.500, falls in the start second. Revision 4 is
    // almost a day too late.
    model.setDateRange(utc(2024, 12, 31, 23, 59, 59), utc(2025, 1, 1, 0, 0, 0));
    EXPECT_EQ(shownRevisions(model), (QList<qint64>{3, 1}));
    // Entries that arrive later are held to the range too.
    model.append(entry(0, QStringLiteral("2024-12-31T23:59:59.000000Z")));
    EXPECT_EQ(shownRevisions(model), (QList<qint64>{3, 1, 0}));
    // A filtered entry is hidden, not discarded: revisions 4 and 2 come back without being
    // appended again.
    model.clearDateRange();
    EXPECT_EQ(model.rowCount(), 5);
    EXPECT_EQ(model.entryCount(), 5);
}

// Messages and authors are plain text: markup stays as typed, control
// characters show as symbols, a long text is cut short in its cell.
TEST(MivSvnLogsModelTest, CellsArePlainAndShort)
{
    MivSvnLogsModel model;
    // A control character maps to the Unicode picture at 0x2400 plus its code, so the tab (0x09)
    // becomes U+2409 and the bell (0x07) becomes U+2407.
    QString huge = QStringLiteral("first\tline\u0007");
    // Two mebi-characters on one line, so the length has to be limited by cutting and not by
    // finding a line break.
    huge += QString(2 * 1024 * 1024, QLatin1Char('x'));
    model.append(entry(7, QString(), huge));
    // Just the first line of a message reaches the cell. The ellipsis tells that more follows, and
    // the single-line message in the next row gets none.
    model.append(entry(6, QString(), QStringLiteral("subject\n\nbody")));
    model.append(entry(5, QString(), QStringLiteral("<i>one line</i>")));
    const auto cell = [&](int row, int column) {
        return model.data(model.index(row, column), Qt::DisplayRole).toString();
    };
    EXPECT_EQ(cell(0, MivSvnLogsModel::Revision), QStringLiteral("7"));
    EXPECT_EQ(cell(0, MivSvnLogsModel::Author), QStringLiteral("<b>tester</b>"));
    EXPECT_EQ(cell(0, MivSvnLogsModel::Date), QString());
    // The one character above kCellLength leaves room for a mark that the text was cut.
    EXPECT_LE(cell(0, MivSvnLogsModel::Message).size(), MivSvnLogsModel::kCellLength + 1);
    EXPECT_TRUE(cell(0, MivSvnLogsModel::Message).startsWith(QStringLiteral("first\u2409line\u2407x")));
    EXPECT_EQ(cell(1, MivSvnLogsModel::Message), QStringLiteral("subject\u2026"));
    EXPECT_EQ(cell(2, MivSvnLogsModel::Message), QStringLiteral("<i>one line</i>"));
}

TEST(MivSvnChangedPathsModelTest, RelatedPathsIgnoreCase)
{
    // A match has to end at a path separator: /trunk/src2 begins with /trunk/src but is a sibling.
    // The relation also runs one way, so the parent /trunk is not related to /trunk/src. A related
    // path of "/" or an empty one lets everything through.
    const struct
    {
        const char* path;
        const char* related;
        bool shown;
    } cases[] = {
        {"/trunk/src/a.txt", "/trunk/src", true},
        {"/Trunk/SRC/b.txt", "/trunk/src", true},
        {"/trunk/src", "/trunk/src", true},
        {"/trunk/src2/c.txt", "/trunk/src", false},
        {"/trunk", "/trunk/src", false},
        {"/branches/x/src/a", "/trunk/src", false},
        {"/anything", "/", true},
        {"/anything", "", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MivSvnChangedPathsModel::isRelated(QLatin1String(c.path), QLatin1String(c.related)), c.shown)
            << c.path << " under " << c.related;
    }

    // A revision that changed a hundred thousand paths.
    QList<MivSvnLogsData::ChangedPath> paths;
    // Odd numbers go under /trunk and even ones under /tags, so exactly half match the filter, and
    // the first match is i = 1, which gives /trunk/f1.
    for (int i = 0; i < 100000; ++i)
        paths.append({QStringLiteral("/%1/f%2").arg(i % 2 ? QStringLiteral("trunk") : QStringLiteral("tags")).arg(i),
                      QStringLiteral("A")});
    MivSvnChangedPathsModel model;
    model.setPaths(paths);
    EXPECT_EQ(model.rowCount(), 100000);
    // Set after the paths, so the model has to filter what it already holds. The capitals repeat
    // the case rule at full size.
    model.setRelatedPath(QStringLiteral("/TRUNK"));
    EXPECT_EQ(model.rowCount(), 50000);
    EXPECT_EQ(model.pathAt(0).path, QStringLiteral("/trunk/f1"));
}

// Shared ground for the browser tests: it records the answer the window closes with and counts the
// requests to refresh the files table, both of which arrive through callbacks and have to be
// waited for.
class MivSvnLogsWindowTest : public VcsPanelTest
{
protected:
    void SetUp() override
    {
        VcsPanelTest::SetUp();
        m_refreshes = plat::NotificationBus::defaultBus().observe(QString::fromLatin1(ksFilesTableNeedRefresh), nullptr,
                                                                  [this](const plat::Notification&) { ++m_refreshed; });
    }

    std::shared_ptr<MivSvnDataManager> manager()
    {
        // Each call makes a new manager over the shared client registry. The check below is an
        // EXPECT because GoogleTest allows ASSERT just in functions that return void.
        auto manager = std::make_shared<MivSvnDataManager>(MivSvnClientRegistry::shared(),
                                                           QStringLiteral("Subversion command-line client"));
        EXPECT_TRUE(manager->svnClient());
        return manager;
    }

    // Opens the browser and waits for its first page.
    void open(MivSvnLogsWindowController& logs, const std::shared_ptr<MivSvnDataManager>& manager)
    {
        // The call returns while the log is still loading, and the answer comes later through the
        // callback. A failed ASSERT in this helper leaves the helper but not the test that called
        // it.
        logs.showModalForManager(manager, nullptr, [this](int response) { m_response = response; });
        ASSERT_TRUE(mivtest::waitUntil([&] { return !logs.isLoading(); }));
    }

    // Works because a click or next100() has already turned isLoading on when it returns. If
    // loading began later, this would return at once and the checks would see the old rows.
    static void waitForPage(const MivSvnLogsWindowController& logs)
    {
        ASSERT_TRUE(mivtest::waitUntil([&] { return !logs.isLoading(); }));
    }

    // The tests call this before they construct the window, so the stored values are in place when
    // the browser looks for them.
    static void store(const char* key, qint64 value)
    {
        MivContext::context()->setDictObject(QVariant(value), QLatin1String(key));
    }
    static QVariant stored(const char* key) { return MivContext::context()->dict().value(QLatin1String(key)); }

    // Looks among the shown rows, so a revision hidden by the filter leaves the selection as it
    // was. The model row is used directly as the table row, which holds as long as the table shows
    // the model in its own order.
    static void select(MivSvnLogsWindowController& logs, qint64 revision)
    {
        for (int row = 0; row < logs.model()->rowCount(); ++row) {
            if (logs.model()->entryAt(row).data.revision == revision)
                logs.mainTable()->selectRow(row);
        }
    }

    // Zero means no answer yet, and the tests wait for it to change.
    int m_response = 0;
    int m_refreshed = 0;
    // Declared after the counter and therefore destroyed before it, since the observer writes to
    // m_refreshed through the captured this.
    plat::NotificationToken m_refreshes;
};

// The first page runs from the stored first revision toward the stored
// last one; each next page starts below the oldest revision received, and
// a short page ends the paging.
TEST_F(MivSvnLogsWindowTest, PagesFromTheStoredRange)
{
    QList<DumpRevision> revisions;
    // Each revision touches the same file under trunk, so the log of trunk has no gaps and row
    // numbers can be worked out from revision numbers.
    for (int i = 1; i <= 250; ++i)
        revisions.append({{QStringLiteral("trunk/file.txt")}, QStringLiteral("change %1").arg(i)});
    const QString url = loadSvnRepository(m_repos->path(), revisions);
    // From 230 down to 12 makes 219 entries: pages of 100 (230 to 131), 100 (130 to 31) and 19 (30
    // to 12). Revisions 1 to 11 exist too, so stopping at 12 comes from the stored limit and not
    // from the end of the history.
    store("SVN_LOGS_FROM_REV", 230);
    store("SVN_LOGS_TO_REV", 12);
    const auto svn = manager();

    MivSvnLogsWindowController logs(QUrl(url + QStringLiteral("/trunk")), false);
    open(logs, svn);
    EXPECT_EQ(svn->svnClient()->delegate().get() != nullptr, true) << "the browser holds the client";
    ASSERT_EQ(logs.model()->rowCount(), 100);
    EXPECT_EQ(logs.model()->entryAt(0).data.revision, 230);
    EXPECT_EQ(logs.model()->entryAt(99).data.revision, 131);
    EXPECT_EQ(logs.currentMinRev(), 131);
    EXPECT_FALSE(logs.cancelButton()->isVisibleTo(logs.window())) << "Cancel only in select mode";
    EXPECT_TRUE(logs.okButton()->isEnabled());

    ASSERT_TRUE(logs.nextButton()->isEnabled());
    logs.nextButton()->click();
    waitForPage(logs);
    ASSERT_EQ(logs.model()->rowCount(), 200);
    EXPECT_EQ(logs.model()->entryAt(100).data.revision, 130);
    EXPECT_EQ(logs.model()->entryAt(199).data.revision, 31);

    // The second page was asked for with the button and the third by calling the method, so both
    // ways in are covered.
    logs.next100();
    waitForPage(logs);
    ASSERT_EQ(logs.model()->rowCount(), 219);
    EXPECT_EQ(logs.model()->entryAt(218).data.revision, 12);
    EXPECT_FALSE(logs.nextButton()->isEnabled()) << "nothing below the stored last revision";
    EXPECT_TRUE(presented().isEmpty());

    logs.okButton()->click();
    // The answer and the refresh notice are separate events, so both are awaited before the
    // checks.
    ASSERT_TRUE(mivtest::waitUntil([&] { return m_response != 0 && m_refreshed > 0; }));
    EXPECT_EQ(m_response, MivModalWindowController::kResponseStop);
    EXPECT_FALSE(svn->svnClient()->delegate()) << "closing gives the client up";
}

// A log that fails is shown as an error; the list keeps what it has.
TEST_F(MivSvnLogsWindowTest, AFailedLoadIsShown)
{
    const QString url = loadSvnRepository(m_repos->path(), {{{QStringLiteral("a.txt")}, QStringLiteral("one")}});
    MivSvnLogsWindowController logs(QUrl(url + QStringLiteral("/no-such-path")), false);
    // Loading ends on failure as well, otherwise this wait would time out.
    open(logs, manager());
    EXPECT_EQ(logs.model()->rowCount(), 0);
    // Waited for separately, as the error may be presented after loading has ended.
    ASSERT_TRUE(mivtest::waitUntil([&] { return !presented().isEmpty(); }));
    EXPECT_FALSE(logs.nextButton()->isEnabled());
    logs.abortModal();
}

// Hide-unrelated keeps the changed paths at or under the item's path in the
// repository; the three boxes are stored, reload the log and come back
// with the next window.
TEST_F(MivSvnLogsWindowTest, OptionsAndUnrelatedPaths)
{
    // Revision 3 touches just trunk/src2, so it is missing from the log of trunk/src. Revision 2
    // adds the folders /Trunk, /Trunk/Src, /branches and /branches/x besides its four files, which
    // makes eight changed paths.
    const QString url = loadSvnRepository(
        m_repos->path(),
        {{{QStringLiteral("trunk/src/a.txt"), QStringLiteral("trunk/src2/b.txt")}, QStringLiteral("one")},
         {{QStringLiteral("trunk/src/a.txt"), QStringLiteral("Trunk/Src/d.txt"), QStringLiteral("trunk/src2/b.txt"),
           QStringLiteral("branches/x/c.txt")},
          QStringLiteral("two")},
         {{QStringLiteral("trunk/src2/b.txt")}, QStringLiteral("three")}});
    mustRun(QStringLiteral("svn"), {QStringLiteral("checkout"), QStringLiteral("-q"), url, m_dir.path()});
    const auto svn = manager();
    QString error;
    const ISvnStatusPtr status = svn->svnClient()->statusForPath(path(QStringLiteral("trunk/src")), &error);
    ASSERT_TRUE(status) << error.toStdString();

    {
        MivSvnLogsWindowController logs(status, false);
        open(logs, svn);
        EXPECT_EQ(shownRevisions(*logs.model()), (QList<qint64>{2, 1}));
        EXPECT_EQ(logs.relatedPath(), QStringLiteral("/trunk/src"));
        select(logs, 2);
        EXPECT_EQ(logs.messageText()->toPlainText(), QStringLiteral("two"));
        // The four files and the four folders made for them.
        EXPECT_EQ(logs.pathsModel()->rowCount(), 8);

        logs.hideUnrelatedField()->click();
        EXPECT_EQ(stored("SVN_LOGS_HIDE_UNRELATED").toLongLong(), 1);
        EXPECT_TRUE(logs.isLoading()) << "a changed option loads the log again";
        waitForPage(logs);
        select(logs, 2);
        QStringList shown;
        for (int row = 0; row < logs.pathsModel()->rowCount(); ++row)
            shown << logs.pathsModel()->pathAt(row).path;
        // Sorted so that the order of the paths does not matter. Capitals sort before small
        // letters, hence /Trunk first; /Trunk itself is absent because it lies above the item.
        shown.sort();
        EXPECT_EQ(shown, (QStringList{QStringLiteral("/Trunk/Src"), QStringLiteral("/Trunk/Src/d.txt"),
                                      QStringLiteral("/trunk/src/a.txt")}));

        logs.stopOnCopyField()->click();
        EXPECT_EQ(stored("SVN_LOGS_STOP_ON_COPY").toLongLong(), 1);
        waitForPage(logs);
        // Two clicks with no wait between them: the second comes while the first reload may still
        // be running. The option ends at 0, and the list must hold each revision once, not the
        // rows of two loads.
        logs.includeMergedField()->click();
        logs.includeMergedField()->click();
        EXPECT_EQ(stored("SVN_LOGS_INC_MERGED").toLongLong(), 0);
        waitForPage(logs);
        EXPECT_EQ(shownRevisions(*logs.model()), (QList<qint64>{2, 1}));
        logs.abortModal();
        ASSERT_TRUE(mivtest::waitUntil([&] { return m_response != 0; }));
        EXPECT_EQ(m_response, MivModalWindowController::kResponseAbort);
    }
    // Built after the first browser is gone and never opened on a manager, so the state of its
    // boxes can come just from the stored options.
    MivSvnLogsWindowController again(status, true);
    again.window();
    EXPECT_TRUE(again.hideUnrelatedField()->isChecked());
    EXPECT_TRUE(again.stopOnCopyField()->isChecked());
    EXPECT_FALSE(again.includeMergedField()->isChecked());
}

// The program's working folder may lie above the working copy, where svn
// names the item relative to it: the item's path in the repository is
// found all the same.
TEST_F(MivSvnLogsWindowTest, RelatedPathFromBelowTheWorkingFolder)
{
    const QString url = loadSvnRepository(
        m_repos->path(),
        {{{QStringLiteral("trunk/src/a.txt"), QStringLiteral("branches/x/b.txt")}, QStringLiteral("one")}});
    // Checks out trunk and not the root, so the local folder src stands for /trunk/src and the
    // repository path cannot be read off the local one.
    mustRun(QStringLiteral("svn"),
            {QStringLiteral("checkout"), QStringLiteral("-q"), url + QStringLiteral("/trunk"), m_dir.path()});
    store("SVN_LOGS_HIDE_UNRELATED", 1);
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QFileInfo(m_dir.path()).path()));
    // The current folder belongs to the whole process, so it is put back on every way out, a
    // failed ASSERT included. The guard is declared before the manager and the browser, which are
    // therefore destroyed first.
    const auto restore = qScopeGuard([&] { QDir::setCurrent(before); });
    const auto svn = manager();
    QString error;
    const ISvnStatusPtr status = svn->svnClient()->statusForPath(path(QStringLiteral("src")), &error);
    ASSERT_TRUE(status) << error.toStdString();
    MivSvnLogsWindowController logs(status, false);
    open(logs, svn);
    EXPECT_EQ(logs.relatedPath(), QStringLiteral("/trunk/src"));
    select(logs, 1);
    QStringList shown;
    for (int row = 0; row < logs.pathsModel()->rowCount(); ++row)
        shown << logs.pathsModel()->pathAt(row).path;
    EXPECT_EQ(shown, (QStringList{QStringLiteral("/trunk/src"), QStringLiteral("/trunk/src/a.txt")}));
    logs.abortModal();
}

// The date fields span the entries received until the user changes one;
// from then on they filter the list, across New Year and midnight.
TEST_F(MivSvnLogsWindowTest, DateFilterOnlyAfterAChange)
{
    // Revisions 1 and 2 lie 700 ms apart on either side of New Year, so a filter that is off by a
    // second or a day would show.
    const QString url = loadSvnRepository(m_repos->path(), {{{QStringLiteral("f.txt")},
                                                             QStringLiteral("one"),
                                                             QStringLiteral("a"),
                                                             QStringLiteral("2024-12-31T23:59:59.500000Z")},
                                                            {{QStringLiteral("f.txt")},
                                                             QStringLiteral("two"),
                                                             QStringLiteral("b"),
                                                             QStringLiteral("2025-01-01T00:00:00.200000Z")},
                                                            {{QStringLiteral("f.txt")},
                                                             QStringLiteral("three"),
                                                             QStringLiteral("c"),
                                                             QStringLiteral("2025-01-02T10:00:00.000000Z")}});
    MivSvnLogsWindowController logs(QUrl(url + QStringLiteral("/f.txt")), true);
    open(logs, manager());
    EXPECT_EQ(shownRevisions(*logs.model()), (QList<qint64>{3, 2, 1}));
    EXPECT_FALSE(logs.model()->hasDateRange());
    // Compared in UTC and in whole seconds: the oldest entry is at 23:59:59.500, while the field
    // is expected at 23:59:59.
    EXPECT_EQ(logs.fromDateField()->dateTime().toUTC().toSecsSinceEpoch(),
              utc(2024, 12, 31, 23, 59, 59).toSecsSinceEpoch());

    // Converted to local time, which keeps the instant the same. Moving the start drops revision
    // 1; the end still lies at the newest entry, so revision 3 stays until the other field is
    // changed too.
    logs.fromDateField()->setDateTime(utc(2025, 1, 1, 0, 0, 0).toLocalTime());
    EXPECT_EQ(shownRevisions(*logs.model()), (QList<qint64>{3, 2}));
    logs.toDateField()->setDateTime(utc(2025, 1, 1, 23, 59, 59).toLocalTime());
    EXPECT_EQ(shownRevisions(*logs.model()), (QList<qint64>{2}));

    // Select mode: Cancel is offered and OK waits for an entry.
    EXPECT_TRUE(logs.cancelButton()->isVisibleTo(logs.window()));
    EXPECT_FALSE(logs.okButton()->isEnabled());
    EXPECT_FALSE(logs.selectedData());
    // Revision 2 is the one row the filter has left, so it can still be selected, and that enables
    // OK.
    select(logs, 2);
    EXPECT_TRUE(logs.okButton()->isEnabled());
    ASSERT_TRUE(logs.selectedData());
    EXPECT_EQ(logs.selectedData()->data.revision, 2);
    logs.cancelButton()->click();
    ASSERT_TRUE(mivtest::waitUntil([&] { return m_response != 0; }));
    EXPECT_EQ(m_response, MivModalWindowController::kResponseAbort);
}

} // namespace
