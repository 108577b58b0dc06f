/*
 * Tests the shared cache of local file items: when a lookup hands out the stored item, when it
 * drops it for a new one, and which entries an invalidation or a file event takes along. The tests
 * change real files behind the cache's back and compare item pointers, since the same pointer
 * means the stored entry was used. Items are stored under a percent-encoded path key, and lookups
 * by URL, by path and by raw bytes must arrive at the same key. Whether something is still stored
 * is asked through cached(), because an ordinary lookup checks the file and may itself drop the
 * entry.
 */
#include "LocalTestFolder.h"

#include "FileData/MivSimpleFileData.h"
#include "support/TestThread.h"

#include <gtest/gtest.h>

#include <thread>

using localtest::LocalFolderTest;

namespace {

class MivLocalFileDataCacheTest : public LocalFolderTest
{
protected:
    std::shared_ptr<MivLocalFileDataCache> cache = MivLocalFileDataCache::sharedInstance();

    // Removes the entry and, if there was one, puts it back under the same key, so the answer
    // leaves the cache as it was.
    bool cached(const QString& path) const
    {
        // Without the check by status read, which would drop entries itself.
        const MivFileDataPtr item = cache->removeForKey(MivLocalFileDataCache::preparedPath(path));
        if (item)
            cache->put(item, MivLocalFileDataCache::preparedPath(path));
        return item != nullptr;
    }
};

TEST_F(MivLocalFileDataCacheTest, HandsOutAFreshItemAfterAChangeBehindItsBack)
{
    const QString file = path(QStringLiteral("f.txt"));
    write(file, "one");
    const MivFileDataPtr first = cache->getOrCreateEntryForURL(url(file));
    ASSERT_TRUE(first);
    // The lookup makes the item without a refresh, so its size is asked for after one.
    first->refresh();
    EXPECT_EQ(first->size(), 3);
    // While the file is unchanged, both kinds of lookup give back the very same item.
    EXPECT_EQ(cache->getOrCreateEntryForURL(url(file)), first);
    EXPECT_EQ(cache->getEntryForURL(url(file)), first);

    write(file, "changed");
    const MivFileDataPtr second = cache->getOrCreateEntryForURL(url(file));
    ASSERT_TRUE(second);
    // The variable first still holds the old item, so its address cannot have been reused and
    // differing pointers do mean two items.
    EXPECT_NE(second, first);
    second->refresh();
    EXPECT_EQ(second->size(), 7);

    // Replaced by another file of the same size: a new inode.
    const QString other = path(QStringLiteral("g.txt"));
    write(other, "CHANGED");
    ASSERT_EQ(::rename(plat::Path::toNative(other).constData(), plat::Path::toNative(file).constData()), 0);
    // getEntryForURL makes nothing: a stale entry is dropped and the result is null, where
    // getOrCreateEntryForURL would hand out a new item.
    EXPECT_FALSE(cache->getEntryForURL(url(file)));

    remove(file);
    const MivFileDataPtr gone = cache->getOrCreateEntryForURL(url(file));
    ASSERT_TRUE(gone) << "a missing path still gets an item";
    EXPECT_FALSE(cache->getEntryForURL(url(file))) << "an entry whose file vanished is dropped";
}

TEST_F(MivLocalFileDataCacheTest, ACreatedItemKeepsTheStatusReadOfTheLookup)
{
    const QString file = path(QStringLiteral("f.txt"));
    write(file, "12345");
    const auto made = std::dynamic_pointer_cast<MivLocalFileData>(cache->getOrCreateEntryForURL(url(file)));
    // The cast gives null if the cache made an item of another class.
    ASSERT_TRUE(made);
    EXPECT_FALSE(made->refreshed()) << "made without a refresh";
    ASSERT_TRUE(made->attributes());
    EXPECT_EQ(made->attributes()->size(), 5);
    const auto before = made->attributes();
    made->refresh();
    // The same pointer means that the first refresh took over the status read during the lookup.
    // The second refresh has no such read to use and must replace it.
    EXPECT_EQ(made->attributes(), before) << "the refresh used the lookup's status read";
    EXPECT_EQ(made->size(), 5);
    made->refresh();
    EXPECT_NE(made->attributes(), before) << "a later refresh reads again";
}

TEST_F(MivLocalFileDataCacheTest, PathAndFileURLFormsShareOneEntry)
{
    // The space and the é both need encoding, so a form that encodes differently would miss the
    // entry.
    const QString file = path(QStringLiteral("with space é.txt"));
    write(file, "x");
    const MivFileDataPtr item = cache->getOrCreateEntryForURL(url(file));
    ASSERT_TRUE(item);
    const QString text = QStringLiteral("file://") + QString::fromLatin1(plat::Path::percentEncode(plat::Path::toNative(file)));
    // StrictMode keeps QUrl from repairing the text, so the cache sees the encoded form as
    // written.
    EXPECT_EQ(cache->getOrCreateEntryForURL(QUrl(text, QUrl::StrictMode)), item);
    EXPECT_EQ(cache->getEntryForURL(QUrl(text + QLatin1Char('/'), QUrl::StrictMode)), item);
    EXPECT_EQ(cache->getEntryForURL(QUrl(QStringLiteral("file://localhost") + text.mid(7), QUrl::StrictMode)), item);

    const QString key = MivLocalFileDataCache::preparedPath(file);
    EXPECT_TRUE(key.contains(QLatin1String("%20"))) << key.toStdString();
    EXPECT_TRUE(key.contains(QLatin1String("%C3%A9"))) << key.toStdString();
    EXPECT_EQ(cache->getForKey(key), item);
    EXPECT_EQ(cache->getForKey(key, false), item);
}

// A listing keys its entries from the kernel's bytes, every other lookup
// from the decoded path: the two must give one key, or one file would get
// two items.
TEST_F(MivLocalFileDataCacheTest, KeysFromBytesAndFromPathsAgree)
{
    // Beside plain names, the list has characters with a meaning in URLs, é as valid UTF-8, a lone
    // \xE9 that is not valid UTF-8, and paths ending in one or two slashes.
    const QByteArray cases[] = {
        QByteArrayLiteral("/"),
        QByteArrayLiteral("/tmp/plain.txt"),
        QByteArrayLiteral("/tmp/a b%c#d?e;f[g]"),
        QByteArrayLiteral("/tmp/!$&'()*+,-.:=@_~"),
        QByteArrayLiteral("/tmp/caf\xC3\xA9"),
        QByteArrayLiteral("/tmp/latin1-\xE9-byte"),
        QByteArrayLiteral("/tmp/folder/"),
        QByteArrayLiteral("/tmp/folder//"),
    };
    for (const QByteArray& bytes : cases) {
        EXPECT_EQ(MivLocalFileDataCache::preparedNativePath(bytes),
                  MivLocalFileDataCache::preparedPath(plat::Path::fromNative(bytes)))
            << bytes.toStdString();
    }
    // The loop would also pass if both functions were wrong in the same way, so one result is
    // spelled out: the byte E9 stays %E9 and does not become a replacement character.
    EXPECT_EQ(MivLocalFileDataCache::preparedNativePath(QByteArrayLiteral("/tmp/latin1-\xE9")),
              QStringLiteral("/tmp/latin1-%E9"));

    // A listed entry (made from bytes) is the entry a URL lookup finds.
    const QByteArray native = plat::Path::toNative(path(QByteArrayLiteral("odd \xE9 name")));
    // Opened with the bytes themselves, so the name on disk holds the lone E9 byte.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const MivFileDataPtr listed = cache->getOrCreateEntryForNativePath(native, MivLocalFileAttributes::read(native));
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->pathKey(), plat::Path::fromNative(native));
    EXPECT_EQ(cache->getEntryForURL(plat::Path::toFileQUrl(plat::Path::fromNative(native))), listed);
    // Listing the folder again must find the first item and not make a second one.
    EXPECT_EQ(cache->getOrCreateEntryForNativePath(native, MivLocalFileAttributes::read(native)), listed);
}

