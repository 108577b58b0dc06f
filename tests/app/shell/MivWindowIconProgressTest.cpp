/*
 * Checks the progress ring on a window's icon at two levels: pixels of a directly rendered image,
 * then a real window driven by notifications. Both levels sample the ring through the same
 * angle-to-pixel helper and compare colours with the same tolerance. The notification tests share
 * a fixture that sends each notice from a worker thread and waits until the GUI thread has worked
 * through it, so the value, redraw count and icon are settled before they are checked.
 */
#include "app/shell/MivWindowIconProgress.h"

#include "app/operations/MivOperationsController.h"
#include "app/settings/MivContext.h"
#include "platform/MainDispatcher.h"
#include "platform/NotificationBus.h"
#include "support/WaitUntil.h"

#include <QIcon>
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

namespace {

// The test icon has the renderer's own size, so ring positions can be computed without scaling.
constexpr int kSide = MivWindowIconProgress::kIconSide;

QImage plainIcon()
{
    QImage icon(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::white);
    return icon;
}

// The pixel on the middle of the ring at an angle, counter-clockwise from 3 o'clock.
QPoint onRing(double degrees)
{
    // The centre lies one pixel right of the middle. Image y grows downward, so the sine is
    // subtracted below and 90 degrees ends up at the top.
    const double cx = std::trunc(kSide * 0.5) + 1;
    const double cy = std::trunc(kSide * 0.5);
    const double radius = 52 + 5;
    const double radians = degrees * M_PI / 180.0;
    return QPoint(int(std::lround(cx + std::cos(radians) * radius)), int(std::lround(cy - std::sin(radians) * radius)));
}

// Leaves room for blending and rounding: a channel of 99 matches 87 to 111. Alpha is not compared.
bool near(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) <= 12 && std::abs(a.green() - b.green()) <= 12
           && std::abs(a.blue() - b.blue()) <= 12;
}

TEST(MivWindowIconProgress, TheRingIsDrawnOverTheIcon)
{
    const QColor accent(0, 120, 255);
    // The grey ring at alpha 0.8 over white.
    const int grey = int(std::lround(60 * 0.8 + 255 * 0.2));
    // A quarter fills 0 to 90 degrees, so 45 and 85 show the accent while 135 and 270 show the
    // grey, 48 + 51 = 99 per channel.
    const QImage quarter = MivWindowIconProgress::renderIcon(plainIcon(), 0.25, accent);
    struct Case
    {
        const char* name;
        double degrees;
        QColor expected;
    };
    const Case cases[] = {
        {"within the done part", 45, accent},
        {"just before its end", 85, accent},
        {"the rest is the grey ring", 135, QColor(grey, grey, grey)},
        {"opposite", 270, QColor(grey, grey, grey)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QColor found = quarter.pixelColor(onRing(c.degrees));
        EXPECT_TRUE(near(found, c.expected)) << found.name().toStdString() << " vs " << c.expected.name().toStdString();
    }
    EXPECT_EQ(quarter.pixelColor(kSide / 2, kSide / 2), QColor(Qt::white)) << "the icon's middle stays";
    EXPECT_EQ(quarter.pixelColor(2, 2), QColor(Qt::white)) << "outside the ring too";

    // Nothing to draw for the plain states, nor for a fraction above 1.
    for (const double progress : {0.0, -0.5, 1.5}) {
        SCOPED_TRACE(progress);
        // QImage equality includes the format, so the icon must come back in the format it was
        // given.
        EXPECT_EQ(MivWindowIconProgress::renderIcon(plainIcon(), progress, accent), plainIcon());
    }
    // 1.0 is the last value that still draws: 270 degrees, grey at a quarter, now has the accent.
    const QImage full = MivWindowIconProgress::renderIcon(plainIcon(), 1.0, accent);
    EXPECT_TRUE(near(full.pixelColor(onRing(270)), accent));
}

class MivWindowIconProgressNotices : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The context is shared by the whole process, so each test starts from a reset one and
        // resets it again at the end.
        MivContext::resetForTesting();
        MivContext::context()->setOpersOnDock(true);
        m_window.setWindowIcon(QIcon(QPixmap::fromImage(plainIcon())));
        m_progress = new MivWindowIconProgress(&m_window);
    }
    void TearDown() override { MivContext::resetForTesting(); }

    // Posts from a worker, as the operations do, and waits for the GUI side.
    void post(const QVariantMap& info)
    {
        std::thread worker([&] {
            plat::NotificationBus::defaultBus().post(QString::fromLatin1(ksProgressChangedNotification), nullptr, info);
        });
        // Joining first puts the marker behind whatever the notice queued on the main thread.
        worker.join();
        // The hop the notice made runs before this marker.
        auto done = std::make_shared<std::atomic<bool>>(false);
        // The lambda shares ownership of the flag, so a marker that runs after the wait has given
        // up still writes to live memory.
        plat::MainDispatcher::instance()->post([done] { done->store(true); });
        EXPECT_TRUE(mivtest::waitUntil([&] { return done->load(); }));
    }

    QWidget m_window;
    MivWindowIconProgress* m_progress = nullptr; // a child of the window
};

TEST_F(MivWindowIconProgressNotices, RedrawsOnlyForAPercentAndRestoresThePlainIcon)
{
    struct Step
    {
        const char* name;
        QVariantMap info;
        bool onDock;
        double lastValue;
        int redraws;
    };
    // The rows build on each other and the redraw counts add up. A redraw needs a step of at least
    // 0.01 from the last drawn value: 0.509 after 0.5 is too little. Falling back to the plain
    // icon sets the value to 0 and counts as a redraw too, but only if a ring was showing.
    const Step steps[] = {
        {"half a percent after none is no change", {{"progress", 0.005}}, true, 0.0, 0},
        {"one percent draws the ring", {{"progress", 0.01}}, true, 0.01, 1},
        {"a notice without a number changes nothing", {{"progress", QStringLiteral("0.5")}}, true, 0.01, 1},
        {"a notice without progress changes nothing", {}, true, 0.01, 1},
        {"half", {{"progress", 0.5}}, true, 0.5, 2},
        {"less than a percent more is no change", {{"progress", 0.509}}, true, 0.5, 2},
        {"the setting turned off brings the plain icon back", {{"progress", 0.7}}, false, 0.0, 3},
        {"off and plain: nothing to do", {{"progress", 0.8}}, false, 0.0, 3},
        {"on again", {{"progress", 0.8}}, true, 0.8, 4},
        {"a negative value restores the icon", {{"progress", -1}}, true, 0.0, 5},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        MivContext::context()->setOpersOnDock(step.onDock);
        post(step.info);
        EXPECT_DOUBLE_EQ(m_progress->lastValue(), step.lastValue);
        EXPECT_EQ(m_progress->redraws(), step.redraws);
    }
    // The pixmap may come back in another image format, which alone would make the comparison
    // fail.
    EXPECT_EQ(m_window.windowIcon().pixmap(kSide, kSide).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
              plainIcon());
}

TEST_F(MivWindowIconProgressNotices, TheWindowShowsTheRingWhileOperationsRun)
{
    post({{"progress", 0.25}});
    const QImage shown = m_window.windowIcon().pixmap(kSide, kSide).toImage();
    EXPECT_FALSE(near(shown.pixelColor(onRing(45)), Qt::white)) << "the ring is on the window's icon";
    EXPECT_EQ(shown.pixelColor(kSide / 2, kSide / 2), QColor(Qt::white));
}

} // namespace
