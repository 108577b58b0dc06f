/*
 * Runs the window's file commands through the menu, the toolbar and the controller on real files,
 * and checks what reaches the panels, the disk, the clipboard or a started program. A test usually
 * sets the cursor or marks rows, fetches the menu item through a helper that has its menu validate
 * it, triggers it and waits, because dialogs, listings and jobs finish in later turns of the event
 * loop. File operations are normally recorded and not carried out; a test that needs a real copy
 * removes the recorder first. The clipboard and PATH belong to the whole process, so they are put
 * back afterwards.
 */
#include "WindowOperationsFixture.h"

#include "support/widgets/PresetAlertResponder.h"

#include "FileData/MivRemoteFileData.h"
#include "FileData/MivSimpleFileData.h"
#include "FileData/MivUrlFileData.h"
#include "app/controls/MivNumericTextField.h"
#include "app/filetools/MivChecksumWindowController.h"
#include "app/filetools/MivPermsApplyWindowController.h"
#include "app/filetools/MivPermsWindowController.h"
#include "app/menu/MivMainMenu.h"
#include "app/panel/MivFileSearchData.h"
#include "app/views/MivClipboard.h"
#include "app/window/MivCommandAvailability.h"
#include "platform/Path.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// The result is sorted, so a comparison does not depend on the order of a selection; expected
// lists must be written in sorted order too.
QStringList names(const QList<MivFileDataPtr>& items)
{
    QStringList list;
    for (const MivFileDataPtr& item : items)
        list << item->name();
    list.sort();
    return list;
}

// Left in menu order, unlike names(), because the order of the history entries is part of what is
// checked.
QStringList titles(const QMenu* menu)
{
    QStringList list;
    for (const QAction* action : menu->actions())
        list << action->text();
    return list;
}

// Sets a file's modification time to the second given.
bool setModificationTime(const QString& path, qint64 seconds)
{
    // The first entry is the access time and the second the modification time. Both get zero
    // nanoseconds, so two files given the same second compare as equally old.
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    return ::utimensat(AT_FDCWD, plat::Path::toNative(path).constData(), times, 0) == 0;
}

// Replaces what an existing file held. A short write counts as a failure, and the file is closed
// on return, so its content is there for the next step.
bool writeFile(const QString& path, const QByteArray& data = "data")
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// Puts the real main menu on the fixture's window, so a command can be checked both by asking the
// controller and by looking at the item a user would choose.
class WindowFileCommands : public mivtest::WindowOperationsFixture
{
protected:
    void SetUp() override
    {
        WindowOperationsFixture::SetUp();
        menu = std::make_unique<MivMainMenu>(controller->window()->menuBar(), controller.get());
        // The application installs its menu before the window is shown;
        // here the window is on screen already. A hidden bar's keys are dead.
        controller->window()->menuBar()->show();
    }
    void TearDown() override
    {
        // The menu was built with pointers to the controller and its menu bar, so it goes before
        // the base fixture's TearDown.
        menu.reset();
        // Items left on the clipboard would make Paste available at the start of the next test.
        QGuiApplication::clipboard()->clear();
        WindowOperationsFixture::TearDown();
    }

    // The menu item of a command, validated as when its menu opens.
    QAction* menuItem(const char* name, int tag = 0)
    {
        // The tag tells apart items that share one command name, as the Go menu's back item does.
        // The result is null when the menu has no such item.
        QAction* action = menu->action(QString::fromLatin1(name), tag);
        if (action) {
            // An action knows the objects it was added to, and only menus among them announce that
            // they are about to open. Emitting that signal runs the validation without showing
            // anything on the screen.
            for (QObject* object : action->associatedObjects()) {
                if (auto* owner = qobject_cast<QMenu*>(object))
                    Q_EMIT owner->aboutToShow();
            }
        }
        return action;
    }
    QAction* control(const char* name) const { return controller->toolbarControl(QString::fromLatin1(name)); }
    // Reports a panel as activated straight to the controller, in place of a click or a focus move
    // in it.
    void activate(MivFilesViewController* panel) { controller->filesComponentActivated(panel); }

    std::unique_ptr<MivMainMenu> menu;
};

// --- Validation ---

