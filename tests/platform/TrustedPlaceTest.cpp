#include "platform/TrustedPlace.h"

#include "platform/Path.h"
#include "platform/PosixError.h"
#include "platform/Process.h"
#include "platform/RemoveTree.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

constexpr uid_t kNobody = 65534;

QByteArray native(const QString& path) { return plat::Path::toNative(path); }

// A folder in /tmp that user nobody may enter, so the kernel can be asked
// what nobody may do to what is in it; removed at the end.
class OpenFixture
{
public:
    OpenFixture()
    {
        QByteArray pattern = "/tmp/mivo-trusted.XXXXXX";
        if (::mkdtemp(pattern.data()) && ::chmod(pattern.constData(), 0755) == 0)
            m_top = plat::Path::fromNative(pattern);
    }
    ~OpenFixture()
    {
        if (!m_top.isEmpty())
            plat::removeTree(plat::Path::toNative(m_top));
    }
    OpenFixture(const OpenFixture&) = delete;
    OpenFixture& operator=(const OpenFixture&) = delete;

    const QString& top() const { return m_top; }

private:
    QString m_top;
};

void makeFolder(const QString& path, mode_t mode, uid_t owner, gid_t group)
{
    ASSERT_EQ(::mkdir(native(path).constData(), 0700), 0) << path.toStdString();
    ASSERT_EQ(::chown(native(path).constData(), owner, group), 0);
    ASSERT_EQ(::chmod(native(path).constData(), mode), 0);
}

void makeFile(const QString& path, mode_t mode, uid_t owner, gid_t group)
{
    const int fd = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << path.toStdString();
    ::close(fd);
    ASSERT_EQ(::chown(native(path).constData(), owner, group), 0);
    ASSERT_EQ(::chmod(native(path).constData(), mode), 0);
}

void makeLink(const QString& path, const QString& target, uid_t owner)
{
    ASSERT_EQ(::symlink(native(target).constData(), native(path).constData()), 0) << path.toStdString();
    ASSERT_EQ(::lchown(native(path).constData(), owner, owner), 0);
}

// An access list that lets user nobody read and write the file: the owner,
// group and others as its mode says, nobody by name, and a mask that lets
// the named entries write (so the mode's group bits show "w"). False where
// the file system keeps no access lists.
bool letNobodyWrite(const QString& path)
{
    struct Entry
    {
        quint16 tag;
        quint16 perm;
        quint32 id;
    };
    const Entry entries[] = {{0x01, 6, ~0u}, {0x02, 6, kNobody}, {0x04, 4, ~0u}, {0x10, 6, ~0u}, {0x20, 4, ~0u}};
    QByteArray value(4, '\0');
    const quint32 version = 2;
    std::memcpy(value.data(), &version, 4);
    value.append(reinterpret_cast<const char*>(entries), sizeof entries);
    return ::setxattr(native(path).constData(), "system.posix_acl_access", value.constData(), size_t(value.size()), 0)
           == 0;
}

// What the kernel lets user nobody do: rename any of the entries (each
// put back at once), or open the last for writing. True when anything
// succeeded.
bool kernelLetsNobodyChange(const QStringList& entries)
{
    const QString script = QStringLiteral(
        "for e in \"$@\"; do\n"
        "  if mv -T -- \"$e\" \"$e.moved\" 2>/dev/null; then mv -T -- \"$e.moved\" \"$e\"; echo changed; exit 0; fi\n"
        "done\n"
        "for e in \"$@\"; do last=$e; done\n"
        "if [ -f \"$last\" ] && ( : >> \"$last\" ) 2>/dev/null; then echo changed; fi\n");
    plat::Process process(QStringLiteral("/usr/bin/setpriv"),
                          QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                      QStringLiteral("--clear-groups"), QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                                      script, QStringLiteral("sh")}
                              + entries);
    process.setOutputMode(plat::Process::OutputMode::Combined);
    if (!process.start())
        return false;
    const QByteArray output = process.readAllOutput();
    process.waitForExit();
    return output.contains("changed");
}

