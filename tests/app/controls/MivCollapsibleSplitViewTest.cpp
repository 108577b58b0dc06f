/*
 * Drives a split view of two subviews through positions, collapsing, expanding, resizing, double
 * clicks and saved state, once per orientation. The fixture makes the view a square of 400 by 400,
 * so the expected extents along the split hold both side by side and stacked. Animations are off
 * unless a test turns them on, which lets sizes be checked right after each call. The animation
 * switch and MivContext are shared by the whole process, so the fixture sets them before each test
 * and puts them back after it.
 */
#include "support/WaitUntil.h"

#include "app/controls/IMivSplitViewListener.h"
#include "app/controls/MivCollapsibleSplitView.h"
#include "app/settings/MivContext.h"

#include <QSplitterHandle>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Keeps one entry per completion call, so the size of the list tells how often the view reported.
class RecordingListener : public IMivSplitViewListener
{
public:
    void collapseOrExpandDone(MivCollapsibleSplitView* splitView) override { done << splitView; }
    QList<MivCollapsibleSplitView*> done;
};

// A split view of two plain subviews inside a shown host, so that sizes
// apply at once.
class CollapsibleSplitViewTest : public ::testing::TestWithParam<Qt::Orientation>
{
protected:
    void SetUp() override
    {
        // Clears the shared context first, so that no state saved under "files" by an earlier test
        // can reach this one.
        MivContext::resetForTesting();
        MivCollapsibleSplitView::setAnimationsEnabled(false);
        host.resize(1000, 1000);
        host.show();
        split = makeSplit(QStringLiteral("files"));
    }
    void TearDown() override
    {
        // The switch is static and would otherwise stay off for the tests that run after this
        // fixture.
        MivCollapsibleSplitView::setAnimationsEnabled(true);
        MivContext::resetForTesting();
    }

    // The object name is the prefix of the saved keys, so two views made with the same ident share
    // their saved state. The host is the parent and deletes the view.
    MivCollapsibleSplitView* makeSplit(const QString& ident)
    {
        auto* view = new MivCollapsibleSplitView(GetParam(), &host);
        view->setObjectName(ident);
        view->addWidget(new QWidget);
        view->addWidget(new QWidget);
        view->setGeometry(0, 0, 400, 400);
        view->show();
        return view;
    }

    // An index without a subview reads as 0, since QList::value returns a default instead of
    // asserting.
    int extentOf(int index) const { return split->sizes().value(index); }
    int thickness() const { return split->handleWidth(); }

    QWidget host;
    MivCollapsibleSplitView* split = nullptr;
};

TEST_P(CollapsibleSplitViewTest, DividerPositionIsAShareWithoutDividerAtTheEnds)
{
    // Has to be read before the loop, because the thickness becomes 0 once the position is at an
    // end.
    const int t = split->dividerThickness();
    ASSERT_GT(t, 0);
    struct Case
    {
        double share;
        int first;
        int second;
        bool dividerShown;
    };
    // A share counts against the whole extent, divider included: 0.25 of 400 gives the first
    // subview 100, and the divider's t points come out of the second, leaving 300 - t. The ends
    // come first, so the later cases also show that the divider returns.
    for (const Case& c : {Case{1.0, 400, 0, false}, Case{0.0, 0, 400, false}, Case{0.25, 100, 300 - t, true},
                          Case{0.5, 200, 200 - t, true}}) {
        SCOPED_TRACE(c.share);
        split->setDividerPosition(c.share);
        EXPECT_EQ(extentOf(0), c.first);
        EXPECT_EQ(extentOf(1), c.second);
        EXPECT_EQ(split->dividerThickness() > 0, c.dividerShown);
        EXPECT_DOUBLE_EQ(split->dividerPosition(), c.first / 400.0);
    }
}

