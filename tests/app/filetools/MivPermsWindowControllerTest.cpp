/*
 * Tests the permissions dialog and the job that applies what it asks for. The dialog only fills in
 * a request from its boxes, octal field and account lists; a test hands that request to a job and
 * reads the modes back from disk. Boxes, digits and the posix value are views of one number, and
 * an owner or group that was not picked stays out of the request. What a process may change
 * depends on its user, so two tests take another path depending on whether they run as root. The
 * last test sends the same request over SFTP.
 */
#include "app/filetools/MivPermsWindowController.h"
#include "app/filetools/MivPermsApplyWindowController.h"

#include "FileData/Local/MivLocalFileData.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/NetFileData/MivSshFileData.h"
#include "FileData/NetFileData/SftpTestSupport.h"
#include "FileData/RootFileData/MivNetworkRootData.h"
#include "app/controls/MivNumericTextField.h"
#include "platform/Path.h"
#include "support/MemoryFileData.h"
#include "support/PresentedErrors.h"
#include "support/RerunAsNobody.h"
#include "support/WaitUntil.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

MivFileDataPtr local(const QString& path) { return MivLocalFileData::createWithPath<MivLocalFileData>(path); }

// A local file whose owner list takes the system's accounts too, as the
// administrator's does: a fresh machine has one login account (root), and
// picking another owner needs a second entry.
class EveryAccountFileData : public MivLocalFileData
{
public:
    using MivLocalFileData::MivLocalFileData;
    // The caller's flag is ignored: however the dialog asks, the base class is asked with true.
    std::optional<QStringList> availableUsers(bool) const override { return MivLocalFileData::availableUsers(true); }
};

