/*
 * Builds a small real tree in a temporary folder, runs mode, owner and date changes on it, and
 * reads the outcome back with lstat instead of asking the classes under test. The tree has a
 * selection, sel, beside a folder named outside, with two links leading from the first to the
 * second, so a change that follows a link shows up as a changed entry in outside. Tests that need
 * several rounds call makeTree again, which moves m_base and with it the paths that path(),
 * native(), entry() and mode() resolve. The walk's two callbacks, one asked whether to stop and
 * one told of the entry about to be handled, also let a test alter the tree or cancel at a chosen
 * moment.
 */
#include "FileData/Local/MivLocalAttributes.h"

#include "FileData/Local/MivLocalFileData.h"
#include "platform/Path.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using Scope = MivLocalAttributes::Scope;

// sel/{a.txt, .hidden, sub/{b.txt, .deep}, file-link -> ../outside/target.txt,
// folder-link -> ../outside}, outside/{target.txt, inner/}; every entry 0600
// (folders 0700) before a test changes them.
class LocalAttributes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        makeTree("tree");
    }

    // A fresh tree in a folder of its own, which path() then uses.
    void makeTree(const char* name)
    {
        // Set before the first native() call below, since native() builds its paths from m_base.
        m_base = m_dir.path() + QLatin1Char('/') + QString::fromUtf8(name);
        // A name used twice in one test fails here with EEXIST, so callers that loop number their
        // trees.
        ASSERT_EQ(::mkdir(plat::Path::toNative(m_base).constData(), 0700), 0);
        // Parents stand before their children in the list, because mkdir makes one level at a
        // time.
        for (const char* folder : {"sel", "sel/sub", "outside", "outside/inner"})
            ASSERT_EQ(::mkdir(native(folder).constData(), 0700), 0);
        for (const char* file : {"sel/a.txt", "sel/.hidden", "sel/sub/b.txt", "sel/sub/.deep", "outside/target.txt"}) {
            const int fd = ::open(native(file).constData(), O_CREAT | O_WRONLY, 0600);
            ASSERT_GE(fd, 0);
            ::close(fd);
        }
        // A relative link text is resolved from the folder holding the link, so ../outside seen
        // from sel is the sibling folder.
        ASSERT_EQ(::symlink("../outside/target.txt", native("sel/file-link").constData()), 0);
        ASSERT_EQ(::symlink("../outside", native("sel/folder-link").constData()), 0);
        // Whatever the umask made of them.
        for (const char* folder : {"sel", "sel/sub", "outside", "outside/inner"})
            ASSERT_EQ(::chmod(native(folder).constData(), 0700), 0);
        // The links are left out on purpose: chmod follows a link and would act on its target.
        for (const char* file : {"sel/a.txt", "sel/.hidden", "sel/sub/b.txt", "sel/sub/.deep", "outside/target.txt"})
            ASSERT_EQ(::chmod(native(file).constData(), 0600), 0);
    }

    QString path(const char* relative) const { return m_base + QLatin1Char('/') + QString::fromUtf8(relative); }
    QByteArray native(const char* relative) const { return plat::Path::toNative(path(relative)); }

    struct stat entry(const char* relative) const
    {
        struct stat info
        {};
        // lstat describes a link itself, not what it leads to. When it fails the test is marked as
        // failed but goes on, with a zeroed structure and therefore mode 0.
        EXPECT_EQ(::lstat(native(relative).constData(), &info), 0) << relative;
        return info;
    }
    // The mask drops the file type but keeps setuid, setgid and sticky beside the nine permission
    // bits, so 04755 can be compared whole.
    int mode(const char* relative) const { return int(entry(relative).st_mode & 07777); }

    // The entries whose mode is no longer what SetUp gave them.
    QStringList changedModes() const
    {
        QStringList changed;
        // These values must match the modes makeTree sets. The two links are not listed, as Linux
        // keeps no settable mode for a link.
        const std::pair<const char*, int> entries[] = {
            {"sel", 0700},         {"sel/sub", 0700},       {"sel/a.txt", 0600},
            {"sel/.hidden", 0600}, {"sel/sub/b.txt", 0600}, {"sel/sub/.deep", 0600},
            {"outside", 0700},     {"outside/inner", 0700}, {"outside/target.txt", 0600},
        };
        for (const auto& [name, before] : entries) {
            if (mode(name) != before)
                changed.append(QString::fromUtf8(name));
        }
        return changed;
    }

    QTemporaryDir m_dir;
    QString m_base;
};