TEST_P(CollapsibleSplitViewTest, CollapsedSubviewExpandsToItsShareOfTheCurrentExtent)
{
    RecordingListener listener;
    split->setListener(&listener);
    split->setDividerPosition(0.3);
    // Taken while both subviews show; after the collapse below it would read 0.
    const int t = split->dividerThickness();
    for (int index : {0, 1}) {
        SCOPED_TRACE(index);
        QWidget* subview = split->widget(index);
        // For the second subview the position is 0.7: the first takes 280 and the second 120 - t.
        // Its share is therefore slightly under 0.3, which is why the check on the share allows
        // 0.02, or 8 points of 400.
        split->setDividerPosition(index == 0 ? 0.3 : 0.7);
        int completions = 0;
        split->collapseOrExpandSubview(subview, true, [&] { ++completions; });
        EXPECT_TRUE(split->isSubviewCollapsed(subview));
        EXPECT_FALSE(subview->isVisible());
        EXPECT_EQ(extentOf(1 - index), 400);
        EXPECT_EQ(split->dividerThickness(), 0);
        // Read before the expand, which sets the remembered share back to 0.
        const double share = split->collapsedSubviewDimension();
        EXPECT_NEAR(share, 0.3, 0.02);

        // The extent changes while collapsed: the share counts, not the points.
        split->setGeometry(0, 0, 600, 600);
        split->collapseOrExpandSubview(subview, true, [&] { ++completions; });
        EXPECT_FALSE(split->isSubviewCollapsed(subview));
        // With a share of 0.3 the subview returns at 180 of 600 points, not at the 120 it had
        // before, and the other gets 420 - t.
        const int expanded = int(std::lround(share * 600));
        EXPECT_EQ(extentOf(index), expanded);
        EXPECT_EQ(extentOf(1 - index), 600 - expanded - t);
        EXPECT_EQ(split->collapsedSubviewDimension(), 0.0);
        EXPECT_EQ(split->dividerThickness(), t);
        EXPECT_EQ(completions, 2);
        split->setGeometry(0, 0, 400, 400);
    }
    // Two subviews, each collapsed and expanded once, make four reports.
    EXPECT_EQ(listener.done.size(), 4);
}

TEST_P(CollapsibleSplitViewTest, FixExpandBringsTheSubviewBackAtAFifth)
{
    QWidget* first = split->widget(0);
    split->collapseOrExpandSubview(first);
    ASSERT_TRUE(split->isSubviewCollapsed(first));
    // With false the call leaves the subview collapsed; with true it returns at 80, a fifth of
    // 400.
    split->fixExpand(first, false);
    EXPECT_TRUE(split->isSubviewCollapsed(first));
    split->fixExpand(first, true);
    EXPECT_EQ(extentOf(0), 80);
}

TEST_P(CollapsibleSplitViewTest, SubviewHiddenByPositionExpandsVisibly)
{
    // Nothing recorded for a subview hidden through the position: an
    // expand to an empty extent would leave it collapsed.
    split->setDividerPosition(0.0);
    // The position 0.0 already counts as collapsed, so this call expands. The subview gets half of
    // the whole 400, and the divider's points come out of the other one.
    split->collapseOrExpandSubview(split->widget(0));
    EXPECT_FALSE(split->isSubviewCollapsed(split->widget(0)));
    EXPECT_EQ(extentOf(0), 200);
}

// A sidebar's view brings a never-sized subview back at its own width, yet
// never past half the view; a remembered share still wins.
TEST_P(CollapsibleSplitViewTest, FallbackExtentSizesASubviewWithNoRememberedShare)
{
    QWidget* first = split->widget(0);
    split->setFallbackExpandExtent(120);
    // Needed before each expand: the subview must be hidden with no share recorded, or the call
    // would collapse it instead.
    split->setDividerPosition(0.0);
    split->collapseOrExpandSubview(first);
    EXPECT_EQ(extentOf(0), 120);

    split->setFallbackExpandExtent(900);
    split->setDividerPosition(0.0);
    split->collapseOrExpandSubview(first);
    EXPECT_EQ(extentOf(0), 200) << "at most half";

    // The fallback is still 900 here, so an expand that ignored the remembered share would give
    // 200 instead of about 120.
    split->setDividerPosition(0.3);
    const int remembered = extentOf(0);
    split->collapseOrExpandSubview(first);
    ASSERT_TRUE(split->isSubviewCollapsed(first));
    split->collapseOrExpandSubview(first);
    EXPECT_NEAR(extentOf(0), remembered, 2);
}

TEST_P(CollapsibleSplitViewTest, DoubleClickOnDividerSharesEquallyOnlyWhenAllowedAndExpanded)
{
    const int t = split->dividerThickness();
    split->setDividerPosition(0.2);
    const QList<int> before = split->sizes();
    // QSplitter's handle 0 is the hidden one before the first widget; handle 1 divides the two
    // subviews.
    QSplitterHandle* handle = split->handle(1);
    QTest::mouseDClick(handle, Qt::LeftButton);
    EXPECT_EQ(split->sizes(), before);

    split->setDoubleClickOnDividerEnabled(true);
    QTest::mouseDClick(handle, Qt::LeftButton);
    // The division drops a half point and the second subview gets it: with t = 1 the extents are
    // 199 and 200.
    EXPECT_EQ(extentOf(0), (400 - t) / 2);
    EXPECT_EQ(extentOf(1), 400 - t - (400 - t) / 2);

    split->collapseOrExpandSubview(split->widget(1));
    const QList<int> collapsed = split->sizes();
    // Sharing equally now would bring the collapsed subview back, so the double click must change
    // nothing.
    QTest::mouseDClick(handle, Qt::LeftButton);
    EXPECT_EQ(split->sizes(), collapsed);
    EXPECT_TRUE(split->isSubviewCollapsed(split->widget(1)));
}

