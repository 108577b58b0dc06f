#include "FileData/FactorySupport.h"
#include "FileData/IMivFileWatcherContextDelegate.h"
#include "FileData/NetFileData/MivNetworkNotifications.h"
#include "FileData/NetFileData/NetworkPlaceSupport.h"
#include "FileData/RootFileData/MivDnsSdData.h"
#include "platform/NotificationBus.h"
#include "platform/ObjectArchive.h"
#include "support/TestThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using placetest::foundService;
using placetest::recordFor;

struct CountingWatcher : IMivFileWatcherContextDelegate
{
    bool isActiveDelegate() const override { return true; }
    void contextContentChanged(const QList<MivFileDataPtr>&) override { ++changes; }
    void refreshContextWithSelectionOf(const MivFileDataPtr&) override {}
    std::atomic<int> changes = 0;
};

// The settings as the root sees them, counting the archive writes it asks for.
class CountingProvider : public mivtest::FakePropertiesProvider
{
public:
    QVariantMap dict() const override
    {
        std::lock_guard lock(mutex);
        return store;
    }
    void setDictObject(const QVariant& object, const QString& forKey) override
    {
        std::lock_guard lock(mutex);
        store.insert(forKey, object);
        if (forKey == QLatin1String(kMivNetObjectsKey))
            ++placeStores;
    }
    QList<QString> savedKeys() const
    {
        QList<QString> keys;
        for (const auto& place :
             MivNetworkRootData::placesFromSettings(dict().value(QString::fromLatin1(kMivNetObjectsKey))))
            keys << place->pathKey();
        return keys;
    }

    mutable std::mutex mutex;
    std::atomic<int> placeStores = 0;
    std::atomic<int> writes = 0;
};

// Modify dialog: answers what the test scripted.
class EditingGui : public factorytest::FakeGuiHandler
{
public:
    std::shared_ptr<MivServiceData> modifyServiceData(const std::shared_ptr<MivServiceData>& serviceData) override
    {
        asked.append(serviceData);
        return edited;
    }
    QList<MivServiceDataPtr> asked;
    MivServiceDataPtr edited;
};

class MivNetworkRootDataTest : public ::testing::Test
{
protected:
    MivNetworkRootDataTest()
    {
        MivFileDataManager::registerHooks();
        MivFileDataHelpers::registerFileDataGuiHandler(gui);
        MivNetworkRootData::setSettingsWriter([counting = settings] {
            ++counting->writes;
            return true;
        });
    }
    ~MivNetworkRootDataTest() override
    {
        MivNetworkRootData::setSettingsWriter(nullptr);
        MivFileDataHelpers::registerFileDataGuiHandler(nullptr);
    }

    std::shared_ptr<MivNetworkFileData> place(const QString& url, const QString& displayName = QString())
    {
        const MivServiceDataPtr record = recordFor(url);
        if (!displayName.isNull())
            record->setDisplayName(displayName);
        return record->createNetworkFileData();
    }
    // What the root asked to write has been written.
    void settle(const MivNetworkRootData& root) { root.waitForSavedSettings(); }

    itemtest::ScopedHooks hooks;
    std::shared_ptr<CountingProvider> settings = std::make_shared<CountingProvider>();
    mivtest::ScopedPropertiesProvider provider{settings};
    std::shared_ptr<EditingGui> gui = std::make_shared<EditingGui>();
    placetest::TestRoots roots;
};

// Connecting twice to one address through the connection sheet leaves one
// place, which keeps the name the user gave it the first time.
TEST_F(MivNetworkRootDataTest, ConnectingTwiceKeepsOnePlaceAndItsName)
{
    const auto root = roots.loaded();
    const auto first = recordFor(QStringLiteral("ftp://tester@127.0.0.1:2121/pub"))
                           ->createNetworkFileDataWithDisplayName(QStringLiteral("Work"), true);
    root->addNetworkFile(first);
    const auto second = recordFor(QStringLiteral("ftp://tester:typed@127.0.0.1:2121/pub"))
                            ->createNetworkFileDataWithDisplayName(QString(), false);
    root->addNetworkFile(second);
    EXPECT_EQ(placetest::listing(*root), (QList<MivFileDataPtr>{second}));
    EXPECT_EQ(second->name(), QStringLiteral("Work"));
    EXPECT_EQ(second->parent(), root);

    // Adding nothing changes nothing.
    root->addNetworkFile(nullptr);
    EXPECT_EQ(root->networkFiles().size(), 1);
}

