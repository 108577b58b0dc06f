/*
 * Shows rich or plain text through a QTextDocument and makes the links in it clickable. Setting
 * the text or the font goes through relayout(), which wraps the document to the widget's width.
 * hyperlinkInfos() works out the link rectangles from the current layout on each call, and the
 * mouse handlers test the pointer against them for the hand cursor and for clicks. A click goes
 * through openLink(), which uses a process-wide opener behind a mutex, or the desktop's handler
 * when none is set.
 */
#include "app/controls/HyperlinkTextField.h"

#include "platform/Mutex.h"

#include <QAbstractTextDocumentLayout>
#include <QDesktopServices>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

namespace {

struct OpenerSlot
{
    plat::Mutex lock;
    HyperlinkTextField::LinkOpener opener MIV_GUARDED_BY(lock);
};

OpenerSlot& openerSlot()
{
    // Never deleted, so the slot can still be used while static objects are destroyed at exit.
    static auto* slot = new OpenerSlot();
    return *slot;
}

} // namespace

void HyperlinkTextField::openLink(const QUrl& url)
{
    HyperlinkTextField::LinkOpener opener;
    {
        OpenerSlot& slot = openerSlot();
        plat::MutexLock guard(slot.lock);
        // Copied so that the opener runs after the lock is released; an opener that calls
        // setLinkOpener() would otherwise wait on the lock its own caller holds.
        opener = slot.opener;
    }
    if (opener)
        opener(url);
    else
        QDesktopServices::openUrl(url);
}

void HyperlinkTextField::setLinkOpener(LinkOpener opener)
{
    OpenerSlot& slot = openerSlot();
    plat::MutexLock guard(slot.lock);
    slot.opener = std::move(opener);
}

HyperlinkTextField::HyperlinkTextField(QWidget* parent) : QWidget(parent), m_document(new QTextDocument(this))
{
    // Neither editable nor selectable: the text is there to be read and its links clicked.
    m_document->setDocumentMargin(0);
    m_document->setDefaultFont(font());
    // Without tracking, move events arrive only while a button is held, and the hand cursor would
    // not appear on hovering.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

HyperlinkTextField::~HyperlinkTextField() = default;

void HyperlinkTextField::setHtml(const QString& html)
{
    m_document->setHtml(html);
    relayout();
}

void HyperlinkTextField::setPlainText(const QString& text)
{
    m_document->setPlainText(text);
    relayout();
}

QString HyperlinkTextField::toPlainText() const
{
    return m_document->toPlainText();
}

void HyperlinkTextField::relayout()
{
    // A width of -1 turns wrapping off, for a widget that has no width yet.
    m_document->setTextWidth(width() > 0 ? width() : -1);
    updateGeometry();
    update();
}

// Goes through blocks, then fragments, then lines, and cuts each link fragment at the line ends. A
// second pass joins pieces that touch on the same line, as one link is split into fragments where
// its format changes.
QList<HyperlinkTextField::LinkInfo> HyperlinkTextField::hyperlinkInfos() const
{
    QList<LinkInfo> infos;
    QAbstractTextDocumentLayout* layout = m_document->documentLayout();
    for (QTextBlock block = m_document->begin(); block.isValid(); block = block.next()) {
        const QTextLayout* lines = block.layout();
        const QPointF origin = layout->blockBoundingRect(block).topLeft();
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            // An anchor may be a mere named target without an address; it is no link to click.
            if (!fragment.isValid() || !format.isAnchor() || format.anchorHref().isEmpty())
                continue;
            const int start = fragment.position();
            const int end = start + fragment.length();
            const QUrl url(format.anchorHref());
            // One rectangle per line the link covers.
            for (int i = 0; i < lines->lineCount(); ++i) {
                const QTextLine line = lines->lineAt(i);
                // Fragment positions count from the document's start, line positions from the
                // block's. In a block at 10, a line starting at 20 with 15 characters covers 30 to
                // 45, so a link from 40 to 50 gets 40 to 45 here and the rest on the next line.
                const int lineStart = block.position() + line.textStart();
                const int lineEnd = lineStart + line.textLength();
                const int from = std::max(start, lineStart);
                const int to = std::min(end, lineEnd);
                if (from >= to)
                    continue;
                const qreal x1 = line.cursorToX(from - block.position());
                // In right-to-left text the later character lies further left, hence the min and
                // max below.
                const qreal x2 = line.cursorToX(to - block.position());
                QRectF rect(QPointF(std::min(x1, x2), line.y()), QPointF(std::max(x1, x2), line.y() + line.height()));
                // The range is the whole fragment's, not this line's part; only the rectangle is
                // per line, and it moves from block to document coordinates.
                infos.append({start, end - start, url, rect.translated(origin)});
            }
        }
    }
    // Neighbouring fragments of one link are one link.
    QList<LinkInfo> merged;
    for (const LinkInfo& info : infos) {
        if (!merged.isEmpty()) {
            LinkInfo& last = merged.last();
            // Ranges 5+4 and 9+3 on one line become 5+7. The pieces of a wrapped fragment share
            // one start, so they fail the adjacency test and stay separate.
            if (last.url == info.url && last.start + last.length == info.start && qFuzzyCompare(last.rect.top(), info.rect.top())
                && qAbs(last.rect.right() - info.rect.left()) < 0.5) {
                last.length += info.length;
                last.rect = last.rect.united(info.rect);
                continue;
            }
        }
        merged.append(info);
    }
    return merged;
}

int HyperlinkTextField::characterIndexAt(const QPointF& point) const
{
    return m_document->documentLayout()->hitTest(point, Qt::ExactHit);
}

QSize HyperlinkTextField::sizeHint() const
{
    const QSizeF size = m_document->size();
    return QSize(qCeil(size.width()), qCeil(size.height()));
}

void HyperlinkTextField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    // The document layout draws uncoloured text in the Text role; this gives it the colour of text
    // on a window background instead.
    context.palette.setColor(QPalette::Text, palette().color(QPalette::WindowText));
    m_document->documentLayout()->draw(&painter, context);
}

void HyperlinkTextField::mouseMoveEvent(QMouseEvent* event)
{
    bool overLink = false;
    for (const LinkInfo& info : hyperlinkInfos()) {
        if (info.rect.contains(event->position())) {
            overLink = true;
            break;
        }
    }
    if (overLink)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    QWidget::mouseMoveEvent(event);
}

void HyperlinkTextField::mouseReleaseEvent(QMouseEvent* event)
{
    const int index = characterIndexAt(event->position());
    if (index >= 0) {
        QList<QUrl> opened;
        // The hit is a cursor position and may be the one just behind a link's last character, so
        // the range includes its end. The rectangle test keeps out a click on the text that
        // follows.
        for (const LinkInfo& info : hyperlinkInfos()) {
            // A link that wraps has one entry per line: it opens once.
            if (index >= info.start && index <= info.start + info.length && info.rect.contains(event->position())
                && !opened.contains(info.url)) {
                opened.append(info.url);
                openLink(info.url);
            }
        }
    }
    QWidget::mouseReleaseEvent(event);
}

void HyperlinkTextField::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Link rectangles come from this layout, so it must follow the widget's width for clicks to
    // hit the drawn text.
    m_document->setTextWidth(width());
}

void HyperlinkTextField::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange) {
        // The document keeps its own default font and would not notice the widget's change.
        m_document->setDefaultFont(font());
        relayout();
    }
    QWidget::changeEvent(event);
}
