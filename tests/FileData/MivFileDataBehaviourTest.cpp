/*
 * Drives MivFileData and small subclasses of it through their stateful behaviour: blocking,
 * watchers, sort keys, lazy loading, icons, folder sizes, header bytes and the cached summary. A
 * typical test brings an item into a known state with setters, calls one operation, and checks
 * both the answer and what stayed cached. Order matters in several places: refresh() comes before
 * lazyLoadIcon(), and a folder is given the uncounted marker -99 before its size is calculated.
 * Local subclasses record the calls they receive, while ScopedPropertiesProvider supplies settings
 * and icon plug-ins for the length of a test.
 */
#include "ItemTestSupport.h"

#include "FileData/IMivFileDataUpdateDelegate.h"
#include "FileData/IMivFileWatcherContextDelegate.h"
#include "FileData/MivExec.h"
#include "FileData/MivFileRootData.h"
#include "FileData/MivFileUtils.h"
#include "FileData/MivIconDescriptor.h"
#include "FileData/MivLazyLoadData.h"
#include "FileData/MivOverlayImage.h"
#include "platform/BlockOperation.h"
#include "platform/Operation.h"
#include "support/MemoryFileData.h"
#include "support/TestThread.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

using namespace itemtest;

namespace {

// --- Blocked counter ---

TEST(MivFileDataBehaviourTest, NestedBlocksFromManyThreadsBalanceOut)
{
    // All four threads work on this one item. Each takes two blocks and gives both back 500 times,
    // so 4 × 500 × 2 = 4000 blocks meet 4000 releases. A thread releases after its own blocks, so
    // no release in the loop should find the counter at zero, and a lost release would leave the
    // item blocked at the end.
    MivFileData item;
    std::vector<mivtest::TestThread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&item] {
            for (int i = 0; i < 500; ++i) {
                item.setBlocked(true);
                item.setBlocked(true);
                item.setBlocked(false);
                item.setBlocked(false);
            }
        });
    }
    // The threads hold the item by reference, so they must end before the counter is read and
    // before the item goes out of scope.
    for (auto& thread : threads)
        thread.join();
    EXPECT_FALSE(item.blocked());
    // Stray releases at zero never push the counter below zero.
    item.setBlocked(false);
    item.setBlocked(false);
    // Had the two releases above taken the counter to -2, this block would merely raise it to -1
    // and the item would not read as blocked.
    item.setBlocked(true);
    EXPECT_TRUE(item.blocked());
}

// --- Watchers ---

class Watcher : public IMivFileWatcherContextDelegate
{
public:
    bool isActiveDelegate() const override { return true; }
    void contextContentChanged(const QList<MivFileDataPtr>& changed) override
    {
        // The call is recorded before onCall runs, so a watcher that removes itself in the hook
        // has still counted this notification.
        ++contentChanged;
        lastChanged = changed;
        if (onCall)
            onCall();
    }
    void refreshContextWithSelectionOf(const MivFileDataPtr& selection) override
    {
        ++refreshes;
        lastSelection = selection;
        if (onCall)
            onCall();
    }
    int contentChanged = 0;
    int refreshes = 0;
    QList<MivFileDataPtr> lastChanged;
    MivFileDataPtr lastSelection;
    // Runs inside a notification, which lets a test change the watcher list while that list is
    // being worked through.
    std::function<void()> onCall;
};

TEST(MivFileDataBehaviourTest, WatchersAreToldWithOrWithoutASelection)
{
    auto folder = std::make_shared<MivFileData>();
    auto first = std::make_shared<Watcher>();
    auto second = std::make_shared<Watcher>();
    auto gone = std::make_shared<Watcher>();
    folder->addWatchedDelegate(first);
    folder->addWatchedDelegate(gone);
    folder->addWatchedDelegate(second);
    // The item holds its watchers weakly, so dropping this last owner leaves an expired entry
    // between first and second. Telling the watchers has to step over it to get to second.
    gone.reset();

    // The first watcher leaves while it is told; the second is still told.
    first->onCall = [&] { folder->removeWatchedDelegate(first); };
    auto selected = std::make_shared<MivFileData>();
    // first takes itself off the list in the middle of this call. A loop over the live list could
    // skip second or go on with an invalid iterator; one refresh on each side shows that the
    // removal disturbs neither.
    folder->refreshContextView(selected);
    EXPECT_EQ(first->refreshes, 1);
    EXPECT_EQ(second->refreshes, 1);
    EXPECT_EQ(second->lastSelection, selected);
    EXPECT_EQ(second->contentChanged, 0) << "with a selection only the selecting call is made";

    // A null selection takes the other route: contextContentChanged instead of
    // refreshContextWithSelectionOf. The refresh counter of second therefore stays at 1 from the
    // call before.
    folder->refreshContextView(nullptr);
    EXPECT_EQ(first->contentChanged, 0) << "removed watchers are not told";
    EXPECT_EQ(second->contentChanged, 1);
    EXPECT_TRUE(second->lastChanged.isEmpty()) << "the base passes no changed item";
    EXPECT_EQ(second->refreshes, 1);
}

