/*
 * Tests how a folder's path becomes clickable segments, and how the panel's path bar and path
 * editor move between folders. The first test calls segmentsFor() directly on a table of strings;
 * the others run a panel over real folders in a temporary directory. Requests end asynchronously,
 * so the tests act, wait for a condition with waitUntil(), and then check. The fixture's
 * waitShown() goes one step further and lets a second request for the shown folder finish as well.
 */
#include "app/panel/PanelTestSupport.h"

#include "FileData/MivSimpleFileData.h"
#include "app/files-table/MivFilesTableView.h"
#include "app/pathbar/MivEditPathCombo.h"
#include "app/pathbar/MivPathBar.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

using namespace mivtest;

namespace {

QStringList titles(const QList<MivPathBar::Segment>& segments)
{
    QStringList list;
    for (const auto& segment : segments)
        list << segment.title;
    return list;
}

TEST(MivPathBarSegments, FromLocalPathsAndUrls)
{
    struct Case
    {
        const char* contextPath;
        QStringList titles;
        QString lastPath;
    };
    // A null last path goes with an empty list, since last() must not be called on one. The root
    // counts as a segment of its own, so "/a/b" gives three titles, and runs of slashes count as
    // one: "//a///b" gives the same three and the path "/a/b".
    const Case cases[] = {
        {"/a/b", {"/", "a", "b"}, "/a/b"},
        {"//a///b", {"/", "a", "b"}, "/a/b"},
        {"/", {"/"}, "/"},
        {"file:///a/b%20c", {"/", "a", "b c"}, "/a/b c"},
        // Items encode each name: the title is the name, a slash in it too.
        {"/NETWORK/%5BFTP%5D%20host%20%5Bme%5D/a%2Fb", {"/", "NETWORK", "[FTP] host [me]", "a/b"},
         "/NETWORK/%5BFTP%5D%20host%20%5Bme%5D/a%2Fb"},
        {"/tmp/100%25%20sure", {"/", "tmp", "100% sure"}, "/tmp/100%25%20sure"},
        // Another URL: only its path's components, no root and no host.
        {"sftp://host/a/b", {"a", "b"}, "sftp://host/a/b"},
        {"sftp://host", {}, QString()},
        {"not a url", {}, QString()},
        {"", {}, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contextPath);
        const auto segments = MivPathBar::segmentsFor(QString::fromUtf8(c.contextPath));
        EXPECT_EQ(titles(segments), c.titles);
        EXPECT_EQ(segments.isEmpty() ? QString() : segments.last().path, c.lastPath);
    }
}

class PanelPathBar : public PanelTest
{
protected:
    // The base class has to be set up first, because the folders are made in its directory and the
    // view is taken from its panel. The view is shown because a hidden widget cannot hold the
    // keyboard focus that the editor tests look for.
    void SetUp() override
    {
        PanelTest::SetUp();
        for (const char* name : {"one/inner/deep", "root/Alpha/in1/deep", "root/Alpha/in2", "root/alps", "root/Ärger",
                                 "root/beta"})
            makeFolder(QString::fromUtf8(name));
        makeFile(QStringLiteral("root/file.txt"));
        view = m_panel->panelView();
        view->resize(500, 300);
        view->show();
    }
    void TearDown() override
    {
        // Goes in reverse order of SetUp(): the view first, then what the base class made.
        delete view;
        PanelTest::TearDown();
    }
    QString shown() const { return m_panel->context() ? m_panel->context()->pathKey() : QString(); }
    // The path alone can match before the listing's last steps have run. So the shown folder is
    // requested once more, and true means that this later request has finished too.
    bool waitShown(const QString& at)
    {
        if (!waitUntil([&] { return shown() == at; }))
            return false;
        auto again = request(m_panel->context());
        return finished(again);
    }

