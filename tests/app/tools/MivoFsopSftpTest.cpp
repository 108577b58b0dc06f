#include "app/tools/FsopRun.h"
#include "platform/Path.h"
#include "support/RandomBytes.h"
#include "support/ScopedTmpfs.h"
#include "support/SshTestServer.h"
#include "support/TestEnvironment.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <iostream>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace {

// The driver with a home and a data folder of its own; input answers its
// questions (always a stdin of its own: a question nobody answers ends).
mivtest::FsopRun fsopSsh(const QString& home, const QStringList& arguments, const QByteArray& input)
{
    return mivtest::fsopWith({QStringLiteral("HOME=") + home,
                              QStringLiteral("XDG_DATA_HOME=") + home + QStringLiteral("/data"),
                              QStringLiteral("XDG_CONFIG_HOME=") + home + QStringLiteral("/config")},
                             arguments, input.isNull() ? QByteArray("") : input);
}

// The throwaway account's password in the keyring: the driver connects
// without asking, shows the served folder and the sizes of the tmpfs it
// lies on, as statvfs (and so df) gives them.
TEST(MivoFsopSftpTest, StatAndDfWithThePasswordInTheKeyring)
{
    QString why;
    const auto account = mivtest::SshTestAccount::acquire(&why);
    if (!account)
        GTEST_SKIP() << why.toStdString();
    QTemporaryDir folder(mivtest::TestEnvironment::root() + QStringLiteral("/fsop-sftp-XXXXXX"));
    const QString home = folder.path() + QStringLiteral("/home");
    QDir().mkpath(home);
    mivtest::SshTestServer::Options options;
    options.passwordAuthentication = true;
    const auto server = mivtest::SshTestServer::start(folder.path() + QStringLiteral("/sshd"), options, &why);
    if (!server)
        GTEST_SKIP() << "no SSH server: " << why.toStdString();
    // The account reaches the served folder through folders anyone may pass.
    QTemporaryDir outside(QStringLiteral("/tmp/mivo-sftp-XXXXXX"));
    ASSERT_TRUE(QFile::setPermissions(outside.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                          | QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup
                                                          | QFile::ExeGroup));
    const QString data = outside.path() + QStringLiteral("/data");
    mivtest::ScopedTmpfs tmpfs(data, QStringLiteral("8M"));
    if (!tmpfs.mounted())
        GTEST_SKIP() << tmpfs.whyNot();

    QUrl address = server->url(account->user());
    address.setPath(data);
    const QString url = address.toString(QUrl::FullyEncoded);
    const mivtest::FsopRun added = fsopSsh(home, {QStringLiteral("keyring"), QStringLiteral("add"), url},
                                           (account->password() + QLatin1Char('\n')).toUtf8());
    ASSERT_EQ(added.status, 0) << added.output.constData();

    // The first connection asks about the host key, and only about that.
    const mivtest::FsopRun stat = fsopSsh(home, {QStringLiteral("stat"), url}, "y\n");
    EXPECT_EQ(stat.status, 0) << stat.output.constData();
    EXPECT_TRUE(stat.output.contains("key fingerprint is ")) << stat.output.constData();
    EXPECT_FALSE(stat.output.contains("password:")) << stat.output.constData();
    const QByteArray shown = stat.output.mid(stat.output.indexOf("exists:"));
    EXPECT_TRUE(shown.startsWith("exists: yes\nkind: folder\nsize: ")) << shown.constData();
    EXPECT_TRUE(shown.contains("\nmode: 1777\nmodified: ")) << shown.constData();
    EXPECT_FALSE(stat.output.contains(account->password().toUtf8()));

    struct statvfs st
    {};
    ASSERT_EQ(::statvfs(plat::Path::toNative(data).constData(), &st), 0);
    const quint64 unit = st.f_frsize;
    const mivtest::FsopRun df = fsopSsh(home, {QStringLiteral("df"), url}, QByteArray());
    EXPECT_EQ(df.status, 0) << df.output.constData();
    EXPECT_EQ(df.output, QStringLiteral("size: %1\nfree: %2\navailable: %3\n")
                             .arg(quint64(st.f_blocks) * unit)
                             .arg(quint64(st.f_bfree) * unit)
                             .arg(quint64(st.f_bavail) * unit)
                             .toUtf8());

    // Passwords are kept per path.
    address.setPath(data + QStringLiteral("/gone"));
    const QString gone = address.toString(QUrl::FullyEncoded);
    const QByteArray password = (account->password() + QLatin1Char('\n')).toUtf8();
    ASSERT_EQ(fsopSsh(home, {QStringLiteral("keyring"), QStringLiteral("add"), gone}, password).status, 0);
    const mivtest::FsopRun missing = fsopSsh(home, {QStringLiteral("stat"), gone}, QByteArray());
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.output, QByteArray("exists: no\n"));
}

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

