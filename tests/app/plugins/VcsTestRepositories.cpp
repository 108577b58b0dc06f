/*
 * Builds throwaway Subversion and Git repositories by running the real command-line tools. Callers
 * go through mustRun, which turns a non-zero exit of runTool into a test failure, and the
 * repository makers are built on it. For a Subversion history the code composes a whole dump
 * stream in memory, writes it beside the repository and loads it in one run, so the byte counts in
 * the stream must match the text exactly. Nothing here removes what it made; the folder belongs to
 * the caller.
 */
#include "VcsTestRepositories.h"

#include "platform/Path.h"
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace vcstest {

// A program that isn't found or won't start leaves exitCode at its initial -1 with the reason in
// error, so callers can test the exit code alone.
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
    // Both streams are read before the wait, because a child blocked on a full pipe nobody reads
    // would not exit.
    run.output = process.readAllOutput();
    run.error = process.readAllError();
    process.waitForExit();
    run.exitCode = process.exitStatus();
    return run;
}

// ASSERT_EQ leaves just this function when it fails: the test is marked failed, but the caller
// runs on unless it checks for a fatal failure itself.
void mustRun(const QString& program, const QStringList& arguments, const QString& folder)
{
    const ToolRun run = runTool(program, arguments, folder);
    ASSERT_EQ(run.exitCode, 0) << program.toStdString() << " " << arguments.join(QLatin1Char(' ')).toStdString() << ": "
                               << run.error.constData();
}

// Missing parent folders are made first, and earlier content is dropped. The bytes are flushed
// when the QFile closes at the end of the scope.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

// A file that can't be opened and an empty file give the same empty array.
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

namespace {

// Lengths count bytes, so text must be UTF-8 before it comes here. The pair svn:author and tester
// becomes "K 10", the key, "V 6", the value; an empty list gives the bare end marker of 10 bytes.
QByteArray dumpProperties(const QList<std::pair<QByteArray, QByteArray>>& properties)
{
    QByteArray block;
    for (const auto& [key, value] : properties) {
        block += "K " + QByteArray::number(key.size()) + '\n' + key + '\n';
        block += "V " + QByteArray::number(value.size()) + '\n' + value + '\n';
    }
    return block + "PROPS-END\n";
}

} // namespace

QString loadSvnRepository(const QString& folder, const QList<DumpRevision>& revisions)
{
    const QString url = makeSvnRepository(folder);
    QByteArray dump = "SVN-fs-dump-format-version: 2\n\n";
    // Folders and files added so far, over all revisions: adding a path a second time would make
    // the load fail.
    QSet<QString> present;
    const QByteArray noProperties = dumpProperties({});
    for (int i = 0; i < revisions.size(); ++i) {
        const DumpRevision& revision = revisions.at(i);
        // Subversion dates carry microseconds, so the milliseconds are padded with three zeros.
        const QByteArray date =
            revision.date.isEmpty()
                ? QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz000Z")).toUtf8()
                : revision.date.toUtf8();
        const QByteArray properties = dumpProperties(
            {{"svn:author", revision.author.toUtf8()}, {"svn:date", date}, {"svn:log", revision.message.toUtf8()}});
        // Numbering starts at 1 because svnadmin create has already made revision 0.
        dump += "Revision-number: " + QByteArray::number(i + 1) + '\n';
        dump += "Prop-content-length: " + QByteArray::number(properties.size()) + '\n';
        dump += "Content-length: " + QByteArray::number(properties.size()) + "\n\n" + properties + '\n';
        for (const QString& file : revision.files) {
            const QStringList parts = file.split(QLatin1Char('/'), Qt::SkipEmptyParts);
            QString folderPath;
            // Stops before the last part, the file name: a/b/c.txt yields a, then a/b, parents
            // ahead of children as the load needs them.
            for (int part = 0; part + 1 < parts.size(); ++part) {
                folderPath += (folderPath.isEmpty() ? QString() : QStringLiteral("/")) + parts.at(part);
                if (present.contains(folderPath))
                    continue;
                present.insert(folderPath);
                dump += "Node-path: " + folderPath.toUtf8() + "\nNode-kind: dir\nNode-action: add\n";
                dump += "Prop-content-length: " + QByteArray::number(noProperties.size()) + '\n';
                dump += "Content-length: " + QByteArray::number(noProperties.size()) + "\n\n" + noProperties + '\n';
            }
            // The text names its revision, so a file changed later gets different content.
            const QByteArray text = "r" + QByteArray::number(i + 1) + '\n';
            const bool added = !present.contains(file);
            present.insert(file);
            dump += "Node-path: " + parts.join(QLatin1Char('/')).toUtf8() + "\nNode-kind: file\n";
            if (added) {
                dump += "Node-action: add\nProp-content-length: " + QByteArray::number(noProperties.size()) + '\n';
                dump += "Text-content-length: " + QByteArray::number(text.size()) + '\n';
                // The total covers properties and text: in revision 1 that is 10 + 3 = 13 bytes.
                dump += "Content-length: " + QByteArray::number(noProperties.size() + text.size()) + "\n\n"
                        + noProperties + text + "\n\n";
            } else {
                dump += "Node-action: change\nText-content-length: " + QByteArray::number(text.size()) + '\n';
                dump += "Content-length: " + QByteArray::number(text.size()) + "\n\n" + text + "\n\n";
            }
        }
    }
    const QString dumpFile = folder + QStringLiteral("/repo.dump");
    writeFile(dumpFile, dump);
    mustRun(QStringLiteral("svnadmin"), {QStringLiteral("load"), QStringLiteral("-q"), QStringLiteral("--file"),
                                         dumpFile, folder + QStringLiteral("/repo")});
    return url;
}

// The settings go into the new repository's own configuration, so init must come first. Naming the
// branch main and turning signing off keep the user's global settings from changing the outcome.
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