TEST_F(WindowFileCommands, ValidationFollowsTheFlagsThePanelsAndTheItems)
{
    struct Case
    {
        const char* cursorRow;
        const char* command;
        bool enabled;
    };
    // Three rows of the left panel give three situations: f.txt is a file, sub is a folder, and
    // ".." is the parent row, which counts as nothing selected. So duplicate: is enabled on the
    // first two and refused on the third, while openTerminal: needs only the folder and is enabled
    // on "..".
    const Case cases[] = {
        // Holder flags.
        {"f.txt", "duplicate:", true},
        {"..", "duplicate:", false},
        {"sub", "duplicate:", true},
        {"f.txt", "copy:", true},
        {"..", "copy:", false},
        {"f.txt", "cut:", false},
        // Rules on the cursor, the selection and both folders (all local here).
        {"f.txt", "changeModDate:", true},
        {"..", "changeModDate:", false},
        {"f.txt", "makeNewSymlink:", true},
        {"..", "makeNewSymlink:", false},
        {"f.txt", "copyPathToClipboard:", true},
        {"f.txt", "calculateFolderSize:", false},
        {"sub", "calculateFolderSize:", true},
        {"..", "calculateFolderSize:", true}, // nothing selected: no file among it
        {"f.txt", "calculateAllFoldersSizes:", true},
        {"f.txt", "multiRename:", true},
        {"..", "multiRename:", false},
        {"f.txt", "permissions:", true},
        {"..", "permissions:", false},
        {"..", "openTerminal:", true},
        {"f.txt", "compareDirs:", true},
        {"f.txt", "showSelectedFiles:", true},
        {"f.txt", "quickLookPreview:", true},
        // One tab a side: no tab commands.
        {"f.txt", "nextFolderTab:", false},
        {"f.txt", "closeAllTabs:", false},
        // A file to split or combine, never a folder.
        {"f.txt", "splitFile:", true},
        {"sub", "splitFile:", false},
        {"f.txt", "combineFiles:", true},
        {"sub", "combineFiles:", false},
        // The compare window opens with whatever is selected.
        {"f.txt", "compareByContent:", true},
        // Checksums of a selection, or against the panel's folder.
        {"f.txt", "verifyChecksum:", true},
        {"f.txt", "calculateChecksum:", true},
        {"..", "calculateChecksum:", false},
        // Find Files searches the active folder, whatever is selected.
        {"f.txt", "searchFiles:", true},
        {"..", "searchFiles:", true},
        // Windows that do not exist yet, and the alias Linux lacks.
        {"f.txt", "shareSelectedFiles:", true},
        {"..", "shareSelectedFiles:", false}, // nothing to share: not offered
        {"f.txt", "makeNewAlias:", false},
        {"f.txt", "configFavMenuClicked:", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cursorRow) + " " + c.command);
        ASSERT_TRUE(cursor(left(), QString::fromLatin1(c.cursorRow)));
        const QString name = QString::fromLatin1(c.command);
        // This answer comes from the rules alone, whether or not the command can be carried out
        // yet.
        EXPECT_EQ(controller->validateMenuItem(name), c.enabled);
        // The menu offers it only when it is also built.
        if (QAction* item = menuItem(c.command)) {
            // Two conditions meet here: a command the rules allow is still expected to be greyed
            // while isBuilt() says no. Commands without a menu item are checked through the
            // controller only.
            EXPECT_EQ(item->isEnabled(), c.enabled && MivCommandAvailability::isBuilt(name));
        }
    }
}

TEST_F(WindowFileCommands, PasteNeedsItemsOnTheClipboard)
{
    cursor(left(), QStringLiteral("f.txt"));
    // Text alone is not a set of items, so both the rule and the menu item must refuse it.
    QGuiApplication::clipboard()->setText(QStringLiteral("just text"));
    EXPECT_FALSE(controller->validateMenuItem(QStringLiteral("paste:")));
    EXPECT_FALSE(menuItem("paste:")->isEnabled());

    // No row is marked, so the row under the cursor, f.txt, is what gets copied; it replaces the
    // text.
    menuItem("copy:")->trigger();
    ASSERT_TRUE(MivClipboard::offersItems(QGuiApplication::clipboard()->mimeData()));
    // The item follows the clipboard without its menu being opened.
    EXPECT_TRUE(menu->action(QStringLiteral("paste:"))->isEnabled());
}

// --- Clipboard texts and sharing ---

