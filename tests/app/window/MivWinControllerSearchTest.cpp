/*
 * Drives the file search through the real main window: the fixture builds a small folder tree,
 * opens both sides with the menu, and puts the focus on the left side, which shows A. The window
 * tests then open the search dialog from the menu, the toolbar or the keyboard. Searches run
 * asynchronously, so the tests poll with waitUntil() for the finished signal, for the dialog to go
 * away and for the panel to list and select what was found. Errors are collected in the fixture
 * instead of being shown, which lets a test require none or exactly one. The last test needs no
 * window and checks which folders a search may start from.
 */
#include "RealSidesWindowFixture.h"

#include "FileData/Local/MivSearchResultData.h"
#include "app/menu/MivMainMenu.h"
#include "app/search/MivSearchCriteria.h"
#include "app/search/MivSearchWindowController.h"
#include "platform/Path.h"
#include "support/MemoryFolder.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QTest>

namespace {

using mivtest::waitUntil;

// The main window with its real sides and its menu: A (left) holds a file
// two folders down and one beside them; B (right) is empty.
class WindowSearch : public mivtest::RealSidesWindowFixture
{
protected:
    void SetUp() override
    {
        // A fatal assertion inside a called function only leaves that function, so the wrapper is
        // what stops this one from going on with a half-made fixture.
        ASSERT_NO_FATAL_FAILURE(RealSidesWindowFixture::SetUp());
        for (const char* name : {"A/deep/inner", "B"})
            ASSERT_TRUE(QDir().mkpath(path(QString::fromLatin1(name))));
        for (const char* name : {"A/deep/inner/target.txt", "A/other.txt"}) {
            QFile file(path(QString::fromLatin1(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // Each QFile closes at the end of its loop pass, so the text is on disk before the
            // window opens and lists A.
            file.write("text");
        }
        MivErrorPresenter::setPresentationHandler([this](const plat::Error& error) { presented.push_back(error); });
        ASSERT_NO_FATAL_FAILURE(openWindow(QStringLiteral("A"), QStringLiteral("B")));
        focus(left());
    }
    void TearDown() override
    {
        // The menu was built on raw pointers to the controller and to its window's menu bar, so it
        // is destroyed before the base class tears down.
        menu.reset();
        RealSidesWindowFixture::TearDown();
    }
    void windowMade() override
    {
        menu = std::make_unique<MivMainMenu>(controller->window()->menuBar(), controller.get());
    }

    // Opens the dialog from its menu item and searches for the pattern
    // (inside archives too when asked).
    MivSearchWindowController* searchFor(const QString& pattern, bool inArchives = false)
    {
        QAction* item = menu->action(QStringLiteral("searchFiles:"));
        EXPECT_TRUE(item);
        // ASSERT macros cannot be used in a function that returns a value, so failures are
        // recorded with EXPECT and reported as null; callers must assert the result before using
        // it.
        if (!item)
            return nullptr;
        // The menu is never opened on screen here, so aboutToShow is emitted by hand for the menus
        // holding the item before its enabled state is read. An action can belong to other objects
        // too, hence the cast.
        for (QObject* owner : item->associatedObjects()) {
            if (auto* list = qobject_cast<QMenu*>(owner))
                Q_EMIT list->aboutToShow();
        }
        EXPECT_TRUE(item->isEnabled());
        EXPECT_EQ(item->shortcut(), QKeySequence(Qt::ALT | Qt::Key_F7));
        item->trigger();
        MivSearchWindowController* dialog = controller->searchController();
        EXPECT_TRUE(dialog);
        if (!dialog || !waitUntil([&] { return dialog->isWindowLoaded() && dialog->window()->isVisible(); }))
            return nullptr;
        // The dialog must start from the active panel's folder. This makes it a precondition of
        // searchFor() that the active panel shows A.
        EXPECT_EQ(dialog->window()->findChild<QLineEdit*>(QStringLiteral("pathField"))->text(),
                  path(QStringLiteral("A")));
        dialog->window()->findChild<QLineEdit*>(QStringLiteral("filePatternField"))->setText(pattern);
        dialog->window()->findChild<QCheckBox*>(QStringLiteral("searchInArchives"))->setChecked(inArchives);
        bool ended = false;
        // Connected before startSearch(), so a search that finished within the call would still be
        // noticed.
        QObject::connect(dialog, &MivSearchWindowController::searchFinished, [&] { ended = true; });
        dialog->startSearch();
        EXPECT_TRUE(waitUntil([&] { return ended; }));
        return dialog;
    }

    std::unique_ptr<MivMainMenu> menu;
    std::vector<plat::Error> presented;
};

// Go To shows the found file selected in its folder in the active panel;
// Feed opens every found file in a new tab of the active side.
TEST_F(WindowSearch, GoToSelectsTheFileAndFeedOpensAResultTab)
{
    MivSearchWindowController* dialog = searchFor(QStringLiteral("target.txt"));
    ASSERT_TRUE(dialog);
    ASSERT_EQ(dialog->results().size(), 1);
    dialog->goToFile();
    // Go To also closes the dialog: the controller gives up its search controller, so `dialog`
    // must not be used after this point.
    ASSERT_TRUE(waitUntil([&] { return !controller->searchController(); }));
    ASSERT_TRUE(listed(left(), QStringLiteral("A/deep/inner")));
    ASSERT_TRUE(waitUntil([&] {
        const MivFileDataPtr focused = left()->activePanel()->selectedFile();
        return focused && focused->name() == QLatin1String("target.txt");
    }));

    focus(left());
    // Counted after Go To and before Feed, so the later check for one more tab measures Feed
    // alone.
    const qsizetype tabs = left()->tabs().size();
    // Go To left the panel in A/deep/inner. It has to return to A, both for the path check in
    // searchFor() and for the pattern to reach other.txt as well as target.txt, giving two
    // results.
    ASSERT_NO_FATAL_FAILURE(show(left(), QStringLiteral("A")));
    dialog = searchFor(QStringLiteral("*.txt"));
    ASSERT_TRUE(dialog);
    ASSERT_EQ(dialog->results().size(), 2);
    dialog->feedToListbox();
    ASSERT_TRUE(waitUntil([&] { return !controller->searchController(); }));
    ASSERT_TRUE(waitUntil([&] { return left()->tabs().size() == tabs + 1; }));
    // The new tab's panel may not be there at first, so it is fetched again and checked for null
    // on each poll. One listing must hold both files although they lie in different folders.
    ASSERT_TRUE(waitUntil([&] {
        MivFilesViewController* panel = left()->activePanel();
        return panel && std::dynamic_pointer_cast<MivSearchResultData>(panel->context())
               && lists(panel, QStringLiteral("target.txt")) && lists(panel, QStringLiteral("other.txt"));
    }));
    EXPECT_TRUE(presented.empty());
}

// Go To on an entry found inside a zip: the panel opens the archive at the
// entry's folder with the entry selected.
TEST_F(WindowSearch, GoToAnEntryFoundInAZipShowsItSelectedInTheArchive)
{
    // The source tree lies beside A, not in it, so a search under A can meet packed.txt only
    // inside the archive and the single result is unambiguous.
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("zipped/docs/inner"))));
    for (const char* name : {"zipped/docs/inner/packed.txt", "zipped/docs/beside.txt"}) {
        QFile file(path(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("inside");
    }
    QProcess zip;
    // Running in this folder and naming docs relatively makes the stored entry
    // docs/inner/packed.txt, without the path that leads to it on disk.
    zip.setWorkingDirectory(path(QStringLiteral("zipped")));
    zip.start(QStringLiteral("zip"),
              {QStringLiteral("-qr"), path(QStringLiteral("A/pack.zip")), QStringLiteral("docs")});
    // -1 waits without a time limit; the call returns false when the program could not be started.
    ASSERT_TRUE(zip.waitForFinished(-1));
    ASSERT_EQ(zip.exitCode(), 0) << zip.readAllStandardError().toStdString();
    ASSERT_NO_FATAL_FAILURE(show(left(), QStringLiteral("A")));

    MivSearchWindowController* dialog = searchFor(QStringLiteral("packed.txt"), true);
    ASSERT_TRUE(dialog);
    ASSERT_EQ(dialog->results().size(), 1);
    // Copied out now, because Go To closes the dialog that holds the results.
    const QString found = dialog->results().first().pathKey;
    ASSERT_TRUE(found.startsWith(QStringLiteral("zip:"))) << found.toStdString();
    dialog->goToFile();
    ASSERT_TRUE(waitUntil([&] { return !controller->searchController(); }));
    MivFilesViewController* panel = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        panel = left()->activePanel();
        const MivFileDataPtr shown = panel ? panel->context() : nullptr;
        // The name alone would not do, since A/deep/inner on disk is also called inner; the key's
        // prefix tells the archive's folder from it.
        return shown && shown->name() == QLatin1String("inner") && shown->pathKey().startsWith(QStringLiteral("zip:"));
    })) << shownPath(left()).toStdString();
    ASSERT_TRUE(listingEnded(panel));
    ASSERT_TRUE(waitUntil([&] {
        const MivFileDataPtr focused = left()->activePanel()->selectedFile();
        return focused && focused->pathKey() == found;
    }));
    EXPECT_TRUE(presented.empty());
}