// --- Sort keys ---

class Folder : public MivSimpleFileData
{
public:
    // Being a folder is an answer of the class and not a value to set, so the tests pick the kind
    // of item by picking its type.
    bool folder() const override { return true; }
};

TEST(MivFileDataBehaviourTest, SortKeysFollowTheTwoFolderSettings)
{
    struct Row
    {
        bool foldersFirst;
        bool foldersAlwaysByName;
        bool folder;
        int sortKey;
        const char* folderNameSortKey;
    };
    // The eight rows are all combinations of the two settings and the kind. A folder gets -99,
    // which sorts before a file's 0, when foldersFirst is on. The name key needs both settings:
    // with foldersFirst on and foldersAlwaysByName off the folder still gets -99 but an empty name
    // key. Files answer 0 and an empty key throughout.
    const Row table[] = {
        {false, false, true, 0, ""},      {false, true, true, 0, ""},
        {true, false, true, -99, ""},     {true, true, true, -99, "Photos"},
        {false, false, false, 0, ""},     {false, true, false, 0, ""},
        {true, false, false, 0, ""},      {true, true, false, 0, ""},
    };
    mivtest::ScopedPropertiesProvider scoped;
    for (const Row& row : table) {
        // The settings change in the provider that is already installed, before the keys are
        // asked, so each row sees its own pair of values.
        scoped->foldersFirstValue = row.foldersFirst;
        scoped->foldersAlwaysByNameValue = row.foldersAlwaysByName;
        std::shared_ptr<MivFileData> item = row.folder ? std::shared_ptr<MivFileData>(std::make_shared<Folder>())
                                                       : std::make_shared<MivSimpleFileData>();
        item->setName(QStringLiteral("Photos"));
        EXPECT_EQ(item->sortKey(), row.sortKey) << row.foldersFirst << row.foldersAlwaysByName << row.folder;
        EXPECT_EQ(item->folderNameSortKey(), QString::fromLatin1(row.folderNameSortKey))
            << row.foldersFirst << row.foldersAlwaysByName << row.folder;
    }
}

TEST(MivFileDataBehaviourTest, WithoutSettingsFoldersAreNotSortedFirst)
{
    // No provider is installed in this test. The item then answers like the row above with both
    // settings off: 0 and an empty name key.
    Folder folder;
    folder.setName(QStringLiteral("Photos"));
    EXPECT_EQ(folder.sortKey(), 0);
    EXPECT_EQ(folder.folderNameSortKey(), QStringLiteral(""));
}

// --- Refresh, extension, display name, context path ---

TEST(MivFileDataBehaviourTest, RefreshSplitsTheLastExtensionOffFilesOnly)
{
    struct Row
    {
        const char* name;
        bool folder;
        const char* extension;  // nullptr: none
        const char* displayName;
    };
    // The split is made at the last dot, so archive.tar.gz gives gz and leaves archive.tar to
    // display. A dot at the very start opens no extension, which keeps .profile whole, and a
    // folder keeps its full name, so the old in photos.old is not taken for an extension.
    const Row table[] = {
        {"archive.tar.gz", false, "gz", "archive.tar"},
        {"photos.old", true, nullptr, "photos.old"},
        {".profile", false, nullptr, ".profile"},
        {"README", false, nullptr, "README"},
    };
    for (const Row& row : table) {
        std::shared_ptr<MivFileData> item = row.folder ? std::shared_ptr<MivFileData>(std::make_shared<Folder>())
                                                       : std::make_shared<MivSimpleFileData>();
        item->setName(QString::fromUtf8(row.name));
        item->refresh();
        // isEmpty() accepts a null string as well as an empty one, so rows without an extension
        // leave open which of the two is answered.
        if (row.extension)
            EXPECT_EQ(item->extension(), QString::fromLatin1(row.extension)) << row.name;
        else
            EXPECT_TRUE(item->extension().isEmpty()) << row.name;
        EXPECT_EQ(item->displayName(), QString::fromUtf8(row.displayName)) << row.name;
        EXPECT_TRUE(item->refreshed()) << row.name;
        EXPECT_TRUE(item->imageNotResolved()) << "a new item shows the placeholder until it is loaded";
    }
}

