/*
 * Shows the tabs through an exchangeable style object in place of Qt's own painting, while QTabBar
 * still handles layout, scrolling and dragging. Each paint gathers a Context and one Tab record
 * per visible tab and gives them to m_style. A proxy style handles what Qt draws or places itself,
 * the close and scroll buttons. m_hovered links the two, so a change of it must repaint both the
 * bar and the close buttons. The add-tab button is a child that has to be placed again whenever
 * tabs, size or style change.
 */
#include "app/tabs/MivTabBarView.h"

#include "app/settings/MivContext.h"
#include "app/tabs/MivFlatTabStyle.h"
#include "app/tabs/MivRolloverButton.h"
#include "app/tabs/MivTabStyleRegistry.h"
#include "platform/Log.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOption>

#include <algorithm>
#include <atomic>

namespace {

constexpr int kAddButtonWidth = 28;

// Shared by all tab bars of the program: -1 means no override, 0 forces inactive and 1 forces
// active.
std::atomic<int>& applicationActiveOverride()
{
    static std::atomic<int> value{-1};
    return value;
}

// Puts the close buttons at the tabs' left and draws them only while the
// pointer is over their tab: a cross in the title's colour, a filled grey
// square under the pointer.
class TabBarProxyStyle final : public QProxyStyle
{
public:
    explicit TabBarProxyStyle(MivTabBarView* bar) : m_bar(bar) {}

    // The add-tab button keeps the bar's right end; the scroll buttons that
    // tabs too many for the bar bring sit just left of it, not under it.
    QRect subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const override
    {
        QRect rect = QProxyStyle::subElementRect(element, option, widget);
        if (element == SE_TabBarScrollLeftButton || element == SE_TabBarScrollRightButton
            || element == SE_TabBarTearIndicatorRight)
            rect.translate(-kAddButtonWidth, 0);
        return rect;
    }

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_TabBar_CloseButtonPosition)
            return QTabBar::LeftSide;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        // Everything but a close button goes on to the base style.
        if (element != PE_IndicatorTabClose || !widget) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        // The close button is a child of the bar, so its geometry is in the bar's coordinates and
        // its centre tells which tab it belongs to.
        const int index = m_bar->tabAt(widget->geometry().center());
        const bool overButton = widget->underMouse();
        // The button's own hover counts too, because the bar may get no mouse moves while the
        // pointer is over its child.
        if (index < 0 || (index != m_bar->hoveredTab() && !overButton))
            return;
        // Only the fields that titleColor may need are filled in; the rest of the record stays at
        // its defaults.
        MivTabStyle::Tab tab;
        tab.selected = index == m_bar->currentIndex();
        tab.locked = m_bar->isTabLocked(index);
        const MivTabStyle::Context context = m_bar->paintContext();
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        const QRectF box = QRectF(option->rect).adjusted(1, 1, -1, -1);
        const QRectF square(box.center() - QPointF(6, 6), QSizeF(12, 12));
        if (overButton) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(context.palette.color(QPalette::Mid));
            painter->drawRoundedRect(square, 2, 2);
            painter->setPen(QPen(context.palette.color(QPalette::Base), 1.5));
        } else {
            painter->setPen(QPen(m_bar->tabStyle().titleColor(tab, context), 1.2));
        }
        // Leaves a cross 5 wide in the middle of the 12 wide square.
        const QRectF cross = square.adjusted(3.5, 3.5, -3.5, -3.5);
        painter->drawLine(cross.topLeft(), cross.bottomRight());
        painter->drawLine(cross.topRight(), cross.bottomLeft());
        painter->restore();
    }

private:
    MivTabBarView* m_bar;
};

} // namespace

