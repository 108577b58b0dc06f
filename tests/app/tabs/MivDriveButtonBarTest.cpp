/*
 * Tests the bar of drive buttons against a recorded machine whose mount table lies in a file that
 * the tests can rewrite. Each segment stands for a place with a key: a path, or one of the words
 * BONJOUR and NETWORK. The tests follow such keys to segments, menus and selection, then change
 * the mount table and wait for the bar to catch up through the event loop. Expected positions are
 * looked up by key, because segment numbers shift as volumes come and go.
 */
#include "app/tabs/MivDriveButtonBar.h"

#include "FileData/Local/SystemFixture.h"
#include "TabsTestSupport.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/NetFileData/MivServiceData.h"
#include "platform/PathString.h"

#include "FileData/Local/MivDiskManager.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivFileUtils.h"
#include "FileData/ScopedEnv.h"
#include "platform/NotificationBus.h"
#include "support/WaitUntil.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

#include <gtest/gtest.h>

namespace {

// Gives each test a fresh bar over the recorded system. The environment is declared before the
// bar, so it is in place when the bar is built and is still there when the bar is destroyed.
class DriveBarTest : public ::testing::Test
{
protected:
    void SetUp() override { m_bar.reload(); }

    QStringList keys() const
    {
        QStringList result;
        for (const MivFileDataPtr& item : m_bar.buttonsData())
            result.append(item->pathKey());
        return result;
    }
    // Gives -1 for a key without a segment, the same value that the bar's own lookups use for no
    // match, so the two can be compared directly.
    int segmentOf(const QString& key) const { return static_cast<int>(keys().indexOf(key)); }

