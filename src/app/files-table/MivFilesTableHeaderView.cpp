/*
 * Horizontal header whose painted titles come from its own map, keyed by logical index, in place
 * of the model's text. A context-menu event builds a menu, lets the delegate fill it and shows it
 * if anything was added. Painting also logs where the visible sections lie on the screen, but only
 * when that line differs from the last one logged.
 */
#include "app/files-table/MivFilesTableHeaderView.h"

#include "app/files-table/MivFilesTableHeaderViewDelegate.h"
#include "platform/Log.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QStyleOptionHeader>

#include <memory>

MivFilesTableHeaderView::MivFilesTableHeaderView(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsMovable(true);
    setSectionsClickable(true);
    setSortIndicatorShown(true);
    setHighlightSections(false);
    setStretchLastSection(false);
    setSectionResizeMode(QHeaderView::Interactive);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setContextMenuPolicy(Qt::DefaultContextMenu);
}

void MivFilesTableHeaderView::setSectionTitle(int logicalIndex, const QString& title)
{
    m_titles.insert(logicalIndex, title);
    // The model has not changed, so the header is told by hand to refresh this section.
    headerDataChanged(Qt::Horizontal, logicalIndex, logicalIndex);
}

QString MivFilesTableHeaderView::sectionTitle(int logicalIndex) const
{
    return m_titles.value(logicalIndex);
}

QMenu* MivFilesTableHeaderView::menuForEvent(QContextMenuEvent* event)
{
    auto* menu = new QMenu(QString(), this);
    if (m_delegate)
        m_delegate->tabHeaderView(this, menu, event);
    return menu;
}

void MivFilesTableHeaderView::paintEvent(QPaintEvent* event)
{
    QHeaderView::paintEvent(event);
    logPlacement();
}

void MivFilesTableHeaderView::logPlacement()
{
    if (!model())
        return;
    const QPoint origin = viewport()->mapToGlobal(QPoint(0, 0));
    QString line = QStringLiteral("[Benchmark] Column titles at y %1-%2:")
                       .arg(origin.y())
                       .arg(origin.y() + viewport()->height() - 1);
    for (int visual = 0; visual < count(); ++visual) {
        const int logical = logicalIndex(visual);
        if (isSectionHidden(logical))
            continue;
        // Screen position, with an inclusive end: a section 100 wide at x 40 is logged as 40-139.
        const int x = origin.x() + sectionViewportPosition(logical);
        line += QStringLiteral(" %1 %2-%3")
                    .arg(model()->headerData(logical, orientation()).toString())
                    .arg(x)
                    .arg(x + sectionSize(logical) - 1);
    }
    if (line == m_loggedPlacement)
        return;
    m_loggedPlacement = line;
    MIV_LOG_INFO(line);
}

void MivFilesTableHeaderView::contextMenuEvent(QContextMenuEvent* event)
{
    std::unique_ptr<QMenu> menu(menuForEvent(event));
    // Without a delegate, or when it adds nothing, no popup opens; the event is accepted either
    // way.
    if (!menu->isEmpty())
        menu->exec(event->globalPos());
    event->accept();
}

void MivFilesTableHeaderView::initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const
{
    QHeaderView::initStyleOptionForIndex(option, logicalIndex);
    // Titles are the view's; the model only names the columns by id.
    const auto title = m_titles.constFind(logicalIndex);
    // A section without an entry keeps the model's text, while a title set to empty still replaces
    // it.
    if (title != m_titles.constEnd())
        option->text = *title;
}
