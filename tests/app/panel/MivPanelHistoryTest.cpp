#include "app/panel/PanelTestSupport.h"

#include "FileData/IMivUrlFile.h"
#include "FileData/MivFileUtils.h"
#include "FileData/MivRemoteFileData.h"
#include "app/files-table/MivSmallMenuItem.h"
#include "app/filetools/MivFavsReorderController.h"
#include "app/filetools/MivFavsReorderModel.h"
#include "app/panel/IMivFilesTabContainer.h"
#include "app/panel/MivFilesTableControlKeys.h"
#include "app/settings/IMivContextEntryController.h"
#include "platform/ArchivedObject.h"
#include "platform/Path.h"
#include "support/MemoryFileData.h"
#include "support/widgets/PresetAlertResponder.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTableView>
#include <QTest>

using namespace mivtest;

namespace {

QUrl fileUrl(const QString& path)
{
    return QUrl::fromEncoded(plat::Path::toFileUrl(path).toLatin1());
}

// A menu item as the test compares it: "-" for a separator, the shown text
// otherwise, "(grey)" after a disabled item.
QStringList menuRows(const QMenu& menu)
{
    QStringList rows;
    for (const QAction* action : menu.actions()) {
        if (action->isSeparator())
            rows << QStringLiteral("-");
        else
            rows << action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (grey)"));
    }
    return rows;
}

QAction* menuItem(const QMenu& menu, const QString& text)
{
    for (QAction* action : menu.actions())
        if (action->text().trimmed() == text)
            return action;
    return nullptr;
}

// Stands in for a side's container: records the saved locations a panel
// asks it to show.
class LocationRecorder final : public IMivContextEntryController, public IMivFilesTabContainer
{
public:
    bool handleLockedTab(MivFilesViewController*, const MivFileDataPtr&) override { return false; }
    void changeFilesPanel(MivFilesViewController* panel, const MivFileDataPtr& data, const MivSelectTarget& selection,
                          const std::optional<QVariantMap>& dataContext) override
    {
        if (dataContext)
            locations.append(*dataContext);
        else
            panel->populateTableData(data, selection);
    }
    void hideSearchPanel() override {}

    QList<QVariantMap> locations;
};

class MivPanelHistoryTest : public PanelTest
{
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        for (const char* name : {"A", "B", "C", "D"})
            makeFolder(QString::fromLatin1(name));
    }

    // A new panel on a new side state, as each sequence starts from nothing.
    void freshPanel()
    {
        m_recorder.reset();
        m_panel.reset();
        m_entry = std::make_shared<MivContextEntry>();
        m_entry->setLoaded(true);
        m_panel = MivFilesViewController::create();
        m_panel->setEntry(m_entry);
        m_recorder = std::make_unique<NotificationRecorder>(m_panel.get());
    }

    // Runs a back, forward or history-list step; once it answers that a
    // folder is shown, waits until that listing has ended.
    bool navigate(const std::function<void(MivFilesViewController::NavigationHandler)>& step)
    {
        const int changes = m_recorder->count(ksFilesTableContextChanged);
        auto answer = std::make_shared<std::optional<bool>>();
        step([answer](bool shown) { *answer = shown; });
        EXPECT_TRUE(waitUntil([&] { return answer->has_value(); }));
        if (answer->value_or(false)) {
            EXPECT_TRUE(m_recorder->waitFor(ksFilesTableContextChanged, changes + 1));
            expectBalanced();
            flushMainThread();
        }
        return answer->value_or(false);
    }

    std::unique_ptr<QMenu> takeMenu(void (MivFilesViewController::*create)(MivFilesViewController::MenuHandler))
    {
        auto made = std::make_shared<QMenu*>(nullptr);
        (m_panel.get()->*create)([made](QMenu* menu) { *made = menu; });
        EXPECT_TRUE(waitUntil([&] { return *made != nullptr; }));
        return std::unique_ptr<QMenu>(*made);
    }
    std::unique_ptr<QMenu> favsMenu() { return takeMenu(&MivFilesViewController::createFavsMenu); }
    std::unique_ptr<QMenu> historyMenu() { return takeMenu(&MivFilesViewController::createHistoryMenu); }

