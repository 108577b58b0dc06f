#include "app/archives/MivArchiveRoot.h"

#include "FileData/Local/LocalTestFolder.h"
#include "app/archives/IMivArchivePasswordDelegate.h"
#include "support/MemoryFileData.h"

#include <gtest/gtest.h>

#include <QFile>

#include <stdexcept>

namespace {

// A root whose archive takes one password.
class PasswordRoot : public MivArchiveRoot
{
public:
    PasswordRoot(const MivFileDataPtr& local, const std::shared_ptr<IMivArchivePasswordDelegate>& delegate)
        : MivArchiveRoot(local, nullptr, delegate)
    {
    }
    // A refusal is reported by throwing. The count goes up before the check, so refused passwords
    // are counted as well.
    void processPassword(const QString& password) override
    {
        ++tries;
        if (password != QLatin1String("right"))
            throw std::runtime_error("wrong password");
    }
    int tries = 0;
};

// Answers its passwords in order, then none.
class ScriptedPasswords : public IMivArchivePasswordDelegate
{
public:
    explicit ScriptedPasswords(QStringList answers)
        : m_answers(std::move(answers))
    {
    }
    // Once the answers run out it returns a null string, which the root takes as no password
    // given. Each question is kept so a test can see what the user would have been told.
    QString password(const Question& question) override
    {
        ++asked;
        questions.append(question);
        return m_answers.isEmpty() ? QString() : m_answers.takeFirst();
    }
    int asked = 0;
    QList<Question> questions;

private:
    QStringList m_answers;
};

// A delegate that holds one fixed password, as a stored one would.
class FixedPassword : public IMivArchivePasswordDelegate
{
public:
    // It never returns null, so the retries can end only by the root's own rules.
    QString password(const Question&) override
    {
        ++asked;
        return QStringLiteral("wrong");
    }
    int asked = 0;
};

class ArchiveRootTest : public localtest::LocalFolderTest
{
protected:
    // The temporary copy of a remote archive, and its root.
    std::shared_ptr<MivArchiveRoot> remoteRoot()
    {
        // The copy gets a folder of its own, so that a test can see the folder go once the copy is
        // deleted.
        makeFolder(path(QStringLiteral("copy")));
        write(path(QStringLiteral("copy/a.arc")), "archive");
        m_remote = mivtest::MemoryFileData::create(QStringLiteral("a.arc"), "archive");
        return MivFileData::makeItem<MivArchiveRoot>(item(path(QStringLiteral("copy/a.arc"))), m_remote, nullptr);
    }
    // Kept by the fixture so tests can compare it with what the root reports.
    std::shared_ptr<mivtest::MemoryFileData> m_remote;
};

// Blocks are counted. Two are set, so close() only marks the root; the first release leaves one
// block and changes nothing, and the second brings the count to zero and performs the close.
TEST_F(ArchiveRootTest, DeferredCloseRunsOnceWhenTheLastOperationEnds)
{
    const auto root = remoteRoot();
    const QString copy = path(QStringLiteral("copy/a.arc"));
    // Operations are shown the remote archive, not the temporary copy.
    EXPECT_EQ(root->operData(), m_remote);

    root->setBlocked(true);
    root->setBlocked(true);
    root->close();
    EXPECT_TRUE(root->shouldClose());
    EXPECT_EQ(root->closeCount(), 0);
    EXPECT_TRUE(QFile::exists(copy)) << "the copy stays under a running operation";

    root->setBlocked(false);
    EXPECT_EQ(root->closeCount(), 0);
    EXPECT_TRUE(QFile::exists(copy));
    root->setBlocked(false);
    EXPECT_EQ(root->closeCount(), 1);
    // The pending mark is cleared by the close itself; if it stayed set, the block and release at
    // the end would close the root a second time.
    EXPECT_FALSE(root->shouldClose());
    EXPECT_FALSE(QFile::exists(copy));
    EXPECT_FALSE(QDir(path(QStringLiteral("copy"))).exists()) << "its emptied temporary folder goes too";

    // A later operation on the root does not close it again.
    root->setBlocked(true);
    root->setBlocked(false);
    EXPECT_EQ(root->closeCount(), 1);
}

// With no separate remote item the archive file belongs to the user, so closing must leave it on
// disk. A root equals the plain item of its archive and any other root on the same path.
TEST_F(ArchiveRootTest, LocalArchiveIsKeptAndRootsCompareAsTheirArchive)
{
    write(path(QStringLiteral("a.arc")), "archive");
    const auto file = item(path(QStringLiteral("a.arc")));
    const auto root = MivFileData::makeItem<MivArchiveRoot>(file, file, nullptr);
    EXPECT_EQ(root->remote(), nullptr) << "the archive item given as both is local";
    root->close();
    EXPECT_EQ(root->closeCount(), 1);
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("a.arc"))));

    const auto other =
        MivFileData::makeItem<MivArchiveRoot>(item(path(QStringLiteral("a.arc")), false), nullptr, nullptr);
    EXPECT_TRUE(root->isEqual(file.get()));
    EXPECT_TRUE(root->isEqual(other.get()));
    // Equal items must hash alike, or a hashed container would hold the root and its file as two
    // different entries.
    EXPECT_EQ(root->hash(), file->hash());
    EXPECT_TRUE(root->folder());
    EXPECT_FALSE(root->writable());
}

