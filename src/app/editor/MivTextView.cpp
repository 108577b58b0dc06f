#include "app/editor/MivTextView.h"

#include "app/editor/TallyLineNumberView.h"

#include <QScrollBar>

#include <cmath>

MivTextView::MivTextView(QWidget* parent)
    : QPlainTextEdit(parent)
{
    // Scrolling and edits move the lines under the ruler.
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& rect, int dy) {
        if (!m_ruler || !m_ruler->isVisible())
            return;
        if (dy != 0)
            m_ruler->scroll(0, dy);
        else
            m_ruler->update(0, rect.y(), m_ruler->width(), rect.height());
    });
    connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this] { layoutRuler(); });
}

MivTextView::~MivTextView() = default;

TallyLineNumberView* MivTextView::verticalRulerView() const
{
    return static_cast<TallyLineNumberView*>(m_ruler.data());
}

void MivTextView::setVerticalRulerView(TallyLineNumberView* ruler)
{
    if (verticalRulerView() == ruler)
        return;
    if (m_ruler) {
        m_ruler->disconnect(this);
        m_ruler->hide();
    }
    m_ruler = ruler;
    if (m_ruler) {
        m_ruler->setParent(this);
        connect(ruler, &TallyLineNumberView::ruleThicknessChanged, this, [this] { layoutRuler(); });
    }
    layoutRuler();
}

void MivTextView::setHasVerticalRuler(bool has)
{
    m_hasVerticalRuler = has;
    layoutRuler();
}

void MivTextView::setRulersVisible(bool visible)
{
    m_rulersVisible = visible;
    layoutRuler();
}

void MivTextView::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    layoutRuler();
}

void MivTextView::layoutRuler()
{
    const bool shown = m_ruler && m_hasVerticalRuler && m_rulersVisible;
    const int width = shown ? int(std::ceil(verticalRulerView()->ruleThickness())) : 0;
    setViewportMargins(width, 0, 0, 0);
    if (!m_ruler)
        return;
    if (shown) {
        const QRect area = contentsRect();
        m_ruler->setGeometry(area.left(), area.top(), width, viewport()->height());
        m_ruler->show();
        m_ruler->update();
    } else {
        m_ruler->hide();
    }
}