TEST(MivFileDataBehaviourTest, ARefreshDropsTheSummaryAndThePermissionSnapshot)
{
    MivSimpleFileData item;
    item.setName(QStringLiteral("a.txt"));
    item.setShortInfo(QStringLiteral("cached"));
    // No permission is changed between the two perms() calls, so a different answer afterwards
    // means that refresh() itself dropped the snapshot.
    const auto snapshot = item.perms();
    item.refresh();
    EXPECT_NE(item.shortInfo(), QStringLiteral("cached"));
    EXPECT_NE(item.perms(), snapshot);
}

TEST(MivFileDataBehaviourTest, ContextPathJoinsSanitizedNamesFromTheRoot)
{
    auto root = MivFileData::makeItem<MivFileRootData>();
    root->setName(QStringLiteral("R"));
    auto middle = std::make_shared<MivSimpleFileData>();
    middle->setName(QStringLiteral("my folder"));
    middle->setParent(root);
    auto item = std::make_shared<MivSimpleFileData>();
    item->setName(QStringLiteral("a#b"));
    item->setParent(middle);

    EXPECT_EQ(root->contextPath(), QStringLiteral("/R"));
    // Each name is escaped before it is joined: the space becomes %20 and the # becomes %23. This
    // call also fills the item's path cache, which the next check needs.
    EXPECT_EQ(item->contextPath(), QStringLiteral("/R/my%20folder/a%23b"));
    // Only the item's own rename drops its cached path.
    middle->setName(QStringLiteral("other"));
    EXPECT_EQ(item->contextPath(), QStringLiteral("/R/my%20folder/a%23b"));
    // Renaming the item clears its own cached path, and the next call builds it anew from the
    // parents' present names. That is why the new c and the earlier rename of the middle folder to
    // other appear together.
    item->setName(QStringLiteral("c"));
    EXPECT_EQ(item->contextPath(), QStringLiteral("/R/other/c"));
}

// --- Lazy loading ---

class LazyData : public MivLazyLoadData
{
};

class LazyItem : public MivSimpleFileData
{
public:
    // Stores the arguments and hands out a ready object, so a test can follow that same object by
    // identity from the preparing stage to the applying one.
    MivLazyLoadDataPtr prepareForLazyLoad(const QString& sortKey, const QSet<QString>& hidden) override
    {
        preparedFor = sortKey;
        preparedHidden = hidden;
        return prepared;
    }
    void lazyLoadData(const MivLazyLoadDataPtr& data) override { applied = data; }
    MivLazyLoadDataPtr prepared = std::make_shared<LazyData>();
    MivLazyLoadDataPtr applied;
    QString preparedFor;
    QSet<QString> preparedHidden;
};

TEST(MivFileDataBehaviourTest, LazyLoadPreparesOnTheWorkerAndAppliesLater)
{
    auto item = std::make_shared<LazyItem>();
    item->setName(QStringLiteral("notes.txt"));
    item->refresh();
    item->setShortInfo(QStringLiteral("old"));

    // The first stage runs on another thread, and its result is fetched before the item's recorded
    // fields are read, so the two threads do not touch them at the same time.
    const auto data = mivtest::getBounded(std::async(std::launch::async, [&] {
        return item->doLazyLoad(QStringLiteral("size"), {QStringLiteral("owner")});
    }));
    EXPECT_EQ(data, item->prepared);
    EXPECT_EQ(item->preparedFor, QStringLiteral("size"));
    EXPECT_TRUE(item->preparedHidden.contains(QStringLiteral("owner")));
    EXPECT_FALSE(item->imageNotResolved()) << "the icon is resolved during the load";
    // Preparing is not loading: the item counts as loaded once updateLazyLoadedData() has applied
    // the prepared data.
    EXPECT_FALSE(item->loaded());

    // The second stage runs on the main thread. It passes the data to lazyLoadData(), marks the
    // item loaded and drops the cached summary. The checks below depend on runOnMainThread()
    // returning after the work is done.
    MivExec::runOnMainThread([&] { item->updateLazyLoadedData(data); });
    EXPECT_EQ(item->applied, data);
    EXPECT_TRUE(item->loaded());
    EXPECT_NE(item->shortInfo(), QStringLiteral("old"));
}

