/*
 * Checks the size, focus and title of a command button, and how a row of segments turns clicks on
 * its buttons into one signal carrying the index. Segments are numbered from 0 in the order they
 * are added.
 */
#include "app/controls/MivActionButton.h"
#include "app/controls/MivSegmentedButtons.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

TEST(CommandButtons, ACommandButtonIsWiderThanItsTitleNeedsAndKeepsNoFocus)
{
    // A plain button with the same title gives the base width, so the check does not depend on the
    // font or style.
    QPushButton plain(QStringLiteral("[F5] Copy"));
    MivActionButton button(QStringLiteral("[F5] Copy"));
    EXPECT_EQ(button.sizeHint().width(), plain.sizeHint().width() + MivCommandButton::kExtraWidth);
    EXPECT_EQ(button.focusPolicy(), Qt::NoFocus) << "a click leaves the focus in the panel";
    EXPECT_TRUE(button.orgTitle().isEmpty());
    button.setOrgTitle(QStringLiteral("Copy"));
    EXPECT_EQ(button.orgTitle(), QStringLiteral("Copy"));
}

TEST(CommandButtons, SegmentsAreButtonsOfTheirOwnThatTellTheirIndex)
{
    MivSegmentedButtons segments;
    EXPECT_EQ(segments.addSegment(QStringLiteral("Back")), 0);
    EXPECT_EQ(segments.addSegment(QStringLiteral("Forward")), 1);
    EXPECT_EQ(segments.segmentCount(), 2);
    QSignalSpy clicked(&segments, &MivSegmentedButtons::clicked);
    segments.segment(1)->click();
    ASSERT_EQ(clicked.size(), 1);
    EXPECT_EQ(clicked.front().front().toInt(), 1);
    segments.setSegmentEnabled(0, false);
    EXPECT_FALSE(segments.isSegmentEnabled(0));
    // Qt's click() does nothing on a disabled button, so the spy stays at one entry.
    segments.segment(0)->click();
    EXPECT_EQ(clicked.size(), 1) << "a disabled segment does nothing";
    // An index past the last segment answers false.
    EXPECT_FALSE(segments.isSegmentEnabled(5));
}

} // namespace
