#include "VcsTestRepositories.h"

#include "platform/Path.h"
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vcstest {

ToolRun runTool(const QString& program, const QStringList& arguments, const QString& folder)
{
    ToolRun run;
    const QString executable = plat::Process::findExecutable(program);
    if (executable.isEmpty()) {
        run.error = "not found: " + program.toUtf8();
        return run;
    }
    plat::Process process(executable, arguments);
    process.setOutputMode(plat::Process::OutputMode::Separate);
    process.setWorkingDirectory(folder);
    plat::Error error;
    if (!process.start(&error)) {
        run.error = error.localizedDescription().toUtf8();
        return run;
    }
    run.output = process.readAllOutput();
    run.error = process.readAllError();
    process.waitForExit();
    run.exitCode = process.exitStatus();
    return run;
}

void mustRun(const QString& program, const QStringList& arguments, const QString& folder)
{
    const ToolRun run = runTool(program, arguments, folder);
    ASSERT_EQ(run.exitCode, 0) << program.toStdString() << " " << arguments.join(QLatin1Char(' ')).toStdString() << ": "
                               << run.error.constData();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

QString makeSvnRepository(const QString& folder)
{
    const QString repository = folder + QStringLiteral("/repo");
    mustRun(QStringLiteral("svnadmin"), {QStringLiteral("create"), repository});
    // Locks need a user name; file:// takes the one svn is given.
    return plat::Path::toFileUrl(repository);
}

void makeGitRepository(const QString& folder)
{
    QDir().mkpath(folder);
    mustRun(QStringLiteral("git"),
            {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main"), folder});
    mustRun(QStringLiteral("git"),
            {QStringLiteral("config"), QStringLiteral("user.email"), QStringLiteral("t@example.org")}, folder);
    mustRun(QStringLiteral("git"), {QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("Tester")},
            folder);
    mustRun(QStringLiteral("git"),
            {QStringLiteral("config"), QStringLiteral("commit.gpgsign"), QStringLiteral("false")}, folder);
}

} // namespace vcstest
