// What the rows of the main window's panels show as the user changes things
// from the window itself: a colour label picked from a row's menu, the
// version-control switch of the General pane and the Display pane's folder
// settings.
#include "app/window/RealSidesWindowFixture.h"
#include "support/SavedScreenshot.h"
#include "support/WaitUntil.h"

#include "app/plugins/VcsTestRepositories.h"

#include "FileData/Local/MivLocalFileData.h"
#include "FileData/MivIconDescriptor.h"
#include "app/files-table/MivFilesTableView.h"
#include "app/files-table/MivTextCellDelegate.h"
#include "app/filetools/MivColorLabelMenuItemView.h"
#include "app/operations/MivFileManager.h"
#include "app/panel/MivFilesTableDataController.h"
#include "app/panel/MivFilesViewController.h"
#include "app/preferences/MivPrefDisplayViewController.h"
#include "app/preferences/MivPrefGeneralViewController.h"
#include "app/preferences/MivPreferencesWindow.h"
#include "app/settings/MivContext.h"
#include "platform/Path.h"

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QWidgetAction>

#include <gtest/gtest.h>

#include <sys/xattr.h>
#include <unistd.h>

namespace {

using mivtest::waitUntil;

using vcstest::mustRun;
using vcstest::writeFile;

// The badge an icon carries, empty without one.
QString badgeOf(const MivFileDataPtr& item)
{
    const MivIconDescriptorPtr icon = item ? item->icon() : nullptr;
    return icon && !icon->badges().isEmpty() ? icon->badges().constLast() : QString();
}

qint64 labelOnDisk(const QString& path)
{
    char value[16] = {};
    const QByteArray native = plat::Path::toNative(path);
    const ssize_t length = ::getxattr(native.constData(), "user.mivo.label", value, sizeof(value) - 1);
    return length > 0 ? QByteArray(value, int(length)).toLongLong() : 0;
}

class WindowRows : public mivtest::RealSidesWindowFixture
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(RealSidesWindowFixture::SetUp());
        ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("B"))));
    }
    void TearDown() override
    {
        preferences.reset();
        RealSidesWindowFixture::TearDown();
    }

    MivFilesViewController* panel() const { return left()->activePanel(); }
    int rowIndex(const QString& name) const
    {
        return panel()->arrayController()->indexOfDataObject(row(panel(), name));
    }
    // The rows on screen have had their lazy data loaded and applied.
    bool rowsSettled()
    {
        if (!waitUntil([&] { return panel()->pendingRowDataLoads() == 0; }))
            return false;
        turnLoop();
        turnLoop();
        return panel()->pendingRowDataLoads() == 0;
    }
    // The preferences window with the one pane, as the program shows it.
    template <class Pane>
    Pane* showPane()
    {
        preferences = std::make_unique<MivPreferencesWindow>();
        auto* pane = new Pane;
        preferences->addPane(pane);
        preferences->selectPane(pane->viewIdentifier());
        preferences->showWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(preferences.get()));
        return pane;
    }
    QCheckBox* box(const char* name) const
    {
        return preferences ? preferences->findChild<QCheckBox*>(QLatin1String(name)) : nullptr;
    }
    QString nameCellText(const QString& name) const
    {
        MivFilesTableView* view = table(left());
        const int column = view->columnForIdentifier(QStringLiteral("kol_name"));
        auto* cell = qobject_cast<MivTextCellDelegate*>(view->itemDelegateForColumn(column));
        return cell ? cell->shownText(view->model()->index(rowIndex(name), column)) : QString();
    }

    std::unique_ptr<MivPreferencesWindow> preferences;
};

