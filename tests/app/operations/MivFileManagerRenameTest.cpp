/*
 * Checks the ways MivFileManager::renameFile can end: it renames at once and returns true, it
 * refuses, with or without an error, or it asks whether to replace another file. In the last case
 * it returns false right away and the replacement, if the answer is Yes, runs on a worker. That is
 * why the tests preset an answer, wait for the disk to change, and flush the GUI queue before they
 * claim that nothing happened.
 */
#include "support/MemoryFileData.h"
#include "support/WaitUntil.h"
#include "support/widgets/PresetAlertResponder.h"

#include "FileData/Local/MivLocalFileData.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "app/operations/MivFileManager.h"
#include "platform/MainDispatcher.h"
#include "platform/Path.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <mutex>

namespace {

MivFileDataPtr local(const QString& path) { return MivLocalFileData::createWithPath<MivLocalFileData>(path); }

// Work posted to the GUI thread before this call has run.
void flushMainQueue()
{
    // Shared ownership keeps the flag alive in the posted function even if the wait gives up and
    // this call returns first.
    auto ran = std::make_shared<std::atomic<bool>>(false);
    plat::MainDispatcher::instance()->post([ran] { ran->store(true); });
    EXPECT_TRUE(mivtest::waitUntil([&] { return ran->load(); }));
}

// Combines a temporary folder with a collector for shown errors. The collector is locked, and
// presented() hands out a copy, so a test can look at the list while the handler adds to it.
class FileManagerRenameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Local items find their folders through the item factory.
        MivFileDataManager::registerHooks();
        MivErrorPresenter::setPresentationHandler([this](const plat::Error& error) {
            std::lock_guard lock(m_lock);
            m_presented.push_back(error);
        });
    }
    void TearDown() override { MivErrorPresenter::setPresentationHandler({}); }

    QString path(const QString& name) const { return m_dir.filePath(name); }
    void write(const QString& name, const QByteArray& bytes) const
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QByteArray read(const QString& name) const
    {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    QStringList entries() const
    {
        // Hidden entries are included and the order is by name, so leftover temporary files would
        // show up and whole lists can be compared.
        return QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    }
    std::vector<plat::Error> presented() const
    {
        std::lock_guard lock(m_lock);
        return m_presented;
    }

    QTemporaryDir m_dir;

private:
    mutable std::mutex m_lock;
    std::vector<plat::Error> m_presented;
};

// Two real files whose names differ only in letter case: on a volume that
// tells case apart they are two files, and renaming one onto the other's
// name must ask first, never replace silently.
TEST_F(FileManagerRenameTest, ALetterCaseChangeNeverReplacesAnotherFileUnasked)
{
    write(QStringLiteral("a.txt"), "lower");
    write(QStringLiteral("A.txt"), "UPPER");
    ASSERT_EQ(entries().size(), 2) << "the temporary folder must tell case apart";

    mivtest::PresetAlertResponder responder;
    responder.pressButton(1);  // No
    plat::Error error;
    EXPECT_FALSE(MivFileManager::renameFile(local(path(QStringLiteral("a.txt"))), QStringLiteral("A.txt"), true, &error));
    EXPECT_TRUE(error.isNull()) << "a question, not a failure";
    // renameFile has already returned by now, so the question may appear only when the GUI loop
    // turns.
    ASSERT_TRUE(mivtest::waitUntil([&] { return responder.seen().size() == 1 && responder.unused() == 0; }));
    const QStringList texts = responder.seen().front().texts;
    EXPECT_TRUE(texts.contains(QStringLiteral("Do you want overwrite file with the same name ?")));
    EXPECT_TRUE(texts.contains(QStringLiteral("File with name 'A.txt' already exists in folder '%1'")
                                   .arg(QFileInfo(m_dir.path()).fileName())));
    // Lets work that the answer may have queued on the GUI thread run before the files are
    // checked, so that a late change would not go unseen.
    flushMainQueue();
    EXPECT_EQ(read(QStringLiteral("a.txt")), "lower");
    EXPECT_EQ(read(QStringLiteral("A.txt")), "UPPER");

    // Yes: the renamed file takes the place of the other, on a worker.
    responder.pressButton(0);
    // The result is false although the file will be renamed: it tells only that the call itself
    // did not complete the rename.
    EXPECT_FALSE(MivFileManager::renameFile(local(path(QStringLiteral("a.txt"))), QStringLiteral("A.txt"), true));
    // The old name disappearing is the sign that the worker has replaced the file.
    ASSERT_TRUE(mivtest::waitUntil([&] { return !QFileInfo::exists(path(QStringLiteral("a.txt"))); }));
    EXPECT_EQ(read(QStringLiteral("A.txt")), "lower");
    EXPECT_EQ(entries(), QStringList{QStringLiteral("A.txt")});
    EXPECT_TRUE(presented().empty());
}

