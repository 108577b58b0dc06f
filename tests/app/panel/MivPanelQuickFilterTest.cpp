/*
 * Tests the panel's quick filter, which narrows the listed rows to the names that match a phrase
 * in a given mode. Each test starts from one folder with four files, passes a request to
 * setFilter() and then compares the rows, the request in force, the focused row and the number of
 * change notifications. Rows are rearranged asynchronously, so they are read through shownRows(),
 * which waits until no arrangement is pending.
 */
#include "app/panel/PanelTestSupport.h"

#include "app/panel/MivFilesTableDataController.h"

using namespace mivtest;

namespace {

class MivPanelQuickFilterTest : public PanelTest
{
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        // Without the parent row the table holds exactly the four files, so rows and positions can
        // be compared as they are.
        MivContext::context()->setShowParentDir(false);
        makeFolder("f");
        for (const char* name : {"ABc.txt", "cab", "notes.txt", "Über.md"})
            makeFile(QStringLiteral("f/") + QString::fromUtf8(name));
        ASSERT_TRUE(list(item(path("f"))));
    }

    static MivFileSearchDataPtr request(const QString& phrase, int mode)
    {
        return std::make_shared<MivFileSearchData>(phrase, mode);
    }
    // The rows on screen once every arrangement asked for has been shown.
    QStringList shownRows() const
    {
        // An EXPECT, because gtest's ASSERT macros return without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE(waitUntil([&] { return !m_panel->arrayController()->hasPendingArrangement(); }));
        QStringList names;
        for (const auto& row : m_panel->arrayController()->dataObjects())
            names << row->name();
        return names;
    }
    int filterChanges() const { return m_recorder->count(ksFilesTableFilterChangedNotification); }
    QString focusedName() const
    {
        const MivFileDataPtr focused = m_panel->lastSelected();
        return focused ? focused->name() : QStringLiteral("-");
    }
    void focusOn(const QString& name)
    {
        focus(name);
        // A failed ASSERT leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE
        // to stop as well.
        ASSERT_TRUE(waitUntil([&] { return focusedName() == name; }));
    }
};

