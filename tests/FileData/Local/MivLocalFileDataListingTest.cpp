/*
 * Lists real folders through their items and compares the result with what ls prints or with a
 * fixed set of names. The cases cover plain and flat listings, hidden entries, links, names that
 * are not UTF-8, missing folders, child URLs, children made by name and several folders chained
 * into one enumeration. Most of them go through the fixture's list(), which builds the parameters
 * and the item and hands back the children and the error. The denied-access test stands outside
 * the fixture because it runs in two processes: root builds the folders, and a re-run as nobody
 * does the listing and the checks.
 */
#include "LocalTestFolder.h"

#include "FileData/Local/MivDirectoryEnumerator.h"
#include "FileData/MivListFilesParams.h"
#include "platform/AllocatorPolicy.h"
#include "platform/Error.h"
#include "platform/PosixError.h"
#include "platform/Process.h"
#include "support/FakePropertiesProvider.h"
#include "support/RerunAsNobody.h"
#include "support/WaitUntil.h"

#include <QFile>
#include <QSet>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include <gtest/gtest.h>

using localtest::LocalFolderTest;

namespace {

// The names a command prints one a line, as bytes.
QList<QByteArray> linesOf(const QString& program, const QStringList& arguments)
{
    plat::Process process(program, arguments);
    process.setOutputMode(plat::Process::OutputMode::Combined);
    // A program that does not start gives an empty list, the same answer as one that prints
    // nothing.
    if (!process.start())
        return {};
    // The output is read to its end before waiting, because a program blocked on a full pipe would
    // never exit.
    QByteArray output = process.readAllOutput();
    process.waitForExit();
    // The last line ends in a newline too, and splitting "a\nb\n" as it is would add an empty
    // third name.
    if (output.endsWith('\n'))
        output.chop(1);
    // Splitting an empty array gives one empty element, not none, so an empty folder needs its own
    // answer here.
    return output.isEmpty() ? QList<QByteArray>() : output.split('\n');
}

// Turns the names back into file system bytes, so that they compare with the output of ls even
// where a name is not valid UTF-8.
QList<QByteArray> namesOf(const QList<MivFileDataPtr>& items)
{
    QList<QByteArray> names;
    for (const MivFileDataPtr& item : items)
        names.append(plat::Path::toNative(item->name()));
    return names;
}

// Drops the order and also any duplicates, which is why callers that must notice a double entry
// check the size of the list as well.
QSet<QByteArray> setOf(const QList<QByteArray>& list) { return QSet<QByteArray>(list.begin(), list.end()); }

// Adds two ways of listing to the folder fixture: list() for the items themselves and flatNames()
// for the relative paths of a flat listing.
class MivLocalFileDataListingTest : public LocalFolderTest
{
protected:
    // Lists the folder at the path through its item.
    bool list(const QString& folder, QList<MivFileDataPtr>& out, plat::Error* error, bool hidden = true,
              bool flat = false, const std::optional<plat::SortCriterion>& sort = std::nullopt,
              const MivFileCallback& callback = {})
    {
        MivListFilesParams params(sort, hidden);
        params.setFlat(flat);
        const auto dir = item(folder);
        const bool answer = dir->listElementsToArray(out, params, callback, error);
        // Checked after each listing, failed ones included, since it runs whatever the answer was.
        EXPECT_TRUE(params.flatResolvingSupported());
        return answer;
    }

