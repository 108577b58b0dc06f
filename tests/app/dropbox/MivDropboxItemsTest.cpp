/*
 * Drives the Dropbox items as the file manager does: keys become items, folders are listed, and
 * entries are renamed, created, removed, copied and restored. The fixture links a client and
 * shares it, and the items and the root object reach the fake server through that shared client.
 * Calls that need the service run on workers, because on the GUI thread items answer from what
 * they already hold. Many tests compare request counts before and after a step, so the order of
 * listing, fault and call matters within them.
 */
#include "DropboxTestSupport.h"

#include "FileData/IMivFileWatcherContextDelegate.h"
#include "FileData/Local/MivDiskManager.h"
#include "FileData/Local/MivLocalFileData.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivListFilesParams.h"
#include "app/dropbox/MivDropboxFileData.h"
#include "app/dropbox/MivDropboxRoot.h"
#include "app/dropbox/MivDropboxV2Operation.h"
#include "app/operations/CopierTestSupport.h"
#include "app/operations/IMivFileOperationRefreshDelegate.h"
#include "app/operations/MivOperationsController.h"
#include "app/settings/MivContext.h"
#include "app/tabs/MivDriveButtonBar.h"
#include "app/views/MivItemMenuEntries.h"
#include "platform/NotificationBus.h"
#include "platform/Path.h"
#include "support/FakePropertiesProvider.h"
#include "support/OnWorker.h"
#include "support/RandomBytes.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QJsonArray>
#include <QJsonObject>
#include <QMenu>
#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <mutex>

namespace {

using mivtest::onWorker;
using mivtest::waitUntil;
using Item = std::shared_ptr<MivDropboxFileData>;

// Route paths as the fake keys its counts, faults and last arguments. The first page of a listing
// and its later pages are separate routes, so a fault can hit one and spare the other.
const QString kList = QStringLiteral("/2/files/list_folder");
const QString kListContinue = QStringLiteral("/2/files/list_folder/continue");
const QString kMetadata = QStringLiteral("/2/files/get_metadata");
const QString kRevisions = QStringLiteral("/2/files/list_revisions");
const QString kRestore = QStringLiteral("/2/files/restore");
const QString kMove = QStringLiteral("/2/files/move_v2");
const QString kUpload = QStringLiteral("/2/files/upload");

// Counts the ends of the operations it stands beside, as the window would.
class StopCounter : public IMivFileOperationRefreshDelegate
{
public:
    // Atomic, so a stop reported on another thread is seen by the test that polls the count.
    std::atomic<int> stops{0};

    void notifyStart(QObject*) override {}
    void notifyStop(QObject*) override { ++stops; }
    void refreshDataAfterOperation(const std::shared_ptr<MivFileOperationData>&) override {}
    void refreshDataAfterOperationItem(const std::shared_ptr<MivFileOperationData>&) override {}
};

// Keeps the order of the listing. Tests that do not care about the order sort the result
// themselves.
QStringList names(const QList<MivFileDataPtr>& items)
{
    QStringList result;
    for (const MivFileDataPtr& item : items)
        result << item->name();
    return result;
}

// The account's items against the fake service, linked through the token
// store as the program links. Item calls that reach the service run on
// workers: the test's own thread is the GUI thread.
class MivDropboxItemsTest : public mivtest::DropboxTest
{
protected:
    void SetUp() override
    {
        DropboxTest::SetUp();
        // A fatal assertion in the base leaves only the base's function, so without this check the
        // lines below would use a server that did not start.
        if (HasFatalFailure())
            return;
        m_client = linkedClient();
        MivDropboxClient::setShared(m_client);
        // The root object outlives each test, so it is closed here before the new account is used
        // through it.
        MivDropboxRoot::sharedInstance()->close();
    }
    // Drops the shared client, which would otherwise stay in use after the test whose account it
    // belongs to.
    void TearDown() override { MivDropboxClient::setShared(nullptr); }

    static Item itemForKey(const QString& key) { return MivDropboxRoot::itemForKey(key); }

    // The folder's listing on a worker, as a panel's loading queue lists.
    static QList<MivFileDataPtr> list(const MivFileDataPtr& folder, bool* answered = nullptr)
    {
        // onWorker hands back the result, so the call has finished when list returns and writing
        // through the caller's pointer from the worker is sound.
        return onWorker([folder, answered] {
            QList<MivFileDataPtr> children;
            plat::Error error;
            const bool ok = folder->listElementsToArray(children, MivListFilesParams(std::nullopt, true),
                                                        MivFileCallback(), &error);
            // Holds for a call that returns false too: such a folder is told apart through
            // answered, not through an error. Tests that expect an error call the listing
            // directly.
            EXPECT_TRUE(error.isNull());
            if (answered)
                *answered = ok;
            return children;
        });
    }
    // Lists the folder anew and returns the entry as that listing described it, so its size and
    // revision are known without a lookup. A missing name records a failure and gives null, which
    // callers have to check before use.
    static Item listed(const MivFileDataPtr& folder, const QString& name)
    {
        for (const MivFileDataPtr& child : list(folder)) {
            if (child->name() == name)
                return std::dynamic_pointer_cast<MivDropboxFileData>(child);
        }
        ADD_FAILURE() << "no entry " << name.toStdString();
        return nullptr;
    }
    // An item made from a key knows its path alone. The refresh on a worker is what looks up the
    // rest.
    static Item refreshed(const QString& key)
    {
        const Item item = itemForKey(key);
        onWorker([item] { item->refresh(); });
        return item;
    }