// Every add, change and removal reaches the settings file at once, so a
// crash loses no place; the stored list never holds a password.
TEST_F(MivNetworkRootDataTest, EveryChangeIsWrittenAtOnce)
{
    const auto root = roots.loaded();
    const auto work = place(QStringLiteral("ftp://tester:s3cret@one.test/"));
    root->addNetworkFile(work);
    settle(*root);
    EXPECT_EQ(settings->writes.load(), 1);
    EXPECT_EQ(settings->savedKeys(), (QList<QString>{QStringLiteral("ftp://tester@one.test/")}));
    for (const QVariant& stored : settings->dict().value(QString::fromLatin1(kMivNetObjectsKey)).toList()) {
        const auto text = plat::ObjectArchive::toXml(stored.value<plat::ArchivedObject>(), nullptr);
        ASSERT_TRUE(text);
        EXPECT_FALSE(text->contains("s3cret"));
    }

    EXPECT_TRUE(work->rename(QStringLiteral("Work"), true, nullptr));
    settle(*root);
    EXPECT_EQ(settings->writes.load(), 2);

    gui->edited = recordFor(QStringLiteral("ftp://tester@two.test/"));
    root->modifyNetworkFile(work);
    settle(*root);
    EXPECT_EQ(settings->writes.load(), 3);
    EXPECT_EQ(settings->savedKeys(), (QList<QString>{QStringLiteral("ftp://tester@two.test/")}));

    EXPECT_TRUE(root->removeNetworkFile(work));
    settle(*root);
    EXPECT_EQ(settings->writes.load(), 4);
    EXPECT_TRUE(settings->savedKeys().isEmpty());
}

// A cancelled edit leaves the place as it was; an edit gives it the new
// record, closes its old connection and tells the panels.
TEST_F(MivNetworkRootDataTest, ModifyingAPlace)
{
    const auto root = roots.loaded();
    const auto watcher = std::make_shared<CountingWatcher>();
    root->addWatchedDelegate(watcher);
    const auto work = place(QStringLiteral("ftp://one.test/"));
    root->addNetworkFile(work);
    const MivServiceDataPtr before = work->serviceData();
    const int told = watcher->changes.load();

    gui->edited = nullptr;
    MivMenuEntries menu;
    work->contextMenu(menu);
    menu.at(1).action(); // "Modify Connection ..."
    ASSERT_EQ(gui->asked.size(), 1);
    EXPECT_EQ(gui->asked.first(), before);
    EXPECT_EQ(work->serviceData(), before);
    EXPECT_EQ(watcher->changes.load(), told);

    gui->edited = recordFor(QStringLiteral("ftp://other.test/"));
    menu.at(1).action();
    EXPECT_EQ(work->pathKey(), QStringLiteral("ftp://other.test/"));
    EXPECT_EQ(work->name(), QStringLiteral("[FTP] other.test"));
    EXPECT_EQ(watcher->changes.load(), told + 1);
    EXPECT_EQ(root->dataForKey(QStringLiteral("ftp://other.test/a")), work);
    EXPECT_EQ(root->dataForKey(QStringLiteral("ftp://one.test/a")), nullptr);
    root->removeNetworkFile(work);
}

// "Remove" takes the place out of the list, tells the watching views once,
// posts one removal notice per panel below the place and closes it.
TEST_F(MivNetworkRootDataTest, RemovalPostsOncePerPanelBelowThePlace)
{
    const auto root = roots.loaded();
    const auto watcher = std::make_shared<CountingWatcher>();
    root->addWatchedDelegate(watcher);
    const auto share = place(QStringLiteral("ftp://nas.test/share"));
    const auto other = place(QStringLiteral("ftp://other.test/"));
    root->addNetworkFile(share);
    root->addNetworkFile(other);
    ASSERT_NE(share->root(), nullptr);
    EXPECT_TRUE(share->deletable());

    const auto left = std::make_shared<CountingWatcher>();
    const auto right = std::make_shared<CountingWatcher>();
    auto gone = std::make_shared<CountingWatcher>();
    share->addDelegate(left);
    share->addDelegate(right);
    share->addDelegate(right); // once per panel
    share->addDelegate(gone);
    other->addDelegate(std::make_shared<CountingWatcher>());
    gone.reset();

    QList<const void*> objects;
    QList<MivFileDataPtr> carried;
    const auto token = plat::NotificationBus::defaultBus().observe(
        QString::fromLatin1(ksRemoteFileRemovedNotification), nullptr, [&](const plat::Notification& n) {
            objects << n.object;
            carried << n.userInfo.value(QStringLiteral("item")).value<MivFileDataPtr>();
        });
    const int told = watcher->changes.load();

    MivMenuEntries menu;
    share->contextMenu(menu);
    menu.at(2).action(); // "Remove"
    EXPECT_EQ(objects, (QList<const void*>{static_cast<IMivFileWatcherContextDelegate*>(left.get()),
                                           static_cast<IMivFileWatcherContextDelegate*>(right.get())}));
    EXPECT_EQ(carried, (QList<MivFileDataPtr>{share, share}));
    EXPECT_EQ(watcher->changes.load(), told + 1);
    EXPECT_EQ(placetest::listing(*root), (QList<MivFileDataPtr>{other}));
    // The close runs on the place's queue, after what it runs now.
    share->dispatchQueue()->runSynchronously([] {});
    EXPECT_EQ(share->root(), nullptr);

    EXPECT_FALSE(root->removeNetworkFile(share)) << "not saved any more";
    root->removeNetworkFile(other);
}