bool write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Every file under folder by its path below it, with its bytes.
QMap<QString, QByteArray> contentsOf(const QString& folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(path.mid(folder.size() + 1), contentOf(path));
    }
    return files;
}

// What ls -la shows of a folder's entries in the driver's listing form:
// the kind, the size (0 for a folder), the mode with its file-type bits,
// the owner's uid, the modification time in UTC and the name.
QByteArray listingOf(const QString& folder)
{
    QByteArray lines;
    const QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                     QDir::Name);
    for (const QString& name : names) {
        struct stat st
        {};
        if (::lstat(plat::Path::toNative(folder + QLatin1Char('/') + name).constData(), &st) != 0)
            return "(lstat failed)";
        lines += QStringLiteral("%1 %2 %3 (%4) %5 %6\n")
                     .arg(S_ISDIR(st.st_mode) ? QStringLiteral("folder") : QStringLiteral("file"))
                     .arg(S_ISDIR(st.st_mode) ? 0 : qint64(st.st_size))
                     .arg(st.st_mode, 4, 8, QLatin1Char('0'))
                     .arg(st.st_uid)
                     .arg(QDateTime::fromSecsSinceEpoch(st.st_mtime, QTimeZone::utc()).toUTC().toString(Qt::ISODate))
                     .arg(name)
                     .toUtf8();
    }
    return lines;
}