    // Names of a flat listing, relative to the listed folder.
    QSet<QString> flatNames(const QString& folder, bool hidden)
    {
        QList<MivFileDataPtr> items;
        plat::Error error;
        EXPECT_TRUE(list(folder, items, &error, hidden, true)) << error.description().toStdString();
        // The key of a child starts with the folder and a slash, so size() + 1 characters go: for
        // the folder /t/tree, /t/tree/a/one loses 8 and becomes a/one.
        QSet<QString> names;
        for (const MivFileDataPtr& child : items)
            names.insert(child->pathKey().mid(folder.size() + 1));
        // The set merges equal names, so it is smaller than the list if a file was listed twice.
        EXPECT_EQ(names.size(), items.size()) << "every file once";
        return names;
    }
};

// Counts around the batch size (151) and the parallel threshold (50): the
// listing answers what ls answers, in the folder's own order (ls -U), so
// batches made in parallel come back in order.
TEST_F(MivLocalFileDataListingTest, ListsWhatLsListsInTheFoldersOrder)
{
    // 49 and 50 lie on either side of the parallel threshold, 150 to 152 around one full batch.
    // 303 is two batches of 151 and one entry left over, and 1000 is six batches and 94 entries.
    for (const int count : {0, 1, 49, 50, 150, 151, 152, 303, 1000}) {
        const QString folder = path(QStringLiteral("n%1").arg(count));
        makeFolder(folder);
        // The size is derived from the number in the name, so that a child holding another entry's
        // status shows up below: f9 gets 9 % 7 = 2 bytes.
        for (int i = 0; i < count; ++i)
            write(plat::PathString::appendingPathComponent(folder, QStringLiteral("f%1").arg(i)), QByteArray(i % 7, 'x'));
        // Atomic because the callback may run on several threads when batches are made in
        // parallel.
        std::atomic<int> called{0};
        QList<MivFileDataPtr> items;
        plat::Error error;
        ASSERT_TRUE(list(folder, items, &error, true, false, std::nullopt, [&](const MivFileDataPtr&) { ++called; }));
        EXPECT_TRUE(error.isNull());
        EXPECT_EQ(namesOf(items), linesOf(QStringLiteral("/bin/ls"), {QStringLiteral("-U"), QStringLiteral("-A"), folder}))
            << count << " entries";
        EXPECT_EQ(called.load(), count) << "the callback once per child";
        for (const MivFileDataPtr& child : items) {
            // Nothing is refreshed by the test itself: the size read below has to come from the
            // listing.
            ASSERT_TRUE(child->refreshed());
            // Takes the number back out of the name, 9 from f9, to work out the size that was
            // written.
            const int index = child->name().mid(1).toInt();
            EXPECT_EQ(child->size(), index % 7) << "each child holds its own entry's status";
            EXPECT_EQ(child->uiParent()->pathKey(), folder);
        }
    }
}

TEST_F(MivLocalFileDataListingTest, KindsOfEntriesAndHiddenFiles)
{
    const QString folder = path(QStringLiteral("mixed"));
    makeFolder(folder);
    write(folder + QStringLiteral("/plain.txt"), "abc");
    write(folder + QStringLiteral("/.dotfile"), "x");
    makeFolder(folder + QStringLiteral("/sub"));
    makeFolder(folder + QStringLiteral("/.dotdir"));
    link(QStringLiteral("plain.txt"), folder + QStringLiteral("/to-file"));
    link(QStringLiteral("sub"), folder + QStringLiteral("/to-dir"));
    link(QStringLiteral("nowhere"), folder + QStringLiteral("/dangling"));
    // The byte E9 on its own is é in Latin-1 but not valid UTF-8, so the name has to survive the
    // way to a QString and back unchanged.
    write(path(QByteArray("mixed/caf\xE9.txt")), "latin-1 name");
    // Opening a FIFO for reading waits for a writer, so a listing that opened its entries that way
    // would hang here.
    ASSERT_EQ(::mkfifo(plat::Path::toNative(folder + QStringLiteral("/pipe")).constData(), 0644), 0);

    QList<MivFileDataPtr> all;
    plat::Error error;
    ASSERT_TRUE(list(folder, all, &error, true));
    // -A includes the dot files but leaves out the entries . and .., which a listing must not show
    // either. The order is not compared, as ls sorts by name here.
    EXPECT_EQ(setOf(namesOf(all)), setOf(linesOf(QStringLiteral("/bin/ls"), {QStringLiteral("-A"), folder})));
    // Two of the nine are hidden, .dotfile and .dotdir, which leaves seven for the visible
    // listing. The counts catch duplicates that the sets would hide.
    EXPECT_EQ(all.size(), 9);

    QList<MivFileDataPtr> visible;
    ASSERT_TRUE(list(folder, visible, &error, false));
    EXPECT_EQ(setOf(namesOf(visible)), setOf(linesOf(QStringLiteral("/bin/ls"), {folder})));
    EXPECT_EQ(visible.size(), 7);

    for (const MivFileDataPtr& child : all) {
        const QByteArray name = plat::Path::toNative(child->name());
        SCOPED_TRACE(name.toStdString());
        if (name == "caf\xE9.txt") {
            EXPECT_EQ(child->size(), 12);
            EXPECT_TRUE(child->exists()) << "the byte name reaches the file again";
        } else if (name == "to-dir") {
            // A link to a folder answers true to both questions, while the dangling link further
            // down is a link only, having no target to take a kind from.
            EXPECT_TRUE(child->link());
            EXPECT_TRUE(child->folder());
        } else if (name == "dangling") {
            EXPECT_TRUE(child->link());
            EXPECT_FALSE(child->folder());
        } else if (name == "sub") {
            EXPECT_TRUE(child->folder());
            EXPECT_FALSE(child->link());
        }
    }
}

TEST_F(MivLocalFileDataListingTest, ASecondListingReusesUnchangedItemsOnly)
{
    const QString folder = path(QStringLiteral("again"));
    makeFolder(folder);
    write(folder + QStringLiteral("/same"), "1");
    write(folder + QStringLiteral("/changed"), "1");
    // This list keeps the first items alive during the second listing. A new item therefore cannot
    // land on the address of an old one and pass for it when the pointers are compared.
    QList<MivFileDataPtr> first;
    plat::Error error;
    ASSERT_TRUE(list(folder, first, &error));
    // Growing from 1 to 4 bytes makes the change visible in the size, whatever the resolution of
    // the file times.
    write(folder + QStringLiteral("/changed"), "1234");
    QList<MivFileDataPtr> second;
    ASSERT_TRUE(list(folder, second, &error));
    ASSERT_EQ(second.size(), 2);
    for (const MivFileDataPtr& child : second) {
        const auto before = std::find_if(first.begin(), first.end(),
                                         [&](const MivFileDataPtr& old) { return old->name() == child->name(); });
        // Stops the test before the iterator is dereferenced if the name was not in the first
        // listing.
        ASSERT_NE(before, first.end());
        if (child->name() == QStringLiteral("same")) {
            EXPECT_EQ(child, *before) << "one item per unchanged entry";
        } else {
            // A changed entry gets a new item, and the one from the first listing is not handed
            // out again.
            EXPECT_NE(child, *before);
            EXPECT_EQ(child->size(), 4);
        }
    }
}

// A large listing frees paths, batches and temporaries between the items it
// keeps; those pages go back to the kernel once listings have stopped for a
// moment, not on the listing's own time.
TEST_F(MivLocalFileDataListingTest, ALargeListingGivesTheHeapBackAfterwards)
{
    const QString folder = path(QStringLiteral("large"));
    makeFolder(folder);
    const int count = 10000;
    // Creating 10000 files relative to an open folder saves resolving the whole path for each one.
    // O_PATH is enough, as the descriptor serves only as the starting point for openat.
    const int dir = plat::Path::open(folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    for (int i = 0; i < count; ++i) {
        // O_EXCL makes a name that exists already an error, so the count checked later is the
        // number of files made here.
        const int fd = ::openat(dir, QByteArray("f" + QByteArray::number(i)).constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << i;
        ::close(fd);
    }
    ::close(dir);
    // Read before the listing starts, so that a trim counts however soon it comes.
    const std::uint64_t before = plat::heapTrimsRun();
    QList<MivFileDataPtr> items;
    plat::Error error;
    ASSERT_TRUE(list(folder, items, &error));
    ASSERT_EQ(items.size(), count);
    // The trim runs some time after the listing has returned, so the test waits for the counter to
    // move and does not compare it at once.
    EXPECT_TRUE(mivtest::waitUntil([&] { return plat::heapTrimsRun() > before; }))
        << "the heap's free pages were never given back";
}

TEST_F(MivLocalFileDataListingTest, ALinkToAFolderListsItsTarget)
{
    const QString real = path(QStringLiteral("real"));
    makeFolder(real);
    write(real + QStringLiteral("/inside"), "x");
    link(real, path(QStringLiteral("via")));
    QList<MivFileDataPtr> items;
    plat::Error error;
    ASSERT_TRUE(list(path(QStringLiteral("via")), items, &error));
    ASSERT_EQ(items.size(), 1);
    // The child's path runs through the real folder, not through the link it was listed by.
    EXPECT_EQ(items.first()->pathKey(), real + QStringLiteral("/inside"));
}

TEST_F(MivLocalFileDataListingTest, FlatListingsShowFilesOfRealFoldersOnly)
{
    const QString top = path(QStringLiteral("tree"));
    // Asks for a and b in one call. The folder named empty is made to show that a folder
    // contributes no name of its own to a flat listing.
    makeFolder(top + QStringLiteral("/a/b"));
    makeFolder(top + QStringLiteral("/.hidden"));
    makeFolder(top + QStringLiteral("/empty"));
    write(top + QStringLiteral("/top.txt"), "1");
    write(top + QStringLiteral("/a/one"), "1");
    write(top + QStringLiteral("/a/b/two"), "1");
    write(top + QStringLiteral("/a/.dot"), "1");
    write(top + QStringLiteral("/.hidden/three"), "1");
    // Links to folders are neither shown nor entered: one to an ancestor
    // would otherwise never end, one to a sibling would list it twice.
    link(QStringLiteral("../.."), top + QStringLiteral("/a/b/up"));
    link(top, top + QStringLiteral("/a/self"));
    link(QStringLiteral("../../empty"), top + QStringLiteral("/a/b/sibling"));
    // A link to a file is listed like a file, next to its target a/one.
    link(QStringLiteral("one"), top + QStringLiteral("/a/file-link"));

    EXPECT_EQ(flatNames(top, true),
              QSet<QString>({QStringLiteral("top.txt"), QStringLiteral("a/one"), QStringLiteral("a/b/two"),
                             QStringLiteral("a/.dot"), QStringLiteral(".hidden/three"), QStringLiteral("a/file-link")}));
    // Hidden files in visible folders go as well: a/.dot is missing here along with .hidden/three.
    EXPECT_EQ(flatNames(top, false), QSet<QString>({QStringLiteral("top.txt"), QStringLiteral("a/one"),
                                                    QStringLiteral("a/b/two"), QStringLiteral("a/file-link")}))
        << "hidden folders are not entered";
}

TEST_F(MivLocalFileDataListingTest, AMissingFolderFailsWithItsError)
{
    QList<MivFileDataPtr> items;
    plat::Error error;
    EXPECT_FALSE(list(path(QStringLiteral("absent")), items, &error));
    EXPECT_TRUE(items.isEmpty());
    EXPECT_TRUE(error.is(plat::kFileErrorDomain, plat::fileerr::FileReadNoSuchFileError)) << error.description().toStdString();

    write(path(QStringLiteral("file")), "x");
    EXPECT_FALSE(list(path(QStringLiteral("file")), items, &error)) << "a file lists nothing";
    EXPECT_FALSE(error.isNull());
}

TEST_F(MivLocalFileDataListingTest, ChildURLsForThePathField)
{
    const QString folder = path(QStringLiteral("urls"));
    makeFolder(folder + QStringLiteral("/dir"));
    makeFolder(folder + QStringLiteral("/.hid"));
    write(folder + QStringLiteral("/file"), "x");
    link(QStringLiteral("dir"), folder + QStringLiteral("/dir-link"));
    // The byte FF never occurs in UTF-8, so this name checks that the URL carries the raw byte
    // through.
    write(path(QByteArray("urls/\xFF")), "x");
    const auto dir = item(folder);
    // Takes each URL back to a path and keeps the last component, so the sets can be written as
    // plain names.
    const auto names = [&](const QList<QUrl>& urls) {
        QSet<QString> out;
        for (const QUrl& url : urls)
            out.insert(plat::PathString::lastPathComponent(plat::Path::fromFileUrl(url)));
        return out;
    };
    plat::Error error;
    // With both flags off only visible folders are left, and a link to a folder counts as one.
    // With both on, the files and the hidden folder join them.
    EXPECT_EQ(names(dir->listURLElements(false, false, &error)),
              QSet<QString>({QStringLiteral("dir"), QStringLiteral("dir-link")}));
    EXPECT_EQ(names(dir->listURLElements(true, true, &error)),
              QSet<QString>({QStringLiteral("dir"), QStringLiteral(".hid"), QStringLiteral("dir-link"), QStringLiteral("file"),
                             plat::Path::fromNative(QByteArray("\xFF"))}));
    EXPECT_TRUE(error.isNull());
    // A missing folder answers with an empty list, and it is the error that tells it from an empty
    // folder.
    EXPECT_TRUE(item(path(QStringLiteral("absent")))->listURLElements(true, true, &error).isEmpty());
    EXPECT_FALSE(error.isNull());
}

TEST_F(MivLocalFileDataListingTest, ChildrenMadeByName)
{
    const QString folder = path(QStringLiteral("kids"));
    makeFolder(folder);
    write(folder + QStringLiteral("/there"), "123");
    const auto dir = item(folder);
    const MivFileDataPtr there = dir->createChild(QStringLiteral("there"), false);
    ASSERT_TRUE(there);
    EXPECT_TRUE(there->refreshed()) << "an existing entry is read";
    EXPECT_EQ(there->size(), 3);
    // A name with no entry behind it still gives an item, with its path set and nothing read,
    // which is how it can stand for something yet to be made.
    const MivFileDataPtr later = dir->createChild(QStringLiteral("later"), true);
    ASSERT_TRUE(later);
    EXPECT_FALSE(later->refreshed());
    EXPECT_EQ(later->pathKey(), folder + QStringLiteral("/later"));
    // None of these names a single entry inside the folder: the dots and slashes lead to another
    // place or level, a zero character would end the path early, and the empty name is no entry at
    // all.
    for (const QString& bad : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("a/b"),
                               QStringLiteral("../x"), QString(QChar(0))})
        EXPECT_FALSE(dir->createChild(bad, false)) << bad.toStdString();
}

TEST_F(MivLocalFileDataListingTest, ChainedFoldersShowAFolderNameOnce)
{
    const QString first = path(QStringLiteral("first"));
    const QString second = path(QStringLiteral("second"));
    makeFolder(first + QStringLiteral("/Utilities"));
    makeFolder(second + QStringLiteral("/Utilities"));
    makeFolder(second + QStringLiteral("/Other"));
    write(first + QStringLiteral("/same"), "1");
    write(second + QStringLiteral("/same"), "2");
    // Both folders go into one enumerator, in this order, and the flag keeps it from descending
    // into the folders it meets.
    MivDirectoryEnumerator enumerator({plat::Path::toNative(first), plat::Path::toNative(second)},
                                      MivDirectoryEnumerator::kSkipsSubdirectoryDescendants, {});
    QList<QByteArray> seen;
    MivDirectoryEntry entry;
    // The same entry is filled again on each turn, so its path is stored before the next call.
    while (enumerator.nextObject(entry))
        seen.append(entry.path);
    const QByteArray a = plat::Path::toNative(first);
    const QByteArray b = plat::Path::toNative(second);
    // The first folder's Utilities wins and the second is dropped, but the file named same appears
    // from both: only folders are merged by name.
    EXPECT_EQ(setOf(seen), QSet<QByteArray>({a + "/Utilities", a + "/same", b + "/Other", b + "/same"}));
}

// The denied-access cases share a folder between the test (root) and its
// re-run as nobody, named by the parent's process id.
QString deniedFolder(pid_t owner) { return QStringLiteral("/tmp/mivo-listing-denied-%1").arg(owner); }

TEST(MivLocalFileDataListingDeniedTest, UnreadableFoldersAreLeftOutOfAFlatListingAndNamed)
{
    // Without root this is the re-run, which finds the folder through its parent's process id. It
    // does the listing and all the checks on it, and root learns the outcome from the result of
    // the re-run.
    if (::getuid() != 0) {
        const QString top = deniedFolder(::getppid());
        // Stands in for the fixture's list(), which a plain TEST does not have, and can also hand
        // out the errors of folders left out on the way.
        const auto listFolder = [](const QString& folder, bool flat, QList<MivFileDataPtr>& items, plat::Error& error,
                                   QList<plat::Error>* unread = nullptr) {
            MivListFilesParams params(std::nullopt, true);
            params.setFlat(flat);
            const bool listed = MivUrlFileData::createWithURL<MivLocalFileData>(plat::Path::toFileQUrl(folder))
                                    ->listElementsToArray(items, params, {}, &error);
            if (unread)
                *unread = params.unreadFolders();
            return listed;
        };
        // The locked folder is an ordinary entry of a plain listing.
        QList<MivFileDataPtr> items;
        plat::Error error;
        EXPECT_TRUE(listFolder(top + QStringLiteral("/outer"), false, items, error));
        EXPECT_EQ(items.size(), 2);
        EXPECT_TRUE(error.isNull());

        // Listing it fails with the read-permission error, flat or not.
        for (const bool flat : {false, true}) {
            // The list and the error are shared by all the listings of this branch, so both are
            // emptied before each one.
            items.clear();
            error = plat::Error();
            EXPECT_FALSE(listFolder(top + QStringLiteral("/outer/locked"), flat, items, error));
            EXPECT_TRUE(error.is(plat::kFileErrorDomain, plat::fileerr::FileReadNoPermissionError))
                << error.description().toStdString();
            EXPECT_TRUE(items.isEmpty());
        }

        // A flat listing meets it on the way, also as the last entry: it is
        // left out and named, and every file that can be read is listed
        // (the listing once failed whole and the panel showed nothing).
        struct Case
        {
            QString folder;
            QStringList files;
        };
        // In outer a readable file sits beside the locked folder. In last the locked folder is the
        // only entry, so the listing is empty and must still succeed.
        for (const Case& c : {Case{top + QStringLiteral("/outer"), {top + QStringLiteral("/outer/file")}},
                              Case{top + QStringLiteral("/last"), {}}}) {
            SCOPED_TRACE(c.folder.toStdString());
            items.clear();
            error = plat::Error();
            QList<plat::Error> unread;
            EXPECT_TRUE(listFolder(c.folder, true, items, error, &unread));
            // A folder left out on the way is reported through unreadFolders, and the listing's
            // own error stays null.
            EXPECT_TRUE(error.isNull()) << error.description().toStdString();
            QStringList listed;
            for (const auto& item : items)
                listed << item->pathKey();
            EXPECT_EQ(listed, c.files);
            ASSERT_EQ(unread.size(), 1);
            EXPECT_TRUE(unread.first().is(plat::kFileErrorDomain, plat::fileerr::FileReadNoPermissionError))
                << unread.first().description().toStdString();
            // The error carries the path of the folder, so whoever receives it can tell which one
            // was left out.
            EXPECT_EQ(unread.first().userInfo().value(QLatin1String(plat::kFilePathErrorKey)).toString(),
                      c.folder + QStringLiteral("/locked"));
        }

        // The re-run ends here, so the steps that build and remove the folders below belong to
        // root alone.
        return;
    }
    const QString top = deniedFolder(::getpid());
    const QByteArray native = plat::Path::toNative(top);
    for (const char* folder : {"/outer/locked", "/last/locked"})
        ASSERT_TRUE(plat::Path::makePath(top + QString::fromLatin1(folder), 0755));
    // Set explicitly because the umask can cut down the mode given at creation, and nobody has to
    // be able to pass through the top folder.
    ASSERT_EQ(::chmod(native.constData(), 0755), 0);
    // 0700 leaves root as the only one who can read or enter these two, which is what locks them
    // for the re-run.
    for (const char* folder : {"/outer/locked", "/last/locked"})
        ASSERT_EQ(::chmod((native + folder).constData(), 0700), 0);
    for (const char* file : {"/outer/file", "/outer/locked/secret"}) {
        const int fd = ::open((native + file).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    // The text repeats the suite and test name of this very test, so renaming the test means
    // changing it here too.
    const mivtest::RerunResult rerun = mivtest::rerunAsNobody(
        QStringLiteral("MivLocalFileDataListingDeniedTest.UnreadableFoldersAreLeftOutOfAFlatListingAndNamed"));
    // Files go before folders and inner folders before outer ones, as rmdir removes only empty
    // folders. The empty string at the end of the second list is the top folder itself.
    for (const char* file : {"/outer/file", "/outer/locked/secret"})
        ::unlink((native + file).constData());
    for (const char* folder : {"/outer/locked", "/outer", "/last/locked", "/last", ""})
        ::rmdir((native + folder).constData());
    // Checked after the removal, so a failed re-run does not leave the folders behind in /tmp.
    EXPECT_TRUE(rerun.passed()) << rerun.output.toStdString();
}

} // namespace