TEST_F(WindowFileCommands, ClipboardTextsListTheOperationSetOneALine)
{
    // The space in the path and the password are there on purpose: the first must come out as %20,
    // the second not at all, while the user name stays.
    QUrl remote(QStringLiteral("sftp://example.org/srv/a b.txt"));
    remote.setUserName(QStringLiteral("bob"));
    remote.setPassword(QStringLiteral("secret"));
    const MivFileDataPtr local = row(left(), QStringLiteral("f.txt"));
    const MivFileDataPtr addressed = MivUrlFileData::createWithURL<MivUrlFileData>(remote, false);
    // This item has a name and no address. In the mixed case below three items therefore give
    // three name lines but two URL lines.
    auto virtualItem = std::make_shared<MivSimpleFileData>();
    virtualItem->setName(QStringLiteral("virtual"));
    const QString localUrl = QUrl::fromLocalFile(path(QStringLiteral("A/f.txt"))).toString(QUrl::FullyEncoded);

    struct Case
    {
        const char* what;
        QList<MivFileDataPtr> items;
        QString names;
        QString urls;
    };
    const Case cases[] = {
        {"one local file", {local}, QStringLiteral("f.txt"), localUrl},
        {"a remote file: its URL without the password", {addressed}, QStringLiteral("a b.txt"),
         QStringLiteral("sftp://bob@example.org/srv/a%20b.txt")},
        {"mixed: items without a URL have no URL line", {local, virtualItem, addressed},
         QStringLiteral("f.txt\nvirtual\na b.txt"),
         localUrl + QStringLiteral("\nsftp://bob@example.org/srv/a%20b.txt")},
        {"nothing", {}, QString(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The known text tells an untouched clipboard from one that was set to an empty text.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        MivClipboard::copyDataNamesToClipboard(c.items);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.names.isEmpty() ? QStringLiteral("before") : c.names);
        // Seeded again, since the names just copied would otherwise still be there for the URL
        // check.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        MivClipboard::copyDataUrlsToClipboard(c.items);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.urls.isEmpty() ? QStringLiteral("before") : c.urls)
            << "an empty text leaves the clipboard as it was";
    }
}

TEST_F(WindowFileCommands, MenuCopiesPathsAndNamesOfTheMarkedItems)
{
    // The cursor stands on x.arc, which is not among the marked rows. Marked rows take precedence
    // over the cursor row, so x.arc must not appear in either text.
    cursor(left(), QStringLiteral("x.arc"));
    for (const char* name : {"f.txt", "g.txt", "sub"})
        ASSERT_TRUE(left()->addToSelection(row(left(), QString::fromLatin1(name))));
    QAction* paths = menuItem("copyPathToClipboard:");
    ASSERT_TRUE(paths && paths->isEnabled());
    paths->trigger();
    QStringList lines = QGuiApplication::clipboard()->text().split(QLatin1Char('\n'));
    // Sorting removes any dependence on the order of the marks. Empty parts are kept by split(),
    // so a line break at the end would show up as a fourth, empty line.
    lines.sort();
    EXPECT_EQ(lines, (QStringList{path(QStringLiteral("A/f.txt")), path(QStringLiteral("A/g.txt")),
                                  path(QStringLiteral("A/sub"))}))
        << "three lines, no line break after the last";
    menuItem("copyNameToClipboard:")->trigger();
    lines = QGuiApplication::clipboard()->text().split(QLatin1Char('\n'));
    lines.sort();
    EXPECT_EQ(lines, (QStringList{QStringLiteral("f.txt"), QStringLiteral("g.txt"), QStringLiteral("sub")}));
}

TEST_F(WindowFileCommands, ShareAttachesEachLocalFileAsOneArgument)
{
    // The name starts with a dash and holds a semicolon and a space, so it would be misread if the
    // arguments were joined into one command line.
    ASSERT_TRUE(writeFile(path(QStringLiteral("A/-rf; x")), "x"));
    const MivFileDataPtr odd = item(path(QStringLiteral("A/-rf; x")));
    const MivFileDataPtr plain = row(left(), QStringLiteral("f.txt"));
    const MivFileDataPtr parentRow = row(left(), QStringLiteral(".."));
    ASSERT_TRUE(parentRow);
    const MivFileDataPtr remote =
        MivUrlFileData::createWithURL<MivUrlFileData>(QUrl(QStringLiteral("sftp://example.org/srv/r.txt")), false);
    struct Case
    {
        const char* what;
        QList<MivFileDataPtr> items;
        QStringList arguments;
    };
    const Case cases[] = {
        {"a local file", {plain}, {QStringLiteral("--attach"), path(QStringLiteral("A/f.txt"))}},
        {"a name a shell would split", {odd}, {QStringLiteral("--attach"), path(QStringLiteral("A/-rf; x"))}},
        {"remote and parent rows are left out", {parentRow, remote, plain},
         {QStringLiteral("--attach"), path(QStringLiteral("A/f.txt"))}},
        {"nothing local: nothing to share", {remote}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each local file gives two list entries, "--attach" and its full path. An empty list
        // means that there is nothing to share.
        EXPECT_EQ(MivFilesViewController::shareArguments(c.items), c.arguments);
    }
}

// The toolbar's Share control runs Share… on the marked files, and is
// greyed as the menu item is while nothing can be shared.
TEST_F(WindowFileCommands, ShareControlSharesTheMarkedFiles)
{
    // A stand-in mailer that writes the arguments it was given, one a line.
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    const QString log = bin.filePath(QStringLiteral("shared"));
    const QString script = bin.filePath(QString::fromLatin1(MivFilesViewController::kShareProgram));
    // The shell's printf repeats its format for each argument, which gives one line apiece. The
    // script writes to a temporary name and renames it at the end, so once the log exists it is
    // complete and the waiting test cannot read half of it.
    ASSERT_TRUE(writeFile(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + log.toUtf8() + ".tmp'\nmv '"
                                      + log.toUtf8() + ".tmp' '" + log.toUtf8() + "'\n"));
    // A new file is not executable, and the program could not be started without this.
    ASSERT_TRUE(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QByteArray savedPath = qgetenv("PATH");
    qputenv("PATH", bin.path().toUtf8() + ':' + savedPath);
    // The guard puts PATH back even when an assertion below leaves the test early.
    const auto restorePath = qScopeGuard([&] { qputenv("PATH", savedPath); });

    QAction* share = control("shareControl");
    ASSERT_TRUE(share);
    ASSERT_TRUE(cursor(left(), QStringLiteral("..")));
    // A toolbar control has no menu whose opening would validate it, so the test asks for the
    // update after moving the cursor.
    controller->updateControls(left());
    EXPECT_FALSE(share->isEnabled());
    EXPECT_FALSE(menuItem("shareSelectedFiles:")->isEnabled());

    ASSERT_TRUE(cursor(left(), QStringLiteral("f.txt")));
    for (const char* name : {"f.txt", "g.txt"})
        ASSERT_TRUE(left()->addToSelection(row(left(), QString::fromLatin1(name))));
    // Adding marks changes what can be shared, so the controls are brought up to date once more
    // before the control is triggered.
    controller->updateControls(left());
    EXPECT_TRUE(share->isEnabled());
    EXPECT_TRUE(menuItem("shareSelectedFiles:")->isEnabled());
    share->trigger();
    ASSERT_TRUE(mivtest::waitUntil([&] { return QFile::exists(log); }));
    QFile written(log);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    QStringList lines = QString::fromUtf8(written.readAll()).split(u'\n', Qt::SkipEmptyParts);
    // Two marked files make four lines: option, path, option, path. The paths stand at positions 1
    // and 3 and are sorted before the comparison, as the order of the files does not matter.
    ASSERT_EQ(lines.size(), 4) << lines.join(u' ').toStdString();
    QStringList paths{lines.at(1), lines.at(3)};
    paths.sort();
    EXPECT_EQ(lines.at(0), QStringLiteral("--attach"));
    EXPECT_EQ(lines.at(2), QStringLiteral("--attach"));
    EXPECT_EQ(paths, (QStringList{path(QStringLiteral("A/f.txt")), path(QStringLiteral("A/g.txt"))}));
    EXPECT_TRUE(presented.empty());
}

// --- Terminal ---

TEST_F(WindowFileCommands, TerminalCommandKeepsEveryValueOneArgument)
{
    // A port of -1 leaves the address without a port, and a null user name leaves it without a
    // user part.
    const auto url = [](const QString& user, const QString& host, int port) {
        QUrl address;
        address.setScheme(QStringLiteral("ssh"));
        address.setUserName(user);
        address.setHost(host);
        address.setPort(port);
        address.setPath(QStringLiteral("/srv"));
        return address;
    };
    const QString program = QString::fromLatin1(MivWinController::kTerminalProgram);
    struct Case
    {
        const char* what;
        MivFileDataPtr folder;
        QStringList arguments;
        QString workingDirectory;
        bool none;
    };
    // This user name looks like an ssh option and contains a space and a semicolon. It must stay
    // one argument, and it must come after "--", where ssh no longer reads options.
    const QString hostile = QStringLiteral("-oProxyCommand=touch /tmp/owned; x");
    // A local folder is passed as the working directory, with no arguments. An address with the
    // ssh scheme becomes a command after "-e", with "-p" present only when the address has a port:
    // 2222 gives "-p", "2222", while -1 gives neither. An ftp folder and a missing folder give no
    // command at all.
    const Case cases[] = {
        {"local folder", item(path(QStringLiteral("A"))), {}, path(QStringLiteral("A")), false},
        {"sftp with user and port",
         MivUrlFileData::createWithURL<MivUrlFileData>(url(QStringLiteral("alice"), QStringLiteral("example.org"), 2222), false),
         {"-e", "ssh", "-p", "2222", "--", "alice@example.org"}, QString(), false},
        {"sftp without user or port",
         MivUrlFileData::createWithURL<MivUrlFileData>(url(QString(), QStringLiteral("example.org"), -1), false),
         {"-e", "ssh", "--", "example.org"}, QString(), false},
        {"sftp with a crafted user name",
         MivUrlFileData::createWithURL<MivUrlFileData>(url(hostile, QStringLiteral("example.org"), 22), false),
         {"-e", "ssh", "-p", "22", "--", hostile + QStringLiteral("@example.org")}, QString(), false},
        {"ftp folder", MivUrlFileData::createWithURL<MivRemoteFileData>(QUrl(QStringLiteral("ftp://h/x/")), false), {},
         QString(), true},
        {"no folder", nullptr, {}, QString(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MivWinController::TerminalCommand command = MivWinController::terminalCommandFor(c.folder);
        ASSERT_EQ(command.isNull(), c.none);
        // A null command has no program, arguments or folder worth comparing.
        if (c.none)
            continue;
        EXPECT_EQ(command.program, program);
        EXPECT_EQ(command.arguments, c.arguments);
        EXPECT_EQ(command.workingDirectory, c.workingDirectory);
    }
}

TEST_F(WindowFileCommands, TerminalStartsInTheActiveFolder)
{
    // A stand-in terminal that writes where it started and what it was given.
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    const QString log = bin.filePath(QStringLiteral("started"));
    const QString script = bin.filePath(QString::fromLatin1(MivWinController::kTerminalProgram));
    // The script records the folder it was started in. As the log appears by a rename, its
    // existence means that the line in it is whole.
    ASSERT_TRUE(writeFile(script, "#!/bin/sh\npwd > '" + log.toUtf8() + ".tmp'\nmv '" + log.toUtf8() + ".tmp' '"
                                      + log.toUtf8() + "'\n"));
    ASSERT_TRUE(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QByteArray savedPath = qgetenv("PATH");
    qputenv("PATH", bin.path().toUtf8() + ':' + savedPath);

    // The panel moves away from the folder it started with, so a terminal opened in any other
    // place would be noticed.
    ASSERT_TRUE(show(left(), QStringLiteral("A/sub")));
    EXPECT_TRUE(control("terminalControl")->isEnabled());
    menuItem("openTerminal:")->trigger();
    const bool started = mivtest::waitUntil([&] { return QFile::exists(log); });
    // PATH is restored before the result is asserted, because a failed assertion returns at once
    // and would leave it changed.
    qputenv("PATH", savedPath);
    ASSERT_TRUE(started);
    QFile written(log);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // The shell may print the path with symbolic links resolved, so the expected one is resolved
    // as well. This matters when the temporary folder lies behind a link.
    EXPECT_EQ(written.readAll().trimmed(), QFileInfo(path(QStringLiteral("A/sub"))).canonicalFilePath().toUtf8());
    EXPECT_TRUE(presented.empty());
}

// --- Duplicate ---

TEST_F(WindowFileCommands, DuplicateNamesSkipTakenNames)
{
    // These files occupy the names that would be tried first: report-cpy.txt takes the first
    // choice for report.txt, and taken has its first two choices used up.
    for (const char* name : {"report.txt", "report-cpy.txt", "Makefile", "data.tar.gz", ".profile", "taken",
                             "taken-cpy", "taken-cpy-cpy"})
        ASSERT_TRUE(writeFile(path(QStringLiteral("C/") + QString::fromLatin1(name))));
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("C/src"))));
    // The suffix goes before the last extension and is repeated until the name is free. So
    // report.txt passes over report-cpy.txt and becomes report-cpy-cpy.txt, and data.tar.gz is
    // split only at ".gz". The leading dot of .profile does not start an extension, so the suffix
    // goes at the end there, as it does for names without a dot.
    const std::pair<const char*, const char*> cases[] = {
        {"report.txt", "report-cpy-cpy.txt"}, {"Makefile", "Makefile-cpy"}, {"data.tar.gz", "data.tar-cpy.gz"},
        {"src", "src-cpy"},                   {".profile", ".profile-cpy"}, {"taken", "taken-cpy-cpy-cpy"},
    };
    const MivFileDataPtr folder = item(path(QStringLiteral("C")));
    for (const auto& [given, expected] : cases) {
        SCOPED_TRACE(given);
        const MivFileDataPtr source = item(path(QStringLiteral("C/") + QString::fromLatin1(given)));
        EXPECT_EQ(MivWinController::resolveDuplicateName(source, folder), QString::fromLatin1(expected));
    }
}

TEST_F(WindowFileCommands, DuplicateCopiesTheItemBesideItself)
{
    // Without the recorder the operation really runs, and the copy can be read from the disk.
    MivOperationsController::setRecorder({});
    // This takes the first name the command would try, so the copy has to end up as f-cpy-cpy.txt.
    ASSERT_TRUE(writeFile(path(QStringLiteral("A/f-cpy.txt")), "older copy"));
    // The folder is shown again after the file was added behind the panel's back.
    ASSERT_TRUE(show(left(), QStringLiteral("A")));
    ASSERT_TRUE(cursor(left(), QStringLiteral("f.txt")));
    QAction* duplicate = menuItem("duplicate:");
    ASSERT_TRUE(duplicate->isEnabled());
    duplicate->trigger();

    const QString copy = path(QStringLiteral("A/f-cpy-cpy.txt"));
    // Waiting for the row, not just the file, also checks that the panel lists the copy without
    // being told to reload.
    ASSERT_TRUE(mivtest::waitUntil([&] { return row(left(), QStringLiteral("f-cpy-cpy.txt")) != nullptr; }));
    QFile file(copy);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("data"));
    QFile older(path(QStringLiteral("A/f-cpy.txt")));
    ASSERT_TRUE(older.open(QIODevice::ReadOnly));
    EXPECT_EQ(older.readAll(), QByteArray("older copy")) << "a taken name is never overwritten";
    EXPECT_TRUE(presented.empty());
}

TEST_F(WindowFileCommands, DuplicateHandsTheCopyOnWithoutAWindow)
{
    ASSERT_TRUE(cursor(left(), QStringLiteral("sub")));
    controller->runMenuCommand(QStringLiteral("duplicate:"));
    // The recorder is still in place here, so the operation turns up in executions and nothing is
    // copied.
    ASSERT_TRUE(mivtest::waitUntil([&] { return !executions.empty(); }));
    const auto& execution = executions.front();
    EXPECT_EQ(execution.window, nullptr);
    EXPECT_EQ(execution.record->operation(), MivOperationsController::Copy);
    EXPECT_EQ(names(execution.record->source()), QStringList{"sub"});
    // The destination is the folder the item already lies in; only the new name keeps the copy
    // apart from its source.
    EXPECT_EQ(execution.record->dest()->pathKey(), path(QStringLiteral("A")));
    EXPECT_EQ(execution.record->destName(), QStringLiteral("sub-cpy"));

    // Nothing to copy on the ".." row.
    ASSERT_TRUE(cursor(left(), QStringLiteral("..")));
    controller->duplicate();
    // One turn of the loop gives an operation started by mistake the time to be recorded before
    // the count is checked.
    ASSERT_TRUE(turnLoop());
    EXPECT_EQ(executions.size(), 1u);
}

// --- Compare folders ---

class CompareFolders : public WindowFileCommands
{
protected:
    // Prepares one file for each outcome of a comparison: equally old, newer on either side,
    // present on one side only, and one that a filter can hide.
    void SetUp() override
    {
        WindowFileCommands::SetUp();
        // Left B, right C; same names with dates set second by second.
        const std::tuple<const char*, qint64, qint64> files[] = {
            // name, date on the left, date on the right (0: absent)
            {"same.txt", 1000, 1000},
            {"newer-left.txt", 2000, 1000},
            {"newer-right.txt", 1000, 2000},
            {"only-left.txt", 1000, 0},
            {"only-right.txt", 0, 1000},
            {"filtered.log", 1000, 0},
        };
        for (const auto& [name, leftDate, rightDate] : files) {
            for (const auto& [side, date] : {std::pair{"B/", leftDate}, std::pair{"C/", rightDate}}) {
                if (!date)
                    continue;
                const QString file = path(QString::fromLatin1(side) + QString::fromLatin1(name));
                ASSERT_TRUE(writeFile(file));
                // The date is set after writing, since writing would put the current time in its
                // place.
                ASSERT_TRUE(setModificationTime(file, date));
            }
        }
        // Folders never take part, whatever their dates.
        for (const auto& [folder, date] : {std::pair{"B/dir", 1000}, std::pair{"C/dir", 5000}, std::pair{"B/lone", 1}}) {
            // The folders meet the conditions that would mark a file: dir is newer on the right
            // (5000 against 1000) and lone exists only on the left. Neither may show up among the
            // marks.
            ASSERT_TRUE(QDir().mkpath(path(QString::fromLatin1(folder))));
            ASSERT_TRUE(setModificationTime(path(QString::fromLatin1(folder)), date));
        }
        // Both sides are shown only now, so their listings have all the files with their final
        // dates.
        ASSERT_TRUE(show(left(), QStringLiteral("B")));
        ASSERT_TRUE(show(right(), QStringLiteral("C")));
        activate(left());
    }
    // The comparison reports its end through the callback, and the marks are worth reading only
    // after that. A false result means that it did not finish in time.
    bool compare()
    {
        bool done = false;
        controller->compareDirs([&] { done = true; });
        return mivtest::waitUntil([&] { return done; });
    }
};

TEST_F(CompareFolders, MarksWhatTheOtherSideLacksOrHasOlder)
{
    ASSERT_TRUE(compare());
    // The left side gets newer-left.txt (2000 against 1000) and the two files the right side
    // lacks. Equally old files such as same.txt are marked on neither side.
    EXPECT_EQ(names(left()->resolveSelection()), (QStringList{"filtered.log", "newer-left.txt", "only-left.txt"}));
    EXPECT_EQ(names(right()->resolveSelection()), (QStringList{"newer-right.txt", "only-right.txt"}));

    // From the other side, the same marks; old marks go first.
    right()->setSelectionFromArray({row(right(), QStringLiteral("same.txt")), row(right(), QStringLiteral("dir"))});
    // The two rows just marked are ones a comparison leaves out, so their absence afterwards shows
    // that the earlier marks were cleared.
    activate(right());
    ASSERT_TRUE(compare());
    EXPECT_EQ(names(left()->resolveSelection()), (QStringList{"filtered.log", "newer-left.txt", "only-left.txt"}));
    EXPECT_EQ(names(right()->resolveSelection()), (QStringList{"newer-right.txt", "only-right.txt"}));
}

TEST_F(CompareFolders, RowsHiddenByTheFilterAreLeftOut)
{
    // The count is taken before the filter is set, because the rows disappear some time later and
    // the wait needs a number to compare with.
    const int shown = left()->arrayController()->dataObjectsCount();
    ASSERT_TRUE(left()->setFilter(std::make_shared<MivFileSearchData>(QStringLiteral("*.txt"),
                                                                      MivFileSearchData::WildcardMatches)));
    ASSERT_TRUE(mivtest::waitUntil([&] { return left()->arrayController()->dataObjectsCount() < shown; }));
    ASSERT_EQ(row(left(), QStringLiteral("filtered.log")) != nullptr, true) << "listed, only not shown";

    // Through the menu, as the user starts it.
    QAction* item = menuItem("compareDirs:");
    ASSERT_TRUE(item->isEnabled());
    item->trigger();
    // Each side's marks come in a turn of their own.
    ASSERT_TRUE(mivtest::waitUntil(
        [&] { return !right()->resolveSelection().isEmpty() && !left()->resolveSelection().isEmpty(); }));
    // The one difference from the unfiltered result is filtered.log: the right side still lacks
    // it, but a hidden row gets no mark.
    EXPECT_EQ(names(left()->resolveSelection()), (QStringList{"newer-left.txt", "only-left.txt"}));
    EXPECT_EQ(names(right()->resolveSelection()), (QStringList{"newer-right.txt", "only-right.txt"}));
}

// --- Modification date ---

TEST_F(WindowFileCommands, ModificationDateDialogChangesTheSelectionOnOkOnly)
{
    const QString file = path(QStringLiteral("A/f.txt"));
    // An old, known date makes a change visible, whatever date the dialog proposes.
    ASSERT_TRUE(setModificationTime(file, 1000));
    ASSERT_TRUE(show(left(), QStringLiteral("A")));
    ASSERT_TRUE(cursor(left(), QStringLiteral("f.txt")));
    {
        // The answer must be waiting before the command is triggered, because the dialog opens
        // inside trigger(). A count of zero unused answers afterwards shows that a dialog did come
        // up and took this one.
        mivtest::PresetAlertResponder responder;
        responder.reject();
        menuItem("changeModDate:")->trigger();
        EXPECT_EQ(responder.unused(), 0);
    }
    EXPECT_EQ(QFileInfo(file).lastModified().toSecsSinceEpoch(), 1000);
    {
        mivtest::PresetAlertResponder responder;
        responder.pressButtonTitled(QStringLiteral("Update"));
        menuItem("changeModDate:")->trigger();
        EXPECT_EQ(responder.unused(), 0);
    }
    // The test accepts the date the dialog offers and so can ask only for a later one.
    EXPECT_GT(QFileInfo(file).lastModified().toSecsSinceEpoch(), 1000);
    // The panel reloads after OK (it did not while the dialog was open).
    ASSERT_TRUE(mivtest::waitUntil([&] {
        // While the panel reloads the row can be missing for a moment, so it is checked before its
        // date is read.
        const MivFileDataPtr shown = row(left(), QStringLiteral("f.txt"));
        return shown && shown->modificationDate().toSecsSinceEpoch() > 1000;
    }));
}

// --- Permissions ---

TEST_F(WindowFileCommands, PermissionsDialogChangesTheSelectionOnOkOnly)
{
    const QString file = path(QStringLiteral("A/f.txt"));
    // The mode of a new file depends on the process's umask, so the starting value is set
    // explicitly.
    ASSERT_EQ(::chmod(plat::Path::toNative(file).constData(), 0600), 0);
    ASSERT_TRUE(show(left(), QStringLiteral("A")));
    ASSERT_TRUE(cursor(left(), QStringLiteral("f.txt")));
    const auto modeOf = [&] {
        struct stat info
        {};
        // The mask drops the file type and keeps the permission bits with set-user-ID,
        // set-group-ID and sticky. A failed stat() gives -1, which no real mode equals.
        return ::stat(plat::Path::toNative(file).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
    };
    // Takes the dialog through one round: open it, wait until it is on the screen, type 640, then
    // confirm or cancel. The new value is typed in both rounds, so cancelling has a change to
    // throw away.
    const auto runDialog = [&](bool ok) {
        menuItem("permissions:")->trigger();
        MivPermsWindowController* dialog = controller->permsController();
        ASSERT_TRUE(dialog);
        ASSERT_TRUE(mivtest::waitUntil([&] { return dialog->isWindowLoaded() && dialog->window()->isVisible(); }));
        // The panel may not refresh while the dialog is open, and the lock must be released again
        // once it is gone, however it ended.
        EXPECT_TRUE(left()->refreshLocked());
        dialog->octalText()->setText(QStringLiteral("640"));
        if (ok)
            dialog->okAction();
        else
            dialog->cancelAction();
        // Both controllers are waited for: after OK a second one applies the change, so the end of
        // the dialog alone would be too early to read the mode.
        ASSERT_TRUE(
            mivtest::waitUntil([&] { return !controller->permsController() && !controller->permsApplyController(); }));
        EXPECT_FALSE(left()->refreshLocked());
    };
    // Cancelling runs first, while the mode is still 0600, so an unwanted change would be seen
    // before OK makes the wanted one.
    runDialog(false);
    EXPECT_EQ(modeOf(), 0600);
    runDialog(true);
    EXPECT_EQ(modeOf(), 0640);
}

// The checksum window as a sheet: calculating over the selection, or
// verifying against the panel's folder; it goes when the sheet ends.
TEST_F(WindowFileCommands, ChecksumCommandsOpenTheWindowOnTheSelectionOrTheFolder)
{
    ASSERT_TRUE(show(left(), QStringLiteral("A")));
    ASSERT_TRUE(cursor(left(), QStringLiteral("f.txt")));
    for (const bool verify : {false, true}) {
        SCOPED_TRACE(verify ? "verify" : "calculate");
        QAction* item = menuItem(verify ? "verifyChecksum:" : "calculateChecksum:");
        ASSERT_TRUE(item && item->isEnabled());
        // Both commands must be reachable by key as well as from the menu.
        EXPECT_FALSE(item->shortcut().isEmpty());
        item->trigger();
        MivChecksumWindowController* window = controller->checksumWindow();
        ASSERT_TRUE(window);
        EXPECT_EQ(window->verify(), verify);
        ASSERT_TRUE(mivtest::waitUntil([&] { return window->isWindowLoaded() && window->window()->isVisible(); }));
        if (verify) {
            // Verifying starts from the folder the panel shows, not from the file under the
            // cursor.
            EXPECT_EQ(plat::Path::fromFileUrl(window->saveURL()), path(QStringLiteral("A")));
        } else {
            bool finished = false;
            // Connected before the calculation starts, so a job that ends quickly is not missed.
            QObject::connect(window, &MivChecksumWindowController::jobFinished, [&] { finished = true; });
            window->calculateAction();
            ASSERT_TRUE(mivtest::waitUntil([&] { return finished; }));
            ASSERT_EQ(window->rows().size(), 1);
            EXPECT_EQ(window->rows().first().path, path(QStringLiteral("A/f.txt")));
        }
        window->cancelAction();
        // The controller lets go of the window when the sheet ends. The second round needs this,
        // as it must get a new window in the other mode.
        ASSERT_TRUE(mivtest::waitUntil([&] { return !controller->checksumWindow(); }));
    }
}

// --- Edit menu ---

TEST_F(WindowFileCommands, EditCopyAndPasteCopyFilesBetweenThePanels)
{
    // The paste has to copy real files here, so the recorder is removed.
    MivOperationsController::setRecorder({});
    mivtest::PresetAlertResponder responder;
    // The answer to the dialog that the paste brings up is laid ready before anything is
    // triggered.
    responder.pressButtonTitled(QStringLiteral("OK"));
    left()->setSelectionFromArray({row(left(), QStringLiteral("f.txt")), row(left(), QStringLiteral("g.txt"))});
    // The selection was set from code, so the shared action state is refreshed before the menu is
    // validated against it.
    MivActionStatusHolder::sharedInstance().updateSelectionState();
    QAction* copy = menuItem("copy:");
    ASSERT_TRUE(copy->isEnabled());
    copy->trigger();

    // The paste goes into the folder of the active panel, so the right side, showing B, is
    // activated between the two commands.
    activate(right());
    QAction* paste = menuItem("paste:");
    ASSERT_TRUE(paste->isEnabled());
    paste->trigger();
    // Both rows must be there before the files are read; the first can be listed while the second
    // is still being copied.
    ASSERT_TRUE(mivtest::waitUntil([&] {
        return row(right(), QStringLiteral("f.txt")) && row(right(), QStringLiteral("g.txt"));
    }));
    for (const char* name : {"B/f.txt", "B/g.txt"}) {
        QFile file(path(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        EXPECT_EQ(file.readAll(), QByteArray("data"));
    }
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("A/f.txt")))) << "a copy, not a move";
    EXPECT_FALSE(menu->action(QStringLiteral("paste:"))->isEnabled()) << "a pasted set is pasted once";
}

// A text field with the focus keeps its own copy and paste; elsewhere in
// the window the keys copy the panel's items.
TEST_F(WindowFileCommands, EditKeysStayWithATextFieldThatHasTheFocus)
{
    controller->window()->activateWindow();
    // Menu shortcuts are matched only in an active window, so the key presses below would do
    // nothing without this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window()));
    // The key works without its menu ever opening: the items, and the
    // Edit menu itself, follow the action state.
    cursor(left(), QStringLiteral("f.txt"));
    ASSERT_TRUE(mivtest::waitUntil([&] {
        return menu->action(QStringLiteral("copy:"))->isEnabled() && menu->editMenu()->menuAction()->isEnabled();
    }));

    // The stand-in panel view is a text field.
    QLineEdit* field = leftSide()->table;
    field->setText(QStringLiteral("typed"));
    field->setFocus();
    // With text selected the field has something of its own to copy; the clipboard must then hold
    // that text and no items.
    field->selectAll();
    QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("typed"));
    EXPECT_FALSE(MivClipboard::offersItems(QGuiApplication::clipboard()->mimeData()));

    // Any other widget: the menu's key copies the items.
    auto* other = new QWidget(controller->statusBar());
    // The widget lies in the same window but handles no copy key itself, so the shortcut is left
    // to the menu.
    other->setFocusPolicy(Qt::StrongFocus);
    other->show();
    other->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), other);
    QTest::keyClick(other, Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(MivClipboard::offersItems(QGuiApplication::clipboard()->mimeData()));

    // Pasting into the field pastes the names as text, and copies no file.
    field->clear();
    field->setFocus();
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    // The clipboard holds the copied set both as items and as text, and the text of this set is
    // the one name f.txt. A text field takes the text.
    EXPECT_EQ(field->text(), QStringLiteral("f.txt"));
    // A paste of files started by mistake would reach the recorder in a later turn, so one is run
    // before checking that there was none.
    ASSERT_TRUE(turnLoop());
    EXPECT_TRUE(executions.empty());
    EXPECT_TRUE(MivClipboard::offersItems(QGuiApplication::clipboard()->mimeData())) << "the items wait for a paste";
}

