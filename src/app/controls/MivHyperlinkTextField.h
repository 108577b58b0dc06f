#pragma once

#include <QLabel>
#include <QUrl>

// A one-line field that shows a text as a link to a URL, in the field's own
// font and text colour; the pointer is a hand over the whole field, which
// tells whether the pointer is inside it. Its text can be selected. A click
// on the link opens it through HyperlinkTextField's opener. GUI thread.
class MivHyperlinkTextField : public QLabel
{
    Q_OBJECT

public:
    explicit MivHyperlinkTextField(QWidget* parent = nullptr);

    void setupHyperlinkWithUrl(const QUrl& url, const QString& displayText);
    QUrl url() const { return m_url; }
    bool isTextIn() const { return m_textIn; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QUrl m_url;
    bool m_textIn = false;
};
