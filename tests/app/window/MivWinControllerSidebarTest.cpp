// The main window's sidebar following what the active panel shows.
#include "app/window/RealSidesWindowFixture.h"
#include "support/SavedScreenshot.h"
#include "support/WaitUntil.h"

#include "FileData/Local/MivFileQueryData.h"
#include "app/panel/MivFilesTableNotifications.h"
#include "app/search/MivSavedSearchData.h"
#include "app/search/MivTagData.h"
#include "app/search/MivTagQueryResolver.h"
#include "app/settings/MivContext.h"
#include "app/sidebar/MivSharedFileList.h"
#include "app/sidebar/MivSidebarDataSource.h"
#include "app/sidebar/MivSidebarModel.h"
#include "app/sidebar/MivSidebarSourceList.h"
#include "app/tabs/MivFileTabViewItem.h"
#include "app/tabs/MivRolloverButton.h"
#include "app/tabs/MivTabBarView.h"
#include "platform/NotificationBus.h"
#include "platform/NotificationToken.h"
#include "platform/Path.h"
#include "platform/PathString.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/xattr.h>
#include <zip.h>

namespace {

using mivtest::waitUntil;

// Fixture for the sidebar tests, with the folders A and B and two known tags, Red and Blue.
// SetUp() leaves the window unopened: each test first writes the files, tags or bookmarks it needs
// and then calls openWindow(), so that the sidebar finds them when it loads.
class WindowSidebar : public mivtest::RealSidesWindowFixture
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(RealSidesWindowFixture::SetUp());
        // The resolver is shared by the whole process, so the list set here replaces whatever tags
        // it would otherwise offer until TearDown() clears it.
        MivTagQueryResolver::sharedInstance().setAvailableTags(
            QList<MivTagData>{{6, QStringLiteral("Red")}, {4, QStringLiteral("Blue")}});
        for (const char* name : {"A", "B"})
            ASSERT_TRUE(QDir().mkpath(path(QString::fromLatin1(name))));
    }
    void TearDown() override
    {
        // Drops the fixed list, so that tests running later in the same process do not inherit Red
        // and Blue.
        MivTagQueryResolver::sharedInstance().setAvailableTags(std::nullopt);
        RealSidesWindowFixture::TearDown();
    }

    MivSidebarDataSource* sidebar() const { return controller->sidebarDataSource(); }
    // Looks through the children of the shown groups and returns the first with this URL, or null
    // when there is none. Tests poll it for null while the sidebar is still filling.
    SourceListItemPtr rowWithUrl(const QUrl& url) const
    {
        for (const SourceListItemPtr& group : sidebar()->shownGroups()) {
            for (const SourceListItemPtr& child : group->children()) {
                if (child->url == url)
                    return child;
            }
        }
        return nullptr;
    }
    SourceListItemPtr tagRow(const QString& name) const
    {
        for (const SourceListItemPtr& group : sidebar()->shownGroups()) {
            // Only the tags group counts, so a row in another group that happens to have the tag's
            // name is not taken for it.
            if (group->identifier() != MivSidebarDataSource::kFreeTags)
                continue;
            for (const SourceListItemPtr& child : group->children()) {
                if (child->identifier() == name)
                    return child;
            }
        }
        return nullptr;
    }
    // The sidebar has followed every notice posted so far.
    void sidebarSettled()
    {
        // One round delivers pending notices, waits for the work they queued, and turns the loop
        // again to deliver its results. The second round does the same for work that those results
        // set off; reading the selection earlier could catch the row from before the change.
        for (int round = 0; round < 2; ++round) {
            turnLoop();
            sidebar()->waitForQueue();
            turnLoop();
        }
    }
};

