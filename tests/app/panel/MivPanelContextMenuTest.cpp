/*
 * Builds the context menu of a files panel for one row and checks which items it holds, in what
 * order, which are enabled and what triggering them does. The base fixture hands a fake window to
 * the shared MivContext, so the panel's questions about its opposite panel and about removing are
 * answered from plain fields that a test sets. A test usually makes files in its folder, lists
 * that folder, focuses a row and builds the menu through menuFor. The cloud fixture adds a fake
 * Dropbox server, a client for it and a host.db file in the home folder. Context, chooser, Dropbox
 * manager and host.db outlive a single test, so each TearDown has to put them back.
 */
#include "app/panel/PanelTestSupport.h"

#include "app/dropbox/DropboxTestSupport.h"
#include "app/dropbox/MivDropboxFileData.h"
#include "app/dropbox/MivDropboxManagerV2.h"
#include "app/dropbox/MivDropboxTokenStore.h"
#include "platform/PathString.h"

#include "app/panel/MivFilesTableControlKeys.h"
#include "app/window/IMivFileOperationContext.h"
#include "platform/Applications.h"
#include "platform/Path.h"
#include "support/DesktopApplications.h"
#include "support/MemoryFileData.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>

#include <thread>

namespace {

using namespace std::chrono_literals;

// The window as the panel sees it: its opposite panel and whether it
// allows removing; it counts the deletions it is asked for.
class FakeWindow : public IMivFileOperationContext
{
public:
    // Borrowed pointer: the panel belongs to the fixture's m_other. Null means that there is no
    // opposite panel, which alone changes the items offered.
    MivFilesViewController* opposite = nullptr;
    bool removeAllowed = true;
    // Only ever grows, so a test that triggers several deletions compares the value before and
    // after each one.
    int deletes = 0;

    MivFileDataPtr activeContext() const override { return nullptr; }
    MivFilesViewController* activePanel() const override { return nullptr; }
    MivFilesViewController* oppositePanel() const override { return opposite; }
    MivFilesViewController* oppositePanelFor(const MivFilesViewController*) const override { return opposite; }
    // The three overloads do nothing: an operation asked for through this window changes no file
    // and is not recorded here.
    void performFileOperation(qint32, bool) override {}
    void performFileOperation(qint32, MivFilesViewController*, bool) override {}
    void performFileOperation(qint32, const QList<MivFileDataPtr>&, const MivFileDataPtr&, const MivFileDataPtr&, bool,
                              const std::shared_ptr<IMivFileOperationRefreshDelegate>&,
                              const std::shared_ptr<IMivAsyncActionDelegate>&, const QString&, bool, QObject*,
                              QObject*) override
    {
    }
    void mainWindowToFront(QObject*) override {}
    void refreshActionButtons() override {}
    void updateHiddenControl(MivFilesViewController*) override {}
    bool checkRemove() const override { return removeAllowed; }
    void deleteFile() override { ++deletes; }
    void openFile(const MivFileDataPtr&, qint32) override {}
    void openFileFor(qint32) override {}
    void notifyStart(QObject*) override {}
    void notifyStop(QObject*) override {}
    void refreshDataAfterOperation(const std::shared_ptr<MivFileOperationData>&) override {}
    void refreshDataAfterOperationItem(const std::shared_ptr<MivFileOperationData>&) override {}
};

// The menu's items as titles, "-" for a separator.
QStringList titles(const QMenu* menu)
{
    QStringList list;
    for (const QAction* item : menu->actions())
        list << (item->isSeparator() ? QStringLiteral("-") : item->text());
    return list;
}

// Finds the first action whose text matches exactly, or null, so it serves both to fetch an item
// and to show that one is absent. It does not search submenus. The action is borrowed, so the menu
// has to stay alive while it is used.
QAction* itemTitled(const QMenu* menu, const QString& title)
{
    for (QAction* item : menu->actions())
        if (item->text() == title)
            return item;
    return nullptr;
}

class MivPanelContextMenuTest : public mivtest::PanelTest
{
protected:
    void SetUp() override
    {
        // The base set-up goes first, as the lines below use MivContext::context() without
        // checking it for null.
        PanelTest::SetUp();
        // The Git and Subversion submenus are the plug-ins' (their own tests).
        MivContext::context()->setEnableGIT(false);
        // The fixture keeps its own reference, so a test can still change and read the fake's
        // fields after the context has received it.
        m_window = std::make_shared<FakeWindow>();
        MivContext::context()->setFileOperationContext(m_window);
    }
    void TearDown() override
    {
        // A chooser may be a lambda that refers to a test's local variables, as in
        // OpenWithListsTheTypesApplications. Clearing it here, and not in the test, also covers a
        // test that ended early on a failed ASSERT.
        MivFilesViewController::setApplicationChooser({});
        // GoogleTest runs TearDown even after a fatal failure in SetUp, so the context is checked
        // before use.
        if (MivContext::context())
            MivContext::context()->setFileOperationContext(nullptr);
        // The window leaves the context before this panel is released, because its opposite
        // pointer is raw and keeps the old address.
        m_other.reset();
        PanelTest::TearDown();
    }

