/*
 * Paints progress rings and sextants into small images and compares single pixels at known angles
 * with the expected colour, then does the same with the toolbar cell's grabbed picture. The
 * sextant tests need no shared state, as each drawing starts from a blank canvas. The cell tests
 * share a fixture that holds one cell and a picture of it taken before any progress was set.
 * Progress reaches the cell through setProgress, a posted notification or its own handler. Values
 * sent from another thread show up once the GUI thread turns its event loop, which waitUntil does
 * while it waits.
 */
#include "app/operations/MivSextant.h"
#include "app/controls/MivOperationProgressSegmentedCell.h"
#include "app/operations/MivOperationsController.h"
#include "platform/Notification.h"
#include "platform/NotificationBus.h"
#include "support/WaitUntil.h"

#include <QImage>
#include <QPainter>
#include <QPalette>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <future>
#include <limits>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

namespace {

const QColor kBackground(Qt::white);
// Set as the palette's Highlight for the cell, so a ring pixel of this colour shows that the cell
// takes its ring colour from the palette.
const QColor kAccent(255, 0, 255);

// The pixel at angle degrees (counter-clockwise on screen from 3 o'clock)
// and radius around the centre.
QPoint at(double cx, double cy, double degrees, double radius)
{
    const double radians = std::numbers::pi * degrees / 180.0;
    // Image rows grow downwards, so the sine is subtracted; floor then names the pixel that
    // contains the point. For ring(45): 17 + 4.95 gives column 21 and 12 - 4.95 gives row 7.
    return QPoint(int(std::floor(cx + std::cos(radians) * radius)), int(std::floor(cy - std::sin(radians) * radius)));
}

QImage canvas()
{
    QImage image(40, 30, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, so without the fill the comparisons with the
    // background would mean nothing.
    image.fill(kBackground);
    return image;
}

// Mid-ring of the default sextant (radii 5 and 9 around (17, 12)).
QPoint ring(double degrees)
{
    return at(17, 12, degrees, 7);
}

TEST(MivSextantTest, ProgressFillsTheRingCounterClockwiseFromThreeOClock)
{
    struct Case
    {
        double progress;
        // Which of the points at 45°, 135°, 225°, 315° are filled.
        bool filled[4];
    };
    // Progress times 360 is the angle reached: 0.1 ends at 36° and misses the point at 45°, while
    // 0.8 ends at 288°, past 225° but short of 315°.
    const Case cases[] = {
        {0.0, {false, false, false, false}},
        {0.1, {false, false, false, false}},
        {0.25, {true, false, false, false}},
        {0.5, {true, true, false, false}},
        {0.8, {true, true, true, false}},
        {1.0, {true, true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "progress " << c.progress);
        QImage image = canvas();
        {
            // The inner scope ends the painter before the pixels are read.
            QPainter painter(&image);
            MivSextant().drawProgress(painter, c.progress);
        }
        const double angles[] = {45, 135, 225, 315};
        for (int i = 0; i < 4; ++i) {
            const QColor expected = c.filled[i] ? QColor(0, 255, 0) : kBackground;
            EXPECT_EQ(image.pixelColor(ring(angles[i])), expected) << angles[i] << "°";
        }
        // The hole and the outside stay empty.
        EXPECT_EQ(image.pixelColor(17, 12), kBackground);
        // This is pixel (26, 2), about 13 from the centre and so beyond the outer radius of 9.
        EXPECT_EQ(image.pixelColor(ring(45) + QPoint(5, -5)), kBackground);
    }
}

TEST(MivSextantTest, SextantsFillTheirSixtyDegreesByValueOfTotal)
{
    struct Case
    {
        unsigned type;
        float value;
        float total;
        // Angles expected filled and empty.
        std::vector<double> filled;
        std::vector<double> empty;
    };
    // Type t starts at 300° - 60° * t, so the types run clockwise while each sector fills
    // counter-clockwise from its start: type 3 covers 120° to 180°. Half of type 5 ends at 30°,
    // which fills the point at 10° and leaves 45° empty.
    const Case cases[] = {
        {5, 1, 1, {10, 30, 50}, {70, 350}},
        {5, 0.5f, 1, {10}, {45, 70}},
        {5, 2, 1, {10, 30, 50}, {70}},  // above the total: the whole sector
        {5, 1, 0, {}, {10, 30, 50}},    // no total: empty
        {5, -1, 1, {}, {10, 30, 50}},
        {0, 1, 1, {310, 330, 350}, {290, 10}},
        {3, 1, 1, {130, 150, 170}, {110, 190}},
        {6, 1, 1, {}, {0, 10, 30, 60, 90, 180, 270, 330}},  // no such type
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " value " << c.value << " of " << c.total);
        QImage image = canvas();
        {
            QPainter painter(&image);
            MivSextant().drawSextant(painter, c.type, c.value, c.total);
        }
        for (const double angle : c.filled)
            EXPECT_EQ(image.pixelColor(ring(angle)), QColor(0, 255, 0)) << angle << "°";
        for (const double angle : c.empty)
            EXPECT_EQ(image.pixelColor(ring(angle)), kBackground) << angle << "°";
    }
}

TEST(MivSextantTest, FramesOutlineTheirSectorOnlyAndNothingAboveTypeFive)
{
    // Returns the whole image, so that a frame can be searched pixel by pixel and an undrawn one
    // compared with a blank canvas.
    auto drawn = [](unsigned type) {
        QImage image = canvas();
        {
            QPainter painter(&image);
            MivSextant().drawSextantFrame(painter, type);
        }
        return image;
    };
    // Type 5 is 0°–60°: its outline lies above the centre, to the right.
    const QImage five = drawn(5);
    int outline = 0;
    for (int y = 0; y < five.height(); ++y) {
        for (int x = 0; x < five.width(); ++x) {
            if (five.pixelColor(x, y) == kBackground)
                continue;
            ++outline;
            EXPECT_EQ(five.pixelColor(x, y), QColor(Qt::gray)) << x << "," << y;
            // The centre is (17, 12); the bound on y leaves one row of slack below it for the line
            // along 0°.
            EXPECT_GE(x, 17) << y;
            EXPECT_LE(y, 13) << x;
        }
    }
    // Without a minimum count, a frame that drew nothing would pass the loop above.
    EXPECT_GT(outline, 10);
    // An outline, not a fill: the middle of the sector stays empty.
    EXPECT_EQ(five.pixelColor(ring(30)), kBackground);
    EXPECT_EQ(drawn(6), canvas());
}

// The toolbar item, drawn by grab().
class ProgressCellTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        cell = std::make_unique<MivOperationProgressSegmentedCell>();
        QPalette palette = cell->palette();
        palette.setColor(QPalette::Highlight, kAccent);
        cell->setPalette(palette);
        // The centre used by cellRing follows from this size, so the two must change together.
        cell->setFixedSize(40, 32);
        // Taken after the palette and size are set and before any progress, so later differences
        // come from the ring alone.
        baseline = cell->grab().toImage();
    }