    // The submenu's entries once they arrived; nullopt when the submenu went.
    static std::optional<MivMenuEntries> revisionEntries(const Item& item)
    {
        MivMenuEntries menu;
        item->contextMenu(menu);
        // Covers files that offer no revisions at all, such as those of an unlinked account. The
        // callers see the same nullopt as for a submenu that was withdrawn later.
        if (menu.isEmpty() || !menu.first().submenu)
            return std::nullopt;
        // The delivery may come from another thread than the one waiting, so the result and its
        // flag share this lock.
        std::mutex mutex;
        // A flag of its own is needed because nullopt is a valid delivery: an empty entries could
        // mean either that nothing came yet or that the list failed.
        bool arrived = false;
        std::optional<MivMenuEntries> entries;
        // The callback refers to locals of this function, so the wait below has to see the
        // delivery before they go out of scope.
        menu.first().submenu([&](std::optional<MivMenuEntries> delivered) {
            std::lock_guard lock(mutex);
            entries = std::move(delivered);
            arrived = true;
        });
        // The lock is taken anew for each poll and released between polls, which lets the delivery
        // in.
        EXPECT_TRUE(waitUntil([&] {
            std::lock_guard lock(mutex);
            return arrived;
        }));
        std::lock_guard lock(mutex);
        return entries;
    }

    // The same client the items use, kept so that a test can unlink it under them.
    std::shared_ptr<MivDropboxClient> m_client;
};

TEST_F(MivDropboxItemsTest, KeysNameTheirPathsAndTheFactoryTurnsThemIntoItems)
{
    struct Case
    {
        const char* key;
        bool claimed;
        const char* dbpath;
    };
    const Case cases[] = {
        {"dropbox://", true, "/"},
        {"dropbox:/", true, ""},
        {"dropbox://Photos", true, "/Photos"},
        {"dropbox://Photos/a.jpg", true, "/Photos/a.jpg"},
        // The prefix once: the rest is the path, whatever it holds.
        {"dropbox://a/dropbox:/b", true, "/a/dropbox:/b"},
        {"Dropbox://x", false, ""},
        {"dropbox:x", false, ""},
        {"/tmp/dropbox:/x", false, ""},
    };
    mivtest::ScopedPropertiesProvider provider;
    // The factory asks these prototypes whether they claim a key, so both the root and a plain
    // item are registered.
    provider->pluginsValue = {MivDropboxRoot::sharedInstance(), MivFileData::makeItem<MivDropboxFileData>()};
    for (const Case& c : cases) {
        const QString key = QString::fromUtf8(c.key);
        SCOPED_TRACE(c.key);
        EXPECT_EQ(MivDropboxRoot::sharedInstance()->checkInstanceForPath(key), c.claimed);
        if (!c.claimed)
            continue;
        // A listing asks once whether its children's keys may be claimed:
        // every start of a claimed key may be.
        for (const qsizetype length : {qsizetype(0), qsizetype(4), qsizetype(9), key.size()})
            EXPECT_TRUE(MivDropboxRoot::sharedInstance()->mayClaimKeysStartingWith(key.left(length))) << length;
        const auto made =
            std::dynamic_pointer_cast<MivDropboxFileData>(MivFileDataManager::makeInstanceForString(key, false));
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->dbpath(), QString::fromUtf8(c.dbpath));
        EXPECT_EQ(made->pathKey(), key);
        // Even the key of the top folder yields a new item and not the shared root object.
        EXPECT_NE(made.get(), static_cast<MivFileData*>(MivDropboxRoot::sharedInstance().get()));
    }
    // A start as short as this may already rule a key out: dropbox:x differs from the prefix at
    // the ninth character.
    for (const char* start : {"ftp:", "sftp:", "dropbox:x", "/tmp/"}) {
        EXPECT_FALSE(MivDropboxRoot::sharedInstance()->mayClaimKeysStartingWith(QString::fromUtf8(start))) << start;
        EXPECT_FALSE(MivFileData::makeItem<MivDropboxFileData>()->mayClaimKeysStartingWith(QString::fromUtf8(start)))
            << start;
    }
    // The top folder is named after a refresh, which asks nothing.
    const Item top = refreshed(QStringLiteral("dropbox://"));
    EXPECT_EQ(top->name(), QStringLiteral("Dropbox Root"));
    EXPECT_TRUE(top->folder());
    EXPECT_TRUE(top->refreshed());
    // An item without a path lists nothing and names nothing.
    bool answered = true;
    EXPECT_TRUE(list(itemForKey(QStringLiteral("dropbox:/")), &answered).isEmpty());
    EXPECT_FALSE(answered);
    // Neither naming the top folder nor listing an item without a path may cost a request.
    EXPECT_EQ(fake()->requestCount(kList) + fake()->requestCount(kMetadata), 0);
}