    // An opposite panel showing a folder.
    void showOpposite(const MivFileDataPtr& folder)
    {
        m_otherEntry = std::make_shared<MivContextEntry>();
        m_otherEntry->setLoaded(true);
        m_other = MivFilesViewController::create();
        m_other->setEntry(m_otherEntry);
        // The opposite pointer is set only after the listing has succeeded. A failed ASSERT
        // returns from this helper alone: the calling test goes on, with the pointer unchanged.
        auto future = requestIn(*m_other, folder);
        ASSERT_TRUE(finished(future));
        ASSERT_TRUE(future.get());
        m_window->opposite = m_other.get();
    }

    // Focuses the row before building its menu, because the commands act on the panel's focused
    // item and not on the name given here: after menuFor("a.txt"), copying the selected names
    // yields "a.txt" with nothing marked. The caller owns the menu.
    std::unique_ptr<QMenu> menuFor(const QString& name)
    {
        focus(name);
        return std::unique_ptr<QMenu>(m_panel->createContextMenuForRow(rowOf(name)));
    }

    std::shared_ptr<FakeWindow> m_window;
    std::shared_ptr<MivContextEntry> m_otherEntry;
    // Keeps alive the panel that m_window->opposite points to. Whoever replaces it has to set that
    // pointer again.
    std::shared_ptr<MivFilesViewController> m_other;
};

// No opposite panel is set here, so the list starts with the open-with item and has no packing
// command. The whole list is compared, so an added, lost or moved item fails the test.
TEST_F(MivPanelContextMenuTest, LocalItemHasTheFileCommands)
{
    makeFile(QStringLiteral("a.txt"), 3);
    ASSERT_TRUE(list(item(m_dir.path())));
    const auto menu = menuFor(QStringLiteral("a.txt"));
    EXPECT_EQ(menu->title(), QStringLiteral("Context"));

    QStringList expected{QStringLiteral("Open File With ...")};
    // Whether a file can go to the trash depends on where it lies, so the expectation asks the
    // same function instead of assuming an answer.
    if (MivFileDataManager::checkMoveToTrash(row(QStringLiteral("a.txt"))))
        expected << QStringLiteral("-") << QStringLiteral("Move to Trash");
    expected << QStringLiteral("-") << QStringLiteral("Show Info ...") << QStringLiteral("Quick Preview ...")
             << QStringLiteral("Reveal in File Manager ...") << QStringLiteral("Copy Selected Paths to Clipboard")
             << QStringLiteral("Copy Selected Names to Clipboard") << QStringLiteral("Share ...") << QStringLiteral("-")
             << QStringLiteral("Label");
    EXPECT_EQ(titles(menu.get()), expected);
    ASSERT_TRUE(itemTitled(menu.get(), QStringLiteral("Open File With ..."))->menu());

    // The items reach the panel's commands.
    QGuiApplication::clipboard()->clear();
    itemTitled(menu.get(), QStringLiteral("Copy Selected Names to Clipboard"))->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("a.txt"));
    itemTitled(menu.get(), QStringLiteral("Copy Selected Paths to Clipboard"))->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), path(QStringLiteral("a.txt")));
}

