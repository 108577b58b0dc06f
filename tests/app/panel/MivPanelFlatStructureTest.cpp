#include "FakeFolderTree.h"
#include "PanelTestSupport.h"

#include "app/dialogs/DialogRelease.h"
#include "app/panel/MivFlatStructureLoader.h"
#include "app/panel/MivStructureReadWindowController.h"
#include "support/ManualTimerSource.h"
#include "support/RerunAsNobody.h"

#include <QLineEdit>
#include <QScopeGuard>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;
using mivtest::FakeFolderTree;

namespace {

class PanelFlatStructure : public mivtest::PanelTest
{
protected:
    // Flat mode is left on entering a folder, so it is switched on for the
    // folder shown and the panel lists that folder again.
    bool listFlat(const MivFileDataPtr& folder)
    {
        if (!list(folder))
            return false;
        m_panel->setFlatStructure(true);
        return list(folder);
    }
    QStringList rowPaths() const
    {
        QStringList result;
        for (const auto& row : m_panel->files())
            result << (row->isUpFolderData() ? QStringLiteral("..") : row->pathKey());
        result.sort();
        return result;
    }
};

TEST_F(PanelFlatStructure, LocalTreeWithALinkToAnAncestorShowsEachFileOnce)
{
    makeFile("top.txt");
    makeFolder("a/b");
    makeFile("a/mid.txt");
    makeFile("a/b/deep.txt");
    makeFolder("empty");
    ASSERT_EQ(::symlink(qPrintable(m_dir.path()), qPrintable(path("a/b/loop"))), 0);

    const MivFileDataPtr root = item(m_dir.path());
    ASSERT_TRUE(listFlat(root));
    QStringList expected{path("a/b/deep.txt"), path("a/mid.txt"), path("top.txt")};
    if (MivContext::context()->showParentDir())
        expected.prepend(QStringLiteral(".."));
    expected.sort();
    EXPECT_EQ(rowPaths(), expected);
    EXPECT_TRUE(m_panel->flatStructure());

    // Entering another folder leaves flat mode.
    ASSERT_TRUE(list(item(path("a"))));
    EXPECT_FALSE(m_panel->flatStructure());
}

TEST_F(PanelFlatStructure, BackEndWithoutItsOwnFlatteningIsWalked)
{
    auto tree = std::make_shared<FakeFolderTree>(FakeFolderTree::Traits{false, true});
    tree->addFolder("/r");
    tree->addFile("/r/a.txt");
    tree->addFolder("/r/d");
    tree->addFile("/r/d/b.txt");
    tree->addLink("/r/d/up", "/r");
    tree->addFolder("/r/locked");
    tree->addFile("/r/locked/c.txt");
    tree->makeUnreadable("/r/locked");

    const MivFileDataPtr root = tree->item("/r");
    ASSERT_TRUE(listFlat(root));
    EXPECT_EQ(rowPaths(), QStringList({"/r/a.txt", "/r/d/b.txt"}));
    // The unreadable folder is skipped and told once, by its name; a
    // re-list that meets it again tells nothing more.
    flushMainThread();
    ASSERT_EQ(presented().size(), 1);
    EXPECT_TRUE(presented().first().localizedDescription().contains(QStringLiteral("“locked”")))
        << presented().first().localizedDescription().toStdString();
    ASSERT_TRUE(list(root));
    flushMainThread();
    EXPECT_EQ(rowPaths(), QStringList({"/r/a.txt", "/r/d/b.txt"}));
    EXPECT_EQ(presented().size(), 1);
}

// A local folder holding a subfolder the user cannot read: the flat listing
// shows every other file, also files made later, and tells about the folder
// once however often the folder is listed again. Root reads everything, so
// the case runs again as nobody.
TEST_F(PanelFlatStructure, LocalUnreadableSubfolderIsSkippedAndToldOnce)
{
    if (::getuid() == 0) {
        const mivtest::RerunResult rerun =
            mivtest::rerunAsNobody(QStringLiteral("PanelFlatStructure.LocalUnreadableSubfolderIsSkippedAndToldOnce"));
        EXPECT_TRUE(rerun.passed()) << rerun.output.toStdString();
        return;
    }
    makeFile("top.txt");
    makeFolder("open");
    makeFile("open/inside.txt");
    makeFolder("locked");
    makeFile("locked/secret.txt");
    makeFolder("open/locked-too");
    const QByteArray locked = QFile::encodeName(path("locked"));
    const QByteArray lockedToo = QFile::encodeName(path("open/locked-too"));
    ASSERT_EQ(::chmod(locked.constData(), 0), 0);
    ASSERT_EQ(::chmod(lockedToo.constData(), 0), 0);
    // Opened again for the temporary folder's removal, however the test ends.
    const auto reopen = qScopeGuard([&] {
        ::chmod(locked.constData(), 0755);
        ::chmod(lockedToo.constData(), 0755);
    });
    const auto expectedRows = [&](QStringList files) {
        QStringList rows;
        for (const QString& file : files)
            rows << path(file);
        if (MivContext::context()->showParentDir())
            rows << QStringLiteral("..");
        rows.sort();
        return rows;
    };

    const MivFileDataPtr root = item(m_dir.path());
    ASSERT_TRUE(listFlat(root));
    flushMainThread();
    EXPECT_EQ(rowPaths(), expectedRows({"open/inside.txt", "top.txt"}));
    ASSERT_EQ(presented().size(), 1);
    const QString told = presented().first().localizedDescription();
    EXPECT_TRUE(told.contains(QStringLiteral("“locked”")) && told.contains(QStringLiteral("“open/locked-too”")))
        << told.toStdString();

    // Changes in the folder list it again: the new file shows, nothing more
    // is told.
    for (int round = 0; round < 3; ++round) {
        makeFile(QStringLiteral("later-%1.txt").arg(round));
        ASSERT_TRUE(list(root));
    }
    flushMainThread();
    EXPECT_EQ(rowPaths(), expectedRows({"later-0.txt", "later-1.txt", "later-2.txt", "open/inside.txt", "top.txt"}));
    EXPECT_EQ(presented().size(), 1);

    // Readable again and then locked again: that is news, told once more.
    ASSERT_EQ(::chmod(locked.constData(), 0755), 0);
    ASSERT_TRUE(list(root));
    ASSERT_EQ(::chmod(locked.constData(), 0), 0);
    ASSERT_TRUE(list(root));
    flushMainThread();
    ASSERT_EQ(presented().size(), 2);
    EXPECT_TRUE(presented().last().localizedDescription().contains(QStringLiteral("“locked”")));
    EXPECT_FALSE(presented().last().localizedDescription().contains(QStringLiteral("locked-too")));
}

TEST_F(PanelFlatStructure, CancellingDuringTheWalkStopsItAndShowsNothingNew)
{
    auto tree = std::make_shared<FakeFolderTree>();
    tree->addFolder("/r");
    tree->addFolder("/r/d");
    tree->addFile("/r/d/x.txt");
    tree->addFolder("/r/later");
    tree->addFile("/r/later/y.txt");
    const MivFileDataPtr root = tree->item("/r");
    ASSERT_TRUE(list(root));
    const QStringList before = rowPaths();

    auto gate = std::make_shared<mivtest::ListingGate>();
    gate->close();
    tree->setListingHook([gate](const QString& path) {
        if (path == QLatin1String("/r/d"))
            gate->pass();
    });
    m_panel->setFlatStructure(true);
    auto done = request(root);
    ASSERT_TRUE(gate->waitEntered(1));
    const int listingsAtCancel = tree->listings();
    m_panel->cancelLoadingData();
    gate->open();
    ASSERT_TRUE(finished(done));
    flushMainThread();

    EXPECT_FALSE(done.get());
    EXPECT_EQ(rowPaths(), before);
    // The folder being listed finished; nothing after it was listed.
    EXPECT_EQ(tree->listings(), listingsAtCancel);
    expectBalanced();
}

// The modal progress window in front of a walk.
class StructureReadWindow : public ::testing::Test
{
protected:
    StructureReadWindow() : tree(std::make_shared<FakeFolderTree>())
    {
        tree->addFolder("/r");
        tree->addFolder("/r/d");
        tree->addFile("/r/d/x.txt");
        tree->addFile("/r/y.txt");
        const MivFileDataPtr root = tree->item("/r");
        walk = std::make_shared<MivFlatStructureLoader>(root, root->listElements(false, MivFileCallback(), nullptr),
                                                        false, MivFileCallback());
        dialog.reset(new MivStructureReadWindowController(walk));
        dialog->setShowTime(2.0);
    }