// A folder of three pages is listed whole, one request per page, each page
// after the first asked for by the cursor of the one before.
TEST_F(MivDropboxItemsTest, AListingFollowsEveryPageAndDescribesTheEntriesFromIt)
{
    // Seven files in pages of three make pages of 3, 3 and 1, so one first request and two
    // continuations for that folder.
    fake()->setPageSize(3);
    for (const char* name : {"e.txt", "a.txt", "g.txt", "d.txt", "b.txt", "f.txt", "c.txt"})
        fake()->putFile(QStringLiteral("/Docs/") + QLatin1String(name), QByteArray("12345"));
    fake()->putFile(QStringLiteral("/top.txt"), QByteArray("x"));

    const QList<MivFileDataPtr> top = list(MivDropboxRoot::sharedInstance());
    EXPECT_EQ(names(top), (QStringList{QStringLiteral("Docs"), QStringLiteral("top.txt")}));
    // The service names its root with an empty path, so the slash of the top folder must not be
    // sent.
    EXPECT_EQ(fake()->lastArguments(kList).value(QStringLiteral("path")).toString(), QString());
    EXPECT_EQ(fake()->requestCount(kListContinue), 0);

    const auto docs = std::dynamic_pointer_cast<MivDropboxFileData>(top.first());
    // Entries belong to the folder that listed them: the top folder's to the root.
    EXPECT_EQ(docs->parent(), MivFileDataPtr(MivDropboxRoot::sharedInstance()));
    const QList<MivFileDataPtr> all = list(docs);
    QStringList listedNames = names(all);
    // Sorted because the point is that no page is lost, not the order in which the fake serves
    // them.
    listedNames.sort();
    EXPECT_EQ(listedNames, (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt"),
                                        QStringLiteral("d.txt"), QStringLiteral("e.txt"), QStringLiteral("f.txt"),
                                        QStringLiteral("g.txt")}));
    for (const MivFileDataPtr& child : all) {
        EXPECT_EQ(child->parent(), MivFileDataPtr(docs));
        EXPECT_EQ(child->size(), 5);
        // The listing itself counts as a refresh of its entries. Otherwise showing a folder would
        // cost one lookup per file.
        EXPECT_TRUE(child->refreshed());
    }
    // Two listings: two first requests, two continuations for the second;
    // the entries were described without more.
    EXPECT_EQ(fake()->requestCount(kList), 2);
    EXPECT_EQ(fake()->requestCount(kListContinue), 2);
    EXPECT_EQ(fake()->requestCount(kMetadata), 0);
    EXPECT_EQ(std::dynamic_pointer_cast<MivDropboxFileData>(all.first())->displayPath(),
              QStringLiteral("/Docs/") + all.first()->name());
}