// The toolbar's Search control opens the same dialog over the active folder.
TEST_F(WindowSearch, TheToolbarControlOpensTheDialog)
{
    QAction* control = controller->toolbarControl(QStringLiteral("searchControl"));
    ASSERT_TRUE(control);
    // Brings the control's enabled state up to date for the left panel before it is checked and
    // triggered.
    controller->updateControls(left()->activePanel());
    ASSERT_TRUE(control->isEnabled());
    control->trigger();
    MivSearchWindowController* dialog = controller->searchController();
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(waitUntil([&] { return dialog->isWindowLoaded() && dialog->window()->isVisible(); }));
    EXPECT_EQ(dialog->window()->findChild<QLineEdit*>(QStringLiteral("pathField"))->text(), path(QStringLiteral("A")));
}

// An expression that does not compile, for the names or for the contents,
// is refused with an error that names it, and nothing is searched; the
// dialog stays open for the user to mend it.
TEST_F(WindowSearch, AnInvalidExpressionIsRefusedBeforeSearching)
{
    QAction* item = menu->action(QStringLiteral("searchFiles:"));
    ASSERT_TRUE(item);
    focus(left());
    // The key goes to the left table, so this way in exercises the shortcut itself and not the
    // menu item's trigger().
    QTest::keyClick(table(left()), Qt::Key_F7, Qt::AltModifier);
    MivSearchWindowController* dialog = controller->searchController();
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(waitUntil([&] { return dialog->isWindowLoaded() && dialog->window()->isVisible(); }));
    QWidget* window = dialog->window();
    auto* pattern = window->findChild<QLineEdit*>(QStringLiteral("filePatternField"));
    auto* nameRegex = window->findChild<QCheckBox*>(QStringLiteral("regExpField"));
    auto* withText = window->findChild<QCheckBox*>(QStringLiteral("textToFindCheck"));
    auto* text = window->findChild<QComboBox*>(QStringLiteral("textToFindComboField"));
    auto* textRegex = window->findChild<QCheckBox*>(QStringLiteral("contentRegexp"));
    auto* search = window->findChild<QPushButton*>(QStringLiteral("searchButton"));
    ASSERT_TRUE(pattern && nameRegex && withText && text && textRegex && search);
    // Declared before the receiver, so it is destroyed after it: the connection that writes to
    // this flag is gone first.
    bool ended = false;
    // The connection ends with the test, even one that fails halfway.
    QObject receiver;
    QObject::connect(dialog, &MivSearchWindowController::searchFinished, &receiver, [&] { ended = true; });

    struct Case
    {
        const char* name;
        // Null means a search by name only, with the text option left unchecked.
        const char* content;
        const char* message;
    };
    // The second case has a valid name expression, so only the text can be the cause of its
    // refusal. The curly quotes are outside Latin-1, which is why the message is read back with
    // fromUtf8().
    const Case cases[] = {
        {"([", nullptr, "The file name pattern \u201c([\u201d is not a valid regular expression."},
        {".*", "([", "The text to find \u201c([\u201d is not a valid regular expression."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        presented.clear();
        pattern->setText(QString::fromLatin1(c.name));
        nameRegex->setChecked(true);
        withText->setChecked(c.content != nullptr);
        textRegex->setChecked(true);
        text->setEditText(QString::fromLatin1(c.content ? c.content : ""));
        QTest::mouseClick(search, Qt::LeftButton);
        // There is no wait after the click: the refusal has to be presented while the click is
        // handled. The list was cleared for this case, so one means one per click.
        ASSERT_EQ(presented.size(), 1u);
        EXPECT_EQ(presented.front().domain(), QLatin1String(MivFileOperationErrorDomain));
        EXPECT_EQ(presented.front().code(), MivSearchCriteria::kInvalidPatternError);
        EXPECT_EQ(presented.front().localizedDescription(), QString::fromUtf8(c.message));
        EXPECT_FALSE(dialog->isNotDone());
        EXPECT_TRUE(search->isEnabled());
        EXPECT_TRUE(window->isVisible());
    }
    // Gives a finished signal still waiting in the event loop the chance to arrive; without this
    // turn the next check could pass too early.
    ASSERT_NO_FATAL_FAILURE(turnLoop());
    EXPECT_FALSE(ended) << "nothing was searched";
    EXPECT_TRUE(dialog->results().isEmpty());

    // Mended, the expression searches.
    pattern->setText(QStringLiteral("^target"));
    // The name's regular expression option is still on from the loop, so ^target is an expression
    // and matches target.txt but not other.txt. Only the text condition has to be switched off.
    withText->setChecked(false);
    presented.clear();
    QTest::mouseClick(search, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return ended; }));
    EXPECT_TRUE(presented.empty());
    ASSERT_EQ(dialog->results().size(), 1);
    EXPECT_EQ(dialog->results().first().pathKey, path(QStringLiteral("A/deep/inner/target.txt")));
}

