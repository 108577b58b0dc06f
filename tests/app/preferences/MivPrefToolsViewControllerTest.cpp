/*
 * Operates the tools pane through its buttons, fields, tables and file choosers and follows each
 * edit into the context's tool list, the Tools menu and the programs that are run. An edit changes
 * the selected tool in the context, whose changed hook rebuilds the menu; the fixture's hook does
 * so synchronously, so a check can directly follow a click. The later tests cover the warnings
 * shown for bash tools and the rule that a chosen program file is never read as command text. The
 * last one needs no pane and checks the reading and quoting of paths by themselves.
 */
#include "app/preferences/MivPrefToolsViewController.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivProgramPath.h"
#include "app/menu/MivMainMenu.h"
#include "app/preferences/MivShortcutRecorder.h"
#include "app/settings/MivContext.h"
#include "app/settings/MivPreferences.h"
#include "app/tools/MivToolRunner.h"
#include "platform/Process.h"
#include "support/QtPrinters.h"
#include "support/WaitUntil.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class ToolsPane : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MivContext::resetForTesting();
        QFile::remove(MivContext::pathForContextDataFile());
        // The recorder's key is kept in the preferences, apart from the context's data file, so
        // removing that file is not enough to start without one.
        MivPreferences::sharedInstance().removeObjectForKey(MivPrefToolsViewController::kShortcutDefaultsKey);
        MivContext::loadContext();
        window = std::make_unique<QMainWindow>();
        menu = std::make_unique<MivMainMenu>(window->menuBar(), nullptr);
        // Brings the menu in line with the empty tool list, so that it starts hidden.
        menu->updateToolsMenu();
        // The application rebuilds the menu later on the GUI thread; here at once.
        MivContext::setToolsChangedHook([this] { menu->updateToolsMenu(); });
    }
    void TearDown() override
    {
        // The hook captures the fixture and uses its menu, so it is taken away before the menu is
        // destroyed.
        MivContext::setToolsChangedHook({});
        pane.reset();
        menu.reset();
        window.reset();
        MivContext::resetForTesting();
    }

    // Tests set their tools in the context first, as the pane then shows the first one when it
    // appears. A failed activation is only recorded, because a function returning a reference
    // cannot use a fatal ASSERT.
    MivPrefToolsViewController& makePane()
    {
        pane = std::make_unique<MivPrefToolsViewController>();
        // The pane is built without any reference to the menu, so its recorder is given the menu
        // bar separately, before the pane is shown.
        pane->shortcutView()->setMenuBar(window->menuBar());
        pane->show();
        pane->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(pane.get()));
        pane->viewDidAppear();
        return *pane;
    }
    // Fills in a name and a path and leaves all else at its default, so such a tool has run mode 0
    // and no shortcut.
    static MivToolDef tool(const QString& name, const QString& path = QString())
    {
        MivToolDef def;
        def.name = name;
        def.path = path;
        return def;
    }
    // Reads the list from the context on each call, so an expectation sees the state after the
    // latest edit. The list is returned by value, and changing it does not touch the stored tools.
    static QList<MivToolDef> tools() { return MivContext::context()->tools(); }
    // Titles come in the order of the menu, so comparing them checks the order of the tools as
    // well as their names.
    QStringList menuTitles() const
    {
        QStringList titles;
        for (const QAction* item : menu->toolActions())
            titles << item->text();
        return titles;
    }
    // Looks a button up by object name below the pane and gives null when the name or the widget
    // type does not fit, so a renamed control shows up as a crash in the tests that use it.
    QPushButton* button(const char* name) const { return pane->findChild<QPushButton*>(QLatin1String(name)); }
    QRadioButton* radio(const char* name) const { return pane->findChild<QRadioButton*>(QLatin1String(name)); }
    // The fields, the recorder and the parameter table act on the selected tool, so this decides
    // which entry of tools() the next edit changes.
    void selectTool(int row) { pane->definitionTable()->selectRow(row); }

    std::unique_ptr<QMainWindow> window;
    std::unique_ptr<MivMainMenu> menu;
    std::unique_ptr<MivPrefToolsViewController> pane;
};