    tabstest::TabsEnvironment m_environment;
    MivDriveButtonBar m_bar;
};

TEST_F(DriveBarTest, SegmentsAreHomeThenDrivesThenDnsSdAndNetwork)
{
    const QStringList all = keys();
    // Home, "/", BONJOUR and NETWORK make four. The fatal check also keeps the indexes counted
    // from the end valid.
    ASSERT_GE(all.size(), 4) << all.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(all.first(), plat::PathString::homeDirectory());
    EXPECT_EQ(all.at(1), QStringLiteral("/"));
    EXPECT_EQ(all.at(all.size() - 2), QStringLiteral("BONJOUR"));
    // Saved tabs name the service-browsing root "BONJOUR"; the bar shows it
    // in this system's words.
    const MivFileDataPtr services = m_bar.fileDataContextAtIndex(static_cast<int>(all.size()) - 2);
    ASSERT_TRUE(services);
    EXPECT_EQ(services->name(), QStringLiteral("LOCAL NETWORK"));
    EXPECT_EQ(all.last(), QStringLiteral("NETWORK"));
    // Not every mounted path becomes a segment: /home gets one, while /proc is left out.
    EXPECT_TRUE(all.contains(QStringLiteral("/home")));
    EXPECT_FALSE(all.contains(QStringLiteral("/proc")));
    EXPECT_EQ(m_bar.segmentCount(), all.size());
    EXPECT_EQ(m_bar.fileDataContextAtIndex(-1), nullptr);
    // The index one past the end gives null just as -1 does, so a failed lookup can be passed on
    // without a check.
    EXPECT_EQ(m_bar.fileDataContextAtIndex(static_cast<int>(all.size())), nullptr);
}

TEST_F(DriveBarTest, LocationKeysLandOnTheirSegment)
{
    const QString home = plat::PathString::homeDirectory();
    const QString stick = QStringLiteral("/media/%1/KINGSTON").arg(systemtest::RecordedSystem::userName());
    // Without the stick, segmentOf would give -1 and the stick rows below would silently expect no
    // segment.
    ASSERT_GE(segmentOf(stick), 0) << keys().join(QLatin1Char(',')).toStdString();
    struct Case
    {
        QString key;
        QString segmentKey; // empty: no segment
    };
    // When several segments hold a path the deepest one wins: /home/ann/x lies under both "/" and
    // "/home" and lands on "/home". Known URL schemes go to NETWORK whatever the host, but an
    // unknown one such as gopher has no segment and does not fall back to "/". The bare words must
    // match in full, so NETWORKS finds nothing.
    const Case cases[] = {
        {home, home},
        {home + QStringLiteral("/Documents/a"), home},
        // Only at a path boundary: a sibling sharing the prefix is not inside.
        {home + QStringLiteral("2/Documents"), QStringLiteral("/")},
        {QStringLiteral("/home"), QStringLiteral("/home")},
        {QStringLiteral("/home/ann/x"), QStringLiteral("/home")},
        {QStringLiteral("/homework/x"), QStringLiteral("/")},
        {stick + QStringLiteral("/photos"), stick},
        {stick + QStringLiteral("2/photos"), QStringLiteral("/")},
        {QStringLiteral("/usr/share"), QStringLiteral("/")},
        {QStringLiteral("smb://nas.lan/Public/a"), QStringLiteral("NETWORK")},
        {QStringLiteral("samba://nas.lan/Public"), QStringLiteral("NETWORK")},
        {QStringLiteral("ftp://example.org/pub"), QStringLiteral("NETWORK")},
        {QStringLiteral("ssh://carol@example.org/"), QStringLiteral("NETWORK")},
        {QStringLiteral("https://example.org/dav"), QStringLiteral("NETWORK")},
        {QStringLiteral("unk://somewhere/x"), QStringLiteral("NETWORK")},
        {QStringLiteral("gopher://example.org/x"), QString()},
        {QStringLiteral("NETWORK"), QStringLiteral("NETWORK")},
        {QStringLiteral("BONJOUR"), QStringLiteral("BONJOUR")},
        {QStringLiteral("NETWORKS"), QString()},
        {QString(), QString()},
    };
    for (const Case& c : cases) {
        const int expected = c.segmentKey.isEmpty() ? -1 : segmentOf(c.segmentKey);
        EXPECT_EQ(m_bar.bestButtonForKey(c.key), expected) << c.key.toStdString();
        // The lookup by item must agree with the lookup by number, so a row without a segment has
        // to give null here and -1 above.
        const MivFileDataPtr drive = m_bar.driveContextForKey(c.key);
        EXPECT_EQ(drive ? drive->pathKey() : QString(), c.segmentKey) << c.key.toStdString();
    }
    // Unlike bestButtonForKey, this lookup is exact: a folder inside home lands on the home
    // segment there, but finds no button here.
    EXPECT_EQ(m_bar.buttonForKey(home + QStringLiteral("/Documents")), -1);
    EXPECT_EQ(m_bar.buttonForKey(QStringLiteral("/")), segmentOf(QStringLiteral("/")));
}

TEST(DriveBarKeys, SegmentKeyHoldsOnlyAtPathBoundary)
{
    EXPECT_TRUE(MivDriveButtonBar::keyHoldsKey(QStringLiteral("/home/ann"), QStringLiteral("/home/ann")));
    EXPECT_TRUE(MivDriveButtonBar::keyHoldsKey(QStringLiteral("/home/ann"), QStringLiteral("/home/ann/b")));
    EXPECT_FALSE(MivDriveButtonBar::keyHoldsKey(QStringLiteral("/home/ann"), QStringLiteral("/home/ann2")));
    // A holder that already ends in a slash, such as "/" or the share below, has its boundary
    // built in; asking for another slash after it would make "/" hold nothing but itself.
    EXPECT_TRUE(MivDriveButtonBar::keyHoldsKey(QStringLiteral("/"), QStringLiteral("/anything")));
    EXPECT_TRUE(MivDriveButtonBar::keyHoldsKey(QStringLiteral("smb://nas/share/"), QStringLiteral("smb://nas/share/x")));
    // An empty string is a prefix of everything, so it needs its own answer: it holds no key.
    EXPECT_FALSE(MivDriveButtonBar::keyHoldsKey(QString(), QStringLiteral("/x")));
    // The first argument is the holder. A folder does not hold its parent, so swapping the
    // arguments changes the result.
    EXPECT_FALSE(MivDriveButtonBar::keyHoldsKey(QStringLiteral("/home/ann/b"), QStringLiteral("/home/ann")));
}

TEST(ServiceTypes, SchemesOfNetworkServices)
{
    // Matching is exact and case-sensitive, so "SMB" gives an empty type although "smb" has one.
    // "unk" gives none either, even though the bar places its URLs under NETWORK, so an empty type
    // does not mean the scheme is unknown to the bar.
    const std::pair<const char*, const char*> table[] = {
        {"smb", "_smb._tcp"},   {"samba", "_smb._tcp"},   {"ssh", "_ssh._tcp"},
        {"ftp", "_ftp._tcp"},   {"ftps", "_ftps._tcp"},   {"afp", "_afpovertcp._tcp"},
        {"http", "_http._tcp"}, {"https", "_https._tcp"}, {"unk", ""},
        {"SMB", ""},            {"file", ""},             {"", ""},
    };
    for (const auto& [scheme, type] : table)
        EXPECT_EQ(MivServiceData::serviceTypeForScheme(QString::fromLatin1(scheme)), QString::fromLatin1(type)) << scheme;
}

TEST_F(DriveBarTest, SelectingByKeyReportsTheSegmentAndUnknownKeysKeepIt)
{
    QSignalSpy spy(&m_bar, &MivDriveButtonBar::selectedSegmentChanged);
    m_bar.selectSegmentWithContext(QStringLiteral("NETWORK"));
    EXPECT_EQ(m_bar.selectedSegment(), segmentOf(QStringLiteral("NETWORK")));
    // The path lies under "/", yet the selection does not move there: selecting goes by the exact
    // key, not by the best holder.
    m_bar.selectSegmentWithContext(QStringLiteral("/nowhere"));
    EXPECT_EQ(m_bar.selectedSegment(), segmentOf(QStringLiteral("NETWORK")));
    // Just one signal for two calls, so a key that is not found reports nothing.
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), segmentOf(QStringLiteral("NETWORK")));
}

