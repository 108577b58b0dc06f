/*
 * Pins down what a MivFileData answers when no subclass overrides anything, and how a few small
 * subclasses change those answers. One large table turns answers of different types into text and
 * compares them on a new item for each row. The tests after it set state step by step and check
 * what follows from it: keys from the path, cached paths and permission snapshots, the block
 * counter, and listings. The last ones cover the interfaces a kind can adopt and the ownership
 * between an item, its parent and its watchers.
 */
#include "FileData/IMivCopyFile.h"
#include "FileData/IMivFileWatcherContextDelegate.h"
#include "FileData/IMivLocalFile.h"
#include "FileData/IMivUrlFile.h"
#include "FileData/MivFileData.h"
#include "FileData/MivIconDescriptor.h"
#include "FileData/MivListFilesParams.h"
#include "FileData/PermsData.h"
#include "platform/Error.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Answers rendered as text so one table holds every type: true/false, numbers,
// quoted strings, and nil for absent values (a null string is nil, an empty
// one is "").
std::string show(bool value) { return value ? "YES" : "NO"; }
std::string show(qint64 value) { return std::to_string(value); }
// Qt treats a null string and an empty one as equal, so comparing the strings themselves could not
// tell the two apart. Asking isNull() here is what makes nil and "" different expectations in the
// table.
std::string show(const QString& value) { return value.isNull() ? "nil" : "\"" + value.toStdString() + "\""; }
std::string show(const std::optional<qint64>& value) { return value ? std::to_string(*value) : "nil"; }
// Tells whether there is a list at all; its entries are not shown.
std::string show(const std::optional<QStringList>& value) { return value ? "list" : "nil"; }
// Shows whether there is an object, not which one. Tests that care about identity compare the
// pointers directly.
template <class T>
std::string show(const std::shared_ptr<T>& value) { return value ? "object" : "nil"; }
template <class T>
std::string count(const QList<T>& list) { return "count " + std::to_string(list.size()); }

struct DefaultRow
{
    const char* call;
    // A lambda per row lets calls with different arguments and result types share one table, since
    // each turns its own answer into text.
    std::function<std::string(MivFileData&)> ask;
    std::string expected;
};