// Adding, renaming and removing tools show in the Tools menu at once;
// without tools the menu is hidden and the pane's fields are off.
TEST_F(ToolsPane, ToolListEditsReachTheToolsMenuAtOnce)
{
    makePane();
    EXPECT_FALSE(menu->toolsMenu()->menuAction()->isVisible());
    EXPECT_FALSE(pane->nameField()->isEnabled());
    EXPECT_TRUE(button("addDefinition")->isEnabled());

    for (int i = 0; i < 3; ++i)
        QTest::mouseClick(button("addDefinition"), Qt::LeftButton);
    // New tools share one default name; duplicates are kept as separate entries and not merged or
    // numbered.
    EXPECT_EQ(menuTitles(), QStringList(3, QStringLiteral("tool_name")));
    EXPECT_TRUE(menu->toolsMenu()->menuAction()->isVisible());
    EXPECT_EQ(pane->selectedDefIndex(), 2) << "the new tool is selected";
    // The parameter list is optional, and an optional without a value is unequal to an empty list.
    // This therefore requires a list that is present and empty.
    for (const MivToolDef& def : tools())
        EXPECT_EQ(def.params, QList<MivToolParamDef>());

    selectTool(1);
    // With the old name selected, typing replaces it; without this the text would be added to
    // "tool_name".
    pane->nameField()->selectAll();
    // No Return is sent and the focus stays in the field, so the menu must follow the typing
    // itself and not a final commit.
    QTest::keyClicks(pane->nameField(), QStringLiteral("Compare"));
    EXPECT_EQ(menuTitles(),
              (QStringList{QStringLiteral("tool_name"), QStringLiteral("Compare"), QStringLiteral("tool_name")}));
    EXPECT_EQ(pane->definitionTable()->item(1, 0)->text(), QStringLiteral("Compare"));

    // Takes away "Compare" at row 1 of three. The former row 2 moves up to 1 and becomes the
    // selected one.
    QTest::mouseClick(button("removeDefinition"), Qt::LeftButton);
    EXPECT_EQ(menuTitles(), QStringList(2, QStringLiteral("tool_name")));
    EXPECT_EQ(pane->selectedDefIndex(), 1) << "the next tool takes the selection";

    // The first click removes the last row, so the selection has to fall back to row 0, or the
    // second click would have nothing to remove.
    QTest::mouseClick(button("removeDefinition"), Qt::LeftButton);
    QTest::mouseClick(button("removeDefinition"), Qt::LeftButton);
    EXPECT_TRUE(tools().isEmpty());
    EXPECT_FALSE(menu->toolsMenu()->menuAction()->isVisible());
    // The element type is spelled out because the controls have different pointer types, from
    // which no common list type could be deduced.
    for (QWidget* control : std::initializer_list<QWidget*>{
             pane->nameField(), pane->pathField(), pane->iconPathField(), pane->shortcutView(),
             button("removeDefinition"), button("addParam"), button("removeParam"), button("selectPathButton"),
             button("selectIconButton"), radio("runAsSimpleCmd"), radio("runAsBashCmd"), radio("runAsApplication")})
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    EXPECT_TRUE(button("addDefinition")->isEnabled());
    EXPECT_TRUE(pane->nameField()->text().isEmpty());
}