// Separators become "-", so the expected lists pin down the grouping of a menu as well as its
// texts.
QStringList titlesOf(const QMenu* menu)
{
    QStringList titles;
    for (const QAction* action : menu->actions())
        titles.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    return titles;
}

// A segment's menu by the kind of place: the home folder and the start-up
// volume get the local group only, a removable volume "Unmount" first, the
// network places nothing.
TEST_F(DriveBarTest, SegmentMenusFollowTheKindOfPlace)
{
    const QString stick = QStringLiteral("/media/%1/KINGSTON").arg(systemtest::RecordedSystem::userName());
    const QStringList local{QStringLiteral("Show Info ..."), QStringLiteral("Reveal in File Manager ..."),
                            QStringLiteral("Copy Selected Paths to Clipboard"), QStringLiteral("Copy Selected Names to Clipboard")};
    struct Case
    {
        QString key;
        QStringList titles;
    };
    const Case cases[] = {
        {plat::PathString::homeDirectory(), local},
        {QStringLiteral("/"), local},
        {stick, QStringList{QStringLiteral("Unmount"), QStringLiteral("-")} + local},
        {QStringLiteral("NETWORK"), {}},
    };
    for (const Case& c : cases) {
        const int segment = segmentOf(c.key);
        // Fatal, because a missing segment would pass -1 on to the lookup and a null item to the
        // menu.
        ASSERT_GE(segment, 0) << c.key.toStdString();
        // The menu comes back as a plain pointer, and the test takes ownership so that each turn
        // of the loop frees its own.
        std::unique_ptr<QMenu> menu(m_bar.createContextMenuForData(m_bar.fileDataContextAtIndex(segment), segment));
        EXPECT_EQ(titlesOf(menu.get()), c.titles) << c.key.toStdString();
        if (!c.titles.isEmpty() && c.titles.first() == QStringLiteral("Unmount")) {
            // The action carries its volume as a file URL, which has to lead back to the same
            // mount path that served as the key.
            EXPECT_EQ(plat::Path::fromFileUrl(menu->actions().first()->data().toUrl()), stick);
        }
    }
}

