/*
 * Joins a plain-text edit to a ruler beside its viewport and to richer pasting. The ruler's
 * setters, resizes and thickness changes end in layoutRuler, which works out margin, geometry and
 * visibility afresh from the current state, so the setters may come in any order. Pasted or
 * dropped data is tried as an image, then as HTML, and otherwise goes to the base class.
 */
#include "app/editor/MivTextView.h"

#include "app/editor/MivTextImageHandler.h"
#include "app/editor/TallyLineNumberView.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextImageFormat>

#include <cmath>

MivTextView::MivTextView(QWidget* parent)
    : QPlainTextEdit(parent)
{
    // Scrolling and edits move the lines under the ruler.
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& rect, int dy) {
        if (!m_ruler || !m_ruler->isVisible())
            return;
        // A scroll shifts the pixels already painted, so only the uncovered strip is redrawn; any
        // other update repaints the same rows over the ruler's full width.
        if (dy != 0)
            m_ruler->scroll(0, dy);
        else
            m_ruler->update(0, rect.y(), m_ruler->width(), rect.height());
    });
    // A horizontal scroll bar that comes or goes changes the viewport's height, which the ruler
    // copies.
    connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this] { layoutRuler(); });
}

MivTextView::~MivTextView() = default;

TallyLineNumberView* MivTextView::verticalRulerView() const
{
    // The cast holds because setVerticalRulerView is the only writer; a ruler deleted elsewhere
    // reads as null.
    return static_cast<TallyLineNumberView*>(m_ruler.data());
}

void MivTextView::setVerticalRulerView(TallyLineNumberView* ruler)
{
    if (verticalRulerView() == ruler)
        return;
    if (m_ruler) {
        // The old ruler stays a hidden child of this view, so its thickness signal must be cut
        // here.
        m_ruler->disconnect(this);
        m_ruler->hide();
    }
    m_ruler = ruler;
    if (m_ruler) {
        // A new parent leaves the ruler hidden until layoutRuler shows it.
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

void MivTextView::keyPressEvent(QKeyEvent* event)
{
    // The toolkit's read-only view takes Home and End alone and leaves
    // these two unhandled.
    const bool toStart = event->matches(QKeySequence::MoveToStartOfDocument);
    if (isReadOnly() && (toStart || event->matches(QKeySequence::MoveToEndOfDocument))) {
        moveCursor(toStart ? QTextCursor::Start : QTextCursor::End);
        ensureCursorVisible();
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void MivTextView::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    layoutRuler();
}

void MivTextView::layoutRuler()
{
    const bool shown = m_ruler && m_hasVerticalRuler && m_rulersVisible;
    // Rounded up so that the text leaves room for a fraction: 30.2 gives 31. Without a shown ruler
    // the margin goes back to 0.
    const int width = shown ? int(std::ceil(verticalRulerView()->ruleThickness())) : 0;
    // Set before the viewport's height is read below. A viewport resized by this can lead back
    // here through resizeEvent; the same width then changes nothing more.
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

void MivTextView::insertImage(const QImage& image)
{
    if (image.isNull() || !shouldChangeText())
        return;
    // One handler serves the view for good, since images already in the text are found by name in
    // its hash.
    if (!m_images)
        m_images = new MivTextImageHandler(this);
    // The layout of a plain-text view draws no objects of its own; it may
    // have been replaced since the last image.
    document()->documentLayout()->registerHandler(QTextFormat::ImageObject, m_images);
    QTextImageFormat format;
    format.setName(m_images->addImage(image));
    textCursor().insertImage(format);
    ensureCursorVisible();
}

bool MivTextView::canInsertFromMimeData(const QMimeData* source) const
{
    return (m_importsGraphics && source->hasImage()) || QPlainTextEdit::canInsertFromMimeData(source);
}

void MivTextView::insertFromMimeData(const QMimeData* source)
{
    if (!shouldChangeText())
        return;
    if (m_importsGraphics && source->hasImage()) {
        const QImage image = qvariant_cast<QImage>(source->imageData());
        // An image that cannot be read falls through to the HTML or plain text of the same data.
        if (!image.isNull()) {
            insertImage(image);
            return;
        }
    }
    if (!m_richText || !source->hasHtml()) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    // Only the characters and their formats come over: a plain-text layout
    // has no tables or frames, and an image named by the markup is never
    // fetched.
    QTextDocument pasted;
    QTextCursor(&pasted).insertFragment(QTextDocumentFragment::fromHtml(source->html()));
    QTextCursor cursor = textCursor();
    // One edit block makes the whole paste a single undo step.
    cursor.beginEditBlock();
    for (QTextBlock block = pasted.begin(); block.isValid(); block = block.next()) {
        // The first block continues the line at the cursor, so three pasted paragraphs add two
        // breaks.
        if (block != pasted.begin())
            cursor.insertBlock();
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.isValid() && fragment.charFormat().objectType() == QTextFormat::NoObject)
                cursor.insertText(fragment.text(), fragment.charFormat());
        }
    }
    cursor.endEditBlock();
    // textCursor() gave a copy; setting it back moves the view's own cursor behind the pasted
    // text.
    setTextCursor(cursor);
    ensureCursorVisible();
}
