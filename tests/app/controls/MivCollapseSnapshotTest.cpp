/*
 * Checks that one side of a split view can give its place to a picture of itself and get it back,
 * first through the storage alone and then through animated collapses. The fixture shows a blue
 * left and a green right side and waits until they are laid out, since a picture needs a view with
 * a real size. QPointers watch both sides, so a test can tell a hidden view from a deleted one.
 */
#include "support/WaitUntil.h"

#include "app/controls/MivCollapsibleSplitView.h"
#include "app/controls/MivSplitViewStorage.h"
#include "app/settings/MivContext.h"

#include <QImage>
#include <QLabel>
#include <QPointer>

#include <gtest/gtest.h>

namespace {

// A coloured subview with a child, standing for a side of the window.
QWidget* sideView(const QColor& color)
{
    auto* view = new QWidget;
    // Without this a plain child widget doesn't paint its palette's Window colour, and the picture
    // would lack the colour the test looks for.
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, color);
    view->setPalette(palette);
    auto* child = new QLabel(QStringLiteral("content"), view);
    child->setObjectName(QStringLiteral("content"));
    return view;
}

class CollapseSnapshotTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MivContext::resetForTesting();
        host.resize(600, 300);
        split = new MivCollapsibleSplitView(Qt::Horizontal, &host);
        left = sideView(Qt::blue);
        right = sideView(Qt::green);
        split->addWidget(left);
        split->addWidget(right);
        split->setGeometry(0, 0, 600, 300);
        host.show();
        ASSERT_TRUE(mivtest::waitUntil([&] { return left->isVisible() && left->width() > 100; }));
    }
    void TearDown() override { MivContext::resetForTesting(); }

    QWidget host;
    // Belongs to host as its child. Deleting it earlier is allowed, as Qt then takes it out of
    // host's children.
    MivCollapsibleSplitView* split = nullptr;
    QPointer<QWidget> left;
    QPointer<QWidget> right;
};

TEST_F(CollapseSnapshotTest, StoreShowsAPictureAndRestorePutsTheRealViewBack)
{
    MivSplitViewStorage storage;
    QWidget* container = storage.store(split, 0);
    ASSERT_TRUE(container);
    EXPECT_EQ(split->widget(0), container);
    EXPECT_EQ(storage.storedView(), left);
    EXPECT_TRUE(left) << "the real view is kept alive";
    EXPECT_FALSE(left->isWindow()) << "kept in a plain widget, never a window of its own";
    EXPECT_FALSE(left->isVisible());
    EXPECT_EQ(storage.store(split, 1), nullptr) << "one view at a time";
    // The picture is the view's own pixels.
    const QImage picture = container->findChild<QLabel*>()->pixmap().toImage();
    ASSERT_FALSE(picture.isNull());
    // Near the bottom right corner, away from the label at the top left, so this pixel is plain
    // background.
    EXPECT_EQ(picture.pixelColor(picture.width() - 2, picture.height() - 2), QColor(Qt::blue));

    EXPECT_EQ(storage.restore(split), left);
    EXPECT_EQ(split->widget(0), left);
    EXPECT_EQ(split->count(), 2);
    EXPECT_TRUE(mivtest::waitUntil([&] { return left->isVisible(); }));
    EXPECT_FALSE(storage.storedView());
    EXPECT_EQ(storage.restore(split), nullptr) << "nothing left to restore";
}

TEST_F(CollapseSnapshotTest, AnAnimatedCollapseMovesThePictureAndEndsWithTheRealViewHidden)
{
    split->setUseImageViewWhileCollapse(true);
    MivCollapsibleSplitView::setAnimationsEnabled(true);
    bool done = false;
    // No event loop runs between this call and the checks below, so the animation can't have
    // finished yet.
    split->collapseOrExpandSubview(left, true, [&] { done = true; });
    // While it moves, the picture stands in the real view's place.
    ASSERT_TRUE(split->snapshotView());
    EXPECT_EQ(split->widget(0), split->snapshotView());
    EXPECT_FALSE(left->isVisible());
    ASSERT_TRUE(mivtest::waitUntil([&] { return done; }));
    EXPECT_EQ(split->snapshotView(), nullptr);
    EXPECT_EQ(split->widget(0), left);
    EXPECT_TRUE(split->isSubviewCollapsed(left));
    EXPECT_TRUE(left->isHidden());
    // Still two: the picture's widget has left the split view and the real one is back in its
    // place.
    EXPECT_EQ(split->count(), 2);

    // Expanding shows the real view again, without a picture.
    done = false;
    // The same call works as a toggle: the left side is collapsed now, so this expands it.
    split->collapseOrExpandSubview(left, true, [&] { done = true; });
    EXPECT_EQ(split->snapshotView(), nullptr);
    ASSERT_TRUE(mivtest::waitUntil([&] { return done; }));
    EXPECT_EQ(split->widget(0), left);
    EXPECT_TRUE(left->isVisible());
    EXPECT_GT(left->width(), 100);

    // Without the option a collapse moves the real view.
    split->setUseImageViewWhileCollapse(false);
    done = false;
    split->collapseOrExpandSubview(right, true, [&] { done = true; });
    EXPECT_EQ(split->snapshotView(), nullptr);
    EXPECT_EQ(split->widget(1), right);
    ASSERT_TRUE(mivtest::waitUntil([&] { return done; }));
}

TEST_F(CollapseSnapshotTest, ASplitViewThatGoesDuringACollapseTakesItsRealViewAlong)
{
    split->setUseImageViewWhileCollapse(true);
    MivCollapsibleSplitView::setAnimationsEnabled(true);
    split->collapseOrExpandSubview(left, true);
    ASSERT_TRUE(split->snapshotView());
    // The picture holds the left side's place at this moment, so the real view isn't among the
    // split view's widgets and has to be released separately.
    delete split;
    EXPECT_FALSE(left) << "the real view went with the split view";
    EXPECT_FALSE(right);
}

} // namespace