TEST(MivFileDataDefaultsTest, PlainItemAnswersTheNeutralDefaults)
{
    // Shared by the rows that pass an error. It starts with a recognisable value and is compared
    // after the loop, so a default that wrote to it would be noticed even though its row checks
    // just the result.
    plat::Error error(QStringLiteral("untouched"), 7);
    const std::vector<DefaultRow> table = {
        // State of a new item.
        {"size", [](MivFileData& d) { return show(d.size()); }, "-101"},
        {"physicalSize", [](MivFileData& d) { return show(d.physicalSize()); }, "0"},
        {"blocked", [](MivFileData& d) { return show(d.blocked()); }, "NO"},
        {"loaded", [](MivFileData& d) { return show(d.loaded()); }, "NO"},
        {"processLoading", [](MivFileData& d) { return show(d.processLoading()); }, "NO"},
        {"refreshed", [](MivFileData& d) { return show(d.refreshed()); }, "NO"},
        {"calculatingSize", [](MivFileData& d) { return show(d.calculatingSize()); }, "NO"},
        {"watchedDelegates", [](MivFileData& d) { return count(d.watchedDelegates()); }, "count 0"},
        {"icon", [](MivFileData& d) { return show(d.icon()); }, "nil"},
        {"name", [](MivFileData& d) { return show(d.name()); }, "nil"},
        {"displayName", [](MivFileData& d) { return show(d.displayName()); }, "nil"},
        {"posix", [](MivFileData& d) { return show(d.posix()); }, "nil"},
        {"labelNumber", [](MivFileData& d) { return show(d.labelNumber()); }, "nil"},
        {"tags", [](MivFileData& d) { return count(d.tags()); }, "count 0"},
        {"fileIdent", [](MivFileData& d) { return show(d.fileIdent().isValid()); }, "NO"},
        {"parent", [](MivFileData& d) { return show(d.parent()); }, "nil"},
        {"uiParent", [](MivFileData& d) { return show(d.uiParent()); }, "nil"},
        // Operations in the order of their slots.
        {"refreshForSortCriterion:",
         [](MivFileData& d) { return show(d.refreshForSortCriterion(plat::SortCriterion{QStringLiteral("size")})); },
         "NO"},
        {"prepareForLazyLoad:hidden:",
         [](MivFileData& d) { return show(d.prepareForLazyLoad(QStringLiteral("size"), {})); }, "nil"},
        {"parentProperty", [](MivFileData& d) { return show(d.parentProperty()); }, "nil"},
        {"pathKey", [](MivFileData& d) { return show(d.pathKey()); }, "\"\""},
        {"fullSavingKey", [](MivFileData& d) { return show(d.fullSavingKey()); }, "\"\""},
        {"savingKey", [](MivFileData& d) { return show(d.savingKey()); }, "\"\""},
        {"renameOverwriteEnabled", [](MivFileData& d) { return show(d.renameOverwriteEnabled()); }, "NO"},
        {"makeFolderAllowed", [](MivFileData& d) { return show(d.makeFolderAllowed()); }, "YES"},
        {"makeFileAllowed", [](MivFileData& d) { return show(d.makeFileAllowed()); }, "YES"},
        {"showContentAllowed", [](MivFileData& d) { return show(d.showContentAllowed()); }, "NO"},
        {"renameAllowed", [](MivFileData& d) { return show(d.renameAllowed()); }, "NO"},
        {"createChild:folder:", [](MivFileData& d) { return show(d.createChild(QStringLiteral("x"), true)); }, "nil"},
        {"checkNameBeforeRename: other name",
         [](MivFileData& d) { return show(d.checkNameBeforeRename(QStringLiteral("x"))); }, "YES"},
        {"canSetUserAndGroup", [](MivFileData& d) { return show(d.canSetUserAndGroup()); }, "NO"},
        {"canSetPermissions", [](MivFileData& d) { return show(d.canSetPermissions()); }, "NO"},
        {"canSetModDate", [](MivFileData& d) { return show(d.canSetModDate()); }, "NO"},
        {"originalNameForRename", [](MivFileData& d) { return show(d.originalNameForRename()); }, "nil"},
        {"emptyFileNameAllowed", [](MivFileData& d) { return show(d.emptyFileNameAllowed()); }, "NO"},
        {"shouldRename", [](MivFileData& d) { return show(d.shouldRename()); }, "NO"},
        {"rename:withRefresh:error:", [&](MivFileData& d) { return show(d.rename(QStringLiteral("x"), true, &error)); },
         "NO"},
        {"makeFileWithName:error:",
         [&](MivFileData& d) { return show(d.makeFileWithName(QStringLiteral("x"), &error)); }, "nil"},
        {"makeFolderWithName:error:",
         [&](MivFileData& d) { return show(d.makeFolderWithName(QStringLiteral("x"), &error)); }, "nil"},
        {"executable", [](MivFileData& d) { return show(d.executable()); }, "NO"},
        {"deletable", [](MivFileData& d) { return show(d.deletable()); }, "YES"},
        {"readable", [](MivFileData& d) { return show(d.readable()); }, "YES"},
        {"writable", [](MivFileData& d) { return show(d.writable()); }, "NO"},
        {"hidden", [](MivFileData& d) { return show(d.hidden()); }, "NO"},
        {"link", [](MivFileData& d) { return show(d.link()); }, "NO"},
        {"folder", [](MivFileData& d) { return show(d.folder()); }, "NO"},
        {"exists", [](MivFileData& d) { return show(d.exists()); }, "YES"},
        {"displayInfo", [](MivFileData& d) { return show(d.displayInfo()); }, "\"\""},
        {"sourcePath", [](MivFileData& d) { return show(d.sourcePath()); }, "\"\""},
        {"realPath", [](MivFileData& d) { return show(d.realPath()); }, "\"\""},
        {"availableUsers:", [](MivFileData& d) { return show(d.availableUsers(true)); }, "nil"},
        {"availableGroups:", [](MivFileData& d) { return show(d.availableGroups(false)); }, "nil"},
        {"nameForContext", [](MivFileData& d) { return show(d.nameForContext()); }, "nil"},
        {"isFolder", [](MivFileData& d) { return show(d.isFolder()); }, "NO"},
        {"isLocalFile", [](MivFileData& d) { return show(d.isLocalFile()); }, "NO"},
        {"isLocalURLFile", [](MivFileData& d) { return show(d.isLocalURLFile()); }, "NO"},
        {"doOpen", [](MivFileData& d) { return show(d.doOpen()); }, "YES"},
        {"activate", [](MivFileData& d) { return show(d.activate()); }, "YES"},
        {"listElementsToArray:params:callback:errorRes:",
         [&](MivFileData& d) {
             // Both results go into one text, because the default is a success with nothing listed
             // and not a failure.
             QList<MivFileDataPtr> array;
             const bool ok = d.listElementsToArray(array, MivListFilesParams(std::nullopt, true), {}, &error);
             return show(ok) + ", " + count(array);
         },
         "YES, count 0"},
        {"listElements:callback:errorRes:", [&](MivFileData& d) { return count(d.listElements(true, {}, &error)); },
         "count 0"},
        {"listElements:sortData:callback:errorRes:",
         [&](MivFileData& d) {
             return count(d.listElements(false, plat::SortCriterion{QStringLiteral("name")}, {}, &error));
         },
         "count 0"},
        {"class readableTypesForMimeData:",
         [](MivFileData&) { return count(MivFileData::readableTypesForMimeData(nullptr)); }, "count 0"},
        {"class readingOptionsForType:mimeData:",
         [](MivFileData&) {
             // The conversion picks the overload of show for numbers and leaves no choice between
             // bool, number and optional to the compiler.
             return show(qint64(MivFileData::readingOptionsForType(QString::fromLatin1(MivFileDataMimeType), nullptr)));
         },
         "0"},
        {"initWithMimeDataValue:ofType:",
         [](MivFileData&) {
             return show(MivFileData::createWithMimeDataValue(QVariant(), QString::fromLatin1(MivFileDataMimeType)));
         },
         "nil"},
    };

    for (const auto& row : table) {
        // Each row gets a new item, so a call that changes state, such as close or rename, cannot
        // colour the answer of a later row.
        auto item = std::make_shared<MivFileData>();
        EXPECT_EQ(row.ask(*item), row.expected) << row.call;
    }
    // No default reports an error.
    EXPECT_EQ(error, plat::Error(QStringLiteral("untouched"), 7));
}

