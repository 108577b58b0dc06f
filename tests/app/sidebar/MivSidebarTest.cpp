/*
 * Drives the sidebar's data source and its list view against a temporary folder tree, recorded
 * volumes and freshly reset settings. A test typically writes its input first (bookmarks or stored
 * settings), then calls build(), which joins source and view to a host whose callbacks only
 * record, and then acts on the source or clicks in the view. Changes arrive in two steps: the
 * stored list is updated when the call returns, while the rows are rebuilt through a queue, so
 * tests call settle() or poll before they look at rows. A rebuild makes new items, so groups and
 * children are fetched again after it. Settings, tags, bookmark files and network places outlive a
 * single test and have to be put back.
 */
#include "app/sidebar/MivSidebarDataSource.h"

#include "FileData/IMivUrlFile.h"
#include "FileData/Local/MivDiskManager.h"
#include "FileData/Local/SystemFixture.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/NetFileData/IMivDnsSdServiceTable.h"
#include "FileData/NetFileData/MivDnsSdNotifications.h"
#include "FileData/NetFileData/MivNetworkFileData.h"
#include "FileData/NetFileData/MivServiceData.h"
#include "FileData/RootFileData/MivNetworkRootData.h"
#include "app/panel/MivFilesTableNotifications.h"
#include "app/search/MivTagQueryResolver.h"
#include "app/search/MivTagStore.h"
#include "app/settings/MivContext.h"
#include "app/sidebar/MivSharedFileList.h"
#include "app/sidebar/MivSidebarItemDelegate.h"
#include "app/sidebar/MivSidebarModel.h"
#include "app/sidebar/MivSidebarSourceList.h"
#include "app/sidebar/NamedURL.h"
#include "app/window/MivWindowControlKeys.h"
#include "platform/NotificationBus.h"
#include "support/QtPrinters.h"
#include "support/WaitUntil.h"
#include "support/widgets/PresetAlertResponder.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <mutex>

#include <gtest/gtest.h>

