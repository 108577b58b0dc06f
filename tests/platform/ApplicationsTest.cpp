/*
 * Checks how desktop entries become running programs, from the text of an Exec line up to starting
 * an application through GIO. The first test passes entry text straight to commandLines, so
 * quoting and field codes are checked without starting a process. The launch tests write real
 * entries and scripts into a temporary folder and read back what the started program recorded. The
 * last test registers entries for a made-up content type, lists them, and opens a document with
 * one of them. Failures are checked by error domain and code where the code matters to callers.
 */
#include "platform/Applications.h"

#include "platform/Path.h"
#include "platform/Process.h"
#include "support/DesktopApplications.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <thread>

namespace {

using namespace std::chrono_literals;
using plat::Applications;

// Writes text over whatever the file held, so one path can serve several cases in turn, and
// returns the path so that a call can stand inside an expression. The execute bits are added to
// the permissions the file already has.
QString writeFile(const QString& path, const QByteArray& text, bool executable = false)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
    return path;
}

// A file that cannot be opened reads as empty, so output that was not written shows up as a failed
// comparison in the caller.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Keeps the order of the list, so comparing the result also checks which application comes first.
QStringList ids(const QList<Applications::Info>& apps)
{
    QStringList result;
    for (const Applications::Info& app : apps)
        result << app.id;
    return result;
}

TEST(ApplicationsTest, ExecLinesFollowQuotingAndFieldCodes)
{
    // One Exec value, the files to open, and the expected command lines: each inner list is one
    // process, program first. With files a and b, %F gives one line holding both, while %f gives
    // two lines with one file each.
    struct Case
    {
        const char* exec;
        QStringList files;
        QList<QStringList> lines;
    };
    const QString path = QStringLiteral("/apps/viewer.desktop");
    const Case cases[] = {
        // Quoting, after the file format's escapes.
        {"prog a  b", {}, {{"prog", "a", "b"}}},
        {"\"/opt/My App/run\" --x", {}, {{"/opt/My App/run", "--x"}}},
        {"sh -c \"echo \\\\\"hi\\\\\" \\\\$HOME\"", {}, {{"sh", "-c", "echo \"hi\" $HOME"}}},
        {"prog \"\" end", {}, {{"prog", "", "end"}}},
        {"prog a\\\\ b", {}, {{"prog", "a b"}}},
        // Field codes; parameters are never split or expanded again.
        {"view %F", {"a", "b c"}, {{"view", "a", "b c"}}},
        {"view %U", {}, {{"view"}}},
        {"view %f", {"a", "b"}, {{"view", "a"}, {"view", "b"}}},
        {"view %u --end", {"x %F"}, {{"view", "x %F", "--end"}}},
        {"view %f", {}, {{"view"}}},
        {"view --file=%f", {}, {{"view", "--file="}}},
        {"view %f %F", {"a", "b"}, {{"view", "a", "a", "b"}}},
        {"view %i %c %k", {}, {{"view", "--icon", "viewer-icon", "My Viewer", path}}},
        {"view 100%% %%f", {}, {{"view", "100%", "%f"}}},
        {"view %d %D %n %N %v %m %z -x", {"a"}, {{"view", "-x"}}},
        {"view --name=%c", {}, {{"view", "--name=My Viewer"}}},
    };
    for (const Case& c : cases) {
        QList<QStringList> lines;
        plat::Error error;
        // The entry is given as text; the path beside it is what %k must expand to.
        ASSERT_TRUE(Applications::commandLines("[Desktop Entry]\nName=My Viewer\nIcon=viewer-icon\nExec=" +
                                                   QByteArray(c.exec) + "\n",
                                               path, c.files, &lines, &error))
            << c.exec << " " << error.description().toStdString();
        EXPECT_EQ(lines, c.lines) << c.exec;
    }

    // Without an icon, %i leaves nothing behind.
    QList<QStringList> lines;
    ASSERT_TRUE(Applications::commandLines("[Desktop Entry]\nExec=view %i -x\n", path, {}, &lines, nullptr));
    EXPECT_EQ(lines, QList<QStringList>{QStringList({"view", "-x"})});

    // Entries that yield no command: an open quote, an empty or blank Exec, a lone %f without
    // files, no Exec key, the wrong group, no group at all, and bytes that are not UTF-8. All of
    // them must report the same code.
    for (const char* bad : {"[Desktop Entry]\nExec=prog \"open\n", "[Desktop Entry]\nExec=\n",
                            "[Desktop Entry]\nExec=   \n", "[Desktop Entry]\nExec=%f\n", "[Desktop Entry]\nName=x\n",
                            "[Other]\nExec=x\n", "just text\n", "[Desktop Entry]\nExec=\xff\xfe\n"}) {
        plat::Error error;
        EXPECT_FALSE(Applications::commandLines(bad, path, {}, &lines, &error)) << bad;
        EXPECT_TRUE(error.is(plat::kFileErrorDomain, 259)) << bad << " " << error.description().toStdString();
    }
}

