/*
 * Sends key events to a focused files table and checks what comes of them: the control keys posted
 * on the notification bus, the focused row and marks, and the folder listed or file opened. The
 * fixture lists a small folder and puts in a file opener that only records names, so no real
 * program starts. A recorder is built for the panel just before the keys under test and reads back
 * what was posted. Folder changes and openings finish later than the key press, so tests wait for
 * them before checking, and teardown waits for openings before the opener is cleared.
 */
#include "app/panel/PanelTestSupport.h"

#include "app/files-table/MivFilesTableView.h"
#include "app/panel/MivFilesTableControlKeys.h"
#include "app/panel/MivFilesTableDataController.h"
#include "app/tools/MivToolShortcut.h"
#include "support/WaitUntil.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>

using namespace mivtest;

namespace {

// The control keys a panel posts, in order (GUI thread).
class ControlKeyRecorder
{
public:
    // The handler appends through this, so a recorder must stay at the address where it was built
    // while it is observing.
    explicit ControlKeyRecorder(const void* panel)
        : m_token(plat::NotificationBus::defaultBus().observe(
            QString::fromLatin1(ksFilesTableControlKeyPressedNotification), panel,
            [this](const plat::Notification& n) { userInfos.append(n.userInfo); }))
    {
    }
    // Without the Shift flags, which QTest's own Shift presses post.
    QStringList keys() const
    {
        // QTest::keyClick with a Shift modifier also sends a press and a release of Shift itself.
        // Dropping those two flags lets a test for Shift+Down expect just the one control key.
        QStringList result;
        for (const auto& info : userInfos) {
            const QString key = info.value(QStringLiteral("key")).toString();
            if (key != QLatin1String(FilesTableControlKeyShiftDown) && key != QLatin1String(FilesTableControlKeyShiftUp))
                result << key;
        }
        return result;
    }
    // The unfiltered list, needed when the Shift flags themselves are what is tested.
    QStringList allKeys() const
    {
        QStringList result;
        for (const auto& info : userInfos)
            result << info.value(QStringLiteral("key")).toString();
        return result;
    }
    // The newest posted entry, stepping back over Shift releases, because a Shift+End click ends
    // with one. Gives an empty map when nothing else was posted.
    QVariantMap last() const
    {
        for (qsizetype i = userInfos.size() - 1; i >= 0; --i)
            if (userInfos[i].value("key").toString() != QLatin1String(FilesTableControlKeyShiftUp))
                return userInfos[i];
        return {};
    }
    // Open to the tests, which clear it between steps or search it for payload keys such as
    // "next".
    QList<QVariantMap> userInfos;

private:
    // Declared after userInfos, so it is built once the list exists and destroyed before the list
    // goes.
    plat::NotificationToken m_token;
};

// Each test starts with top listed and its table focused. A fatal failure in SetUp keeps the test
// body from running, so bodies use m_table without a null check.
class MivPanelKeysTest : public PanelTest
{
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        // Set before any key is sent. The lock lets the opener run on another thread than the one
        // that reads m_opened.
        MivFilesViewController::setFileOpener([this](const MivFileDataPtr& file) {
            std::lock_guard lock(m_openedLock);
            m_opened << file->name();
            return true;
        });
        makeFolder("top/sub");
        makeFile("top/a.txt");
        makeFile("top/b.txt");
        makeFile("top/c.txt");
        ASSERT_TRUE(list(item(path("top"))));
        m_table = showFocusedTable();
        ASSERT_TRUE(m_table);
    }
    void TearDown() override
    {
        // The opener writes to this fixture's members, so no opening may still be under way when
        // it is cleared and the fixture destroyed.
        ASSERT_TRUE(waitForOpenings());
        MivFilesViewController::setFileOpener({});
        PanelTest::TearDown();
    }
    // Returns a copy taken under the lock, so a wait can poll it while the opener appends.
    QStringList opened() const
    {
        std::lock_guard lock(m_openedLock);
        return m_opened;
    }

    MivFilesTableView* m_table = nullptr;
    mutable std::mutex m_openedLock;
    QStringList m_opened;
};