TEST_F(ArchiveRootTest, PasswordRetriesEnd)
{
    write(path(QStringLiteral("a.arc")), "archive");
    const auto file = item(path(QStringLiteral("a.arc")));
    {
        const auto root = MivFileData::makeItem<PasswordRoot>(file, nullptr);
        EXPECT_FALSE(root->updatePassword());
        EXPECT_EQ(root->tries, 0) << "no delegate, no password tried";
    }
    {
        // "first" is tried and refused, then "right" is accepted, so two questions are asked in
        // all.
        const auto delegate = std::make_shared<ScriptedPasswords>(QStringList{"first", "right"});
        const auto root = MivFileData::makeItem<PasswordRoot>(file, delegate);
        EXPECT_TRUE(root->updatePassword());
        EXPECT_EQ(root->password(), QStringLiteral("right"));
        // The user is told which archive, and that the first one was wrong.
        ASSERT_EQ(delegate->questions.size(), 2);
        EXPECT_EQ(delegate->questions.at(0).archive, QStringLiteral("a.arc"));
        EXPECT_FALSE(delegate->questions.at(0).refused);
        // Only the second question carries the flag, because a refusal has to come before it.
        EXPECT_TRUE(delegate->questions.at(1).refused);
    }
    {
        // How it ended tells a refused password from none given (the
        // roots hold their delegates weakly: the test keeps them).
        const auto wrongThenNone = std::make_shared<ScriptedPasswords>(QStringList{"wrong"});
        // "wrong" is refused and the next answer is null. The last event decides the outcome, so
        // this is NotGiven and not Refused.
        EXPECT_EQ(MivFileData::makeItem<PasswordRoot>(file, wrongThenNone)->applyPassword(),
                  MivArchiveRoot::PasswordOutcome::NotGiven)
            << "the user gave none after the refusal";
        const auto none = std::make_shared<ScriptedPasswords>(QStringList{});
        EXPECT_EQ(MivFileData::makeItem<PasswordRoot>(file, none)->applyPassword(),
                  MivArchiveRoot::PasswordOutcome::NotGiven);
        EXPECT_EQ(MivFileData::makeItem<PasswordRoot>(file, nullptr)->applyPassword(),
                  MivArchiveRoot::PasswordOutcome::NoDelegate);
        // The delegate keeps answering with a password that was already refused, so here the
        // refusal itself is the outcome.
        const auto fixed = std::make_shared<FixedPassword>();
        EXPECT_EQ(MivFileData::makeItem<PasswordRoot>(file, fixed)->applyPassword(),
                  MivArchiveRoot::PasswordOutcome::Refused);
    }
    {
        // The same refused password again ends the retries.
        const auto delegate = std::make_shared<FixedPassword>();
        const auto root = MivFileData::makeItem<PasswordRoot>(file, delegate);
        EXPECT_FALSE(root->updatePassword());
        // The first "wrong" is tried and refused; the second is recognized as the same and not
        // tried again. That makes two questions but one try.
        EXPECT_EQ(root->tries, 1);
        EXPECT_EQ(delegate->asked, 2);
        // A refused password must not stay behind as the root's password.
        EXPECT_TRUE(root->password().isNull());
    }
    {
        // New answers are tried at most three times in all.
        const auto delegate = std::make_shared<ScriptedPasswords>(QStringList{"a", "b", "c", "d", "right"});
        // "a", "b" and "c" use up the attempts, so "right" is never reached although it would have
        // been accepted.
        const auto root = MivFileData::makeItem<PasswordRoot>(file, delegate);
        EXPECT_FALSE(root->updatePassword());
        EXPECT_EQ(root->tries, MivArchiveRoot::kPasswordAttempts);
    }
}

} // namespace