    ~StructureReadWindow() override
    {
        if (dialog) {
            EXPECT_TRUE(mivtest::releaseDialog(dialog));
        }
    }

    // Starts the dialog; it answers later, in `answer`.
    void start()
    {
        dialog->start([this](int response) { answer = response; });
    }
    bool answered()
    {
        return mivtest::waitUntil([this] { return answer.has_value(); });
    }

    mivtest::ManualTimerSource timers;
    std::shared_ptr<FakeFolderTree> tree;
    std::shared_ptr<MivFlatStructureLoader> walk;
    std::unique_ptr<MivStructureReadWindowController, MivProcessWindowController::Deleter> dialog;
    std::optional<int> answer;
};

TEST_F(StructureReadWindow, AShortWalkEndsWithItsResultAndNoWindow)
{
    start();
    ASSERT_TRUE(answered());
    EXPECT_EQ(*answer, MivModalWindowController::kResponseStop);
    EXPECT_EQ(dialog->result(), MivModalWindowController::kResponseStop);
    QStringList found;
    for (const auto& file : dialog->resultArray())
        found << file->pathKey();
    EXPECT_EQ(found, QStringList({"/r/d/x.txt", "/r/y.txt"}));
    EXPECT_FALSE(dialog->isWindowLoaded() && dialog->window()->isVisible());
}

TEST_F(StructureReadWindow, CancellingTheShownWindowAbortsTheWalk)
{
    auto gate = std::make_shared<mivtest::ListingGate>();
    gate->close();
    tree->setListingHook([gate](const QString&) { gate->pass(); });
    start();
    timers.advance(2000ms);
    ASSERT_TRUE(dialog->isWindowLoaded() && dialog->window()->isVisible());
    EXPECT_EQ(dialog->pathField()->text(), QString());
    // Cancelled while the walk lists a folder.
    ASSERT_TRUE(gate->waitEntered(1));
    dialog->cancelAction();
    ASSERT_TRUE(answered());
    EXPECT_EQ(*answer, MivModalWindowController::kResponseAbort);
    EXPECT_TRUE(walk->aborted());
    EXPECT_FALSE(dialog->window()->isVisible());
    // The listing under way ends; the walk stops there, and the dialog goes
    // once its work ended.
    gate->open();
    ASSERT_TRUE(mivtest::releaseDialog(dialog));
    EXPECT_EQ(tree->listings(), 2);
}

} // namespace