// A label picked from a row's context menu is written to the file and drawn
// at once; the change notice the write brings later reads the row again
// without losing the label or the row's version-control badge.
TEST_F(WindowRows, ALabelPickedFromTheRowMenuStaysWithTheRowsBadge)
{
    const QString repo = path(QStringLiteral("repo"));
    vcstest::makeGitRepository(repo);
    writeFile(repo + QStringLiteral("/a.txt"), "a\n");
    writeFile(repo + QStringLiteral("/b.txt"), "b\n");
    mustRun(QStringLiteral("git"), {QStringLiteral("add"), QStringLiteral(".")}, repo);
    mustRun(QStringLiteral("git"), {QStringLiteral("commit"), QStringLiteral("-qm"), QStringLiteral("one")}, repo);
    // The folder's watch tells the panel of the change, as in the program.
    MivFileManager::sharedInstance().setWatchLatency(0.05);
    ASSERT_NO_FATAL_FAILURE(openWindow(QStringLiteral("repo"), QStringLiteral("B")));
    ASSERT_NO_FATAL_FAILURE(focus(left()));
    const MivFileDataPtr a = row(panel(), QStringLiteral("a.txt"));
    ASSERT_TRUE(a);
    ASSERT_TRUE(waitUntil([&] { return badgeOf(a) == QLatin1String("NormalIcon"); })) << badgeOf(a).toStdString();
    ASSERT_TRUE(rowsSettled());

    // A right click on the row opens its menu; the picker's red circle labels it.
    MivFilesTableView* view = table(left());
    const int r = rowIndex(QStringLiteral("a.txt"));
    const QPoint at(60, view->rowViewportPosition(r) + view->rowHeight(r) / 2);
    QTest::mousePress(view->viewport(), Qt::RightButton, {}, at);
    QTest::mouseRelease(view->viewport(), Qt::RightButton, {}, at);
    QContextMenuEvent request(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view->viewport(), &request);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu) << "the row's menu is up";
    MivColorLabelMenuItemView* picker = nullptr;
    for (QAction* item : menu->actions()) {
        if (auto* labelItem = qobject_cast<QWidgetAction*>(item); labelItem && item->text() == QLatin1String("Label"))
            picker = qobject_cast<MivColorLabelMenuItemView*>(labelItem->defaultWidget());
    }
    ASSERT_TRUE(picker);
    ASSERT_TRUE(waitUntil([&] { return picker->isVisible(); }));
    const auto before = std::static_pointer_cast<MivLocalFileData>(a)->attributes();
    const QPoint red = MivColorLabelMenuItemView::rectForColorViewAtIndex(6).center();
    QMouseEvent hover(QEvent::MouseMove, red, picker->mapToGlobal(red), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(picker, &hover);
    QTest::mouseClick(picker, Qt::LeftButton, {}, red);
    ASSERT_TRUE(waitUntil([&] { return labelOnDisk(a->pathKey()) == 6; })) << "written as the file's label";
    ASSERT_TRUE(waitUntil([&] { return !menu->isVisible(); }));
    EXPECT_EQ(panel()->labelColorForRow(r), 6) << "drawn at once";

    // The write changed the file's status: the watch's notice reads the row
    // again, and the row still shows its label and its badge.
    ASSERT_TRUE(waitUntil([&] { return std::static_pointer_cast<MivLocalFileData>(a)->attributes() != before; }))
        << "the change notice reached the row";
    ASSERT_TRUE(rowsSettled());
    EXPECT_EQ(panel()->labelColorForRow(rowIndex(QStringLiteral("a.txt"))), 6);
    EXPECT_EQ(badgeOf(a), QStringLiteral("NormalIcon"));
    EXPECT_EQ(badgeOf(row(panel(), QStringLiteral("b.txt"))), QStringLiteral("NormalIcon"));
    view->viewport()->repaint();
    mivtest::saveScreenshot(view, QStringLiteral("label-and-badge"));
}

// The General pane's Subversion switch brings the badges of a working copy
// at once, and takes them away at once, as a restart would.
TEST_F(WindowRows, SubversionBadgesFollowTheSwitchBothWays)
{
    QTemporaryDir repositories;
    ASSERT_TRUE(repositories.isValid());
    const QString url = vcstest::makeSvnRepository(repositories.path());
    const QString copy = path(QStringLiteral("wc"));
    mustRun(QStringLiteral("svn"), {QStringLiteral("checkout"), QStringLiteral("-q"), url, copy});
    writeFile(copy + QStringLiteral("/kept.txt"), "k\n");
    mustRun(QStringLiteral("svn"), {QStringLiteral("add"), QStringLiteral("-q"), QStringLiteral("kept.txt")}, copy);
    mustRun(QStringLiteral("svn"), {QStringLiteral("commit"), QStringLiteral("-qm"), QStringLiteral("one")}, copy);
    writeFile(copy + QStringLiteral("/loose.txt"), "l\n");
    const auto context = MivContext::context();
    ASSERT_FALSE(context->enableSVN());
    ASSERT_NO_FATAL_FAILURE(openWindow(QStringLiteral("wc"), QStringLiteral("B")));
    ASSERT_TRUE(rowsSettled());
    const MivFileDataPtr plain = row(panel(), QStringLiteral("kept.txt"));
    ASSERT_TRUE(plain && plain->loaded());
    EXPECT_EQ(badgeOf(plain), QString()) << "no badges while Subversion is off";

    showPane<MivPrefGeneralViewController>();
    QCheckBox* subversion = box("enableSVN");
    ASSERT_TRUE(subversion);
    ASSERT_FALSE(subversion->isChecked());
    subversion->click();
    ASSERT_TRUE(context->enableSVN());
    EXPECT_TRUE(waitUntil([&] {
        return badgeOf(row(panel(), QStringLiteral("kept.txt"))) == QLatin1String("NormalIcon")
               && badgeOf(row(panel(), QStringLiteral("loose.txt"))) == QLatin1String("UnversionedIcon");
    })) << "badges at once: "
        << badgeOf(row(panel(), QStringLiteral("kept.txt"))).toStdString();

    subversion->click();
    ASSERT_FALSE(context->enableSVN());
    const auto badgesGone = [&] {
        const MivFileDataPtr kept = row(panel(), QStringLiteral("kept.txt"));
        const MivFileDataPtr loose = row(panel(), QStringLiteral("loose.txt"));
        return kept && kept->loaded() && loose && loose->loaded() && badgeOf(kept).isEmpty()
               && badgeOf(loose).isEmpty();
    };
    EXPECT_TRUE(waitUntil(badgesGone)) << "no badge stays: "
                                       << badgeOf(row(panel(), QStringLiteral("loose.txt"))).toStdString();
    // Row data still on its way from before the switch brings none back.
    ASSERT_TRUE(rowsSettled());
    EXPECT_TRUE(badgesGone());
}