// The same file as in the test before, but with a local folder opposite: "Compress ..." and a
// separator now come ahead of "Open File With ...". "Uncompress ..." stays out for this text file.
TEST_F(MivPanelContextMenuTest, PackingIsOfferedBetweenLocalPanels)
{
    makeFile(QStringLiteral("a.txt"), 3);
    makeFolder(QStringLiteral("other"));
    ASSERT_TRUE(list(item(m_dir.path())));
    showOpposite(item(path(QStringLiteral("other"))));
    const auto menu = menuFor(QStringLiteral("a.txt"));
    // Stops the test before the indexes 0 to 2 below could run past the end of a shorter menu.
    ASSERT_GE(menu->actions().size(), 3);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Compress ..."));
    EXPECT_TRUE(menu->actions()[0]->isEnabled());
    EXPECT_TRUE(menu->actions()[1]->isSeparator());
    EXPECT_EQ(menu->actions()[2]->text(), QStringLiteral("Open File With ..."));
    EXPECT_FALSE(itemTitled(menu.get(), QStringLiteral("Uncompress ...")));
}

// Items that are not local get the remote commands, as the window and the
// opposite panel allow them.
TEST_F(MivPanelContextMenuTest, InMemoryItemGetsTheRemoteCommands)
{
    makeFolder(QStringLiteral("other"));
    const auto memory = mivtest::MemoryFileData::create(QStringLiteral("memo.bin"), "data");
    // The item goes straight to the array controller without a folder being listed, so it is the
    // only row, at index 0, with no parent row above it.
    m_panel->arrayController()->setFiles(QList<MivFileDataPtr>{memory});
    ASSERT_TRUE(mivtest::waitUntil([&] { return m_panel->dataObjectsCount() == 1; }));

    struct Case
    {
        bool removeAllowed;
        bool localOpposite;
        QStringList titles;
    };
    // The two switches work independently: permission to remove brings the delete item, a local
    // opposite panel brings the URL item. The separator appears only when both are there, and with
    // neither the menu is empty.
    const Case cases[] = {
        {true, true, {"Delete Selected ...", "-", "Copy URL to Clipboard ..."}},
        {false, true, {"Copy URL to Clipboard ..."}},
        {true, false, {"Delete Selected ..."}},
        {false, false, {}},
    };
    for (const Case& c : cases) {
        m_window->removeAllowed = c.removeAllowed;
        // Cleared before showOpposite replaces m_other, so the window does not name the former
        // panel while the new one is still listing.
        m_window->opposite = nullptr;
        if (c.localOpposite)
            showOpposite(item(path(QStringLiteral("other"))));
        focusRow(0);
        const std::unique_ptr<QMenu> menu(m_panel->createContextMenuForRow(0));
        EXPECT_EQ(titles(menu.get()), c.titles) << c.removeAllowed << c.localOpposite;
        EXPECT_FALSE(itemTitled(menu.get(), QStringLiteral("Quick Preview ...")));
        // The item exists only in the cases that allow removing; the others skip this block. The
        // counter runs on across cases: the first case takes it from 0 to 1, the third from 1 to
        // 2.
        if (QAction* remove = itemTitled(menu.get(), QStringLiteral("Delete Selected ..."))) {
            const int before = m_window->deletes;
            remove->trigger();
            EXPECT_EQ(m_window->deletes, before + 1);
        }
    }
    // For an item that is not local the open-with menu is null, not an empty menu, so a caller has
    // to check the pointer.
    EXPECT_EQ(m_panel->createOpenFileWithMenu(0), nullptr);
}

TEST_F(MivPanelContextMenuTest, ParentRowAndEmptyRowsShowNoMenu)
{
    makeFolder(QStringLiteral("sub"));
    makeFile(QStringLiteral("sub/x.txt"));
    makeFolder(QStringLiteral("other"));
    // Lists a subfolder, so that the panel starts with a row leading to its parent.
    ASSERT_TRUE(list(item(path(QStringLiteral("sub")))));
    // With a local folder opposite, an ordinary item would be offered packing as well, so the
    // empty menu below comes from the parent row and not from a missing opposite panel.
    showOpposite(item(path(QStringLiteral("other"))));
    // The calls below rely on row 0 being the parent row, so this is made sure of first.
    ASSERT_TRUE(m_panel->files().first()->isUpFolderData());

    focusRow(0);
    // The two builders answer differently for this row: the context menu is an empty object, the
    // open-with menu is null.
    const std::unique_ptr<QMenu> parentMenu(m_panel->createContextMenuForRow(0));
    EXPECT_TRUE(parentMenu->isEmpty()) << titles(parentMenu.get()).join(u'|').toStdString();
    EXPECT_EQ(m_panel->createOpenFileWithMenu(0), nullptr);

    // The views' menu is emptied first; a click below the rows leaves it empty.
    QMenu menu;
    menu.addAction(QStringLiteral("stale"));
    m_panel->menuNeedsUpdate(&menu, -1);
    EXPECT_TRUE(menu.isEmpty());
    // Fills the same menu object a second time. The missing "stale" item shows that refilling
    // replaces the contents and does not add to them.
    m_panel->menuNeedsUpdate(&menu, rowOf(QStringLiteral("x.txt")));
    EXPECT_TRUE(itemTitled(&menu, QStringLiteral("Share ...")));
    EXPECT_FALSE(itemTitled(&menu, QStringLiteral("stale")));
    // The moved submenu lives on with the menu it was moved into.
    QAction* openWith = itemTitled(&menu, QStringLiteral("Open File With ..."));
    ASSERT_TRUE(openWith && openWith->menu());
    // Qt deletes a child object with its parent, so the submenu has to be owned by the menu that
    // stays; otherwise this action would lose it.
    EXPECT_EQ(openWith->menu()->parent(), &menu);
}