namespace {

using Type = MivSidebarDataSource::DropDataType;

// A temporary home with a bookmarks file, the recorded machine's volumes,
// the settings from scratch, and recorders for what the sidebar posts,
// copies, unmounts and presents.
class SidebarTest : public ::testing::Test
{
protected:
    // Clears process-wide state before it creates anything, so that a test starts the same
    // whatever ran before it. The observers are registered here, ahead of build(), so postings
    // made while the sidebar is being set up are recorded as well.
    void SetUp() override
    {
        // The settings hold the saved group order, expansion and custom groups; left over from
        // another test they would change which groups appear and in what order.
        MivContext::resetForTesting();
        MivFileDataManager::registerHooks();
        // No tags unless a test asks for the store's.
        MivTagQueryResolver::sharedInstance().setAvailableTags(QList<MivTagData>());
        // The handler captures this, so TearDown has to replace it before the fixture goes away.
        // It takes the lock because the test that reads m_presented polls it while an error may be
        // arriving.
        MivErrorPresenter::setPresentationHandler([this](const plat::Error& error) {
            std::lock_guard lock(m_lock);
            m_presented.append(error);
        });
        ASSERT_TRUE(m_dir.isValid());
        // The names are picked for the cases they make: B/Do is a sibling whose name starts
        // B/Docs, one/Proj and two/Proj share a last component, and a.b is a folder that looks as
        // if it had an extension. mkpath also creates the parents B, B/Docs, one and two.
        for (const char* folder : {"A", "B/Docs/Proj", "B/Do", "one/Proj", "two/Proj", "Documents", "a.b", "Movies"})
            ASSERT_TRUE(QDir().mkpath(path(QString::fromLatin1(folder))));
        // Opening for writing is enough to create the file; it stays empty, so nothing about it
        // can be learned from its content.
        QFile file(path(QStringLiteral("Report.pdf")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // These two files lie at paths given by MivSharedFileList, not in m_dir, so deleting the
        // temporary directory would not remove them.
        QFile::remove(MivSharedFileList::bookmarksPath());
        QFile::remove(MivSharedFileList::recentlyUsedPath());
        auto& center = plat::NotificationBus::defaultBus();
        for (const char* name : {ksFilesTableStartOperationNotification, ksFilesTableOpenFileForContextNotification,
                                 ksFilesTableStopOperationNotification}) {
            m_tokens.push_back(center.observe(QString::fromLatin1(name), nullptr, [this](const plat::Notification& note) {
                QString line = note.name;
                if (note.object != panel())
                    line += QStringLiteral(" other");
                if (const auto item = note.userInfo.value(QStringLiteral("ctx")).value<MivFileDataPtr>())
                    line += QLatin1Char(' ') + item->name();
                if (note.userInfo.contains(QStringLiteral("inside")))
                    line += note.userInfo.value(QStringLiteral("inside")).toBool() ? QStringLiteral(" inside") : QStringLiteral(" here");
                m_posted.append(line);
            }));
        }
    }
    // Takes things down in the reverse of their dependence: the view was built on a raw pointer to
    // the source, so it goes first, and the observers and the handler, which capture the fixture,
    // go before the fixture does.
    void TearDown() override
    {
        m_view.reset();
        m_source.reset();
        m_tokens.clear();
        MivErrorPresenter::setPresentationHandler({});
        // Undoes the empty tag list from SetUp: no value at all is a different setting from a list
        // without tags.
        MivTagQueryResolver::sharedInstance().setAvailableTags(std::nullopt);
        QFile::remove(MivSharedFileList::bookmarksPath());
        QFile::remove(MivSharedFileList::recentlyUsedPath());
        MivContext::resetForTesting();
    }

    // Stands for the active panel: only ever compared, never used.
    MivFilesViewController* panel() { return reinterpret_cast<MivFilesViewController*>(&m_panelTag); }

    QString path(const QString& name) const { return m_dir.filePath(name); }
    QUrl url(const QString& name) const { return QUrl::fromLocalFile(path(name)); }

    // Replaces the whole bookmarks file with the given lines, as another program would. Lines go
    // in unchecked, so a test can pass one that the sidebar should leave out. A failed ASSERT here
    // ends only this helper; the calling test goes on.
    void writeBookmarks(const QStringList& lines)
    {
        const QString file = MivSharedFileList::bookmarksPath();
        QDir().mkpath(QFileInfo(file).path());
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n');
    }
    // Reads the order back from the file rather than from the rows, so it shows what was saved
    // even before the sidebar has been rebuilt. A missing file gives an empty list.
    QStringList bookmarkUrls() const
    {
        QStringList urls;
        QFile in(MivSharedFileList::bookmarksPath());
        if (in.open(QIODevice::ReadOnly)) {
            for (const auto& mark : MivSharedFileList::parseBookmarks(in.readAll()))
                urls.append(mark.url.toLocalFile().mid(m_dir.path().size() + 1));
        }
        return urls;
    }
    // Makes one line in the file's format for a place under m_dir. Without a label the row's title
    // comes from the file name.
    QString bookmark(const QString& name, const QString& label = {}) const
    {
        return QString::fromUtf8(MivSharedFileList::bookmarkLine(url(name), label));
    }

    // Creates source and view and loads the groups. The synchronous way has the groups in place on
    // return; the asynchronous one goes through the queue, whose result needs the event loop,
    // hence the wait for a first row. Anything the first load reads, such as bookmarks and saved
    // expansion, must be written before this call.
    void build(bool asynchronous = false)
    {
        MivSidebarDataSource::Host host;
        // Asked anew at each call, so a test can set m_noPanel after build() and the sidebar then
        // finds no active panel.
        host.activePanel = [this] { return m_noPanel ? nullptr : panel(); };
        // No file is copied: the request is kept as text, for example "a.b,Movies -> Documents",
        // with the sources in the order given.
        host.copyInto = [this](const QList<MivFileDataPtr>& sources, const MivFileDataPtr& dest, const MivFileDataPtr&) {
            QStringList names;
            for (const auto& source : sources)
                names.append(source->name());
            m_copies.append(names.join(QLatin1Char(',')) + QStringLiteral(" -> ") + dest->name());
        };
        // Reports failure at once, so a click on an eject badge leads to a presented error and the
        // recorded volume stays in the list.
        host.unmount = [this](const QUrl& volume, std::function<void(bool, const plat::Error&)> done) {
            m_unmounted.append(volume.toLocalFile());
            done(false, MivErrorPresenter::makeFileOperationErrorWithCode(-100, QStringLiteral("Failed to unmount.")));
        };
        m_source = std::make_unique<MivSidebarDataSource>(std::move(host));
        m_view = std::make_unique<MivSidebarSourceList>(m_source.get());
        // A fixed size and a shown widget give the rows real rectangles, which rowRect() and the
        // simulated clicks depend on.
        m_view->resize(300, 600);
        m_view->show();
        if (asynchronous) {
            m_source->reloadData();
            m_source->waitForQueue();
            ASSERT_TRUE(mivtest::waitUntil([this] { return m_view->model()->rowCount() > 0; }));
        } else {
            m_source->reloadDataNow();
        }
    }
    // After queued work: the queue has run and its result reached the view.
    void settle()
    {
        // Waiting for the queue only ends the background part; the result still has to be
        // delivered by the event loop. The second pass gives work queued during the first a chance
        // to run.
        m_source->waitForQueue();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // Looks among the shown groups only, so null means hidden as well as unknown. Tests use that
    // as the check that a group is not there.
    SourceListItemPtr group(const QString& type) const
    {
        for (const auto& shown : m_source->shownGroups()) {
            if (shown->identifier() == type)
                return shown;
        }
        return nullptr;
    }
    QStringList groupTitles() const
    {
        QStringList titles;
        for (const auto& shown : m_source->shownGroups())
            titles.append(shown->title);
        return titles;
    }
    // Accepts a null group and returns an empty list for it, so a polling condition can call this
    // before the group has appeared.
    static QStringList titles(const SourceListItemPtr& group)
    {
        QStringList titles;
        for (const auto& child : group ? group->children() : QList<SourceListItemPtr>())
            titles.append(child->title);
        return titles;
    }
    // Returns the first row with this title. Where two rows share one, as with the two Proj
    // folders, take the row by childAtIndex() instead.
    SourceListItemPtr child(const QString& type, const QString& title) const
    {
        for (const auto& item : group(type) ? group(type)->children() : QList<SourceListItemPtr>()) {
            if (item->title == title)
                return item;
        }
        return nullptr;
    }
    // The rectangle is in viewport coordinates, which is why clicks are sent to the viewport. A
    // child of a collapsed group has no usable rectangle, so expand first.
    QRect rowRect(const SourceListItemPtr& item) const
    {
        return m_view->visualRect(m_view->sidebarModel()->indexFor(item));
    }
    // Reads the settings as they are now. A key that is not stored gives an invalid QVariant,
    // which a test can tell from a stored empty list.
    static QVariant store(const QString& key) { return MivContext::context()->dict().value(key); }
    // Builds the data of a drag from a file manager: a list of file URLs in the given order, from
    // full paths.
    static std::unique_ptr<QMimeData> files(const QStringList& paths)
    {
        auto data = std::make_unique<QMimeData>();
        QList<QUrl> urls;
        for (const QString& file : paths)
            urls.append(QUrl::fromLocalFile(file));
        data->setUrls(urls);
        return data;
    }
    // Sets the flag on the groups shown at this moment and then has the source take it up. A group
    // that appears later is not touched, so call this once the groups a test needs are there.
    void expandAll()
    {
        for (const auto& shown : m_source->shownGroups())
            shown->expanded = true;
        m_source->loadFileLists();
    }

    QTemporaryDir m_dir;
    systemtest::RecordedSystem m_system;
    // Only its address matters: it gives panel() a pointer that differs from null and from any
    // other object's.
    int m_panelTag = 0;
    bool m_noPanel = false;
    // Declared before the view so that, even without TearDown, members are destroyed in the right
    // order: view first, then the source it points to.
    std::unique_ptr<MivSidebarDataSource> m_source;
    std::unique_ptr<MivSidebarSourceList> m_view;
    std::vector<plat::NotificationToken> m_tokens;
    QStringList m_posted;
    QStringList m_copies;
    QStringList m_unmounted;
    // Guards m_presented alone. The other recorders are filled and read without a lock.
    std::mutex m_lock;
    QList<plat::Error> m_presented;
};

// References rather than copies: a copy made at start-up would depend on the order in which the
// source files' constants are initialised.
const QString& kFavorites = MivSharedFileList::kFavoriteItems;
const QString& kDevices = MivSharedFileList::kFavoriteVolumes;

// Goes through the life of the group order in one run: first start, save, a changed saved order, a
// hidden group that gains a place, and a new custom group.
TEST_F(SidebarTest, GroupsComeInTableOrderAndKeepTheirSavedPlaces)
{
    writeBookmarks({bookmark(QStringLiteral("A"))});
    build(true);
    // Groups without places are hidden; lists this system lacks have no group.
    EXPECT_EQ(groupTitles(), (QStringList{"FAVORITES", "DEVICES"}));
    EXPECT_EQ(m_view->model()->rowCount(), 2);
    // Nothing saved yet: every group opens on a first start.
    EXPECT_TRUE(m_view->isExpanded(m_view->model()->index(0, 0)));
    EXPECT_TRUE(m_view->isExpanded(m_view->model()->index(1, 0)));
    m_source->saveData();
    const QVariantMap indexes = store(MivSidebarDataSource::kGroupIndexKey).toMap();
    // Order is saved for hidden groups too: two groups are shown here, yet six have an index,
    // among them tags with 50 and recent documents with 60.
    EXPECT_EQ(indexes.keys().size(), 6);
    EXPECT_EQ(indexes.value(kFavorites).toULongLong(), 10u);
    EXPECT_EQ(indexes.value(kDevices).toULongLong(), 20u);
    EXPECT_EQ(indexes.value(MivSidebarDataSource::kFreeTags).toULongLong(), 50u);
    EXPECT_EQ(indexes.value(MivSharedFileList::kRecentDocumentItems).toULongLong(), 60u);
    const QStringList savedExpanded = store(MivSidebarDataSource::kExpandedKey).toStringList();
    EXPECT_TRUE(savedExpanded.contains(kFavorites) && savedExpanded.contains(kDevices)) << savedExpanded.join(u',').toStdString();

    // Saved order and expansion come back; a hidden group is saved as collapsed.
    QVariantMap saved = indexes;
    // Lower indexes come first, so 5 puts the devices ahead of the favourites, which keep their
    // saved 10.
    saved.insert(kDevices, quint64(5));
    MivContext::context()->setDictObject(saved, MivSidebarDataSource::kGroupIndexKey);
    // Recent documents are named as expanded although that group is hidden, and the favourites are
    // left out. The reload therefore shows only the devices open, and the next save writes the
    // devices alone.
    MivContext::context()->setDictObject(QStringList{kDevices, MivSharedFileList::kRecentDocumentItems},
                                         MivSidebarDataSource::kExpandedKey);
    m_source->reloadDataNow();
    EXPECT_EQ(groupTitles(), (QStringList{"DEVICES", "FAVORITES"}));
    EXPECT_TRUE(m_view->isExpanded(m_view->model()->index(0, 0)));
    m_source->saveData();
    EXPECT_EQ(store(MivSidebarDataSource::kExpandedKey).toStringList(), QStringList{kDevices});

    // A hidden group reappears at its place once it has places.
    QDir().mkpath(QFileInfo(MivSharedFileList::recentlyUsedPath()).path());
    QFile recent(MivSharedFileList::recentlyUsedPath());
    ASSERT_TRUE(recent.open(QIODevice::WriteOnly));
    recent.write("<xbel><bookmark href=\"" + url(QStringLiteral("Report.pdf")).toEncoded() + "\" modified=\"2026\"/></xbel>");
    // Closing flushes the buffered text; the reload below would otherwise find an empty file.
    recent.close();
    // Reloads one group, through the queue. Its saved index of 60 places it after the favourites'
    // 10.
    m_source->reloadForEntryType(MivSharedFileList::kRecentDocumentItems);
    settle();
    EXPECT_EQ(groupTitles(), (QStringList{"DEVICES", "FAVORITES", "RECENT DOCS"}));

    // A custom group is shown empty, and a new one comes first.
    m_source->addCustomGroupNamed(QStringLiteral("Work"));
    // A name of nothing but spaces makes no group, which is why one custom group is stored below
    // and not two.
    m_source->addCustomGroupNamed(QStringLiteral("  "));
    EXPECT_EQ(groupTitles(), (QStringList{"Work", "DEVICES", "FAVORITES", "RECENT DOCS"}));
    EXPECT_FALSE(m_view->model()->hasChildren(m_view->model()->index(0, 0)));
    EXPECT_EQ(store(MivSidebarDataSource::kCustomGroupsKey).toList().size(), 1);
}

// A new user's empty list of favourites shows the home and the desktop's
// user folders that exist; nothing is written to the desktop's file, and
// the user's first own favourite takes their place.
TEST_F(SidebarTest, AnEmptyFavouritesListSuggestsTheHomeAndTheUserFolders)
{
    const QString home = QDir::homePath();
    // Needs XDG_CONFIG_HOME to be set for the run; if it were unset, the path would come out as
    // /user-dirs.dirs.
    const QString userDirs = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/user-dirs.dirs");
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/Dokumente")));
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/Bilder")));
    {
        QDir().mkpath(QFileInfo(userDirs).path());
        // Lives in its own block so that the file is closed, and its content written out, before
        // build() reads it.
        QFile dirs(userDirs);
        ASSERT_TRUE(dirs.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The desktop folder given up for the home, two folders that exist
        // and the rest missing.
        dirs.write("XDG_DESKTOP_DIR=\"$HOME/\"\n"
                   "XDG_DOWNLOAD_DIR=\"$HOME/Missing\"\n"
                   "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
                   "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n"
                   "XDG_MUSIC_DIR=\"$HOME/Missing\"\n"
                   "XDG_VIDEOS_DIR=\"$HOME/Missing\"\n");
    }
    // These entries lie outside m_dir, so they need their own removal. The guard also runs when a
    // later ASSERT leaves the test early.
    const auto cleanUp = qScopeGuard([&] {
        QFile::remove(userDirs);
        QDir(home + QStringLiteral("/Dokumente")).removeRecursively();
        QDir(home + QStringLiteral("/Bilder")).removeRecursively();
    });
    build();
    ASSERT_TRUE(group(kFavorites)) << "an empty list shows the suggestions";
    // Of six configured folders two remain: the desktop is the home itself, and download, music
    // and videos point to a folder that does not exist. The home comes first, and the others are
    // titled by their folder names.
    EXPECT_EQ(titles(group(kFavorites)), (QStringList{"Home", "Dokumente", "Bilder"}));
    QStringList icons;
    for (const auto& item : group(kFavorites)->children()) {
        EXPECT_TRUE(item->suggested);
        icons.append(item->iconName);
        // In no list: nothing to remove it from.
        EXPECT_EQ(m_source->menuForItem(item, nullptr), nullptr);
    }
    // The icon follows the kind of user folder, not its name: Bilder is configured as the pictures
    // folder and so gets folder-pictures.
    EXPECT_EQ(icons, (QStringList{MivSidebarDataSource::kHomeIcon, "folder-documents", "folder-pictures"}));
    EXPECT_FALSE(QFile::exists(MivSharedFileList::bookmarksPath())) << "the desktop's file is not written";
    // Suggestions are not moved within the list.
    m_source->setDraggedItems({child(kFavorites, QStringLiteral("Bilder"))});
    EXPECT_EQ(m_source->validateDrop(Type::String, group(kFavorites), 0), Qt::IgnoreAction);
    // Ends the pretended sidebar drag, so that the drop that follows is judged on its files alone.
    m_source->setDraggedItems({});

    // Index 1 counts the suggested rows, while the real list is still empty. The dropped folder
    // nevertheless becomes the first and only bookmark.
    m_source->acceptDrop(Type::Filenames, files({path(QStringLiteral("A"))}).get(), group(kFavorites), 1);
    settle();
    EXPECT_EQ(bookmarkUrls(), QStringList{"A"});
    EXPECT_EQ(titles(group(kFavorites)), QStringList{"A"});
}

TEST_F(SidebarTest, PlacesGetTitlesIconsAndBadges)
{
    // Eight lines that give six rows: the folder "gone" was never created and the gopher address
    // is not a supported scheme. A carries a label, the others take their titles from their names.
    writeBookmarks({bookmark(QStringLiteral("A"), QStringLiteral("My label")), bookmark(QStringLiteral("Report.pdf")),
                    bookmark(QStringLiteral("a.b")), bookmark(QStringLiteral("Documents")), bookmark(QStringLiteral("Movies")),
                    bookmark(QStringLiteral("gone")), QStringLiteral("gopher://example.org/x"),
                    QString::fromUtf8(MivSharedFileList::bookmarkLine(QUrl::fromLocalFile(QDir::homePath())))});
    build();
    const auto favourites = group(kFavorites);
    ASSERT_TRUE(favourites);
    // A missing place and an unsupported scheme are left out.
    EXPECT_EQ(titles(favourites),
              (QStringList{"My label", "Report", "a.b", "Documents", "Movies", QFileInfo(QDir::homePath()).fileName()}));
    QStringList icons;
    for (const auto& item : favourites->children())
        icons.append(item->iconName);
    // The file is empty, so application-pdf follows from its name. Documents and Movies here lie
    // in the temporary directory, so their names are enough for the special icons, while a.b is an
    // ordinary folder despite its dot.
    EXPECT_EQ(icons, (QStringList{"folder", "application-pdf", "folder", "folder-documents", "folder-videos", "user-home"}));
    // The title drops the extension but the identifier keeps the full file name.
    EXPECT_EQ(child(kFavorites, QStringLiteral("Report"))->identifier(), QStringLiteral("Report.pdf"));

    // The recorded volume's mount point contains a user name, so the expected path is put together
    // from the recording and not written out.
    const QString stick = QStringLiteral("/media/%1/KINGSTON").arg(systemtest::RecordedSystem::userName());
    const auto devices = group(kDevices);
    ASSERT_TRUE(devices);
    // Makes sure the loop has met the removable volume; the checks inside would also pass if the
    // list held nothing but the root.
    bool sawStick = false;
    for (const auto& item : devices->children()) {
        SCOPED_TRACE(item->url.toString().toStdString());
        const bool root = item->url.toLocalFile() == QLatin1String("/");
        sawStick = sawStick || item->url.toLocalFile() == stick;
        // Every volume but the root offers the eject badge, and the same distinction decides
        // between the internal and the removable icon.
        EXPECT_EQ(item->hasBadgeIcon, !root);
        EXPECT_EQ(item->iconName, root ? MivSidebarDataSource::kInternalDiskIcon : MivSidebarDataSource::kRemovableVolumeIcon);
        EXPECT_TRUE(item->object);
    }
    EXPECT_TRUE(sawStick);
}

// A bookmark's label is its row's title: the labels of the cloud services'
// folders give the cloud icon before any rule of the folder's own kind or
// place; other labels, however close, fall through to those rules.
TEST_F(SidebarTest, CloudLabelsGiveTheCloudIconFirst)
{
    // One row of the table: a folder to create, the bookmark label to give it, and the icon
    // expected. The folders named Documents have a rule of their own, so they show which rule
    // comes first: "iCloud" beats it, while "icloud" does not match and leaves folder-documents.
    struct Case
    {
        const char* folder;
        const char* label;
        QString icon;
    } cases[] = {
        {"c1", "Dropbox", MivSidebarDataSource::kCloudIcon},
        {"c2", "iCloud", MivSidebarDataSource::kCloudIcon},
        {"c3", "OneDrive", MivSidebarDataSource::kCloudIcon},
        {"c4/Documents", "iCloud", MivSidebarDataSource::kCloudIcon},
        {"c5/Documents", "Dropbox", MivSidebarDataSource::kCloudIcon},
        {"c6/Documents", "icloud", QStringLiteral("folder-documents")},
        {"c7", "iCloud Drive", MivSidebarDataSource::kFolderIcon},
        {"c8", "ICLOUD", MivSidebarDataSource::kFolderIcon},
    };
    QStringList lines;
    for (const Case& c : cases) {
        // The folder has to exist, since a missing place gets no row and the rows would no longer
        // line up with the table.
        ASSERT_TRUE(QDir().mkpath(path(QString::fromLatin1(c.folder))));
        lines.append(bookmark(QString::fromLatin1(c.folder), QString::fromUtf8(c.label)));
    }
    // A server address in place of a folder. It gets its row without anything being created for
    // it, and it is last in the file so that the table's indexes stay valid.
    lines.append(QString::fromUtf8(
        MivSharedFileList::bookmarkLine(QUrl(QStringLiteral("smb://example.org/share/")), QStringLiteral("iCloud"))));
    writeBookmarks(lines);
    build();
    const auto favourites = group(kFavorites);
    ASSERT_TRUE(favourites);
    // One row for each case plus the server's. This is an ASSERT because the loop below indexes
    // the children by the table's positions.
    ASSERT_EQ(favourites->children().size(), qsizetype(std::size(cases)) + 1)
        << titles(favourites).join(u',').toStdString();
    for (qsizetype i = 0; i < qsizetype(std::size(cases)); ++i) {
        const auto& item = favourites->children().at(i);
        SCOPED_TRACE(std::string(cases[i].folder) + " \"" + cases[i].label + "\"");
        // For a labelled place the identifier is the label, where an unlabelled one uses its file
        // name.
        EXPECT_EQ(item->identifier(), QString::fromUtf8(cases[i].label));
        EXPECT_EQ(item->iconName, cases[i].icon);
    }
    // A server's place labelled so is the cloud's too, not a server's.
    EXPECT_EQ(favourites->children().last()->iconName, MivSidebarDataSource::kCloudIcon);
}

TEST_F(SidebarTest, RebuildsFollowTheListsAndKeepTheSelection)
{
    writeBookmarks({bookmark(QStringLiteral("A")), bookmark(QStringLiteral("B"))});
    build();
    expandAll();
    m_source->selectItem(child(kFavorites, QStringLiteral("B")));
    ASSERT_EQ(m_source->selectedItem()->title, QStringLiteral("B"));
    // Selecting through selectItem() moves the highlight only; a click on a row is what posts the
    // open notifications.
    EXPECT_TRUE(m_posted.isEmpty()) << "a highlight made by the program opens nothing";

    // An unchanged list is not rebuilt.
    const auto before = group(kFavorites);
    // The comparison below is of pointers: the same group object after the reload shows that
    // nothing was rebuilt, which equal titles alone could not show.
    m_source->reloadForEntryType(kFavorites);
    settle();
    EXPECT_EQ(group(kFavorites), before);

    // Another program edits the file: its watch rebuilds the group.
    writeBookmarks({bookmark(QStringLiteral("Documents")), bookmark(QStringLiteral("B")), bookmark(QStringLiteral("A"))});
    // Polls instead of calling settle(), because nothing in the test started this reload: it
    // begins when the change of the file is noticed. Going from two titles to three marks its
    // arrival.
    ASSERT_TRUE(mivtest::waitUntil([&] { return titles(group(kFavorites)).size() == 3; }));
    EXPECT_EQ(titles(group(kFavorites)), (QStringList{"Documents", "B", "A"}));
    EXPECT_TRUE(group(kFavorites)->expanded);
    // The highlight is put back on the new item for the same place, and may follow the new rows a
    // little later, so it gets a wait of its own.
    ASSERT_TRUE(mivtest::waitUntil([&] { return m_source->selectedItem() && m_source->selectedItem()->title == QLatin1String("B"); }));
    EXPECT_TRUE(m_posted.isEmpty());

    // A mount rebuilds the devices, whatever the list's seed says.
    const auto devices = group(kDevices);
    plat::NotificationBus::defaultBus().post(QString::fromLatin1(kSLDiskManagerUnmountedVolumesDidChangeNotification));
    ASSERT_TRUE(mivtest::waitUntil([&] { return group(kDevices) != devices; }));
    EXPECT_EQ(titles(group(kDevices)), titles(devices));
}

TEST_F(SidebarTest, ASelectedPlaceOpensInTheActivePanel)
{
    writeBookmarks({bookmark(QStringLiteral("A")), bookmark(QStringLiteral("B"))});
    build();
    expandAll();
    const auto a = child(kFavorites, QStringLiteral("A"));
    // A real click goes through the view's own selection handling, which is where opening a place
    // begins.
    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, rowRect(a).center());
    EXPECT_EQ(m_posted, (QStringList{"FilesTableStartOperationNotification", "FilesTableOpenFileForContext A here",
                                     "FilesTableStopOperationNotification"}));
    EXPECT_EQ(m_source->selectedItem(), a);

    // A place that is gone starts and stops, and opens nothing.
    m_posted.clear();
    // Removed after the sidebar was built, so the row is still there to be clicked and the absence
    // is only found on opening.
    ASSERT_TRUE(QDir(path(QStringLiteral("B"))).removeRecursively());
    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, rowRect(child(kFavorites, QStringLiteral("B"))).center());
    EXPECT_EQ(m_posted, (QStringList{"FilesTableStartOperationNotification", "FilesTableStopOperationNotification"}));

    // A header selects and opens nothing.
    m_posted.clear();
    // Taken just before the click on the header, so the check holds whatever the click on the
    // missing place left selected.
    const auto selected = m_source->selectedItem();
    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, rowRect(group(kFavorites)).center());
    EXPECT_TRUE(m_posted.isEmpty());
    EXPECT_EQ(m_source->selectedItem(), selected);
}

// Covers two things a click can do wrong: select the row when it was meant for the eject badge,
// and pull the keyboard focus away from the panel.
TEST_F(SidebarTest, TheEjectBadgeTakesItsClickAndTheSidebarNeverTakesTheFocus)
{
    writeBookmarks({bookmark(QStringLiteral("A"))});
    build();
    expandAll();
    const QString stick = QStringLiteral("/media/%1/KINGSTON").arg(systemtest::RecordedSystem::userName());
    SourceListItemPtr volume;
    for (const auto& item : group(kDevices)->children()) {
        if (item->url.toLocalFile() == stick)
            volume = item;
    }
    ASSERT_TRUE(volume);
    const QModelIndex index = m_view->sidebarModel()->indexFor(volume);
    // The delegate works out the badge from the row's rectangle and the item, so filling in the
    // rectangle is enough here.
    QStyleOptionViewItem option;
    option.rect = m_view->visualRect(index);
    const QRect badge = m_view->badgeDelegate()->badgeRect(option, index);
    ASSERT_FALSE(badge.isEmpty());
    // Uses the same rectangle with a favourite's index: the empty result shows that the item
    // decides whether there is a badge at all.
    EXPECT_TRUE(m_view->badgeDelegate()->badgeRect(option, m_view->sidebarModel()->indexFor(child(kFavorites, QStringLiteral("A")))).isEmpty());

    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, badge.center());
    EXPECT_EQ(m_unmounted, QStringList{stick});
    EXPECT_EQ(m_source->selectedItem(), nullptr);
    EXPECT_TRUE(m_posted.isEmpty());
    // The host's unmount reports failure, and that error has to reach the presentation handler.
    // The handler may run while this polls, hence the lock.
    ASSERT_TRUE(mivtest::waitUntil([&] {
        std::lock_guard lock(m_lock);
        return !m_presented.isEmpty();
    }));
    // Elsewhere on the row, a click selects it.
    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, QPoint(option.rect.left() + 20, badge.center().y()));
    EXPECT_EQ(m_source->selectedItem(), volume);