TEST(MivFileDataDefaultsTest, SizeMarkersAndMimeType)
{
    // All the markers are negative, so a size of 0 or more is a real one. Tests that write -99 or
    // -101 as plain numbers rely on these values staying as they are.
    EXPECT_EQ(MivFileData::kSizeNewItem, -101);
    EXPECT_EQ(MivFileData::kSizeCalculating, -100);
    EXPECT_EQ(MivFileData::kSizeFolderNotCounted, -99);
    EXPECT_EQ(MivFileData::kSizeLinkToFolder, -98);
    EXPECT_EQ(MivFileData::kSizeNotCalculated, -2);
    EXPECT_EQ(MivFileData::kSizeUpFolder, -1);
    EXPECT_STREQ(MivFileDataMimeType, "MivFileDataPboardType");
}

// A kind with a key and a link: the key family follows pathKey.
class KeyedItem : public MivFileData
{
public:
    QString pathKey() const override { return QStringLiteral("/a/b"); }
    // Answers from a flag, so a test can turn the same item from a file into a folder halfway
    // through.
    bool folder() const override { return isFolderKind; }
    bool canSetModDate() const override { return true; }
    // These two pass on to the inherited ctxPath() and setCtxPath(), so a test can plant a cached
    // path and look at it without having one built.
    QString contextPathCache() const { return ctxPath(); }
    void setContextPathCache(const QString& path) { setCtxPath(path); }
    bool isFolderKind = false;
};

TEST(MivFileDataDefaultsTest, KeysAndPathsFollowPathKeyAndLinkPath)
{
    KeyedItem item;
    // All five answers come from the one override of pathKey(); on a plain item each of them is
    // empty.
    EXPECT_EQ(item.savingKey(), "/a/b");
    EXPECT_EQ(item.fullSavingKey(), "/a/b");
    EXPECT_EQ(item.displayInfo(), "/a/b");
    EXPECT_EQ(item.sourcePath(), "/a/b");
    EXPECT_EQ(item.realPath(), "/a/b");
    // A link path redirects realPath() alone. sourcePath() goes on naming the item itself, so the
    // two differ for a link.
    item.setLinkPath(QStringLiteral("/target"));
    EXPECT_EQ(item.realPath(), "/target");
    EXPECT_EQ(item.sourcePath(), "/a/b");
}

