#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Repositories and working copies the version-control tests make with the
// real tools: svnadmin and svn for Subversion, git for Git (only ever in a
// folder the test made, never where a configuration of someone else's could
// make it run commands).
namespace vcstest {

struct ToolRun
{
    int exitCode = -1;
    QByteArray output;
    QByteArray error;
};

// Runs the program (along PATH) to its end in the folder.
ToolRun runTool(const QString& program, const QStringList& arguments, const QString& folder = QString());
// Runs it and fails the current test when it fails.
void mustRun(const QString& program, const QStringList& arguments, const QString& folder = QString());

void writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);

// A new repository in folder/repo; answers its file:// URL.
QString makeSvnRepository(const QString& folder);
// One revision of a repository made by loadSvnRepository: files it adds or
// changes (folders made as needed), with its author, date and message.
struct DumpRevision
{
    QStringList files;
    QString message;
    QString author = QStringLiteral("tester");
    // The repository's UTC form; the moment of loading when empty.
    QString date{};
};
// A new repository in folder/repo holding the revisions as 1, 2, ... (one
// svnadmin load, fast for thousands); answers its file:// URL.
QString loadSvnRepository(const QString& folder, const QList<DumpRevision>& revisions);

// A new Git repository with an identity of its own, hooks and filters off.
void makeGitRepository(const QString& folder);

} // namespace vcstest
