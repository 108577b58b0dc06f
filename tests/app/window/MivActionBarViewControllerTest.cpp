/*
 * Runs the action bar's commands in a window with two panels and checks that buttons, menu items
 * and toolbar controls agree and that the files change as asked. A command goes from the bar to
 * the disk or, for trash and archive work, to an operation that the fixture records in executions.
 * Questions are answered by a PresetAlertResponder, which has to exist before the command asks,
 * and errors arrive in presented. Panels and control states follow later through the event loop,
 * so tests turn the loop or wait before they look.
 */
#include "WindowOperationsFixture.h"

#include "app/files-table/MivEditTextField.h"
#include "app/files-table/MivFilesTableView.h"
#include "app/filetools/MivMultiRenameWindowController.h"

#include "support/ArchivePluginDouble.h"
#include "support/widgets/PresetAlertResponder.h"

#include "app/controls/MivActionButton.h"
#include "app/menu/MivMainMenu.h"
#include "app/panel/MivFilesTableControlKeys.h"
#include "app/window/MivActionBarViewController.h"
#include "app/window/MivWindowControlKeys.h"
#include "platform/KeyCodeAdapter.h"
#include "platform/NotificationBus.h"
#include "platform/Trash.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>

namespace {

using Bar = MivActionBarViewController;

// Adds a main menu to the window of the base fixture, because the captions of the bar and the
// states of its commands are compared with the menu's items.
class ActionBarTest : public mivtest::WindowOperationsFixture
{
protected:
    void SetUp() override
    {
        WindowOperationsFixture::SetUp();
        menu = std::make_unique<MivMainMenu>(controller->window()->menuBar(), controller.get());
    }
    // The menu was built on the window's menu bar and the controller, so it goes before the base
    // class takes those down.
    void TearDown() override
    {
        menu.reset();
        WindowOperationsFixture::TearDown();
    }
    Bar* bar() const { return controller->actionBarController(); }
    MivActionButton* button(const char* action) const { return bar()->button(QString::fromLatin1(action)); }
    // Finds the item by action and tag together, the tag coming from the bar's own command table.
    // The name has to be in that table, since the entry is used without a check.
    QAction* menuItem(const char* action) const
    {
        return menu->action(QString::fromLatin1(action), Bar::command(QString::fromLatin1(action))->tag);
    }
    // Runs the command and waits until its work has ended.
    bool run(const char* action)
    {
        // The spy is connected before the command runs, so a command that finishes at once, within
        // runCommand, is counted too.
        QSignalSpy finished(bar(), &Bar::commandFinished);
        bar()->runCommand(QString::fromLatin1(action));
        return mivtest::waitUntil([&] { return !finished.isEmpty(); });
    }
    QStringList listed(MivFilesViewController* panel) const
    {
        QStringList names;
        for (const auto& file : panel->files())
            names << file->name();
        // Sorted, so the result does not depend on how the panel arranges its rows.
        names.sort();
        return names;
    }
    QStringList onDisk(const QString& folder) const
    {
        return QDir(path(folder)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    }

    std::unique_ptr<MivMainMenu> menu;
};

TEST_F(ActionBarTest, CaptionsCarryTheMenuKeysAndFollowAChangeAndAReset)
{
    EXPECT_EQ(button("copyFile:")->text(), QStringLiteral("[F5] Copy"));
    EXPECT_EQ(button("mkDir:")->text(), QStringLiteral("[F7] New Folder"));
    EXPECT_EQ(button("createNewFile:")->text(), QStringLiteral("[Shift+F4] New File"));
    // Keys read as the desktop writes them, with the modifiers by name, and
    // as the menu item itself shows its key.
    const struct
    {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* caption;
    } keyCases[] = {
        {"alt", Qt::Key_F6, Qt::AltModifier, "[Alt+F6] Copy"},
        {"ctrl", Qt::Key_F7, Qt::ControlModifier, "[Ctrl+F7] Copy"},
        {"ctrl shift letter", Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier, "[Ctrl+Shift+C] Copy"},
        {"delete", Qt::Key_Delete, Qt::NoModifier, "[Del] Copy"},
    };
    // Each case sets its key over the one before, on the same item, so a caption that kept an old
    // key would fail at the next case.
    for (const auto& c : keyCases) {
        SCOPED_TRACE(c.name);
        const auto stroke = plat::KeyCodeAdapter::fromQt(c.key, c.modifiers);
        ASSERT_TRUE(stroke);
        // Shortcuts are held as platform key codes and modifier flags, which is why the Qt key is
        // converted first.
        menu->shortcuts().updateShortcut(MivToolShortcut{stroke->keyCode, stroke->modifierFlags},
                                         menuItem("copyFile:"));
        EXPECT_EQ(button("copyFile:")->text(), QString::fromUtf8(c.caption));
        EXPECT_EQ(QStringLiteral("[%1] Copy").arg(menuItem("copyFile:")->shortcut().toString(QKeySequence::NativeText)),
                  button("copyFile:")->text());
    }

    const auto f9 = plat::KeyCodeAdapter::fromQt(Qt::Key_F9, Qt::NoModifier);
    ASSERT_TRUE(f9);
    menu->shortcuts().updateShortcut(MivToolShortcut{f9->keyCode, 0}, menuItem("copyFile:"));
    EXPECT_EQ(button("copyFile:")->text(), QStringLiteral("[F9] Copy")) << "a new key replaces the old, never stacks";
    // Without a key the caption loses its brackets as well, leaving just the title; the reset then
    // brings back F5, not the F9 set before.
    menu->shortcuts().updateShortcut(std::nullopt, menuItem("copyFile:"));
    EXPECT_EQ(button("copyFile:")->text(), QStringLiteral("Copy"));
    menu->shortcuts().resetShortcuts();
    EXPECT_EQ(button("copyFile:")->text(), QStringLiteral("[F5] Copy"));
    // Tags of buttons and menu items agree.
    for (const auto& command : Bar::commands()) {
        // A command may have no button on the bar, so a null result is passed over rather than
        // failed.
        if (MivActionButton* shown = bar()->button(QString::fromLatin1(command.action))) {
            EXPECT_EQ(shown->property("tag").toInt(), menuItem(command.action)->data().toInt()) << command.action;
        }
    }
}

TEST_F(ActionBarTest, ButtonsAndMenuItemsFollowTheCursor)
{
    struct Case
    {
        const char* row;
        bool remove;
    };
    // The row \"..\" stands for the parent folder, so it can be neither deleted nor copied, while
    // a file and a folder can be both.
    for (const Case& c : {Case{"f.txt", true}, Case{"sub", true}, Case{"..", false}}) {
        SCOPED_TRACE(c.row);
        cursor(left(), QString::fromLatin1(c.row));
        // The states are brought up to date after the cursor has moved, not within the move, so
        // the loop has to turn before they are read.
        ASSERT_TRUE(turnLoop());
        EXPECT_EQ(button("deleteFile:")->isEnabled(), c.remove);
        EXPECT_EQ(menuItem("deleteFile:")->isEnabled(), c.remove);
        EXPECT_EQ(controller->toolbarControl(QStringLiteral("removeControl"))->isEnabled(), c.remove);
        // The folder's commands do not depend on the row.
        EXPECT_TRUE(button("mkDir:")->isEnabled());
        // Copying runs through the engine; packing waits for its archive
        // plug-in and stays grey rather than do nothing.
        EXPECT_EQ(button("copyFile:")->isEnabled(), c.remove);
        EXPECT_FALSE(button("compress:")->isEnabled());
    }
}

TEST_F(ActionBarTest, ShiftShowsTheSecondRowAndAnyCommandReturnsToTheFirst)
{
    ASSERT_FALSE(bar()->alternativeShown());
    // Posts the notification for a Shift press or release directly, so the bar is tested without
    // keyboard events or focus.
    const auto key = [](const char* name) {
        plat::NotificationBus::defaultBus().post(QString::fromLatin1(ksFilesTableControlKeyPressedNotification),
                                                 nullptr, {{QStringLiteral("key"), QString::fromLatin1(name)}});
    };
    key(FilesTableControlKeyShiftDown);
    EXPECT_TRUE(bar()->alternativeShown());
    EXPECT_TRUE(button("createNewFile:")->isVisibleTo(controller->window()));
    key(FilesTableControlKeyShiftUp);
    EXPECT_FALSE(bar()->alternativeShown());
    key(FilesTableControlKeyShiftDown);
    // A command that cannot run now still returns to the first row.
    bar()->runCommand(QStringLiteral("moveToTrash:"));
    EXPECT_FALSE(bar()->alternativeShown());
}

TEST_F(ActionBarTest, NewFolderIsMadeOnAWorkerAndThePanelFollows)
{
    mivtest::PresetAlertResponder answers;
    // The answer is set before the command asks: button 0 with \"made\" as the typed name.
    answers.pressButton(0, QStringLiteral("made"));
    cursor(left(), QStringLiteral("f.txt"));
    ASSERT_TRUE(run("mkDir:"));
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("A/made"))).isDir());
    EXPECT_TRUE(mivtest::waitUntil([&] { return listed(left()).contains(QStringLiteral("made")); }));
    // Waited for apart from the listing, because the new folder's row may show before the cursor
    // has moved to it.
    EXPECT_TRUE(mivtest::waitUntil([&] {
        const auto focused = left()->selectedFile();
        return focused && focused->name() == QStringLiteral("made");
    }));
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_TRUE(answers.seen().front().texts.contains(QStringLiteral("Create new folder")));
    EXPECT_TRUE(answers.seen().front().windowModal);
    EXPECT_TRUE(presented.empty());
}

