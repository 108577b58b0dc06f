/*
 * Wraps one preview in a tool window and turns keys into actions. A key press goes to the owner's
 * handler first, and only if that declines it does the window step, close or pass it on. Stepping
 * is merely signalled; the owner changes the content.
 */
#include "app/quickview/MivPreviewWindow.h"

#include "app/quickview/MivFilePreview.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QVBoxLayout>

MivPreviewWindow::MivPreviewWindow(QWidget* parent)
    : QWidget(parent, Qt::Tool)
{
    setObjectName(QStringLiteral("quickLookWindow"));
    setWindowTitle(tr("Quick Preview"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_preview = new MivFilePreview(this);
    m_preview->setObjectName(QStringLiteral("quickLookPreview"));
    // Keys belong to the window, not to the text page inside.
    m_preview->setFocusPolicy(Qt::NoFocus);
    m_preview->textView()->setFocusPolicy(Qt::NoFocus);
    column->addWidget(m_preview);
    setFocusPolicy(Qt::StrongFocus);
    resize(640, 520);
}

void MivPreviewWindow::keyPressEvent(QKeyEvent* event)
{
    if (m_keyHandler && m_keyHandler(event))
        return;
    switch (event->key()) {
    case Qt::Key_Left:
        Q_EMIT stepRequested(-1);
        return;
    case Qt::Key_Right:
        Q_EMIT stepRequested(1);
        return;
    case Qt::Key_Escape:
    case Qt::Key_Space:
        close();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void MivPreviewWindow::keyReleaseEvent(QKeyEvent* event)
{
    if (m_keyHandler && m_keyHandler(event))
        return;
    // Releases are offered to the handler too, so it sees both halves of a key it took.
    QWidget::keyReleaseEvent(event);
}

void MivPreviewWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Sent for every way of hiding, the window's close button included, so the owner can end its
    // preview state in one place.
    Q_EMIT hidden();
}