TEST_F(LocalAttributes, ScopesChooseWhatChangesAndNoLinkLeadsOut)
{
    struct Case
    {
        Scope scope;
        QStringList changed;
    };
    const Case cases[] = {
        {Scope::Items, {"sel"}},
        {Scope::Files, {"sel/a.txt", "sel/.hidden", "sel/sub/b.txt", "sel/sub/.deep"}},
        {Scope::Folders, {"sel", "sel/sub"}},
        {Scope::Everything, {"sel", "sel/sub", "sel/a.txt", "sel/.hidden", "sel/sub/b.txt", "sel/sub/.deep"}},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.scope));
        makeTree(QByteArray("scope-").append(QByteArray::number(++round)).constData());
        MivLocalAttributes::Change change;
        // 0755 differs from both starting modes, 0600 and 0700, so a touched file and a touched
        // folder both show up in changedModes().
        change.mode = 0755;
        QStringList visited;
        const MivLocalAttributes::WalkFailure failure =
            MivLocalAttributes::walk(path("sel"), c.scope, change, {}, [&](const QString& at) { visited.append(at); });
        EXPECT_EQ(failure.error, 0) << failure.path.toStdString();
        QStringList changed = changedModes();
        QStringList expected = c.changed;
        // Sorting both lists makes the comparison one of sets, free of the order in the tables.
        changed.sort();
        expected.sort();
        EXPECT_EQ(changed, expected);
        // The links were looked at (changed as files are) but never entered.
        EXPECT_EQ(visited.contains(path("sel/file-link")), c.scope != Scope::Items);
        EXPECT_FALSE(visited.contains(path("sel/folder-link/target.txt")));
    }
}

TEST_F(LocalAttributes, SpecialBitsAndAnEmptyModeKeepTheirMeaning)
{
    MivLocalAttributes::Change special;
    // The leading 4 is the setuid bit, which has to arrive together with the nine permission bits.
    special.mode = 04755;
    EXPECT_EQ(MivLocalAttributes::change(path("sel/a.txt"), special), 0);
    EXPECT_EQ(mode("sel/a.txt"), 04755);
    // A value without any of the nine bits leaves the mode as it is.
    MivLocalAttributes::Change none;
    none.mode = 0;
    // Leaving the mode alone counts as success, so the result is 0 and the 04755 from the step
    // before is still there.
    EXPECT_EQ(MivLocalAttributes::change(path("sel/a.txt"), none), 0);
    EXPECT_EQ(mode("sel/a.txt"), 04755);
    // The result is the errno value itself, not -1.
    EXPECT_EQ(MivLocalAttributes::change(path("sel/missing"), special), ENOENT);
}

TEST_F(LocalAttributes, ALinkChangesItselfNeverItsTarget)
{
    // Through the item interface, as the dialogs change one item.
    const auto link = MivLocalFileData::createWithPath<MivLocalFileData>(path("sel/file-link"));
    // Noted before the link is changed, so a date that went through to the target would be seen
    // below.
    const qint64 targetTime = entry("outside/target.txt").st_mtim.tv_sec;
    plat::Error error;
    // The two empty titles ask for no change of owner or group. The call has to succeed although
    // the link has no mode to change.
    EXPECT_TRUE(link->updatePosix(0777, QString(), QString(), &error)) << error.description().toStdString();
    EXPECT_EQ(mode("outside/target.txt"), 0600) << "the target's mode is untouched";
    ASSERT_TRUE(link->applyModDate(QDateTime::fromSecsSinceEpoch(1000000000), &error));
    EXPECT_EQ(entry("sel/file-link").st_mtim.tv_sec, 1000000000) << "the link's own date";
    EXPECT_EQ(entry("outside/target.txt").st_mtim.tv_sec, targetTime);
    // The mode and date checks above have run by now; what follows is skipped for an ordinary
    // user, who may not hand files to another account.
    if (::getuid() != 0)
        GTEST_SKIP() << "giving a file away needs root";
    const auto folderLink = MivLocalFileData::createWithPath<MivLocalFileData>(path("sel/folder-link"));
    EXPECT_TRUE(folderLink->updatePosix(std::nullopt, QStringLiteral("nobody (65534): nobody"),
                                        QStringLiteral("nogroup (65534): nogroup"), &error))
        << error.description().toStdString();
    EXPECT_EQ(entry("sel/folder-link").st_uid, 65534u);
    EXPECT_EQ(entry("sel/folder-link").st_gid, 65534u);
    EXPECT_EQ(entry("outside").st_uid, ::getuid()) << "the folder it leads to keeps its owner";
}

