#include "app/settings/MivContext.h"
#include "app/tabs/MivFlatTabStyle.h"
#include "app/tabs/MivRolloverButton.h"
#include "app/tabs/MivTabBarView.h"
#include "app/tabs/MivTabStyle.h"
#include "app/tabs/MivTabStyleRegistry.h"

#include <QFontMetrics>
#include <QImage>
#include <QSignalSpy>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// The program's styles registered as at start-up: the settings hand each
// class to the registrar the tab bar installs.
void registerProgramStyles()
{
    MivContext::create();
    MivTabStyleRegistry::installRegistrar();
}

TEST(TabStyleRegistry, ProgramStylesReplaceTheBarsOwnUnderTheirNames)
{
    MivTabStyleRegistry::resetForTesting();
    EXPECT_EQ(MivTabStyleRegistry::styleNames(), (QStringList{QStringLiteral("Adium"), QStringLiteral("Card")}));
    EXPECT_EQ(MivTabStyleRegistry::create(QStringLiteral("FinderLike")), nullptr);

    registerProgramStyles();
    // Each name once, sorted case-insensitively, as the preferences list them.
    EXPECT_EQ(MivTabStyleRegistry::styleNames(),
              (QStringList{QStringLiteral("Adium"), QStringLiteral("Card"), QStringLiteral("FinderLike")}));
    const std::pair<const char*, const char*> classes[] = {
        {"FinderLike", "MivFlatTabStyle"}, {"Card", "MivCardTabStyle"}, {"Adium", "MivUnifiedTabStyle"}};
    for (const auto& [name, className] : classes) {
        EXPECT_EQ(MivTabStyleRegistry::classNameOf(QString::fromLatin1(name)), QString::fromLatin1(className));
        const auto style = MivTabStyleRegistry::create(QString::fromLatin1(name));
        ASSERT_TRUE(style) << name;
        EXPECT_EQ(style->name(), QString::fromLatin1(name));
    }
    EXPECT_FALSE(MivTabStyleRegistry::registerStyleClass(QStringLiteral("MivMetalTabStyle")));
    EXPECT_EQ(MivTabStyleRegistry::create(QStringLiteral("Metal")), nullptr);
}

TEST(TabBarView, TakesTheSettingsStyleAndKeepsItForAnUnknownName)
{
    registerProgramStyles();
    MivTabBarView bar;
    EXPECT_EQ(bar.styleName(), QStringLiteral("FinderLike"));
    bar.setStyleNamed(QStringLiteral("Card"));
    EXPECT_EQ(bar.styleName(), QStringLiteral("Card"));
    bar.setStyleNamed(QStringLiteral("NoSuchStyle"));
    EXPECT_EQ(bar.styleName(), QStringLiteral("Card"));
}

// The title is centred in the space beside the close button; a tab
// without one centres it across the whole drawing width.
TEST(FlatTabStyle, TitleIsCentredBesideTheCloseButton)
{
    const MivFlatTabStyle style;
    QFont font;
    font.setPointSize(11);
    const QFontMetrics metrics(font);
    const QString title = QStringLiteral("Documents");
    const int textWidth = metrics.horizontalAdvance(title);
    struct Case
    {
        bool closeButton;
        int indicator;
        int left;  // where the free space starts
        int width; // its width
    };
    // Frame 200 wide: the drawing rectangle is 4..196; a close button takes 12 + 4.
    const Case cases[] = {{false, 0, 4, 192}, {true, 0, 20, 176}, {true, 16, 20, 160}};
    for (const Case& c : cases) {
        MivTabStyle::Tab tab;
        tab.frame = QRect(0, 0, 200, 22);
        tab.title = title;
        tab.closeButton = c.closeButton;
        tab.indicatorWidth = c.indicator;
        const QRect rect = style.titleRect(tab, metrics);
        EXPECT_NEAR(rect.x(), c.left + (c.width - textWidth) / 2, 1) << c.closeButton << " " << c.indicator;
        EXPECT_EQ(style.closeButtonRect(tab).isEmpty(), !c.closeButton);
    }
    MivTabStyle::Tab empty;
    empty.frame = QRect(0, 0, 200, 22);
    EXPECT_TRUE(style.titleRect(empty, metrics).isNull());
}

// The add-tab button starts 8 points left of where the bar would put it
// and reaches the bar's right edge.
TEST(FlatTabStyle, AddButtonReachesTheBarsRightEdge)
{
    registerProgramStyles();
    MivTabBarView bar;
    bar.setStyleNamed(QStringLiteral("FinderLike"));
    bar.addTab(QStringLiteral("one"));
    bar.addTab(QStringLiteral("two"));
    bar.resize(600, 22);
    bar.show();
    const QRect button = bar.addTabButton()->geometry();
    EXPECT_EQ(button.left(), bar.tabRect(1).right() + 1 - 8);
    EXPECT_EQ(button.right(), bar.width() - 1);
    QSignalSpy added(&bar, &MivTabBarView::addTabRequested);
    bar.addTabButton()->click();
    EXPECT_EQ(added.count(), 1);
}