// The view's right click: a row shows its menu, the space below the rows none.
TEST_F(MivPanelContextMenuTest, RightClickInTheListShowsTheRowsMenu)
{
    makeFile(QStringLiteral("a.txt"), 3);
    ASSERT_TRUE(list(item(m_dir.path())));
    MivFilesTableView* table = showFocusedTable();
    ASSERT_TRUE(table);
    const int r = rowOf(QStringLiteral("a.txt"));
    const QRect cell = table->visualRect(table->model()->index(r, 0));

    // The point lies two pixels above the viewport's lower edge, below the few rows listed. This
    // click comes before the one on the row, so no earlier popup can disturb the check that none
    // is shown.
    Q_EMIT table->customContextMenuRequested(QPoint(cell.center().x(), table->viewport()->height() - 2));
    EXPECT_EQ(m_panel->clickedViewIndex(), -1);
    EXPECT_FALSE(QApplication::activePopupWidget());

    Q_EMIT table->customContextMenuRequested(cell.center());
    EXPECT_EQ(m_panel->clickedViewIndex(), r);
    // The view opens the menu itself and hands nothing back, so the test looks for the active
    // popup. The signal has returned by now while the menu is still up, so showing it does not
    // block.
    auto* shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(shown);
    EXPECT_TRUE(itemTitled(shown, QStringLiteral("Reveal in File Manager ...")));
    // Closed by hand, as it would otherwise remain the active popup.
    shown->close();
}

TEST_F(MivPanelContextMenuTest, EditItemsFollowTheClipboard)
{
    makeFile(QStringLiteral("a.txt"), 3);
    QWidget view;
    // Builds a throwaway action for each question. The command is identified by the object name,
    // as in "paste:", and not by a title, and the result tells whether the panel would enable it.
    const auto validate = [&](const char* name) {
        QAction item;
        item.setObjectName(QString::fromLatin1(name));
        return m_panel->processValidateMenuItem(&view, &item);
    };

    struct Case
    {
        const char* what;
        // A function rather than a ready object, because the clipboard takes ownership of the data
        // it is given; each case has to make a fresh one.
        std::function<QMimeData*()> data;
        bool paste;
    };
    // Entries of a text/uri-list end in a carriage return and a line feed, hence the suffix.
    const QByteArray fileUri = plat::Path::toFileUrl(path(QStringLiteral("a.txt"))).toUtf8() + "\r\n";
    // A path held as plain text is no file to paste. The second case has the right format but no
    // entry, so the presence of the format alone must not enable pasting.
    const Case cases[] = {
        {"text only",
         [] {
             auto* data = new QMimeData;
             data->setText(QStringLiteral("/etc/passwd"));
             return data;
         },
         false},
        {"an empty file list",
         [] {
             auto* data = new QMimeData;
             data->setData(QStringLiteral("text/uri-list"), "\r\n");
             return data;
         },
         false},
        {"a file",
         [&] {
             auto* data = new QMimeData;
             data->setData(QStringLiteral("text/uri-list"), fileUri);
             return data;
         },
         true},
    };
    for (const Case& c : cases) {
        QGuiApplication::clipboard()->setMimeData(c.data());
        EXPECT_EQ(validate("paste:"), c.paste) << c.what;
        // No folder is listed in this test, and "cut:" stays off whatever the clipboard holds.
        EXPECT_FALSE(validate("cut:")) << c.what;
    }
    // The Subversion back-end is not built: its commands stay greyed.
    for (const char* name : {"svnUpdate:", "svnGetLock:", "svnAddFiles:", "svnUnlock:"})
        EXPECT_FALSE(validate(name)) << name;
}