TEST(MivFileDataDefaultsTest, NamingStateFlagsAndDates)
{
    KeyedItem item;
    // Planted so that there is something to lose: setName() below has to empty it, or the item
    // would go on answering a path with its former name.
    item.setContextPathCache(QStringLiteral("/R/old"));
    item.setName(QStringLiteral("Report.txt"));
    EXPECT_EQ(item.name(), "Report.txt");
    // The display name still has its .txt here because nothing has refreshed the item yet;
    // setName() alone does not split off the extension.
    EXPECT_EQ(item.displayName(), "Report.txt");
    EXPECT_EQ(item.pureName(), "Report.txt");
    EXPECT_EQ(item.nameForContext(), "Report.txt");
    EXPECT_TRUE(item.contextPathCache().isEmpty()) << "a new name drops the cached context path";

    // Exact comparison: only the same text is "nothing to do".
    EXPECT_FALSE(item.checkNameBeforeRename(QStringLiteral("Report.txt")));
    // Differs from the present name in case alone and still counts as a new name, so a rename that
    // just changes case is let through.
    EXPECT_TRUE(item.checkNameBeforeRename(QStringLiteral("report.txt")));

    // Both flags are set first to show which call clears which: close() takes back refreshed and
    // leaves loaded, and clearCache() takes back loaded.
    item.setRefreshed(true);
    item.setLoaded(true);
    item.close();
    EXPECT_FALSE(item.refreshed());
    EXPECT_TRUE(item.loaded());
    item.clearCache();
    EXPECT_FALSE(item.loaded());

    // A mod date is stored only when given and the kind can set it.
    const QDateTime date = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    item.updateModDate(date);
    EXPECT_EQ(item.modificationDate(), date);
    // A null date means that no date was given, so the stored one is kept and not cleared.
    item.updateModDate(QDateTime());
    EXPECT_EQ(item.modificationDate(), date);
    // The base class answers false to canSetModDate(), so the date is ignored and stays null.
    MivFileData plain;
    plain.updateModDate(date);
    EXPECT_TRUE(plain.modificationDate().isNull());

    // Stores the mode and reports success although this kind answers false to canSetPermissions(),
    // so that answer does not guard this call. The error pointer may be null.
    EXPECT_TRUE(plain.updatePosix(0100644, QStringLiteral("user (1000): User"), QStringLiteral("users (100): users"), nullptr));
    EXPECT_EQ(plain.posix(), 0100644);

    EXPECT_TRUE(item.doOpen());
    item.isFolderKind = true;
    EXPECT_FALSE(item.doOpen()) << "a folder is entered, not opened";
    EXPECT_TRUE(item.isFolder());
}

TEST(MivFileDataDefaultsTest, IconIsStoredAndInitializeKeepsAResolvedIcon)
{
    MivFileData item;
    // Set before initializeDataIcon() runs. That call has to leave an icon that is already there
    // alone, or it would undo one that was resolved earlier.
    const auto placeholder = MivIconDescriptor::make(QStringLiteral("folder"));
    item.updateIconImage(placeholder);
    EXPECT_EQ(item.icon(), placeholder);
    item.initializeDataIcon();
    EXPECT_EQ(item.icon(), placeholder) << "the same shared descriptor, compared by identity";
}

TEST(MivFileDataDefaultsTest, BlockedCounterNeverGoesNegative)
{
    // The counter runs 0, 1, 2, 1, 0 through this test: the first release is ignored, two blocks
    // follow, one release still leaves the item blocked, and the second frees it.
    MivFileData item;
    item.setBlocked(false);
    EXPECT_FALSE(item.blocked());
    item.setBlocked(true);
    EXPECT_TRUE(item.blocked()) << "the release at 0 was ignored, so one block blocks";
    item.setBlocked(true);
    item.setBlocked(false);
    EXPECT_TRUE(item.blocked());
    item.setBlocked(false);
    EXPECT_FALSE(item.blocked());
}