// --- Icons ---

class BadgePlugin : public IMivIconPlugin
{
public:
    explicit BadgePlugin(QString badge) : m_badge(std::move(badge)) {}
    MivIconDescriptorPtr convertIcon(const MivIconDescriptorPtr& icon, const MivFileDataPtr& forData) override
    {
        // Counted before the decision, so a plug-in that declines still shows that it was asked.
        ++asked;
        seen = forData;
        // Null is how a plug-in says it has no answer, which lets the next one in the list be
        // asked.
        if (m_badge.isEmpty())
            return nullptr;
        // Keeps the theme name it was given and carries just its own badge, so the badges on the
        // item tell which plug-in answered.
        return MivIconDescriptor::make(icon->themeName(), {}, {m_badge});
    }
    int asked = 0;
    MivFileDataPtr seen;

private:
    QString m_badge;
};

class LinkFile : public MivSimpleFileData
{
public:
    // A link that is not a folder, since folder() is left as inherited. Its icon is therefore the
    // file icon with the link badge on top.
    bool link() const override { return true; }
};

TEST(MivFileDataBehaviourTest, IconPluginsAreAskedInOrderUntilOneAnswers)
{
    mivtest::ScopedPropertiesProvider scoped;
    auto silent = std::make_shared<BadgePlugin>(QString());
    auto svn = std::make_shared<BadgePlugin>(QStringLiteral("svn-modified"));
    auto git = std::make_shared<BadgePlugin>(QStringLiteral("git-modified"));
    // The order of this list is the order of asking: silent declines, svn answers, and git is not
    // reached, which gives the counts 1, 1 and 0.
    scoped->imagePluginsValue = {silent, svn, git};

    auto item = std::make_shared<MivSimpleFileData>();
    item->setName(QStringLiteral("a.txt"));
    item->refresh();
    item->lazyLoadIcon();
    EXPECT_EQ(silent->asked, 1);
    EXPECT_EQ(svn->asked, 1);
    EXPECT_EQ(git->asked, 0) << "the first plug-in that answers wins";
    EXPECT_EQ(svn->seen, item);
    EXPECT_EQ(item->icon()->badges(), QStringList{QStringLiteral("svn-modified")});
}

TEST(MivFileDataBehaviourTest, IconsResolveByKindAndLinksGetTheBadge)
{
    auto text = std::make_shared<MivSimpleFileData>();
    text->setName(QStringLiteral("notes.txt"));
    text->refresh();
    text->lazyLoadIcon();
    // For a known type the icon carries the specific theme name first and a more general one as
    // fallback, for themes that lack the specific icon.
    EXPECT_EQ(text->icon()->themeName(), QStringLiteral("text-plain"));
    EXPECT_EQ(text->icon()->fallbackThemeNames(), QStringList{QStringLiteral("text-x-generic")});

    auto unknown = std::make_shared<MivSimpleFileData>();
    unknown->setName(QStringLiteral("blob.zz-no-such-type"));
    unknown->refresh();
    unknown->lazyLoadIcon();
    // Compares the shared pointers, so the item must hold the common file icon itself and not an
    // equal copy of it.
    EXPECT_EQ(unknown->icon(), MivFileUtils::fileIconImage());

    auto folder = std::make_shared<Folder>();
    folder->setName(QStringLiteral("docs"));
    folder->refresh();
    folder->lazyLoadIcon();
    EXPECT_EQ(folder->icon(), MivFileUtils::folderIconImage());

    // Has the same name as the folder above but ends up with the file icon underneath, so the kind
    // of the item decides here and not its name.
    auto link = std::make_shared<LinkFile>();
    link->setName(QStringLiteral("docs"));
    link->refresh();
    link->lazyLoadIcon();
    EXPECT_EQ(link->icon()->badges(), QStringList{QStringLiteral("emblem-symbolic-link")});
    EXPECT_EQ(MivOverlayImage::baseImage(link->icon()), MivFileUtils::fileIconImage())
        << "the badge sits on the shared icon itself";
}