    QStringList favLabels() const
    {
        QStringList labels;
        for (const auto& fav : m_entry->favs())
            labels << fav.label();
        return labels;
    }
    static QStringList namesOf(const QList<MivFileDataPtr>& items)
    {
        QStringList names;
        for (const auto& item : items)
            names << item->name();
        return names;
    }
    QStringList sideHistoryNames() const
    {
        QStringList names;
        for (const QUrl& url : m_entry->history())
            names << QFileInfo(MivFileUtils::resolvePath(url)).fileName();
        return names;
    }
    MivFavsEntryData favOf(const QString& name) { return MivFavsEntryData::initWithData(item(path(name))); }
};

TEST_F(MivPanelHistoryTest, BackAndForwardSequences)
{
    // Steps: a letter visits that folder ("M" a folder that is no local
    // item), "<" and ">" go back and forward, "rm X" deletes folder X,
    // "nav X" goes to X through the back/forward lists, "refresh" lists the
    // shown folder again, "block"/"unblock" set blockHistory.
    struct Case
    {
        const char* name;
        QStringList steps;
        QList<bool> answers;  // of each "<", ">" and "nav", in order
        QStringList list;     // the back/forward list
        qsizetype index;
        const char* shown;
        QStringList sideHistory;
    };
    const Case cases[] = {
        {"visits, back and forward", {"A", "B", "C", "<", "<", ">"}, {true, true, true}, {"A", "B", "C"}, 1, "B",
         {"A", "B", "C"}},
        {"a visit after going back drops the forward entries", {"A", "B", "C", "<", "<", "D"}, {true, true},
         {"A", "D"}, 1, "D", {"A", "B", "C", "D"}},
        {"a deleted folder is skipped", {"A", "B", "C", "rm B", "<"}, {true}, {"A", "B", "C"}, 0, "A", {"A", "B", "C"}},
        {"back with no folder left: NO, index kept", {"A", "B", "rm A", "<"}, {false}, {"A", "B"}, 1, "B", {"A", "B"}},
        {"forward with no folder left: NO, index kept", {"A", "B", "C", "<", "<", "rm B", "rm C", ">"},
         {true, true, false}, {"A", "B", "C"}, 0, "A", {"A", "B", "C"}},
        {"back at the first entry", {"A", "<"}, {false}, {"A"}, 0, "A", {"A"}},
        {"refresh adds nothing", {"A", "refresh", "refresh"}, {}, {"A"}, 0, "A", {"A"}},
        {"blockHistory keeps both lists", {"A", "block", "B", "unblock"}, {}, {"A"}, 0, "B", {"A"}},
        {"a non-local folder is only in back/forward", {"A", "M", "B", "<"}, {true}, {"A", "M", "B"}, 1, "M",
         {"A", "B"}},
        {"nav to an entry, and to a folder not in the list", {"A", "B", "C", "nav A", "nav D"}, {true, false},
         {"A", "B", "C"}, 0, "A", {"A", "B", "C"}},
        {"nav to a deleted entry", {"A", "B", "rm A", "nav A"}, {false}, {"A", "B"}, 1, "B", {"A", "B"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* name : {"A", "B", "C", "D"})
            makeFolder(QString::fromLatin1(name));
        freshPanel();
        const auto memory = MemoryFileData::create(QStringLiteral("M"));
        QList<bool> answers;
        for (const QString& step : c.steps) {
            if (step == QLatin1String("<")) {
                answers << navigate([&](auto done) { m_panel->prevContext(done); });
            } else if (step == QLatin1String(">")) {
                answers << navigate([&](auto done) { m_panel->nextContext(done); });
            } else if (step.startsWith(QLatin1String("nav "))) {
                const auto target = item(path(step.mid(4)));
                answers << navigate([&](auto done) { m_panel->updateNavContext(target, done); });
            } else if (step.startsWith(QLatin1String("rm "))) {
                ASSERT_TRUE(QDir(path(step.mid(3))).removeRecursively());
            } else if (step == QLatin1String("refresh")) {
                ASSERT_TRUE(list(m_panel->context()));
            } else if (step == QLatin1String("block") || step == QLatin1String("unblock")) {
                m_panel->setBlockHistory(step == QLatin1String("block"));
            } else if (step == QLatin1String("M")) {
                ASSERT_TRUE(list(memory));
            } else {
                ASSERT_TRUE(list(item(path(step))));
            }
        }
        EXPECT_EQ(answers, c.answers);
        EXPECT_EQ(namesOf(m_panel->historyList()), c.list);
        EXPECT_EQ(m_panel->currentIndex(), c.index);
        ASSERT_TRUE(m_panel->context());
        EXPECT_EQ(m_panel->context()->name(), QString::fromLatin1(c.shown));
        EXPECT_EQ(sideHistoryNames(), c.sideHistory);
        // The lists the window's back and forward menus show agree with the index.
        EXPECT_EQ(namesOf(m_panel->prevHistory()), c.list.mid(0, c.index));
        EXPECT_EQ(namesOf(m_panel->nextHistory()), c.list.mid(c.index + 1));
        EXPECT_EQ(m_panel->prevEnabled(), c.index > 0);
        EXPECT_EQ(m_panel->nextEnabled(), c.index + 1 < c.list.size());
        ASSERT_TRUE(m_panel->currentHistoryContext());
        EXPECT_EQ(m_panel->currentHistoryContext()->name(), c.list.value(c.index));
        expectBalanced();
    }
}

TEST_F(MivPanelHistoryTest, HistoryChangedFollowsTheListAndItsIndex)
{
    int changes = 0;
    QObject::connect(m_panel.get(), &MivFilesViewController::historyChanged, [&] { ++changes; });
    ASSERT_TRUE(list(item(path("A"))));
    ASSERT_TRUE(list(item(path("B"))));
    EXPECT_EQ(changes, 2);
    ASSERT_TRUE(navigate([&](auto done) { m_panel->prevContext(done); }));
    EXPECT_EQ(changes, 3);
    // Nothing before A: no change to tell.
    ASSERT_FALSE(navigate([&](auto done) { m_panel->prevContext(done); }));
    flushMainThread();
    EXPECT_EQ(changes, 3);
}

TEST_F(MivPanelHistoryTest, HistoryMenuListsTheSideHistoryAndOpensAsAVisit)
{
    for (const char* name : {"A", "B", "C"})
        ASSERT_TRUE(list(item(path(QString::fromLatin1(name)))));
    ASSERT_TRUE(navigate([&](auto done) { m_panel->prevContext(done); }));
    ASSERT_TRUE(navigate([&](auto done) { m_panel->prevContext(done); }));

    auto menu = historyMenu();
    ASSERT_EQ(menuRows(*menu), (QStringList{path("A"), path("B"), path("C")}));
    QAction* itemB = menu->actions().at(1);
    EXPECT_EQ(itemB->toolTip(), QStringLiteral("B"));
    EXPECT_EQ(itemB->objectName(), QStringLiteral("favsMenuClicked:"));
    EXPECT_FALSE(itemB->isCheckable());
    ASSERT_TRUE(itemB->data().value<MivFileDataPtr>());

    // Going there from the menu is a visit: the forward entry is dropped.
    itemB->trigger();
    ASSERT_TRUE(m_recorder->waitFor(ksFilesTableContextChanged, 6));
    expectBalanced();
    flushMainThread();
    EXPECT_EQ(namesOf(m_panel->historyList()), (QStringList{"A", "B"}));
    EXPECT_EQ(m_panel->currentIndex(), 1);

    // A side without a history has an empty menu.
    m_entry->history().clear();
    EXPECT_TRUE(historyMenu()->actions().isEmpty());
}

TEST_F(MivPanelHistoryTest, FavouritesMenuGroupsAndActions)
{
    // Nothing to offer: an empty menu.
    EXPECT_TRUE(favsMenu()->actions().isEmpty());

    // Favourites only.
    m_entry->favs() = {favOf("A"), favOf("B")};
    auto menu = favsMenu();
    EXPECT_EQ(menuRows(*menu), (QStringList{"A", "B", "-", "Clear list", "Configure ..."}));
    EXPECT_EQ(menu->actions().at(0)->toolTip(), path("A"));
    EXPECT_EQ(menu->actions().at(0)->data().value<MivFavsEntryData>(), favOf("A"));

    // Custom sidebar groups follow, their entries under the group's header;
    // an entry stored as a plain URL takes the item's name, anything else is skipped.
    const QString type = QStringLiteral("free_custom_1");
    const plat::ArchivedObject group{QStringLiteral("ListEntryData"),
                                     {{QStringLiteral("TYPE"), type}, {QStringLiteral("LABEL"), QStringLiteral("Work")}}};
    const plat::ArchivedObject named{QStringLiteral("NamedURL"),
                                     {{QStringLiteral("name"), QStringLiteral("Docs")}, {QStringLiteral("url"), fileUrl(path("C"))}}};
    MivContext::context()->setDictObject(QVariantList{QVariant::fromValue(group), QStringLiteral("junk")},
                                         QStringLiteral("customSidebarItems"));
    MivContext::context()->setDictObject(
        QVariantList{QVariant::fromValue(named), fileUrl(path("D")), QStringLiteral("junk")}, QStringLiteral("FCD_") + type);
    menu = favsMenu();
    EXPECT_EQ(menuRows(*menu),
              (QStringList{"A", "B", "-", "Work (grey)", "    Docs", "    D", "-", "Clear list", "Configure ..."}));
    auto* docs = qobject_cast<MivSmallMenuItem*>(menuItem(*menu, "Docs"));
    ASSERT_TRUE(docs);
    EXPECT_EQ(docs->indentationLevel(), 1);
    EXPECT_EQ(docs->title(), QStringLiteral("Docs"));
    EXPECT_EQ(docs->toolTip(), path("C"));
    MivContext::context()->setDictObject(QVariantList{}, QStringLiteral("customSidebarItems"));

    // A shown folder can be added, and once added, removed.
    m_entry->favs().clear();
    ASSERT_TRUE(list(item(path("C"))));
    menu = favsMenu();
    ASSERT_EQ(menuRows(*menu), QStringList{"Add current folder"});
    EXPECT_EQ(menu->actions().at(0)->toolTip(), QStringLiteral("C"));
    menu->actions().at(0)->trigger();
    ASSERT_TRUE(waitUntil([&] { return m_entry->favs().size() == 1; }));
    EXPECT_EQ(favLabels(), QStringList{"C"});
    EXPECT_EQ(MivContext::context()->left()->favs(), m_entry->favs()) << "common favourites reach both sides";

    menu = favsMenu();
    ASSERT_EQ(menuRows(*menu), (QStringList{"C", "-", "Remove current folder", "-", "Clear list", "Configure ..."}));
    menuItem(*menu, "Remove current folder")->trigger();
    ASSERT_TRUE(waitUntil([&] { return m_entry->favs().isEmpty(); }));
    EXPECT_TRUE(MivContext::context()->left()->favs().isEmpty());

    // Choosing a favourite shows its folder.
    m_entry->favs() = {favOf("A")};
    menu = favsMenu();
    menuItem(*menu, "A")->trigger();
    ASSERT_TRUE(waitUntil([&] { return m_panel->context() && m_panel->context()->name() == QLatin1String("A"); }));
    expectBalanced();
}

TEST_F(MivPanelHistoryTest, ClearingFavouritesAsksFirst)
{
    m_entry->favs() = {favOf("A"), favOf("B")};
    PresetAlertResponder responder;
    responder.pressButton(1).pressButton(0);

    auto menu = favsMenu();
    menuItem(*menu, "Clear list")->trigger();
    ASSERT_TRUE(waitUntil([&] { return responder.unused() == 1; }));
    // The press was queued before this marker: the answer has been taken.
    flushMainThread();
    EXPECT_EQ(favLabels(), (QStringList{"A", "B"})) << "the second button keeps them";
    ASSERT_EQ(responder.seen().size(), 1u);
    EXPECT_TRUE(responder.seen()[0].texts.contains(QStringLiteral("Do you really want to clear all FAVS items ?")));
    EXPECT_TRUE(responder.seen()[0].texts.contains(QStringLiteral("All FAVS items will be removed from the list.")));

    menuItem(*menu, "Clear list")->trigger();
    ASSERT_TRUE(waitUntil([&] { return m_entry->favs().isEmpty(); }));
    EXPECT_EQ(responder.unused(), 0);
}

// Drags between rows move the first dragged row only; drops onto a row or
// of anything this table did not start are refused; Remove takes the
// selected rows.
TEST_F(MivPanelHistoryTest, FavouritesDialogMovesTheFirstDraggedRowAndRemovesTheSelected)
{
    const QList<MivFavsEntryData> favs = {favOf("A"), favOf("B"), favOf("C"), favOf("D")};
    const auto labels = [](const QList<MivFavsEntryData>& list) {
        QStringList out;
        for (const MivFavsEntryData& fav : list)
            out << fav.label();
        return out;
    };
    struct Case
    {
        const char* what;
        QList<int> dragged;
        int dropRow;
        bool accepted;
        QStringList order;
    };
    const Case cases[] = {
        {"the first below the third", {0}, 3, true, {"B", "C", "A", "D"}},
        {"the last to the top", {3}, 0, true, {"D", "A", "B", "C"}},
        {"to the end (below every row)", {1}, -1, true, {"A", "C", "D", "B"}},
        {"several rows: only the first moves", {2, 1}, 0, true, {"B", "A", "C", "D"}},
        {"onto its own place", {1}, 2, true, {"A", "B", "C", "D"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MivFavsReorderController dialog(favs);
        MivFavsReorderModel* model = dialog.model();
        QModelIndexList indexes;
        for (const int row : c.dragged)
            indexes << model->index(row, 0) << model->index(row, 1);
        std::unique_ptr<QMimeData> data(model->mimeData(indexes));
        ASSERT_TRUE(data);
        EXPECT_EQ(model->dropMimeData(data.get(), Qt::CopyAction, c.dropRow, 0, QModelIndex()), c.accepted);
        EXPECT_EQ(labels(dialog.dataArray()), c.order);
    }

    MivFavsReorderController dialog(favs);
    MivFavsReorderModel* model = dialog.model();
    std::unique_ptr<QMimeData> data(model->mimeData({model->index(0, 0)}));
    EXPECT_FALSE(model->dropMimeData(data.get(), Qt::CopyAction, -1, -1, model->index(2, 0))) << "onto a row";
    QMimeData foreign;
    foreign.setData(MivFavsReorderModel::kRowsMimeType, "0");
    EXPECT_FALSE(model->dropMimeData(&foreign, Qt::CopyAction, 3, 0, QModelIndex())) << "not this table's drag";
    EXPECT_EQ(labels(dialog.dataArray()), (QStringList{"A", "B", "C", "D"}));

    QTableView* table = dialog.dataTable();
    ASSERT_TRUE(table);
    EXPECT_EQ(model->data(model->index(1, MivFavsReorderModel::PlaceColumn), Qt::DisplayRole).toString(), path("B"));
    table->selectRow(1);
    table->selectionModel()->select(model->index(3, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    dialog.removeAction();
    EXPECT_EQ(labels(dialog.dataArray()), (QStringList{"A", "C"}));
    EXPECT_EQ(labels(favs), (QStringList{"A", "B", "C", "D"})) << "the caller's list is not touched";
}

// The dialog works on a copy: what the user did is stored when it ends with
// OK, and a Cancel leaves the side's favourites as they were.
TEST_F(MivPanelHistoryTest, FavouritesDialogStoresItsListOnOkOnly)
{
    m_entry->favs() = {favOf("A"), favOf("B"), favOf("C")};
    MivContext::context()->updateFavsFromEntry(*m_entry);
    const auto openDialog = [&]() -> MivFavsReorderController* {
        auto menu = favsMenu();
        QAction* configure = menuItem(*menu, "Configure ...");
        EXPECT_TRUE(configure && configure->isEnabled());
        if (!configure)
            return nullptr;
        configure->trigger();
        MivFavsReorderController* dialog = m_panel->favsReorderController();
        EXPECT_TRUE(dialog && waitUntil([&] { return dialog->window()->isVisible(); }));
        return dialog;
    };
    const auto press = [](MivFavsReorderController* dialog, QDialogButtonBox::StandardButton which) {
        auto* buttons = dialog->window()->findChild<QDialogButtonBox*>();
        ASSERT_TRUE(buttons);
        buttons->button(which)->click();
    };
    const auto dragFirstToEnd = [](MivFavsReorderController* dialog) {
        MivFavsReorderModel* model = dialog->model();
        std::unique_ptr<QMimeData> data(model->mimeData({model->index(0, 0)}));
        ASSERT_TRUE(model->dropMimeData(data.get(), Qt::CopyAction, model->rowCount(), 0, QModelIndex()));
    };

    MivFavsReorderController* dialog = openDialog();
    ASSERT_TRUE(dialog);
    ASSERT_NO_FATAL_FAILURE(dragFirstToEnd(dialog));
    dialog->dataTable()->selectRow(0);
    dialog->removeAction();
    EXPECT_EQ(favLabels(), (QStringList{"A", "B", "C"})) << "nothing is stored while the dialog is open";
    ASSERT_NO_FATAL_FAILURE(press(dialog, QDialogButtonBox::Cancel));
    ASSERT_TRUE(waitUntil([&] { return !m_panel->favsReorderController(); }));
    EXPECT_EQ(favLabels(), (QStringList{"A", "B", "C"}));
    EXPECT_EQ(MivContext::context()->left()->favs(), m_entry->favs());

    dialog = openDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->dataArray(), m_entry->favs()) << "a new dialog starts from the stored list";
    ASSERT_NO_FATAL_FAILURE(dragFirstToEnd(dialog));
    dialog->dataTable()->selectRow(0);
    dialog->removeAction();
    ASSERT_NO_FATAL_FAILURE(press(dialog, QDialogButtonBox::Ok));
    ASSERT_TRUE(waitUntil([&] { return !m_panel->favsReorderController(); }));
    EXPECT_EQ(favLabels(), (QStringList{"C", "A"}));
    EXPECT_EQ(MivContext::context()->left()->favs(), m_entry->favs()) << "common favourites reach both sides";
}

TEST_F(MivPanelHistoryTest, ARemoteFavouriteReopensThroughItsSavedLocation)
{
    auto container = std::make_shared<LocationRecorder>();
    m_entry->setController(container);
    auto remote = MivUrlFileData::createWithURL<MivRemoteFileData>(
        QUrl(QStringLiteral("sftp://user:secret@127.0.0.1:2222/home/user/docs")), false);
    const MivFavsEntryData fav = MivFavsEntryData::initWithData(remote);
    EXPECT_FALSE(fav.url().toString().contains(QStringLiteral("secret")));
    EXPECT_FALSE(fav.fileContext().value(QStringLiteral("path")).toString().contains(QStringLiteral("secret")));
    ASSERT_FALSE(fav.fileContext().isEmpty());

    m_entry->favs() = {fav};
    auto menu = favsMenu();
    ASSERT_FALSE(menu->actions().isEmpty());
    menu->actions().at(0)->trigger();
    ASSERT_TRUE(waitUntil([&] { return container->locations.size() == 1; }));
    EXPECT_EQ(container->locations.first(), fav.fileContext());
}

TEST_F(MivPanelHistoryTest, HotlistAndHistoryKeysPopUpTheirMenus)
{
    ASSERT_TRUE(list(item(path("A"))));
    m_entry->favs() = {favOf("B")};
    MivFilesTableView* table = showFocusedTable();
    ASSERT_TRUE(table);

    struct Case
    {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QStringList rows;
    };
    const Case cases[] = {
        {"Ctrl+D: favourites",
         Qt::Key_D,
         Qt::ControlModifier,
         {"B", "-", "Add current folder", "-", "Clear list", "Configure ..."}},
        {"Alt+Down: history", Qt::Key_Down, Qt::AltModifier, {path("A")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int focused = m_panel->selectionIndex();
        QTest::keyClick(table, c.key, c.modifiers);
        ASSERT_TRUE(waitUntil([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }));
        QPointer<QMenu> menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        EXPECT_EQ(menuRows(*menu), c.rows);
        EXPECT_EQ(menu->parentWidget(), table) << "a view without a parent anchors its own menu";
        EXPECT_EQ(m_panel->selectionIndex(), focused) << "the key does not reach the view";
        menu->close();
        ASSERT_TRUE(waitUntil([&] { return menu.isNull(); })) << "a closed menu goes";
    }
}

TEST_F(MivPanelHistoryTest, RowNavigation)
{
    makeFile("A/x");
    makeFile("A/y");
    ASSERT_TRUE(list(item(path("A"))));
    MivFilesTableView* table = showFocusedTable();
    ASSERT_TRUE(table);
    focusRow(rowOf("x"));

    m_panel->gotoNextRow();
    EXPECT_EQ(m_panel->selectionIndex(), rowOf("y"));
    m_panel->gotoPrevRow();
    EXPECT_EQ(m_panel->selectionIndex(), rowOf("x"));

    EXPECT_TRUE(m_panel->gotoRowForContext(item(path("A/y"))));
    EXPECT_EQ(m_panel->selectionIndex(), rowOf("y"));
    EXPECT_FALSE(m_panel->gotoRowForContext(item(path("B"))));

    // Listed, but gone from the disk: false, and the focus stays.
    const QString xKey = row("x")->pathKey();
    ASSERT_TRUE(QFile::remove(path("A/x")));
    EXPECT_FALSE(m_panel->gotoRowForPath(xKey));
    EXPECT_TRUE(m_panel->gotoRowForPath(row("y")->pathKey()));
    flushMainThread();
    EXPECT_EQ(m_panel->selectionIndex(), rowOf("y"));
    EXPECT_FALSE(m_panel->gotoRowForPath(path("A/none")));
}

} // namespace