// A chosen path shows the run mode it suggests; only a click on a mode
// changes the tool's stored one.
TEST_F(ToolsPane, PathKindsSuggestARunModeTheToolDoesNotStore)
{
    MivContext::context()->setTools({tool(QStringLiteral("Tool")), tool(QStringLiteral("Other"))});
    makePane();
    // Only a path that ends in ".desktop" suggests mode 3. The name "tool.desktop.sh" merely
    // contains it and gives 1, as does a directory.
    const struct
    {
        QString path;
        int shownMode;
    } cases[] = {
        {QStringLiteral("/usr/share/applications/org.example.Viewer.desktop"), 3},
        {QStringLiteral("/usr/bin/diff"), 1},
        {QStringLiteral("/usr/share/applications"), 1},
        {QStringLiteral("/opt/tool.desktop.sh"), 1},
    };
    for (const auto& test : cases) {
        // All cases run on the same tool one after another, so going from mode 3 back to 1 is
        // covered too.
        pane->setSelectedPath(test.path);
        EXPECT_EQ(pane->shownRunMode(), test.shownMode) << test.path.toStdString();
        EXPECT_EQ(pane->pathField()->text(), test.path);
        EXPECT_EQ(tools()[0].path, test.path);
        // The suggestion is display only: the stored option has to stay 0 whatever the pane shows.
        EXPECT_EQ(tools()[0].runAsOption, 0) << test.path.toStdString();
    }
    // Selecting another tool and coming back makes the pane show the stored mode again, which
    // drops the suggestion left by the last path.
    selectTool(1);
    selectTool(0);
    EXPECT_EQ(pane->shownRunMode(), 0) << "a tool with mode 0 shows no mode";

    QTest::mouseClick(radio("runAsBashCmd"), Qt::LeftButton);
    EXPECT_EQ(tools()[0].runAsOption, 2);
    EXPECT_EQ(tools()[1].runAsOption, 0);
    // The same round trip as before, now with a stored mode: 2 has to come back from the tool, not
    // from the state of the radio button.
    selectTool(1);
    selectTool(0);
    EXPECT_EQ(pane->shownRunMode(), 2);

    pane->setSelectedIconPath(QStringLiteral("/usr/share/icons/tool.png"));
    EXPECT_EQ(tools()[0].iconPath, QStringLiteral("/usr/share/icons/tool.png"));
    EXPECT_TRUE(tools()[1].iconPath.isEmpty());
}

