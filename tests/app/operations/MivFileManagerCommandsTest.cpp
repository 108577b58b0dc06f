/*
 * Exercises MivFileManager's name cleaning, creation, removal and copy or move checks on real
 * files in a temporary folder, and the recorder hook of MivOperationsController. A failure can
 * leave the creating and removing calls in two ways: through an error argument the caller passes,
 * or through the presentation handler when none is passed. The fixture collects the second kind in
 * a list, so tests can tell the two apart. In-memory items serve as things that cannot be moved or
 * removed, next to local files that can.
 */
#include "support/MemoryFileData.h"
#include "support/WaitUntil.h"

#include "FileData/Local/MivLocalFileData.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivFileData.h"
#include "app/operations/MivFileManager.h"
#include "app/operations/MivFileOperationData.h"
#include "app/operations/MivOperationsController.h"
#include "app/settings/MivContext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

MivFileDataPtr local(const QString& path) { return MivLocalFileData::createWithPath<MivLocalFileData>(path); }

// Gives each test a folder of its own and a process-wide error handler that writes into the
// fixture. TearDown has to replace that handler, because it captures this and would otherwise
// outlive the list it appends to.
class FileManagerCommandsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        MivErrorPresenter::setPresentationHandler([this](const plat::Error& error) { presented.push_back(error); });
    }
    void TearDown() override { MivErrorPresenter::setPresentationHandler({}); }

    // An empty name gives the folder itself, which the directory listings in the tests rely on.
    QString path(const QString& name) const { return m_dir.filePath(name); }
    MivFileDataPtr folder() const { return local(m_dir.path()); }
    void touch(const QString& name) const
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    std::vector<plat::Error> presented;

private:
    QTemporaryDir m_dir;
};

TEST(FileManagerNames, ValidNamesDropTheForbiddenCharacters)
{
    // A name that is just one or two dots turns into two underscores, while three dots stay as
    // they are. The other forbidden characters are dropped without a substitute, so "/" cleans to
    // an empty name, which the creation test below expects to be refused.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("a/b"), QStringLiteral("ab")},
        {QStringLiteral(".."), QStringLiteral("__")},
        {QStringLiteral("."), QStringLiteral("__")},
        {QStringLiteral("x\\?%*|\"<>y"), QStringLiteral("xy")},
        {QStringLiteral("/"), QString()},
        {QStringLiteral("..."), QStringLiteral("...")},
        {QStringLiteral("caf\u00e9 n\u00ba1"), QStringLiteral("caf\u00e9 n\u00ba1")},
    };
    for (const auto& [name, valid] : cases)
        EXPECT_EQ(MivFileManager::validFileName(name), valid) << name.toStdString();
}

TEST_F(FileManagerCommandsTest, NewFoldersAndFilesAreMadeUnderTheirCleanedName)
{
    plat::Error error;
    // The slash is dropped before the folder is made, so "a/b" gives one folder "ab" and not "b"
    // inside "a".
    const MivFileDataPtr made = MivFileManager::makeFolderWithName(QStringLiteral("a/b"), folder(), &error);
    ASSERT_TRUE(made) << error.localizedDescription().toStdString();
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("ab"))).isDir());
    const MivFileDataPtr file = MivFileManager::makeFileWithName(QStringLiteral("new.txt"), folder(), &error);
    ASSERT_TRUE(file);
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("new.txt"))).isFile());
    // QFileInfo also reports 0 for a missing file, so this proves an empty file only together with
    // the isFile check before it.
    EXPECT_EQ(QFileInfo(path(QStringLiteral("new.txt"))).size(), 0);
    EXPECT_TRUE(presented.empty());
}

