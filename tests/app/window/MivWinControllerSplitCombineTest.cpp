/*
 * Runs the split, combine and compare commands of a two-panel window by triggering their menu
 * actions, and checks the files, rows and windows that result. The fixture puts a main menu on the
 * window its base class sets up; trigger refreshes and fires an action, and the controller then
 * hands out the sheet, job or compare window the tests poll for. That work ends on later turns of
 * the event loop, so files and rows are looked at after a wait. In the split test the combine
 * feeds on the parts written just before, so its stages depend on their order.
 */
#include "WindowOperationsFixture.h"

#include "app/controls/MivNumericTextField.h"
#include "app/editor/MivCompareTextView.h"
#include "app/editor/MivFilesCompareWindowController.h"
#include "app/filetools/MivProcessWindowController.h"
#include "app/filetools/MivSplittingConfigWindowController.h"
#include "app/menu/MivMainMenu.h"
#include "app/tabs/MivFilesTabViewController.h"
#include "platform/Path.h"
#include "support/RandomBytes.h"

#include <QAction>
#include <QFile>
#include <QMenuBar>
#include <QTest>

namespace {

// A file that can't be opened gives an empty array, which can't pass for the 2500 bytes the
// combine test compares with.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class WindowSplitCombine : public mivtest::WindowOperationsFixture
{
protected:
    void SetUp() override
    {
        WindowOperationsFixture::SetUp();
        // The menu gets plain pointers to the menu bar and the controller, so it is built after
        // the base set them up and goes in TearDown before the base cleans up.
        menu = std::make_unique<MivMainMenu>(controller->window()->menuBar(), controller.get());
        controller->window()->menuBar()->show();
    }
    void TearDown() override
    {
        menu.reset();
        WindowOperationsFixture::TearDown();
    }
    void trigger(const char* name)
    {
        QAction* action = menu->action(QString::fromLatin1(name));
        ASSERT_TRUE(action);
        // Emitting aboutToShow on the menus that hold the action stands in for opening them, so
        // that the enabled state read below is the one a user would see now and not that of an
        // earlier panel or cursor.
        for (QObject* object : action->associatedObjects()) {
            if (auto* owner = qobject_cast<QMenu*>(object))
                Q_EMIT owner->aboutToShow();
        }
        ASSERT_TRUE(action->isEnabled()) << name;
        action->trigger();
    }
    std::unique_ptr<MivMainMenu> menu;
};

// Split from the left panel into the right one's folder, then combine
// there: the joined file equals the source, and the right panel lists the
// parts once the work ended.
TEST_F(WindowSplitCombine, SplitIntoTheOtherPanelThenCombineThere)
{
    const QByteArray bytes = mivtest::randomBytes(2500, 21);
    {
        QFile file(path(QStringLiteral("A/f.txt")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    ASSERT_TRUE(show(left(), QStringLiteral("A")));
    ASSERT_TRUE(cursor(left(), QStringLiteral("f.txt")));
    EXPECT_EQ(menu->action(QStringLiteral("splitFile:"))->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S));
    trigger("splitFile:");
    MivSplittingConfigWindowController* sheet = controller->splitConfigController();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(mivtest::waitUntil([&] { return sheet->isWindowLoaded() && sheet->window()->isVisible(); }));
    EXPECT_EQ(sheet->pathField()->text(), path(QStringLiteral("B")));
    // At 1000 bytes a part, the 2500 bytes make parts of 1000, 1000 and 500 bytes: .001, .002 and
    // .003, with the checksum file .crc beside them.
    sheet->bytesNumber()->setText(QStringLiteral("1000"));
    sheet->okAction();
    // The sheet and the job go separately, so both have to be gone before the parts are looked
    // for.
    ASSERT_TRUE(
        mivtest::waitUntil([&] { return !controller->splitConfigController() && !controller->splitCombineJob(); }));
    for (const char* name : {"B/f.txt.001", "B/f.txt.002", "B/f.txt.003", "B/f.txt.crc"})
        EXPECT_TRUE(QFile::exists(path(QString::fromLatin1(name)))) << name;
    ASSERT_TRUE(mivtest::waitUntil([&] { return row(right(), QStringLiteral("f.txt.003")) != nullptr; }))
        << "the other panel was refreshed";

    // The commands act on the active panel, so the right one is activated before its cursor is put
    // on a part. The combine starts from the .crc file here and from the first part further down.
    controller->filesComponentActivated(right());
    ASSERT_TRUE(cursor(right(), QStringLiteral("f.txt.crc")));
    trigger("combineFiles:");
    ASSERT_TRUE(mivtest::waitUntil([&] { return !controller->splitCombineJob(); }));
    EXPECT_EQ(readFile(path(QStringLiteral("B/f.txt"))), bytes);
    EXPECT_TRUE(presented.empty());
    ASSERT_TRUE(mivtest::waitUntil([&] { return row(right(), QStringLiteral("f.txt")) != nullptr; }));

    // A damaged part: the combine warns once its work ended.
    QFile::resize(path(QStringLiteral("B/f.txt.002")), 10);
    // With .002 cut to 10 bytes the joined parts come to 1000 + 10 + 500 = 1510 bytes, so they no
    // longer match the checksum stored by the split. Nothing had been presented before, so the
    // single error counted below belongs to this run.
    ASSERT_TRUE(cursor(right(), QStringLiteral("f.txt.001")));
    trigger("combineFiles:");
    ASSERT_TRUE(mivtest::waitUntil([&] { return !controller->splitCombineJob(); }));
    ASSERT_EQ(presented.size(), 1u);
    EXPECT_EQ(presented.front().code(), -12);
    EXPECT_TRUE(presented.front().localizedDescription().startsWith(QStringLiteral("Combining Warning")));
    EXPECT_TRUE(presented.front().localizedDescription().contains(QStringLiteral("Created file has wrong CRC !")));
}

// The compare window takes the other panel's file on the left and the
// active panel's on the right; Ctrl+W there closes it, not the main
// window's tab.
TEST_F(WindowSplitCombine, CompareFilesOpensWithBothPanelsFilesAndClosesAlone)
{
    {
        QFile file(path(QStringLiteral("B/other.txt")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("data\nmore\n");
    }
    ASSERT_TRUE(show(right(), QStringLiteral("B")));
    ASSERT_TRUE(cursor(right(), QStringLiteral("other.txt")));
    // Activating the left panel last makes its file the right-hand one of the comparison.
    controller->filesComponentActivated(left());
    ASSERT_TRUE(cursor(left(), QStringLiteral("f.txt")));
    EXPECT_EQ(menu->action(QStringLiteral("compareByContent:"))->shortcut(),
              QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_C));
    trigger("compareByContent:");
    ASSERT_TRUE(mivtest::waitUntil([&] {
        return controller->compareController() && controller->compareController()->isWindowLoaded()
               && controller->compareController()->window()->isVisible();
    }));
    MivFilesCompareWindowController* window = controller->compareController();
    EXPECT_EQ(window->leftURL(), plat::Path::toFileQUrl(path(QStringLiteral("B/other.txt"))));
    EXPECT_EQ(window->rightURL(), plat::Path::toFileQUrl(path(QStringLiteral("A/f.txt"))));
    bool shown = false;
    // Connected before the button is pressed so that the signal can't be missed. The flag takes
    // the signal's own argument, so the wait passes only for a comparison that filled the views.
    QObject::connect(window, &MivFilesCompareWindowController::compareFinished, window,
                     [&shown](bool filled) { shown = filled; });
    window->compareButtonAction();
    ASSERT_TRUE(mivtest::waitUntil([&] { return shown; }));
    EXPECT_EQ(window->leftTextView()->toPlainText(), QStringLiteral("data\nmore\n"));

    // Counted before the key press: had Ctrl+W reached the main window, the number of tabs would
    // differ afterwards.
    const int tabs = controller->leftController()->numberOfTabs();
    window->leftTextView()->setFocus();
    QTest::keyClick(window->leftTextView(), Qt::Key_W, Qt::ControlModifier);
    ASSERT_TRUE(mivtest::waitUntil([&] { return !controller->compareController(); }));
    EXPECT_EQ(controller->leftController()->numberOfTabs(), tabs);
    EXPECT_TRUE(controller->window()->isVisible());
}

} // namespace