TEST_F(DriveBarTest, DrivesMenuDataIsSortedByTitle)
{
    QObject owner;
    const QList<QAction*> entries = m_bar.drivesMenuData(&owner);
    ASSERT_EQ(entries.size(), m_bar.segmentCount());
    // Comparing neighbours is enough to prove the order. Equal titles are allowed, and case is
    // ignored, so "alpha" may come before "Beta".
    for (int i = 1; i < entries.size(); ++i)
        EXPECT_LE(QString::compare(entries.at(i - 1)->text(), entries.at(i)->text(), Qt::CaseInsensitive), 0);
    for (const QAction* entry : entries) {
        // The action's data holds the place itself, so an entry can be resolved without going
        // through its text or its position, which sorting has changed.
        const MivFileDataPtr item = entry->data().value<MivFileDataPtr>();
        ASSERT_TRUE(item);
        EXPECT_EQ(entry->text(), item->name());
    }
}

// The recorded machine's mount table changes: the disk manager notices on
// its refresh, the bar reads its places again, and a volume that went away
// is reported with its item.
class MountChangeTest : public DriveBarTest
{
protected:
    // Reads the whole table, lets the caller change the text, writes it back and tells the disk
    // manager to look. The file is closed before it is opened again, since an open QFile cannot be
    // reopened, and closed before refresh() so that the new text has left the buffer. The fatal
    // checks leave only this helper, not the test that called it.
    void rewriteTable(const std::function<QByteArray(QByteArray)>& change)
    {
        QFile table(m_environment.system.root() + QStringLiteral("/proc/self/mountinfo"));
        ASSERT_TRUE(table.open(QIODevice::ReadOnly));
        const QByteArray text = change(table.readAll());
        table.close();
        ASSERT_TRUE(table.open(QIODevice::WriteOnly | QIODevice::Truncate));
        table.write(text);
        table.close();
        MivFileUtils::diskManager()->refresh();
    }
    // Drops each line that contains the text. Splitting leaves an empty last piece after a final
    // newline and joining restores it, so a row can still be appended to the result.
    static QByteArray without(const QByteArray& text, const char* part)
    {
        QList<QByteArray> lines = text.split('\n');
        lines.removeIf([part](const QByteArray& line) { return line.contains(part); });
        return lines.join('\n');
    }
};

TEST_F(MountChangeTest, AddedAndRemovedVolumesChangeTheSegments)
{
    const QString user = systemtest::RecordedSystem::userName();
    const QString stick = QStringLiteral("/media/%1/KINGSTON").arg(user);
    const QString backup = QStringLiteral("/media/%1/BACKUP").arg(user);
    QList<MivFileDataPtr> removed;
    auto& center = plat::NotificationBus::defaultBus();
    // The handler writes into a local list through a reference, so the observer must be gone
    // before that list is; the last line of the test removes it.
    const auto observer = center.addObserver(QStringLiteral("DriveButtonRemoved"), &m_bar, [&removed](const plat::Notification& note) {
        removed.append(note.userInfo.value(QStringLiteral("context")).value<MivFileDataPtr>());
    });
    m_bar.selectSegmentWithContext(QStringLiteral("/"));
    QSignalSpy rebuilt(&m_bar, &MivDriveButtonBar::segmentsRebuilt);

    // The stick's second partition is mounted.
    rewriteTable([&](QByteArray text) {
        // The row is appended to text that must already end in a newline, or it would merge with
        // the last mount. It gives the second partition its own device number and mount point, so
        // it counts as a volume beside the stick and not as a replacement for it.
        return text + "62 27 8:18 / " + backup.toUtf8() + " rw,relatime shared:302 - ext4 /dev/sdb2 rw\n";
    });
    // The bar follows the refresh through the event loop, so the keys are read anew on each try
    // instead of once after the rewrite.
    ASSERT_TRUE(mivtest::waitUntil([&] { return segmentOf(backup) >= 0; })) << keys().join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(m_bar.segmentCount(), keys().size());
    EXPECT_TRUE(removed.isEmpty());

    // The first one is unmounted: it is reported, the other stays.
    const int rebuilds = static_cast<int>(rebuilt.count());
    rewriteTable([](QByteArray text) { return without(text, "KINGSTON"); });
    ASSERT_TRUE(mivtest::waitUntil([&] { return rebuilt.count() > rebuilds && segmentOf(stick) < 0; }));
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed.first()->pathKey(), stick);
    EXPECT_GE(segmentOf(backup), 0);
    // The selected place stays selected.
    EXPECT_EQ(m_bar.selectedSegment(), segmentOf(QStringLiteral("/")));
    center.removeObserver(observer);
}