// A page after the first that fails ends the listing with an error that
// says the folder could not be listed whole: a part never passes for the
// folder, and the last whole listing stays.
TEST_F(MivDropboxItemsTest, AListingWhoseLaterPageFailsIsAnErrorAndNoPart)
{
    // Five files in pages of two need two continuations, so a fault on that route strikes after
    // the first page has already come.
    fake()->setPageSize(2);
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"})
        fake()->putFile(QStringLiteral("/Docs/") + QLatin1String(name), QByteArray("1"));
    const Item docs = listed(MivDropboxRoot::sharedInstance(), QStringLiteral("Docs"));
    ASSERT_NE(docs, nullptr);
    EXPECT_EQ(list(docs).size(), 5);

    // Added after the whole listing of five, so the stored entries and the server now differ. A
    // failed listing must leave the five, and the last one in this test finds six.
    fake()->putFile(QStringLiteral("/Docs/f.txt"), QByteArray("1"));
    struct Case
    {
        const char* what;
        const char* fault;
        const char* cause;
    };
    const Case cases[] = {
        {"the server fails", "500", "Internal server error"},
        {"an answer that cannot be read", "malformed", "cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The second page fails; the first came.
        fake()->addFault(kListContinue, QString::fromLatin1(c.fault));
        // The routes are counted across both rows, so each row compares with its own starting
        // value. One more request means that the failed page was not asked for again.
        const int continued = fake()->requestCount(kListContinue);
        plat::Error error;
        QList<MivFileDataPtr> children;
        // Called directly and not through list(), which expects no error.
        const bool ok = onWorker([&] {
            return docs->listElementsToArray(children, MivListFilesParams(std::nullopt, true), MivFileCallback(),
                                             &error);
        });
        EXPECT_FALSE(ok);
        // The first page's entries must not reach the caller, who could not tell them from a
        // complete folder.
        EXPECT_TRUE(children.isEmpty());
        EXPECT_EQ(fake()->requestCount(kListContinue), continued + 1);
        EXPECT_EQ(error.domain(), QLatin1String(ksDropboxErrorDomain));
        EXPECT_EQ(error.code(), MivDropboxFileData::kIncompleteListingCode);
        const QString text = error.localizedDescription();
        EXPECT_TRUE(text.startsWith(QStringLiteral("The folder \u201C/Docs\u201D could not be listed whole: ")))
            << text.toStdString();
        // The message goes on after the folder's name with the cause, so the two rows differ in
        // their text while domain and code stay the same.
        EXPECT_TRUE(text.contains(QLatin1String(c.cause))) << text.toStdString();
        // The item's own store is checked apart from the returned list: a page already received
        // must not have replaced it.
        ASSERT_TRUE(docs->entries().has_value());
        EXPECT_EQ(docs->entries()->size(), 5);
    }
    // Whole again once the pages come.
    EXPECT_EQ(list(docs).size(), 6);
}

// A copy of a folder of three pages carries every file of it; when a later
// page fails, the copy stops with the listing's error rather than call a
// part of the folder done.
TEST_F(MivDropboxItemsTest, ACopyOfAFolderOfSeveralPagesCarriesEveryFileOrSaysWhyNot)
{
    // Seven files give pages of 3, 3 and 1. Each file holds its own name, so a mix-up between
    // files shows in the content as well as in the list.
    fake()->setPageSize(3);
    QStringList expected;
    for (int i = 0; i < 7; ++i) {
        const QString name = QStringLiteral("f%1.txt").arg(i);
        fake()->putFile(QStringLiteral("/Docs/") + name, name.toUtf8());
        expected << name;
    }
    const Item docs = listed(MivDropboxRoot::sharedInstance(), QStringLiteral("Docs"));
    ASSERT_NE(docs, nullptr);

    MivContext::resetForTesting();
    // The notifier and the error handler are global to the process. The previous notifier is kept
    // so that it can be put back.
    const auto previousNotifier = MivOperationsController::setNotifier([](const QString&) {});
    std::mutex errorsMutex;
    QStringList shown;
    MivErrorPresenter::setPresentationHandler([&](const plat::Error& error) {
        std::lock_guard lock(errorsMutex);
        shown << error.localizedDescription();
    });
    // Declared after the mutex and the list that the error handler refers to, so it runs before
    // they are destroyed. It also puts things back when an assertion leaves the test early.
    const auto restore = qScopeGuard([&] {
        MivErrorPresenter::setPresentationHandler(nullptr);
        MivOperationsController::setNotifier(previousNotifier);
        MivContext::resetForTesting();
    });
    const auto refresh = std::make_shared<StopCounter>();
    QTemporaryDir local;
    ASSERT_TRUE(local.isValid());
    // Copies the folder and returns when the operation has ended. A failed assertion inside leaves
    // this lambda and not the test.
    const auto copyInto = [&](const QString& folder) {
        ASSERT_TRUE(QDir().mkpath(folder));
        // The counter is shared by both copies, so the wait looks for a stop beyond those already
        // counted.
        const int before = refresh->stops.load();
        const auto dest = MivUrlFileData::createWithURL<MivLocalFileData>(plat::Path::toFileQUrl(folder), true);
        ASSERT_TRUE(MivOperationsController::instance().executeOperation(
            MivOperationsController::Copy, nullptr, {docs}, MivDropboxRoot::sharedInstance(), dest, QString(), refresh,
            nullptr, true, nullptr, nullptr, MivOperationsController::Overwrite));
        ASSERT_TRUE(waitUntil([&] { return refresh->stops.load() > before; }));
        // The stop can be reported while the operation is still registered. Waiting for it to go
        // keeps the next copy from meeting the last one.
        ASSERT_TRUE(waitUntil([] { return MivOperationsController::instance().registeredOperations().isEmpty(); }));
    };

    const QString whole = local.filePath(QStringLiteral("whole"));
    copyInto(whole);
    QStringList copied = QDir(whole + QStringLiteral("/Docs")).entryList(QDir::Files);
    copied.sort();
    EXPECT_EQ(copied, expected);
    for (const QString& name : expected) {
        QFile file(whole + QStringLiteral("/Docs/") + name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), name.toUtf8());
    }
    {
        std::lock_guard lock(errorsMutex);
        EXPECT_TRUE(shown.isEmpty()) << shown.join(QLatin1Char('\n')).toStdString();
    }

    // Every later page fails, whoever lists (the size count lists too).
    fake()->addFault(kListContinue, QStringLiteral("500"), 100);
    const QString part = local.filePath(QStringLiteral("part"));
    copyInto(part);
    // Not even the files of the first page are written, because the listing fails before the
    // copying of its entries begins.
    EXPECT_TRUE(QDir(part + QStringLiteral("/Docs")).entryList(QDir::Files).isEmpty());
    // The error may be shown after the operation has reported its stop, so it is awaited.
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(errorsMutex);
        return !shown.isEmpty();
    }));
    std::lock_guard lock(errorsMutex);
    EXPECT_TRUE(shown.join(QLatin1Char('\n')).contains(QStringLiteral("could not be listed whole")))
        << shown.join(QLatin1Char('\n')).toStdString();
}