// Tabs too many for the bar are reached through its scroll buttons, which
// sit beside the add-tab button rather than under it.
TEST(TabBarView, TabsThatDoNotFitScrollWithButtonsBesideTheAddButton)
{
    registerProgramStyles();
    MivTabBarView bar;
    bar.setTabWidths(false, 200);
    for (int i = 0; i < 6; ++i)
        bar.addTab(QStringLiteral("tab %1").arg(i));
    bar.resize(450, 24);
    bar.show();
    auto* left = bar.findChild<QToolButton*>(QStringLiteral("ScrollLeftButton"));
    auto* right = bar.findChild<QToolButton*>(QStringLiteral("ScrollRightButton"));
    ASSERT_TRUE(left && right);
    ASSERT_TRUE(right->isVisible());
    const QRect add = bar.addTabButton()->geometry();
    EXPECT_FALSE(right->geometry().intersects(add));
    EXPECT_FALSE(left->geometry().intersects(add));
    EXPECT_EQ(add.right(), bar.width() - 1);

    const int last = bar.count() - 1;
    for (int click = 0; click < 20 && bar.tabRect(last).right() >= left->geometry().left(); ++click)
        right->click();
    EXPECT_LT(bar.tabRect(last).right(), left->geometry().left()) << "the last tab is reached";
    EXPECT_EQ(bar.tabAt(bar.tabRect(last).center()), last);
}

int reddishPixels(const QImage& image, const QRect& area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 150 && c.green() < 100 && c.blue() < 100)
                ++count;
        }
    }
    return count;
}

// A locked tab's title is in the accent colour while the program is
// active and in the ordinary colour while it is not; an unlocked tab's
// never is.
TEST(FlatTabStyle, LockedTitleIsInTheAccentColourOnlyWhileActive)
{
    registerProgramStyles();
    MivContext::setDarkModeProvider([] { return false; });
    MivTabBarView bar;
    bar.setStyleNamed(QStringLiteral("FinderLike"));
    QPalette palette = bar.palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Highlight, QColor(230, 0, 0));
        palette.setColor(group, QPalette::ButtonText, Qt::black);
        palette.setColor(group, QPalette::Window, Qt::white);
    }
    bar.setPalette(palette);
    bar.addTab(QStringLiteral("WWWWWW"));
    bar.addTab(QStringLiteral("WWWWWW"));
    bar.setTabLocked(0, true);
    bar.resize(500, 22);
    for (const bool active : {true, false}) {
        MivTabBarView::setApplicationActiveOverride(active);
        const QImage image = bar.grab().toImage();
        const qreal ratio = image.devicePixelRatio();
        const auto scaled = [ratio](const QRect& r) {
            return QRect((r.topLeft() * ratio), r.size() * ratio);
        };
        EXPECT_EQ(reddishPixels(image, scaled(bar.tabRect(0))) > 0, active) << active;
        EXPECT_EQ(reddishPixels(image, scaled(bar.tabRect(1))), 0) << active;
    }
    MivTabBarView::setApplicationActiveOverride(std::nullopt);
    MivContext::setDarkModeProvider({});
}

// The title colours by appearance: in the dark one the selected tab's
// title is the control text and the others are disabled; in the light one
// all use the same colour.
TEST(FlatTabStyle, TitleColoursFollowTheAppearance)
{
    const MivFlatTabStyle style;
    MivTabStyle::Context context;
    context.palette.setColor(QPalette::Active, QPalette::ButtonText, QColor(1, 1, 1));
    context.palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(2, 2, 2));
    context.palette.setColor(QPalette::Active, QPalette::Highlight, QColor(3, 3, 3));
    struct Case
    {
        bool dark;
        bool active;
        bool selected;
        bool locked;
        QColor expected;
    };
    const Case cases[] = {
        {true, true, true, false, QColor(1, 1, 1)},   {true, true, false, false, QColor(2, 2, 2)},
        {true, false, true, false, QColor(2, 2, 2)},  {false, true, false, false, QColor(1, 1, 1)},
        {false, false, true, false, QColor(1, 1, 1)}, {false, true, false, true, QColor(3, 3, 3)},
        {true, false, false, true, QColor(2, 2, 2)},
    };
    for (const Case& c : cases) {
        context.dark = c.dark;
        context.applicationActive = c.active;
        MivTabStyle::Tab tab;
        tab.selected = c.selected;
        tab.locked = c.locked;
        EXPECT_EQ(style.titleColor(tab, context), c.expected) << c.dark << c.active << c.selected << c.locked;
    }
}

} // namespace