MivTabBarView::MivTabBarView(QWidget* parent) : QTabBar(parent)
{
    MivTabStyleRegistry::installRegistrar();
    auto* proxy = new TabBarProxyStyle(this);
    // setStyle does not take ownership, so the bar becomes the parent and the proxy is deleted
    // with it.
    proxy->setParent(this);
    setStyle(proxy);
    setDocumentMode(true);
    setDrawBase(false);
    setExpanding(false);
    setMovable(false);
    setTabsClosable(true);
    setUsesScrollButtons(true);
    setMouseTracking(true);
    setElideMode(Qt::ElideRight);
    // Set before the configured style is tried, so that the bar has a style to draw with even if
    // there is no context or the name is unknown.
    m_style = std::make_unique<MivFlatTabStyle>();
    const auto context = MivContext::context();
    if (context) {
        m_animates = context->openTabAnimation();
        setStyleNamed(context->tabStyle());
    }
    // The titles of locked tabs change colour with the program's activity.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this] { update(); });
    // Created after the style, since placing the button asks the style. Earlier calls of
    // layoutAddButton return because there is no button yet.
    m_addButton = new MivRolloverButton(this);
    connect(m_addButton, &QAbstractButton::clicked, this, &MivTabBarView::addTabRequested);
    layoutAddButton();
}

MivTabBarView::~MivTabBarView() = default;

void MivTabBarView::setTabWidths(bool fitTitles, int optimumWidth)
{
    // Unchanged values return early and spare the bar a new measuring of its tabs.
    if (m_fitTitles == fitTitles && m_optimumWidth == optimumWidth)
        return;
    m_fitTitles = fitTitles;
    m_optimumWidth = optimumWidth;
    // A font change is what makes the bar measure its tabs again.
    QEvent change(QEvent::FontChange);
    changeEvent(&change);
}

void MivTabBarView::setStyleNamed(const QString& name)
{
    std::unique_ptr<MivTabStyle> style = MivTabStyleRegistry::create(name);
    // An unknown name leaves the present style in place, so m_style does not become null here.
    if (!style)
        return;
    m_style = std::move(style);
    // Styles may differ in height, so the tabs are measured again before the button is placed
    // beside them.
    QEvent change(QEvent::FontChange);
    changeEvent(&change);
    layoutAddButton();
    update();
}

void MivTabBarView::setTabLocked(int index, bool locked)
{
    if (index < 0 || index >= count() || isTabLocked(index) == locked)
        return;
    // The lock is stored as the tab's data, so it travels with the tab when the bar moves it.
    // Using the data for anything else would break the lock display.
    setTabData(index, locked);
    update(tabRect(index));
}

bool MivTabBarView::isTabLocked(int index) const
{
    // An index outside the bar gives an empty value and so reads as unlocked.
    return tabData(index).toBool();
}

void MivTabBarView::setApplicationActiveOverride(std::optional<bool> active)
{
    applicationActiveOverride() = active ? int(*active) : -1;
}

MivTabStyle::Context MivTabBarView::paintContext() const
{
    MivTabStyle::Context context;
    context.windowActive = isActiveWindow();
    const int forced = applicationActiveOverride().load();
    // An override of 0 or 1 decides alone; only with -1 is the real state of the application asked
    // for.
    context.applicationActive = forced >= 0 ? forced == 1 : QGuiApplication::applicationState() == Qt::ApplicationActive;
    context.dark = MivContext::isDarkMode();
    context.palette = palette();
    return context;
}

QSize MivTabBarView::tabSizeHint(int index) const
{
    QSize size = QTabBar::tabSizeHint(index);
    const int wanted = m_fitTitles ? size.width() : m_optimumWidth;
    // Both ways of sizing keep to the same limits: a long title cannot pass the maximum, nor a
    // small optimum width fall below the minimum.
    size.setWidth(std::clamp(wanted, kMinimumTabWidth, kMaximumTabWidth));
    // Qt may ask for a size before the constructor has set a style, so a missing one falls back to
    // Qt's height.
    size.setHeight(m_style ? m_style->barHeight() : size.height());
    return size;
}

QSize MivTabBarView::minimumTabSizeHint(int index) const
{
    // Tabs that do not fit scroll instead of shrinking below the minimum.
    return tabSizeHint(index);
}