// On purpose: a folder whose listing request fails shows what it held
// last; one never listed shows empty; neither reports an error.
TEST_F(MivDropboxItemsTest, AFailedListingKeepsTheLastEntries)
{
    fake()->putFile(QStringLiteral("/Docs/a.txt"), QByteArray("a"));
    fake()->putFile(QStringLiteral("/Docs/b.txt"), QByteArray("b"));
    const Item docs = listed(MivDropboxRoot::sharedInstance(), QStringLiteral("Docs"));
    ASSERT_NE(docs, nullptr);
    EXPECT_EQ(list(docs).size(), 2);

    fake()->putFile(QStringLiteral("/Docs/c.txt"), QByteArray("c"));
    // One fault is used up by one request, so the listing after the next one succeeds and finds
    // the third file.
    fake()->addFault(kList, QStringLiteral("500"));
    bool answered = false;
    EXPECT_EQ(names(list(docs, &answered)), (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
    // The kept entries count as an answer, unlike a folder whose later page fails, which gives an
    // error and no entries.
    EXPECT_TRUE(answered);
    EXPECT_EQ(list(docs).size(), 3);

    fake()->putFile(QStringLiteral("/Other/x.txt"), QByteArray("x"));
    const Item other = refreshed(QStringLiteral("dropbox://Other"));
    fake()->addFault(kList, QStringLiteral("malformed"));
    // Reset because the earlier listing left it true, which would hide a listing that does not
    // answer.
    answered = false;
    EXPECT_TRUE(list(other, &answered).isEmpty());
    EXPECT_TRUE(answered);
}

TEST_F(MivDropboxItemsTest, EntriesThatDoNotNameAnEntryOfTheFolderAreDropped)
{
    fake()->putFile(QStringLiteral("/Docs/good.txt"), QByteArray("g"));
    // Builds a complete file entry whose name and path can disagree. The lower-case path follows
    // from the given one, so the cases below differ in nothing but what they are about.
    const auto entry = [](const QString& name, const QString& path) {
        return QJsonObject{{QStringLiteral(".tag"), QStringLiteral("file")},
                           {QStringLiteral("name"), name},
                           {QStringLiteral("path_lower"), path.toLower()},
                           {QStringLiteral("path_display"), path},
                           {QStringLiteral("id"), QStringLiteral("id:x")},
                           {QStringLiteral("rev"), QStringLiteral("0123456789")},
                           {QStringLiteral("size"), 1},
                           {QStringLiteral("client_modified"), QStringLiteral("2024-01-01T00:00:00Z")},
                           {QStringLiteral("server_modified"), QStringLiteral("2024-01-01T00:00:00Z")}};
    };
    // An entry is kept when its path is the folder plus its own name, compared without case. The
    // one called passwd lies in another folder, other.txt has a path ending in another.txt, and
    // deep.txt lies one level further down. Fine.TXT differs from its path by case alone and
    // stays.
    fake()->addRawEntries(QStringLiteral("/docs"),
                          QJsonArray{entry(QStringLiteral(".."), QStringLiteral("/docs/..")),
                                     entry(QStringLiteral("a/b"), QStringLiteral("/docs/a/b")),
                                     entry(QStringLiteral("passwd"), QStringLiteral("/etc/passwd")),
                                     entry(QStringLiteral("other.txt"), QStringLiteral("/docs/another.txt")),
                                     entry(QStringLiteral("deep.txt"), QStringLiteral("/docs/sub/deep.txt")),
                                     entry(QStringLiteral("Fine.TXT"), QStringLiteral("/Docs/fine.txt"))});
    const Item docs = refreshed(QStringLiteral("dropbox://Docs"));
    EXPECT_EQ(names(list(docs)), (QStringList{QStringLiteral("good.txt"), QStringLiteral("Fine.TXT")}));
}

TEST_F(MivDropboxItemsTest, RenamingMovesWithinTheFolderAndTakesTheAnswer)
{
    fake()->putFile(QStringLiteral("/Docs/A.txt"), QByteArray("abc"));
    const Item file = listed(refreshed(QStringLiteral("dropbox://Docs")), QStringLiteral("A.txt"));
    ASSERT_NE(file, nullptr);

    // Only the case changes.
    plat::Error error;
    EXPECT_TRUE(onWorker([&] { return file->rename(QStringLiteral("a.TXT"), true, &error); }))
        << error.description().toStdString();
    // The item is addressed by the lower-case path, while name and display path keep the case that
    // was asked for.
    EXPECT_EQ(file->dbpath(), QStringLiteral("/docs/a.txt"));
    EXPECT_EQ(file->name(), QStringLiteral("a.TXT"));
    EXPECT_EQ(file->displayPath(), QStringLiteral("/Docs/a.TXT"));

    EXPECT_TRUE(onWorker([&] { return file->rename(QStringLiteral("B.txt"), true, &error); }));
    // The target is built on the folder's display path, so renaming a file does not send its
    // folder in lower case.
    EXPECT_EQ(fake()->lastArguments(kMove).value(QStringLiteral("to_path")).toString(), QStringLiteral("/Docs/B.txt"));
    EXPECT_EQ(file->dbpath(), QStringLiteral("/docs/b.txt"));
    EXPECT_EQ(file->name(), QStringLiteral("B.txt"));

    // Without a refresh the item still names the moved entry.
    EXPECT_TRUE(onWorker([&] { return file->rename(QStringLiteral("C.txt"), false, &error); }));
    EXPECT_EQ(file->dbpath(), QStringLiteral("/docs/c.txt"));
    EXPECT_TRUE(onWorker([&] { return file->exists(); }));

    // A name that is a path is refused before anything is sent.
    const int moves = fake()->requestCount(kMove);
    for (const char* bad : {"x/y", "..", "."}) {
        SCOPED_TRACE(bad);
        plat::Error refused;
        EXPECT_FALSE(onWorker([&] { return file->rename(QString::fromUtf8(bad), true, &refused); }));
        EXPECT_FALSE(refused.isNull());
    }
    EXPECT_EQ(fake()->requestCount(kMove), moves);
}

TEST_F(MivDropboxItemsTest, NewFoldersAndEmptyFilesNeverReplaceAnEntry)
{
    fake()->putFile(QStringLiteral("/Docs/keep.txt"), QByteArray("data"));
    const Item docs = refreshed(QStringLiteral("dropbox://Docs"));

    plat::Error error;
    const MivFileDataPtr empty = onWorker([&] { return docs->makeFileWithName(QStringLiteral("Empty.txt"), &error); });
    ASSERT_NE(empty, nullptr) << error.description().toStdString();
    EXPECT_EQ(empty->size(), 0);
    EXPECT_EQ(empty->name(), QStringLiteral("Empty.txt"));
    // The add mode leaves the refusal to the server, so no look beforehand is needed that could be
    // out of date by the time of the upload.
    EXPECT_EQ(fake()->lastArguments(kUpload).value(QStringLiteral("mode")).toString(), QStringLiteral("add"));

    plat::Error conflict;
    EXPECT_EQ(onWorker([&] { return docs->makeFileWithName(QStringLiteral("keep.txt"), &conflict); }), nullptr);
    EXPECT_EQ(conflict.code(), MivDropboxV2Operation::kWriteErrorCode);
    // Listed again from the server: four bytes show that the refused empty file did not replace
    // the content.
    const Item kept = listed(docs, QStringLiteral("keep.txt"));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->size(), 4);

    const MivFileDataPtr folder = onWorker([&] { return docs->makeFolderWithName(QStringLiteral("Sub"), &error); });
    ASSERT_NE(folder, nullptr);
    EXPECT_TRUE(folder->folder());
    EXPECT_EQ(onWorker([&] { return docs->makeFolderWithName(QStringLiteral("Sub"), &conflict); }), nullptr);

    // remove() returns its error, so a null one means success. The second removal below has
    // nothing left to delete and must say so.
    EXPECT_TRUE(onWorker([&] { return std::dynamic_pointer_cast<MivDropboxFileData>(folder)->remove(); }).isNull());
    EXPECT_FALSE(onWorker([&] { return folder->exists(); }));
    EXPECT_FALSE(onWorker([&] { return std::dynamic_pointer_cast<MivDropboxFileData>(folder)->remove(); }).isNull());
}

TEST_F(MivDropboxItemsTest, ParentsClimbToTheRootObject)
{
    struct Case
    {
        const char* path;
        const char* parent; // null: none; "ROOT": the root object
    };
    // The parent is the path cut at its last slash. When nothing is left, as with /a, the shared
    // root object stands in for it. The top folder and an item without a path have no parent.
    const Case cases[] = {{"/a", "ROOT"}, {"/a/b", "/a"}, {"/a/b/c.txt", "/a/b"}, {"/", nullptr}, {"", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const MivFileDataPtr parent = MivDropboxFileData::withPath(QString::fromUtf8(c.path))->parent();
        if (!c.parent)
            EXPECT_EQ(parent, nullptr);
        else if (QByteArray(c.parent) == "ROOT")
            EXPECT_EQ(parent, MivFileDataPtr(MivDropboxRoot::sharedInstance()));
        else
            EXPECT_EQ(std::dynamic_pointer_cast<MivDropboxFileData>(parent)->dbpath(), QString::fromUtf8(c.parent));
    }
    EXPECT_EQ(MivDropboxRoot::sharedInstance()->rootFile(), MivFileDataPtr(MivDropboxRoot::sharedInstance()->root()));
}

TEST_F(MivDropboxItemsTest, CopiesBothWaysThroughTheCopierKeepEveryByte)
{
    QTemporaryDir local;
    ASSERT_TRUE(local.isValid());
    // The fake is given a file so that the folder exists and can be refreshed before anything is
    // copied into it.
    fake()->putFile(QStringLiteral("/Docs/seed.txt"), QByteArray());
    const Item docs = refreshed(QStringLiteral("dropbox://Docs"));
    optest::CopierRun run;
    // Covers an empty file, a single byte and one of 300 KiB.
    for (const qsizetype size : {qsizetype(0), qsizetype(1), qsizetype(300 * 1024)}) {
        SCOPED_TRACE(size);
        // The seed depends on the size, so a run can be repeated exactly while the rounds hold
        // different data.
        const QByteArray data = mivtest::randomBytes(size, quint32(size) + 7);
        const QString source = local.filePath(QStringLiteral("source.bin"));
        {
            // The inner block closes the file, which writes out what is buffered before the copy
            // reads it.
            QFile file(source);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(data);
        }
        const auto sourceItem = MivUrlFileData::createWithURL<MivLocalFileData>(plat::Path::toFileQUrl(source), true);
        plat::Error error;
        // Up twice: the second replaces the first.
        for (int pass = 0; pass < 2; ++pass)
            EXPECT_EQ(onWorker([&] {
                          // copy returns the number of bytes, so 0 is a success for the empty file
                          // and a failure is negative.
                          return run.copy(sourceItem, docs->createChild(QStringLiteral("Copy.bin"), false), &error);
                      }),
                      size)
                << error.description().toStdString();
        const Item uploaded = listed(docs, QStringLiteral("Copy.bin"));
        ASSERT_NE(uploaded, nullptr);
        // Read from a new listing, so it is the size the server holds and not one remembered from
        // the upload.
        EXPECT_EQ(uploaded->size(), size);

        const QString back = local.filePath(QStringLiteral("back.bin"));
        // Without this, the file of the previous round would still be there when the next one is
        // copied back.
        QFile::remove(back);
        const auto target = MivUrlFileData::createWithURL<MivLocalFileData>(plat::Path::toFileQUrl(back), false);
        EXPECT_EQ(onWorker([&] { return run.copy(uploaded, target, &error); }), size)
            << error.description().toStdString();
        QFile file(back);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), data);
    }
}