TEST_F(ActionBarTest, TheNewFolderNameStartsAsTheCurrentRow)
{
    mivtest::PresetAlertResponder answers;
    // On ".." the name is the folder that row leads to; taken as it is.
    answers.pressButton(0);
    cursor(left(), QStringLiteral(".."));
    ASSERT_TRUE(run("mkDir:"));
    // The left panel shows A, so \"..\" leads to the folder that holds A; the new folder takes
    // that folder's name and is made inside A.
    const QString parentName = QFileInfo(path(QString())).fileName();
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("A/") + parentName)).isDir());

    // On a file its own name, which is taken: the program's error, nothing made.
    answers.pressButton(0);
    // No name is typed over the proposed one, so g.txt is asked for again and meets the existing
    // file.
    cursor(left(), QStringLiteral("g.txt"));
    ASSERT_TRUE(run("mkDir:"));
    EXPECT_TRUE(mivtest::waitUntil([&] { return !presented.empty(); }));
    // The command still reports that it finished; the failure comes separately as a presented
    // error, here with code -31.
    EXPECT_EQ(presented.front().code(), -31);
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("A/g.txt"))).isFile());
}

TEST_F(ActionBarTest, RenameEditsTheCurrentRowOrOpensTheMultiRenameDialog)
{
    cursor(left(), QStringLiteral("f.txt"));
    ASSERT_TRUE(turnLoop());
    EXPECT_TRUE(button("rename:")->isEnabled());
    EXPECT_TRUE(controller->toolbarControl(QStringLiteral("renameControl"))->isEnabled());
    bar()->runCommand(QStringLiteral("rename:"));
    MivEditTextField* editor = left()->filesTable()->currentEditor();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->text(), QStringLiteral("f.txt"));
    // Only the part before the extension is selected, so typing replaces \"f\" and keeps \".txt\".
    EXPECT_EQ(editor->selectedText(), QStringLiteral("f"));
    left()->abortEditing();
    EXPECT_FALSE(left()->filesTable()->currentEditor());

    // Several marks go to the multi-rename dialog.
    left()->updateBeforeSelectionChange();
    // Marks are added between the calls that announce a selection change and its end; the states
    // read below follow after a turn of the loop.
    left()->addToSelection(row(left(), QStringLiteral("f.txt")));
    left()->addToSelection(row(left(), QStringLiteral("g.txt")));
    left()->updateAfterSelectionChanged();
    ASSERT_TRUE(turnLoop());
    EXPECT_TRUE(button("rename:")->isEnabled());
    EXPECT_TRUE(menuItem("rename:")->isEnabled());
    EXPECT_TRUE(controller->toolbarControl(QStringLiteral("renameControl"))->isEnabled());
    bar()->runCommand(QStringLiteral("rename:"));
    // With two marks the same command opens no editor in the row, and the dialog receives one
    // record for each marked file.
    EXPECT_FALSE(left()->filesTable()->currentEditor());
    MivMultiRenameWindowController* dialog = left()->multiRenameController();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->records().size(), 2);
    dialog->cancelAction();
    // The dialog is not gone when cancelAction returns, so its release is waited for.
    ASSERT_TRUE(mivtest::waitUntil([&] { return !left()->multiRenameController(); }));
}