// The position is the first extent divided by the whole, which for an empty view would be 0 / 0.
// The result must be a plain 0, neither NaN nor the 0.5 set before.
TEST_P(CollapsibleSplitViewTest, ZeroExtentHasPositionZero)
{
    split->setDividerPosition(0.5);
    split->setGeometry(0, 0, 0, 0);
    EXPECT_EQ(split->dividerPosition(), 0.0);
}

TEST_P(CollapsibleSplitViewTest, KeepFirstModeKeepsTheFirstExtentOnResize)
{
    split->setSubviewsResizeMode(MivCollapsibleSplitView::KeepFirst);
    split->setDividerPosition(0.25);
    split->setGeometry(0, 0, 700, 700);
    EXPECT_EQ(extentOf(0), 100);
    split->setSubviewsResizeMode(MivCollapsibleSplitView::KeepSecond);
    // At 700 the second subview has 600 - t; growing to 900 must leave that alone and give the
    // first one 300.
    const int second = extentOf(1);
    split->setGeometry(0, 0, 900, 900);
    EXPECT_EQ(extentOf(1), second);
    EXPECT_EQ(extentOf(0), 900 - second - split->dividerThickness());
}

TEST_P(CollapsibleSplitViewTest, SavedStateComesBackAsSinglePrecisionFloats)
{
    split->setSubviewsResizeMode(MivCollapsibleSplitView::KeepSecond);
    split->setDividerPosition(0.3);
    split->saveState();
    const QVariantMap dict = MivContext::context()->dict();
    const QVariant position = dict.value(QStringLiteral("files--dividerPosition"));
    EXPECT_EQ(position.typeId(), QMetaType::Float);
    // The comparison is exact because both sides are the same value rounded to float; compared
    // with the double 0.3 it would fail.
    EXPECT_EQ(position.toFloat(), 0.3f);
    EXPECT_EQ(dict.value(QStringLiteral("files--subviewsResizeMode")).toInt(), 2);
    EXPECT_EQ(dict.value(QStringLiteral("files--collapsedSubviewDimension")).toFloat(), 0.0f);

    // A collapsed subview's share survives as well.
    split->collapseOrExpandSubview(split->widget(0));
    split->saveState();

    // A second view of the same name stands in for the next run: it starts with defaults and takes
    // everything from the context.
    MivCollapsibleSplitView* restored = makeSplit(QStringLiteral("files"));
    restored->loadState();
    EXPECT_EQ(restored->subviewsResizeMode(), 2);
    EXPECT_TRUE(restored->isSubviewCollapsed(restored->widget(0)));
    EXPECT_FLOAT_EQ(float(restored->collapsedSubviewDimension()), 0.3f);
    restored->collapseOrExpandSubview(restored->widget(0));
    // The float share is a little over 0.3, yet 0.3 of 400 still comes out as 120 whole points.
    EXPECT_EQ(restored->sizes().value(0), 120);

    // Another identifier reads nothing and keeps its defaults.
    MivCollapsibleSplitView* other = makeSplit(QStringLiteral("other"));
    const QList<int> before = other->sizes();
    other->loadState();
    EXPECT_EQ(other->sizes(), before);
    EXPECT_EQ(other->subviewsResizeMode(), 0);
}

TEST_P(CollapsibleSplitViewTest, AnimatedCollapseEndsCollapsedAndTellsTheListenerOnce)
{
    MivCollapsibleSplitView::setAnimationsEnabled(true);
    RecordingListener listener;
    split->setListener(&listener);
    split->setDividerPosition(0.5);
    split->collapseOrExpandSubview(split->widget(0), true, {});
    // The collapse is still running when the call returns, but the divider is already gone.
    EXPECT_TRUE(split->collapseExpandInProgress());
    EXPECT_EQ(split->dividerThickness(), 0);
    // A second request while it runs is ignored.
    split->collapseOrExpandSubview(split->widget(1), true, {});
    ASSERT_TRUE(mivtest::waitUntil([&] { return !listener.done.isEmpty(); }));
    EXPECT_TRUE(split->isSubviewCollapsed(split->widget(0)));
    EXPECT_FALSE(split->isSubviewCollapsed(split->widget(1)));
    EXPECT_EQ(extentOf(1), 400);
    // One entry shows that the ignored request was not queued and reported later either.
    EXPECT_EQ(listener.done.size(), 1);
}

// The lambda supplies the ending of each test name; googletest needs these to be unique and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Orientations, CollapsibleSplitViewTest, ::testing::Values(Qt::Horizontal, Qt::Vertical),
                         [](const auto& info) { return info.param == Qt::Horizontal ? "SideBySide" : "Stacked"; });

} // namespace