    // Tab goes round the other controls, never into the sidebar.
    QWidget window;
    auto* rows = new QVBoxLayout(&window);
    auto* first = new QLineEdit(&window);
    auto* second = new QLineEdit(&window);
    rows->addWidget(first);
    // From here the window is the view's parent and would delete it, while m_view owns it too. The
    // parent is taken away again at the end of the test; do not add an ASSERT in between, since
    // its early return would skip that.
    m_view->setParent(&window);
    rows->addWidget(m_view.get());
    rows->addWidget(second);
    window.show();
    window.activateWindow();
    // Keyboard focus only means something in an active window, so the focus checks must wait for
    // it.
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    first->setFocus();
    // Two fields can take the focus, so four steps go round twice and pass the sidebar's place in
    // the layout each time.
    for (int step = 0; step < 4; ++step) {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &window, Qt::Key_Tab);
        EXPECT_NE(QApplication::focusWidget(), m_view.get());
        EXPECT_NE(QApplication::focusWidget(), m_view->viewport());
    }
    // The other half of the focus rule: a click on a sidebar row, unlike Tab, reaches the view
    // directly, and the focus must still stay in the field.
    second->setFocus();
    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, rowRect(child(kFavorites, QStringLiteral("A"))).center());
    EXPECT_EQ(QApplication::focusWidget(), second);
    // Gives the view back to m_view before the window on the stack is destroyed; without this it
    // would be deleted twice.
    m_view->setParent(nullptr);
}