// The rule, case by case on real files given to another user, and for each
// case what the kernel lets that user do: the walk trusts a place exactly
// when they can neither replace an entry on the way nor write the file.
TEST(TrustedPlaceTest, APlaceIsTrustedExactlyWhenAnotherUserCanChangeNothingOnTheWay)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving files to another user needs root";
    const OpenFixture fixture;
    ASSERT_FALSE(fixture.top().isEmpty());
    const QString t = fixture.top();

    enum class Verdict { Trusted, RefusedOnTheWay, RefusedAtEnd };
    struct Case
    {
        const char* what;
        // Builds the tree under the folder given.
        std::function<void(const QString&)> build;
        // The path walked, under that folder.
        const char* path;
        // The entries another user might change on the way, under it.
        QStringList way;
        Verdict verdict;
    };
    const auto root = [](const QString& p, mode_t mode) { makeFolder(p, mode, 0, 0); };
    const Case cases[] = {
        {"the user's own folders and file",
         [&](const QString& c) {
             root(c + "/a", 0755);
             makeFile(c + "/a/f", 0644, 0, 0);
         },
         "a/f",
         {"a", "a/f"},
         Verdict::Trusted},
        {"a shared sticky folder holding the user's closed folder",
         [&](const QString& c) {
             root(c + "/tmp", 01777);
             root(c + "/tmp/mine", 0700);
             makeFile(c + "/tmp/mine/f", 0600, 0, 0);
         },
         "tmp/mine/f",
         {"tmp", "tmp/mine", "tmp/mine/f"},
         Verdict::Trusted},
        {"another user's folder in a shared sticky folder",
         [&](const QString& c) {
             root(c + "/tmp", 01777);
             makeFolder(c + "/tmp/theirs", 0755, kNobody, kNobody);
             makeFile(c + "/tmp/theirs/f", 0644, 0, 0);
         },
         "tmp/theirs/f",
         {"tmp", "tmp/theirs", "tmp/theirs/f"},
         Verdict::RefusedOnTheWay},
        {"another user's file in the user's folder",
         [&](const QString& c) {
             root(c + "/a", 0755);
             makeFile(c + "/a/f", 0644, kNobody, kNobody);
         },
         "a/f",
         {"a", "a/f"},
         Verdict::RefusedAtEnd},
        {"a folder every user may write, not sticky",
         [&](const QString& c) {
             root(c + "/open", 0777);
             makeFile(c + "/open/f", 0644, 0, 0);
         },
         "open/f",
         {"open", "open/f"},
         Verdict::RefusedOnTheWay},
        {"a file every user may write",
         [&](const QString& c) {
             root(c + "/a", 0755);
             makeFile(c + "/a/f", 0666, 0, 0);
         },
         "a/f",
         {"a", "a/f"},
         Verdict::RefusedAtEnd},
        {"a file its group may write, the group holding no one else",
         [&](const QString& c) {
             root(c + "/a", 0755);
             makeFile(c + "/a/f", 0664, 0, 0);
         },
         "a/f",
         {"a", "a/f"},
         Verdict::Trusted},
        {"a folder another user's group may write",
         [&](const QString& c) {
             makeFolder(c + "/g", 0775, 0, kNobody);
             makeFile(c + "/g/f", 0644, 0, 0);
         },
         "g/f",
         {"g", "g/f"},
         Verdict::RefusedOnTheWay},
        {"the user's link in a shared sticky folder",
         [&](const QString& c) {
             root(c + "/tmp", 01777);
             root(c + "/a", 0755);
             makeFile(c + "/a/f", 0644, 0, 0);
             makeLink(c + "/tmp/link", c + "/a", 0);
         },
         "tmp/link/f",
         {"tmp", "tmp/link", "a", "a/f"},
         Verdict::Trusted},
        {"another user's link in a shared sticky folder",
         [&](const QString& c) {
             root(c + "/tmp", 01777);
             root(c + "/a", 0755);
             makeFile(c + "/a/f", 0644, 0, 0);
             makeLink(c + "/tmp/link", c + "/a", kNobody);
         },
         "tmp/link/f",
         {"tmp", "tmp/link", "a", "a/f"},
         Verdict::RefusedOnTheWay},
        {"another user's link to the file in a shared sticky folder",
         [&](const QString& c) {
             root(c + "/tmp", 01777);
             root(c + "/a", 0755);
             makeFile(c + "/a/f", 0644, 0, 0);
             makeLink(c + "/tmp/f", c + "/a/f", kNobody);
         },
         "tmp/f",
         {"tmp", "tmp/f"},
         Verdict::RefusedAtEnd},
        {"a link in another user's folder, theirs",
         [&](const QString& c) {
             root(c + "/a", 0755);
             makeFile(c + "/a/f", 0644, 0, 0);
             makeFolder(c + "/theirs", 0755, kNobody, kNobody);
             makeLink(c + "/theirs/link", c + "/a", kNobody);
         },
         "theirs/link/f",
         {"theirs", "theirs/link", "a", "a/f"},
         Verdict::RefusedOnTheWay},
    };
    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = t + QStringLiteral("/case") + QString::number(++made);
        makeFolder(folder, 0755, 0, 0);
        c.build(folder);
        if (::testing::Test::HasFatalFailure())
            return;
        const QString path = folder + u'/' + QLatin1String(c.path);
        const plat::TrustedPlace::Walk walk = plat::TrustedPlace::walk(path);
        EXPECT_EQ(walk.isTrusted(), c.verdict == Verdict::Trusted) << walk.whyNot.toStdString();
        EXPECT_EQ(walk.refusedAtEnd, c.verdict == Verdict::RefusedAtEnd) << walk.whyNot.toStdString();
        if (c.verdict == Verdict::Trusted) {
            EXPECT_TRUE(walk.exists);
            EXPECT_EQ(walk.place, plat::Path::realPath(path)) << "where the kernel resolves it";
        } else {
            EXPECT_FALSE(walk.whyNot.isEmpty());
        }

        QStringList way;
        for (const QString& entry : c.way)
            way.append(folder + u'/' + entry);
        EXPECT_EQ(kernelLetsNobodyChange(way), c.verdict != Verdict::Trusted) << "what the kernel lets another user do";
    }

    // An access list that names another user: the group bits are its mask,
    // which lets them write.
    const QString listed = t + QStringLiteral("/listed");
    makeFolder(listed, 0755, 0, 0);
    makeFile(listed + QStringLiteral("/f"), 0644, 0, 0);
    if (letNobodyWrite(listed + QStringLiteral("/f"))) {
        SCOPED_TRACE("an access list naming another user");
        const plat::TrustedPlace::Walk walk = plat::TrustedPlace::walk(listed + QStringLiteral("/f"));
        EXPECT_FALSE(walk.isTrusted());
        EXPECT_TRUE(walk.refusedAtEnd);
        EXPECT_TRUE(kernelLetsNobodyChange({listed, listed + QStringLiteral("/f")}));
    }
}

