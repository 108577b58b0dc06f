/*
 * Shows a link as rich text in a label, hands activated links to HyperlinkTextField, and tracks
 * the pointer through enter and leave events.
 */
#include "app/controls/MivHyperlinkTextField.h"

#include "app/controls/HyperlinkTextField.h"
#include "app/views/extensions/RichTextExtensions.h"

#include <QEnterEvent>

MivHyperlinkTextField::MivHyperlinkTextField(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::RichText);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    // If the label opened links itself, it would not emit linkActivated.
    setOpenExternalLinks(false);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QLabel::linkActivated, this, [](const QString& link) { HyperlinkTextField::openLink(QUrl(link)); });
}

void MivHyperlinkTextField::setupHyperlinkWithUrl(const QUrl& url, const QString& displayText)
{
    m_url = url;
    // Font and colour are read at this call, so a later change of either needs another call.
    setText(RichTextExtensions::hyperlinkFromString(displayText, url, font(), palette().color(QPalette::WindowText)));
}

void MivHyperlinkTextField::enterEvent(QEnterEvent* event)
{
    m_textIn = true;
    QLabel::enterEvent(event);
}

void MivHyperlinkTextField::leaveEvent(QEvent* event)
{
    m_textIn = false;
    QLabel::leaveEvent(event);
}