TEST(MivFileDataDefaultsTest, PermissionSnapshotIsMadeOnceUntilDropped)
{
    KeyedItem item;
    item.setPosix(0100644);
    item.setLinkPath(QStringLiteral("/target"));
    // The first call makes the snapshot from the mode, link path and kind the item has at this
    // moment; later calls answer the same object.
    const auto first = item.perms();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->posix(), 0100644);
    EXPECT_EQ(first->linkPath(), "/target");
    EXPECT_FALSE(first->folder());

    // Setting the mode does not touch the snapshot. Code that changes permissions has to call
    // permsUpdated() before perms() can show them.
    item.setPosix(0100600);
    EXPECT_EQ(item.perms(), first) << "the snapshot keeps the mode of its moment";
    item.permsUpdated();
    const auto second = item.perms();
    EXPECT_NE(second, first);
    EXPECT_EQ(second->posix(), 0100600);
}

// A kind that lists two children and records what it was asked.
class ListingItem : public MivFileData
{
public:
    bool listElementsToArray(QList<MivFileDataPtr>& array, const MivListFilesParams& params,
                             const MivFileCallback& callback, plat::Error* errorRes) override
    {
        // What was asked is noted before anything else, so it is available for a failing listing
        // too.
        seenHidden = params.hidden();
        seenIncludeFiles = params.includeFiles();
        seenSort = params.sort();
        for (int i = 0; i < 2; ++i) {
            auto child = std::make_shared<MivFileData>();
            // The child joins the array before the callback hears of it.
            array.append(child);
            // The callback may be empty, as in the second listing below, so it is tested before it
            // is called.
            if (callback)
                callback(child);
        }
        // The failure comes after both children are in the array, which gives a listing that is
        // partial and failed at once.
        if (fail) {
            plat::Error::assign(errorRes, plat::Error(QStringLiteral("test"), -1));
            return false;
        }
        return true;
    }

    bool fail = false;
    bool seenHidden = false;
    bool seenIncludeFiles = false;
    std::optional<plat::SortCriterion> seenSort;
};

TEST(MivFileDataDefaultsTest, ListingConveniencesPassParametersAndKeepPartialResults)
{
    ListingItem item;
    int called = 0;
    // The second value differs between criteria too; comparing the whole criterion below shows
    // that it arrives unchanged along with the name.
    const plat::SortCriterion bySize{QStringLiteral("size"), false};
    auto children = item.listElements(true, bySize, [&](const MivFileDataPtr&) { ++called; }, nullptr);
    EXPECT_EQ(children.size(), 2);
    EXPECT_EQ(called, 2);
    EXPECT_TRUE(item.seenHidden);
    // The call above does not mention files at all; listElements() asks for them by itself.
    EXPECT_TRUE(item.seenIncludeFiles);
    EXPECT_EQ(item.seenSort, bySize);

    // A failure shows only through the error; the partial array is answered.
    item.fail = true;
    plat::Error error;
    // This form takes no sort criterion, so the listing has to see an empty one. The hidden flag,
    // still true from the first call, must turn to false.
    children = item.listElements(false, {}, &error);
    EXPECT_EQ(children.size(), 2);
    EXPECT_FALSE(item.seenHidden);
    EXPECT_FALSE(item.seenSort.has_value());
    EXPECT_EQ(error.code(), -1);
}

// Kinds adopting the smaller interfaces: the base finds them by dynamic_cast,
// and a kind that repeats IMivFile through IMivCopyFile still has one.
class CopyItem : public MivFileData, public virtual IMivCopyFile, public virtual IMivLocalFile
{
public:
    // The stream methods are stubs that answer null; the class exists to be found by a cast and to
    // record a folder name, not to copy.
    std::shared_ptr<IMivStreamHandlerDelegate> createDownloadDelegate() override { return nullptr; }
    std::shared_ptr<IMivStreamHandlerDelegate> createUploadDelegate() override { return nullptr; }
    bool copyAllowed() const override { return true; }
    void closeContext(const MivCopyContextPtr&) override {}
    std::shared_ptr<MivFileStreamHandler> openStream(const std::shared_ptr<plat::Stream>&, quint64, const MivFileDataPtr&,
                                                     const MivCopyContextPtr&) override
    {
        return nullptr;
    }
    bool checkExistWithContext(const MivCopyContextPtr&) override { return exists(); }
    using MivFileData::makeFolderWithName;
    // Drops the context and hands over to the form without one, so both ways of making a folder
    // end in the same record.
    MivFileDataPtr makeFolderWithName(const QString& name, const MivCopyContextPtr&, plat::Error* error) override
    {
        return makeFolderWithName(name, error);
    }
    MivFileDataPtr makeFolderWithName(const QString& name, plat::Error*) override
    {
        // The name is the proof that the call arrived; null is answered because no folder is made.
        madeFolder = name;
        return nullptr;
    }
    bool copyAttributes(const MivFileDataPtr& source, const MivCopyContextPtr& context, plat::Error* error) override
    {
        // Passes true for the flag that the shorter form lacks.
        return copyAttributes(source, true, context, error);
    }
    bool copyAttributes(const MivFileDataPtr&, bool, const MivCopyContextPtr&, plat::Error*) override { return true; }
    plat::Error remove() override { return {}; }
    bool isLocked() const override { return false; }

