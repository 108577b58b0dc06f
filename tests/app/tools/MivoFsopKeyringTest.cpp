#include "app/tools/FsopRun.h"
#include "platform/Path.h"
#include "platform/Process.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using mivtest::fsop;
using mivtest::FsopRun;

mode_t modeOf(const QString& path)
{
    struct stat status
    {};
    return plat::Path::lstat(path, &status) == 0 ? (status.st_mode & 07777) : 0;
}

TEST(MivoFsopKeyringTest, StoresFindsAndNeverShowsThePassword)
{
    QTemporaryDir data(mivtest::TestEnvironment::root() + QStringLiteral("/fsop-keyring-XXXXXX"));
    const QString store = data.path() + QStringLiteral("/mivo-keyring");

    const FsopRun added =
        fsop(data.path(),
             {QStringLiteral("keyring"), QStringLiteral("add"), QStringLiteral("ftp://tester@127.0.0.1:2121/pub")},
             "pw-Zq9\n");
    EXPECT_EQ(added.status, 0) << added.output.constData();
    EXPECT_EQ(added.output.trimmed(), "added");

    const FsopRun found = fsop(data.path(), {QStringLiteral("keyring"), QStringLiteral("has"),
                                             QStringLiteral("ftp://tester@127.0.0.1:2121/pub/")});
    EXPECT_EQ(found.status, 0);
    EXPECT_EQ(found.output.trimmed(), "found");
    const FsopRun missing = fsop(
        data.path(), {QStringLiteral("keyring"), QStringLiteral("has"), QStringLiteral("ftp://tester@127.0.0.1/pub")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.output.trimmed(), "missing");

    EXPECT_EQ(modeOf(store), 0700u);
    QDirIterator files(store, QDir::Files | QDir::Hidden | QDir::System);
    int count = 0;
    while (files.hasNext()) {
        const QString file = files.next();
        EXPECT_EQ(modeOf(file), 0600u) << file.toStdString();
        QFile bytes(file);
        ASSERT_TRUE(bytes.open(QIODevice::ReadOnly));
        EXPECT_FALSE(bytes.readAll().contains("pw-Zq9")) << file.toStdString();
        ++count;
    }
    EXPECT_GE(count, 2);

    const FsopRun record =
        fsop(data.path(), {QStringLiteral("service"), QStringLiteral("ftp://tester:pw-Zq9@127.0.0.1:2121/pub")});
    EXPECT_EQ(record.status, 0) << record.output.constData();
    EXPECT_TRUE(record.output.contains("url: ftp://tester@127.0.0.1:2121/pub")) << record.output.constData();
    EXPECT_TRUE(record.output.contains("<string>ftp://tester@127.0.0.1:2121/pub</string>"))
        << record.output.constData();
    EXPECT_FALSE(record.output.contains("pw-Zq9")) << record.output.constData();

    // No password on stdin stores nothing.
    const FsopRun empty = fsop(
        data.path(), {QStringLiteral("keyring"), QStringLiteral("add"), QStringLiteral("ftp://other@127.0.0.1/")}, "");
    EXPECT_EQ(empty.status, 1);
}

} // namespace
