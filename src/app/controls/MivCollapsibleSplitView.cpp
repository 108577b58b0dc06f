/*
 * Lays out two subviews around one divider, and stores the divider's place as a share of the
 * extent so that it survives a change of window size. A collapse or expand starts in
 * collapseOrExpandSubview, which works out the first subview's target extent, puts it in m_pending
 * and raises the in-progress flag. finishChange then applies the target, either at once or when
 * the animation helper reports its end through setSplitViewIsAnimating(false). While the flag is
 * up the handle has no width, and resizeEvent and further changes leave the layout alone.
 */
#include "app/controls/MivCollapsibleSplitView.h"

#include "app/controls/IMivSplitViewListener.h"
#include "app/settings/MivContext.h"
#include "platform/Log.h"

#include <QMouseEvent>
#include <QSplitterHandle>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// One switch for all split views of the process, read when a change starts, so turning it off
// leaves a running animation alone.
bool g_animationsEnabled = true;

// Share of the extent that an expand gives back when nothing was recorded
// (a subview hidden through a divider position of 0 or 1): showing nothing
// would leave the subview collapsed.
constexpr double kFallbackExpandShare = 0.5;

std::optional<double> storedNumber(const QVariantMap& dict, const QString& key)
{
    const QVariant value = dict.value(key);
    if (!value.isValid())
        return std::nullopt;
    bool ok = false;
    const float number = value.toFloat(&ok);
    // A stored NaN would pass through std::clamp unchanged and reach the rounding to pixels, so it
    // counts as missing.
    if (!ok || !std::isfinite(number))
        return std::nullopt;
    return double(number);
}

} // namespace

// The divider: a double click on it shares the space equally when the split
// view allows it; dragging stays the splitter's own.
class MivCollapsibleSplitHandle : public QSplitterHandle
{
public:
    MivCollapsibleSplitHandle(Qt::Orientation orientation, MivCollapsibleSplitView* parent)
        : QSplitterHandle(orientation, parent), m_split(parent)
    {
    }

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        // A thickness of 0 means a collapsed subview, a hidden divider or a running change;
        // sharing the space then would disturb that state, so the splitter gets the event.
        if (m_split->doubleClickOnDividerEnabled() && event->button() == Qt::LeftButton
            && m_split->dividerThickness() > 0) {
            MIV_LOG_DEBUG(QStringLiteral("Mouse on divider"));
            m_split->shareEqually();
            event->accept();
            return;
        }
        QSplitterHandle::mouseDoubleClickEvent(event);
    }

private:
    MivCollapsibleSplitView* m_split;
};

bool MivCollapsibleSplitView::animationsEnabled()
{
    return g_animationsEnabled;
}

void MivCollapsibleSplitView::setAnimationsEnabled(bool enabled)
{
    g_animationsEnabled = enabled;
}

MivCollapsibleSplitView::MivCollapsibleSplitView(Qt::Orientation orientation, QWidget* parent)
    : QSplitter(orientation, parent)
{
    // A subview dragged to nothing counts as collapsed, as one hidden does.
    setChildrenCollapsible(true);
    // Must be read before applyHandleWidth first sets the handle to 0, as the splitter's own width
    // could not be recovered afterwards.
    m_platformThickness = handleWidth();
}

MivCollapsibleSplitView::~MivCollapsibleSplitView()
{
    // A collapse cut short: the real view goes with the splitter, as always.
    m_viewStorage.restore(this);
}

QString MivCollapsibleSplitView::dividerPositionKey(const QString& ident)
{
    return ident + QStringLiteral("--dividerPosition");
}

QString MivCollapsibleSplitView::subviewsResizeModeKey(const QString& ident)
{
    return ident + QStringLiteral("--subviewsResizeMode");
}

QString MivCollapsibleSplitView::collapsedSubviewDimensionKey(const QString& ident)
{
    return ident + QStringLiteral("--collapsedSubviewDimension");
}

QSplitterHandle* MivCollapsibleSplitView::createHandle()
{
    return new MivCollapsibleSplitHandle(orientation(), this);
}

void MivCollapsibleSplitView::loadState()
{
    const auto context = MivContext::context();
    if (!context)
        return;
    const QVariantMap dict = context->dict();
    const QString ident = objectName();
    const QVariant mode = dict.value(subviewsResizeModeKey(ident));
    bool ok = false;
    const int modeValue = mode.toInt(&ok);
    if (mode.isValid() && ok)
        setSubviewsResizeMode(modeValue);
    // Setting the divider position afterwards does not touch this share, so a subview that loads
    // as collapsed still expands to its former size.
    if (const auto collapsed = storedNumber(dict, collapsedSubviewDimensionKey(ident)))
        m_collapsedSubviewDimension = std::clamp(*collapsed, 0.0, 1.0);
    reloadSplitPosition();
}