// As root with the fixture's key in the driver's home: ls shows what the
// server's folder holds; copy moves files both ways byte for byte through
// the generic copy, and an overwrite on a full disk fails, exits 1 and
// leaves the old file with no temporary beside it. About three and a half
// seconds in the checking build, none of it waiting: seven runs of the
// driver, each with its own log-in, and a hundred files each way.
TEST(MivoFsopSftpTest, ListsAndCopiesBothWays)
{
    QTemporaryDir folder(mivtest::TestEnvironment::root() + QStringLiteral("/fsop-sftp-XXXXXX"));
    QString why;
    const auto server = mivtest::SshTestServer::start(folder.path() + QStringLiteral("/sshd"), {}, &why);
    if (!server)
        GTEST_SKIP() << "no SSH server: " << why.toStdString();
    const QString home = folder.path() + QStringLiteral("/home");
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/.ssh")));
    ASSERT_TRUE(QFile::copy(server->clientKey(), home + QStringLiteral("/.ssh/id_ed25519")));
    ASSERT_TRUE(QFile::setPermissions(home + QStringLiteral("/.ssh/id_ed25519"),
                                      QFile::ReadOwner | QFile::WriteOwner));
    const QString served = folder.path() + QStringLiteral("/served");
    const QString local = folder.path() + QStringLiteral("/local");
    ASSERT_TRUE(QDir().mkpath(served + QStringLiteral("/sub")) && QDir().mkpath(local));
    const QByteArray random = mivtest::randomBytes(1024 * 1024, 7);
    ASSERT_TRUE(write(served + QStringLiteral("/random"), random));
    ASSERT_TRUE(write(served + QStringLiteral("/.hidden"), "three"));
    ASSERT_EQ(::chmod(plat::Path::toNative(served + QStringLiteral("/.hidden")).constData(), 0640), 0);
    const auto urlOf = [&](const QString& path) {
        QUrl url = server->url(QStringLiteral("root"));
        url.setPath(path);
        return url.toString(QUrl::FullyEncoded);
    };

    // The first connection learns the host key; later ones ask nothing.
    const mivtest::FsopRun trust = fsopSsh(home, {QStringLiteral("stat"), urlOf(served)}, "y\n");
    ASSERT_EQ(trust.status, 0) << trust.output.constData();
    const mivtest::FsopRun ls = fsopSsh(home, {QStringLiteral("ls"), urlOf(served)}, QByteArray());
    EXPECT_EQ(ls.status, 0) << ls.output.constData();
    EXPECT_EQ(ls.output.toStdString(), listingOf(served).toStdString());

    const mivtest::FsopRun down = fsopSsh(
        home, {QStringLiteral("copy"), urlOf(served + QStringLiteral("/random")), local + QStringLiteral("/random")},
        QByteArray());
    EXPECT_EQ(down.status, 0) << down.output.constData();
    EXPECT_EQ(contentOf(local + QStringLiteral("/random")), random);
    const mivtest::FsopRun up = fsopSsh(
        home, {QStringLiteral("copy"), local + QStringLiteral("/random"), urlOf(served + QStringLiteral("/sub/"))},
        QByteArray());
    EXPECT_EQ(up.status, 0) << up.output.constData();
    EXPECT_EQ(contentOf(served + QStringLiteral("/sub/random")), random);

    // A folder of 100 files goes up and comes back whole, each way over one
    // log-in, not one per file.
    const QString many = local + QStringLiteral("/many");
    ASSERT_TRUE(QDir().mkpath(many + QStringLiteral("/inner")));
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(write(many + QStringLiteral("/file-%1").arg(i, 3, 10, QLatin1Char('0')), QByteArray::number(i)));
    ASSERT_TRUE(write(many + QStringLiteral("/inner/deeper"), random.left(70000)));
    const auto logIns = [&] { return server->logText().count(QStringLiteral("Accepted publickey")); };
    const qsizetype before = logIns();
    const mivtest::FsopRun manyUp =
        fsopSsh(home, {QStringLiteral("copy"), many, urlOf(served + QLatin1Char('/'))}, QByteArray());
    EXPECT_EQ(manyUp.status, 0) << manyUp.output.constData();
    EXPECT_EQ(logIns(), before + 1) << server->logText().toStdString();
    EXPECT_EQ(contentsOf(served + QStringLiteral("/many")), contentsOf(many));
    ASSERT_TRUE(QDir().mkpath(local + QStringLiteral("/back")));
    const mivtest::FsopRun manyDown = fsopSsh(
        home, {QStringLiteral("copy"), urlOf(served + QStringLiteral("/many")), local + QStringLiteral("/back")},
        QByteArray());
    EXPECT_EQ(manyDown.status, 0) << manyDown.output.constData();
    EXPECT_EQ(logIns(), before + 2) << server->logText().toStdString();
    EXPECT_EQ(contentsOf(local + QStringLiteral("/back/many")), contentsOf(many));
    EXPECT_EQ(contentsOf(many).size(), 101);

    const QString full = served + QStringLiteral("/full");
    ASSERT_TRUE(QDir().mkpath(full));
    mivtest::ScopedTmpfs tmpfs(full, QStringLiteral("1M"));
    if (!tmpfs.mounted())
        GTEST_SKIP() << tmpfs.whyNot();
    const QByteArray old = mivtest::randomBytes(100 * 1024, 8);
    ASSERT_TRUE(write(full + QStringLiteral("/target"), old));
    ASSERT_TRUE(write(local + QStringLiteral("/big"), mivtest::randomBytes(2 * 1024 * 1024, 9)));
    const mivtest::FsopRun refused = fsopSsh(
        home, {QStringLiteral("copy"), local + QStringLiteral("/big"), urlOf(full + QStringLiteral("/target"))},
        QByteArray());
    EXPECT_EQ(refused.status, 1) << refused.output.constData();
    EXPECT_TRUE(refused.output.contains("error: ")) << refused.output.constData();
    EXPECT_EQ(contentOf(full + QStringLiteral("/target")), old);
    EXPECT_EQ(QDir(full).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("target")});
}

} // namespace