// The open-with menu lists the applications that claim the file's type,
// leaves out the one that cannot run, and ends with "Other ...".
TEST_F(MivPanelContextMenuTest, OpenWithListsTheTypesApplications)
{
    if (mivtest::DesktopApplications::ranAlone())
        return;
    mivtest::DesktopApplications desktop;
    makeFile(QStringLiteral("doc.txt"), 5);
    makeFile(QStringLiteral("empty.mivo-none"), 0);
    // The viewer script writes its arguments here, so the file's existence tells that the
    // application ran and its contents tell with what.
    const QString record = path(QStringLiteral("opened.txt"));
    QFile script(path(QStringLiteral("viewer.sh")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // Writes to a ".part" file and renames it afterwards, so the record appears only once it is
    // complete and can be read as soon as it exists. The echo command adds the line break expected
    // further down.
    script.write("#!/bin/sh\necho \"$@\" > \"" + record.toUtf8() + ".part\" && mv \"" + record.toUtf8() + ".part\" \"" +
                 record.toUtf8() + "\"\n");
    script.close();
    // The desktop entry starts the script by its path, which needs the execute permission.
    script.setPermissions(script.permissions() | QFile::ExeOwner);

    ASSERT_TRUE(list(item(m_dir.path())));
    const QString type = row(QStringLiteral("doc.txt"))->utiType();
    ASSERT_FALSE(type.isEmpty());
    // The program is quoted because the path may contain spaces, and %F is replaced by the files
    // to open. The returned value identifies the entry: the menu item carries it as data, and the
    // chooser below returns it.
    const QString viewer = desktop.add(QStringLiteral("mivo-viewer.desktop"),
                                       "Type=Application\nName=Mivo Viewer\nExec=\"" + script.fileName().toUtf8() + "\" %F\n",
                                       {type});
    // Claims the same type as the viewer, so only its missing program can keep it out of the menu.
    desktop.add(QStringLiteral("mivo-broken.desktop"), "Type=Application\nName=Mivo Broken\nExec=no-such-program-mivo %f\n",
                {type});
    const QString unclaimed = row(QStringLiteral("empty.mivo-none"))->utiType();
    // The type must have no application on the machine running the test, or the menu expected
    // below to hold a single item would be longer.
    ASSERT_TRUE(plat::Applications::forContentType(unclaimed).isEmpty()) << unclaimed.toStdString();

    focus(QStringLiteral("doc.txt"));
    const std::unique_ptr<QMenu> menu(m_panel->createOpenFileWithMenu(rowOf(QStringLiteral("doc.txt"))));
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->title(), QStringLiteral("Open File With ..."));
    const QStringList listed = titles(menu.get());
    // Checked by containment, as other installed applications may claim the type too.
    EXPECT_TRUE(listed.contains(QStringLiteral("Mivo Viewer"))) << listed.join(u'|').toStdString();
    EXPECT_FALSE(listed.contains(QStringLiteral("Mivo Broken")));
    ASSERT_GE(listed.size(), 3);
    // The ending is the same however many applications are listed: with three entries, mid(1)
    // gives the separator and "Other ...".
    EXPECT_EQ(listed.mid(listed.size() - 2), (QStringList{QStringLiteral("-"), QStringLiteral("Other ...")}));
    EXPECT_EQ(itemTitled(menu.get(), QStringLiteral("Mivo Viewer"))->data().toString(), viewer);
    // A fixed marker in place of an entry's identifier, so the item's data tells this choice from
    // an application.
    EXPECT_EQ(menu->actions().last()->data().toString(), QStringLiteral("##OTHER##"));

    const std::unique_ptr<QMenu> only(m_panel->createOpenFileWithMenu(rowOf(QStringLiteral("empty.mivo-none"))));
    ASSERT_TRUE(only);
    // With no application above it, "Other ..." stands alone and has no separator.
    EXPECT_EQ(titles(only.get()), QStringList{QStringLiteral("Other ...")});

    // Choosing the application opens the focused file with it.
    itemTitled(menu.get(), QStringLiteral("Mivo Viewer"))->trigger();
    // The application runs as a process of its own, so its result has to be waited for.
    ASSERT_TRUE(mivtest::waitUntil([&] { return QFile::exists(record); }));
    QFile opened(record);
    ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
    EXPECT_EQ(opened.readAll(), path(QStringLiteral("doc.txt")).toUtf8() + "\n");
    opened.close();
    // Removed so that the wait further down can be ended only by a new launch.
    QFile::remove(record);

    // "Other ...": a cancelled pick does nothing; a picked entry opens the file.
    int asked = 0;
    // The first call returns an empty string, which stands for a cancelled pick, and the second
    // returns the viewer. The lambda refers to local variables and must not be called after this
    // test.
    MivFilesViewController::setApplicationChooser([&](QWidget*) {
        ++asked;
        return asked == 1 ? QString() : viewer;
    });
    menu->actions().last()->trigger();
    EXPECT_EQ(asked, 1);
    menu->actions().last()->trigger();
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(mivtest::waitUntil([&] { return QFile::exists(record); }));
    EXPECT_TRUE(presented().isEmpty());
}

TEST_F(MivPanelContextMenuTest, OpenWithKeyPopsTheMenuUpAtTheFocusedItem)
{
    makeFile(QStringLiteral("a.txt"), 3);
    ASSERT_TRUE(list(item(m_dir.path())));
    MivFilesTableView* table = showFocusedTable();
    ASSERT_TRUE(table);
    focus(QStringLiteral("a.txt"));
    // The menu is placed by the selected item's frame, so the frame must not be empty before the
    // key is sent.
    const QRect frame = m_panel->frameRectForSelectedItem();
    ASSERT_FALSE(frame.isEmpty());

    // The key goes to the panel directly as a map with a "key" entry, so no key event is needed.
    m_panel->tableControlKeyPressed({{QStringLiteral("key"), QString::fromLatin1(FilesTableControlKeyOpenWith)}});
    auto* shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->title(), QStringLiteral("Open File With ..."));
    // Only the title and the last item are checked, since the applications above it depend on the
    // machine.
    EXPECT_EQ(shown->actions().last()->text(), QStringLiteral("Other ..."));
    shown->close();
}

} // namespace

