/*
 * Drives the multi-rename dialog and compares its preview rows with what the folder holds after a
 * run. Most tests make real files in a temporary folder, open a dialog over some of them, set
 * patterns, run the rename and list the folder again. The listing of taken names and the end of a
 * run both arrive as signals, so the helpers wait for them before anything is compared. The
 * pattern history lives in the shared context, which is reset around each test so that one test's
 * patterns do not become the next one's starting values.
 */
#include "app/filetools/MivMultiRenameWindowController.h"

#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "app/filetools/MivMultiRenameTableModel.h"
#include "app/settings/MivContext.h"
#include "platform/Path.h"
#include "support/MemoryFileData.h"
#include "support/PresentedErrors.h"
#include "support/WaitUntil.h"

#include <QBrush>
#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using mivtest::waitUntil;

// Files in a temporary folder and a dialog over some of them.
class MultiRenameDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MivContext::resetForTesting();
        // Items find their folders through the factory, as in the program.
        MivFileDataManager::registerHooks();
        ASSERT_TRUE(m_dir.isValid());
    }

    void TearDown() override
    {
        // The dialog goes first, while the files it lists and the context it saves its history to
        // are still there.
        m_dialog.reset();
        // Names that are no UTF-8 are removed by their bytes.
        for (const QString& name : entries())
            ::unlink(plat::Path::toNative(path(name)).constData());
        MivContext::resetForTesting();
    }

    QString path(const QString& name) const { return m_dir.path() + QLatin1Char('/') + name; }

    MivFileDataPtr make(const QString& name)
    {
        // Without O_EXCL a file that is already there is simply opened, so a repeated name is no
        // error.
        const int fd = ::open(plat::Path::toNative(path(name)).constData(), O_CREAT | O_WRONLY, 0644);
        EXPECT_GE(fd, 0);
        ::close(fd);
        return MivFileDataManager::makeFreshInstanceForURL(plat::Path::toFileQUrl(path(name)), true);
    }

    // Reads the folder with readdir and converts the bytes back the way make() converted the
    // names, so undecodable names compare equal. Hidden entries are included, the order is sorted
    // because readdir promises none, and a folder that cannot be opened gives an empty list.
    QStringList entries() const
    {
        QStringList names;
        const QByteArray folder = plat::Path::toNative(m_dir.path());
        if (DIR* dir = ::opendir(folder.constData())) {
            while (const dirent* entry = ::readdir(dir)) {
                const QByteArray name(entry->d_name);
                if (name != "." && name != "..")
                    names.append(plat::Path::fromNative(name));
            }
            ::closedir(dir);
        }
        names.sort();
        return names;
    }

    // A dialog over new files of these names, its window built and the
    // folder's listing in.
    MivMultiRenameWindowController* open(const QStringList& names)
    {
        QList<MivFileDataPtr> items;
        for (const QString& name : names)
            items.append(make(name));
        return openItems(items);
    }

    MivMultiRenameWindowController* openItems(const QList<MivFileDataPtr>& items)
    {
        m_dialog = std::make_unique<MivMultiRenameWindowController>(items);
        // The spy has to exist before window() is called, or a listing that came in during that
        // call would be missed and the wait would fail.
        QSignalSpy listed(m_dialog.get(), &MivMultiRenameWindowController::occupiedNamesLoaded);
        m_dialog->window();
        EXPECT_TRUE(waitUntil([&] { return listed.count() >= 1; }));
        return m_dialog.get();
    }

    void runAndWait()
    {
        // Connected before the run starts, so an end signalled inside doRename() counts as well. A
        // failed wait leaves only this helper; the calling test goes on to its own checks.
        QSignalSpy finished(m_dialog.get(), &MivMultiRenameWindowController::renameFinished);
        m_dialog->doRename();
        ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
    }

    QStringList newNames() const
    {
        QStringList names;
        for (const MivMultiRenameData& row : m_dialog->records())
            names.append(row.nameNew());
        return names;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<MivMultiRenameWindowController> m_dialog;
};

