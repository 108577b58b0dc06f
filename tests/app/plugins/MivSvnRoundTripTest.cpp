// The shipped client plug-in, loaded from the build tree as the program
// loads it, against repositories and working copies of the real svn.
#include "VcsTestRepositories.h"

#include "app/plugins/MivSvnDataManager.h"
#include "app/plugins/svn/ISvnClientDelegate.h"
#include "app/plugins/svn/MivSvnClientRegistry.h"
#include "app/plugins/svn/MivSvnOutputLines.h"
#include "app/plugins/svn/MivSvnStatusKind.h"
#include "app/settings/MivContext.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

using namespace vcstest;

// The manager picks its client from the shared registry by this text, so it has to match the
// shipped plug-in's description exactly.
const QString kDescription = QStringLiteral("Subversion command-line client");

// Keeps what the client reports, in order of arrival, for a test to compare once a command has
// returned. The lists grow across commands, so a test clears them before a check that must see one
// command alone.
class RecordingDelegate : public ISvnClientDelegate
{
public:
    void notify(const ISvnNotificationPtr& notification, const QString&) override { notes.append(notification); }
    void logs(const MivSvnLogsData& entry, const QString&) override { entries.append(entry); }
    // cancelNow stays false in these tests, so no command is ever asked to stop.
    bool cancel() override { return cancelNow; }

    // Reduces the notifications to their types, so a whole sequence can be compared at once: a
    // lock followed by an unlock gives {kLocked, kUnlocked}.
    QList<int> actions() const
    {
        QList<int> result;
        for (const auto& note : notes)
            result.append(note->actionType());
        return result;
    }
    QList<qint64> revisions() const
    {
        QList<qint64> result;
        for (const auto& entry : entries)
            result.append(entry.revision);
        return result;
    }

    QList<ISvnNotificationPtr> notes;
    QList<MivSvnLogsData> entries;
    bool cancelNow = false;
};

// Gives each test its own temporary folder, empty repository, manager and delegate, so revision
// numbers start afresh and the numbers in the checks can be fixed.
class MivSvnRoundTripTest : public ::testing::Test
{
protected:
    // GoogleTest skips the test body after a fatal failure here, which is why the tests use the
    // manager and its client without checking them again.
    void SetUp() override
    {
        // An invalid temporary folder has an empty path, and the working copy would then be named
        // /wc at the root of the file system.
        ASSERT_TRUE(m_dir.isValid());
        m_root = m_dir.path();
        m_url = makeSvnRepository(m_root);
        // Only names the working copy; the checkout in each test creates it.
        m_wc = m_root + QStringLiteral("/wc");
        m_manager = std::make_unique<MivSvnDataManager>(MivSvnClientRegistry::shared(), kDescription);
        ASSERT_TRUE(m_manager->svnClient()) << "the shipped plug-in was not found in the build tree";
        m_delegate = std::make_shared<RecordingDelegate>();
        m_manager->svnClient()->setDelegate(m_delegate);
    }

    // Cuts the working copy's path and the slash after it, so /tmp/x/wc/d/b.txt becomes d/b.txt
    // and the working copy itself becomes an empty string. A query that gave no list yields an
    // empty one and fails the comparison by value. Sorting makes the checks independent of the
    // order of the records.
    QStringList paths(const std::optional<QList<ISvnStatusPtr>>& records) const
    {
        QStringList result;
        if (records) {
            for (const auto& record : *records)
                result.append(record->path().mid(m_wc.size() + 1));
        }
        result.sort();
        return result;
    }

    // Declared first and therefore destroyed last: the folder is deleted only after the manager
    // and the delegate are gone.
    QTemporaryDir m_dir;
    QString m_root;
    QString m_url;
    QString m_wc;
    std::unique_ptr<MivSvnDataManager> m_manager;
    std::shared_ptr<RecordingDelegate> m_delegate;
};