TEST_F(ActionBarTest, BadNamesAndCancelChangeNothing)
{
    const QStringList before = onDisk(QStringLiteral("A"));
    mivtest::PresetAlertResponder answers;
    // A lone slash cannot be a file name. The command ends with error -32 in the file operation
    // domain, and the folder listing compared at the end shows that nothing was made.
    answers.pressButton(0, QStringLiteral("/"));
    ASSERT_TRUE(run("createNewFile:"));
    EXPECT_TRUE(mivtest::waitUntil([&] { return !presented.empty(); }));
    EXPECT_EQ(presented.front().code(), -32);
    EXPECT_EQ(presented.front().domain(), QString::fromLatin1(MivFileOperationErrorDomain));
    // Button 1 cancels, so the typed name must be ignored although the answer carries one.
    answers.pressButton(1, QStringLiteral("cancelled"));
    ASSERT_TRUE(run("mkDir:"));
    EXPECT_EQ(onDisk(QStringLiteral("A")), before);
}

TEST_F(ActionBarTest, DeleteRemovesExactlyTheItemsTheQuestionNamed)
{
    // With the trash off the command deletes for good, which lets the test look for the result on
    // the disk.
    MivContext::context()->setUseTrash(false);
    mivtest::PresetAlertResponder answers;
    answers.pressButton(0);
    cursor(left(), QStringLiteral("f.txt"));
    // Written out instead of calling run(), because the cursor has to move between the command and
    // its answer. The items are fixed when the command starts: f.txt goes and g.txt, the row
    // current at the answer, stays.
    QSignalSpy finished(bar(), &Bar::commandFinished);
    bar()->runCommand(QStringLiteral("deleteFile:"));
    // The selection moves on before the answer comes.
    cursor(left(), QStringLiteral("g.txt"));
    ASSERT_TRUE(mivtest::waitUntil([&] { return !finished.isEmpty(); }));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("A/f.txt"))));
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("A/g.txt"))));
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_TRUE(answers.seen().front().texts.contains(
        QStringLiteral("Do you really want to delete the 1 selected files/directories ?")));
    EXPECT_TRUE(answers.seen().front().texts.contains(
        QStringLiteral("Selected files: \nf.txt\n\n will be deleted permanently if you choose YES.")));
    // The panel follows.
    EXPECT_TRUE(mivtest::waitUntil([&] { return !listed(left()).contains(QStringLiteral("f.txt")); }));
}

