// Windows the program places stay inside the screen's available area.
#include "app/views/MivWindowPlacement.h"

#include "app/editor/OpenedTextDocument.h"
#include "app/preferences/IMivPreferencePane.h"
#include "app/preferences/MivPrefDisplayViewController.h"
#include "app/preferences/MivPrefEditorViewController.h"
#include "app/preferences/MivPrefGeneralViewController.h"
#include "app/preferences/MivPreferencesWindow.h"
#include "app/quickview/MivPreviewWindow.h"
#include "app/quickview/MivQuickViewController.h"
#include "app/settings/MivContext.h"
#include "support/WaitUntil.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

std::string text(const QRect& rect)
{
    return QStringLiteral("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height()).toStdString();
}

// The frames of a 1400x900 screen whose top panel takes 28 pixels, and of
// a second screen to its right.
TEST(WindowPlacement, FramesAreFittedIntoTheAvailableArea)
{
    const QRect screen(0, 28, 1400, 872);
    const QRect right(1400, 0, 1024, 768);
    const struct
    {
        const char* what;
        QRect frame;
        QRect available;
        QRect fitted;
    } cases[] = {
        {"inside stays", QRect(100, 100, 760, 580), screen, QRect(100, 100, 760, 580)},
        {"below the lower edge moves up (the viewer at y=355)", QRect(320, 355, 780, 600), screen,
         QRect(320, 300, 780, 600)},
        {"under the panel moves down", QRect(10, 0, 400, 300), screen, QRect(10, 28, 400, 300)},
        {"off the left and right edges", QRect(-50, 40, 300, 200), screen, QRect(0, 40, 300, 200)},
        {"", QRect(1300, 40, 300, 200), screen, QRect(1100, 40, 300, 200)},
        {"taller than the screen is cut to it", QRect(100, 200, 600, 1200), screen, QRect(100, 28, 600, 872)},
        {"larger both ways", QRect(-10, -10, 2000, 2000), screen, screen},
        {"on the second screen", QRect(2200, 600, 400, 300), right, QRect(2024, 468, 400, 300)},
        {"no area: as asked", QRect(5, 5, 10, 10), QRect(), QRect(5, 5, 10, 10)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QRect fitted = MivWindowPlacement::fittedFrame(c.frame, c.available);
        EXPECT_EQ(fitted, c.fitted) << text(fitted);
        if (c.available.isValid()) {
            EXPECT_TRUE(c.available.contains(fitted)) << text(fitted);
        }
    }
    // Centred on the window it opens over, as far as the area allows.
    EXPECT_EQ(MivWindowPlacement::centredFrame(QSize(400, 300), QRect(200, 100, 800, 600), screen),
              QRect(400, 250, 400, 300));
    EXPECT_EQ(MivWindowPlacement::centredFrame(QSize(780, 600), QRect(0, 500, 1400, 900), screen),
              QRect(310, 300, 780, 600))
        << "an anchor reaching below the screen";
    EXPECT_EQ(MivWindowPlacement::centredFrame(QSize(400, 300), QRect(), screen), QRect(500, 314, 400, 300));
}

class WindowPlacementOnScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MivContext::resetForTesting();
        ASSERT_TRUE(QGuiApplication::primaryScreen());
        available = QGuiApplication::primaryScreen()->availableGeometry();
        // The main window reaches past the screen's lower right corner.
        anchor.setGeometry(available.x() + available.width() / 2, available.y() + available.height() / 2,
                           available.width(), available.height());
        anchor.show();
        ASSERT_TRUE(mivtest::waitUntil([&] { return anchor.isVisible(); }));
    }
    void TearDown() override
    {
        MivDocumentController::sharedDocumentController().closeAllDocuments();
        MivContext::resetForTesting();
    }
    // Inside the available area, but along an axis where the window cannot
    // be made small enough (its minimum size): starting at the area's edge.
    bool inside(const QWidget* window) const
    {
        const QRect frame = window->frameGeometry();
        const auto axis = [](int start, int extent, int areaStart, int areaExtent) {
            return extent > areaExtent ? start == areaStart
                                       : start >= areaStart && start + extent <= areaStart + areaExtent;
        };
        return axis(frame.x(), frame.width(), available.x(), available.width())
               && axis(frame.y(), frame.height(), available.y(), available.height());
    }

    QRect available;
    QWidget anchor;
};