// The dialog starts from a folder whose files can be read: a local folder
// by its file URL, a server's folder by the URL of its saving key; a
// search-result folder (whose files belong to other folders) is not offered.
TEST(SearchStart, OnlyFoldersWhoseFilesCanBeReadAreSearched)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::optional<QUrl> local =
        MivWinController::searchStartFor(MivLocalFileData::createWithPath<MivLocalFileData>(dir.path()));
    ASSERT_TRUE(local.has_value());
    EXPECT_TRUE(local->isLocalFile());
    // Both sides are made canonical, as the temporary folder may be reached through a symbolic
    // link and the spellings could then differ.
    EXPECT_EQ(QDir(plat::Path::fromFileUrl(*local)).canonicalPath(), QDir(dir.path()).canonicalPath());
    const std::optional<QUrl> server = MivWinController::searchStartFor(mivtest::MemoryFolder::create());
    ASSERT_TRUE(server.has_value());
    EXPECT_FALSE(server->isLocalFile());
    EXPECT_EQ(server->toString(), QStringLiteral("memory://server"));
    EXPECT_FALSE(MivWinController::searchStartFor(MivFileData::makeItem<MivSearchResultData>()).has_value());
    // No folder at all gives no start either, so a caller may pass null.
    EXPECT_FALSE(MivWinController::searchStartFor(nullptr).has_value());
}

} // namespace