// --- Back and forward ---

TEST_F(WindowFileCommands, BackAndForwardStepThroughVisitedFolders)
{
    // Gives the state of the toolbar's two controls as a pair, back first. The menu's pair below
    // must agree with it at each step.
    const auto history = [this] {
        return std::pair{control("prevNextControl.back")->isEnabled(), control("prevNextControl.forward")->isEnabled()};
    };
    const auto menuHistory = [this] {
        return std::pair{menu->action(QStringLiteral("prevAction:"), MivMainMenu::GoBack)->isEnabled(),
                         menu->action(QStringLiteral("nextAction:"), MivMainMenu::GoForward)->isEnabled()};
    };
    // The panel may have no folder while it is loading, so its context is checked before the path
    // is compared.
    const auto showing = [this](const char* name) {
        return mivtest::waitUntil([&] { return left()->context() && left()->context()->pathKey() == path(QString::fromLatin1(name)); });
    };
    ASSERT_TRUE(show(left(), QStringLiteral("A/sub")));
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("A/sub/deep"))));
    // Starting from A, the panel has now visited A, A/sub and A/sub/deep and stands on the last
    // one: there is something to go back to and nothing ahead.
    ASSERT_TRUE(show(left(), QStringLiteral("A/sub/deep")));
    // A: sub, deep. The controls follow once the panel tells its history changed.
    ASSERT_TRUE(mivtest::waitUntil([&] { return history() == std::pair{true, false}; }));
    EXPECT_EQ(menuHistory(), (std::pair{true, false}));

    menu->action(QStringLiteral("prevAction:"), MivMainMenu::GoBack)->trigger();
    ASSERT_TRUE(showing("A/sub"));
    // One step back from deep leaves A behind and deep ahead, so both directions are open.
    ASSERT_TRUE(mivtest::waitUntil([&] { return history() == std::pair{true, true}; }));
    EXPECT_EQ(menuHistory(), (std::pair{true, true}));

    // The second step uses the toolbar, so both ways of going back are tried on one history. It
    // ends at the first folder, where only forward remains.
    control("prevNextControl.back")->trigger();
    ASSERT_TRUE(showing("A"));
    ASSERT_TRUE(mivtest::waitUntil([&] { return history() == std::pair{false, true}; }));
    EXPECT_EQ(menuHistory(), (std::pair{false, true}));

    // The forward control's menu lists the later entries; one is chosen.
    Q_EMIT controller->forwardHistoryMenu()->aboutToShow();
    // The menu is filled as it is about to open, nearest entry first: from A that is sub, then
    // deep.
    ASSERT_EQ(titles(controller->forwardHistoryMenu()), (QStringList{"sub", "deep"}));
    // Choosing the last entry goes forward two steps at once, past sub to the end of the history.
    controller->forwardHistoryMenu()->actions().last()->trigger();
    ASSERT_TRUE(showing("A/sub/deep"));
    ASSERT_TRUE(mivtest::waitUntil([&] { return history() == std::pair{true, false}; }));
    EXPECT_EQ(menuHistory(), (std::pair{true, false}));

    // The other panel has no history: its side becoming active disables both.
    activate(right());
    // No wait is needed here: activating a panel updates the controls before the call returns.
    EXPECT_EQ(history(), (std::pair{false, false}));
    EXPECT_EQ(menuHistory(), (std::pair{false, false}));
    // A disabled control's menu keeps what it had.
    Q_EMIT controller->forwardHistoryMenu()->aboutToShow();
    // Neither panel has a later folder at this point, so filling the menu again would have emptied
    // it. The two old titles show that it was left alone.
    EXPECT_EQ(titles(controller->forwardHistoryMenu()), (QStringList{"sub", "deep"}));
}

} // namespace