TEST(ApplicationsTest, LaunchRunsTheExecLineInItsFolder)
{
    QTemporaryDir folder;
    // The script records its working folder, then each argument in brackets, so an argument with a
    // space can be told from two arguments: [one two] is one.
    const QString script = writeFile(folder.filePath(QStringLiteral("tool.sh")),
                                     "#!/bin/sh\n{ pwd; for a in \"$@\"; do echo \"[$a]\"; done; } > \"$OUT\"\n", true);
    // The entry starts env, which hands OUT to the script, and Path sets the folder that pwd
    // prints.
    const QString entryPath = writeFile(folder.filePath(QStringLiteral("tool.desktop")),
                                        "[Desktop Entry]\nType=Application\nName=Tool\n"
                                        "Exec=env OUT=" + folder.filePath(QStringLiteral("out.txt")).toUtf8() + " \"" +
                                            script.toUtf8() + "\" --first %F\n"
                                        "Path=" + folder.path().toUtf8() + "\n");
    plat::Error error;
    const auto processes = Applications::launch(entryPath, {QStringLiteral("one two"), QStringLiteral("three")}, &error);
    ASSERT_EQ(processes.size(), 1u) << error.description().toStdString();
    // The bare name env in Exec has been resolved to a full path.
    EXPECT_EQ(processes[0]->program(), QStringLiteral("/usr/bin/env"));
    // The output is complete only once the process has exited, so the wait must come before the
    // read.
    ASSERT_TRUE(processes[0]->waitForExit(plat::WaitClock::now() + 60s));
    EXPECT_EQ(processes[0]->exitStatus(), 0);
    const QList<QByteArray> lines = readFile(folder.filePath(QStringLiteral("out.txt"))).split('\n');
    // Four lines that each end in a newline split into five pieces, the last one empty; the check
    // guards the indexing below.
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[0], folder.path().toUtf8());
    EXPECT_EQ(lines[1], "[--first]");
    EXPECT_EQ(lines[2], "[one two]");
    EXPECT_EQ(lines[3], "[three]");
}

TEST(ApplicationsTest, LaunchFailures)
{
    QTemporaryDir folder;
    plat::Error error;
    EXPECT_TRUE(Applications::launch(folder.filePath(QStringLiteral("none.desktop")), {}, &error).empty());
    EXPECT_TRUE(error.is(plat::kFileErrorDomain, 260));

    struct Case
    {
        const char* text;
        const char* domain;
        int code;
    };
    // Entries that describe no runnable application give 259, and a program that cannot be found
    // gives ENOENT. In the TryExec case the Exec program itself is an ordinary one, so the failure
    // has to come from TryExec.
    const Case cases[] = {
        {"just text\n", plat::kFileErrorDomain, 259},
        {"[Desktop Entry]\nType=Link\nURL=https://example.org\n", plat::kFileErrorDomain, 259},
        {"[Desktop Entry]\nExec=no-such-program-here --x\n", plat::kPosixErrorDomain, ENOENT},
        {"[Desktop Entry]\nTryExec=no-such-program-here\nExec=true\n", plat::kPosixErrorDomain, ENOENT},
        {"[Desktop Entry]\nName=No command\n", plat::kFileErrorDomain, 259},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so that a code left by the one before cannot satisfy the check.
        error = plat::Error();
        const QString path = writeFile(folder.filePath(QStringLiteral("case.desktop")), c.text);
        EXPECT_TRUE(Applications::launch(path, {}, &error).empty()) << c.text;
        EXPECT_TRUE(error.is(c.domain, c.code)) << c.text << " " << error.description().toStdString();
    }
}