TEST_F(MultiRenameDialog, ARunRenamesAndPreviewsTheNewNamesAgain)
{
    // 0xE9 followed by t is not valid UTF-8. The t also ends the hex escape; a letter from a to f
    // there would be read as part of it.
    const QString byte = plat::Path::fromNative(QByteArray("by\xE9te.txt"));
    open({QStringLiteral("a.txt"), byte});
    EXPECT_EQ(newNames(), QStringList({QStringLiteral("a.txt"), byte})) << "the defaults change nothing";
    // Goes through the combo box as typing would, not through setNamePattern(). [N] is the name
    // without its extension: a.txt gives a_x, and the untouched extension pattern adds .txt.
    m_dialog->nameField()->setEditText(QStringLiteral("[N]_x"));
    EXPECT_EQ(m_dialog->namePattern(), QStringLiteral("[N]_x"));
    const QString byteRenamed = plat::Path::fromNative(QByteArray("by\xE9te_x.txt"));
    EXPECT_EQ(newNames(), QStringList({QStringLiteral("a_x.txt"), byteRenamed}));
    const QModelIndex first = m_dialog->table()->model()->index(0, MivMultiRenameTableModel::NewName);
    EXPECT_EQ(first.data(Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::red)) << "a changed row is red";

    runAndWait();
    EXPECT_EQ(entries(), QStringList({QStringLiteral("a_x.txt"), byteRenamed})) << "the bytes of the name kept";
    // The dialog stays, lists the new names and applies the pattern again.
    EXPECT_EQ(m_dialog->records().value(0).oldName(), QStringLiteral("a_x.txt"));
    EXPECT_EQ(newNames().value(0), QStringLiteral("a_x_x.txt"));
    EXPECT_TRUE(m_dialog->records().value(0).changed());
    // Nothing here calls saveState(), so the run itself must have stored the pattern.
    EXPECT_EQ(MivContext::context()->dict().value(MivMultiRenameWindowController::kNameHistoryKey).toStringList(),
              QStringList({QStringLiteral("[N]_x")}));
    // isVisibleTo() tells whether the button would show along with its window; isVisible() is
    // false as long as the window is not on screen.
    EXPECT_TRUE(m_dialog->renameButton()->isVisibleTo(m_dialog->window()));
}

TEST_F(MultiRenameDialog, CollisionsAndBadNamesAreMarkedAndSkipped)
{
    // k is on disk but gets no row, so it can clash only through the folder listing.
    make(QStringLiteral("k"));
    open({QStringLiteral("a1.txt"), QStringLiteral("a2.txt"), QStringLiteral("k2.txt"), QStringLiteral("b.txt")});
    mivtest::PresentedErrors presented;
    m_dialog->setExtPattern(QString());
    // [N1] takes the first character and the empty extension pattern adds nothing: a1.txt and
    // a2.txt both become a, k2.txt becomes k, which the folder already has, and b.txt becomes b.
    m_dialog->setNamePattern(QStringLiteral("[N1]"));
    using Refusal = MivMultiRenameData::Refusal;
    QList<Refusal> refusals;
    for (const MivMultiRenameData& row : m_dialog->records())
        refusals.append(row.refusal());
    EXPECT_EQ(refusals, QList<Refusal>({Refusal::Duplicate, Refusal::Duplicate, Refusal::Taken, Refusal::None}));
    const QModelIndex refused = m_dialog->table()->model()->index(0, MivMultiRenameTableModel::NewName);
    EXPECT_TRUE(refused.data(Qt::BackgroundRole).isValid());
    EXPECT_FALSE(refused.data(Qt::ToolTipRole).toString().isEmpty());
    EXPECT_FALSE(m_dialog->table()->model()->index(3, 1).data(Qt::BackgroundRole).isValid());

    runAndWait();
    EXPECT_EQ(entries(), QStringList({"a1.txt", "a2.txt", "b", "k", "k2.txt"}));
    EXPECT_EQ(presented.count(), 0) << "no question to overwrite, no error";

    // A name with a slash would leave the folder: nothing is renamed.
    m_dialog->setNamePattern(QStringLiteral("[P]/[N]"));
    for (const MivMultiRenameData& row : m_dialog->records())
        EXPECT_EQ(row.refusal(), Refusal::BadName) << row.oldName().toStdString();
    runAndWait();
    EXPECT_EQ(entries(), QStringList({"a1.txt", "a2.txt", "b", "k", "k2.txt"}));
    EXPECT_EQ(presented.count(), 0);
}