// The choosers: a cancelled one changes nothing, a chosen file is the
// tool's path or icon.
TEST_F(ToolsPane, ChoosersSetThePathOrNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString entry = dir.filePath(QStringLiteral("viewer.desktop"));
    const QString icon = dir.filePath(QStringLiteral("tool.png"));
    // Empty files will do, as nothing is run here; they only have to exist for the chooser to
    // select them.
    for (const QString& path : {entry, icon}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // The tool starts with a path of its own, so a cancelled chooser that cleared the path would
    // be noticed, not just one that set it.
    MivContext::context()->setTools({tool(QStringLiteral("Tool"), QStringLiteral("/bin/true"))});
    makePane();
    // The parameter hides the fixture's method of the same name, hence the explicit this. The
    // result can be null, so each caller asserts it before use.
    const auto openChooser = [this](const char* button) {
        QTest::mouseClick(this->button(button), Qt::LeftButton);
        // The chooser is searched below the pane's window. Exactly one is expected, so a dialog
        // left over from an earlier step is caught as well.
        const QList<QFileDialog*> choosers = pane->window()->findChildren<QFileDialog*>();
        EXPECT_EQ(choosers.size(), 1);
        // value(0) gives null for an empty list, where indexing would go out of range.
        QFileDialog* chooser = choosers.value(0);
        return chooser;
    };

    QFileDialog* chooser = openChooser("selectPathButton");
    ASSERT_TRUE(chooser);
    chooser->selectFile(entry);
    chooser->reject();
    // Deferred deletion normally waits for the event loop, which the test does not return to here.
    // Carrying it out by hand keeps the next openChooser() from finding two dialogs.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the chooser closed for good
    EXPECT_EQ(tools()[0].path, QStringLiteral("/bin/true")) << "cancelled";

    chooser = openChooser("selectPathButton");
    ASSERT_TRUE(chooser);
    chooser->selectFile(entry);
    // accept() is protected in QFileDialog but public in QDialog, so the call goes through the
    // base class. It is virtual, and the file dialog's own version still runs.
    static_cast<QDialog*>(chooser)->accept(); // as its Open button does
    EXPECT_EQ(tools()[0].path, entry);
    // A chosen file takes the same route as a set path: the ".desktop" ending suggests mode 3.
    EXPECT_EQ(pane->shownRunMode(), 3);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the chooser closed for good

    chooser = openChooser("selectIconButton");
    ASSERT_TRUE(chooser);
    chooser->selectFile(icon);
    static_cast<QDialog*>(chooser)->accept(); // as its Open button does
    EXPECT_EQ(tools()[0].iconPath, icon);
    EXPECT_EQ(tools()[0].path, entry);
}

// A recorded shortcut is the selected tool's menu key at once and is kept in
// the preferences; clearing the recorder removes it; selecting another
// tool shows its own key and changes neither.
TEST_F(ToolsPane, RecordedShortcutIsTheToolsMenuKey)
{
    // The second tool brings its own key, so a change that hits the wrong tool, or a selection
    // that carries a key over, can be seen.
    MivToolDef other = tool(QStringLiteral("Other"), QStringLiteral("/bin/true"));
    other.shortcut = MivToolShortcut{0x7A /* F1 */, MivContext::kShiftKeyMask};
    MivContext::context()->setTools({tool(QStringLiteral("Tool"), QStringLiteral("/bin/true")), other});
    makePane();
    MivShortcutRecorder* recorder = pane->shortcutView();
    EXPECT_FALSE(recorder->shortcutValue());

    ASSERT_TRUE(recorder->startRecording());
    QTest::keyClick(recorder, Qt::Key_J, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    ASSERT_TRUE(tools()[0].shortcut);
    EXPECT_EQ(menu->toolActions()[0]->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_J));
    // The preference holds the key of the tool being shown, which at this point is the first one.
    EXPECT_EQ(MivPrefToolsViewController::storedShortcut(), tools()[0].shortcut);
    EXPECT_EQ(tools()[1].shortcut, other.shortcut);

    selectTool(1);
    EXPECT_EQ(recorder->shortcutValue(), other.shortcut);
    // Selecting a tool moves the preference to that tool's key, so it follows the selection and is
    // no record of the last recording.
    EXPECT_EQ(MivPrefToolsViewController::storedShortcut(), other.shortcut);
    // The whole definition is compared, because filling the fields and the recorder could be
    // mistaken for an edit and written back.
    EXPECT_EQ(tools()[1], other) << "showing a tool leaves it as it was";
    selectTool(0);

    ASSERT_TRUE(recorder->startRecording());
    // During a recording in this control, Delete empties the shortcut and is not taken as a new
    // key.
    QTest::keyClick(recorder, Qt::Key_Delete);
    EXPECT_FALSE(tools()[0].shortcut);
    EXPECT_TRUE(menu->toolActions()[0]->shortcut().isEmpty());
    EXPECT_FALSE(MivPrefToolsViewController::storedShortcut());
    EXPECT_EQ(tools()[1].shortcut, other.shortcut);
}

// Parameters are added to the selected tool, edited in place and removed
// only when one is selected.
TEST_F(ToolsPane, ParametersEditTheSelectedTool)
{
    makePane();
    // The slot is called directly, since a click on a button that is disabled for lack of a tool
    // would never reach it.
    pane->addParamAction();
    EXPECT_EQ(pane->paramsTable()->rowCount(), 0) << "no tool, no parameter";

    MivToolDef old = tool(QStringLiteral("Old"));
    // Without a value the list is missing altogether, which differs from an empty one. Showing the
    // tool must turn the first into the second, so that parameters can be added.
    old.params.reset(); // an archive from before the parameter list
    MivContext::context()->setTools({old});
    pane.reset();
    makePane();
    EXPECT_EQ(tools()[0].params, QList<MivToolParamDef>()) << "shown, the tool gets an empty list";

    QTest::mouseClick(button("addParam"), Qt::LeftButton);
    QTest::mouseClick(button("addParam"), Qt::LeftButton);
    ASSERT_EQ(pane->paramsTable()->rowCount(), 2);
    EXPECT_TRUE(button("removeParam")->isEnabled()) << "the new parameter is selected";
    // Changing the item's text is how an edit in place reaches the tool. The placeholder is stored
    // as written and not expanded.
    pane->paramsTable()->item(0, 0)->setText(QStringLiteral("${source selected paths}"));
    pane->paramsTable()->item(1, 0)->setText(QStringLiteral("-v"));
    EXPECT_EQ(tools()[0].params,
              (QList<MivToolParamDef>{{QStringLiteral("${source selected paths}")}, {QStringLiteral("-v")}}));

    pane->paramsTable()->clearSelection();
    EXPECT_FALSE(button("removeParam")->isEnabled());
    // setText() does not emit textEdited(), so this alters the field but not the tool. The wrong
    // text is there to show that the following call fills the fields from the tool again.
    pane->nameField()->setText(QStringLiteral("stale"));
    // Called directly because the button is off without a selected parameter; the slot must itself
    // cope with no selection.
    pane->removeParamAction();
    EXPECT_EQ(tools()[0].params->size(), 2) << "nothing selected, nothing removed";
    EXPECT_EQ(pane->nameField()->text(), QStringLiteral("Old")) << "but the fields are shown again";

    // Removes the first of two parameters, so what remains shows that the selected row was taken
    // and not simply the last.
    pane->paramsTable()->selectRow(0);
    QTest::mouseClick(button("removeParam"), Qt::LeftButton);
    EXPECT_EQ(tools()[0].params, (QList<MivToolParamDef>{{QStringLiteral("-v")}}));
    EXPECT_EQ(pane->paramsTable()->rowCount(), 1);
}

// Saving a bash tool tells its author where the text hands a placeholder to
// bash to evaluate: which placeholder, which place, which parameter, and
// that names holding "$", a backquote or "=" will be refused there; a text
// that only passes names on as plain words says nothing.
TEST_F(ToolsPane, ABashToolShowsWhereItsTextEvaluatesNames)
{
    // The loop hands each name to echo as a quoted word, which bash does not evaluate again, so
    // this text must bring up no message.
    MivToolDef shell = tool(QStringLiteral("Shell"), QStringLiteral("cd"));
    shell.runAsOption = MivToolRunner::kShellMode;
    shell.params = QList<MivToolParamDef>{{QStringLiteral("/tmp;")},
                                          {QStringLiteral("for f in ${source selected names}; do echo \"$f\"; done")}};
    MivContext::context()->setTools({shell});
    makePane();
    // isVisibleTo() asks whether the label itself is hidden relative to the pane, independent of
    // whether the window is on screen.
    EXPECT_FALSE(pane->shellPlacesLabel()->isVisibleTo(pane.get())) << pane->shellPlacesLabel()->text().toStdString();

    // In test -v the name lands in an array subscript, which bash evaluates. The tool can still
    // run, but only with names that hold none of the listed characters.
    pane->paramsTable()->item(1, 0)->setText(
        QStringLiteral("declare -A seen; test -v \"seen[${source selected names}]\""));
    const QString checked = pane->shellPlacesLabel()->text();
    EXPECT_TRUE(pane->shellPlacesLabel()->isVisibleTo(pane.get()));
    // Parameters are counted from 1 in the message, so the entry at index 1 is parameter 2.
    EXPECT_TRUE(checked.contains(QStringLiteral("${source selected names} reaches test -v in parameter 2")))
        << checked.toStdString();
    EXPECT_TRUE(checked.contains(QStringLiteral("names holding \"$\", a backquote or \"=\" will be refused")))
        << checked.toStdString();

    // The loop is the harmless one from the start with eval in place of echo. Here a variable
    // carrying a name is evaluated as code, and the message changes from refusing certain names to
    // not starting the tool.
    pane->paramsTable()->item(1, 0)->setText(QStringLiteral("for f in ${target selected names}; do eval \"$f\"; done"));
    const QString refused = pane->shellPlacesLabel()->text();
    EXPECT_TRUE(refused.contains(QStringLiteral("a variable holding a name reaches eval in parameter 2")))
        << refused.toStdString();
    EXPECT_TRUE(refused.contains(QStringLiteral("will not start"))) << refused.toStdString();

    // Not a bash tool: its parameters are arguments, never evaluated.
    QTest::mouseClick(radio("runAsSimpleCmd"), Qt::LeftButton);
    EXPECT_FALSE(pane->shellPlacesLabel()->isVisibleTo(pane.get()));
}

// A program picked with the chooser stays that file, whatever its path
// holds: present, it runs in every mode; gone (a removable drive taken
// out), it is told as missing, and its path never runs as shell text. A
// path with nothing the shell reads otherwise is kept as it is.
TEST_F(ToolsPane, AChosenProgramIsNeverShellText)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The script creates this file when it runs, so its existence proves that the chosen program
    // itself was started.
    const QString ran = dir.filePath(QStringLiteral("ran"));
    // Holds a space, semicolons, a command substitution and a single quote. Should a shell read
    // any of it as text, a PWNED file would appear. The last slash makes the odd part a directory
    // name.
    const QString program = dir.filePath(QStringLiteral("a;touch PWNED;b $(touch PWNED) it's/tool"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(program).path()));
    {
        // The block closes the file before it is run; Linux refuses to execute a file that is
        // still open for writing.
        QFile script(program);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\n: > '%1'\n").arg(ran).toUtf8());
    }
    ASSERT_TRUE(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QList<plat::Error> presented;
    MivErrorPresenter::setPresentationHandler([&](const plat::Error& error) { presented << error; });
    // The handler refers to a local list. The guard is declared after that list and so is
    // destroyed first, which removes the handler while the list still exists.
    const auto forget = qScopeGuard([] { MivErrorPresenter::setPresentationHandler({}); });
    // Looks in the temporary, the current and the home directory, as a started command could have
    // any of them as its working directory. The wildcard also catches names with text stuck to the
    // end.
    const auto pwned = [&] {
        QStringList found;
        for (const QString& place : {dir.path(), QDir::currentPath(), QDir::homePath()})
            found += QDir(place).entryList({QStringLiteral("PWNED*")}, QDir::AllEntries | QDir::Hidden);
        return found;
    };

    MivContext::context()->setTools({tool(QStringLiteral("Tool"), QStringLiteral("/bin/true"))});
    makePane();
    QTest::mouseClick(button("selectPathButton"), Qt::LeftButton);
    QFileDialog* chooser = pane->window()->findChild<QFileDialog*>();
    ASSERT_TRUE(chooser);
    chooser->selectFile(program);
    static_cast<QDialog*>(chooser)->accept(); // as its Open button does
    const QString written = tools()[0].path;
    // The path is stored in quoted form and so differs from the file name; reading it back has to
    // give exactly the chosen file.
    EXPECT_NE(written, program);
    EXPECT_EQ(MivProgramPath::file(written), program);
    EXPECT_EQ(pane->pathField()->text(), written);

    for (const qint32 mode : {MivToolRunner::kShellMode, 1, 0}) {
        SCOPED_TRACE(mode);
        // A copy of the stored tool is changed, so each pass sets its own mode and the pane's tool
        // stays as it was chosen.
        MivToolDef def = tools()[0];
        def.runAsOption = mode;
        // Removes the marker of the previous pass, which would otherwise let a mode succeed
        // without running anything.
        QFile::remove(ran);
        const auto process = MivToolRunner::executeDefAction(def, std::nullopt, std::nullopt);
        ASSERT_TRUE(process);
        ASSERT_TRUE(process->waitForExit());
        EXPECT_EQ(process->exitStatus(), 0);
        EXPECT_TRUE(QFile::exists(ran));
    }

    ASSERT_TRUE(QFile::remove(program));
    for (const qint32 mode : {MivToolRunner::kShellMode, 1, 0}) {
        SCOPED_TRACE(mode);
        // Forgets the errors of the previous mode, so that the first one found below belongs to
        // this pass.
        presented.clear();
        MivToolDef def = tools()[0];
        def.runAsOption = mode;
        const auto process = MivToolRunner::executeDefAction(def, std::nullopt, std::nullopt);
        // A missing program may be noticed before or after a process is started, so both outcomes
        // are allowed. A started process has to end before the search for PWNED files means
        // anything.
        if (process)
            ASSERT_TRUE(process->waitForExit());
        // The error may arrive after the call has returned, so the test waits for it instead of
        // looking once.
        ASSERT_TRUE(mivtest::waitUntil([&] { return !presented.isEmpty(); }));
        EXPECT_TRUE(pwned().isEmpty()) << pwned().join(u' ').toStdString();
        const QString text = presented.first().localizedDescription();
        EXPECT_TRUE(text.contains(program)) << text.toStdString();
    }

    // Nothing to quote: the path as it is.
    const QString plain = dir.filePath(QStringLiteral("bin/tool-1.2_x+y"));
    // Dots, dashes, underscores, plus signs and digits need no quotes, so ordinary paths stay
    // readable in the field.
    EXPECT_EQ(MivProgramPath::quoted(plain), plain);
}

// How a tool's path names its program: a file there, or one quoted word,
// is that file; anything else is command text, read as the shell reads it.
TEST(ToolProgramPath, AQuotedWordIsTheFileItReadsAs)
{
    struct Case
    {
        const char* path;
        // Without a value the text is a command and names no single file, which is different from
        // naming a file with an empty name.
        std::optional<const char*> file;
    };
    // In the second case the word closes its quote, adds an escaped one and opens again, which
    // reads as "it's"; $(x) stays literal inside single quotes. The cases without a file include a
    // plain path with nothing there, a tilde, several words, a variable that double quotes still
    // expand, an unclosed quote, a wildcard outside the quotes and an empty word.
    const Case cases[] = {
        {"'/media/usb/a;b'", "/media/usb/a;b"},
        {"'/media/it'\\''s $(x)/tool'", "/media/it's $(x)/tool"},
        {"/media/\"a b\"/tool", "/media/a b/tool"},
        {"/media/a\\ b/tool", "/media/a b/tool"},
        {"\"/media/\\$x/tool\"", "/media/$x/tool"},
        {"/media/mivo-no-such/tool", std::nullopt},
        {"~/bin/x.sh", std::nullopt},
        {"make -C ~/src", std::nullopt},
        {"'a' 'b'", std::nullopt},
        {"\"$HOME/bin/x\"", std::nullopt},
        {"'/a'$(x)", std::nullopt},
        {"'/a", std::nullopt},
        {"'/a'*", std::nullopt},
        {"''", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::optional<QString> file = MivProgramPath::file(QString::fromUtf8(c.path));
        EXPECT_EQ(file, c.file ? std::optional(QString::fromUtf8(*c.file)) : std::nullopt);
    }
    // Whatever a chosen path holds, its quoted form reads back as it.
    for (const char* path : {"/media/a;b", "/it's \"q\" `x` $(y) \\ *", "/a\nb", "/plain/path"}) {
        const QString file = QString::fromUtf8(path);
        // "/plain/path" gets no quotes, and a bare path that names no existing file reads as
        // command text without a result. value_or() then stands in with the path itself.
        EXPECT_EQ(MivProgramPath::file(MivProgramPath::quoted(file)).value_or(file), file) << path;
    }
}

} // namespace