namespace {

// The cloud account's group, for items in the desktop program's folder
// (host.db names the test's folder) and for the account's own items.
class MivPanelCloudMenuTest : public MivPanelContextMenuTest
{
protected:
    // One server serves the whole suite. If it does not start, s_fake stays null, s_why has the
    // reason, and each SetUp fails with that text.
    static void SetUpTestSuite() { s_fake = mivtest::DropboxFakeServer::start(&s_why); }
    static void TearDownTestSuite() { s_fake.reset(); }

    void SetUp() override
    {
        MivPanelContextMenuTest::SetUp();
        ASSERT_TRUE(s_fake) << s_why.toStdString();
        // The server and the token store are shared by the tests, so both are emptied before the
        // test adds anything.
        s_fake->reset();
        MivDropboxTokenStore().clear();
        const QString home = plat::PathString::homeDirectory();
        ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/.dropbox")));
        QFile hostDb(home + QStringLiteral("/.dropbox/host.db"));
        ASSERT_TRUE(hostDb.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The second line names the account's folder as its native path in Base64. It decides
        // which local items get the cloud group; a test moves the folder by writing this file
        // again.
        hostDb.write("0123456789abcdef\n" + plat::Path::toNative(m_dir.path()).toBase64() + "\n");
        hostDb.close();
        MivDropboxManagerV2& manager = MivDropboxManagerV2::dropBoxManager();
        // Collects the pages in m_opened instead of opening them. The lambda holds this fixture's
        // address, so TearDown must take it out of the manager.
        manager.setUrlOpener([this](const QUrl& url) { m_opened.append(url); });
        manager.setActivator([] {});
    }
    void TearDown() override
    {
        MivDropboxManagerV2& manager = MivDropboxManagerV2::dropBoxManager();
        // The client talks to the fake server, so it is dropped after each test and is gone before
        // the suite stops the server.
        manager.initWithClient(nullptr);
        manager.setUrlOpener({});
        manager.setActivator({});
        MivDropboxTokenStore().clear();
        // This file lies in the home folder and not in the test's own, so it has to be removed by
        // name.
        QFile::remove(plat::PathString::homeDirectory() + QStringLiteral("/.dropbox/host.db"));
        MivPanelContextMenuTest::TearDown();
    }

    // Gives the manager a new client for the fake server, with an account linked or without one. A
    // menu that is to show the change must be built after this call.
    static void link(bool linked)
    {
        MivDropboxManagerV2::dropBoxManager().initWithClient(linked ? mivtest::linkedDropboxClient(*s_fake)
                                                                    : mivtest::makeDropboxClient(*s_fake));
    }

    static inline std::unique_ptr<mivtest::DropboxFakeServer> s_fake;
    static inline QString s_why;
    // Tests take each address out after checking it, so that waiting for a size of 1 always means
    // the next page.
    QList<QUrl> m_opened;
};

TEST_F(MivPanelCloudMenuTest, ItemsInTheAccountsFolderGetTheCloudGroup)
{
    makeFile(QStringLiteral("a.txt"), 3);
    makeFolder(QStringLiteral("Photos"));
    ASSERT_TRUE(list(item(m_dir.path())));
    link(true);

    struct Case
    {
        const char* name;
        QStringList titles;
    };
    // Files and folders share the first two items; the third is the version history for a file and
    // sharing for a folder.
    const Case cases[] = {
        {"a.txt", {"Share Dropbox Link", "View on Dropbox", "View Previous Versions"}},
        {"Photos", {"Share Dropbox Link", "View on Dropbox", "Share This Folder"}},
    };
    for (const Case& c : cases) {
        const auto menu = menuFor(QString::fromLatin1(c.name));
        QStringList titles;
        for (const QAction* action : menu->actions()) {
            // Picks the group's items by object name, so that their titles and order can be
            // compared as results and the item's other commands are passed over.
            if (action->objectName() == QLatin1String("createShareDropboxLink:") || action->objectName() == QLatin1String("viewOnDropbox:")
                || action->objectName() == QLatin1String("viewPreviousVersions:") || action->objectName() == QLatin1String("shareFolder:")) {
                titles << action->text();
                EXPECT_TRUE(action->isEnabled()) << c.name;
                // The action carries the path inside the account, not the local one: a.txt in the
                // account's folder becomes "/a.txt".
                EXPECT_EQ(action->data().toString(), QStringLiteral("/") + QString::fromLatin1(c.name)) << c.name;
            }
        }
        EXPECT_EQ(titles, c.titles) << c.name;
        // The group comes first, then the item's own commands.
        EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("Share Dropbox Link")) << c.name;
    }

