#pragma once

#include <QList>
#include <QRectF>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>

class QTextDocument;

// A read-only text that may hold links (rich text with anchors). A click
// opens the links whose text is under the pointer; a click beside them
// opens nothing. The pointer turns into a hand over the links. GUI thread.
class HyperlinkTextField : public QWidget
{
    Q_OBJECT

public:
    // One rectangle of one link: its character range in the plain text,
    // its URL and one line's rectangle in the field's coordinates.
    struct LinkInfo
    {
        int start = 0;
        int length = 0;
        QUrl url;
        QRectF rect;
    };
    // What opens a link; the desktop's handler unless a test sets its own.
    using LinkOpener = std::function<void(const QUrl& url)>;
    static void setLinkOpener(LinkOpener opener);
    // Opens the URL through the opener.
    static void openLink(const QUrl& url);

    explicit HyperlinkTextField(QWidget* parent = nullptr);
    ~HyperlinkTextField() override;

    // Rich text (HTML); text without a font of its own is in the field's font.
    void setHtml(const QString& html);
    void setPlainText(const QString& text);
    QString toPlainText() const;

    // Every link's rectangles, in text order; empty when there is no link.
    QList<LinkInfo> hyperlinkInfos() const;
    // The character under the point, -1 when there is none.
    int characterIndexAt(const QPointF& point) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void relayout();

    QTextDocument* m_document;
};