    QWidget* view = nullptr;
};

TEST_F(PanelPathBar, ClickingASegmentListsThatFolder)
{
    ASSERT_TRUE(list(item(path(QStringLiteral("one/inner/deep")))));
    MivPathBar* bar = m_panel->pathBar();
    ASSERT_TRUE(bar);
    // The segments are waited for separately, because a finished listing does not prove that the
    // bar has been filled already.
    ASSERT_TRUE(waitUntil([&] { return !bar->segments().isEmpty() && bar->segments().last().title == QStringLiteral("deep"); }));
    const QList<QToolButton*> buttons = bar->segmentButtons();
    ASSERT_GE(buttons.size(), 4);

    // Counted from the end, because the depth of the temporary directory is not known: deep is
    // size - 1, inner is size - 2 and one is size - 3.
    buttons.at(buttons.size() - 3)->click();
    EXPECT_TRUE(waitShown(path(QStringLiteral("one"))));
    ASSERT_TRUE(waitUntil([&] { return bar->segments().last().title == QStringLiteral("one"); }));

    // The last segment lists the shown folder again.
    makeFile(QStringLiteral("one/later.txt"));
    bar->segmentButtons().last()->click();
    EXPECT_TRUE(waitUntil([&] { return rowNames().contains(QStringLiteral("later.txt")); }));
    EXPECT_EQ(shown(), path(QStringLiteral("one")));
}

TEST_F(PanelPathBar, ASegmentBeyondTheParentsGoesByTheFolderKey)
{
    // An item without parents: the key cut to the segment's level.
    auto orphan = std::make_shared<MivSimpleFileData>();
    orphan->setName(QStringLiteral("deep"));
    const QString key = path(QStringLiteral("one/inner/deep"));
    // The number of levels with the root included, which matches the bar's segments: "/a/b" has
    // two slashes and three levels. The last level is therefore count - 1, and count - 3 cuts
    // .../one/inner/deep down to .../one.
    const int count = int(key.count(QLatin1Char('/'))) + 1;
    MivFileDataPtr found = MivFilesViewController::dataForPath(orphan, key, count - 3, count);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->pathKey(), path(QStringLiteral("one")));
    EXPECT_EQ(MivFilesViewController::dataForPath(orphan, key, count - 1, count), orphan) << "the last is the folder";

    // A level that no longer exists gives the nearest existing folder above it.
    const QString gone = path(QStringLiteral("gone/x/y"));
    const int goneCount = int(gone.count(QLatin1Char('/'))) + 1;
    // Level goneCount - 2 is gone/x. Neither that nor gone exists, so the search climbs to the
    // temporary directory. The null item shows that the key alone is enough.
    found = MivFilesViewController::dataForPath(nullptr, gone, goneCount - 2, goneCount);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->pathKey(), m_dir.path());
}