    // Each item sends the request the service expects and shows its answer.
    s_fake->putFile(QStringLiteral("/a.txt"), "abc");
    s_fake->putFile(QStringLiteral("/Photos/b.jpg"), "jpeg");
    const QUrl web = MivDropboxManagerV2::dropBoxManager().client()->endpoints().web;

    // A known text, so that the wait below ends only when the answer has replaced it.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    // The temporary menu lives until the end of this statement. It is gone before the answer
    // arrives, so the request must not depend on the menu or its action.
    itemTitled(menuFor(QStringLiteral("a.txt")).get(), QStringLiteral("Share Dropbox Link"))->trigger();
    ASSERT_TRUE(mivtest::waitUntil([] { return QGuiApplication::clipboard()->text() != QLatin1String("before"); }));
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith(QStringLiteral("https://www.example.com/s/")));
    EXPECT_EQ(s_fake->lastArguments(QStringLiteral("/2/sharing/create_shared_link_with_settings"))
                  .value(QLatin1String("path"))
                  .toString(),
              QStringLiteral("/a.txt"));

    itemTitled(menuFor(QStringLiteral("a.txt")).get(), QStringLiteral("View on Dropbox"))->trigger();
    ASSERT_TRUE(mivtest::waitUntil([&] { return m_opened.size() == 1; }));
    // The page shows the parent folder and selects the item in it: "/a.txt" gives the path
    // "/home/" and the query "select=a.txt".
    QUrl expected = web;
    expected.setPath(QStringLiteral("/home/"));
    expected.setQuery(QStringLiteral("select=a.txt"));
    EXPECT_EQ(m_opened.takeFirst(), expected);

    itemTitled(menuFor(QStringLiteral("a.txt")).get(), QStringLiteral("View Previous Versions"))->trigger();
    ASSERT_TRUE(mivtest::waitUntil([&] { return m_opened.size() == 1; }));
    expected = web;
    expected.setPath(QStringLiteral("/revisions/a.txt"));
    expected.setQuery(QStringLiteral("_subject_uid=dbid:AAFakeAccount0000000000000000000001"));
    EXPECT_EQ(m_opened.takeFirst(), expected);