// A look-up finds the saved place that covers a key: the most specific one
// when places nest, never one whose key merely begins the same way.
TEST_F(MivNetworkRootDataTest, LookingUpThePlaceThatCoversAKey)
{
    const auto root = roots.loaded();
    const auto server = place(QStringLiteral("ftp://u@h.test/"));
    const auto pub = place(QStringLiteral("ftp://u@h.test/pub"));
    const auto deep = place(QStringLiteral("ftp://u@h.test/pub/a/b"));
    for (const auto& saved : {server, deep, pub})
        root->addNetworkFile(saved);

    struct Case
    {
        QString key;
        std::shared_ptr<MivNetworkFileData> expected;
    };
    const Case cases[] = {
        {QStringLiteral("ftp://u@h.test/"), server},
        {QStringLiteral("ftp://u@h.test/docs/x.txt"), server},
        {QStringLiteral("ftp://u@h.test/pub"), pub},
        {QStringLiteral("ftp://u@h.test/pub/x.txt"), pub},
        {QStringLiteral("ftp://u@h.test/public/x.txt"), server},
        {QStringLiteral("ftp://u@h.test/pub/a/b/c"), deep},
        {QStringLiteral("ftp://u@h.test/pub/a/bc"), pub},
        {QStringLiteral("ftp://other@h.test/pub"), nullptr},
        {QStringLiteral("NETWORK"), nullptr},
        {QString(), nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(root->dataForKey(c.key), c.expected) << c.key.toStdString();
    for (const auto& saved : {server, deep, pub})
        root->removeNetworkFile(saved);
}

// The saved list is read when the root is made, records that cannot be used
// left out; places added before it was read stay, after the read ones, and
// the list with both is written.
TEST_F(MivNetworkRootDataTest, LoadingKeepsTheUsablePlacesAndThoseAddedMeanwhile)
{
    QVariantList stored{
        QVariant::fromValue(place(QStringLiteral("ftp://tester@one.test/pub"), QStringLiteral("One"))->archived()),
        QStringLiteral("junk"), QVariant::fromValue(place(QStringLiteral("ftps://two.test/"))->archived())};
    settings->setDictObject(stored, QString::fromLatin1(kMivNetObjectsKey));
    const int storesBefore = settings->placeStores.load();

    // A place added before the saved list was read (the root is made here
    // without its queued read, which the test runs itself).
    auto root = roots.adopted(std::make_shared<MivNetworkRootData>());
    root->refresh();
    const auto added = place(QStringLiteral("ftp://three.test/"));
    root->addNetworkFile(added);
    EXPECT_EQ(settings->placeStores.load(), storesBefore) << "nothing written before the saved list is read";
    root->loadState();
    settle(*root);

    const auto places = root->networkFiles();
    ASSERT_EQ(places.size(), 3);
    EXPECT_EQ(places.at(0)->name(), QStringLiteral("One"));
    EXPECT_EQ(places.at(0)->tooltip(), QStringLiteral("[FTP] one.test [tester] (/pub)"));
    EXPECT_EQ(places.at(0)->parent(), root);
    EXPECT_NE(places.at(0)->root(), nullptr);
    EXPECT_EQ(places.at(1)->name(), QStringLiteral("[FTPS] two.test"));
    EXPECT_EQ(places.at(2), added);
    EXPECT_EQ(settings->savedKeys(),
              (QList<QString>{QStringLiteral("ftp://tester@one.test/pub"), QStringLiteral("ftps://two.test/"),
                              QStringLiteral("ftp://three.test/")}));
    // Listed by name.
    EXPECT_EQ(
        placetest::names(placetest::listing(*root)),
        (QStringList{QStringLiteral("One"), QStringLiteral("[FTPS] two.test"), QStringLiteral("[FTP] three.test")}));
}

// Shutdown stores the list once and empties the root; a second shutdown and
// later changes write nothing over it.
TEST_F(MivNetworkRootDataTest, ShutdownStoresThePlacesOnce)
{
    const auto root = roots.loaded();
    root->addNetworkFile(place(QStringLiteral("ftp://one.test/")));
    root->addNetworkFile(place(QStringLiteral("ftp://two.test/")));
    settle(*root);
    const int stores = settings->placeStores.load();
    const int writes = settings->writes.load();

    root->shutdown();
    EXPECT_EQ(settings->placeStores.load(), stores + 1);
    EXPECT_EQ(settings->savedKeys(),
              (QList<QString>{QStringLiteral("ftp://one.test/"), QStringLiteral("ftp://two.test/")}));
    EXPECT_TRUE(placetest::listing(*root).isEmpty());

    root->shutdown();
    root->addNetworkFile(place(QStringLiteral("ftp://late.test/")));
    settle(*root);
    EXPECT_EQ(settings->placeStores.load(), stores + 1);
    EXPECT_EQ(settings->writes.load(), writes);
    EXPECT_EQ(settings->savedKeys().size(), 2);
}

// The DNS-SD root lists what browsing found, by instance name: services the
// program cannot open only with hidden items, and a service a saved place
// covers under the name the user gave that place.
TEST_F(MivNetworkRootDataTest, DnsSdRootListsTheFoundServices)
{
    placetest::ScopedDnsSdTable bonjour;
    bonjour.table->records = {
        foundService(QStringLiteral("Printer"), QStringLiteral("_ipp._tcp."), QStringLiteral("127.0.0.7"), 631),
        foundService(QStringLiteral("Exports"), QStringLiteral("_nfs._tcp."), QStringLiteral("127.0.0.7"), 2049),
        foundService(QStringLiteral("Files"), QStringLiteral("_ftp._tcp."), QStringLiteral("127.0.0.8"), 2121),
        foundService(QStringLiteral("Archive"), QStringLiteral("_ftp._tcp."), QStringLiteral("127.0.0.9"), 21),
    };
    const auto saved = place(QStringLiteral("ftp://127.0.0.9:21/"), QStringLiteral("Old archive"));
    MivNetworkRootData::sharedInstance()->addNetworkFile(saved);

    const auto dnsSdRoot = MivDnsSdData::sharedInstance();
    EXPECT_EQ(placetest::names(placetest::listing(*dnsSdRoot)),
              (QStringList{QStringLiteral("Old archive"), QStringLiteral("[FTP] Files")}));
    const QList<MivFileDataPtr> all = placetest::listing(*dnsSdRoot, true);
    EXPECT_EQ(placetest::names(all), (QStringList{QStringLiteral("Old archive"), QStringLiteral("Exports"),
                                                  QStringLiteral("[FTP] Files"), QStringLiteral("Printer")}));
    for (const MivFileDataPtr& listed : all) {
        const auto found = std::dynamic_pointer_cast<MivNetworkFileData>(listed);
        ASSERT_NE(found, nullptr);
        EXPECT_TRUE(found->interactive());
        EXPECT_EQ(found->parent(), dnsSdRoot);
        EXPECT_FALSE(found->deletable()) << "a found service is no saved place to remove";
        EXPECT_EQ(found->folder(),
                  !listed->name().startsWith(QLatin1Char('E')) && listed->name() != QLatin1String("Printer"));
    }
    EXPECT_NE(all.first(), saved) << "made anew at every listing";

    bonjour.table->records.clear();
    EXPECT_TRUE(placetest::listing(*dnsSdRoot, true).isEmpty());
    MivNetworkRootData::sharedInstance()->removeNetworkFile(saved);
}

// Panels list the root on their queues while places are added and removed
// on another thread: every listing is one whole snapshot.
TEST_F(MivNetworkRootDataTest, ListingWhilePlacesAreAddedOnAnotherThread)
{
    const auto root = roots.loaded();
    std::atomic<bool> done = false;
    mivtest::TestThread changer([&] {
        for (int i = 0; i < 40; ++i) {
            const auto added = place(QStringLiteral("ftp://h%1.test/").arg(i));
            root->addNetworkFile(added);
            if (i % 3 == 0)
                root->removeNetworkFile(added);
        }
        done = true;
    });
    int listings = 0;
    while (!done.load() || listings == 0) {
        const QList<MivFileDataPtr> listed = placetest::listing(*root);
        QStringList shown = placetest::names(listed);
        EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
        root->dataForKey(QStringLiteral("ftp://h1.test/x"));
        ++listings;
    }
    changer.join();
    EXPECT_EQ(root->networkFiles().size(), 40 - 14);
    settle(*root);
}

} // namespace