TEST_F(SidebarTest, TheActivePanelsFolderHighlightsTheDeepestPlaceHoldingIt)
{
    writeBookmarks({bookmark(QStringLiteral("B")), bookmark(QStringLiteral("B/Docs")), bookmark(QStringLiteral("B/Do"))});
    // The user collapsed every group last time.
    MivContext::context()->setDictObject(QStringList(), MivSidebarDataSource::kExpandedKey);
    // Must come after the empty list is stored. A stored empty list means every group collapsed,
    // whereas no stored value means every group open, as on a first start.
    build();
    const auto folder = [&](const QString& name) { return MivFileDataManager::makeInstanceForURL(url(name), true); };
    // Collapsed groups match nothing.
    EXPECT_EQ(m_source->matchForFolder(folder(QStringLiteral("B/Docs/Proj"))), nullptr);
    expandAll();
    struct Case
    {
        QString folder;
        QString place; // empty: none
    };
    // B/Docs/Proj lies in both B and B/Docs, and the nearer one, titled Docs, has to win. A folder
    // that is itself a place matches its own row.
    const Case cases[] = {
        {QStringLiteral("B/Docs/Proj"), QStringLiteral("Docs")},
        {QStringLiteral("B/Docs"), QStringLiteral("Docs")},
        // A sibling that shares the start of the name is not inside it.
        {QStringLiteral("B/Do"), QStringLiteral("Do")},
        {QStringLiteral("A"), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        const auto match = m_source->matchForFolder(folder(c.folder));
        if (c.place.isEmpty()) {
            // Outside every favourite, a volume may still hold it.
            EXPECT_TRUE(!match || match->entryType == kDevices);
        } else {
            // An ASSERT, as the next line uses the match.
            ASSERT_TRUE(match);
            EXPECT_EQ(match->title, c.place);
        }
    }

    // Another panel's change leaves the highlight alone; with no active
    // panel it is cleared. Neither opens anything.
    m_source->selectItem(child(kFavorites, QStringLiteral("Docs")));
    // Its address serves as the sender, one that differs from the active panel.
    int other = 0;
    plat::NotificationBus::defaultBus().post(QString::fromLatin1(ksFilesTableContextChanged), &other);
    // Gives a wrongly accepted notification the chance to move the highlight before the check;
    // without it the test could pass too early.
    QCoreApplication::processEvents();
    EXPECT_EQ(m_source->selectedItem()->title, QStringLiteral("Docs"));
    // The host's callback reads this flag, so from now on the source is told that there is no
    // active panel.
    m_noPanel = true;
    plat::NotificationBus::defaultBus().post(QString::fromLatin1(ksActiveFileComponentChangedNotification), nullptr);
    ASSERT_TRUE(mivtest::waitUntil([&] { return m_source->selectedItem() == nullptr; }));
    EXPECT_TRUE(m_posted.isEmpty());
}

// Uses validateDrop() only, which answers what a drop would do. Nothing is stored or copied, so
// one built sidebar serves all the cases.
TEST_F(SidebarTest, DropsAreCheckedByKindOfDataAndTarget)
{
    writeBookmarks({bookmark(QStringLiteral("A")), bookmark(QStringLiteral("Report.pdf")), bookmark(QStringLiteral("gone"))});
    build();
    m_source->addCustomGroupNamed(QStringLiteral("Work"));
    expandAll();
    const auto favourites = group(kFavorites);
    const auto devices = group(kDevices);
    // A new custom group stands first among the shown groups.
    const auto custom = m_source->shownGroups().first();
    SourceListItemPtr root;
    for (const auto& item : devices->children()) {
        if (item->url.toLocalFile() == QLatin1String("/"))
            root = item;
    }
    ASSERT_TRUE(root);
    const auto folderPlace = child(kFavorites, QStringLiteral("A"));
    const auto filePlace = child(kFavorites, QStringLiteral("Report"));
    // The bookmark for "gone" gets no row, so an item for a missing place has to be put together
    // by hand, with the url and entryType that a row would carry.
    auto missing = SourceListItem::itemWithTitle(QStringLiteral("gone"), QStringLiteral("gone"));
    missing->url = url(QStringLiteral("gone"));
    missing->entryType = kFavorites;

    // childIndex says where the pointer is: -1 is on the target itself, 0 or more is the gap
    // before that child.
    struct Case
    {
        const char* what;
        Type type;
        SourceListItemPtr target;
        int childIndex;
        Qt::DropAction expected;
    };
    // Files may go between places or into a folder place, but not onto a file or a missing place.
    // The devices take none as a group, though a single volume does. Panel items are accepted by
    // the custom group and refused by the favourites.
    const Case cases[] = {
        {"files on the favourites header", Type::Filenames, favourites, -1, Qt::CopyAction},
        {"files between favourites", Type::Filenames, favourites, 1, Qt::CopyAction},
        {"files on a favourite folder", Type::Filenames, folderPlace, -1, Qt::CopyAction},
        {"files on a favourite file", Type::Filenames, filePlace, -1, Qt::IgnoreAction},
        {"files on a place that is gone", Type::Filenames, missing, -1, Qt::IgnoreAction},
        {"files on a volume", Type::Filenames, root, -1, Qt::CopyAction},
        {"files on the devices header", Type::Filenames, devices, -1, Qt::IgnoreAction},
        {"files between devices", Type::Filenames, devices, 0, Qt::IgnoreAction},
        {"files on a custom group", Type::Filenames, custom, -1, Qt::CopyAction},
        {"panel items on a custom group", Type::FileData, custom, 0, Qt::CopyAction},
        {"panel items on the favourites", Type::FileData, favourites, 0, Qt::IgnoreAction},
        {"a string without a sidebar drag", Type::String, favourites, 0, Qt::IgnoreAction},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m_source->validateDrop(c.type, c.target, c.childIndex), c.expected) << c.what;

    // Sidebar drags of one item: groups onto groups, places within their group.
    const struct
    {
        const char* what;
        SourceListItemPtr dragged;
        SourceListItemPtr target;
        int childIndex;
        Qt::DropAction expected;
    } drags[] = {
        {"a group onto another", devices, favourites, -1, Qt::MoveAction},
        {"a group onto itself", favourites, favourites, -1, Qt::IgnoreAction},
        {"a favourite within the favourites", filePlace, favourites, 0, Qt::MoveAction},
        {"a favourite into another group", filePlace, custom, 0, Qt::IgnoreAction},
        {"a volume within the devices", root, devices, 0, Qt::IgnoreAction},
    };
    for (const auto& d : drags) {
        // A sidebar drag is known to the source by its dragged items, not by the data dropped.
        // That is why a string drop is refused above, where none are set, and judged by item here.
        m_source->setDraggedItems({d.dragged});
        EXPECT_EQ(m_source->validateDrop(Type::String, d.target, d.childIndex), d.expected) << d.what;
    }
    m_source->setDraggedItems({filePlace, folderPlace});
    EXPECT_EQ(m_source->validateDrop(Type::String, favourites, 0), Qt::IgnoreAction) << "two dragged items";

    // The kind of data is the first offered of files, panel items, text.
    QMimeData both;
    // Formats are added and never taken away, so each check shows that the new one wins over those
    // already there: text, then panel items over text, then files over both.
    both.setText(QStringLiteral("x"));
    EXPECT_EQ(MivSidebarDataSource::dropDataTypeOf(&both), Type::String);
    both.setData(QStringLiteral("MivFileDataPboardType"), "x");
    EXPECT_EQ(MivSidebarDataSource::dropDataTypeOf(&both), Type::FileData);
    both.setUrls({url(QStringLiteral("A"))});
    EXPECT_EQ(MivSidebarDataSource::dropDataTypeOf(&both), Type::Filenames);
}

TEST_F(SidebarTest, DroppedFilesBecomePlacesOrAreCopiedIntoOne)
{
    // Follows drops through to their effect. The order is checked in the stored list straight
    // after the drop and in the rows after settle().
    writeBookmarks({bookmark(QStringLiteral("A")), bookmark(QStringLiteral("Documents"))});
    build();
    const auto favourites = group(kFavorites);
    const auto dropped = files({path(QStringLiteral("a.b")), path(QStringLiteral("Movies"))});

    // Between the first and second favourite: each directly after the first.
    m_source->acceptDrop(Type::Filenames, dropped.get(), favourites, 1);
    // Each file is inserted at the same index 1: a.b gives A, a.b, Documents, and Movies then
    // gives A, Movies, a.b, Documents. The dropped order therefore comes out reversed.
    EXPECT_EQ(bookmarkUrls(), (QStringList{"A", "Movies", "a.b", "Documents"}));
    settle();
    EXPECT_EQ(titles(group(kFavorites)), (QStringList{"A", "Movies", "a.b", "Documents"}));

    // On the header: at the top, and the group opens.
    m_source->acceptDrop(Type::Filenames, files({path(QStringLiteral("Report.pdf"))}).get(), group(kFavorites), -1);
    EXPECT_EQ(bookmarkUrls().first(), QStringLiteral("Report.pdf"));
    settle();
    EXPECT_TRUE(group(kFavorites)->expanded);

    // On a folder place: copied into it, through the window's copy.
    m_source->acceptDrop(Type::Filenames, dropped.get(), child(kFavorites, QStringLiteral("Documents")), -1);
    // A drop on the row, index -1, makes one copy request for both files, in their dragged order.
    EXPECT_EQ(m_copies, QStringList{"a.b,Movies -> Documents"});

    // Into a custom group, at the drop position.
    m_source->addCustomGroupNamed(QStringLiteral("Work"));
    const auto custom = m_source->shownGroups().first();
    m_source->acceptDrop(Type::Filenames, files({path(QStringLiteral("A"))}).get(), custom, -1);
    // The same group item is used again without waiting for a rebuild, yet index 1 already counts
    // the A just stored.
    m_source->acceptDrop(Type::Filenames, dropped.get(), custom, 1);
    settle();
    EXPECT_EQ(titles(m_source->shownGroups().first()), (QStringList{"A", "Movies", "a.b"}));
    // A custom group's entries are kept under a key made of the prefix and the group's own
    // entryType, as NamedURL values.
    const QVariantList stored = store(MivSidebarDataSource::kCustomEntriesPrefix + custom->entryType).toList();
    ASSERT_EQ(stored.size(), 3);
    EXPECT_EQ(stored.at(1).value<NamedURL>().url(), url(QStringLiteral("Movies")));
    // Still the one copy from before: dropping into a custom group stores places and copies no
    // files.
    EXPECT_EQ(m_copies.size(), 1);
}

TEST_F(SidebarTest, SameNamedFavouritesAreMovedAndRemovedByTheirOwnBookmark)
{
    // Both show as "Proj": the second's bookmark is the one the user means.
    writeBookmarks({bookmark(QStringLiteral("one/Proj")), bookmark(QStringLiteral("A")), bookmark(QStringLiteral("two/Proj"))});
    build();
    expandAll();
    // Taken by position, since a search for the title "Proj" would find the first one. The url
    // check below makes sure it is the right row.
    const auto second = group(kFavorites)->childAtIndex(2);
    ASSERT_EQ(second->url, url(QStringLiteral("two/Proj")));
    m_source->setDraggedItems({second});
    // No data is passed: for a move within the sidebar the source uses the items set by
    // setDraggedItems().
    m_source->acceptDrop(Type::String, nullptr, group(kFavorites), 0);
    m_source->setDraggedItems({});
    EXPECT_EQ(bookmarkUrls(), (QStringList{"two/Proj", "one/Proj", "A"}));
    settle();

    // After the move, index 1 is one/Proj. The other Proj stays, so the removal went by the
    // bookmark and not by the title.
    m_source->removeFavsItem(group(kFavorites)->childAtIndex(1));
    EXPECT_EQ(bookmarkUrls(), (QStringList{"two/Proj", "A"}));
    settle();
    EXPECT_EQ(titles(group(kFavorites)), (QStringList{"Proj", "A"}));
}

TEST_F(SidebarTest, SameNamedCustomEntriesAreMovedByTheirOwnPlace)
{
    build();
    m_source->addCustomGroupNamed(QStringLiteral("Work"));
    const QString type = m_source->shownGroups().first()->entryType;
    const QString key = MivSidebarDataSource::kCustomEntriesPrefix + type;
    // Older data: plain URLs, named after their files on the first load.
    MivContext::context()->setDictObject(
        QVariantList{url(QStringLiteral("one/Proj")), url(QStringLiteral("A")), url(QStringLiteral("two/Proj"))}, key);
    // The settings were changed behind the source's back, so it has to be told to read this group
    // again. That load also writes the entries back in the newer form.
    m_source->reloadForEntryType(type);
    settle();
    const QVariantList converted = store(key).toList();
    ASSERT_EQ(converted.size(), 3);
    EXPECT_EQ(converted.at(2).value<NamedURL>().name(), QStringLiteral("Proj"));

    const auto custom = m_source->shownGroups().first();
    const auto second = custom->childAtIndex(2);
    ASSERT_EQ(second->url, url(QStringLiteral("two/Proj")));
    m_source->setDraggedItems({second});
    // Read back from the store without a settle(): from one/Proj, A, two/Proj the third entry
    // moves to the front.
    m_source->acceptDrop(Type::String, nullptr, custom, 0);
    QList<QUrl> order;
    for (const QVariant& entry : store(key).toList())
        order.append(entry.value<NamedURL>().url());
    EXPECT_EQ(order, (QList<QUrl>{url(QStringLiteral("two/Proj")), url(QStringLiteral("one/Proj")), url(QStringLiteral("A"))}));

    // The first entry between the second and third: it ends up second.
    settle();
    // The settle() above matters here: before the rebuild, child 0 would still be one/Proj, now it
    // is two/Proj.
    m_source->setDraggedItems({m_source->shownGroups().first()->childAtIndex(0)});
    // The index counts the dragged row itself. From two/Proj, one/Proj, A, index 2 is the gap
    // before A; once the dragged row is out, that gap is index 1.
    m_source->acceptDrop(Type::String, nullptr, m_source->shownGroups().first(), 2);
    m_source->setDraggedItems({});
    settle();
    QStringList shown;
    for (const auto& item : m_source->shownGroups().first()->children())
        shown.append(item->url.toLocalFile().mid(m_dir.path().size() + 1));
    // Compared by path, because two of the three titles are the same.
    EXPECT_EQ(shown, (QStringList{"one/Proj", "two/Proj", "A"}));
}

// The new-group and rename questions have a field for the name; the name
// typed there makes or renames the group.
TEST_F(SidebarTest, GroupQuestionsTakeTheNameTyped)
{
    writeBookmarks({bookmark(QStringLiteral("A"))});
    build();
    mivtest::PresetAlertResponder responder;
    // Prepares the answer before the question is asked. Button 0 accepts, and the spaces round the
    // name are to be dropped, so the group is called "Work".
    responder.pressButton(0, QStringLiteral("  Work "));
    m_source->addCustomGroup();
    // The answer is handled later than the call that asks, so the new group has to be waited for.
    ASSERT_TRUE(mivtest::waitUntil([&] { return groupTitles().contains(QStringLiteral("Work")); }))
        << groupTitles().join(u',').toStdString();
    ASSERT_EQ(responder.seen().size(), 1u);
    EXPECT_TRUE(responder.seen().front().texts.contains(QStringLiteral("Create new sidebar group")));

    responder.pressButton(0, QStringLiteral("Play"));
    m_source->renameCustomGroup(m_source->shownGroups().first());
    EXPECT_TRUE(mivtest::waitUntil([&] { return groupTitles().first() == QStringLiteral("Play"); }));
    // Cancel makes nothing.
    responder.pressButton(1, QStringLiteral("Other"));
    m_source->addCustomGroup();
    // Waits until the prepared answer has been used. Checking at once would find no group simply
    // because the question was still open.
    ASSERT_TRUE(mivtest::waitUntil([&] { return responder.unused() == 0; }));
    settle();
    EXPECT_FALSE(groupTitles().contains(QStringLiteral("Other")));
    // One group in total: the rename changed the stored group rather than adding one, and the
    // cancelled question stored nothing.
    EXPECT_EQ(store(MivSidebarDataSource::kCustomGroupsKey).toList().size(), 1);
}

TEST_F(SidebarTest, CustomGroupsAreRenamedReorderedAndRemovedWithTheirEntries)
{
    writeBookmarks({bookmark(QStringLiteral("A"))});
    build();
    m_source->addCustomGroupNamed(QStringLiteral("Work"));
    auto custom = m_source->shownGroups().first();
    m_source->acceptDrop(Type::Filenames, files({path(QStringLiteral("A")), path(QStringLiteral("Report.pdf"))}).get(), custom, 0);
    settle();
    // Fetched again, as the rebuild after the drop has made a new item with the entries in it.
    custom = m_source->shownGroups().first();
    ASSERT_EQ(custom->childCount(), 2);

    // An empty name is refused without any change; the rename that counts is the next one.
    m_source->renameCustomGroupNamed(custom, QString());
    m_source->renameCustomGroupNamed(custom, QStringLiteral("Play"));
    EXPECT_EQ(groupTitles().first(), QStringLiteral("Play"));
    EXPECT_EQ(store(MivSidebarDataSource::kCustomGroupsKey).toList().first().value<ListEntryData>().label(), QStringLiteral("Play"));

    // An entry renamed in place keeps its place; a stale one changes nothing.
    const auto entry = custom->childAtIndex(1);
    // Matches the real entry in title, identifier, type and position but not in url. An entry has
    // to agree in its url too, or a row left from before a rebuild could rename or remove whatever
    // now stands at its index.
    auto stale = SourceListItem::itemWithTitle(entry->title, entry->identifier());
    stale->entryType = entry->entryType;
    stale->listIndex = entry->listIndex;
    stale->url = url(QStringLiteral("elsewhere"));
    m_source->setObjectValue(QStringLiteral("Stale"), stale);
    m_source->removeCustomItem(stale);
    // Index 1 is A, since the files were dropped at index 0 one after the other: A first, then
    // Report.pdf above it.
    m_source->setObjectValue(QStringLiteral("Both files"), entry);
    settle();
    // Each dropped file went to the top: the last one first.
    EXPECT_EQ(titles(m_source->shownGroups().first()), (QStringList{"Report.pdf", "Both files"}));

    // A group dragged onto another stands where that one stood.
    m_source->setDraggedItems({group(kFavorites)});
    m_source->acceptDrop(Type::String, nullptr, m_source->shownGroups().first(), -1);
    m_source->setDraggedItems({});
    EXPECT_EQ(groupTitles().mid(0, 2), (QStringList{"FAVORITES", "Play"}));
    m_source->saveData();
    // Only the relation matters, not the numbers: the favourites must now sort before the renamed
    // group.
    EXPECT_LT(store(MivSidebarDataSource::kGroupIndexKey).toMap().value(kFavorites).toULongLong(),
              store(MivSidebarDataSource::kGroupIndexKey).toMap().value(custom->entryType).toULongLong());

    // Removed without a question, with its entries and, at the next save,
    // its order.
    m_source->removeCustomGroup(m_source->shownGroups().at(1));
    // The favourites were moved to the front, so the custom group was at index 1 when it was
    // removed.
    EXPECT_EQ(groupTitles(), (QStringList{"FAVORITES", "DEVICES"}));
    EXPECT_TRUE(store(MivSidebarDataSource::kCustomGroupsKey).toList().isEmpty());
    EXPECT_FALSE(store(MivSidebarDataSource::kCustomEntriesPrefix + custom->entryType).isValid());
    // The order is written only by a save, so the removed group's index is checked after this
    // call, while its name and entries were gone at once.
    m_source->saveData();
    EXPECT_FALSE(store(MivSidebarDataSource::kGroupIndexKey).toMap().contains(custom->entryType));
}

TEST_F(SidebarTest, NetworkPlacesFollowTheNetworkRoot)
{
    // The root is one per process: what another test left in it goes first.
    for (const auto& place : MivNetworkRootData::sharedInstance()->networkFiles())
        MivNetworkRootData::sharedInstance()->removeNetworkFile(place);
    build();
    EXPECT_FALSE(group(MivSidebarDataSource::kFreeNetwork));
    const auto addPlace = [](const QString& address) {
        auto service = MivServiceData::serviceDataForURL(QUrl(address), QStringLiteral(""));
        auto place = service->createNetworkFileData();
        place->updateName(address.section(QLatin1Char('/'), -1));
        MivNetworkRootData::sharedInstance()->addNetworkFile(place);
        return place;
    };
    const auto beta = addPlace(QStringLiteral("smb://host/beta"));
    const auto alpha = addPlace(QStringLiteral("smb://host/Alpha"));
    // The root tells its watchers: the group appears, sorted without regard to case.
    ASSERT_TRUE(mivtest::waitUntil([&] { return titles(group(MivSidebarDataSource::kFreeNetwork)).size() == 2; }));
    EXPECT_EQ(titles(group(MivSidebarDataSource::kFreeNetwork)), (QStringList{"Alpha", "beta"}));
    const auto item = group(MivSidebarDataSource::kFreeNetwork)->childAtIndex(0);
    EXPECT_EQ(item->identifier(), alpha->pathKey());
    // The row refers to the very object that the root holds, so opening it needs no new one.
    EXPECT_EQ(item->object, alpha);
    EXPECT_EQ(item->iconName, MivSidebarDataSource::kNetworkIcon);
    EXPECT_TRUE(MivSidebarDataSource::isSelectable(*item));

    // A place highlights for itself and what lies below its key, but not
    // for a sibling whose key only starts the same.
    expandAll();
    EXPECT_EQ(m_source->matchForFolder(alpha), item);
    // Never added to the root. Its key starts with that of Alpha, which is just the case a plain
    // comparison of beginnings would get wrong.
    const auto other =
        MivServiceData::serviceDataForURL(QUrl(QStringLiteral("smb://host/Alphabet")), QStringLiteral(""))
            ->createNetworkFileData();
    const auto match = m_source->matchForFolder(other);
    EXPECT_TRUE(!match || match != item);

    // Leaves the process-wide root empty for the tests that follow, and shows that the group is
    // hidden again once its last place goes.
    MivNetworkRootData::sharedInstance()->removeNetworkFile(alpha);
    MivNetworkRootData::sharedInstance()->removeNetworkFile(beta);
    ASSERT_TRUE(mivtest::waitUntil([&] { return !group(MivSidebarDataSource::kFreeNetwork); }));
}

TEST_F(SidebarTest, MenusOfferWhatTheRowAllows)
{
    writeBookmarks({bookmark(QStringLiteral("A"))});
    build();
    m_source->addCustomGroupNamed(QStringLiteral("Work"));
    m_source->acceptDrop(Type::Filenames, files({path(QStringLiteral("A"))}).get(), m_source->shownGroups().first(), 0);
    settle();
    // The caller owns the menu, as it is made without a parent, so a unique_ptr deletes it. No
    // menu at all and an empty menu both give an empty list.
    const auto entries = [&](const SourceListItemPtr& item) {
        QStringList texts;
        std::unique_ptr<QMenu> menu(m_source->menuForItem(item, nullptr));
        for (QAction* action : menu ? menu->actions() : QList<QAction*>())
            texts.append(action->text());
        return texts;
    };
    const auto custom = m_source->shownGroups().first();
    EXPECT_EQ(entries(custom), (QStringList{"Remove group with entries", "Rename group ..."}));
    EXPECT_EQ(entries(custom->childAtIndex(0)), (QStringList{"Remove element", "Rename element"}));
    EXPECT_EQ(entries(child(kFavorites, QStringLiteral("A"))), QStringList{"Remove element"});
    EXPECT_TRUE(entries(group(kFavorites)).isEmpty());
    EXPECT_TRUE(entries(group(kDevices)->childAtIndex(0)).isEmpty());
    // No item stands for a click beside the rows, where a new group can be made.
    EXPECT_EQ(entries(nullptr), QStringList{"New sidebar group ..."});
}

// Services found on the local network: the shared group lists the DNS-SD
// root's rows in its order and follows the DNS-SD notice.
TEST_F(SidebarTest, SharedServicesFollowTheDnsSdNotice)
{
    // A service table that the test fills itself. The lock is there because the source may read
    // the records away from the test's thread, and services() returns a copy so that nobody
    // iterates the list while add() changes it.
    class Table final : public IMivDnsSdServiceTable
    {
    public:
        QList<std::shared_ptr<MivServiceData>> services() const override
        {
            std::lock_guard lock(mutex);
            return records;
        }
        void updateDescription(MivServiceData&) const override {}
        void add(const QString& address)
        {
            std::lock_guard lock(mutex);
            records.append(MivServiceData::serviceDataForURL(QUrl(address), QStringLiteral("local")));
        }

    private:
        mutable std::mutex mutex;
        QList<std::shared_ptr<MivServiceData>> records;
    };
    const auto table = std::make_shared<Table>();
    IMivDnsSdServiceTable::registerTable(table);
    // The registered table is shared by the process, so it is taken out even if an ASSERT ends the
    // test early. Doing it a second time after the call below changes nothing.
    const auto unregister = qScopeGuard([] { IMivDnsSdServiceTable::registerTable(nullptr); });
    build();
    EXPECT_FALSE(group(MivSidebarDataSource::kFreeShared));

    table->add(QStringLiteral("smb://office/"));
    table->add(QStringLiteral("ftp://archive/"));
    // Adding to this table tells nobody; the notice is what makes the sidebar read it, so it has
    // to come after both additions.
    plat::NotificationBus::defaultBus().post(QString::fromLatin1(ksDnsSdChangedNotification));
    ASSERT_TRUE(mivtest::waitUntil([&] { return titles(group(MivSidebarDataSource::kFreeShared)).size() == 2; }));
    const auto first = group(MivSidebarDataSource::kFreeShared)->childAtIndex(0);
    ASSERT_TRUE(first->object);
    EXPECT_EQ(first->title, first->object->name());
    EXPECT_EQ(first->identifier(), first->object->pathKey());
    EXPECT_EQ(first->iconName, MivSidebarDataSource::kNetworkIcon);

    // Gone from the network, gone from the group.
    IMivDnsSdServiceTable::registerTable(nullptr);
    plat::NotificationBus::defaultBus().post(QString::fromLatin1(ksDnsSdChangedNotification));
    // An absent group also counts as empty here, so the check does not depend on whether the group
    // is hidden or only cleared.
    EXPECT_TRUE(mivtest::waitUntil([&] { return titles(group(MivSidebarDataSource::kFreeShared)).isEmpty(); }));
}

// The tag store starts with the colour tags; each shows its dot and opens
// the folder of the items that carry it.
TEST_F(SidebarTest, TagsShowTheSeedsAndOpenTheirQuery)
{
    // The program seeds its store once per process; an earlier test in this
    // process may have removed the program's folder since.
    ASSERT_TRUE(MivTagStore::seedIfMissing(MivTagStore::defaultPath(), nullptr));
    // Lifts the empty list that SetUp put in place, so the tags come from the store. It must
    // happen before build() loads the groups.
    MivTagQueryResolver::sharedInstance().setAvailableTags(std::nullopt);
    build();
    const QString tags = MivSidebarDataSource::kFreeTags;
    EXPECT_EQ(titles(group(tags)), (QStringList{"Red", "Orange", "Yellow", "Green", "Blue", "Purple", "Gray"}));
    const auto red = child(tags, QStringLiteral("Red"));
    ASSERT_NE(red, nullptr);
    const QModelIndex row = m_view->sidebarModel()->indexFor(red);
    const QIcon icon = m_view->sidebarModel()->data(row, Qt::DecorationRole).value<QIcon>();
    ASSERT_FALSE(icon.isNull());
    // Samples one point inside the dot. Only the distance between red and blue is checked, so the
    // exact shade and the smoothing at the edges do not matter.
    const QColor dot = icon.pixmap(QSize(50, 50)).toImage().pixelColor(25, 30);
    EXPECT_GT(dot.red(), dot.blue() + 60) << "a red dot";
    expandAll();
    QCoreApplication::processEvents();
    // The row is looked up again, since loading the lists may have replaced the item found
    // earlier.
    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, rowRect(child(tags, QStringLiteral("Red"))).center());
    EXPECT_TRUE(mivtest::waitUntil([&] {
        return m_posted.contains(QStringLiteral("FilesTableOpenFileForContext Tag 'Red' here"));
    })) << m_posted.join(QLatin1Char('|')).toStdString();
}

} // namespace
