#include "app/tools/FsopRun.h"
#include "support/RerunAsNobody.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using mivtest::fsop;
using mivtest::FsopRun;

QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// `run move s/a.txt s` moves a file into the folder it lies in: nothing
// changes, the tool says so once and fails; a copy there still makes a
// renamed copy.
TEST(MivoFsopRunTest, AMoveIntoTheFolderTheFileLiesInChangesNothingAndSaysSo)
{
    QTemporaryDir folder(mivtest::TestEnvironment::root() + QStringLiteral("/fsop-run-XXXXXX"));
    ASSERT_TRUE(folder.isValid());
    const QString data = folder.filePath(QStringLiteral("data"));
    const QString s = folder.filePath(QStringLiteral("s"));
    ASSERT_TRUE(QDir().mkpath(s));
    QFile file(s + QStringLiteral("/a.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write("alpha"), 5);
    file.close();
    const auto names = [&] { return QDir(s).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden); };

    const FsopRun moved = fsop(data, {QStringLiteral("run"), QStringLiteral("move"), s + QStringLiteral("/a.txt"), s});
    EXPECT_EQ(moved.status, 1) << moved.output.constData();
    EXPECT_EQ(moved.output.count("error: "), 1) << moved.output.constData();
    EXPECT_TRUE(moved.output.contains(
        QStringLiteral("error: \u201Ca.txt\u201D is already in \u201Cs\u201D: moving it there changes nothing.")
            .toUtf8()))
        << moved.output.constData();
    EXPECT_EQ(names(), QStringList{QStringLiteral("a.txt")});
    EXPECT_EQ(contentsOf(s + QStringLiteral("/a.txt")), QByteArray("alpha"));

    const FsopRun copied = fsop(data, {QStringLiteral("run"), QStringLiteral("copy"), s + QStringLiteral("/a.txt"), s});
    EXPECT_EQ(copied.status, 0) << copied.output.constData();
    EXPECT_EQ(names(), (QStringList{QStringLiteral("a-cpy.txt"), QStringLiteral("a.txt")}));
    EXPECT_EQ(contentsOf(s + QStringLiteral("/a-cpy.txt")), QByteArray("alpha"));
}

// `run copy` of two folders, one holding a file the user may not read: the
// file is told and left out, the rest of its folder is copied, and the tool
// says that folder is not done rather than "done" (a failure reported as
// success); the other folder is done.
TEST(MivoFsopRunTest, ACopyLeavingOutAnUnreadableFileSaysItsFolderIsNotDone)
{
    if (::getuid() == 0) {
        // Root reads anything: the case runs as nobody.
        const mivtest::RerunResult rerun =
            mivtest::rerunAsNobody(mivtest::currentTestName(), {mivtest::fsopExecutable()});
        EXPECT_TRUE(rerun.passed()) << rerun.output.toStdString();
        return;
    }
    QTemporaryDir folder(mivtest::TestEnvironment::root() + QStringLiteral("/fsop-run-XXXXXX"));
    ASSERT_TRUE(folder.isValid());
    const QString data = folder.filePath(QStringLiteral("data"));
    const QString s = folder.filePath(QStringLiteral("s"));
    const QString t = folder.filePath(QStringLiteral("t"));
    for (const QString& made : {s + QStringLiteral("/one"), s + QStringLiteral("/two"), t})
        ASSERT_TRUE(QDir().mkpath(made));
    for (const char* name : {"one/a.txt", "two/a.txt", "two/secret.txt", "two/z.txt"}) {
        QFile file(s + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(name), qint64(qstrlen(name)));
    }
    ASSERT_TRUE(QFile::setPermissions(s + QStringLiteral("/two/secret.txt"), QFileDevice::Permissions()));

    const FsopRun copied = fsop(data, {QStringLiteral("run"), QStringLiteral("copy"), s + QStringLiteral("/one"),
                                       s + QStringLiteral("/two"), t});
    EXPECT_EQ(copied.status, 1) << copied.output.constData();
    const QStringList lines = QString::fromUtf8(copied.output).split(QLatin1Char('\n'));
    EXPECT_TRUE(lines.contains(QStringLiteral("done: %1/one").arg(s))) << copied.output.constData();
    EXPECT_TRUE(lines.contains(QStringLiteral("not done: %1/two").arg(s))) << copied.output.constData();
    EXPECT_FALSE(lines.contains(QStringLiteral("done: %1/two").arg(s))) << copied.output.constData();
    EXPECT_TRUE(copied.output.contains("secret.txt")) << copied.output.constData();
    EXPECT_EQ(contentsOf(t + QStringLiteral("/one/a.txt")), QByteArray("one/a.txt"));
    EXPECT_EQ(contentsOf(t + QStringLiteral("/two/a.txt")), QByteArray("two/a.txt"));
    EXPECT_EQ(contentsOf(t + QStringLiteral("/two/z.txt")), QByteArray("two/z.txt"));
    EXPECT_FALSE(QFile::exists(t + QStringLiteral("/two/secret.txt")));
}

} // namespace