TEST_F(MivLocalFileDataCacheTest, PutEntryNeedsAURL)
{
    // Three kinds are refused: an item without a URL, no item, and an item whose URL is not a
    // local file.
    EXPECT_FALSE(cache->putEntry(MivFileData::makeItem<MivSimpleFileData>()));
    EXPECT_FALSE(cache->putEntry(nullptr));
    EXPECT_FALSE(cache->putEntry(MivUrlFileData::createWithURL<MivUrlFileData>(QUrl(QStringLiteral("ftp://h/x")), false)));
    EXPECT_FALSE(cache->getOrCreateEntryForURL(QUrl(QStringLiteral("ftp://h/x")))) << "only local file URLs";
    EXPECT_FALSE(cache->getOrCreateEntryForURL(QUrl()));
    const QString file = path(QStringLiteral("f"));
    write(file, "x");
    const auto made = item(file);
    EXPECT_TRUE(cache->putEntry(made));
    EXPECT_EQ(cache->getEntryForURL(url(file)), made);
    cache->put(nullptr, QStringLiteral("/x"));
    cache->put(made, QString());
    // Only the entry from putEntry above counts; a null item and an empty key are ignored without
    // an error.
    EXPECT_EQ(cache->size(), 1u);
}

TEST_F(MivLocalFileDataCacheTest, InvalidatingAPathDropsItsFoldersUpToTheRoot)
{
    const QString x = path(QStringLiteral("x"));
    const QString y = path(QStringLiteral("x/y"));
    const QString z = path(QStringLiteral("x/y/z.txt"));
    const QString sibling = path(QStringLiteral("x/w"));
    makeFolder(y);
    makeFolder(sibling);
    write(z, "z");
    for (const QString& p : {QStringLiteral("/"), m_dir.path(), x, y, z, sibling})
        ASSERT_TRUE(cache->putEntry(item(p, false)));

    // The result tells whether the path itself was cached, so the same call gives false further
    // down.
    EXPECT_TRUE(cache->invalidatePath(z));
    for (const QString& p : {QStringLiteral("/"), m_dir.path(), x, y, z})
        EXPECT_FALSE(cached(p)) << p.toStdString();
    // The sibling shares the parent x but does not lie on the way from z up to the root.
    EXPECT_TRUE(cached(sibling));
    EXPECT_FALSE(cache->invalidatePath(z)) << "no longer cached";

    ASSERT_TRUE(cache->putEntry(item(x, false)));
    cache->putEntry(item(y, false));
    // The second argument turns off the climb to the folders above.
    EXPECT_TRUE(cache->invalidatePath(y, false));
    EXPECT_TRUE(cached(x)) << "without parents only the path goes";
}