// Rows: "..", sub, a.txt, b.txt, c.txt.
TEST_F(MivPanelKeysTest, KeysBecomeControlKeysOrReachTheView)
{
    struct Case
    {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        // An empty list means that no control key but the Shift flags may be posted.
        QStringList posted;  // the control keys, in order
        int focusAfter;      // focused row after the key (focus starts on a.txt, row 2)
    };
    // Focus starts on row 2 of rows 0 to 4, so End and Page Down both stop at 4, the last row. A
    // case that expects 2 says that the key leaves the focus alone.
    const Case cases[] = {
        {"plain Down reaches the view", Qt::Key_Down, Qt::NoModifier, {}, 3},
        {"plain Up reaches the view", Qt::Key_Up, Qt::NoModifier, {}, 1},
        {"Ctrl+Shift+Left: extra modifiers still match", Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier,
         {FilesTableControlKeyOpenInTarget}, 2},
        {"Ctrl+Return opens inside before plain open", Qt::Key_Return, Qt::ControlModifier, {FilesTableControlKeyInside}, 2},
        {"Ctrl+Down asks for the command line's history", Qt::Key_Down, Qt::ControlModifier,
         {CommandlineControlKeyShowHistory}, 2},
        {"Alt+Down asks for the history menu", Qt::Key_Down, Qt::AltModifier, {ksFilesTableControlKeyHistory}, 2},
        {"Right goes inside", Qt::Key_Right, Qt::NoModifier, {FilesTableControlKeyOpenFolder}, 2},
        {"Left goes up", Qt::Key_Left, Qt::NoModifier, {FilesTableControlKeyUpFolder}, 2},
        {"Backspace goes up", Qt::Key_Backspace, Qt::NoModifier, {FilesTableControlKeyUpFolder}, 2},
        {"Shift+Backspace: no plain binding matches", Qt::Key_Backspace, Qt::ShiftModifier, {}, 2},
        {"Space marks", Qt::Key_Space, Qt::NoModifier, {FilesTableControlKeySelect}, 2},
        {"Shift+Down marks and moves", Qt::Key_Down, Qt::ShiftModifier, {FilesTableControlKeySelectAndGo}, 3},
        {"Shift+Up marks and moves", Qt::Key_Up, Qt::ShiftModifier, {FilesTableControlKeySelectAndGo}, 1},
        {"Insert marks and moves down", Qt::Key_Insert, Qt::NoModifier, {FilesTableControlKeySelectAndGo}, 3},
        {"Shift+Insert: no plain binding matches", Qt::Key_Insert, Qt::ShiftModifier, {}, 2},
        {"End jumps to the last row", Qt::Key_End, Qt::NoModifier, {}, 4},
        {"Shift+Home jumps and marks a range",
         Qt::Key_Home,
         Qt::ShiftModifier,
         {FilesTableControlKeyAddSelectionRange},
         0},
        {"Page Down pages", Qt::Key_PageDown, Qt::NoModifier, {FilesTableControlKeyPgDown}, 4},
        {"Forward Delete asks the window to delete", Qt::Key_Delete, Qt::NoModifier, {DeleteFilesTableControlKey}, 2},
        {"Ctrl+H hidden files", Qt::Key_H, Qt::ControlModifier, {FilesTableControlKeyHiddenFiles}, 2},
        {"Super+. is no key of the panel", Qt::Key_Period, Qt::MetaModifier, {}, 2},
        {"Ctrl+Left opens in the left panel", Qt::Key_Left, Qt::ControlModifier, {FilesTableControlKeyOpenInTarget}, 2},
        {"Ctrl+Alt+I switches panels",
         Qt::Key_I,
         Qt::ControlModifier | Qt::AltModifier,
         {FilesTableControlKeyChangeFocus},
         2},
        {"Tab switches panels through the view", Qt::Key_Tab, Qt::NoModifier, {FilesTableControlKeyChangeFocus}, 2},
        {"a plain letter no name holds reaches the view", Qt::Key_Q, Qt::NoModifier, {}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Marks and focus left by the previous case would change the next one, so both are reset.
        // The recorder is built after that, which leaves it with this case's key alone.
        m_panel->clearSelection();
        focusRow(2);
        ControlKeyRecorder recorder(m_panel.get());
        QTest::keyClick(m_table, c.key, c.modifiers);
        EXPECT_EQ(recorder.keys(), c.posted);
        EXPECT_EQ(m_panel->selectionIndex(), c.focusAfter);
    }
    // Ctrl+Return opened a.txt; that opening ends before the panel goes.
    ASSERT_TRUE(waitUntil([&] { return opened().size() == 1; }));
    // The exact list also shows that no other key opened a file: Right was pressed on a.txt too,
    // yet left it unopened.
    EXPECT_EQ(opened(), QStringList{"a.txt"});
    expectBalanced();
}

TEST_F(MivPanelKeysTest, DataOfThePostedKeysAndTheirMarks)
{
    // One recorder spans the whole test, and each step builds on the marks and focus that the step
    // before left.
    ControlKeyRecorder recorder(m_panel.get());
    focusRow(rowOf("a.txt"));
    QTest::keyClick(m_table, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(m_table, Qt::Key_Right, Qt::ControlModifier);
    ASSERT_EQ(recorder.keys(), (QStringList{FilesTableControlKeySelectAndGo, FilesTableControlKeyOpenInTarget}));
    // The Shift flags sit between the wanted entries, so these are picked by payload: "next" tells
    // down from up, "left" tells the target panel.
    QList<QVariantMap> posted;
    for (const auto& info : recorder.userInfos)
        if (info.contains("next") || info.contains("left"))
            posted << info;
    ASSERT_EQ(posted.size(), 2);
    EXPECT_EQ(posted[0].value("next"), QVariant(true));
    EXPECT_EQ(posted[1].value("left"), QVariant(false));
    // Shift+Down marks the row it leaves, not the one it reaches: a.txt is marked and b.txt gets
    // the focus.
    EXPECT_EQ(markedNames(), QStringList{"a.txt"});
    EXPECT_EQ(m_panel->selectionIndex(), rowOf("b.txt"));

    // Shift+End toggles from the focused row to the last, both ends included:
    // b.txt and c.txt are marked, a.txt stays.
    QTest::keyClick(m_table, Qt::Key_End, Qt::ShiftModifier);
    ASSERT_TRUE(waitUntil([&] { return markedNames().size() == 3; }));
    // The posted row is where the range began, b.txt, not c.txt where the focus ended.
    EXPECT_EQ(recorder.last().value("row"), QVariant(rowOf("b.txt")));
    // Space toggles the focused c.txt off again.
    QTest::keyClick(m_table, Qt::Key_Space);
    EXPECT_EQ(markedNames(), (QStringList{"a.txt", "b.txt"}));

    // Insert toggles the focused row's mark and moves down, as Shift+Down does.
    focusRow(rowOf("a.txt"));
    QTest::keyClick(m_table, Qt::Key_Insert);
    // a.txt was marked before, so Insert unmarks it and leaves b.txt as the one mark. The next
    // Insert, now on b.txt, empties the set.
    EXPECT_EQ(markedNames(), QStringList{"b.txt"});
    EXPECT_EQ(m_panel->selectionIndex(), rowOf("b.txt"));
    QTest::keyClick(m_table, Qt::Key_Insert);
    EXPECT_TRUE(markedNames().isEmpty());
    EXPECT_EQ(m_panel->selectionIndex(), rowOf("c.txt"));
}

TEST_F(MivPanelKeysTest, ReboundKeysAndShiftFlags)
{
    // Space rebound to S: S marks, Space reaches the view.
    MivToolShortcut shortcut;
    shortcut.keyCode = 1;
    shortcut.modifierFlags = 0;
    // The table is already shown at this point, so the new binding has to work without building
    // the panel again.
    MivContext::context()->updateShortcut(shortcut, QStringLiteral("file.table.select.2"));
    ControlKeyRecorder recorder(m_panel.get());
    focusRow(rowOf("a.txt"));
    QTest::keyClick(m_table, Qt::Key_S);
    QTest::keyClick(m_table, Qt::Key_Space);
    // One entry for two clicks: had the old binding survived, Space would have added a second.
    EXPECT_EQ(recorder.keys(), QStringList{FilesTableControlKeySelect});

    // Leaves just the two Shift events below to be compared.
    recorder.userInfos.clear();
    // As the window system reports them: the state before the key, which Qt's
    // modifiers() flips for the Shift key itself.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier);
    // With the flip, the press reads as Shift held and this release as Shift no longer held.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Shift, Qt::ShiftModifier);
    QApplication::sendEvent(m_table, &press);
    QApplication::sendEvent(m_table, &release);
    // Uses allKeys(), since keys() would drop both entries. Joining them checks order and number
    // together.
    EXPECT_EQ(recorder.allKeys().join(u',').toStdString(), QStringList({FilesTableControlKeyShiftDown, FilesTableControlKeyShiftUp}).join(u',').toStdString());
}

TEST_F(MivPanelKeysTest, ReturnEntersAFolderAndTheParentRowFocusesItOnTheWayBack)
{
    focusRow(rowOf("sub"));
    QTest::keyClick(m_table, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return m_panel->context() && m_panel->context()->name() == "sub"; }));
    // The context can change before the rows do, so both are awaited. sub is empty, which leaves
    // the parent row alone.
    ASSERT_TRUE(waitUntil([&] { return rowNames() == QStringList{".."}; }));

    // ".." (focused first in a new folder) goes back with sub focused.
    QTest::keyClick(m_table, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return m_panel->context() && m_panel->context()->name() == "top"; }));
    ASSERT_TRUE(waitUntil([&] { return m_panel->lastSelected() && m_panel->lastSelected()->name() == "sub"; }));

    // goUp (the window's folder-up command) focuses the folder left too.
    focusRow(rowOf("sub"));
    QTest::keyClick(m_table, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return m_panel->context() && m_panel->context()->name() == "sub"; }));
    // Called directly instead of through a key, to cover the second way up.
    m_panel->goUp();
    ASSERT_TRUE(waitUntil([&] { return m_panel->lastSelected() && m_panel->lastSelected()->name() == "sub"; }));
    // Folders are entered by the panel itself and do not reach the file opener.
    EXPECT_TRUE(opened().isEmpty());
    expectBalanced();
}