TEST_F(FileManagerRenameTest, AFreeNameOrTheSameEntryRenamesAtOnce)
{
    write(QStringLiteral("a.txt"), "lower");
    // Only the letter case changes and nothing holds the new name.
    const MivFileDataPtr item = local(path(QStringLiteral("a.txt")));
    ASSERT_TRUE(MivFileManager::renameFile(item, QStringLiteral("A.txt"), true));
    EXPECT_EQ(entries(), QStringList{QStringLiteral("A.txt")});
    EXPECT_EQ(item->sourcePath(), path(QStringLiteral("A.txt"))) << "the item follows its file";

    // A second link of the same file holds the name: it is this entry, so
    // no question (the responder has no answer to give).
    mivtest::PresetAlertResponder responder;
    // Both names now lead to one file. The system's rename call succeeds without doing anything
    // for two links of one file, so the check below that only B.txt is left matters as much as the
    // return value.
    ASSERT_EQ(::link(plat::Path::toNative(path(QStringLiteral("A.txt"))).constData(),
                     plat::Path::toNative(path(QStringLiteral("B.txt"))).constData()),
              0);
    EXPECT_TRUE(MivFileManager::renameFile(local(path(QStringLiteral("A.txt"))), QStringLiteral("B.txt"), true));
    EXPECT_EQ(entries(), QStringList{QStringLiteral("B.txt")});
    EXPECT_EQ(read(QStringLiteral("B.txt")), "lower");
    flushMainQueue();
    // Checked after the flush so that a question posted late would have been seen.
    EXPECT_TRUE(responder.seen().empty());

    // Forbidden characters are dropped from the new name.
    EXPECT_TRUE(MivFileManager::renameFile(local(path(QStringLiteral("B.txt"))), QStringLiteral("c/d?.txt"), true));
    EXPECT_EQ(entries(), QStringList{QStringLiteral("cd.txt")});
    EXPECT_TRUE(presented().empty());
}

TEST_F(FileManagerRenameTest, ABadOrUnchangedNameChangesNothing)
{
    write(QStringLiteral("a.txt"), "lower");
    struct Case
    {
        QString name;
        qint64 code;  // 0: refused without an error
    };
    // The first three names have nothing left after cleaning and give -32. The unchanged name is
    // refused too, but leaves the error empty, so its code stays 0.
    const Case cases[] = {
        {QString(QLatin1String("")), -32},
        {QStringLiteral("/"), -32},
        {QStringLiteral("<>|"), -32},
        {QStringLiteral("a.txt"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const MivFileDataPtr item = local(path(QStringLiteral("a.txt")));
        plat::Error error;
        EXPECT_FALSE(MivFileManager::renameFile(item, c.name, true, &error));
        EXPECT_EQ(error.code(), c.code);
        if (c.code != 0) {
            EXPECT_EQ(error.domain(), QString::fromLatin1(MivFileOperationErrorDomain));
            EXPECT_EQ(error.localizedDescription(), QStringLiteral("Cannot rename file with empty new name"));
        }
        EXPECT_EQ(entries(), QStringList{QStringLiteral("a.txt")});
        EXPECT_EQ(item->name(), QStringLiteral("a.txt"));
    }
    // Without an error to fill, the failure is shown.
    EXPECT_FALSE(MivFileManager::renameFile(local(path(QStringLiteral("a.txt"))), QStringLiteral("*"), true));
    // The calls in the loop passed an error to fill, so just the last one shows up here.
    ASSERT_EQ(presented().size(), 1u);
    EXPECT_EQ(presented().front().code(), -32);
}

// A folder of a kind whose entries cannot be replaced by a rename.
class MemoryFolder : public MivFileData
{
public:
    QHash<QString, MivFileDataPtr> children;
    // The lookup gives null for a name that is not in the table, so a non-null answer means the
    // name is taken. The flag is ignored.
    MivFileDataPtr createChild(const QString& name, bool) override { return children.value(name); }
};

TEST_F(FileManagerRenameTest, ATakenNameOfAKindThatCannotReplaceIsRefused)
{
    auto folder = std::make_shared<MemoryFolder>();
    folder->setName(QStringLiteral("memory"));
    const auto item = mivtest::MemoryFileData::create(QStringLiteral("one"));
    // Without this link nothing ties the item to the folder whose name the error text quotes.
    item->setParent(folder);
    folder->children.insert(QStringLiteral("two"), mivtest::MemoryFileData::create(QStringLiteral("two")));

    plat::Error error;
    EXPECT_FALSE(MivFileManager::renameFile(item, QStringLiteral("two"), true, &error));
    // This kind of folder cannot replace an entry by renaming, so the call fails with -31, where
    // the local files above led to a question.
    EXPECT_EQ(error.code(), -31);
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("File with name 'two' already exists in folder 'memory'"));
    EXPECT_EQ(item->name(), QStringLiteral("one"));
}

} // namespace