    QString madeFolder;
};

class UrlItem : public CopyItem, public virtual IMivUrlFile
{
public:
    // Adds a URL to the local kind it derives from. That addition is what turns isLocalURLFile()
    // from false to true below.
    QUrl fileURL() const override { return QUrl(QStringLiteral("file:///tmp")); }
    QUrl realURL() const override { return fileURL(); }
};

TEST(MivFileDataDefaultsTest, AdoptedInterfacesAreFoundByCast)
{
    auto copy = std::make_shared<CopyItem>();
    EXPECT_TRUE(copy->isLocalFile());
    EXPECT_FALSE(copy->isLocalURLFile()) << "a local kind that is no URL item";
    auto url = std::make_shared<UrlItem>();
    EXPECT_TRUE(url->isLocalURLFile());

    // Starts from the general pointer, as code does that knows an item just as MivFileData. The
    // cast goes sideways from there to the interface and would give null for a kind that does not
    // adopt it.
    MivFileDataPtr asItem = copy;
    auto* asCopy = dynamic_cast<IMivCopyFile*>(asItem.get());
    ASSERT_NE(asCopy, nullptr);
    asCopy->makeFolderWithName(QStringLiteral("via interface"), nullptr);
    EXPECT_EQ(copy->madeFolder, "via interface");
    // The explicit empty context selects the three-argument form. It arrives at the same record
    // through the forwarding in CopyItem.
    asCopy->makeFolderWithName(QStringLiteral("with context"), MivCopyContextPtr(), nullptr);
    EXPECT_EQ(copy->madeFolder, "with context");
    // Goes up to IMivFile from the copy interface and compares with the direct route, since both
    // must lead to the same item.
    EXPECT_EQ(static_cast<IMivFile*>(asCopy)->name(), asItem->name());
}

class RecordingWatcher : public IMivFileWatcherContextDelegate
{
public:
    // The callbacks stay empty because these tests look at nothing but the identity and the
    // lifetime of a watcher.
    bool isActiveDelegate() const override { return true; }
    void contextContentChanged(const QList<MivFileDataPtr>&) override {}
    void refreshContextWithSelectionOf(const MivFileDataPtr&) override {}
};

TEST(MivFileDataDefaultsTest, ParentIsOwnedAndWatchersAreWeak)
{
    auto child = std::make_shared<MivFileData>();
    // A weak pointer observes the parent without keeping it alive. After the inner scope the
    // child's own references are all that can still hold it.
    std::weak_ptr<MivFileData> weakParent;
    {
        auto parent = std::make_shared<MivFileData>();
        weakParent = parent;
        // Since a child owns its parent, a parent that also held the same child by shared pointer
        // would form a ring, and neither would be freed.
        child->setParent(parent);
        child->setUiParent(parent);
    }
    EXPECT_FALSE(weakParent.expired()) << "an item owns its parent";
    EXPECT_EQ(child->parentProperty(), weakParent.lock());

    auto watcher = std::make_shared<RecordingWatcher>();
    auto other = std::make_shared<RecordingWatcher>();
    child->addWatchedDelegate(watcher);
    // Adding the same watcher again changes nothing: three calls leave two entries, and a single
    // removal is then enough to take the watcher off.
    child->addWatchedDelegate(watcher);
    child->addWatchedDelegate(other);
    EXPECT_EQ(child->watchedDelegates().size(), 2);
    child->removeWatchedDelegate(watcher);
    ASSERT_EQ(child->watchedDelegates().size(), 1);
    EXPECT_EQ(child->watchedDelegates().first().lock(), other);
    // The entry outlives its watcher and stays in the list as an expired pointer. Whoever goes
    // through the list has to lock each entry and check the result before using it.
    other.reset();
    EXPECT_TRUE(child->watchedDelegates().first().expired()) << "an item never keeps its watcher alive";
}

} // namespace
