/*
 * Checks what the columns handler tells the panel when columns are hidden, shown, moved, resized
 * or sorted through the header. The fixture writes the notifications for the panel's container
 * into the same log as the panel's own calls, so one list of strings fixes both what happens and
 * in which order. Tests clear the log between steps, and set the panel's flags to see which calls
 * drop out.
 */
#include "FilesTableTestSupport.h"

#include "FileData/MivSimpleFileData.h"
#include "app/files-table/MivFilesTableColumnsHandler.h"
#include "app/files-table/MivFilesTableHeaderView.h"
#include "platform/NotificationBus.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

using namespace tabletest;

namespace {

// An item that records which sort keys it was asked to refresh for, and
// answers that each needs the listing again.
class SortProbe : public MivSimpleFileData
{
public:
    explicit SortProbe(const QString& name) { setName(name); }
    bool refreshForSortCriterion(const std::optional<plat::SortCriterion>& d) override
    {
        // A request without a criterion is kept as an empty string, so it still counts as asked.
        asked << (d ? d->key : QString());
        return true;
    }
    QStringList asked;
};

class FilesTableColumnsHandlerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MivContext::resetForTesting();
        view.setDataController(&model);
        // Every notification for the container goes to the panel's log,
        // so the order against the panel's own calls shows.
        for (const QString& name :
             {MivFilesTableColumnsHandler::kColumnMovedNotification, MivFilesTableColumnsHandler::kColumnResizedNotification,
              MivFilesTableColumnsHandler::kColumnHiddenNotification, MivFilesTableColumnsHandler::kSortChangedNotification})
            tokens.push_back(plat::NotificationBus::defaultBus().observe(
                name, &panel.container, [this](const plat::Notification& n) { panel.log << n.name; }));
    }
    void TearDown() override { MivContext::resetForTesting(); }

    QList<QAction*> menuItems(QMenu& menu) { return menu.actions(); }
    // Menu items carry the column's identifier as their data, so they are found without relying on
    // titles. Gives null when the menu has no such column.
    QAction* itemFor(QMenu& menu, const QString& id)
    {
        for (QAction* item : menu.actions())
            if (item->data().toString() == id)
                return item;
        return nullptr;
    }

    MivFilesTableDataController model;
    MivFilesTableView view;
    RecordingPanel panel;
    // Built from pointers to the view and the panel, so it has to be declared after both.
    MivFilesTableColumnsHandler handler{&view, &panel};
    // Destroyed before the panel, whose log the observers write to.
    std::vector<plat::NotificationToken> tokens;
};

TEST_F(FilesTableColumnsHandlerTest, TheMenuListsColumnsInOrderWithoutUnderscoreTitles)
{
    // The underscore comes after two spaces, so the title has to count as an underscore title in
    // spite of the white space around it.
    view.setColumnTitle(QStringLiteral("kol_kind"), QStringLiteral("  _Kind\n"));
    // moveSection() takes visual positions while columnForIdentifier() gives the logical column,
    // hence the conversion. The moved column has to come first in the menu, which shows that the
    // menu follows the order on screen.
    view.filesHeader()->moveSection(view.filesHeader()->visualIndex(view.columnForIdentifier("kol_size")), 0);
    // The caller owns the menu.
    std::unique_ptr<QMenu> menu(view.filesHeader()->menuForEvent(nullptr));
    QStringList ids;
    for (QAction* item : menu->actions()) {
        ids << item->data().toString();
        EXPECT_EQ(item->isChecked(), !view.isColumnHidden(view.columnForIdentifier(item->data().toString())));
    }
    EXPECT_FALSE(ids.contains(QStringLiteral("kol_kind")));
    EXPECT_EQ(ids.size(), 11);
    EXPECT_EQ(ids.first(), QStringLiteral("kol_size"));
    EXPECT_TRUE(menu->title().isEmpty());
}