// lstat reports on a link itself, not on its target. 07777 keeps the setuid, setgid and sticky
// bits beside the nine permission bits, and -1 means the path could not be read.
int modeOf(const QString& path)
{
    struct stat info
    {};
    return ::lstat(plat::Path::toNative(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

void makeFile(const QString& path, int mode)
{
    // The umask cuts the mode given to open(): with 022, 0775 would arrive as 0755. The chmod
    // below is not cut, so the file ends up with exactly the mode asked for.
    const int fd = ::open(plat::Path::toNative(path).constData(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ASSERT_EQ(::chmod(plat::Path::toNative(path).constData(), mode_t(mode)), 0);
}

// The nine boxes as octal digits, for comparing.
int boxes(const MivPermsWindowController& dialog)
{
    int value = 0;
    // Box 0 is owner read, 0400, and each further box is one bit lower: box 2 is 0100, box 4 is
    // 0020 and box 8 is 0001. Mode 0640 is boxes 0, 1 and 3.
    for (int i = 0; i < 9; ++i)
        value |= dialog.box(i)->isChecked() ? (0400 >> i) : 0;
    return value;
}

// Runs the job over the request on the shared queue and waits for its end.
plat::Error apply(const MivPermsRequest& request)
{
    std::unique_ptr<MivPermsApplyWindowController, MivProcessWindowController::Deleter> job(
        new MivPermsApplyWindowController(request));
    bool ended = false;
    job->start([&ended](int) { ended = true; });
    EXPECT_TRUE(mivtest::waitUntil([&] { return ended; }));
    return job->failure();
}

class PermsDialog : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path(const QString& name) const { return m_dir.path() + QLatin1Char('/') + name; }
    QTemporaryDir m_dir;
};

TEST_F(PermsDialog, BoxesAndOctalDigitsStayInStep)
{
    makeFile(path(QStringLiteral("a")), 0640);
    MivPermsWindowController dialog({local(path(QStringLiteral("a")))});
    dialog.window();
    EXPECT_EQ(dialog.octalText()->text(), QStringLiteral("640"));
    EXPECT_EQ(boxes(dialog), 0640);

    // Typing 7, 5, 5 from the start of the field.
    dialog.octalText()->setFocus();
    dialog.octalText()->setCursorPosition(0);
    // Typed digits replace those in place rather than pushing them along, so three keys turn 640
    // into 755 and the field stays three digits long.
    QTest::keyClicks(dialog.octalText(), QStringLiteral("755"));
    EXPECT_EQ(dialog.octalText()->text(), QStringLiteral("755"));
    EXPECT_EQ(boxes(dialog), 0755);
    EXPECT_EQ(dialog.posix(), 0755u);

    // 8 and 9 are no octal digits: refused, the value stays.
    dialog.octalText()->setCursorPosition(0);
    QTest::keyClicks(dialog.octalText(), QStringLiteral("8"));
    QTest::keyClicks(dialog.octalText(), QStringLiteral("9"));
    EXPECT_EQ(dialog.octalText()->text(), QStringLiteral("755"));
    EXPECT_EQ(dialog.posix(), 0755u);
    int cursor = 0;
    EXPECT_FALSE(dialog.octalText()->acceptedText(QStringLiteral("758"), &cursor));

    // Cleared, the field shows 000 and every box is off.
    dialog.octalText()->clear();
    EXPECT_EQ(dialog.octalText()->text(), QStringLiteral("000"));
    EXPECT_EQ(boxes(dialog), 0);

    dialog.box(2)->click();
    EXPECT_EQ(dialog.octalText()->text(), QStringLiteral("100"));
    EXPECT_EQ(dialog.posix(), 0100u);
}

TEST_F(PermsDialog, DigitsTypedOnOpeningGoInFromTheStart)
{
    makeFile(path(QStringLiteral("a")), 0644);
    MivPermsWindowController dialog({local(path(QStringLiteral("a")))});
    int result = 0;
    dialog.showModalAsync(nullptr, [&result](int response) { result = response; });
    ASSERT_TRUE(mivtest::waitUntil([&] { return dialog.window()->isVisible() && dialog.octalText()->hasFocus(); }));
    // Handles what the focus change may have left in the queue, so that nothing from it falls
    // between the keys.
    QCoreApplication::processEvents();
    QTest::keyClicks(dialog.octalText(), QStringLiteral("755"));
    EXPECT_EQ(dialog.octalText()->text(), QStringLiteral("755"));
    dialog.cancelAction();
    ASSERT_TRUE(mivtest::waitUntil([&] { return result != 0; }));
    EXPECT_EQ(modeOf(path(QStringLiteral("a"))), 0644) << "Cancel applies nothing";
}

TEST_F(PermsDialog, SpecialBitsStayUntilABitIsEdited)
{
    makeFile(path(QStringLiteral("tool")), 04755);
    const auto item = local(path(QStringLiteral("tool")));
    {
        MivPermsWindowController dialog({item});
        dialog.window();
        EXPECT_EQ(dialog.request().posix, 04755u) << "no edit: the whole value";
        EXPECT_TRUE(apply(dialog.request()).isNull());
        EXPECT_EQ(modeOf(path(QStringLiteral("tool"))), 04755);
    }
    MivPermsWindowController dialog({item});
    dialog.window();
    dialog.box(4)->click(); // group write
    // 0755 with group write, 0020, is 0775. After an edit the value carries the nine bits alone,
    // so the setuid bit, 04000, is gone.
    EXPECT_EQ(dialog.request().posix, 0775u);
    EXPECT_TRUE(apply(dialog.request()).isNull());
    EXPECT_EQ(modeOf(path(QStringLiteral("tool"))), 0775);
}

TEST(PermsAccounts, AnOwnerIsMatchedByItsWholeName)
{
    const QStringList titles = {QStringLiteral("bobby (1001): Bobby"), QStringLiteral("bob (1002): Bob"),
                                QStringLiteral("alice (1003): alice (admin)")};
    struct Case
    {
        const char* name;
        int index;
    };
    // bob is also the start of the first title, yet must give 1, and bo gives -1. A name with an
    // id has to match in both parts, so bob (7) finds nothing. The brackets in alice's full name
    // must not disturb the match, and an empty name matches nobody.
    const Case cases[] = {{"bob", 1},      {"bobby", 0},        {"alice", 2}, {"bo", -1},   {"bob (1002)", 1},
                          {"bob (7)", -1}, {"bobby (1001)", 0}, {"", -1},     {"carol", -1}};
    for (const Case& c : cases)
        EXPECT_EQ(MivPermsWindowController::indexOfAccount(titles, QString::fromUtf8(c.name)), c.index) << c.name;
}

TEST_F(PermsDialog, OwnerAndGroupApplyOnlyWhenPicked)
{
    makeFile(path(QStringLiteral("a")), 0644);
    MivPermsWindowController dialog({MivLocalFileData::createWithPath<EveryAccountFileData>(path(QStringLiteral("a")))});
    dialog.window();
    ASSERT_FALSE(dialog.userSelect()->isHidden());
    const QString owner = dialog.data()->owner();
    EXPECT_TRUE(dialog.userSelect()->currentText().startsWith(owner)) << owner.toStdString();
    EXPECT_TRUE(dialog.request().userTitle.isNull()) << "shown, not picked: left as it is";
    EXPECT_TRUE(dialog.request().groupTitle.isNull());

    // Another entry picked is applied.
    const int other = dialog.userSelect()->currentIndex() == 0 ? 1 : 0;
    // With a single entry the current index is 0 and other is 1, an entry that does not exist, so
    // the count is checked before it is selected.
    ASSERT_GT(dialog.userSelect()->count(), 1);
    dialog.userSelect()->setCurrentIndex(other);
    EXPECT_EQ(dialog.request().userTitle, dialog.userSelect()->itemText(other));
}

TEST_F(PermsDialog, AnOwnerOutsideTheListStays)
{
    // A file owned by an id no account has.
    makeFile(path(QStringLiteral("orphan")), 0644);
    if (::getuid() != 0)
        GTEST_SKIP() << "giving a file away needs root";
    ASSERT_EQ(::chown(plat::Path::toNative(path(QStringLiteral("orphan"))).constData(), 54321, 54321), 0);
    const auto item = local(path(QStringLiteral("orphan")));
    MivPermsWindowController dialog({item});
    dialog.window();
    EXPECT_EQ(dialog.userSelect()->currentIndex(), 0);
    EXPECT_FALSE(dialog.userSelect()->currentText().contains(QLatin1String(" (0)"))) << "not the first account";
    EXPECT_TRUE(dialog.request().userTitle.isNull());
    // Other execute turns 0644 into 0645. A real change of mode shows that the run did its work
    // while both ids stayed.
    dialog.box(8)->click();
    EXPECT_TRUE(apply(dialog.request()).isNull());
    struct stat info
    {};
    ASSERT_EQ(::stat(plat::Path::toNative(path(QStringLiteral("orphan"))).constData(), &info), 0);
    EXPECT_EQ(info.st_uid, 54321u);
    EXPECT_EQ(info.st_gid, 54321u);
    EXPECT_EQ(info.st_mode & 0777, 0645u);
}

TEST_F(PermsDialog, ItemsThatCannotChangeDisableEveryControl)
{
    const auto entry = mivtest::MemoryFileData::create(QStringLiteral("entry.txt"));
    MivPermsWindowController dialog({entry});
    dialog.window();
    for (int i = 0; i < 9; ++i)
        EXPECT_FALSE(dialog.box(i)->isEnabled());
    EXPECT_FALSE(dialog.octalText()->isEnabled());
    EXPECT_FALSE(dialog.applyButton()->isEnabled());
    EXPECT_FALSE(dialog.updateButton()->isEnabled());
    EXPECT_TRUE(dialog.userSelect()->isHidden());
}

TEST_F(PermsDialog, OptionsOverATreeWithHiddenFilesAndALinkOut)
{
    struct Case
    {
        int option;
        // The paths expected to end at 0751, in the order of the check loop below, because the
        // lists are compared in order.
        QStringList changed;
    };
    // Option 0 changes only the chosen item, 1 the files below it, 2 the folders including the
    // chosen one, 3 both. Hidden files count as files, and no option touches the link's target.
    const Case cases[] = {
        {0, {"top"}},
        {1, {"top/.hidden", "top/sub/f"}},
        {2, {"top", "top/sub"}},
        {3, {"top", "top/.hidden", "top/sub", "top/sub/f"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        const QString base = path(QStringLiteral("option-%1").arg(c.option));
        ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("/top/sub")));
        ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("/outside")));
        // mkpath leaves the mode to the umask; with 026 a new folder would already be 0751 and
        // pass for changed. 0700 rules that out.
        for (const char* folder : {"top", "top/sub", "outside"})
            ::chmod(plat::Path::toNative(base + QLatin1Char('/') + QLatin1String(folder)).constData(), 0700);
        makeFile(base + QStringLiteral("/top/.hidden"), 0600);
        makeFile(base + QStringLiteral("/top/sub/f"), 0600);
        makeFile(base + QStringLiteral("/outside/target"), 0600);
        // The relative target is resolved from top, so it leads to outside/target. A run that
        // followed the link would show up there.
        ASSERT_EQ(::symlink("../outside/target", plat::Path::toNative(base + QStringLiteral("/top/link")).constData()),
                  0);

        MivPermsWindowController dialog({local(base + QStringLiteral("/top"))});
        dialog.window();
        dialog.setApplyOption(c.option);
        // The 7 keeps read, write and search for the owner, so a changed folder can still be
        // entered by the run and by modeOf().
        dialog.octalText()->setText(QStringLiteral("751"));
        EXPECT_TRUE(apply(dialog.request()).isNull());
        QStringList changed;
        for (const char* name : {"top", "top/.hidden", "top/sub", "top/sub/f", "outside", "outside/target"}) {
            // A path that cannot be read gives -1, which masks to 0777, not 0751, and so is not
            // taken as changed.
            if ((modeOf(base + QLatin1Char('/') + QLatin1String(name)) & 0777) == 0751)
                changed.append(QString::fromLatin1(name));
        }
        EXPECT_EQ(changed, c.changed);
    }
}

// Root may change anything, so the refused case runs again as nobody.
TEST_F(PermsDialog, TheFirstFailureStopsTheRest)
{
    if (::getuid() == 0) {
        // The name has to match this test's own, since it selects what runs again. In that second
        // run getuid() is not 0, so the code below is reached.
        const mivtest::RerunResult rerun =
            mivtest::rerunAsNobody(QStringLiteral("PermsDialog.TheFirstFailureStopsTheRest"));
        EXPECT_TRUE(rerun.passed()) << rerun.output.toStdString();
        return;
    }
    // Between two files of this user, one of root's, given the mode it has.
    const QString foreign = QStringLiteral("/etc/passwd");
    // Should the change go through after all, 0644 over 0644 leaves the file as it was; with
    // another mode the test would alter a system file.
    if (modeOf(foreign) != 0644)
        GTEST_SKIP() << "this test needs /etc/passwd at 0644";
    makeFile(path(QStringLiteral("first")), 0600);
    makeFile(path(QStringLiteral("last")), 0600);
    mivtest::PresentedErrors presented;
    MivPermsRequest request;
    request.items = {local(path(QStringLiteral("first"))), local(foreign), local(path(QStringLiteral("last")))};
    request.posix = 0644;
    const plat::Error failure = apply(request);
    EXPECT_FALSE(failure.isNull());
    // Items are taken in the order of the list and nothing is rolled back: the first keeps its new
    // mode after the second fails.
    EXPECT_EQ(modeOf(path(QStringLiteral("first"))), 0644);
    EXPECT_EQ(modeOf(path(QStringLiteral("last"))), 0600) << "not reached";
    EXPECT_EQ(presented.count(), 1);
}

TEST_F(PermsDialog, CancelBeforeTheNextItem)
{
    makeFile(path(QStringLiteral("a")), 0600);
    MivPermsRequest request;
    request.items = {local(path(QStringLiteral("a")))};
    request.posix = 0644;
    std::unique_ptr<MivPermsApplyWindowController, MivProcessWindowController::Deleter> job(
        new MivPermsApplyWindowController(request));
    // Cancelled first, then run by a direct process() call instead of start(), so no queue or
    // timing decides whether the item is reached before the cancel.
    job->abortModal();
    job->process();
    EXPECT_TRUE(job->cancelled());
    EXPECT_EQ(modeOf(path(QStringLiteral("a"))), 0600);
}

// An SFTP folder on sshd changes through its own interface.
class PermsOverSftp : public sftptest::SftpServerTest
{};

TEST_F(PermsOverSftp, AFolderAndWhatIsInIt)
{
    ASSERT_TRUE(QDir().mkpath(served(QStringLiteral("dir/sub"))));
    // The served() paths are local, so files are made and modes read back directly, while the
    // dialog and the job go through the connection.
    makeFile(served(QStringLiteral("dir/f")), 0600);
    makeFile(served(QStringLiteral("dir/sub/.g")), 0600);
    QUrl url = rootUrl(served(QStringLiteral("dir")));
    const auto folder = std::dynamic_pointer_cast<MivSshFileData>(MivFileDataManager::remoteFileDataForURL(url, false));
    ASSERT_TRUE(folder);
    // The client key has to be in the descriptor before connect() is called below.
    folder->setDescriptor(
        std::make_shared<MivConnectionDescriptor>(QVariantMap{{QStringLiteral("keys_path"), server().clientKey()}}));
    folder->openRootForOwner(MivNetworkRootData::sharedInstance());
    plat::Error error;
    ASSERT_EQ(folder->connect(false, &error), 0) << error.description().toStdString();
    folder->refresh();

    MivPermsWindowController dialog({folder});
    dialog.window();
    EXPECT_TRUE(dialog.updateButton()->isEnabled());
    EXPECT_TRUE(dialog.userSelect()->isHidden()) << "no owner lists over SFTP";
    dialog.setApplyOption(1);
    dialog.octalText()->setText(QStringLiteral("640"));
    EXPECT_TRUE(apply(dialog.request()).isNull());
    EXPECT_EQ(modeOf(served(QStringLiteral("dir/f"))), 0640);
    EXPECT_EQ(modeOf(served(QStringLiteral("dir/sub/.g"))), 0640);
    // 640 on a folder would take away the search bit, and an ordinary user could no longer reach
    // what is in it.
    EXPECT_NE(modeOf(served(QStringLiteral("dir"))), 0640) << "option 1 leaves folders";
}

} // namespace
