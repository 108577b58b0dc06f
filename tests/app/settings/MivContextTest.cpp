/*
 * Tests the settings context: its defaults, the notification each setter posts, a few small
 * operations, the shared instance and the copying of favourites to both sides. Tests of one object
 * build it with create(). Tests of the shared one go through context(), which makes it on first
 * use, and load(), which puts another in its place. Recorder listens to a single sender, and a
 * test empties it straight after a call to see what that call posted.
 */
#include "SettingsTestSupport.h"

#include "app/plugins/MivSvnDataManager.h"
#include "platform/NotificationBus.h"

#include <QStringList>

#include <thread>
#include <vector>

namespace {

using mivtest::SettingsTest;

class MivContextTest : public SettingsTest
{
};

// Counts the notifications the context posts, by name.
class Recorder
{
public:
    // The null name puts no limit on which notifications arrive; only the sender filters them. The
    // callback keeps this pointer, so a recorder has to stay where it was built.
    explicit Recorder(const void* sender)
        : m_token(plat::NotificationBus::defaultBus().observe(
            QString(), sender, [this](const plat::Notification& n) { m_names.append(n.name); }))
    {
    }
    // Hands over the names and leaves the list empty, so each call returns only what was posted
    // since the previous one.
    QStringList take() { return std::exchange(m_names, {}); }

private:
    // Declared before the token, so the list exists before observing starts and is destroyed after
    // the token.
    QStringList m_names;
    plat::NotificationToken m_token;
};

TEST_F(MivContextTest, ANewContextHasTheDefaults)
{
    const auto c = MivContext::create();
    EXPECT_EQ(c->dualMode(), 3);
    EXPECT_TRUE(c->dualVertical());
    EXPECT_FALSE(c->sideBarVisible());
    EXPECT_EQ(c->dividerThickness(), 1);
    EXPECT_EQ(c->sidebarIconsSize(), QVariant(qint64(1)));
    EXPECT_EQ(c->maxHistoryEntries(), 20);
    EXPECT_EQ(c->tabStyle(), QStringLiteral("FinderLike"));
    EXPECT_EQ(c->tabConstantSize(), 200);
    EXPECT_EQ(c->openTabPlacementOption(), 1);
    EXPECT_EQ(c->fontSize(), QVariant(qint64(12)));
    // Only checked for being non-empty, so the test does not depend on which font is picked.
    EXPECT_FALSE(c->fontName().isEmpty());
    EXPECT_FALSE(c->editorFontName().isEmpty());
    EXPECT_EQ(c->dateFormat(), QStringLiteral("dd/MM/yy HH:mm:ss"));
    EXPECT_EQ(c->sizeDisplayFormat(), 4);
    EXPECT_EQ(c->fileSizeCalculationFormat(), 1024);
    EXPECT_EQ(c->lastFilterOperation(), 2001);
    EXPECT_EQ(c->maxSimultaneousTransfers(), 2);
    EXPECT_EQ(c->newFileEncoding(), 4u);
    EXPECT_TRUE(c->showLabelAsCircle());
    EXPECT_TRUE(c->dirCountInFooter());
    EXPECT_TRUE(c->doCopyPermissions());
    EXPECT_TRUE(c->enableGIT());
    EXPECT_FALSE(c->enableSVN());
    EXPECT_FALSE(c->textWrap());
    EXPECT_FALSE(c->lineNoView());
    EXPECT_EQ(c->compressorOption(), QStringLiteral(""));
    // QString treats null and empty as equal, so the line above would pass for a null string too;
    // this one tells them apart.
    EXPECT_FALSE(c->compressorOption().isNull());
    // The first client plug-in found (the build tree's, here), else none.
    EXPECT_EQ(c->svnVersion(), MivSvnDataManager::availablePlugins().value(0));
    EXPECT_FALSE(c->extEditors().isValid());
    // A new context is as a migrated one, so its first save keeps the
    // user's choices from being migrated away at the next start.
    EXPECT_EQ(c->dict(), (QVariantMap{{QStringLiteral("migrated_1.13.4"), QStringLiteral("YES")}}));
    ASSERT_TRUE(c->left());
    ASSERT_TRUE(c->right());
    // Compares pointers: the two sides must be separate objects, not one entry shared by both.
    EXPECT_NE(c->left(), c->right());
    EXPECT_FALSE(c->lightColors()) << "schemes are made by initContext";
    c->initContext();
    ASSERT_TRUE(c->lightColors());
    EXPECT_EQ(c->lightColors()->value(QStringLiteral("colorArray")).toList().size(), 13);
    EXPECT_EQ(c->darkColors()->value(QStringLiteral("colorArray")).toList().size(), 13);
}

// Runs each setter on one context and compares the posted names. Where the defaults test gives a
// default, the value set here differs from it: font size 13 against 12, divider 2 against 1,
// history 5 against 20.
TEST_F(MivContextTest, SettersPostTheirNotificationsOnly)
{
    const auto c = MivContext::create();
    Recorder recorder(c.get());
    struct Case
    {
        std::function<void()> set;
        // Null means that the setter must post nothing at all.
        const char* posted;
    };
    const Case cases[] = {
        {[&] { c->setFontSize(QVariant(13)); }, "FontPreferencesChangeNotification"},
        {[&] { c->setDateFormat(QStringLiteral("yyyy")); }, "FontPreferencesChangeNotification"},
        {[&] { c->setTableRowHeightMargin(2); }, "FontPreferencesChangeNotification"},
        {[&] { c->setAlternate(true); }, "FileTablePreferencesChangeNotification"},
        {[&] { c->setCaseSensitiveNameSorting(true); }, "FileTablePreferencesChangeNotification"},
        {[&] { c->setTreatPackagesAsFolders(true); }, "FileTablePreferencesChangeNotification"},
        {[&] { c->setShowParentDir(false); }, "FileTableRefreshPreferencesChangeNotification"},
        {[&] { c->setIconPreview(true); }, "FileTableRefreshPreferencesChangeNotification"},
        {[&] { c->setShowLabelAsCircle(false); }, "FileTableRefreshPreferencesChangeNotification"},
        {[&] { c->setDualVertical(false); }, "PanelStructureChangedNotification"},
        {[&] { c->setDividerThickness(2); }, "PanelStructureChangedNotification"},
        {[&] { c->setSidebarIconsSize(QVariant(2)); }, "SidebarPreferencesChangeNotification"},
        {[&] { c->setTabStyle(QStringLiteral("Card")); }, "TabsPreferencesChangeNotification"},
        {[&] { c->setTabVariableSize(true); }, "TabsPreferencesChangeNotification"},
        {[&] { c->setMaxHistoryEntries(5); }, nullptr},
        {[&] { c->setConfirmCopy(false); }, nullptr},
        {[&] { c->setDualMode(1); }, nullptr},
        {[&] { c->setOpenTabPlacementOption(2); }, nullptr},
        {[&] { c->setHideTitlebar(true); }, nullptr},
    };
    for (const Case& test : cases) {
        test.set();
        // Read right after the setter, so the notification has to be delivered before the setter
        // returns. Emptying the recorder also keeps one case's post out of the next.
        const QStringList posted = recorder.take();
        // The whole list is compared, so a second post of the right name fails just as a wrong
        // name does.
        if (test.posted)
            EXPECT_EQ(posted, QStringList{QString::fromLatin1(test.posted)});
        else
            EXPECT_TRUE(posted.isEmpty()) << posted.join(u',').toStdString();
    }
}

TEST_F(MivContextTest, SmallOperations)
{
    const auto c = MivContext::create();
    Recorder recorder(c.get());
    // The toggle takes 3 to 0 and 0 to 1. A mode it does not know, such as 9, also goes to 0.
    c->setDualMode(3);
    c->toggleDualMode();
    EXPECT_EQ(c->dualMode(), 0);
    c->toggleDualMode();
    EXPECT_EQ(c->dualMode(), 1);
    c->setDualMode(9);
    c->toggleDualMode();
    EXPECT_EQ(c->dualMode(), 0);
    // Three toggles post once each; the two setDualMode calls add nothing, as the setter test
    // expects.
    EXPECT_EQ(recorder.take().size(), 3);

    // Stored size against control size: 0 gives 2, 1 gives 1 and 2 gives 0. Everything else falls
    // back to 1: an unset value, the out-of-range 7, and the string "2", which is not read as a
    // number.
    const std::pair<QVariant, int> sizes[] = {{QVariant(), 1}, {0, 2}, {1, 1}, {2, 0}, {7, 1}, {QStringLiteral("2"), 1}};
    for (const auto& [size, control] : sizes) {
        c->setSidebarIconsSize(size);
        EXPECT_EQ(c->sidebarControlSize(), control) << size.toString().toStdString();
    }

    auto sort = c->caseSensitiveNameSortCriterionForColumn(QStringLiteral("name"));
    EXPECT_EQ(sort.key, QStringLiteral("name"));
    EXPECT_TRUE(sort.ascending);
    // With case-insensitive sorting, digits compare as a number: 10 is more than 9, so a10 comes
    // after a9. After the switch below they compare character by character, and '1' before '9'
    // puts a10 first.
    EXPECT_GT(sort.compare(QStringLiteral("a10"), QStringLiteral("a9")), 0);
    c->setCaseSensitiveNameSorting(true);
    sort = c->caseSensitiveNameSortCriterionForColumn(QStringLiteral("name"));
    EXPECT_LT(sort.compare(QStringLiteral("a10"), QStringLiteral("a9")), 0);

    const QVariantMap store = c->dict();
    // An invalid value or an empty key is ignored, so the store stays equal to the snapshot taken
    // before.
    c->setDictObject(QVariant(), QStringLiteral("k"));
    c->setDictObject(1, QString());
    EXPECT_EQ(c->dict(), store);
    c->setDictObject(1, QStringLiteral("k"));
    EXPECT_EQ(c->dict().value(QStringLiteral("k")), QVariant(1));

    c->setTableRowHeightMargin(3);
    // updateCellMargin is static and takes its margin from the shared context, so this context has
    // to be loaded first. A margin of 3 moves the top from 2 to 5 and cuts the height from 40 to
    // 34, 3 at each end; x and width stay.
    MivContext::load(c);
    EXPECT_EQ(MivContext::updateCellMargin(QRectF(1, 2, 30, 40)), QRectF(1, 5, 30, 34));
}

TEST_F(MivContextTest, TheSharedInstanceIsMadeOnceAndReplacedByLoad)
{
    const auto first = MivContext::context();
    // Shared pointers compare by address, so this proves the same object came back, not an equal
    // one.
    EXPECT_EQ(MivContext::context(), first);
    EXPECT_TRUE(first->lightColors()) << "initContext ran";
    EXPECT_EQ(MivFileDataHelpers::fileDataPropertiesProvider(), first);

    const auto decoded = MivContext::create();
    // Loading also hands the new context to the file layer, both as properties provider and as GUI
    // handler; otherwise that layer would go on using the replaced one.
    MivContext::load(decoded);
    EXPECT_EQ(MivContext::context(), decoded);
    EXPECT_EQ(MivFileDataHelpers::fileDataPropertiesProvider(), decoded);
    EXPECT_EQ(MivFileDataHelpers::fileDataGuiHandler(), decoded);

    // The file layer reads the same settings through its interface.
    decoded->setDateFormat(QStringLiteral("yyyy"));
    decoded->setFoldersFirst(false);
    decoded->setFileSizeCalculationFormat(1000);
    const auto provider = MivFileDataHelpers::fileDataPropertiesProvider();
    EXPECT_EQ(provider->dateFormat(), QStringLiteral("yyyy"));
    EXPECT_FALSE(provider->foldersFirst());
    EXPECT_EQ(provider->fileSizeCalculationFormat(), 1000);
    // Writing works in the other direction too: a value stored through the interface ends up in
    // the context's own dictionary.
    provider->setDictObject(QStringLiteral("v"), QStringLiteral("k"));
    EXPECT_EQ(decoded->dict().value(QStringLiteral("k")), QVariant(QStringLiteral("v")));
}

TEST_F(MivContextTest, CommonFavouritesGiveEachSideItsOwnCopy)
{
    const auto c = MivContext::create();
    MivFavsEntryData fav;
    fav.setUrl(QUrl(QStringLiteral("file:///tmp")));
    fav.setLabel(QStringLiteral("tmp"));
    MivContextEntry source;
    source.favs().append(fav);

    // With common favourites off, the update must leave both sides as they were, though the source
    // holds one.
    c->setCommonFavs(false);
    c->updateFavsFromEntry(source);
    EXPECT_TRUE(c->left()->favs().isEmpty());

    c->setCommonFavs(true);
    c->updateFavsFromEntry(source);
    ASSERT_EQ(c->left()->favs().size(), 1);
    EXPECT_EQ(c->left()->favs(), c->right()->favs());
    // favs() gives access to the side's own list. Appending to the left makes it two long while
    // the right stays at one, which would fail if both shared a list.
    c->left()->favs().append(fav);
    EXPECT_EQ(c->right()->favs().size(), 1);
}

} // namespace

namespace {

TEST_F(MivContextTest, FirstCallersFromManyThreadsShareOneInstance)
{
    // Sized before any thread starts, so no slot moves and each thread writes only its own; no
    // lock is needed. The index is captured by value because the loop goes on changing it.
    std::vector<std::shared_ptr<MivContext>> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = MivContext::context(); });
    // All threads must be joined before the slots are read below.
    for (auto& thread : threads)
        thread.join();
    for (const auto& context : seen)
        EXPECT_EQ(context, MivContext::context());
}

} // namespace