// A load that comes again (a plug-in switched off, a status that changed, a
// link's row read once more) starts from the plain icon: the badges of the
// last load do not stay under the new ones.
TEST(MivFileDataBehaviourTest, LoadingTheIconAgainDropsTheBadgesOfTheLastLoad)
{
    // Badges as the version-control plug-ins put them: over the icon given.
    class OverlayPlugin : public IMivIconPlugin
    {
    public:
        MivIconDescriptorPtr convertIcon(const MivIconDescriptorPtr& icon, const MivFileDataPtr&) override
        {
            // Lays the badge over the icon it receives, where BadgePlugin builds a new descriptor
            // with just its own badge. A badge left from the last load would thus still lie
            // underneath and show up in badges().
            return badge.isEmpty() ? nullptr : MivOverlayImage::createWithResource(badge, QSizeF(16, 16), icon);
        }
        QString badge;
    };
    mivtest::ScopedPropertiesProvider scoped;
    auto plugin = std::make_shared<OverlayPlugin>();
    scoped->imagePluginsValue = {plugin};
    auto file = std::make_shared<MivSimpleFileData>();
    file->setName(QStringLiteral("a.txt"));
    auto link = std::make_shared<LinkFile>();
    link->setName(QStringLiteral("docs"));
    const QString linkBadge = QStringLiteral("emblem-symbolic-link");
    struct Step
    {
        QString badge;
        QStringList fileBadges;
        QStringList linkBadges;
    };
    // The second row must give modified alone, not normal and modified together. An empty badge
    // makes the plug-in decline, which leaves the plain icon or just the link badge. The last row
    // repeats that state to show that another load does not add the link badge a second time.
    // Where both are present, the plug-in's badge is listed before the link's.
    const Step steps[] = {
        {QStringLiteral("normal"), {QStringLiteral("normal")}, {QStringLiteral("normal"), linkBadge}},
        {QStringLiteral("modified"), {QStringLiteral("modified")}, {QStringLiteral("modified"), linkBadge}},
        {QString(), {}, {linkBadge}},
        {QString(), {}, {linkBadge}},
    };
    for (const Step& step : steps) {
        plugin->badge = step.badge;
        // A braced list needs one element type for the loop to deduce, hence the casts of both
        // pointers to MivFileData.
        for (const auto& item :
             {std::static_pointer_cast<MivFileData>(file), std::static_pointer_cast<MivFileData>(link)}) {
            item->refresh();
            item->lazyLoadIcon();
        }
        EXPECT_EQ(file->icon()->badges(), step.fileBadges) << step.badge.toStdString();
        EXPECT_EQ(link->icon()->badges(), step.linkBadges) << step.badge.toStdString();
    }
}

// --- Folder sizes ---

TEST(MivFileDataBehaviourTest, FolderSizeAddsUpChildrenAndSurvivesAThrowingChild)
{
    auto inner = std::make_shared<TreeFolder>();
    inner->children = {sizedFile(5), sizedFile(7)};
    auto folder = std::make_shared<TreeFolder>();
    // The sum is 100 + (5 + 7) = 112, with inner added up recursively. The child of size 1 throws
    // while it is asked, and -101 is the marker of a new item, which must not be subtracted as if
    // it were a size.
    folder->children = {sizedFile(100), sizedFile(1, [] { throw std::runtime_error("unreadable"); }), inner,
                        sizedFile(-101)};
    folder->setSize(MivFileData::kSizeFolderNotCounted);

    EXPECT_EQ(folder->calculateSize(), 112u) << "the throwing child and the unknown size count nothing";
    // The result is not just returned but also stored as the physical size.
    EXPECT_EQ(folder->physicalSize(), 112);
    EXPECT_TRUE(folder->refreshed()) << "the folder is refreshed before it is listed";
}