TEST_F(ActionBarTest, TheDeleteQuestionListsAtMostSixNames)
{
    QList<MivFileDataPtr> items;
    // The same file seven times is enough, since the text lists entries by position and does not
    // merge equal names.
    for (int i = 1; i <= 7; ++i)
        items << mivtest::WindowOperationsFixture::item(path(QStringLiteral("A/f.txt")));
    const auto info = [&](int count) { return Bar::deleteQuestionInfo(items.mid(0, count)); };
    const QString six = QStringLiteral("f.txt\n").repeated(6);
    // Six names fit, so an empty line follows the list; with a seventh, a line of three dots takes
    // its place and the name itself is left out.
    EXPECT_EQ(info(6), QStringLiteral("Selected files: \n") + six
                           + QStringLiteral("\n will be deleted permanently if you choose YES."));
    EXPECT_EQ(info(7), QStringLiteral("Selected files: \n") + six
                           + QStringLiteral("...\n will be deleted permanently if you choose YES."));
    EXPECT_EQ(Bar::trashQuestionInfo(items),
              QStringLiteral("Selected files: \n") + six
                  + QStringLiteral("...\n will be moved to the trash if you choose YES."));
}

TEST_F(ActionBarTest, ConfirmationsAndTheTrashSetting)
{
    // Confirmations off: the delete runs at once, without a sheet.
    MivContext::context()->setUseTrash(false);
    MivContext::context()->setConfirmDelete(false);
    cursor(left(), QStringLiteral("f.txt"));
    {
        // No answer is set up here: the responder is present only to show that nothing was asked.
        mivtest::PresetAlertResponder answers;
        ASSERT_TRUE(run("deleteFile:"));
        EXPECT_TRUE(answers.seen().empty());
    }
    // The file is already gone when the command reports its end, but the panel's row may last
    // longer, hence the wait below before the cursor is used again.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("A/f.txt"))));
    // The panel follows by itself.
    ASSERT_TRUE(mivtest::waitUntil([&] { return !listed(left()).contains(QStringLiteral("f.txt")); }));

    // The trash on: the question is the trash's, and the item goes to the trash.
    MivContext::context()->setUseTrash(true);
    MivContext::context()->setConfirmDelete(true);
    cursor(left(), QStringLiteral("g.txt"));
    // Deleting into the trash depends on this state, so it is checked first; a failure here points
    // to the setup and not to the question.
    ASSERT_TRUE(MivActionStatusHolder::sharedInstance().moveToTrashEnabled());
    mivtest::PresetAlertResponder answers;
    answers.pressButton(0);
    ASSERT_TRUE(run("deleteFile:"));
    ASSERT_EQ(answers.seen().size(), 1u);
    // It names what it is about.
    EXPECT_TRUE(answers.seen().front().texts.contains(
        QStringLiteral("Do you really want to move the 1 selected files/directories to the trash ?")));
    EXPECT_TRUE(answers.seen().front().texts.contains(
        QStringLiteral("Selected files: \ng.txt\n\n will be moved to the trash if you choose YES.")));
    // The trash is the engine's: the item goes to it as a window-less
    // operation (the fixture records it instead of running it).
    ASSERT_EQ(executions.size(), 1u);
    EXPECT_EQ(executions.front().record->operation(), MivOperationsController::MoveToTrash);
    ASSERT_EQ(executions.front().record->source().size(), 1);
    EXPECT_EQ(executions.front().record->source().front()->name(), QStringLiteral("g.txt"));
    EXPECT_TRUE(executions.front().window.isNull());

    // No: nothing happens.
    cursor(left(), QStringLiteral("x.arc"));
    // Button 1 is the No of this question, and the same responder serves both questions of this
    // part.
    answers.pressButton(1);
    ASSERT_TRUE(run("deleteFile:"));
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("A/x.arc"))));
}