    itemTitled(menuFor(QStringLiteral("Photos")).get(), QStringLiteral("Share This Folder"))->trigger();
    ASSERT_TRUE(mivtest::waitUntil([&] { return m_opened.size() == 1; }));
    EXPECT_EQ(m_opened.takeFirst(), QUrl(QStringLiteral("https://www.example.com/scl/fo/Photos")));
    EXPECT_EQ(s_fake->lastArguments(QStringLiteral("/2/sharing/share_folder")).value(QLatin1String("path")).toString(),
              QStringLiteral("/Photos"));
}

TEST_F(MivPanelCloudMenuTest, TheGroupIsGreyedWithoutALinkAndAbsentOutsideTheFolder)
{
    makeFile(QStringLiteral("a.txt"), 3);
    ASSERT_TRUE(list(item(m_dir.path())));
    // Without a linked account the items remain in the menu but are disabled, so each one has to
    // be found before its state is checked.
    link(false);
    const auto menu = menuFor(QStringLiteral("a.txt"));
    for (const char* title : {"Share Dropbox Link", "View on Dropbox", "View Previous Versions"}) {
        QAction* action = itemTitled(menu.get(), QString::fromLatin1(title));
        ASSERT_TRUE(action) << title;
        EXPECT_FALSE(action->isEnabled()) << title;
    }

    // The account's own top folder: only the web view.
    link(true);
    QFile hostDb(plat::PathString::homeDirectory() + QStringLiteral("/.dropbox/host.db"));
    ASSERT_TRUE(hostDb.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Names a.txt itself as the account's folder, so the item and the top folder are the same
    // path. The panel is not listed again: a newly built menu already follows the file.
    hostDb.write("0123456789abcdef\n" + plat::Path::toNative(path(QStringLiteral("a.txt"))).toBase64() + "\n");
    hostDb.close();
    const auto top = menuFor(QStringLiteral("a.txt"));
    EXPECT_TRUE(itemTitled(top.get(), QStringLiteral("View on Dropbox")));
    EXPECT_FALSE(itemTitled(top.get(), QStringLiteral("Share Dropbox Link")));
    EXPECT_FALSE(itemTitled(top.get(), QStringLiteral("View Previous Versions")));

    // Outside the folder: no group.
    QFile::remove(plat::PathString::homeDirectory() + QStringLiteral("/.dropbox/host.db"));
    // The client is still linked, so it is the missing host.db alone that takes the group away.
    const auto outside = menuFor(QStringLiteral("a.txt"));
    EXPECT_FALSE(itemTitled(outside.get(), QStringLiteral("View on Dropbox")));
}

TEST_F(MivPanelCloudMenuTest, TheAccountsOwnItemsGetTheGroup)
{
    link(true);
    MivDropboxMetadata metadata;
    metadata.kind = MivDropboxMetadata::Kind::File;
    metadata.name = QStringLiteral("a.txt");
    // The two paths differ only in the case of their letters, so the comparison below ignores case
    // and accepts either one.
    metadata.pathLower = QStringLiteral("/docs/a.txt");
    metadata.pathDisplay = QStringLiteral("/Docs/a.txt");
    metadata.size = 3;
    const auto remote = std::make_shared<MivDropboxFileData>(metadata);
    // Set directly as the only row, so no folder and no host.db path play a part: the group comes
    // from the item's own kind.
    m_panel->arrayController()->setFiles(QList<MivFileDataPtr>{remote});
    ASSERT_TRUE(mivtest::waitUntil([&] { return m_panel->dataObjectsCount() == 1; }));
    focusRow(0);
    const std::unique_ptr<QMenu> menu(m_panel->createContextMenuForRow(0));
    QAction* share = itemTitled(menu.get(), QStringLiteral("Share Dropbox Link"));
    ASSERT_TRUE(share);
    EXPECT_TRUE(share->isEnabled());
    EXPECT_TRUE(share->data().toString().compare(QStringLiteral("/Docs/a.txt"), Qt::CaseInsensitive) == 0)
        << share->data().toString().toStdString();
    EXPECT_TRUE(itemTitled(menu.get(), QStringLiteral("View Previous Versions")));
    // The metadata describes a file, so the folder's sharing command must not appear.
    EXPECT_FALSE(itemTitled(menu.get(), QStringLiteral("Share This Folder")));
}

} // namespace