TEST_F(FilesTableColumnsHandlerTest, HidingPostsWithoutReloadingAndShowingReloadsFirst)
{
    std::unique_ptr<QMenu> menu(view.filesHeader()->menuForEvent(nullptr));
    // The date column is visible at first, so this hides it: the panel is not reloaded.
    itemFor(*menu, QStringLiteral("kol_date"))->trigger();
    EXPECT_TRUE(view.isColumnHidden(view.columnForIdentifier("kol_date")));
    EXPECT_EQ(panel.log, QStringList({"resolveHidden", "FilesTableColumnHidden"}));

    panel.log.clear();
    // The owner column is hidden at first, so this shows it, and the reload has to come before the
    // notification. The notification has the same name for both directions.
    itemFor(*menu, QStringLiteral("kol_owner"))->trigger();
    EXPECT_FALSE(view.isColumnHidden(view.columnForIdentifier("kol_owner")));
    EXPECT_EQ(panel.log, QStringList({"resolveHidden", "reloadPanel", "FilesTableColumnHidden"}));

    panel.log.clear();
    // The extension column also makes the panel update its column bindings, before anything else.
    itemFor(*menu, QStringLiteral("kol_ext"))->trigger();
    EXPECT_EQ(panel.log, QStringList({"updateColumnBindings", "resolveHidden", "FilesTableColumnHidden"}));

    // Without a tab container the column still flips, and nothing is posted.
    panel.log.clear();
    // tabContainer() now gives null. The owner column was shown above, so the same menu item hides
    // it again.
    panel.hasContainer = false;
    itemFor(*menu, QStringLiteral("kol_owner"))->trigger();
    EXPECT_TRUE(view.isColumnHidden(view.columnForIdentifier("kol_owner")));
    EXPECT_EQ(panel.log, QStringList({"resolveHidden"}));
}

TEST_F(FilesTableColumnsHandlerTest, ColumnChangesPostNothingWhileSynchronizing)
{
    panel.synchronizing = true;
    view.applyConfiguration(view.columnConfiguration(), &model);
    // The widths here and below differ from each other on purpose: Qt's header reports a resize
    // only when the size changes, so repeating 222 would log nothing.
    view.filesHeader()->resizeSection(0, 222);
    view.filesHeader()->moveSection(0, 2);
    EXPECT_TRUE(panel.log.isEmpty()) << panel.log.join(",").toStdString();

    panel.synchronizing = false;
    view.filesHeader()->resizeSection(0, 223);
    view.filesHeader()->moveSection(2, 0);
    // The same two kinds of change as above, now logged in the order they were made.
    EXPECT_EQ(panel.log, QStringList({"FilesTableColumnResized", "FilesTableColumnMoved"}));
}

TEST_F(FilesTableColumnsHandlerTest, ANewDirectionNeverReloadsANewKeyMay)
{
    auto up = std::make_shared<SortProbe>(QStringLiteral(".."));
    auto first = std::make_shared<SortProbe>(QStringLiteral("a"));
    auto second = std::make_shared<SortProbe>(QStringLiteral("b"));
    showItems(model, {up, first, second});
    view.show();
    // Holds the item for the whole test, as probe is a plain pointer into it. The cast is valid
    // because every item in the model is a SortProbe.
    const MivFileDataPtr rowOne = model.dataObjectAtIndex(1);
    auto* probe = static_cast<SortProbe*>(rowOne.get());
    const auto clickHeader = [&](const QString& id) {
        const int column = view.columnForIdentifier(id);
        QHeaderView* header = view.filesHeader();
        // The click lands 10 pixels inside the section, away from the edge where the header would
        // start a resize. The view has to be shown first, so that the sections have their
        // positions.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + 10, header->height() / 2));
    };

    panel.log.clear();
    clickHeader(QStringLiteral("kol_size"));
    EXPECT_EQ(view.sortData()->key, QStringLiteral("size"));
    // A new key makes the model ask the item, and its answer of true is what leads to refreshPanel
    // below.
    EXPECT_EQ(probe->asked, QStringList({"size"}));
    EXPECT_EQ(panel.log,
              QStringList({"sortCriterionUpdated:size", "refreshPanel", "FilesTableSortChangedNotification"}));

    // The same column again: only the direction flips.
    panel.log.clear();
    probe->asked.clear();
    // Remembered instead of assumed, so the test does not depend on the direction a first click
    // gives.
    const bool wasAscending = view.sortData()->ascending;
    clickHeader(QStringLiteral("kol_size"));
    EXPECT_EQ(view.sortData()->ascending, !wasAscending);
    // With the key unchanged the item is not asked, so there is no refresh either.
    EXPECT_TRUE(probe->asked.isEmpty());
    EXPECT_EQ(panel.log, QStringList({"sortCriterionUpdated:size", "FilesTableSortChangedNotification"}));

    // An inactive panel does not move the menu's marks; a synchronizing one posts nothing.
    panel.log.clear();
    panel.active = false;
    panel.synchronizing = true;
    clickHeader(QStringLiteral("kol_date"));
    // A new key still refreshes: being inactive drops sortCriterionUpdated, and synchronizing
    // drops the notification.
    EXPECT_EQ(panel.log, QStringList({"refreshPanel"}));
}

} // namespace
