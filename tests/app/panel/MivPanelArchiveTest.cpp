#include "app/panel/PanelTestSupport.h"

#include "app/archives/MivArchiveRoot.h"
#include "app/panel/MivFilesTableDataController.h"
#include "support/MemoryFolder.h"
#include "support/WaitUntil.h"
#include "support/archives/ManifestArchivePlugin.h"
#include "support/archives/ManifestFile.h"

#include <QFile>

using namespace mivtest;

namespace {

// Entering and leaving archives in a panel: the plug-ins are asked on the
// panel's queue (a remote archive is copied there first; the GUI thread
// would refuse to wait for it), the root is shown like a folder, and going
// up closes it with the archive file focused.
class MivPanelArchiveTest : public PanelTest
{
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        ManifestArchivePlugin::registerWithSettings();
        MivFilesViewController::setFileOpener([](const MivFileDataPtr&) { return true; });
        makeFolder("top");
        ASSERT_TRUE(ManifestFile::write(
            path("top/a.mtest"), {ManifestFile::Line{"d/x", 0100644, 1, {}}, ManifestFile::Line{"y", 0100644, 2, {}}},
            nullptr));
        makeFile("top/b.txt");
    }
    void TearDown() override
    {
        MivFilesViewController::setFileOpener({});
        ManifestArchivePlugin::restore();
        PanelTest::TearDown();
    }
    std::shared_ptr<MivArchiveRoot> shownRoot() const
    {
        return std::dynamic_pointer_cast<MivArchiveRoot>(m_panel->context());
    }
    static QByteArray manifestBytes()
    {
        return QByteArray(ManifestFile::kHeader) + "\n" + ManifestFile::format({"z", 0100644, 3, {}});
    }
};

TEST_F(MivPanelArchiveTest, EntersALocalArchiveAndLeavesWithItsFileFocused)
{
    ASSERT_TRUE(list(item(path("top"))));
    m_panel->openFileForContext(row("a.mtest"));
    ASSERT_TRUE(waitUntil([&] { return shownRoot() != nullptr && rowNames().contains("y"); }));
    const auto root = shownRoot();
    EXPECT_TRUE(rowNames().contains("d"));
    EXPECT_EQ(root->closeCount(), 0);

    // Into a folder of the archive and back: the root stays open.
    m_panel->openFileForContext(row("d"));
    ASSERT_TRUE(waitUntil([&] { return rowNames().contains("x"); }));
    m_panel->openFileForContext(m_panel->files().front());
    ASSERT_TRUE(waitUntil([&] { return shownRoot() != nullptr && rowNames().contains("y"); }));
    EXPECT_EQ(root->closeCount(), 0);

    m_panel->openFileForContext(m_panel->files().front());
    ASSERT_TRUE(waitUntil([&] { return m_panel->context() && m_panel->context()->name() == "top"; }));
    flushMainThread();
    EXPECT_EQ(root->closeCount(), 1);
    EXPECT_TRUE(waitUntil([&] { return m_panel->arrayController()->selectionIndex() == rowOf("a.mtest"); }));
    EXPECT_TRUE(QFile::exists(path("top/a.mtest")));
}

TEST_F(MivPanelArchiveTest, EntersARemoteArchiveThroughACopyMadeOnTheQueue)
{
    const auto server = MemoryFolder::create();
    const auto remote = server->add(QStringLiteral("r.mtest"), manifestBytes());
    m_panel->openFile(remote, true);
    ASSERT_TRUE(waitUntil([&] { return shownRoot() != nullptr && rowNames().contains("z"); }));
    const auto root = shownRoot();
    EXPECT_EQ(root->remote(), MivFileDataPtr(remote));
    const QString copy = root->local()->realPath();
    EXPECT_TRUE(QFile::exists(copy));

    // Up into the server's folder: the root closes and its copy goes.
    m_panel->openFileForContext(m_panel->files().front());
    ASSERT_TRUE(waitUntil([&] { return m_panel->context() == MivFileDataPtr(server); }));
    flushMainThread();
    EXPECT_EQ(root->closeCount(), 1);
    EXPECT_FALSE(QFile::exists(copy));
}

} // namespace