// One long sequence on one repository. Later checks rest on the revisions made earlier: 1 adds all
// the files, 2 and 3 change a.txt only.
TEST_F(MivSvnRoundTripTest, EveryCommandOnALocalRepository)
{
    using namespace MivSvnOutputLines;
    EXPECT_TRUE(m_manager->currentBundle().endsWith(QStringLiteral("/mivo-svn-cli.so")));
    // An Error is true when something failed, so ASSERT_FALSE demands success. The last argument
    // is the revision, -1 standing for the newest.
    ASSERT_FALSE(m_manager->checkout(m_wc, m_url, false, 3, -1));
    EXPECT_TRUE(m_delegate->actions().contains(kUpdateCompleted));
    EXPECT_TRUE(m_manager->isPathManaged(m_wc));
    EXPECT_FALSE(m_manager->isPathManaged(m_root));

    // Names svn could take for options, peg revisions or two words.
    const QStringList names{QStringLiteral("a.txt"), QStringLiteral("-dash.txt"), QStringLiteral("at@sign.txt"),
                            QStringLiteral("with blank.txt"), QStringLiteral("d")};
    // The fifth name, d, is a folder and is left out here. Each file holds its own name and a line
    // break, the text that the update to revision 1 and the revert are later checked against.
    for (const QString& name : names.first(4))
        writeFile(m_wc + QLatin1Char('/') + name, name.toUtf8() + "\n");
    writeFile(m_wc + QStringLiteral("/d/b.txt"), "b\n");
    QStringList sortedNames = names;
    sortedNames.sort();
    plat::Error error;
    const auto candidates = m_manager->selectFilesToAddInPath(m_wc, &error);
    // svn reports an unversioned folder without going into it, so d is offered and d/b.txt is not.
    EXPECT_EQ(paths(candidates), sortedNames) << error.localizedDescription().toStdString();
    QStringList toAdd;
    for (const auto& record : *candidates)
        toAdd.append(record->path());
    ASSERT_FALSE(m_manager->addFilesInPath(toAdd));
    EXPECT_TRUE(m_delegate->actions().contains(kAdd));
    EXPECT_EQ(m_manager->textStatus(m_wc + QStringLiteral("/at@sign.txt")), MivSvnStatusKind::Added);

    // Adding d took its contents along, so d/b.txt is now listed beside the five names that were
    // passed.
    EXPECT_EQ(paths(m_manager->selectFilesToCommitPath(m_wc, &error)),
              (QStringList{"-dash.txt", "a.txt", "at@sign.txt", "d", "d/b.txt", "with blank.txt"}));
    // Without this the kAdd and checkout notes would still be in the list, and the checks below
    // could not be tied to the commit.
    m_delegate->notes.clear();
    ASSERT_FALSE(m_manager->commitFilesInPath({m_wc}, QStringLiteral("first")));
    EXPECT_TRUE(m_delegate->actions().contains(kCommitAdded));
    EXPECT_TRUE(m_delegate->notes.last()->shortMessage().startsWith(QStringLiteral("Committed revision 1")));
    for (const QString& name : names)
        EXPECT_EQ(m_manager->textStatus(m_wc + QLatin1Char('/') + name), MivSvnStatusKind::Normal)
            << name.toStdString();

    // Makes revisions 2 and 3, so a.txt reads "a.txt", "two" and "three" in revisions 1 to 3.
    for (const QByteArray& text : {QByteArray("two\n"), QByteArray("three\n")}) {
        writeFile(m_wc + QStringLiteral("/a.txt"), text);
        ASSERT_FALSE(m_manager->commitFilesInPath({m_wc + QStringLiteral("/a.txt")}, QStringLiteral("change")));
    }

    // Log: newest first, as many as asked; 0 asks for the default 100.
    ASSERT_FALSE(m_manager->loadLogForPath(m_wc, -1, 2));
    // The commits did not raise the revision of the working copy's top folder, which is still that
    // of the checkout. Getting 3 and 2 therefore needs a log that starts at the repository's
    // newest revision, not at the folder's own.
    EXPECT_EQ(m_delegate->revisions(), (QList<qint64>{3, 2}));
    EXPECT_FALSE(m_delegate->entries.first().date.isEmpty());
    m_delegate->entries.clear();
    ASSERT_FALSE(m_manager->loadLogForPath(m_url, -1, 0));
    EXPECT_EQ(m_delegate->revisions(), (QList<qint64>{3, 2, 1}));

    // Update to a revision and back; checkout at a revision.
    ASSERT_FALSE(m_manager->update(m_wc, false, 3, 1));
    EXPECT_EQ(readFile(m_wc + QStringLiteral("/a.txt")), QByteArray("a.txt\n"));
    ASSERT_FALSE(m_manager->update(m_wc, false, 3, -1));
    EXPECT_EQ(readFile(m_wc + QStringLiteral("/a.txt")), QByteArray("three\n"));
    const QString second = m_root + QStringLiteral("/at 2");
    ASSERT_FALSE(m_manager->checkout(second, m_url, false, 3, 2));
    EXPECT_EQ(readFile(second + QStringLiteral("/a.txt")), QByteArray("two\n"));
    // A checkout into a working copy does nothing and reports nothing.
    EXPECT_FALSE(m_manager->checkout(second, m_url + QStringLiteral("/d"), false, 3, -1));
    // The URL ended in /d, whose only file is b.txt; finding it here would mean that the checkout
    // had run after all.
    EXPECT_FALSE(QFileInfo::exists(second + QStringLiteral("/b.txt")));

    QList<MivSvnInfo> infos;
    ASSERT_FALSE(m_manager->loadInfoForPath(m_wc + QStringLiteral("/a.txt"), infos));
    ASSERT_EQ(infos.size(), 1);
    EXPECT_EQ(infos[0].lastChangedRevision, 3);
    EXPECT_EQ(infos[0].kind, QStringLiteral("file"));
    EXPECT_EQ(infos[0].workingCopyRoot, m_wc);

    // Lock, unlock, revert, remove, clean up.
    EXPECT_EQ(paths(m_manager->selectFilesToLockPath(m_wc, &error)),
              (QStringList{"", "-dash.txt", "a.txt", "at@sign.txt", "d", "d/b.txt", "with blank.txt"}));
    m_delegate->notes.clear();
    ASSERT_FALSE(m_manager->lockFilesInPath({m_wc + QStringLiteral("/at@sign.txt")}, QStringLiteral("mine")));
    ASSERT_FALSE(m_manager->unlockFilesInPath({m_wc + QStringLiteral("/at@sign.txt")}));
    EXPECT_EQ(m_delegate->actions(), (QList<int>{kLocked, kUnlocked}));

    writeFile(m_wc + QStringLiteral("/with blank.txt"), "edited\n");
    // The folder has no change of its own: textStatus passes the change of a member up to it, and
    // the revert below brings it back to Normal.
    EXPECT_EQ(m_manager->textStatus(m_wc), MivSvnStatusKind::Modified);
    EXPECT_EQ(paths(m_manager->selectFilesToRevertPath(m_wc, &error)), QStringList{"with blank.txt"});
    ASSERT_FALSE(m_manager->revertFilesInPath({m_wc + QStringLiteral("/with blank.txt")}));
    EXPECT_EQ(readFile(m_wc + QStringLiteral("/with blank.txt")), QByteArray("with blank.txt\n"));
    EXPECT_EQ(m_manager->textStatus(m_wc), MivSvnStatusKind::Normal);

    ASSERT_FALSE(m_manager->removeFilesInPath({m_wc + QStringLiteral("/-dash.txt")}));
    EXPECT_FALSE(QFileInfo::exists(m_wc + QStringLiteral("/-dash.txt")));
    // Gone from the disk, it is in no working copy of its own; its folder lists it.
    EXPECT_EQ(m_manager->textStatus(m_wc + QStringLiteral("/-dash.txt")), MivSvnStatusKind::NoStatus);
    const auto deleted = m_manager->selectFilesToCommitPath(m_wc, &error);
    // Covers both a missing list and a wrong count, since the next line dereferences the list and
    // its first record.
    ASSERT_TRUE(deleted && deleted->size() == 1);
    EXPECT_EQ(deleted->first()->textStatus(), MivSvnStatusKind::Deleted);
    // A deletion below a folder also shows as Modified on the folder, not as Deleted.
    EXPECT_EQ(m_manager->textStatus(m_wc), MivSvnStatusKind::Modified);
    EXPECT_FALSE(m_manager->cleanUpPaths({m_wc}));
}