TEST_F(MultiRenameDialog, StopLeavesTheRestAndGivesTheControlsBack)
{
    open({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")});
    m_dialog->setNamePattern(QStringLiteral("[N]-done"));
    // Stopping from inside the run makes the cut exact, with no timing involved. Rows count from 0
    // and the hook is called before its row is renamed, so files 1 and 2 are done and 3 is not.
    m_dialog->setRowHook([this](qsizetype row) {
        if (row == 2)
            m_dialog->doStop();
    });
    runAndWait();
    EXPECT_EQ(entries(), QStringList({"1-done", "2-done", "3", "4"}));
    EXPECT_EQ(MivContext::context()->dict().value(MivMultiRenameWindowController::kNameHistoryKey).toStringList(),
              QStringList({QStringLiteral("[N]-done")}))
        << "the history is saved after a stopped run too";
    EXPECT_FALSE(m_dialog->isRunning());
    EXPECT_TRUE(m_dialog->table()->isEnabled());
    EXPECT_TRUE(m_dialog->nameField()->isEnabled());
    EXPECT_FALSE(m_dialog->stopButton()->isVisibleTo(m_dialog->window()));
    // The next run starts again from the first row.
    m_dialog->setRowHook({});
    runAndWait();
    // The rows carry the names from the first run, so 1-done gets the suffix again, while 3 and 4
    // get it for the first time.
    EXPECT_EQ(entries(), QStringList({"1-done-done", "2-done-done", "3-done", "4-done"}));
}

TEST_F(MultiRenameDialog, HistoryKeepsTheTenNewest)
{
    open({QStringLiteral("a.txt")});
    // Eleven patterns, one more than the history holds, so the first, [N]-0, has to drop out.
    for (int i = 0; i < 11; ++i) {
        m_dialog->setNamePattern(QStringLiteral("[N]-%1").arg(i));
        m_dialog->saveState();
    }
    const auto history = [] {
        return MivContext::context()->dict().value(MivMultiRenameWindowController::kNameHistoryKey).toStringList();
    };
    ASSERT_EQ(history().size(), MivMultiRenameWindowController::kHistorySize);
    EXPECT_EQ(history().first(), QStringLiteral("[N]-10"));
    EXPECT_FALSE(history().contains(QStringLiteral("[N]-0"))) << "the oldest pushed out";
    // [N]-5 is still in the history. Using it again moves it to the front without a second copy,
    // so the size stays the same.
    m_dialog->setNamePattern(QStringLiteral("[N]-5"));
    m_dialog->saveState();
    EXPECT_EQ(history().first(), QStringLiteral("[N]-5"));
    EXPECT_EQ(history().count(QStringLiteral("[N]-5")), 1);
    EXPECT_EQ(history().size(), MivMultiRenameWindowController::kHistorySize);
    // A new dialog starts with the newest pattern and offers the rest.
    m_dialog->reinitData();
    EXPECT_EQ(m_dialog->namePattern(), QStringLiteral("[N]-5"));
    EXPECT_EQ(m_dialog->nameField()->count(), MivMultiRenameWindowController::kHistorySize);
    // A token picked through the extension button goes to the extension.
    m_dialog->headerMenuClicked(QStringLiteral("[E1]"), false);
    // The false argument picks the extension. The token is appended to the [E] already there, and
    // the name pattern is not touched.
    EXPECT_EQ(m_dialog->extPattern(), QStringLiteral("[E][E1]"));
    EXPECT_EQ(m_dialog->extField()->currentText(), QStringLiteral("[E][E1]"));
    EXPECT_EQ(m_dialog->namePattern(), QStringLiteral("[N]-5"));
}

TEST_F(MultiRenameDialog, ItemsThatCannotBeMadeAnewCloseTheDialogAfterTheRun)
{
    // Memory items, as entries inside an archive, have no fresh copy.
    const auto entry = mivtest::MemoryFileData::create(QStringLiteral("entry.txt"));
    openItems({entry});
    EXPECT_FALSE(m_dialog->withRefresh());
    int result = 0;
    m_dialog->showModalAsync(nullptr, [&result](int response) { result = response; });
    m_dialog->setNamePattern(QStringLiteral("[N]2"));
    // Called directly instead of through runAndWait(), since the end to wait for here is the
    // dialog's own response, not renameFinished.
    m_dialog->doRename();
    ASSERT_TRUE(waitUntil([&] { return result != 0; }));
    EXPECT_EQ(result, MivModalWindowController::kResponseStop);
}

} // namespace