TEST(MivFileDataBehaviourTest, AListingErrorStillCountsWhatWasListed)
{
    auto folder = std::make_shared<TreeFolder>();
    folder->children = {sizedFile(10)};
    // The error comes along with the listed child and does not replace it, so its 10 bytes still
    // count.
    folder->listingError = plat::Error(QStringLiteral("test"), 5, QStringLiteral("half a listing"));
    folder->setSize(-99);
    EXPECT_EQ(folder->calculateSize(), 10u);
}

TEST(MivFileDataBehaviourTest, ACancelledOperationEndsTheSumWithoutStoringIt)
{
    auto operation = plat::BlockOperation::create();
    auto folder = std::make_shared<TreeFolder>();
    // Without the cancellation the sum would be 10 + 20 + 40 = 70. It arrives while the second
    // child is being asked, so just the first 10 remain.
    folder->children = {sizedFile(10), sizedFile(20, [&] { operation->cancel(); }), sizedFile(40)};
    folder->setSize(-99);
    // 3 is none of the sums these children can give, so a partial result written here by mistake
    // would be noticed.
    folder->setPhysicalSize(3);

    // calculateSize() takes no operation as argument; it learns of the cancellation through the
    // one registered for the running thread. The registration lasts to the end of the test, so the
    // second calculation below is cancelled from the start.
    plat::Operation::ThreadRegistration registration(operation);
    // The child during which the cancellation came answers 0 itself; the
    // children after it are not asked.
    EXPECT_EQ(folder->calculateSize(), 10u);
    EXPECT_EQ(folder->physicalSize(), 3) << "a partial sum is not stored";
    EXPECT_EQ(folder->calculateSize(), 0u) << "a cancelled thread starts no calculation";
}

class UpdateDelegate : public IMivFileDataUpdateDelegate
{
public:
    void didUpdateSizeData(const MivFileDataPtr& data) override
    {
        // Written before the promise is fulfilled. The waiting test reads this flag after get(),
        // and that order makes the plain bool visible to it without a lock.
        onMainThread = MivExec::isMainThread();
        updated.set_value(data);
    }
    bool updateSizeCancelled() const override { return false; }
    // A promise can be fulfilled once, so a second notification for the same delegate would throw.
    std::promise<MivFileDataPtr> updated;
    bool onMainThread = false;
};

TEST(MivFileDataBehaviourTest, BackgroundSizeUpdateTellsTheDelegateOnTheMainThread)
{
    auto folder = std::make_shared<TreeFolder>();
    folder->children = {sizedFile(3), sizedFile(4)};
    folder->setSize(-99);
    folder->setShortInfo(QStringLiteral("old"));
    auto delegate = std::make_shared<UpdateDelegate>();
    auto done = delegate->updated.get_future();

    folder->updateSizeInBackground(delegate);
    // Has to be an ASSERT: if the delegate was not told within the limit, get() below would wait
    // on without one.
    ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(done.get(), folder);
    EXPECT_TRUE(delegate->onMainThread);
    // 3 + 4 from the two children; the marker -99 has been replaced.
    EXPECT_EQ(folder->size(), 7);
    EXPECT_NE(folder->shortInfo(), QStringLiteral("old"));
    // The flag is cleared right after the delegate was queued.
    for (int i = 0; i < 3000 && folder->calculatingSize(); ++i)
        std::this_thread::yield();
    EXPECT_FALSE(folder->calculatingSize());
}

TEST(MivFileDataBehaviourTest, SizeUpdateLeavesKnownSizesAndFilesAlone)
{
    auto counted = std::make_shared<TreeFolder>();
    // 0 is a real size, that of an empty folder, and not a marker. The folder counts as calculated
    // and is not listed again.
    counted->setSize(0);
    counted->updateSize(nullptr);
    EXPECT_EQ(counted->listings, 0);
    EXPECT_EQ(counted->size(), 0);

    // A file is left alone even with the marker of a new item, since there are no children to add
    // up.
    auto file = sizedFile(-101);
    file->updateSize(nullptr);
    EXPECT_EQ(file->size(), -101);

    // From a worker the calculation runs at once, on the calling thread.
    auto folder = std::make_shared<TreeFolder>();
    folder->children = {sizedFile(9)};
    folder->setSize(-99);
    // A null delegate is accepted: the size is still calculated and stored, and nobody is told.
    mivtest::getBounded(std::async(std::launch::async, [&] { folder->updateSize(nullptr); }));
    EXPECT_EQ(folder->size(), 9);
    EXPECT_FALSE(folder->calculatingSize());
}