TEST_F(MivLocalFileDataCacheTest, EventsDropAsTheirKindSays)
{
    const QString folder = path(QStringLiteral("d"));
    const QString file = path(QStringLiteral("d/f"));
    makeFolder(folder);
    write(file, "f");
    struct Case
    {
        const char* name;
        quint32 flags;
        bool fileCached;  // the event's path is cached
        bool fileDropped;
        bool folderDropped;
    };
    // Combined flags add up: 0x1800 is 0x1000 and 0x800 together, and the folder goes because
    // 0x1000 alone would drop it. If the path is not cached, even a modification leaves its folder
    // in place.
    const Case cases[] = {
        {"renamed", 0x800, true, true, false},
        {"attributes", 0x400, true, true, false},
        {"xattrs", 0x8000, true, true, false},
        {"modified", 0x1000, true, true, true},
        {"created", 0x100, true, true, true},
        {"removed", 0x200, true, true, true},
        {"owner", 0x4000, true, true, true},
        {"modified, path not cached", 0x1000, false, true, false},
        {"file kind only", 0x10000, true, false, false},
        {"renamed and modified", 0x1800, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts empty, or entries left by the one before would blur the result.
        cache->clear();
        cache->putEntry(item(folder, false));
        if (c.fileCached)
            cache->putEntry(item(file, false));
        cache->handleEvent(c.flags, file);
        // A file that was never put in must be absent whatever the event does, hence the two
        // conditions.
        EXPECT_EQ(cached(file), c.fileCached && !c.fileDropped);
        EXPECT_EQ(cached(folder), !c.folderDropped);
    }
}

TEST_F(MivLocalFileDataCacheTest, InvalidatingALinkDropsItsTargetToo)
{
    const QString target = path(QStringLiteral("target"));
    const QString link = path(QStringLiteral("link"));
    makeFolder(target);
    // Written with its class because the local variable link hides the helper of that name.
    localtest::LocalFolderTest::link(target, link);
    const auto linkItem = item(link);
    // The target is found through linkPath(), so the paths have to agree before the invalidation
    // can mean anything.
    ASSERT_EQ(linkItem->linkPath(), target);
    cache->putEntry(linkItem);
    cache->putEntry(item(target));
    EXPECT_TRUE(cache->invalidate(linkItem));
    EXPECT_FALSE(cached(link));
    EXPECT_FALSE(cached(target));
    // With both entries gone there is nothing left to drop, and the result is false.
    EXPECT_FALSE(cache->invalidate(linkItem));
}

TEST_F(MivLocalFileDataCacheTest, ALookupUnblocksAndComputeFillsOnce)
{
    const QString file = path(QStringLiteral("f"));
    write(file, "x");
    const auto made = item(file);
    made->setBlocked(true);
    cache->putEntry(made);
    EXPECT_EQ(cache->getEntryForURL(url(file)), made);
    EXPECT_FALSE(made->blocked());

    cache->clear();
    int calls = 0;
    // Counts its calls, so that a second lookup for the same key can be shown to use the stored
    // item.
    const auto compute = [&] {
        ++calls;
        return std::static_pointer_cast<MivFileData>(item(file));
    };
    const QString key = MivLocalFileDataCache::preparedPath(file);
    const MivFileDataPtr first = cache->computeIfAbsentForKey(key, compute);
    EXPECT_EQ(cache->computeIfAbsentForKey(key, compute), first);
    EXPECT_EQ(calls, 1);
    // Without a key there is nowhere to store an item, so the result is null.
    EXPECT_FALSE(cache->computeIfAbsentForKey(QString(), compute));
}

TEST_F(MivLocalFileDataCacheTest, LoadedItemsPutThemselvesAndClearCacheDropsThem)
{
    const QString file = path(QStringLiteral("f"));
    write(file, "x");
    const auto made = item(file);
    // Marking an item as loaded is enough to store it; no putEntry call is needed.
    made->setLoaded(true);
    EXPECT_EQ(cache->getEntryForURL(url(file)), made);
    made->clearCache();
    EXPECT_FALSE(cached(file));
    EXPECT_FALSE(made->loaded());

    const auto remote = item(file);
    // Set before setLoaded(), since that is the call which would store the item.
    remote->setRemote(true);
    remote->setLoaded(true);
    EXPECT_FALSE(cached(file)) << "items inside a mounted share stay out of the cache";
}

TEST_F(MivLocalFileDataCacheTest, ThreadsCreatingTheSameEntryAllGetAnItem)
{
    const QString file = path(QStringLiteral("f"));
    write(file, "x");
    // Sized before the threads start, so each writes its own element and the vector never moves.
    std::vector<MivFileDataPtr> got(4);
    std::vector<mivtest::TestThread> threads;
    // The index is captured by value, because the loop variable changes while the threads run.
    for (size_t t = 0; t < got.size(); ++t)
        threads.emplace_back([&, t] { got[t] = cache->getOrCreateEntryForURL(url(file)); });
    for (auto& thread : threads)
        thread.join();
    for (const auto& one : got)
        EXPECT_TRUE(one);
    // However the threads interleave, one entry remains, and it has to be an item that one of them
    // was given.
    EXPECT_EQ(cache->size(), 1u);
    EXPECT_TRUE(std::find(got.begin(), got.end(), cache->getEntryForURL(url(file))) != got.end());
}

} // namespace