// With an archive back-end (the record tests' plug-in double), the bar's
// pack and unpack commands hand over kinds 5 and 4; unpacking in place
// runs without a dialog but asks before replacing anything.
TEST_F(ActionBarTest, PackAndUnpackGoToTheOtherPanelOrStayHere)
{
    auto archives = std::make_shared<mivtest::ArchivePluginDouble>();
    // The resolver is set through a static call and is not tied to this fixture, so it is cleared
    // again at the end of the test. It holds the plug-in by shared pointer and offers it just for
    // items with the extension arc.
    MivActionStatusHolder::setArchivePluginResolver(
        [archives](const MivFileDataPtr& item) -> std::shared_ptr<IMivArchivePlugin> {
            return item && item->extension() == QLatin1String("arc") ? archives : nullptr;
        });
    // The commands are built with the engine; here they are run directly.
    cursor(left(), QStringLiteral("x.arc"));
    ASSERT_TRUE(MivActionStatusHolder::sharedInstance().uncompressHereEnabled());
    struct Case
    {
        void (Bar::*command)();
        qint32 kind;
        bool window;
        const char* dest;
    };
    // The left panel shows A and is the active one, so the plain commands aim at B in the other
    // panel and the Here commands at A. Unpacking in place is the one case without a window, and
    // the one whose option is checked to be Ask.
    const Case cases[] = {
        {&Bar::compress, MivOperationsController::Compress, true, "B"},
        {&Bar::compressHere, MivOperationsController::Compress, true, "A"},
        {&Bar::uncompress, MivOperationsController::Decompress, true, "B"},
        {&Bar::uncompressHere, MivOperationsController::Decompress, false, "A"},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so that the count of one and front() refer to the command just
        // run.
        executions.clear();
        (bar()->*c.command)();
        ASSERT_EQ(executions.size(), 1u);
        const auto& run = executions.front();
        EXPECT_EQ(run.record->operation(), c.kind);
        EXPECT_EQ(run.window.data() != nullptr, c.window);
        EXPECT_EQ(run.record->dest()->pathKey(), path(QString::fromLatin1(c.dest)));
        EXPECT_EQ(run.record->source().size(), 1);
        if (!c.window) {
            EXPECT_EQ(run.record->option(), MivOperationsController::Ask);
        }
    }
    // Without the back-end the four commands stay disabled.
    MivActionStatusHolder::setArchivePluginResolver({});
    // The same archive row that allowed unpacking above, so the lost resolver is what disables the
    // commands.
    cursor(left(), QStringLiteral("x.arc"));
    for (const char* action : {"compress:", "uncompress:", "compressHere:", "uncompressHere:"})
        EXPECT_FALSE(Bar::commandEnabled(QString::fromLatin1(action))) << action;
}

} // namespace