TEST_F(FileManagerCommandsTest, ABadOrTakenNameIsRefusedInTheProgramsDomainAndChangesNothing)
{
    touch(QStringLiteral("taken"));
    struct Case
    {
        QString name;
        bool folder;
        qint64 code;
    };
    // Code -32 answers a name with nothing left after cleaning, as with "<>", and -31 a name
    // already in use. The entry "taken" is a file, yet it blocks a new folder just as it blocks a
    // new file.
    const Case cases[] = {
        {QString(QLatin1String("")), true, -32}, {QStringLiteral("/"), true, -32},
        {QStringLiteral("<>"), false, -32},      {QStringLiteral("taken"), true, -31},
        {QStringLiteral("taken"), false, -31},
    };
    // Hidden entries are listed too, so a leftover dot file from a refused call would show up in
    // the comparison after the loop.
    const QStringList before = QDir(path(QString())).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        plat::Error error;
        const MivFileDataPtr made = c.folder ? MivFileManager::makeFolderWithName(c.name, folder(), &error)
                                             : MivFileManager::makeFileWithName(c.name, folder(), &error);
        EXPECT_FALSE(made);
        EXPECT_EQ(error.domain(), QString::fromLatin1(MivFileOperationErrorDomain));
        EXPECT_EQ(error.code(), c.code);
    }
    EXPECT_EQ(QDir(path(QString())).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
    // Without an error to fill, the failure is shown.
    EXPECT_FALSE(MivFileManager::makeFolderWithName(QStringLiteral("taken"), folder()));
    // The five calls in the loop each passed an error to fill, so the one entry here comes from
    // the last call alone.
    ASSERT_EQ(presented.size(), 1u);
    EXPECT_EQ(presented.front().code(), -31);
}

TEST_F(FileManagerCommandsTest, RemovingDeletesEveryItemAndFoldersWithTheirContents)
{
    QList<MivFileDataPtr> items;
    // Nine files and one folder tree make ten items, which is past the eight where
    // removeConcurrency goes from two to four.
    for (int i = 0; i < 9; ++i) {
        touch(QStringLiteral("f%1").arg(i));
        items << local(path(QStringLiteral("f%1").arg(i)));
    }
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("tree/inner"))));
    touch(QStringLiteral("tree/inner/leaf"));
    items << local(path(QStringLiteral("tree")));
    plat::Error error;
    EXPECT_TRUE(MivFileManager::removeFiles(items, {}, &error)) << error.localizedDescription().toStdString();
    EXPECT_TRUE(QDir(path(QString())).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(FileManagerCommandsTest, AnItemThatCannotBeRemovedIsReportedOnceAndStopsTheRest)
{
    // Two at a time: the third item fails while the first two run; the
    // queue stops before the later ones start.
    touch(QStringLiteral("a"));
    touch(QStringLiteral("b"));
    const auto unremovable = mivtest::MemoryFileData::create(QStringLiteral("memory"));
    QList<MivFileDataPtr> items{local(path(QStringLiteral("a"))), local(path(QStringLiteral("b"))), unremovable};
    EXPECT_FALSE(MivFileManager::removeFiles(items));
    // Work an earlier test left running in the same process may present its
    // own errors meanwhile: only those about this test's item count.
    const auto aboutTheItem = [&] {
        // The list is read anew on each call, which lets the wait below notice an error that
        // arrives later.
        std::vector<plat::Error> errors;
        for (const plat::Error& error : presented) {
            if (error.localizedDescription().contains(QStringLiteral("memory")))
                errors.push_back(error);
        }
        return errors;
    };
    // Shown on the GUI thread without the remover waiting for it.
    EXPECT_TRUE(mivtest::waitUntil([&] { return !aboutTheItem().empty(); }));
    ASSERT_EQ(aboutTheItem().size(), 1u);
    EXPECT_EQ(aboutTheItem().front().code(), -33);
    plat::Error error;
    // Neither item can be removed, but the caller gets a single error and its text names the item.
    EXPECT_FALSE(MivFileManager::removeFiles({unremovable, unremovable}, {}, &error));
    EXPECT_EQ(error.code(), -33);
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("File memory cannot be removed"));
    // A cancel check that answers true skips every item.
    touch(QStringLiteral("kept"));
    // A cancelled removal still returns true: skipping counts as no failure, so the result does
    // not prove that the files are gone.
    EXPECT_TRUE(MivFileManager::removeFiles({local(path(QStringLiteral("kept")))}, [] { return true; }));
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("kept"))));
}