// Failures come back as the client's texts, error codes included, in the
// program's Subversion error domain; a failing add stops at that path.
TEST_F(MivSvnRoundTripTest, FailuresAreErrorsWithTheClientsText)
{
    ASSERT_FALSE(m_manager->checkout(m_wc, m_url, false, 3, -1));
    // The repository is still at revision 0, so svn cannot find revision 99. Its own number,
    // E160006, appears in the text, while code() is -100.
    const plat::Error missingRevision = m_manager->update(m_wc, false, 3, 99);
    ASSERT_TRUE(missingRevision);
    EXPECT_EQ(missingRevision.domain(), QStringLiteral("com.quorvex.SvnErrorDomain"));
    EXPECT_EQ(missingRevision.code(), -100);
    EXPECT_TRUE(missingRevision.localizedDescription().contains(QStringLiteral("E160006")))
        << missingRevision.localizedDescription().toStdString();

    writeFile(m_wc + QStringLiteral("/one"), "1");
    writeFile(m_wc + QStringLiteral("/three"), "3");
    // The missing path stands in the middle to show both sides of the stop: "one" stays added, as
    // nothing is rolled back, and "three" is never reached.
    const plat::Error addError = m_manager->addFilesInPath(
        {m_wc + QStringLiteral("/one"), m_wc + QStringLiteral("/not there"), m_wc + QStringLiteral("/three")});
    ASSERT_TRUE(addError);
    EXPECT_TRUE(addError.localizedDescription().contains(QStringLiteral("not there")));
    EXPECT_EQ(m_manager->textStatus(m_wc + QStringLiteral("/one")), MivSvnStatusKind::Added);
    EXPECT_EQ(m_manager->textStatus(m_wc + QStringLiteral("/three")), MivSvnStatusKind::Unversioned);

    // A name with a line break is one path, which svn refuses as a whole.
    writeFile(m_wc + QStringLiteral("/line\nbreak"), "x");
    const plat::Error lineBreak = m_manager->addFilesInPath({m_wc + QStringLiteral("/line\nbreak")});
    EXPECT_TRUE(lineBreak);
    EXPECT_FALSE(QFileInfo::exists(m_wc + QStringLiteral("/line")));

    // Asks the client directly: it answers with a text that is not empty on failure. The manager's
    // makeError puts a general description in place of an empty text.
    const QString outside =
        m_manager->svnClient()->commit({m_root + QStringLiteral("/nowhere")}, QStringLiteral("m"), true);
    EXPECT_FALSE(outside.isEmpty());
    EXPECT_EQ(MivSvnDataManager::makeError(QString()).localizedDescription(), QStringLiteral("SVN operation failed"));
}

} // namespace