TEST_F(LocalAttributes, AFolderSwappedForALinkMidWalkLeadsNowhere)
{
    struct Case
    {
        const char* what;
        // Heard just before the walk looks at this entry.
        const char* when;
    };
    const Case cases[] = {
        {"before the folder is looked at", "sel/sub"},
        {"after it was listed", "sel/sub/b.txt"},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        makeTree(QByteArray("swap-").append(QByteArray::number(++round)).constData());
        bool swapped = false;
        const auto swap = [&](const QString& at) {
            // The rename must happen once: after it sel/sub is a link, and a second pass would
            // move that link away.
            if (swapped || at != path(c.when))
                return;
            swapped = true;
            // A rename keeps the folder's inode, so a descriptor already open on sel/sub goes on
            // leading to the moved folder.
            ASSERT_EQ(::rename(native("sel/sub").constData(), native("sel/sub-moved").constData()), 0);
            ASSERT_EQ(::symlink("../outside", native("sel/sub").constData()), 0);
            // The link leads to a folder with entries of the same names.
            for (const char* name : {"outside/b.txt", "outside/.deep"}) {
                const int fd = ::open(native(name).constData(), O_CREAT | O_WRONLY, 0600);
                ::close(fd);
                ::chmod(native(name).constData(), 0600);
            }
        };
        MivLocalAttributes::Change change;
        change.mode = 0777;
        // The result is not checked, because the swap may well make the walk report a failure;
        // what counts is which entries were changed.
        MivLocalAttributes::walk(path("sel"), Scope::Everything, change, {}, swap);
        EXPECT_TRUE(swapped);
        for (const char* name : {"outside", "outside/target.txt", "outside/inner", "outside/b.txt", "outside/.deep"})
            EXPECT_NE(mode(name), 0777) << name << " is outside the selection";
        // In the first case the walk finds a link where sel/sub was and never reaches the moved
        // b.txt, which stays 0600. In the second the folder was already listed, so b.txt becomes
        // 0777 at its new place. The comparison with a QByteArray compares text, not pointers.
        EXPECT_EQ(mode("sel/sub-moved/b.txt"), c.when == QByteArray("sel/sub") ? 0600 : 0777)
            << "a folder listed before the swap is changed where it went";
    }
}

TEST_F(LocalAttributes, CancelStopsBeforeTheNextEntry)
{
    MivLocalAttributes::Change change;
    change.mode = 0777;
    // Only entries a mode changes are counted: a link keeps none, and the
    // folders list their entries in no set order (a tmpfs lists the newest
    // first, and so a link before any file).
    int looked = 0;
    // With a limit of two, the first two entries that are not links are reported and changed; the
    // next question whether to stop is answered with yes, and the walk ends with ECANCELED.
    const MivLocalAttributes::WalkFailure failure = MivLocalAttributes::walk(
        path("sel"), Scope::Everything, change, [&] { return looked >= 2; },
        [&](const QString& at) {
            if (!QFileInfo(at).isSymLink())
                ++looked;
        });
    EXPECT_EQ(failure.error, ECANCELED);
    EXPECT_EQ(looked, 2);
    // Two and not one: the entry that brings the count to two is still changed, since the walk
    // asks before it reports an entry, not between the report and the change.
    EXPECT_EQ(changedModes().size(), 2);
}

} // namespace