TEST_F(MivPanelQuickFilterTest, ModesFilterTheNamesAndAnUnusableRequestRemovesTheFilter)
{
    const QStringList all{"ABc.txt", "cab", "notes.txt", "Über.md"};
    struct Case
    {
        const char* phrase;
        int mode;
        QStringList rows;
        bool inForce;
    };
    // Order matters: each case that leaves no filter in force follows one that does, or it would
    // change nothing and post nothing. Letter case and marks are ignored, so "uber.*" finds
    // "Über.md". An expression must cover the whole name: "n.*s" fits only the start of
    // "notes.txt" and so finds nothing.
    const Case cases[] = {
        {"ab", MivFileSearchData::BeginsWith, {"ABc.txt"}, true},
        {"*.TXT", MivFileSearchData::WildcardMatches, {"ABc.txt", "notes.txt"}, true},
        {"b", MivFileSearchData::Contains, {"ABc.txt", "cab", "Über.md"}, true},
        {"ber.MD", MivFileSearchData::EndsWith, {"Über.md"}, true},
        {"uber.*", MivFileSearchData::RegExpMatches, {"Über.md"}, true},
        {"n.*s", MivFileSearchData::RegExpMatches, {}, true},
        {"", MivFileSearchData::Contains, all, false},
        {"c?b", MivFileSearchData::WildcardMatches, {"cab"}, true},
        {"cab", 1999, all, false},
        {"A", MivFileSearchData::Contains, {"ABc.txt", "cab"}, true},
        {nullptr, MivFileSearchData::Contains, all, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 in %2").arg(QString::fromUtf8(c.phrase)).arg(c.mode).toStdString());
        const int before = filterChanges();
        const auto given = c.phrase ? request(QString::fromUtf8(c.phrase), c.mode) : nullptr;
        ASSERT_TRUE(m_panel->setFilter(given));
        EXPECT_EQ(shownRows(), c.rows);
        EXPECT_EQ(m_panel->filter(), c.inForce ? given : nullptr);
        // Every case here changes the rows' filter, so each posts once.
        EXPECT_EQ(filterChanges(), before + 1);
    }
    // Removing a filter when none is in force does nothing.
    m_panel->setFilter(request(QString(), MivFileSearchData::Contains));
    m_panel->setFilter(nullptr);
    // The last case left no filter, so the two calls above add nothing and the total stays at one
    // per case, 11.
    EXPECT_EQ(filterChanges(), int(std::size(cases)));
    expectBalanced();
}

TEST_F(MivPanelQuickFilterTest, TheFocusStaysOnAVisibleRowAndGoesToTheFirstWhenItsRowIsFilteredOut)
{
    ASSERT_NO_FATAL_FAILURE(focusOn("notes.txt"));
    ASSERT_TRUE(m_panel->setFilter(request("t", MivFileSearchData::Contains)));
    ASSERT_EQ(shownRows(), (QStringList{"ABc.txt", "notes.txt"}));
    EXPECT_EQ(focusedName(), QStringLiteral("notes.txt")) << "still visible, so still focused";

    ASSERT_TRUE(m_panel->setFilter(request("c", MivFileSearchData::Contains)));
    // Under "t" the row notes.txt was at position 1, and under "c" that position belongs to cab.
    ASSERT_EQ(shownRows(), (QStringList{"ABc.txt", "cab"}));
    // Kept at its row position by the model, the focus would land on "cab".
    EXPECT_EQ(m_panel->selectionIndex(), 0);
    EXPECT_EQ(focusedName(), QStringLiteral("ABc.txt"));

    ASSERT_NO_FATAL_FAILURE(focusOn("cab"));
    ASSERT_TRUE(m_panel->setFilter(nullptr));
    ASSERT_EQ(shownRows().size(), 4);
    EXPECT_EQ(focusedName(), QStringLiteral("cab")) << "removing the filter keeps the focus";
}

TEST_F(MivPanelQuickFilterTest, AnEqualRequestIsOnlyStoredAgain)
{
    const auto first = request("a", MivFileSearchData::Contains);
    ASSERT_TRUE(m_panel->setFilter(first));
    const auto predicate = m_panel->arrayController()->filterPredicate();
    const int changes = filterChanges();

    const auto equal = request("a", MivFileSearchData::Contains);
    ASSERT_TRUE(m_panel->setFilter(equal));
    // Shared pointers compare by address, so this proves that the panel now holds the second
    // object, although its content is the same.
    EXPECT_EQ(m_panel->filter(), equal);
    EXPECT_EQ(m_panel->arrayController()->filterPredicate(), predicate) << "nothing recomputed";
    EXPECT_EQ(filterChanges(), changes);

    // Another mode with the same phrase is another request.
    ASSERT_TRUE(m_panel->setFilter(request("a", MivFileSearchData::BeginsWith)));
    // "cab" contains the phrase but does not begin with it, so the rows show that the new mode was
    // applied.
    EXPECT_EQ(shownRows(), QStringList{"ABc.txt"});
    EXPECT_EQ(filterChanges(), changes + 1);
}

TEST_F(MivPanelQuickFilterTest, AnInvalidExpressionIsRefusedAndTheFilterInForceStays)
{
    const auto inForce = request("txt", MivFileSearchData::EndsWith);
    ASSERT_TRUE(m_panel->setFilter(inForce));
    ASSERT_EQ(shownRows(), (QStringList{"ABc.txt", "notes.txt"}));
    const int changes = filterChanges();

    plat::Error error;
    // Unlike an empty phrase or an unknown mode, which are accepted and remove the filter, a
    // malformed expression makes the call fail and changes nothing.
    EXPECT_FALSE(m_panel->setFilter(request("(unclosed", MivFileSearchData::RegExpMatches), &error));
    EXPECT_FALSE(error.localizedDescription().isEmpty());
    EXPECT_EQ(m_panel->filter(), inForce);
    EXPECT_EQ(shownRows(), (QStringList{"ABc.txt", "notes.txt"}));
    EXPECT_EQ(filterChanges(), changes);
}

} // namespace