TEST(FileManagerRemoval, TwoRemovalsAtATimeBelowEightItemsFourFromEight)
{
    EXPECT_EQ(MivFileManager::removeConcurrency(1), 2);
    EXPECT_EQ(MivFileManager::removeConcurrency(7), 2);
    EXPECT_EQ(MivFileManager::removeConcurrency(8), 4);
    EXPECT_EQ(MivFileManager::removeConcurrency(100000), 4);
}

TEST_F(FileManagerCommandsTest, CopyAndMoveChecksLookAtTheDestinationAndTheItems)
{
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("dest"))));
    touch(QStringLiteral("f"));
    const MivFileDataPtr f = local(path(QStringLiteral("f")));
    const MivFileDataPtr dest = local(path(QStringLiteral("dest")));
    // This item can be copied but neither moved nor removed, which separates the three checks.
    const auto memory = mivtest::MemoryFileData::create(QStringLiteral("m"));
    EXPECT_TRUE(MivFileManager::checkCopy({f}, dest));
    EXPECT_TRUE(MivFileManager::checkMove({f}, dest));
    // The destination may not be one of the items.
    EXPECT_FALSE(MivFileManager::checkCopy({f, dest}, dest));
    EXPECT_FALSE(MivFileManager::checkCopy({f}, nullptr));
    // One movable item is enough to move.
    EXPECT_FALSE(MivFileManager::checkMove({memory}, dest));
    EXPECT_TRUE(MivFileManager::checkMove({memory, f}, dest));
    EXPECT_TRUE(MivFileManager::checkCopy({memory}, dest));
    EXPECT_TRUE(MivFileManager::checkRemoveFile(f));
    EXPECT_FALSE(MivFileManager::checkRemoveFile(memory));
    EXPECT_FALSE(MivFileManager::checkRemoveFile(nullptr));
}

TEST(OperationsController, TheRecorderReceivesTheBuiltRecordInsteadOfTheEngine)
{
    MivContext::resetForTesting();
    const auto item = mivtest::MemoryFileData::create(QStringLiteral("a"));
    const auto dest = mivtest::MemoryFileData::create(QStringLiteral("d"));
    auto& controller = MivOperationsController::instance();

    std::vector<MivOperationsController::Execution> seen;
    // The recorder captures the local list by reference, so it is cleared below before the list
    // goes out of scope.
    MivOperationsController::setRecorder([&](const auto& execution) { seen.push_back(execution); });
    // The call reports success although nothing is moved; the record holds what would have been
    // carried out.
    EXPECT_TRUE(controller.executeOperation(MivOperationsController::Move, nullptr, {item}, nullptr, dest,
                                            QStringLiteral("renamed"), nullptr, nullptr, false, nullptr, nullptr));
    MivOperationsController::setRecorder({});
    ASSERT_EQ(seen.size(), 1u);
    const auto& record = seen.front().record;
    EXPECT_EQ(record->operation(), MivOperationsController::Move);
    EXPECT_EQ(record->dest(), dest);
    EXPECT_EQ(record->destName(), QStringLiteral("renamed"));
    EXPECT_FALSE(record->recursive());
    // Without a window: no progress, existing files replaced.
    EXPECT_FALSE(record->showProgress());
    EXPECT_EQ(record->option(), MivOperationsController::Overwrite);
    EXPECT_FALSE(record->uuid().isEmpty());
    // A recorded request never counts as running.
    EXPECT_FALSE(controller.registeredOperations().contains(record->uuid()));
    MivContext::resetForTesting();
}

} // namespace
