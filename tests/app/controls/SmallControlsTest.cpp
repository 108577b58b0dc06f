/*
 * Tests four small controls: the colours of a progress indicator, the fill and lines of a gradient
 * view, the bounds of a stepper and the drawing of selected table rows. Several tests change state
 * that belongs to the whole process, such as the dark mode provider and the application palette,
 * and undo it through a scope object, so that an early return from a failed ASSERT restores it
 * too. Window activation is not immediate, so the tests that need it wait for it before they check
 * colours.
 */
#include "support/WaitUntil.h"

#include "FileData/MivColors.h"
#include "app/controls/ColorGradientView.h"
#include "app/controls/MivHighlightStyle.h"
#include "app/controls/MivLevelIndicator.h"
#include "app/controls/MivProgressIndicator.h"
#include "app/controls/MivStepper.h"
#include "app/settings/MivContext.h"
#include "platform/NotificationBus.h"

#include <QApplication>
#include <QLabel>
#include <QScopeGuard>
#include <QStandardItemModel>
#include <QTableView>
#include <QToolButton>

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace {

// Makes the given flag the answer to the dark mode question for as long as the object lives. Only
// the pointer is kept, so the flag must outlive the scope and can be switched at any time; the
// destructor installs an empty provider.
class DarkModeScope
{
public:
    explicit DarkModeScope(bool* dark)
    {
        MivContext::setDarkModeProvider([dark] { return *dark; });
    }
    ~DarkModeScope() { MivContext::setDarkModeProvider({}); }
};

TEST(MivProgressIndicator, LevelColoursFollowTheThresholdsAndTheAppearance)
{
    bool dark = false;
    DarkModeScope scope(&dark);
    MivProgressIndicator indicator;
    MivLevelIndicator* level = indicator.level();
    QLabel* caption = indicator.text();
    // The caption shows dashes until a value is set.
    EXPECT_EQ(caption->text(), QStringLiteral("----"));

    struct Case
    {
        double value;
        QString light;
        QString darkName;
    };
    // An empty light name in the cases below stands for this colour, which is given by its
    // components instead of by name.
    const QColor systemYellow(255, 204, 0);
    // The values sit on both sides of the thresholds: 49 is still in the low level and 50 in the
    // middle one, 79.9 is still in the middle and 80 in the high one.
    for (const Case& c :
         {Case{0, "Lawn Green", "Dark Green"}, Case{49, "Lawn Green", "Dark Green"}, Case{50, "", "Dark GoldenRod"},
          Case{79.9, "", "Dark GoldenRod"}, Case{80, "Salmon", "Fire Brick"}, Case{100, "Salmon", "Fire Brick"}}) {
        SCOPED_TRACE(c.value);
        indicator.setValue(c.value);
        // The pass before left the flag true. Changing the flag repaints nothing by itself, so
        // themeChange has to follow.
        dark = false;
        indicator.themeChange();
        EXPECT_EQ(level->levelColor(), c.light.isEmpty() ? systemYellow : MivColors::colorWithName(c.light));
        // The appearance change arrives as a notification; the views stay the same.
        dark = true;
        plat::NotificationBus::defaultBus().post(QStringLiteral("EffectiveAppearanceChangedNotification"));
        EXPECT_EQ(level->levelColor(), MivColors::colorWithName(c.darkName));
        // The same pointers as at the start show that the colours were changed in place and the
        // child views not rebuilt.
        EXPECT_EQ(indicator.level(), level);
        EXPECT_EQ(indicator.text(), caption);
    }
}

TEST(ColorGradientView, FillFollowsTheWindowsActiveState)
{
    QWidget window;
    auto* view = new ColorGradientView(&window);
    view->setStartingColor(Qt::red);
    view->setInactiveColor(Qt::gray);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(mivtest::waitUntil([&] { return window.isActiveWindow(); }));
    EXPECT_EQ(view->currentFillColor(), QColor(Qt::red));
    // While the window is active, a valid ending colour takes the place of the starting one as the
    // fill.
    view->setEndingColor(Qt::blue);
    EXPECT_EQ(view->currentFillColor(), QColor(Qt::blue));
    const QColor activeLine = view->currentBorderColor();

    QWidget other;
    // Showing and activating a second window is what makes the first one inactive.
    other.show();
    other.activateWindow();
    ASSERT_TRUE(mivtest::waitUntil([&] { return !window.isActiveWindow(); }));
    EXPECT_EQ(view->currentFillColor(), QColor(Qt::gray));
    EXPECT_NE(view->currentBorderColor(), activeLine);

    // A background colour replaces the gradient: it becomes the starting colour, and the ending
    // colour is cleared so that it cannot win over it.
    view->setBackgroundColor(Qt::green);
    EXPECT_FALSE(view->endingColor().isValid());
    EXPECT_EQ(view->startingColor(), QColor(Qt::green));
}

TEST(ColorGradientView, ToolbarPresetDrawsOneLineUnlessBothAreAsked)
{
    ColorGradientView view;
    ColorGradientView::prepareToolbarView(&view, true);
    EXPECT_TRUE(view.bottomBorder());
    EXPECT_FALSE(view.topBorder());
    // The same view is used again, so the preset also has to switch off the line that the call
    // before switched on.
    ColorGradientView::prepareToolbarView(&view, false);
    EXPECT_FALSE(view.bottomBorder());
    EXPECT_TRUE(view.topBorder());
    ColorGradientView::prepareToolbarView(&view, true, true);
    EXPECT_TRUE(view.bottomBorder() && view.topBorder());
    EXPECT_EQ(view.endingColor(), QColor::fromRgbF(0.7f, 0.7f, 0.7f, 0.9f));
}

// The arrows move the value by the increment and stop at the bounds
// (a bound close to the 64-bit limits included), telling the owner only of
// real moves.
TEST(MivStepper, ArrowsStepWithinTheBoundsAndReportOnlyRealMoves)
{
    constexpr qint64 kTop = std::numeric_limits<qint64>::max();
    struct Case
    {
        const char* what;
        qint64 min, max, increment, start;
        bool up;
        std::optional<qint64> reported;
    };
    // An empty reported value means that no signal may come. A step past a bound ends on it: 95 +
    // 10 gives 100 and 7 - 10 gives 3. Near the 64-bit limits the plain sum would overflow, as
    // kTop - 3 + 10 does, and in the last case even the width of the range does not fit a qint64.
    const Case cases[] = {
        {"up", 0, 100, 1, 5, true, 6},
        {"down", 0, 100, 1, 5, false, 4},
        {"up at the top", 0, 100, 1, 100, true, std::nullopt},
        {"down at the bottom", 0, 100, 1, 0, false, std::nullopt},
        {"a big step stops at the top", 0, 100, 10, 95, true, 100},
        {"a big step stops at the bottom", 3, 100, 10, 7, false, 3},
        {"next to the 64-bit top", 0, kTop, 10, kTop - 3, true, kTop},
        {"next to the 64-bit bottom", std::numeric_limits<qint64>::min(), 0, 10, std::numeric_limits<qint64>::min() + 3,
         false, std::numeric_limits<qint64>::min()},
        {"the whole 64-bit range", std::numeric_limits<qint64>::min(), kTop, 1, kTop, false, kTop - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MivStepper stepper;
        // The range goes in before the value, because setValue clamps to the range in force at
        // that moment.
        stepper.setRange(c.min, c.max);
        stepper.setIncrement(c.increment);
        stepper.setValue(c.start);
        std::optional<qint64> reported;
        QObject::connect(&stepper, &MivStepper::stepped, [&](qint64 value) { reported = value; });
        (c.up ? stepper.upButton() : stepper.downButton())->click();
        // Two empty optionals compare equal, so this line covers both the reported value and the
        // silence at a bound.
        EXPECT_EQ(reported, c.reported);
        EXPECT_EQ(stepper.value(), c.reported.value_or(c.start));
    }
    MivStepper stepper;
    stepper.setRange(10, 20);
    stepper.setValue(50);
    EXPECT_EQ(stepper.value(), 20) << "a value set is kept within the bounds";
    // The value is 20 at this point and no setValue follows, so setRange itself must pull it down
    // to 5.
    stepper.setRange(0, 5);
    EXPECT_EQ(stepper.value(), 5) << "and within new bounds";
}

// With no highlight a selected row is drawn as an unselected one; the other
// styles make it stand out.
TEST(MivHighlightStyle, NoneDrawsSelectedRowsAsTheOthers)
{
    // A highlight that stands out in every state of the window, whatever
    // palette an earlier test left the application.
    const QPalette before = QApplication::palette();
    QPalette palette = before;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, Qt::white);
        palette.setColor(group, QPalette::Highlight, Qt::darkBlue);
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    QApplication::setPalette(palette);
    // Runs on every way out of the test, so later tests get the palette they had.
    const auto restore = qScopeGuard([&] { QApplication::setPalette(before); });
    // Both rows hold the same text, which leaves the highlight as the only thing that can make
    // their pictures differ.
    QStandardItemModel model(2, 1);
    model.setItem(0, 0, new QStandardItem(QStringLiteral("same")));
    model.setItem(1, 0, new QStandardItem(QStringLiteral("same")));
    for (const int style : {MivHighlightStyle::kNone, MivHighlightStyle::kRegular, MivHighlightStyle::kSourceList}) {
        SCOPED_TRACE(style);
        QTableView view;
        view.setModel(&model);
        view.resize(200, 120);
        view.setSelectionBehavior(QAbstractItemView::SelectRows);
        // No focus frame on the current row: only the highlight differs.
        view.setFocusPolicy(Qt::NoFocus);
        // Straight through the selection model: selectRow reads the
        // keyboard's modifiers, which an earlier test may have left down.
        view.selectionModel()->select(model.index(0, 0),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        MivHighlightStyle::apply(&view, style);
        view.show();
        // Only the viewport is grabbed, so the headers are not in the picture and row positions
        // can be used as they are.
        const QImage shot = view.viewport()->grab().toImage();
        const int height = view.rowHeight(0);
        const QImage selected = shot.copy(0, view.rowViewportPosition(0), shot.width(), height);
        // Cut with the height of row 0 as well, since images of different sizes would compare
        // unequal whatever they show.
        const QImage other = shot.copy(0, view.rowViewportPosition(1), shot.width(), height);
        // Checks both directions: the rows must look equal without a highlight and must differ
        // with the other two styles.
        EXPECT_EQ(selected == other, style == MivHighlightStyle::kNone);
    }
}

} // namespace