namespace {

// A folder whose listing fails with an exception, as a broken back-end does.
class ThrowingFolder : public TreeFolder
{
public:
    bool listElementsToArray(QList<MivFileDataPtr>&, const MivListFilesParams&, const MivFileCallback&,
                             plat::Error*) override
    {
        throw std::runtime_error("listing failed");
    }
};

} // namespace

TEST(MivFileDataBehaviourTest, SizeCalculationThatThrowsLeavesNoCalculatingMarkBehind)
{
    // On a worker the job runs on the calling thread, which sees the exception.
    auto folder = std::make_shared<ThrowingFolder>();
    folder->setSize(-99);
    // The exception is caught inside the worker's lambda, so the future has nothing to throw again
    // in the test thread.
    mivtest::getBounded(std::async(std::launch::async, [&] { EXPECT_ANY_THROW(folder->updateSize(nullptr)); }));
    EXPECT_FALSE(folder->calculatingSize());
    EXPECT_EQ(folder->size(), -99) << "the size before the calculation comes back";

    // In the background the pool contains it; a later request may try again.
    folder->updateSizeInBackground(nullptr);
    // Waits until both signs of a running calculation are gone, the flag and the size marker. With
    // up to 20000 sleeps of at least 1 ms the wait lasts 20 seconds or more, and after that the
    // checks below fail instead of the test hanging.
    for (int i = 0; i < 20000 && (folder->calculatingSize() || folder->size() == MivFileData::kSizeCalculating); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(folder->calculatingSize());
    EXPECT_EQ(folder->size(), -99);
}

TEST(MivFileDataBehaviourTest, FolderSizeStateMarksUncountedFoldersOnly)
{
    auto folder = std::make_shared<TreeFolder>();
    // The size goes from the new item's -101 to -99, and true reports that change. A known size
    // such as 12 stays as it is and answers false, and so does a file, even when its size is
    // unknown.
    EXPECT_TRUE(folder->updateFolderSizeState());
    EXPECT_EQ(folder->size(), MivFileData::kSizeFolderNotCounted);
    folder->setSize(12);
    EXPECT_FALSE(folder->updateFolderSizeState());
    EXPECT_EQ(folder->size(), 12);
    auto file = sizedFile(-101);
    EXPECT_FALSE(file->updateFolderSizeState());
}

// --- Header bytes ---

TEST(MivFileDataBehaviourTest, HeaderBytesAreReadOnceAndServedFromTheCache)
{
    auto file = mivtest::MemoryFileData::create(QStringLiteral("a.zip"), QByteArray("PK\x03\x04rest"));
    // Small chunks with nothing arriving now and then, as a slow source answers.
    file->downloadOptions.maxChunk = 3;
    file->downloadOptions.transientRate = 0.5;

    EXPECT_EQ(file->bytes(100), QByteArray("PK\x03\x04rest")) << "more than the file holds: the whole file";
    EXPECT_EQ(file->openDelegates.load(), 0) << "the reader is closed";
    // The content is changed behind the cache on purpose: a new read of four bytes would give
    // chan, so PK\x03\x04 can come from nowhere but the cache.
    file->setData(QByteArray("changed"));
    EXPECT_EQ(file->bytes(4), QByteArray("PK\x03\x04")) << "a smaller count is answered from the cache";

    auto other = mivtest::MemoryFileData::create(QStringLiteral("b.bin"), QByteArray("0123456789"));
    // Equal limits fix the chunk size at 3. After one chunk 3 bytes are there, too few for the 4
    // asked for; after the second there are 6. The cache keeps all 6, while the answer is cut to
    // 4.
    other->downloadOptions.minChunk = 3;
    other->downloadOptions.maxChunk = 3;
    EXPECT_EQ(other->bytes(4), QByteArray("0123"));
    EXPECT_EQ(other->headerData(), QByteArray("012345")) << "reading stops at the chunk that reaches the count";

    EXPECT_TRUE(Folder().bytes(4).isNull()) << "a folder has no bytes";
}

// A cache shorter than the count asked for answers nothing by itself: the
// item is read again (here its content changed meanwhile, so a stale answer
// shows), and the longer header replaces the cache. A cache that holds the
// count answers without a read.
TEST(MivFileDataBehaviourTest, HeaderBytesAreReadAgainWhenTheCacheIsShorter)
{
    struct Case
    {
        const char* cached;
        quint64 count;
        const char* expected;
        bool readsAgain;
    };
    // A cached text of letters differs from the digits in the file, so the answer shows its
    // source: ab is too short for 4 and gives 0123, while abcd is just long enough and is answered
    // as it is. Ten cached bytes are too few for a count of 20, even though the file holds no
    // more.
    const Case cases[] = {
        {"ab", 4, "0123", true},
        {"", 1, "0", true},
        {"012", 10, "0123456789", true},
        {"01234", 6, "012345", true},
        {"0123456789", 20, "0123456789", true},
        {"abcd", 4, "abcd", false},
        {"abcdef", 3, "abc", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cached) + " for " + std::to_string(c.count));
        auto file = mivtest::MemoryFileData::create(QStringLiteral("a.bin"), QByteArray("0123456789"));
        file->downloadOptions.maxChunk = 3;
        file->setHeaderData(QByteArray(c.cached));
        EXPECT_EQ(file->bytes(c.count), QByteArray(c.expected));
        if (c.readsAgain) {
            // The kept header may be longer than the count, because reading goes on to the end of
            // a chunk. The limit of 10 is the length of the file: for a count of 20, no more than
            // 10 bytes can be expected.
            EXPECT_GE(quint64(file->headerData().size()), std::min<quint64>(c.count, 10)) << "the longer header is kept";
            // Shows that the new header replaces the old cache. Bytes appended to it, such as
            // ab0123, would not match the start of the file.
            EXPECT_TRUE(file->data().startsWith(file->headerData()));
        } else {
            EXPECT_EQ(file->headerData(), QByteArray(c.cached)) << "answered from the cache";
        }
        EXPECT_EQ(file->openDelegates.load(), 0);
    }
}