// A tag opened from the sidebar shows its files in the active panel, and
// the tag's row stays highlighted once the panel tells what it shows.
TEST_F(WindowSidebar, ATagOpenedFromTheSidebarKeepsItsRowHighlighted)
{
    // A file of the home folder carries the tag.
    const QString tagged = QDir(plat::PathString::homeDirectory()).filePath(QStringLiteral("tagged-red.txt"));
    QFile file(tagged);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // A failed ASSERT returns from the test body, so the file is removed by a guard and not by a
    // last statement that might not be reached.
    const auto removeTagged = qScopeGuard([&] { QFile::remove(tagged); });
    const QByteArray native = plat::Path::toNative(tagged);
    // The tag is stored as an extended attribute of the file. 3 is the length of "Red" without its
    // terminating zero, and the flag 0 creates the attribute or replaces it. On a file system
    // without user attributes the test stops here.
    ASSERT_EQ(::setxattr(native.constData(), "user.xdg.tags", "Red", 3, 0), 0);

    ASSERT_NO_FATAL_FAILURE(openWindow(QStringLiteral("A"), QStringLiteral("B")));
    MivContext::context()->setSideBarVisible(true);
    MivSidebarSourceList* list = controller->sidebar();
    // The click below is aimed at a row's rectangle, so the list must first have been given a real
    // width.
    ASSERT_TRUE(waitUntil([&] { return list->viewport()->width() > 50; })) << "the sidebar shows";
    ASSERT_NO_FATAL_FAILURE(focus(left()));
    ASSERT_TRUE(waitUntil([&] { return tagRow(QStringLiteral("Red")) != nullptr; })) << "the tags group shows";
    // The flag is set on the group items themselves, then the lists are loaded again and left to
    // settle, so that the row is measured in an open group.
    for (const SourceListItemPtr& group : sidebar()->shownGroups())
        group->expanded = true;
    sidebar()->loadFileLists();
    sidebarSettled();
    // Looked up again after the reload, so that the rectangle is taken from the row that is shown
    // now.
    const SourceListItemPtr red = tagRow(QStringLiteral("Red"));
    ASSERT_TRUE(red);
    const QRect rowRect = list->visualRect(list->sidebarModel()->indexFor(red));
    ASSERT_TRUE(rowRect.isValid());

    bool shown = false;
    // Observing starts before the click, so the first notice cannot be missed. `shown` is only
    // ever turned on: once a notice has found the panel on the Red tag, a later one cannot undo
    // it.
    const plat::NotificationToken token = plat::NotificationBus::defaultBus().observe(
        QString::fromLatin1(ksFilesTableContextChanged), left()->activePanel(), [&](const plat::Notification&) {
            const auto search = std::dynamic_pointer_cast<MivFileQueryData>(left()->activePanel()->context());
            shown = shown || (search && search->tagName() == QLatin1String("Red"));
        });
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowRect.center());

    ASSERT_TRUE(waitUntil([&] { return shown; })) << "the panel shows the tag's files";
    // The notice tells only that the panel's folder changed; its files may be listed later, so
    // they are waited for separately.
    ASSERT_TRUE(waitUntil([&] { return lists(left()->activePanel(), QStringLiteral("tagged-red.txt")); }));
    sidebarSettled();
    const SourceListItemPtr selected = sidebar()->selectedItem();
    ASSERT_TRUE(selected) << "a row stays highlighted";
    EXPECT_EQ(selected->identifier(), QStringLiteral("Red"));
    mivtest::saveScreenshot(controller->window(), QStringLiteral("sidebar-tag-highlight"));

    // Another folder in the panel moves the highlight off the tag.
    ASSERT_NO_FATAL_FAILURE(show(left(), QStringLiteral("B")));
    sidebarSettled();
    const SourceListItemPtr after = sidebar()->selectedItem();
    // Passes with no highlighted row as well as with another one: the rule is only that the tag's
    // row has lost the highlight.
    EXPECT_FALSE(after && after->identifier() == QLatin1String("Red"));
}

