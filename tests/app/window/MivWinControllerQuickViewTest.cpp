/*
 * Drives the main window with the quick view in place of one side, the separate preview window,
 * and the removal of local copies at shutdown. The fixture gives the window a factory for stub
 * sides, shows it and focuses the right side, so the quick view takes the left side's place. The
 * settings context, split animation and local file provider are shared beyond one window, so
 * TearDown puts them back once the controller is gone.
 */
#include "support/WaitUntil.h"

#include "app/controls/MivCollapsibleSplitView.h"
#include "app/operations/MivLocalCopies.h"
#include "app/panel/MivFilesViewController.h"
#include "app/quickview/MivFilePreview.h"
#include "app/quickview/MivPreviewWindow.h"
#include "app/quickview/MivQuickViewController.h"
#include "app/settings/MivContext.h"
#include "app/tabs/MivFilesTabViewController.h"
#include "app/window/MivMainWindow.h"
#include "app/window/MivWinController.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A side with one panel and a focusable stand-in for its file table.
class PreviewSide : public MivFilesTabViewController
{
    Q_OBJECT

public:
    explicit PreviewSide(QWidget* parent) : MivFilesTabViewController(parent), m_panel(MivFilesViewController::create())
    {
        // The line edit belongs to this widget through Qt's parent link. As focus proxy it takes
        // the focus given to the side.
        table = new QLineEdit(this);
        setFocusProxy(table);
    }
    // The pointer is borrowed: the shared pointer below keeps the panel alive as long as the side.
    MivFilesViewController* activePanel() const override { return m_panel.get(); }
    void didBuildControls() override {}
    void saveState() override {}
    void shutdown() override {}

    QLineEdit* table = nullptr;

private:
    std::shared_ptr<MivFilesViewController> m_panel;
};

class WinQuickViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MivContext::resetForTesting();
        MivCollapsibleSplitView::setAnimationsEnabled(false);
        // Each item serves as its own local file, so a preview needs no copy made first.
        MivQuickViewController::setLocalFileProvider([](const MivFileDataPtr& item) { return item; });
        controller = std::make_unique<MivWinController>([](QWidget* parent) { return new PreviewSide(parent); });
        controller->window()->resize(1400, 700);
        controller->showWindow();
        // Qt gives a widget the keyboard focus only in an active window, so this wait comes before
        // setFocus.
        ASSERT_TRUE(mivtest::waitUntil([&] { return controller->window()->isActiveWindow(); }));
        // The cast holds because the factory above makes nothing but PreviewSide objects.
        auto* right = static_cast<PreviewSide*>(controller->rightController());
        right->table->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(mivtest::waitUntil([&] { return controller->activePanel() == right->activePanel(); }));
    }
    void TearDown() override
    {
        controller.reset();
        MivQuickViewController::setLocalFileProvider({});
        MivCollapsibleSplitView::setAnimationsEnabled(true);
        MivContext::resetForTesting();
    }
    QWidget* left() const { return controller->leftController(); }

    std::unique_ptr<MivWinController> controller;
};

TEST_F(WinQuickViewTest, TheQuickViewStandsForTheOtherSideThroughLayoutChanges)
{
    MivCollapsibleSplitView* split = controller->filesSplit();
    controller->showQuickViewPanel();
    QWidget* panel = controller->quickView()->quickViewPanel();
    ASSERT_EQ(split->widget(0), panel);
    EXPECT_FALSE(controller->isLeftPanelCollapsed()) << "the quick view shows where the left side was";

    // One panel only: the quick view goes as the left side would.
    auto context = MivContext::context();
    // The new mode is applied by the restructure call after it. In mode 0 the quick view stays at
    // index 0 of the split, hidden but not removed, and mode 3 shows it again.
    context->setDualMode(0);
    controller->restructureFilesViewWithAnimation(false);
    ASSERT_TRUE(mivtest::waitUntil([&] { return controller->isLeftPanelCollapsed(); }));
    EXPECT_EQ(split->widget(0), panel);
    EXPECT_TRUE(panel->isHidden());
    context->setDualMode(3);
    controller->restructureFilesViewWithAnimation(false);
    ASSERT_TRUE(mivtest::waitUntil([&] { return !controller->isLeftPanelCollapsed(); }));
    EXPECT_FALSE(panel->isHidden());

    // Given back, the left side is where the quick view was.
    controller->showQuickViewPanel();
    // The second showQuickViewPanel call undoes the first, so index 0 holds the left side again.
    EXPECT_EQ(split->widget(0), left());
    EXPECT_FALSE(left()->isHidden());
    EXPECT_FALSE(controller->isLeftPanelCollapsed());
}

TEST_F(WinQuickViewTest, EscapeInTheWindowClosesThePreviewWindowOnlyWhenOpen)
{
    controller->quickLookPreview();
    MivPreviewWindow* previewWindow = controller->quickView()->previewWindow();
    ASSERT_TRUE(previewWindow->isVisible());
    QTest::keyClick(controller->window(), Qt::Key_Escape);
    EXPECT_FALSE(previewWindow->isVisible());
    // With the preview already closed, a second Escape must not bring it back.
    QTest::keyClick(controller->window(), Qt::Key_Escape);
    EXPECT_FALSE(previewWindow->isVisible());
}

// At quit every local copy of a remote file goes with the window, previews
// as well as edits: what MivLocalCopies holds, and its folder.
TEST_F(WinQuickViewTest, ShuttingDownRemovesTheLocalCopiesOfRemoteFiles)
{
    QTemporaryDir temporary;
    const QString folder = temporary.filePath(QStringLiteral("copy-folder"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString copy = folder + QStringLiteral("/preview.txt");
    QFile file(copy);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("copy");
    file.close();
    MivLocalCopies::add(folder, copy);
    // Called here rather than left to TearDown, so the checks run while the temporary directory
    // still exists: a missing copy or folder is then the work of shutdown.
    controller->shutdown();
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_FALSE(MivLocalCopies::copies().contains(copy));
}

} // namespace

#include "MivWinControllerQuickViewTest.moc"