// What needs no other user: where links lead, what is missing, loops.
TEST(TrustedPlaceTest, LinksMissingEntriesAndLoopsWalkAsTheKernelResolvesThem)
{
    QTemporaryDir dir;
    const QString t = QDir(dir.path()).canonicalPath();
    ASSERT_TRUE(QDir().mkpath(t + QStringLiteral("/a/sub")));
    ASSERT_EQ(::symlink("a/sub", native(t + QStringLiteral("/rel")).constData()), 0);
    ASSERT_EQ(::symlink(native(t + QStringLiteral("/nowhere/x")).constData(),
                        native(t + QStringLiteral("/dangling")).constData()),
              0);
    ASSERT_EQ(::symlink("loop", native(t + QStringLiteral("/loop")).constData()), 0);

    // A relative link, and ".." after it, taken from where the link led.
    auto walk = plat::TrustedPlace::walk(t + QStringLiteral("/rel/../sub/./"));
    EXPECT_TRUE(walk.isTrusted()) << walk.whyNot.toStdString();
    EXPECT_EQ(walk.place, t + QStringLiteral("/a/sub"));
    EXPECT_TRUE(walk.exists);

    // Missing entries end the walk and keep their names.
    walk = plat::TrustedPlace::walk(t + QStringLiteral("/rel/new/settings.plist"));
    EXPECT_TRUE(walk.isTrusted());
    EXPECT_FALSE(walk.exists);
    EXPECT_EQ(walk.place, t + QStringLiteral("/a/sub/new/settings.plist"));
    walk = plat::TrustedPlace::walk(t + QStringLiteral("/dangling"));
    EXPECT_TRUE(walk.isTrusted());
    EXPECT_EQ(walk.place, t + QStringLiteral("/nowhere/x")) << "where the link's target would be";

    walk = plat::TrustedPlace::walk(t + QStringLiteral("/loop/f"));
    EXPECT_TRUE(walk.tooManyLinks());
    EXPECT_FALSE(walk.isTrusted());

    // A folder made for the program is closed to others, and made only
    // where the way is trusted.
    plat::Error error;
    ASSERT_TRUE(plat::TrustedPlace::makeFolder(t + QStringLiteral("/rel/made/deeper"), &error))
        << error.description().toStdString();
    struct stat made
    {};
    ASSERT_EQ(::stat(native(t + QStringLiteral("/a/sub/made/deeper")).constData(), &made), 0);
    EXPECT_EQ(made.st_mode & 07777, 0700u);
    ASSERT_EQ(::chmod(native(t + QStringLiteral("/a")).constData(), 0777), 0);
    EXPECT_FALSE(plat::TrustedPlace::makeFolder(t + QStringLiteral("/a/other"), &error));
    EXPECT_TRUE(error.is(plat::kFileErrorDomain, plat::fileerr::FileWriteNoPermissionError))
        << error.description().toStdString();
    EXPECT_TRUE(error.description().contains(t + QStringLiteral("/a"))) << error.description().toStdString();
    EXPECT_FALSE(QFileInfo::exists(t + QStringLiteral("/a/other"))) << "nothing made there";
}

} // namespace