// Not linked, nothing is sent and nothing pretends to have happened.
TEST_F(MivDropboxItemsTest, WithoutALinkedAccountNothingIsSentAndChangesFail)
{
    fake()->putFile(QStringLiteral("/Docs/a.txt"), QByteArray("a"));
    // Listed while the account is still linked, so the later calls have an item with known
    // metadata and fail for want of a link alone.
    const Item file = listed(refreshed(QStringLiteral("dropbox://Docs")), QStringLiteral("a.txt"));
    ASSERT_NE(file, nullptr);
    // Sets the request counts back to zero, which the final loop relies on. It comes after the
    // listing that needed the server.
    fake()->reset();
    m_client->unlink();
    ASSERT_FALSE(m_client->isAuthorized());

    bool answered = false;
    EXPECT_TRUE(list(MivDropboxRoot::sharedInstance(), &answered).isEmpty());
    // The root answers with an empty list, while a folder made from a key below does not answer at
    // all. A panel can therefore still show the root.
    EXPECT_TRUE(answered);
    const Item fromKey = refreshed(QStringLiteral("dropbox://Docs"));
    EXPECT_FALSE(fromKey->refreshed());
    list(fromKey, &answered);
    EXPECT_FALSE(answered);
    EXPECT_FALSE(onWorker([&] { return fromKey->exists(); }));

    plat::Error error;
    EXPECT_EQ(onWorker([&] { return fromKey->makeFolderWithName(QStringLiteral("x"), &error); }), nullptr);
    EXPECT_FALSE(error.isNull());
    // Cleared before each call, or an error left by the previous one would satisfy the check.
    error = plat::Error();
    EXPECT_EQ(onWorker([&] { return fromKey->makeFileWithName(QStringLiteral("x"), &error); }), nullptr);
    EXPECT_FALSE(error.isNull());
    error = plat::Error();
    EXPECT_FALSE(onWorker([&] { return file->rename(QStringLiteral("b.txt"), true, &error); }));
    EXPECT_FALSE(error.isNull());
    EXPECT_FALSE(onWorker([&] { return file->remove(); }).isNull());

    // A copy fails rather than being called done.
    QTemporaryDir local;
    const auto target = MivUrlFileData::createWithURL<MivLocalFileData>(
        plat::Path::toFileQUrl(local.filePath(QStringLiteral("a"))), false);
    optest::CopierRun run;
    plat::Error copyError;
    EXPECT_LT(onWorker([&] { return run.copy(file, target, &copyError); }), 0);
    // A failed copy must not leave an empty file behind at the target.
    EXPECT_FALSE(QFile::exists(local.filePath(QStringLiteral("a"))));
    EXPECT_EQ(revisionEntries(file), std::nullopt);

    for (const QString& route : {kList, kMetadata, kMove, kUpload, kRevisions})
        EXPECT_EQ(fake()->requestCount(route), 0) << route.toStdString();
}