    // Mid-ring of the cell's ring: centre (int(40/2) + 1.3, int(32/2) + 3.8),
    // radii 6.6 and 9.1.
    static QPoint cellRing(double degrees) { return at(21.3, 19.8, degrees, 7.85); }

    // No event loop turns between the two calls, so a value set on the GUI thread has to take
    // effect before setProgress returns.
    QImage drawnAt(double progress)
    {
        cell->setProgress(progress);
        return cell->grab().toImage();
    }

    std::unique_ptr<MivOperationProgressSegmentedCell> cell;
    QImage baseline;
};

TEST_F(ProgressCellTest, TheRingShowsOnlyForProgressAboveZeroUpToOne)
{
    // A value above one hides the ring instead of being clamped to a full one. NaN fails every
    // ordered comparison, so a check written as a rejection of values out of range would let it
    // through.
    for (const double outside : {0.0, -0.5, 1.5, std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(testing::Message() << "progress " << outside);
        EXPECT_EQ(drawnAt(outside), baseline);
    }

    const QImage full = drawnAt(1.0);
    for (const double angle : {45.0, 90.0, 135.0, 225.0, 270.0, 315.0})
        EXPECT_EQ(full.pixelColor(cellRing(angle)), kAccent) << angle << "°";
    EXPECT_EQ(full.pixelColor(21, 19), baseline.pixelColor(21, 19)) << "the hole";

    // Half: from 3 o'clock over the top to 9 o'clock.
    const QImage half = drawnAt(0.5);
    for (const double angle : {45.0, 90.0, 135.0})
        EXPECT_EQ(half.pixelColor(cellRing(angle)), kAccent) << angle << "°";
    for (const double angle : {225.0, 270.0, 315.0})
        EXPECT_EQ(half.pixelColor(cellRing(angle)), baseline.pixelColor(cellRing(angle))) << angle << "°";
}

TEST_F(ProgressCellTest, NotificationsSetTheProgressOnlyWithAProgressNumber)
{
    auto& center = plat::NotificationBus::defaultBus();
    const QString name = QString::fromLatin1(ksProgressChangedNotification);
    center.post(name, nullptr, {{QStringLiteral("progress"), 0.25}});
    EXPECT_EQ(cell->progress(), 0.25);

    // The 0.25 set before has to survive each of these: a missing key, another key, text that
    // would parse as a number, and an invalid variant.
    const QVariantMap without[] = {
        {},
        {{QStringLiteral("value"), 0.75}},
        {{QStringLiteral("progress"), QStringLiteral("0.75")}},
        {{QStringLiteral("progress"), QVariant()}},
    };
    for (const QVariantMap& info : without) {
        center.post(name, nullptr, info);
        EXPECT_EQ(cell->progress(), 0.25) << info.keys().join(QLatin1Char(',')).toStdString();
    }
    // The same through the cell's own handler.
    cell->progressChanged(plat::Notification{name, nullptr, {}});
    EXPECT_EQ(cell->progress(), 0.25);
    // An integer counts as a number too and arrives as 1.0.
    cell->progressChanged(plat::Notification{name, nullptr, {{QStringLiteral("progress"), 1}}});
    EXPECT_EQ(cell->progress(), 1.0);
}

TEST_F(ProgressCellTest, AWorkerPostsWithoutWaitingAndTheCellFollowsOnTheGuiThread)
{
    std::promise<void> posted;
    auto done = posted.get_future();
    std::thread poster([&] {
        plat::NotificationBus::defaultBus().post(QString::fromLatin1(ksProgressChangedNotification), nullptr,
                                                 {{QStringLiteral("progress"), 0.5}});
        cell->setProgress(0.75);
        posted.set_value();
    });
    // The GUI thread does not turn its loop here: a poster that waited for it
    // would not be done.
    const bool returned = done.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // Not an ASSERT: returning early would destroy a thread that is still joinable, which
    // terminates the program.
    EXPECT_TRUE(returned) << "the poster waited for the GUI thread";
    EXPECT_EQ(cell->progress(), 0.0) << "written on the GUI thread only";
    // Turns the loop, so a poster that did wait for the GUI thread can finish and the join below
    // does not hang.
    EXPECT_TRUE(mivtest::waitUntil([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    poster.join();
    // The newest value wins.
    EXPECT_TRUE(mivtest::waitUntil([&] { return cell->progress() == 0.75; }));
}

// Destroys cells while another thread keeps posting. There is no expectation to fail; the test
// passes by getting through all rounds without a crash.
TEST(ProgressCellLifetimeTest, NoticesWhileTheCellGoesReachNothing)
{
    std::atomic<bool> stop = false;
    std::atomic<int> sent = 0;
    std::thread poster([&] {
        for (int i = 0; !stop.load(); ++i) {
            plat::NotificationBus::defaultBus().post(QString::fromLatin1(ksProgressChangedNotification), nullptr,
                                                     {{QStringLiteral("progress"), (i % 100) / 100.0}});
            ++sent;
        }
    });
    for (int round = 0; round < 50; ++round) {
        auto cell = std::make_unique<MivOperationProgressSegmentedCell>();
        const int before = sent.load();
        // The count is read once the cell exists, so the posts awaited here overlap its life. A
        // timeout is not a failure; the round just goes on.
        mivtest::waitUntil([&] { return sent.load() > before + 5; }, std::chrono::seconds(10));
        cell.reset();
        // Hops queued for the cell that went run now, and find nothing.
        mivtest::waitUntil([] { return false; }, std::chrono::milliseconds(1));
    }
    // The poster loops until it sees this, so it has to come before the join.
    stop = true;
    poster.join();
    // Nothing posts any more, so this last turn of the loop runs what is still queued.
    mivtest::waitUntil([] { return false; }, std::chrono::milliseconds(10));
}

} // namespace