TEST_F(MivPanelKeysTest, ReturnOnAFileOpensItAndKeepsTheFolder)
{
    focusRow(rowOf("b.txt"));
    QTest::keyClick(m_table, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !opened().isEmpty(); }));
    EXPECT_EQ(opened(), QStringList{"b.txt"});
    // Opening a file must not change the listed folder.
    EXPECT_EQ(m_panel->context()->name(), "top");
    expectBalanced();
}

TEST_F(MivPanelKeysTest, ParentRowOfADeletedFolderLeadsToTheNearestAncestor)
{
    makeFolder("top/sub/deep/deeper");
    focusRow(rowOf("sub"));
    QTest::keyClick(m_table, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return m_panel->context() && m_panel->context()->name() == "sub"; }));
    // Taken while the folder still exists, so that the panel can list it before the tree is
    // removed.
    auto deeper = item(path("top/sub/deep/deeper"));
    ASSERT_TRUE(list(deeper));
    ASSERT_TRUE(QDir(path("top/sub")).removeRecursively());

    // The ".." row leads to deep, which is gone with sub: top is shown.
    const auto up = m_panel->files().front();
    ASSERT_TRUE(up->isUpFolderData());
    // From deeper, the parent deep is missing and so is sub above it; top is the first ancestor
    // still on disk.
    m_panel->openFileForContext(up);
    ASSERT_TRUE(waitUntil([&] { return m_panel->context() && m_panel->context()->name() == "top"; }));
    EXPECT_TRUE(opened().isEmpty());
    expectBalanced();
}

} // namespace
