#include "app/tools/FsopRun.h"
#include "platform/Path.h"
#include "support/ScopedTmpfs.h"
#include "support/SshTestServer.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>
#include <sys/statvfs.h>

namespace {

// The driver with a home and a data folder of its own; input answers its
// questions (always a stdin of its own: a question nobody answers ends).
mivtest::FsopRun fsopSsh(const QString& home, const QStringList& arguments, const QByteArray& input)
{
    return mivtest::fsopWith(
        {QStringLiteral("HOME=") + home, QStringLiteral("XDG_DATA_HOME=") + home + QStringLiteral("/data")}, arguments,
        input.isNull() ? QByteArray("") : input);
}

// The throwaway account's password in the keychain: the driver connects
// without asking, shows the served folder and the sizes of the tmpfs it
// lies on, as statvfs (and so df) gives them.
TEST(MivoFsopSftpTest, StatAndDfWithThePasswordInTheKeychain)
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
    const mivtest::FsopRun added = fsopSsh(home, {QStringLiteral("keychain"), QStringLiteral("add"), url},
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
    ASSERT_EQ(fsopSsh(home, {QStringLiteral("keychain"), QStringLiteral("add"), gone}, password).status, 0);
    const mivtest::FsopRun missing = fsopSsh(home, {QStringLiteral("stat"), gone}, QByteArray());
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.output, QByteArray("exists: no\n"));
}

} // namespace