// A saved search among the favourites shows as one, opens as the folder of
// its results in the active panel when clicked, and its row stays
// highlighted once the panel shows that folder.
TEST_F(WindowSidebar, ASavedSearchOpensAsItsResultsAndKeepsItsRowHighlighted)
{
    // match-two.txt lies one folder down, which shows that the search looks below its scope, and
    // other.txt is there to be left out. The files stay empty, as the query tests names alone.
    for (const char* name : {"A/match-one.txt", "A/deeper/match-two.txt", "A/other.txt"}) {
        QDir().mkpath(QFileInfo(path(QString::fromLatin1(name))).path());
        QFile file(path(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString searchFile = path(QStringLiteral("Matches.savedSearch"));
    {
        // The inner block closes the file, so its whole content is written before the window reads
        // it.
        QFile file(searchFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // A property list with the two parts the search needs: the query, which takes names
        // beginning with "match", and the scope, which is the folder A alone.
        file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                   "<key>RawQuery</key><string>kMDItemFSName == \"match*\"</string>"
                   "<key>RawQueryDict</key><dict><key>SearchScopes</key><array><string>"
                   + plat::Path::toNative(path(QStringLiteral("A"))) + "</string></array></dict></dict></plist>\n");
    }
    const QString bookmarks = MivSharedFileList::bookmarksPath();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(bookmarks).path()));
    {
        QFile file(bookmarks);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The bookmarks file takes one file URL to a line. It was opened with Truncate, so the
        // saved search is its only entry.
        file.write(plat::Path::toFileUrl(searchFile).toUtf8() + "\n");
    }
    const auto removeBookmarks = qScopeGuard([&] { QFile::remove(bookmarks); });
    const QUrl searchUrl(plat::Path::toFileUrl(searchFile));

    ASSERT_NO_FATAL_FAILURE(openWindow(QStringLiteral("A"), QStringLiteral("B")));
    MivContext::context()->setSideBarVisible(true);
    MivSidebarSourceList* list = controller->sidebar();
    ASSERT_TRUE(waitUntil([&] { return list->viewport()->width() > 50; })) << "the sidebar shows";
    ASSERT_NO_FATAL_FAILURE(focus(left()));
    ASSERT_TRUE(waitUntil([&] { return rowWithUrl(searchUrl) != nullptr; })) << "the favourite shows";
    for (const SourceListItemPtr& group : sidebar()->shownGroups())
        group->expanded = true;
    sidebar()->loadFileLists();
    sidebarSettled();
    const SourceListItemPtr row = rowWithUrl(searchUrl);
    ASSERT_TRUE(row);
    // The title is the file's name without its extension: Matches.savedSearch shows as Matches.
    EXPECT_EQ(row->title, QStringLiteral("Matches"));
    EXPECT_EQ(row->iconName, MivSidebarDataSource::kSavedSearchIcon);
    const QRect rowRect = list->visualRect(list->sidebarModel()->indexFor(row));
    ASSERT_TRUE(rowRect.isValid());

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowRect.center());
    // Reads the panel's folder anew at each call and gives null while anything but a saved search
    // is shown, so callers test it before they use it.
    const auto shownSearch = [&] {
        return std::dynamic_pointer_cast<MivSavedSearchData>(left()->activePanel()->context());
    };
    ASSERT_TRUE(waitUntil([&] {
        return shownSearch() && lists(left()->activePanel(), QStringLiteral("match-two.txt"));
    })) << "the panel shows the search's results";
    // The results folder has the URL of the saved-search file itself, the same one the sidebar row
    // has; the highlight check below compares by that URL.
    EXPECT_EQ(shownSearch()->url(), searchUrl);
    EXPECT_EQ(shownSearch()->name(), QStringLiteral("Search for 'Matches'"));
    EXPECT_TRUE(lists(left()->activePanel(), QStringLiteral("match-one.txt")));
    EXPECT_FALSE(lists(left()->activePanel(), QStringLiteral("other.txt")));
    sidebarSettled();
    const SourceListItemPtr selected = sidebar()->selectedItem();
    ASSERT_TRUE(selected) << "a row stays highlighted";
    EXPECT_EQ(selected->url, searchUrl);
    mivtest::saveScreenshot(controller->window(), QStringLiteral("sidebar-saved-search"));

    // Another folder in the panel moves the highlight off the search.
    ASSERT_NO_FATAL_FAILURE(show(left(), QStringLiteral("B")));
    sidebarSettled();
    const SourceListItemPtr after = sidebar()->selectedItem();
    EXPECT_FALSE(after && after->url == searchUrl);
}

// A saved-search file with the query and the one folder it looks in.
QUrl writeSavedSearch(const QString& file, const QByteArray& query, const QString& scope)
{
    QFile out(file);
    // An empty URL tells the caller that the file could not be written.
    if (!out.open(QIODevice::WriteOnly))
        return QUrl();
    // The query and the scope go into the XML as they are, without escaping, so neither may
    // contain an ampersand or a less-than sign.
    out.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
              "<key>RawQuery</key><string>" + query + "</string>"
              "<key>RawQueryDict</key><dict><key>SearchScopes</key><array><string>"
              + plat::Path::toNative(scope) + "</string></array></dict></dict></plist>\n");
    return QUrl(plat::Path::toFileUrl(file));
}