// A window about to be shown is centred over its anchor and kept inside;
// a shown window that grows is moved back inside, and shrunk when it is
// larger than the screen.
TEST_F(WindowPlacementOnScreen, AWindowIsPlacedInsideAndKeptThere)
{
    QWidget window;
    window.resize(available.width() / 2, available.height() / 2);
    MivWindowPlacement::place(&window, &anchor);
    window.show();
    ASSERT_TRUE(mivtest::waitUntil([&] { return window.isVisible(); }));
    EXPECT_TRUE(inside(&window)) << text(window.frameGeometry()) << " in " << text(available);

    window.resize(window.width(), available.height() - 10);
    MivWindowPlacement::keepInside(&window);
    EXPECT_TRUE(inside(&window)) << text(window.frameGeometry()) << " in " << text(available);

    window.resize(available.width() + 300, available.height() + 300);
    MivWindowPlacement::keepInside(&window);
    EXPECT_TRUE(inside(&window)) << text(window.frameGeometry()) << " in " << text(available);
    EXPECT_LE(window.frameGeometry().height(), available.height());
}

// The viewer and Preferences open inside the screen, over a main window
// that reaches past it.
TEST_F(WindowPlacementOnScreen, TheViewerAndPreferencesOpenInsideTheScreen)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("notes.txt"));
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("text\n");
    }
    anchor.activateWindow();
    MivFileContentController* viewer = mivtest::openTextDocument(QUrl::fromLocalFile(file), {false, false, true});
    ASSERT_TRUE(viewer);
    viewer->showWindows();
    ASSERT_TRUE(mivtest::waitUntil([&] { return viewer->window()->isVisible(); }));
    EXPECT_TRUE(inside(viewer->window())) << text(viewer->window()->frameGeometry()) << " in " << text(available);

    MivPreferencesWindow preferences;
    preferences.addPane(new MivPrefGeneralViewController);
    preferences.addPane(new MivPrefDisplayViewController);
    preferences.addPane(new MivPrefEditorViewController);
    preferences.showWindow();
    ASSERT_TRUE(mivtest::waitUntil([&] { return preferences.isVisible(); }));
    EXPECT_TRUE(inside(&preferences)) << text(preferences.frameGeometry()) << " in " << text(available);
    // Every pane keeps the window inside.
    for (IMivPreferencePane* pane : preferences.panes()) {
        ASSERT_TRUE(preferences.selectPane(pane->viewIdentifier()));
        // The window takes the pane's size as its layout settles.
        EXPECT_TRUE(mivtest::waitUntil([&] { return inside(&preferences); }))
            << pane->viewIdentifier().toStdString() << ": " << text(preferences.frameGeometry());
    }
    preferences.close();
}

// Quick Preview opens wholly on the screen that holds the main window,
// centred over it as far as the screen allows, at every opening.
TEST_F(WindowPlacementOnScreen, QuickPreviewOpensInsideTheScreen)
{
    MivQuickViewController::Host host;
    host.window = &anchor;
    host.selectedContext = [] { return QList<MivFileDataPtr>(); };
    MivQuickViewController quickView(std::move(host));
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        anchor.activateWindow();
        quickView.quickPreview();
        QWidget* preview = quickView.previewWindow();
        ASSERT_TRUE(preview);
        ASSERT_TRUE(mivtest::waitUntil([&] { return preview->isVisible(); }));
        EXPECT_TRUE(inside(preview)) << text(preview->frameGeometry()) << " in " << text(available);
        EXPECT_EQ(preview->screen(), anchor.screen());
        // Moved off the screen's edge before it closes: the next opening
        // is placed again.
        preview->move(available.right() - 20, available.bottom() - 20);
        quickView.quickPreview();
        EXPECT_FALSE(preview->isVisible());
    }
}

} // namespace