void MivCollapsibleSplitView::saveState()
{
    const auto context = MivContext::context();
    if (!context)
        return;
    const QString ident = objectName();
    context->setDictObject(qint64(m_subviewsResizeMode), subviewsResizeModeKey(ident));
    context->setDictObject(float(m_collapsedSubviewDimension), collapsedSubviewDimensionKey(ident));
    // A hidden first subview saves as 0, and a second one without space as 1 when the divider
    // takes none; setDividerPosition turns both back into a hidden subview.
    context->setDictObject(float(dividerPosition()), dividerPositionKey(ident));
}

void MivCollapsibleSplitView::reloadSplitPosition()
{
    const auto context = MivContext::context();
    if (!context)
        return;
    if (const auto position = storedNumber(context->dict(), dividerPositionKey(objectName())))
        setDividerPosition(*position);
}

int MivCollapsibleSplitView::extent() const
{
    return orientation() == Qt::Horizontal ? width() : height();
}

int MivCollapsibleSplitView::platformThickness() const
{
    return m_platformThickness;
}

double MivCollapsibleSplitView::dividerPosition() const
{
    const int total = extent();
    if (total <= 0 || count() < 1)
        return 0.0;
    // Asks the widget itself, because sizes() can still hold the old extent right after a hide.
    if (widget(0)->isHidden())
        return 0.0;
    return double(sizes().value(0)) / double(total);
}

void MivCollapsibleSplitView::setDividerPosition(double share)
{
    if (count() < 2)
        return;
    share = std::clamp(share, 0.0, 1.0);
    QWidget* first = widget(0);
    QWidget* second = widget(1);
    const int total = extent();
    if (share <= 0.0) {
        first->hide();
        second->show();
        // Makes the splitter take in the new visibility before it gets sizes; otherwise it would
        // spread them over the old set of subviews.
        refresh();
        setSizes({0, total});
        return;
    }
    if (share >= 1.0) {
        first->show();
        second->hide();
        refresh();
        setSizes({total, 0});
        return;
    }
    first->show();
    second->show();
    refresh();
    // The divider's pixels come off the second subview, so the first keeps its exact share: 0.3 of
    // 1000 with a divider of 4 gives 300 and 696.
    const int firstExtent = int(std::lround(share * total));
    applyExtents(firstExtent, total - firstExtent - (m_dividerHidden ? 0 : platformThickness()));
}

bool MivCollapsibleSplitView::isSubviewCollapsed(const QWidget* subview) const
{
    if (!subview || subview->isHidden())
        return true;
    const int index = indexOf(const_cast<QWidget*>(subview));
    if (index < 0)
        return true;
    // Catches a subview that was dragged to nothing but never hidden.
    return sizes().value(index) == 0;
}

int MivCollapsibleSplitView::dividerThickness() const
{
    if (m_collapseExpandInProgress || m_dividerHidden)
        return 0;
    for (int i = 0; i < count(); ++i) {
        if (isSubviewCollapsed(widget(i)))
            return 0;
    }
    return platformThickness();
}

void MivCollapsibleSplitView::applyHandleWidth()
{
    // With no handle width during a change, the two extents add up to the whole extent at every
    // step.
    setHandleWidth(m_collapseExpandInProgress || m_dividerHidden ? 0 : platformThickness());
}

void MivCollapsibleSplitView::hideDivider(bool hide)
{
    m_dividerHidden = hide;
    applyHandleWidth();
}

void MivCollapsibleSplitView::setDividerWidth(int width)
{
    // Kept even while the divider is hidden, and shown once nothing holds the handle at 0.
    m_platformThickness = std::max(0, width);
    applyHandleWidth();
}

void MivCollapsibleSplitView::applyExtents(int first, int second)
{
    // The second extent can come out negative near the far edge: 998 of 1000 with a divider of 4
    // leaves -2, which becomes 0.
    setSizes({std::max(0, first), std::max(0, second)});
}

void MivCollapsibleSplitView::shareEqually()
{
    const int thickness = dividerThickness();
    const int half = (extent() - thickness) / 2;
    // The second subview takes the odd pixel: 1001 with a divider of 4 gives 498 and 499.
    applyExtents(half, extent() - thickness - half);
}

void MivCollapsibleSplitView::setSubviewsResizeMode(int mode)
{
    m_subviewsResizeMode = mode;
}

void MivCollapsibleSplitView::resizeEvent(QResizeEvent* event)
{
    // Has to be read before the base class spreads the new extent over both subviews, or the size
    // to keep would be lost.
    const QList<int> before = sizes();
    QSplitter::resizeEvent(event);
    if (count() != 2 || m_collapseExpandInProgress || isSubviewCollapsed(widget(0)) || isSubviewCollapsed(widget(1)))
        return;
    const int total = extent();
    const int thickness = platformThickness();
    // With 300 kept and a divider of 4, growing from 1000 to 1200 gives the second subview 896.
    // PlatformResize keeps what the splitter chose.
    if (m_subviewsResizeMode == KeepFirst)
        applyExtents(before.value(0), total - before.value(0) - thickness);
    else if (m_subviewsResizeMode == KeepSecond)
        applyExtents(total - before.value(1) - thickness, before.value(1));
}