void MivTabBarView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const MivTabStyle::Context context = paintContext();
    m_style->drawBarBackground(painter, rect(), context);
    const int current = currentIndex();
    for (int i = 0; i < count(); ++i) {
        MivTabStyle::Tab tab;
        tab.frame = tabRect(i);
        // Tabs scrolled out of view are skipped.
        if (!tab.frame.intersects(rect()))
            continue;
        tab.title = tabText(i);
        tab.selected = i == current;
        tab.hovered = i == m_hovered;
        tab.locked = isTabLocked(i);
        tab.closeButton = tabsClosable();
        tab.leftDivider = false;
        // The selected tab has no divider on either side. With five tabs and index 2 selected,
        // dividers follow 0, 3 and 4, but not 1 or 2.
        tab.rightDivider = i != current && i + 1 != current;
        // A widget at the tab's right side takes room from the title: one 16 wide reserves 20, gap
        // included.
        if (QWidget* spinner = tabButton(i, QTabBar::RightSide))
            tab.indicatorWidth = spinner->width() + 4;
        m_style->drawTab(painter, tab, context);
    }
}

void MivTabBarView::resizeEvent(QResizeEvent* event)
{
    QTabBar::resizeEvent(event);
    layoutAddButton();
}

void MivTabBarView::tabLayoutChange()
{
    // The base class runs first here and in the handlers around it, because the button's place is
    // read from the finished tab positions.
    QTabBar::tabLayoutChange();
    layoutAddButton();
}

void MivTabBarView::tabInserted(int index)
{
    QTabBar::tabInserted(index);
    layoutAddButton();
}

void MivTabBarView::tabRemoved(int index)
{
    MIV_LOG_DEBUG(QStringLiteral("Remove tab item: %1").arg(index));
    QTabBar::tabRemoved(index);
    // Removing a tab shifts the indexes after it, so the remembered one could point to another
    // tab. The next mouse move finds the right one.
    setHovered(-1);
    layoutAddButton();
}

void MivTabBarView::layoutAddButton()
{
    if (!m_addButton)
        return;
    // An empty bar gives a rectangle whose right edge is -1, so the button is proposed at 0.
    const QRect last = count() > 0 ? tabRect(count() - 1) : QRect(0, 0, 0, height());
    const QRect proposed(last.right() + 1, 0, kAddButtonWidth, height());
    QRect placed = m_style->addButtonRect(proposed, rect());
    // When tabs fill the bar, too little is left beside them. In a bar 400 wide, a button placed
    // at 387 would have 13, less than 14, so it goes to 372 at full width and covers what lies
    // there.
    if (placed.width() < kAddButtonWidth / 2)
        placed = QRect(width() - kAddButtonWidth, 0, kAddButtonWidth, height());
    m_addButton->setGeometry(placed);
    // Kept on top, since it can overlap the last tab and other children of the bar.
    m_addButton->raise();
}

void MivTabBarView::setHovered(int index)
{
    if (m_hovered == index)
        return;
    m_hovered = index;
    update();
    // Close buttons are widgets of their own and appear or vanish with the hovered tab, so each
    // one is asked to repaint as well.
    for (int i = 0; i < count(); ++i) {
        if (QWidget* close = tabButton(i, QTabBar::LeftSide))
            close->update();
    }
}

void MivTabBarView::mouseMoveEvent(QMouseEvent* event)
{
    // Beside the tabs tabAt gives -1, which clears the hover.
    setHovered(tabAt(event->position().toPoint()));
    QTabBar::mouseMoveEvent(event);
}

void MivTabBarView::leaveEvent(QEvent* event)
{
    setHovered(-1);
    QTabBar::leaveEvent(event);
}

bool MivTabBarView::event(QEvent* event)
{
    // The colour of the frame lines depends on the window being active, so both changes need a
    // repaint.
    if (event->type() == QEvent::WindowActivate ||
        event->type() == QEvent::WindowDeactivate)
        update();
    return QTabBar::event(event);
}
