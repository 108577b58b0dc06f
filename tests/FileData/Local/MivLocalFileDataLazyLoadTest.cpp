/*
 * Exercises how a local file item loads the attributes that a listing leaves for later. There are
 * three routes: refreshForSortCriterion reads for one sort key, prepareForLazyLoad fills a
 * separate LocalLazyLoadData that is applied to the item in a later step, and
 * requestDataForFileInfo replaces the dates. The routes share the marks seen through containsAttr,
 * which decide whether an attribute is asked for again. The cases run on a small real text file,
 * and the last one checks the same marks on the children of a sorted listing.
 */
#include "LocalTestFolder.h"

#include "FileData/Local/LocalLazyLoadData.h"
#include "FileData/MivListFilesParams.h"

#include <QDateTime>

#include <gtest/gtest.h>

using localtest::LocalFolderTest;

namespace {

class MivLocalFileDataLazyLoadTest : public LocalFolderTest
{
protected:
    // Writes the file before asking for the item, so there is a real entry to read dates, owner
    // and type from. The .txt ending matters, as the cases expect text/plain.
    std::shared_ptr<MivLocalFileData> file()
    {
        const QString at = path(QStringLiteral("file.txt"));
        write(at, "hello");
        return item(at);
    }
    static std::shared_ptr<LocalLazyLoadData> prepare(MivLocalFileData& item, const QString& sortKey,
                                                    const QSet<QString>& hidden)
    {
        // The cast gives null if the item answers with another kind of data. The first preparation
        // asserts on that before any field is read.
        return std::dynamic_pointer_cast<LocalLazyLoadData>(item.prepareForLazyLoad(sortKey, hidden));
    }
    static plat::SortCriterion by(const QString& key) { return plat::SortCriterion{key}; }
};

TEST_F(MivLocalFileDataLazyLoadTest, TheSortAttributeIsLoadedOnceWhereItIsMarked)
{
    struct Case
    {
        // The sort key, which is not always the name of the mark: the key type is marked as
        // utiType.
        const char* key;
        // The expected answer of the first call, and below it that of a second call on the same
        // item.
        bool first;
        bool second;
    };
    // Marked attributes answer false once read; unmarked ones are read again.
    for (const Case& c : {Case{"addedDate", true, false}, Case{"creationDate", true, false},
                          Case{"lastAccessDate", true, false}, Case{"stateChangeDate", true, true},
                          Case{"owner", true, true}, Case{"group", true, true}, Case{"perms", true, true},
                          Case{"type", true, false}, Case{"name", false, false}, Case{"size", false, false},
                          Case{"modificationDate", false, false}}) {
        SCOPED_TRACE(c.key);
        // Each row asks for its own item, because a mark left by an earlier row would turn the
        // expected first true into false. Name, size and modificationDate answer false even on the
        // first call, so a sort by them loads nothing extra.
        const auto made = file();
        EXPECT_EQ(made->refreshForSortCriterion(by(QString::fromLatin1(c.key))), c.first);
        EXPECT_EQ(made->refreshForSortCriterion(by(QString::fromLatin1(c.key))), c.second);
    }
    const auto made = file();
    EXPECT_TRUE(made->refreshForSortCriterion(by(QStringLiteral("lastAccessDate"))));
    EXPECT_TRUE(made->lastAccessDate().isValid());
    EXPECT_EQ(made->lastAccessDate(), made->resolveLastAccessDate());
    EXPECT_TRUE(made->refreshForSortCriterion(by(QStringLiteral("type"))));
    EXPECT_EQ(made->utiType(), QStringLiteral("text/plain"));
    EXPECT_TRUE(made->refreshForSortCriterion(by(QStringLiteral("stateChangeDate"))));
    EXPECT_TRUE(made->stateChangeDate().isValid());

    // A state change date the item has already is not read again.
    const QDateTime old = QDateTime::fromSecsSinceEpoch(1000, Qt::UTC);
    // 1000 seconds after the epoch cannot be the status time of a file written just now. If the
    // value survives the refresh, nothing was read over it, although the call still answers true.
    made->setStateChangeDate(old);
    EXPECT_TRUE(made->refreshForSortCriterion(by(QStringLiteral("stateChangeDate"))));
    EXPECT_EQ(made->stateChangeDate(), old);

    const auto everything = file();
    // Without a criterion the item loads all the marked attributes at once, and the state change
    // date with them.
    EXPECT_TRUE(everything->refreshForSortCriterion(std::nullopt));
    for (const char* mark : {"addedDate", "creationDate", "lastAccessDate", "utiType"})
        EXPECT_TRUE(everything->containsAttr(QString::fromLatin1(mark))) << mark;
    EXPECT_TRUE(everything->stateChangeDate().isValid());
    // The mark was found set just above, yet the date is empty: a mark says that the attribute was
    // asked for, not that a value was found.
    EXPECT_FALSE(everything->addedDate().isValid()) << "no added date on Linux";

    const auto noURL = std::make_shared<MivLocalFileData>(QUrl());
    EXPECT_FALSE(noURL->refreshForSortCriterion(std::nullopt));
}

TEST_F(MivLocalFileDataLazyLoadTest, APreparationReadsTheShownColumnsButNotTheSortedOne)
{
    const auto made = file();
    // No sort key and no hidden columns, so nothing is left out and each field must come back
    // filled.
    const auto all = prepare(*made, QString(), {});
    ASSERT_TRUE(all);
    EXPECT_TRUE(all->crdta().has_value());
    EXPECT_TRUE(all->adta().has_value());
    EXPECT_TRUE(all->dta().has_value());
    EXPECT_FALSE(all->dtaArray().isEmpty());
    EXPECT_FALSE(all->statArray().isEmpty());
    EXPECT_EQ(all->typeArray().value(QStringLiteral("type")).toString(), QStringLiteral("text/plain"));

    // Sorted by owner with the group shown: one status read for the columns.
    const auto ownerSorted = prepare(*made, QStringLiteral("owner"), {QStringLiteral("perms")});
    EXPECT_FALSE(ownerSorted->statArray().isEmpty());
    // Sorted by owner with group and permissions hidden: no status read.
    const auto noStatus = prepare(*made, QStringLiteral("owner"), {QStringLiteral("group"), QStringLiteral("perms")});
    EXPECT_TRUE(noStatus->statArray().isEmpty());

    // Fields drop out for two different reasons here: crdta because the list is sorted by it, and
    // adta and dtaArray because their columns are hidden.
    const auto sortedByCreation = prepare(*made, QStringLiteral("creationDate"),
                                          {QStringLiteral("lastAccessDate"), QStringLiteral("stateChangeDate")});
    EXPECT_FALSE(sortedByCreation->crdta().has_value());
    EXPECT_FALSE(sortedByCreation->adta().has_value());
    EXPECT_TRUE(sortedByCreation->dtaArray().isEmpty());
    EXPECT_FALSE(made->containsAttr(QStringLiteral("creationDate"))) << "preparing changes nothing on the item";
    EXPECT_FALSE(made->creationDate().isValid());
}

TEST_F(MivLocalFileDataLazyLoadTest, AppliedValuesAreMarkedAndNotAskedForAgain)
{
    const auto made = file();
    const auto data = prepare(*made, QString(), {});
    // Applying the data is the step that changes the item: it stores the values, sets the marks
    // and makes loaded() true.
    made->updateLazyLoadedData(data);
    EXPECT_TRUE(made->loaded());
    EXPECT_EQ(made->creationDate(), made->resolveCreationDate());
    EXPECT_EQ(made->lastAccessDate(), made->resolveLastAccessDate());
    // processDates keeps the same date under another key, stateChgTime.
    EXPECT_EQ(made->stateChangeDate(), made->processDates().value(QStringLiteral("stateChgTime")).toDateTime());
    EXPECT_EQ(made->owner(), data->statArray().value(QStringLiteral("user")).toString());
    EXPECT_EQ(made->posix(), data->statArray().value(QStringLiteral("posix")).toLongLong());
    for (const char* mark : {"addedDate", "creationDate", "lastAccessDate", "utiType"})
        EXPECT_TRUE(made->containsAttr(QString::fromLatin1(mark))) << mark;

    // An empty date that was read is marked like any other: the next
    // preparation does not ask for it, until the mark goes.
    const auto again = prepare(*made, QString(), {});
    EXPECT_FALSE(again->dta().has_value());
    EXPECT_FALSE(again->crdta().has_value());
    EXPECT_TRUE(again->typeArray().isEmpty());
    made->removeAttr(QStringLiteral("creationDate"));
    EXPECT_TRUE(prepare(*made, QString(), {})->crdta().has_value());

    // Fields without a value leave the item as it is.
    const QDateTime kept = made->lastAccessDate();
    made->lazyLoadData(std::make_shared<LocalLazyLoadData>());
    // A null pointer is accepted too and changes nothing.
    made->lazyLoadData(nullptr);
    EXPECT_EQ(made->lastAccessDate(), kept);

    // A status without a user or group stores empty texts.
    auto partial = std::make_shared<LocalLazyLoadData>();
    // Octal 0100600 is a regular file (0100000) that its owner may read and write (0600). The map
    // holds no other key.
    partial->setStatArray({{QStringLiteral("posix"), qint64(0100600)}});
    made->lazyLoadData(partial);
    EXPECT_EQ(made->posix(), qint64(0100600));
}

TEST_F(MivLocalFileDataLazyLoadTest, TheInspectorAlwaysGetsFreshDates)
{
    const auto made = file();
    const QDateTime stale = QDateTime::fromSecsSinceEpoch(1000, Qt::UTC);
    // The item gets old dates first, so the request has to replace values that are present and not
    // just fill empty ones.
    made->updateLastAccessDate(stale);
    made->updateCreationDate(stale);
    made->requestDataForFileInfo();
    EXPECT_NE(made->lastAccessDate(), stale);
    EXPECT_TRUE(made->lastAccessDate().isValid());
    EXPECT_NE(made->creationDate(), stale);
    EXPECT_TRUE(made->containsAttr(QStringLiteral("addedDate")));

    const auto noURL = std::make_shared<MivLocalFileData>(QUrl());
    noURL->updateCreationDate(stale);
    EXPECT_FALSE(noURL->creationDate().isValid()) << "an item without a URL stores nothing";
    EXPECT_FALSE(noURL->containsAttr(QStringLiteral("creationDate")));
}

TEST_F(MivLocalFileDataLazyLoadTest, AListingLoadsTheSortAttributeOfEveryChild)
{
    const QString folder = path(QStringLiteral("sorted"));
    makeFolder(folder);
    // 60 children lie above the parallel threshold of 50 named in the listing tests, so the
    // attribute must also be loaded when batches are made in parallel.
    for (int i = 0; i < 60; ++i)
        write(folder + QStringLiteral("/f%1.txt").arg(i), "x");
    MivListFilesParams params(by(QStringLiteral("type")), true);
    QList<MivFileDataPtr> items;
    ASSERT_TRUE(item(folder)->listElementsToArray(items, params, {}, nullptr));
    ASSERT_EQ(items.size(), 60);
    for (const MivFileDataPtr& child : items) {
        // The marks are asked of the local class, so each child has to be one before it can be
        // checked.
        const auto* local = dynamic_cast<const MivLocalFileData*>(child.get());
        ASSERT_TRUE(local);
        EXPECT_TRUE(local->containsAttr(QStringLiteral("utiType")));
        EXPECT_FALSE(local->containsAttr(QStringLiteral("creationDate"))) << "only the sorted attribute";
    }
}

} // namespace