// "Folder names in square brackets" brackets the folders' names in the name
// column (the items keep their names), and "Calculate folder sizes when
// listing" has the next listing of a local folder calculate the sizes of
// its folders, each counted once in the footer.
TEST_F(WindowRows, TheDisplayPanesFolderSettingsShowInTheRows)
{
    const std::pair<const char*, int> files[] = {
        {"A/sub/one", 100}, {"A/sub/two", 200}, {"A/deep/inner/three", 50}, {"A/file.txt", 10}, {"A/[odd]/four", 4}};
    for (const auto& [name, bytes] : files) {
        const QString at = path(QString::fromLatin1(name));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(at).path()));
        writeFile(at, QByteArray(bytes, 'x'));
    }
    // A link to a folder is left to the command: it could lead anywhere.
    ASSERT_EQ(::symlink(path(QStringLiteral("A/sub")).toUtf8().constData(),
                        path(QStringLiteral("A/link")).toUtf8().constData()),
              0);
    ASSERT_NO_FATAL_FAILURE(openWindow(QStringLiteral("A"), QStringLiteral("B")));
    const QStringList names{QStringLiteral("sub"), QStringLiteral("[odd]"), QStringLiteral("link"),
                            QStringLiteral("file.txt")};
    QStringList plain;
    for (const QString& name : names)
        plain << nameCellText(name);
    EXPECT_EQ(plain.first(), QStringLiteral("sub"));
    EXPECT_EQ(row(panel(), QStringLiteral("sub"))->size(), MivFileData::kSizeFolderNotCounted)
        << "sizes are not calculated while the setting is off";

    showPane<MivPrefDisplayViewController>();
    QCheckBox* brackets = box("squareBrackets");
    ASSERT_TRUE(brackets);
    ASSERT_FALSE(brackets->isChecked());
    brackets->click();
    // Folders (a link to one too) take the brackets, but a folder already
    // named in brackets is not bracketed twice; a file keeps its text.
    const QStringList bracketed{QStringLiteral("[sub]"), QStringLiteral("[odd]"), QStringLiteral("[link]"),
                                plain.last()};
    QStringList shown;
    for (const QString& name : names)
        shown << nameCellText(name);
    EXPECT_EQ(shown, bracketed);
    EXPECT_EQ(row(panel(), QStringLiteral("sub"))->name(), QStringLiteral("sub")) << "the item keeps its name";

    QCheckBox* sizes = box("calculateAllSizes");
    ASSERT_TRUE(sizes);
    ASSERT_FALSE(sizes->isChecked());
    sizes->click();
    ASSERT_TRUE(MivContext::context()->calculateAllSizes());
    // Taken by the next listing: the folder is listed again.
    ASSERT_NO_FATAL_FAILURE(show(left(), QStringLiteral("B")));
    ASSERT_NO_FATAL_FAILURE(show(left(), QStringLiteral("A")));
    ASSERT_TRUE(waitUntil([&] {
        return row(panel(), QStringLiteral("sub"))->size() == 300 && row(panel(), QStringLiteral("deep"))->size() == 50
               && row(panel(), QStringLiteral("[odd]"))->size() == 4;
    })) << row(panel(), QStringLiteral("sub"))->size();
    EXPECT_EQ(row(panel(), QStringLiteral("link"))->size(), MivFileData::kSizeLinkToFolder);
    turnLoop();
    const MivTotalInfoModel::Counters counted = panel()->total().counters();
    EXPECT_EQ(counted.foldersSize, 354) << "each folder counted once";
    EXPECT_EQ(counted.filesSize, 10);
    table(left())->viewport()->repaint();
    mivtest::saveScreenshot(table(left()), QStringLiteral("brackets-and-sizes"));
}

} // namespace