// Inside an archive the panel's folder lies in no place: the place that
// holds the archive file is highlighted, as for a folder on a server.
TEST_F(WindowSidebar, InsideAnArchiveThePlaceHoldingItIsHighlighted)
{
    {
        int error = 0;
        zip_t* archive = zip_open(plat::Path::toNative(path(QStringLiteral("A/pack.zip"))).constData(),
                                  ZIP_CREATE | ZIP_TRUNCATE, &error);
        ASSERT_TRUE(archive);
        ASSERT_GE(zip_dir_add(archive, "inner", ZIP_FL_ENC_UTF_8), 0);
        // 4 is the length of "text", and the final 0 tells libzip not to free the buffer. The data
        // must stay valid until zip_close(), which a string literal does.
        zip_source_t* source = zip_source_buffer(archive, "text", 4, 0);
        ASSERT_GE(zip_file_add(archive, "inner/note.txt", source, ZIP_FL_ENC_UTF_8), 0);
        // libzip writes the archive only on closing, so pack.zip is not complete on disk before
        // this call succeeds.
        ASSERT_EQ(zip_close(archive), 0);
    }
    const QString bookmarks = MivSharedFileList::bookmarksPath();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(bookmarks).path()));
    {
        QFile file(bookmarks);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Both folders are favourites, so the sidebar has a wrong row to choose as well as the
        // right one.
        file.write(plat::Path::toFileUrl(path(QStringLiteral("A"))).toUtf8() + "\n"
                   + plat::Path::toFileUrl(path(QStringLiteral("B"))).toUtf8() + "\n");
    }
    const auto removeBookmarks = qScopeGuard([&] { QFile::remove(bookmarks); });
    const QUrl placeA(plat::Path::toFileUrl(path(QStringLiteral("A"))));
    const QUrl placeB(plat::Path::toFileUrl(path(QStringLiteral("B"))));

    // The left side starts in B, not in A where the archive lies. The highlight therefore has to
    // move from B to A when the archive opens, and one that merely stayed put would fail.
    ASSERT_NO_FATAL_FAILURE(openWindow(QStringLiteral("B"), QStringLiteral("A")));
    MivContext::context()->setSideBarVisible(true);
    ASSERT_NO_FATAL_FAILURE(focus(left()));
    ASSERT_TRUE(waitUntil([&] { return rowWithUrl(placeA) && rowWithUrl(placeB); })) << "the favourites show";
    for (const SourceListItemPtr& group : sidebar()->shownGroups())
        group->expanded = true;
    sidebar()->loadFileLists();
    sidebarSettled();
    ASSERT_TRUE(sidebar()->selectedItem());
    EXPECT_EQ(sidebar()->selectedItem()->url, placeB);

    // The left panel goes inside A/pack.zip, then into its folder.
    MivFilesViewController* panel = left()->activePanel();
    panel->openFile(item(path(QStringLiteral("A/pack.zip"))), true);
    ASSERT_TRUE(waitUntil([&] { return lists(panel, QStringLiteral("inner")); })) << "the archive opens";
    sidebarSettled();
    ASSERT_TRUE(sidebar()->selectedItem()) << "a row stays highlighted inside the archive";
    EXPECT_EQ(sidebar()->selectedItem()->url, placeA);

    // The folder exists only inside the archive, so its item is taken from the panel's listing and
    // not from a path on disk. One level deeper, the highlight must still be on A.
    panel->openFile(row(panel, QStringLiteral("inner")), false);
    ASSERT_TRUE(waitUntil([&] { return lists(panel, QStringLiteral("note.txt")); }));
    sidebarSettled();
    ASSERT_TRUE(sidebar()->selectedItem());
    EXPECT_EQ(sidebar()->selectedItem()->url, placeA);
}