void MivCollapsibleSplitView::fixExpand(QWidget* subview, bool expand)
{
    if (!expand)
        return;
    // Replaces the remembered share that an expand reads and uses up, so a collapsed subview in an
    // extent of 1000 comes back at 200.
    m_collapsedSubviewDimension = 0.2;
    collapseOrExpandSubview(subview);
}

void MivCollapsibleSplitView::collapseOrExpandSubview(QWidget* subview, bool animate,
                                                      std::function<void()> completionHandler)
{
    const int index = indexOf(subview);
    // The target is expressed as the first subview's extent, which describes the layout only for
    // the subviews at 0 and 1.
    if (index < 0 || index > 1 || count() < 2)
        return;
    if (m_collapseExpandInProgress) {
        MIV_LOG_DEBUG(QStringLiteral("Collapse or expand ignored: another one runs"));
        return;
    }

    const int total = extent();
    const bool expanding = isSubviewCollapsed(subview);
    int startFirst = 0;
    int targetFirst = 0;
    if (expanding) {
        const double share = m_collapsedSubviewDimension > 0.0 ? m_collapsedSubviewDimension : kFallbackExpandShare;
        int collapsed = int(std::lround(share * total));
        // The fallback size is capped at half the extent: 200 pixels stay 200 in an extent of 1000
        // but become 150 in one of 300.
        if (m_collapsedSubviewDimension <= 0.0 && m_fallbackExpandExtent > 0)
            collapsed = std::min(m_fallbackExpandExtent, collapsed);
        const int rest = total - collapsed - platformThickness();
        // For a second subview with share 0.3, an extent of 1000 and a divider of 4, the target is
        // 696, which leaves it 300 when finishChange takes off the divider.
        targetFirst = index == 0 ? collapsed : rest;
        startFirst = index == 0 ? 0 : total;
        m_collapsedSubviewDimension = 0.0;
    } else {
        const int current = sizes().value(index);
        // Recorded before anything moves, since the size is gone after the collapse. One share
        // serves both subviews, so a later collapse overwrites it.
        m_collapsedSubviewDimension = total > 0 ? double(current) / double(total) : 0.0;
        targetFirst = index == 0 ? 0 : total;
        startFirst = sizes().value(0);
    }

    // A null collapsing widget tells finishChange that this is an expand, with nothing to hide and
    // a divider to make room for.
    m_pending = PendingChange{expanding ? nullptr : subview, targetFirst, total, std::move(completionHandler)};
    // Raised before the handle width and the sizes change, because applyHandleWidth and
    // resizeEvent both read it.
    m_collapseExpandInProgress = true;
    applyHandleWidth();
    // A hidden subview takes no space in the splitter, so it has to be shown, at extent 0, before
    // it can grow.
    for (int i = 0; i < count(); ++i)
        widget(i)->show();
    // The splitter learns of visibility changes late, from a posted layout request.
    refresh();
    applyExtents(startFirst, total - startFirst);

    if (animate && g_animationsEnabled && isVisible()) {
        if (!expanding && m_useImageViewWhileCollapse) {
            // With a picture in place, it is the picture that finishChange has to hide; without
            // one the subview itself moves.
            if (QWidget* snapshot = m_viewStorage.store(this, index))
                m_pending.collapsing = snapshot;
        }
        // The helper tells this view through the delegate when it has ended.
        SplitViewExtensions::catAnimateDividerAtIndex(this, 0, targetFirst, this);
        return;
    }
    finishChange();
}

void MivCollapsibleSplitView::setSplitViewIsAnimating(bool animating)
{
    // The flag check makes a repeated end report harmless, as finishChange lowers the flag first.
    if (!animating && m_collapseExpandInProgress)
        finishChange();
}

void MivCollapsibleSplitView::finishChange()
{
    // Taken out and cleared before the callbacks run, so that a completion or listener can start
    // the next change without losing it.
    PendingChange change = std::move(m_pending);
    m_pending = {};
    m_collapseExpandInProgress = false;
    applyHandleWidth();
    if (change.collapsing) {
        change.collapsing->hide();
        // The real view comes back in the picture's place, hidden as it was.
        if (m_viewStorage.storedView() && change.collapsing == m_viewStorage.container())
            m_viewStorage.restore(this);
        refresh();
        // The hidden subview leaves no divider, so no thickness is taken off here, unlike after an
        // expand.
        applyExtents(change.targetFirst, change.total - change.targetFirst);
    } else {
        applyExtents(change.targetFirst, change.total - change.targetFirst - (m_dividerHidden ? 0 : platformThickness()));
    }
    if (change.completion)
        change.completion();
    if (m_listener)
        m_listener->collapseOrExpandDone(this);
}