TEST(MivFileDataBehaviourTest, HeaderBytesOfAnItemThatCannotBeReadAnswerTheCache)
{
    MivSimpleFileData item;
    EXPECT_TRUE(item.bytes(2).isNull());
    // Here one cached byte is answered although two were asked for. With nothing to read from, a
    // short cache is the best answer there is, unlike for the readable files above.
    item.setHeaderData(QByteArray("x"));
    EXPECT_EQ(item.bytes(2), QByteArray("x"));

    auto refusing = mivtest::MemoryFileData::create(QStringLiteral("a.bin"), QByteArray("abc"));
    // With opening refused and nothing cached, the answer is null and not an empty header.
    refusing->downloadOptions.refuseOpen = true;
    EXPECT_TRUE(refusing->bytes(2).isNull());
}

// --- Summary ---

TEST(MivFileDataBehaviourTest, SummaryIsBuiltOnceFromSizeDateAndPermissions)
{
    MivSimpleFileData item;
    item.setSize(2048);
    // An octal POSIX mode whose leading digits mark a regular file. The summary shows the
    // permission part alone, 644.
    item.setPosix(0100644);
    const QString summary = item.shortInfo();
    EXPECT_TRUE(summary.endsWith(QStringLiteral(" 644"))) << summary.toStdString();
    item.setSize(1);
    EXPECT_EQ(item.shortInfo(), summary) << "cached until something drops it";
    // Applying null data still drops the summary, and the next call builds it with the size of 1
    // set above.
    item.updateLazyLoadedData(nullptr);
    EXPECT_NE(item.shortInfo(), summary);
}

// --- Extension slots ---

TEST(MivFileDataBehaviourTest, ExtensionSlotsAnswerNeutrally)
{
    // An item of the base class itself, so these are the answers a kind inherits when it overrides
    // none of the slots.
    MivFileData item;
    EXPECT_FALSE(item.isUpFolderData());
    EXPECT_TRUE(item.imageUID().isNull());
    EXPECT_TRUE(item.imageRepresentationType().isNull());
    EXPECT_FALSE(item.imageRepresentation().isValid());
    EXPECT_EQ(item.imageVersion(), 0u);
    EXPECT_TRUE(item.imageTitle().isNull());
    EXPECT_TRUE(item.isSelectable());
    EXPECT_FALSE(item.calculateColor().isValid());
    EXPECT_FALSE(item.checkColorDefinition(nullptr, QStringLiteral("x"), nullptr));
}

} // namespace