// On the GUI thread the items answer from what they know and send nothing.
TEST_F(MivDropboxItemsTest, TheGuiThreadNeverAsksTheService)
{
    fake()->putFile(QStringLiteral("/Docs/a.txt"), QByteArray("a"));
    const Item docs = listed(MivDropboxRoot::sharedInstance(), QStringLiteral("Docs"));
    ASSERT_NE(docs, nullptr);
    EXPECT_EQ(list(docs).size(), 1);
    // The listings above were made on a worker and are allowed. The counts from here on must not
    // move.
    const int lists = fake()->requestCount(kList);
    const int lookups = fake()->requestCount(kMetadata);

    // The rest of the test proves nothing unless its own thread is the GUI thread.
    ASSERT_TRUE(mivtest::isGuiThread());
    QList<MivFileDataPtr> children;
    // Returns the entries of the earlier listing on the worker. The error pointer may be null.
    EXPECT_TRUE(
        docs->listElementsToArray(children, MivListFilesParams(std::nullopt, true), MivFileCallback(), nullptr));
    EXPECT_EQ(names(children), QStringList{QStringLiteral("a.txt")});
    EXPECT_TRUE(docs->exists());
    // An item made from its key has nothing stored. Its refresh therefore leaves it unrefreshed,
    // and it reports that it does not exist although the server has the file.
    const Item unknown = itemForKey(QStringLiteral("dropbox://Docs/a.txt"));
    unknown->refresh();
    EXPECT_FALSE(unknown->refreshed());
    EXPECT_FALSE(unknown->exists());
    EXPECT_EQ(fake()->requestCount(kList), lists);
    EXPECT_EQ(fake()->requestCount(kMetadata), lookups);
}

