/*
 * Runs single steps of the file-operation engine on symbolic links inside a local test folder and
 * checks what is on disk afterwards. One table crosses copy, move and trash with four kinds of
 * link target. Each row builds its own source and destination folders, notes the link's text and
 * inode and the names in the trash, runs one step through optest::runStep, and compares the state
 * after it with those notes. The fixture silences the error presenter, so an unexpected error
 * shows in the step delegate's count.
 */
#include "FileData/Local/LocalTestFolder.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivFileDataManager.h"
#include "OperationTestSupport.h"
#include "app/operations/MivFileOperationData.h"
#include "platform/Path.h"
#include "platform/Trash.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using localtest::LocalFolderTest;

// The text of a link, or "<none>" where no link is.
QByteArray linkText(const QString& path)
{
    // readlink adds no terminator and cuts a longer text without an error. The count it returns
    // sets the length of the result, and one byte is held back, so at most 4095 bytes are read.
    char buffer[4096] = {};
    const ssize_t n = ::readlink(plat::Path::toNative(path).constData(), buffer, sizeof buffer - 1);
    return n < 0 ? QByteArray("<none>") : QByteArray(buffer, n);
}

class LinkSourceStepTest : public LocalFolderTest
{
protected:
    void SetUp() override
    {
        LocalFolderTest::SetUp();
        MivFileDataManager::registerHooks();
        MivErrorPresenter::setPresentationHandler([](const plat::Error&) {});
    }
    void TearDown() override
    {
        MivErrorPresenter::setPresentationHandler({});
        LocalFolderTest::TearDown();
    }
};

// The step works on a link itself. Copied or moved, a link stays a link
// under its own name with its text unchanged (moved within the volume, it
// is the same link, renamed); trashed, the link goes to the trash. What a
// link leads to is never copied, moved or trashed in its place.
TEST_F(LinkSourceStepTest, ALinkIsCopiedMovedAndTrashedAsALink)
{
    // Dangling names an entry that does not exist. Looping is a pair of links that lead to each
    // other, so a step that followed one of them could not resolve it.
    enum class Target { File, Folder, Dangling, Looping };
    struct Case
    {
        const char* what;
        int kind;
        Target target;
    };
    const Case cases[] = {
        {"copy, link to a file", MivFileOperationData::kCopy, Target::File},
        {"copy, link to a folder", MivFileOperationData::kCopy, Target::Folder},
        {"copy, dangling link", MivFileOperationData::kCopy, Target::Dangling},
        {"copy, looping link", MivFileOperationData::kCopy, Target::Looping},
        {"move, link to a file", MivFileOperationData::kMove, Target::File},
        {"move, link to a folder", MivFileOperationData::kMove, Target::Folder},
        {"move, dangling link", MivFileOperationData::kMove, Target::Dangling},
        {"move, looping link", MivFileOperationData::kMove, Target::Looping},
        {"trash, link to a file", MivFileOperationData::kMoveToTrash, Target::File},
        {"trash, link to a folder", MivFileOperationData::kMoveToTrash, Target::Folder},
        {"trash, dangling link", MivFileOperationData::kMoveToTrash, Target::Dangling},
        {"trash, looping link", MivFileOperationData::kMoveToTrash, Target::Looping},
    };
    const QString trashFiles = plat::Trash::homeTrashFolder() + QStringLiteral("/files");
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString base = path(QStringLiteral("case-%1").arg(index++));
        const QString src = base + QStringLiteral("/src");
        const QString dst = base + QStringLiteral("/dst");
        makeFolder(src);
        makeFolder(dst);
        write(src + QStringLiteral("/target.txt"), "the target");
        makeFolder(src + QStringLiteral("/target-folder"));
        write(src + QStringLiteral("/target-folder/inside"), "inside");
        const QString link = src + QStringLiteral("/the-link");
        // The link texts are relative and resolve from the folder the link lies in: a copy in dst
        // would look for dst/target.txt, which is not there. That is why the checks compare link
        // texts and do not follow the copied link.
        switch (c.target) {
        case Target::File:
            this->link(QStringLiteral("target.txt"), link);
            break;
        case Target::Folder:
            this->link(QStringLiteral("target-folder"), link);
            break;
        case Target::Dangling:
            this->link(QStringLiteral("nowhere"), link);
            break;
        case Target::Looping:
            this->link(QStringLiteral("other-loop"), link);
            this->link(QStringLiteral("the-link"), src + QStringLiteral("/other-loop"));
            break;
        }
        // Text and inode are taken before the step, because a move or a trashing takes this link
        // away. lstat is needed: stat would fail on the dangling and looping links and give the
        // target's inode for the others.
        const QByteArray text = linkText(link);
        struct stat before
        {};
        ASSERT_EQ(::lstat(plat::Path::toNative(link).constData(), &before), 0);
        // The trash is shared by all rows, so what earlier rows left there has to be subtracted
        // later. QDir::System is in the filter because QDir leaves out links with a missing target
        // without it.
        const QStringList trashedBefore =
            QDir(trashFiles).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);

        const auto delegate = std::make_shared<optest::StepDelegate>();
        const auto record = MivFileOperationData::create(delegate);
        delegate->record = record;
        record->setOperation(c.kind);
        record->setSource({item(link)});
        record->setCurrentSourceIndex(0);
        if (c.kind != MivFileOperationData::kMoveToTrash)
            record->setDest(item(dst));
        record->setOption(MivFileOperationData::kOptionAsk);
        ASSERT_TRUE(optest::runStep(record, delegate));
        EXPECT_EQ(delegate->errors.load(), 0) << delegate->lastErrorCode.load();

        // What the link leads to stays where it was, as it was.
        EXPECT_EQ(linkText(src + QStringLiteral("/target.txt")), "<none>");
        // The check before this one only says that target.txt has not become a link; this one says
        // that it still exists.
        EXPECT_TRUE(QFile::exists(src + QStringLiteral("/target.txt")));
        EXPECT_TRUE(QFile::exists(src + QStringLiteral("/target-folder/inside")));
        // Nothing arrives under the target's name.
        EXPECT_FALSE(QFileInfo::exists(dst + QStringLiteral("/target.txt")));
        EXPECT_FALSE(QFileInfo::exists(dst + QStringLiteral("/target-folder")));

        const bool copy = c.kind == MivFileOperationData::kCopy;
        EXPECT_EQ(linkText(link), copy ? text : QByteArray("<none>"));
        if (c.kind == MivFileOperationData::kMoveToTrash) {
            EXPECT_TRUE(QDir(dst).isEmpty());
            QStringList added = QDir(trashFiles).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
            // Each trash row puts a link called "the-link" into the same folder, so the name it
            // gets there is not assumed: whatever was not listed before the step must be exactly
            // one entry, and that one is read.
            for (const QString& name : trashedBefore)
                added.removeOne(name);
            ASSERT_EQ(added.size(), 1);
            EXPECT_EQ(linkText(trashFiles + QLatin1Char('/') + added.first()), text);
            continue;
        }
        const QString made = dst + QStringLiteral("/the-link");
        EXPECT_EQ(linkText(made), text) << "a link, under its own name";
        struct stat after
        {};
        ASSERT_EQ(::lstat(plat::Path::toNative(made).constData(), &after), 0);
        // src and dst share a volume, so a move is a rename and keeps the inode, while a copy
        // exists beside its source and needs an inode of its own.
        EXPECT_EQ(after.st_ino == before.st_ino, !copy);
        EXPECT_EQ(QDir(dst).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("the-link")});
    }
}

} // namespace
