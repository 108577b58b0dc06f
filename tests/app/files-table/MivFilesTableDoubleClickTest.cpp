/*
 * Double-clicks rows of a table that lists one small folder and checks what gets opened. The
 * fixture puts a recorder in place of the controller's file opener, so a test reads names from a
 * list and no application starts. The second test takes the recorder away and points the desktop
 * opener at a script that fails, which leads to the alert. An opening can end later than its
 * click, so the tests wait for outcomes before checking them.
 */
#include "app/panel/PanelTestSupport.h"

#include "FileData/Local/MivDesktopOpener.h"
#include "app/files-table/MivFilesTableView.h"
#include "platform/Path.h"
#include "support/WaitUntil.h"

#include <QTest>
#include <QTimer>

#include <sys/stat.h>

using namespace mivtest;

namespace {

// Rows: "..", sub, a.txt, b.txt.
class MivFilesTableDoubleClickTest : public PanelTest
{
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        recordOpenings();
        makeFolder("top/sub");
        makeFile("top/a.txt");
        makeFile("top/b.txt");
        ASSERT_TRUE(list(item(path("top"))));
        m_table = showFocusedTable();
        ASSERT_TRUE(m_table);
    }
    void TearDown() override
    {
        // The recorder captures this fixture, so openings still under way must end before it is
        // unset and the list destroyed.
        ASSERT_TRUE(waitForOpenings());
        MivFilesViewController::setFileOpener({});
        MivDesktopOpener::setProgram(QString());
        PanelTest::TearDown();
    }
    void recordOpenings()
    {
        MivFilesViewController::setFileOpener([this](const MivFileDataPtr& file) {
            // Appending takes the same lock as the copy made in opened(), so an opener call on
            // another thread cannot change the list while a test reads it.
            std::lock_guard lock(m_openedLock);
            m_opened << file->name();
            return true;
        });
    }
    QStringList opened() const
    {
        std::lock_guard lock(m_openedLock);
        return m_opened;
    }
    QPoint centreOf(const QString& name) const
    {
        return m_table->visualRect(m_table->model()->index(rowOf(name), 0)).center();
    }
    void doubleClick(const QPoint& at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mouseDClick(m_table->viewport(), Qt::LeftButton, modifiers, at);
    }
    // Turns the loop until work already posted has had its turn.
    static void settle()
    {
        bool turned = false;
        QTimer::singleShot(50, [&] { turned = true; });
        ASSERT_TRUE(waitUntil([&] { return turned; }));
    }

    MivFilesTableView* m_table = nullptr;
    mutable std::mutex m_openedLock;
    QStringList m_opened;
};

TEST_F(MivFilesTableDoubleClickTest, ADoubleClickOpensTheRowAsReturnDoes)
{
    doubleClick(centreOf("b.txt"));
    ASSERT_TRUE(waitUntil([&] { return !opened().isEmpty(); }));
    EXPECT_EQ(opened(), QStringList{"b.txt"});
    EXPECT_EQ(m_panel->context()->name(), "top");

    // With Control the clicks mark; below the last row there is nothing to open.
    doubleClick(centreOf("a.txt"), Qt::ControlModifier);
    doubleClick(QPoint(20, m_table->viewport()->height() - 5));
    // No signal tells that nothing was opened, so posted work gets 50 ms before the unchanged list
    // counts as proof.
    settle();
    ASSERT_TRUE(waitForOpenings());
    EXPECT_EQ(opened(), QStringList{"b.txt"});

    // A folder is entered.
    doubleClick(centreOf("sub"));
    ASSERT_TRUE(waitUntil([&] { return m_panel->context() && m_panel->context()->name() == "sub"; }));
    EXPECT_EQ(opened(), QStringList{"b.txt"});
}

// Through the item and the desktop: a file no application opens gives an
// alert with the reason, not silence.
TEST_F(MivFilesTableDoubleClickTest, AFileWithoutAnApplicationIsTold)
{
    const QString script = path("xdg-open");
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\nexit 3\n");
    file.close();
    // Without the execute bit the script could not be started, and the alert would not stem from
    // its exit status 3.
    ASSERT_EQ(::chmod(plat::Path::toNative(script).constData(), 0755), 0);
    MivDesktopOpener::setProgram(script);
    // The recorder from SetUp would answer in the desktop's place, and the script would never run.
    MivFilesViewController::setFileOpener({});

    doubleClick(centreOf("a.txt"));
    ASSERT_TRUE(waitUntil([&] { return !presented().isEmpty(); }));
    ASSERT_EQ(presented().size(), 1);
    const QString text = presented().first().localizedDescription();
    EXPECT_TRUE(text.contains(QStringLiteral("\u201Ca.txt\u201D"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("No application is set to open files of this type."))) << text.toStdString();
    EXPECT_EQ(m_panel->context()->name(), "top");
}

} // namespace