// A window's sides are made in one go and read the volumes once between
// them; a bar made after that reads them again and sees what was mounted
// meanwhile.
TEST_F(MountChangeTest, BarsMadeTogetherShareOneReadingOfTheVolumes)
{
    const QString backup = QStringLiteral("/media/%1/BACKUP").arg(systemtest::RecordedSystem::userName());
    // The fixture's keys() reads only its own bar; this one works for the bars made inside the
    // test.
    const auto keysOf = [](const MivDriveButtonBar& bar) {
        QStringList result;
        for (const MivFileDataPtr& item : bar.buttonsData())
            result.append(item->pathKey());
        return result;
    };
    const auto mountBackup = [&](QByteArray text) {
        return text + "62 27 8:18 / " + backup.toUtf8() + " rw,relatime shared:302 - ext4 /dev/sdb2 rw\n";
    };
    {
        // Needs a name: an unnamed temporary would be destroyed at the end of its own statement,
        // and the two bars would not share anything.
        const MivDriveButtonBar::SharedVolumeReading oneReading;
        MivDriveButtonBar left;
        rewriteTable(mountBackup);
        // Built after the table was rewritten and the disk manager refreshed, yet it must show
        // what the left bar read before that. Only when the block ends does the shared reading end
        // with it, so the later bar finds the backup volume.
        MivDriveButtonBar right;
        EXPECT_EQ(keysOf(right), keysOf(left));
        EXPECT_FALSE(keysOf(right).contains(backup));
    }
    MivDriveButtonBar later;
    const QStringList laterKeys = keysOf(later);
    EXPECT_TRUE(laterKeys.contains(backup)) << laterKeys.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(laterKeys.contains(QStringLiteral("/")));
}

// Stand-ins for the unmount tools that refuse: the failure reaches the user.
TEST_F(DriveBarTest, AFailedUnmountShowsItsError)
{
    QTemporaryDir tools;
    ASSERT_TRUE(tools.isValid());
    // Both tools are replaced, so whichever one is called, the unmount fails and the real stick of
    // the host is never touched.
    for (const char* tool : {"udisksctl", "umount"}) {
        QFile file(tools.filePath(QString::fromLatin1(tool)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\necho 'Error: target is busy'\nexit 1\n");
        // Without the execute bit the search through PATH would pass the script over and go on to
        // the real tool. The file object closes at the end of each turn, so the script is complete
        // on disk before anything runs it.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    mivtest::ScopedEnv path("PATH", (tools.path() + QStringLiteral(":") + qEnvironmentVariable("PATH")).toUtf8());
    // The handler holds its own share of the list, so the list outlives this function if the
    // handler does.
    std::shared_ptr<std::vector<plat::Error>> shown = std::make_shared<std::vector<plat::Error>>();
    MivErrorPresenter::setPresentationHandler([shown](const plat::Error& error) { shown->push_back(error); });

    const QString stick = QStringLiteral("/media/%1/KINGSTON").arg(systemtest::RecordedSystem::userName());
    const int segment = segmentOf(stick);
    ASSERT_GE(segment, 0);
    std::unique_ptr<QMenu> menu(m_bar.createContextMenuForData(m_bar.fileDataContextAtIndex(segment), segment));
    ASSERT_FALSE(menu->isEmpty());
    // Unmount is the first action of a removable volume's menu. The error arrives later, through
    // the event loop, hence the wait that follows.
    menu->actions().first()->trigger();
    ASSERT_TRUE(mivtest::waitUntil([&] { return !shown->empty(); }));
    EXPECT_EQ(shown->front().domain(), QString::fromLatin1(MivFileOperationErrorDomain));
    EXPECT_TRUE(shown->front().localizedDescription().startsWith(QStringLiteral("Failed to unmount")))
        << shown->front().localizedDescription().toStdString();
    // A refused unmount must leave the volume's segment in place.
    EXPECT_GE(segmentOf(stick), 0);
    // The handler is set for the whole program, not for this bar, so it is cleared to keep later
    // tests from reporting into this list.
    MivErrorPresenter::setPresentationHandler({});
}

} // namespace