// The suffix is matched with its case, and needs both its dot and a name in front of it.
TEST(ApplicationsTest, RecognisesDesktopEntryPaths)
{
    EXPECT_TRUE(Applications::isDesktopEntryPath(QStringLiteral("/usr/share/applications/a.desktop")));
    EXPECT_FALSE(Applications::isDesktopEntryPath(QStringLiteral("/usr/share/applications/a.Desktop")));
    EXPECT_FALSE(Applications::isDesktopEntryPath(QStringLiteral("/tmp/.desktop")));
    EXPECT_FALSE(Applications::isDesktopEntryPath(QStringLiteral("/usr/bin/desktop")));
}

// GIO lists the applications of a type from the entries the test wrote,
// the user's own folder first, and leaves out one it cannot run.
TEST(ApplicationsTest, ListsAndOpensWithTheApplicationsOfAType)
{
    if (mivtest::DesktopApplications::ranAlone())
        return;
    mivtest::DesktopApplications desktop;
    QTemporaryDir folder;
    const QString record = folder.filePath(QStringLiteral("opened.txt"));
    // The script writes to a .part file and renames it when done, so the record exists only with
    // its full content. The wait below relies on this, as it looks only for the file's existence.
    const QString script = writeFile(folder.filePath(QStringLiteral("viewer.sh")),
                                     "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"" + record.toUtf8() +
                                         ".part\" && mv \"" + record.toUtf8() + ".part\" \"" + record.toUtf8() + "\"\n",
                                     true);
    const QString type = QStringLiteral("application/x-mivo-test");
    const QString viewer = desktop.add(QStringLiteral("mivo-viewer.desktop"),
                                       "Type=Application\nName=Mivo Viewer\nName[de]=Mivo Betrachter\nIcon=viewer-icon\n"
                                       "Exec=\"" + script.toUtf8() + "\" --view %F\n",
                                       {type});
    // This entry and the link after it claim the same type but must be missing from the list: one
    // names a program that does not exist, the other is not an application.
    desktop.add(QStringLiteral("mivo-broken.desktop"), "Type=Application\nName=Broken\nExec=no-such-program-mivo %f\n",
                {type});
    desktop.add(QStringLiteral("mivo-link.desktop"), "Type=Link\nName=Link\nURL=https://example.org\n", {type});
    // Added last, yet expected first in the list below.
    desktop.add(QStringLiteral("mivo-editor.desktop"), "Type=Application\nName=Mivo Editor\nExec=true %U\n", {type},
                true);

    const QList<Applications::Info> apps = Applications::forContentType(type);
    EXPECT_EQ(ids(apps), (QStringList{QStringLiteral("mivo-editor.desktop"), QStringLiteral("mivo-viewer.desktop")}));
    // Stops the test before apps[1] is read from a shorter list.
    ASSERT_EQ(apps.size(), 2);
    EXPECT_EQ(apps[1].name, QStringLiteral("Mivo Viewer"));
    EXPECT_EQ(apps[1].iconName, QStringLiteral("viewer-icon"));
    EXPECT_EQ(apps[1].desktopFile, viewer);

    EXPECT_TRUE(Applications::forContentType(QStringLiteral("application/x-mivo-nobody")).isEmpty());
    EXPECT_TRUE(Applications::forContentType(QString()).isEmpty());

    const auto info = Applications::info(viewer);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->name, QStringLiteral("Mivo Viewer"));
    // The entry for a missing program gives no info, just like a path without a file.
    EXPECT_FALSE(Applications::info(desktop.dataFolder() + QStringLiteral("/applications/mivo-broken.desktop")));
    EXPECT_FALSE(Applications::info(folder.filePath(QStringLiteral("none.desktop"))));

    // GIO starts the application with the files as paths, and reaps it.
    const QString document = writeFile(folder.filePath(QStringLiteral("caf\u00e9 doc.txt")), "x");
    plat::Error error;
    // The document's name has a space and an accented letter, so it must survive the way into a
    // file URL and back to a plain path for %F.
    ASSERT_TRUE(Applications::openUrls(viewer, {plat::Path::toFileUrl(document)}, &error))
        << error.description().toStdString();
    // openUrls gives no process to wait for, so the test polls for the record. If the time runs
    // out, the read gives empty text and the comparison fails.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!QFile::exists(record) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(readFile(record), "--view\n" + document.toUtf8() + "\n");

    EXPECT_FALSE(Applications::openUrls(folder.filePath(QStringLiteral("none.desktop")), {}, &error));
    EXPECT_FALSE(error.localizedDescription().isEmpty());
}

} // namespace