TEST_F(MivDropboxItemsTest, RevisionsLoadOncePerItemAndFillTheSubmenuWhenTheyArrive)
{
    // Writing the same path three times leaves one file with three revisions.
    for (const char* content : {"one", "two!", "three"})
        fake()->putFile(QStringLiteral("/Docs/f.txt"), QByteArray(content));
    const Item docs = refreshed(QStringLiteral("dropbox://Docs"));
    const Item file = listed(docs, QStringLiteral("f.txt"));
    ASSERT_NE(file, nullptr);

    // The widget menu: the submenu is there at once, greyed, and filled
    // when the list arrives; the GUI thread did not wait for it.
    QObject context;
    QMenu menu;
    ASSERT_TRUE(MivItemMenuEntries::append(&menu, file, &context));
    ASSERT_EQ(menu.actions().size(), 1);
    QMenu* submenu = menu.actions().first()->menu();
    ASSERT_NE(submenu, nullptr);
    EXPECT_EQ(submenu->title(), QStringLiteral("REVISIONS"));
    // Empty right after append returned, which shows that the list was not waited for.
    EXPECT_TRUE(submenu->actions().isEmpty());
    EXPECT_TRUE(waitUntil([&] { return submenu->actions().size() == 3; }));
    EXPECT_TRUE(menu.actions().first()->isEnabled());
    for (QAction* action : submenu->actions())
        EXPECT_TRUE(action->text().startsWith(QStringLiteral("Restore to revision "))) << action->text().toStdString();

    // A second menu reuses the list.
    const auto again = revisionEntries(file);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->size(), 3);
    EXPECT_EQ(fake()->requestCount(kRevisions), 1);
    // Another item of the same file loads its own list once.
    EXPECT_EQ(revisionEntries(listed(docs, QStringLiteral("f.txt")))->size(), 3);
    EXPECT_EQ(fake()->requestCount(kRevisions), 2);

    // Folders offer none; a list that fails removes the submenu and is
    // asked again next time.
    MivMenuEntries folderMenu;
    docs->contextMenu(folderMenu);
    EXPECT_TRUE(folderMenu.isEmpty());
    const Item fresh = listed(docs, QStringLiteral("f.txt"));
    // A single fault: the first menu loses its submenu, and the request made for the next menu
    // succeeds.
    fake()->addFault(kRevisions, QStringLiteral("500"));
    QMenu failing;
    ASSERT_TRUE(MivItemMenuEntries::append(&failing, fresh, &context));
    // The action is hidden and not removed, so it can still be reached through the menu here.
    EXPECT_TRUE(waitUntil([&] { return !failing.actions().first()->isVisible(); }));
    EXPECT_EQ(revisionEntries(fresh)->size(), 3);
}

// The panel of the folder: told to list again with an item selected.
class FolderWatcher : public IMivFileWatcherContextDelegate
{
public:
    bool isActiveDelegate() const override { return true; }
    void contextContentChanged(const QList<MivFileDataPtr>&) override {}
    void refreshContextWithSelectionOf(const MivFileDataPtr& selection) override { selected = selection; }
    // Stays null until the panel is told to select something, which is what the restore test waits
    // for.
    MivFileDataPtr selected;
};

TEST_F(MivDropboxItemsTest, ARestoreRefreshesTheItemAndAFailedOneChangesNothing)
{
    fake()->putFile(QStringLiteral("/Docs/f.txt"), QByteArray("first version"));
    fake()->putFile(QStringLiteral("/Docs/f.txt"), QByteArray("2nd"));
    const Item docs = refreshed(QStringLiteral("dropbox://Docs"));
    const auto watcher = std::make_shared<FolderWatcher>();
    // Registered on the folder before the file is listed from it, since a restore is reported to
    // those who watch the folder.
    docs->addWatchedDelegate(watcher);
    const Item file = listed(docs, QStringLiteral("f.txt"));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->size(), 3);
    const auto revisions = revisionEntries(file);
    ASSERT_TRUE(revisions.has_value());
    ASSERT_EQ(revisions->size(), 2);

    // A failed restore: the item keeps what it had.
    const QString before = file->metadata()->rev;
    fake()->addFault(kRestore, QStringLiteral("500"));
    // The last revision in the list is the oldest, the 13 bytes of the first version.
    EXPECT_FALSE(onWorker([&] { return file->restoreRevision(file->revisions()->last().rev); }));
    EXPECT_EQ(file->metadata()->rev, before);
    EXPECT_EQ(file->size(), 3);
    // A server error is not followed by a second try, so the count is one here and two after the
    // restore from the menu.
    EXPECT_EQ(fake()->requestCount(kRestore), 1);

    // The oldest revision, chosen in the menu: restored on a worker, the
    // item takes the answer.
    revisions->last().action();
    // The action returns before the restore is done. The selection arrives afterwards, so waiting
    // for it makes the checks below read the updated item.
    EXPECT_TRUE(waitUntil([&] { return watcher->selected != nullptr; }));
    EXPECT_EQ(watcher->selected, MivFileDataPtr(file));
    // The size goes from 3 back to 13 without a new listing.
    EXPECT_EQ(file->size(), 13);
    EXPECT_NE(file->metadata()->rev, before);
    EXPECT_EQ(fake()->requestCount(kRestore), 2);
    EXPECT_EQ(fake()->lastArguments(kRestore).value(QStringLiteral("rev")).toString(), file->revisions()->last().rev);
}

TEST_F(MivDropboxItemsTest, TheDriveBarShowsTheRootWhileTheAccountIsLinked)
{
    // Compares by identity with the shared root object, because another item for the same place
    // would not be the bar's own entry.
    const auto hasRoot = [](const MivDriveButtonBar& bar) {
        for (int i = 0; i < bar.segmentCount(); ++i) {
            if (bar.fileDataContextAtIndex(i) == MivFileDataPtr(MivDropboxRoot::sharedInstance()))
                return true;
        }
        return false;
    };
    MivDriveButtonBar bar;
    bar.reload();
    EXPECT_TRUE(hasRoot(bar));
    m_client->unlink();
    plat::NotificationBus::defaultBus().post(QString::fromLatin1(kSLDiskManagerUnmountedVolumesDidChangeNotification));
    // The bar may rebuild after the post has returned, so the change is awaited rather than
    // checked at once.
    EXPECT_TRUE(waitUntil([&] { return !hasRoot(bar); }));
}

} // namespace