// A folder that fails to open leaves the tab as it was: its label and tool
// tip name the folder the panel still shows (a saved search whose query the
// parser refuses).
TEST_F(WindowSidebar, AFolderThatFailsToOpenLeavesTheTabNamingTheShownFolder)
{
    // Held by the handler: a late presentation may come after this body.
    auto presented = std::make_shared<std::vector<plat::Error>>();
    MivErrorPresenter::setPresentationHandler([presented](const plat::Error& error) { presented->push_back(error); });
    const std::vector<plat::Error>& shown = *presented;
    // The query ends after its operator with no value to compare with, which is what the parser
    // refuses.
    const QUrl refused = writeSavedSearch(path(QStringLiteral("By author.savedSearch")),
                                          "kMDItemAuthors == ", path(QStringLiteral("A")));
    ASSERT_NO_FATAL_FAILURE(openWindow(QStringLiteral("A"), QStringLiteral("B")));
    ASSERT_NO_FATAL_FAILURE(focus(left()));
    const auto tab = left()->selectedTabViewItem();
    ASSERT_TRUE(tab);
    ASSERT_EQ(tab->label(), QStringLiteral("A"));
    // Kept from before the attempt, to be compared with the tool tip once the failure is over.
    const QString tip = tab->toolTip();

    MivFilesViewController* panel = left()->activePanel();
    const auto search = std::make_shared<MivSavedSearchData>(refused, QStringLiteral("By author"));
    left()->changeFilesPanel(panel, search, MivSelectTarget(), std::nullopt);
    // The order matters: the panel showed A before the attempt too, so the checks below prove
    // something only after the error has been told and the listing has ended.
    ASSERT_TRUE(waitUntil([&] { return !shown.empty(); })) << "the failure is told";
    ASSERT_TRUE(listingEnded(panel));
    EXPECT_EQ(shownPath(left()), path(QStringLiteral("A"))) << "the panel stays where it was";
    // Polled, because the label may return to A only after the error is presented. The tab bar's
    // own text is checked as well, since it could differ from the tab's label.
    EXPECT_TRUE(waitUntil([&] { return tab->label() == QLatin1String("A"); }))
        << "the tab says " << tab->label().toStdString();
    EXPECT_EQ(tab->toolTip(), tip);
    EXPECT_EQ(left()->tabBar()->tabText(left()->tabBar()->currentIndex()), QStringLiteral("A"));

    // A folder that opens names the tab as before.
    ASSERT_NO_FATAL_FAILURE(show(left(), QStringLiteral("B")));
    EXPECT_EQ(tab->label(), QStringLiteral("B"));
}

// A tab that shows a search's results has no saved state to copy: New Tab
// (its key and the tab bar's "+") and the tab's Clone are greyed there, and
// come back with a folder.
TEST_F(WindowSidebar, NoNewTabFromASavedSearchTab)
{
    QFile(path(QStringLiteral("A/match.txt"))).open(QIODevice::WriteOnly);
    const QUrl matches = writeSavedSearch(path(QStringLiteral("Matches.savedSearch")), "kMDItemFSName == \"match*\"",
                                          path(QStringLiteral("A")));
    ASSERT_NO_FATAL_FAILURE(openWindow(QStringLiteral("A"), QStringLiteral("B")));
    ASSERT_NO_FATAL_FAILURE(focus(left()));
    // True only when both ways to a new tab are open, the menu command and the tab bar's button.
    const auto canAdd = [&] {
        return controller->validateMenuItem(QStringLiteral("addNewFolderTab:"))
               && left()->tabBar()->addTabButton()->isEnabled();
    };
    const auto cloneEnabled = [&] {
        // The menu is built anew at each call, so the item's state is current, and the pointer
        // deletes it afterwards.
        std::unique_ptr<QMenu> menu(left()->tabMenu(left()->selectedTabViewItem()));
        for (QAction* item : menu->actions()) {
            if (item->text() == QLatin1String("Clone"))
                return item->isEnabled();
        }
        // A missing Clone item also counts as disabled. The check made on the folder tab first
        // shows that the item exists, which gives the later false its meaning.
        return false;
    };
    EXPECT_TRUE(canAdd());
    EXPECT_TRUE(cloneEnabled());

    MivFilesViewController* panel = left()->activePanel();
    left()->changeFilesPanel(panel, std::make_shared<MivSavedSearchData>(matches, QStringLiteral("Matches")),
                             MivSelectTarget(), std::nullopt);
    ASSERT_TRUE(waitUntil([&] {
        return std::dynamic_pointer_cast<MivSavedSearchData>(panel->context()) && lists(panel, QStringLiteral("match.txt"));
    })) << "the panel shows the search's results";
    // The side hears of the panel's new folder a turn later.
    EXPECT_TRUE(waitUntil([&] { return !left()->tabBar()->addTabButton()->isEnabled(); }));
    // The two ways are checked one by one, because canAdd() would already be false with only one
    // of them greyed.
    EXPECT_FALSE(controller->validateMenuItem(QStringLiteral("addNewFolderTab:")));
    EXPECT_FALSE(left()->tabBar()->addTabButton()->isEnabled());
    EXPECT_FALSE(cloneEnabled());
    // Called directly, past the greyed controls: the side itself must refuse too. The loop is
    // turned before counting, so that a tab added late would be seen.
    left()->insertNewTab();
    turnLoop();
    EXPECT_EQ(left()->numberOfTabs(), 1);

    ASSERT_NO_FATAL_FAILURE(show(left(), QStringLiteral("B")));
    // As with the search, the side hears of the new folder with a delay, so the controls are
    // polled until they come back.
    EXPECT_TRUE(waitUntil([&] { return canAdd(); }));
    EXPECT_TRUE(cloneEnabled());
}

} // namespace
