#include "app/tools/FsopRun.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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

} // namespace