TEST_F(PanelPathBar, TheEditorOffersChildFoldersByPrefixIgnoringCaseAndMarks)
{
    ASSERT_TRUE(list(item(path(QStringLiteral("root")))));
    m_panel->showEditPathPanel();
    MivEditPathCombo* editor = m_panel->editPathCombo();
    ASSERT_TRUE(m_panel->isEditingPath());
    const QString root = path(QStringLiteral("root"));
    // The text ends in a slash, so nothing is typed after the folder yet and its children can be
    // offered unfiltered.
    EXPECT_EQ(editor->currentText(), root + QLatin1Char('/'));
    ASSERT_TRUE(waitUntil([&] { return !editor->isReading(); }));

    const auto children = [&](const QString& folder, const QStringList& names) {
        QStringList paths;
        for (const QString& name : names)
            paths << path(folder + QLatin1Char('/') + name);
        return paths;
    };
    struct Step
    {
        const char* what;
        QString typed;
        QString rootedAt;
        QStringList offered;
    };
    // The steps run in this order on one editor and build on each other. "/Nope/" is expected to
    // leave the editor at root/Alpha/ with in1 and in2 only because the step before it ended
    // there.
    const Step steps[] = {
        {"all child folders, no files", root + QStringLiteral("/"), root + QStringLiteral("/"),
         children(QStringLiteral("root"), {"Alpha", "alps", "Ärger", "beta"})},
        {"letter case ignored", root + QStringLiteral("/AL"), root + QStringLiteral("/"),
         children(QStringLiteral("root"), {"Alpha", "alps"})},
        {"diacritics ignored", root + QStringLiteral("/ar"), root + QStringLiteral("/"),
         children(QStringLiteral("root"), {"Ärger"})},
        {"across a slash: re-rooted", root + QStringLiteral("/Alpha/"), root + QStringLiteral("/Alpha/"),
         children(QStringLiteral("root/Alpha"), {"in1", "in2"})},
        {"one deeper", root + QStringLiteral("/Alpha/in1/"), root + QStringLiteral("/Alpha/in1/"),
         children(QStringLiteral("root/Alpha/in1"), {"deep"})},
        {"deleting back re-roots above", root + QStringLiteral("/Alpha/i"), root + QStringLiteral("/Alpha/"),
         children(QStringLiteral("root/Alpha"), {"in1", "in2"})},
        {"a folder that does not exist changes nothing", root + QStringLiteral("/Nope/"),
         root + QStringLiteral("/Alpha/"), children(QStringLiteral("root/Alpha"), {"in1", "in2"})},
        {"no leading slash reads from the root", root.mid(1) + QStringLiteral("/beta/"),
         root + QStringLiteral("/beta/"), {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        editor->setEditText(step.typed);
        // Setting the text from code does not make a line edit emit textEdited, so the filtering
        // that follows typing is asked for directly.
        editor->filterValues(step.typed);
        ASSERT_TRUE(waitUntil([&] { return !editor->isReading(); }));
        EXPECT_EQ(editor->currentPath(), step.rootedAt);
        QStringList offered = editor->offeredPaths();
        // Both lists are sorted, so the test checks which folders are offered and not their order.
        offered.sort();
        QStringList expected = step.offered;
        expected.sort();
        EXPECT_EQ(offered, expected);
        // The one exception is a text without a leading slash: it gets one, as it is read from the
        // root.
        EXPECT_EQ(editor->currentText(),
                  step.typed.startsWith(QLatin1Char('/')) ? step.typed : QLatin1Char('/') + step.typed)
            << "the text stays as typed";
    }
}

TEST_F(PanelPathBar, ReturnOpensAnExistingFolderAndEscapeGivesTheFocusBack)
{
    ASSERT_TRUE(list(item(path(QStringLiteral("root")))));
    MivFilesTableView* table = m_panel->filesTable();
    table->setFocus();
    m_panel->showEditPathPanel();
    MivEditPathCombo* editor = m_panel->editPathCombo();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == editor || editor->hasFocus(); }));

    // A missing folder is an error; the editor stays on the typed text.
    const QString missing = path(QStringLiteral("root/missing"));
    editor->setEditText(missing);
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return presented().size() == 1; }));
    EXPECT_EQ(presented().first().domain(), QString::fromLatin1(MivFileOperationErrorDomain));
    // Work still queued for the GUI thread gets its turn first, so an editor that closed late
    // would be caught by the next check.
    flushMainThread();
    EXPECT_TRUE(m_panel->isEditingPath());
    EXPECT_EQ(editor->currentText(), missing);
    EXPECT_EQ(shown(), path(QStringLiteral("root")));

    editor->setEditText(path(QStringLiteral("root/beta")));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_TRUE(waitShown(path(QStringLiteral("root/beta"))));
    EXPECT_TRUE(waitUntil([&] { return !m_panel->isEditingPath(); }));

    m_panel->showEditPathPanel();
    QTest::keyClick(editor, Qt::Key_Escape);
    // Checked without waiting, unlike after Return: Escape needs no listing, so editing has ended
    // when the key event returns. Only the focus may arrive later.
    EXPECT_FALSE(m_panel->isEditingPath());
    EXPECT_FALSE(editor->context()) << "the editor drops its folder";
    EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == table; }));
}

TEST_F(PanelPathBar, HidingThePathBarKeepsItHiddenWhileEditingEnds)
{
    ASSERT_TRUE(list(item(path(QStringLiteral("root")))));
    // The widget around the bar is tested, as it is what gets hidden. isHidden() tells whether
    // this widget itself was hidden, whatever its parents' state.
    QWidget* row = m_panel->pathBar()->parentWidget();
    EXPECT_FALSE(row->isHidden());
    m_panel->showHidePathBar(true);
    EXPECT_TRUE(row->isHidden());
    EXPECT_TRUE(m_panel->isPathBarHidden());
    m_panel->showEditPathPanel();
    EXPECT_FALSE(row->isHidden()) << "the editor shows even without the bar";
    // Ending the edit must bring back the state chosen with showHidePathBar(true), not simply
    // leave the row as the editor had it.
    m_panel->hideEditPathPanel();
    EXPECT_TRUE(row->isHidden());
}

} // namespace
