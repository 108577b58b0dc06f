/*
 * Opens the connection sheet from a real window controller whose two sides are stubs, so that no
 * folder is listed. The test triggers the toolbar action, checks and cancels the sheet, then asks
 * for it again and follows the first controller until it is deleted.
 */
#include "support/WaitUntil.h"

#include "FileData/MivFileDataManager.h"
#include "app/connection/MivConnectionWindowController.h"
#include "app/controls/MivCollapsibleSplitView.h"
#include "app/panel/MivFilesViewController.h"
#include "app/settings/MivContext.h"
#include "app/tabs/MivFilesTabViewController.h"
#include "app/window/MivMainWindow.h"
#include "app/window/MivWinController.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTabWidget>
#include <QToolBar>

#include <gtest/gtest.h>

namespace {

// A side with one panel that lists nothing: the window's toolbar is under test.
class QuietSide : public MivFilesTabViewController
{
public:
    explicit QuietSide(QWidget* parent)
        : MivFilesTabViewController(parent)
        , m_panel(MivFilesViewController::create())
    {
        // Focus given to the side passes on to a text field, so the side has a widget that can
        // take it without a real file view.
        setFocusProxy(new QLineEdit(this));
    }
    MivFilesViewController* activePanel() const override { return m_panel.get(); }
    void didBuildControls() override {}
    void saveState() override {}
    void shutdown() override {}

private:
    std::shared_ptr<MivFilesViewController> m_panel;
};

// The toolbar's Connect opens the connection sheet on the main window with
// every tab; a second Connect replaces the dialog of the first.
TEST(MivWinControllerConnectTest, TheConnectControlOpensTheConnectionSheet)
{
    // The settings context is shared by the whole process, so it is reset here and again at the
    // end.
    MivContext::resetForTesting();
    MivFileDataManager::registerHooks();
    MivCollapsibleSplitView::setAnimationsEnabled(false);
    {
        // The inner block destroys the controller before the context is reset.
        MivWinController controller([](QWidget* parent) { return new QuietSide(parent); });
        controller.window()->resize(1400, 600);
        controller.showWindow();
        ASSERT_TRUE(mivtest::waitUntil([&] { return controller.window()->isActiveWindow(); }));
        auto* connect = controller.window()->findChild<QAction*>(QStringLiteral("connectControl"));
        ASSERT_NE(connect, nullptr);
        EXPECT_TRUE(connect->isEnabled());

        connect->trigger();
        // The guarded pointer turns null when the object is deleted, which is what the last check
        // on it reads.
        QPointer<MivConnectionWindowController> first = controller.connections();
        ASSERT_NE(first, nullptr);
        EXPECT_TRUE(first->window()->isVisible());
        EXPECT_EQ(first->window()->windowModality(), Qt::WindowModal);
        EXPECT_EQ(first->tabView()->count(), 5);
        // Cancelling hides the sheet but leaves its controller in place until the next Connect
        // replaces it.
        first->doCancel();
        ASSERT_TRUE(mivtest::waitUntil([&] { return !first->window()->isVisible(); }));

        controller.toolbarActionConnect();
        EXPECT_NE(controller.connections(), first.data());
        // The replaced controller is deleted later, not at once. Its deletion event is sent here
        // by type, because outside a running event loop an ordinary pass over the events can leave
        // it waiting.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(first.isNull());
        controller.connections()->doCancel();
        ASSERT_TRUE(mivtest::waitUntil([&] { return !controller.connections()->window()->isVisible(); }));
    }
    MivCollapsibleSplitView::setAnimationsEnabled(true);
    MivContext::resetForTesting();
}

} // namespace
