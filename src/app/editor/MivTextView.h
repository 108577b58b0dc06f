#pragma once

#include <QPlainTextEdit>
#include <QPointer>

class MivTextImageHandler;
class TallyLineNumberView;

// The text view of the viewer and the compare window: a plain-text view
// whose left viewport margin can hold a vertical ruler, which scrolls with
// the text and follows its thickness. GUI thread.
class MivTextView : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit MivTextView(QWidget* parent = nullptr);
    ~MivTextView() override;

    // Takes the ruler as a child and shows it while rulers are visible.
    void setVerticalRulerView(TallyLineNumberView* ruler);
    TallyLineNumberView* verticalRulerView() const;
    void setHasVerticalRuler(bool has);
    bool hasVerticalRuler() const { return m_hasVerticalRuler; }
    void setRulersVisible(bool visible);
    bool rulersVisible() const { return m_rulersVisible; }

    // A rich-text view keeps the fonts and colours of text pasted or
    // dropped into it; a plain one takes the characters alone.
    void setRichText(bool rich) { m_richText = rich; }
    bool isRichText() const { return m_richText; }
    // Whether the view works with the ruler's paragraph settings.
    void setUsesRuler(bool uses) { m_usesRuler = uses; }
    bool usesRuler() const { return m_usesRuler; }
    // A view that imports graphics takes pasted or dropped images into the
    // text as attachments.
    void setImportsGraphics(bool imports) { m_importsGraphics = imports; }
    bool importsGraphics() const { return m_importsGraphics; }
    // Puts the image into the text at the cursor as an attachment.
    void insertImage(const QImage& image);
    // Whether the text may be changed: never in a read-only view.
    bool shouldChangeText() const { return !isReadOnly(); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    // A read-only view goes to the start and end of the text with Ctrl+Home
    // and Ctrl+End, as an editable one does.
    void keyPressEvent(QKeyEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    void layoutRuler();

    // The ruler, held as a widget so this header needs no ruler type.
    QPointer<QWidget> m_ruler;
    bool m_hasVerticalRuler = false;
    bool m_rulersVisible = false;
    bool m_richText = false;
    bool m_usesRuler = false;
    bool m_importsGraphics = false;
    MivTextImageHandler* m_images = nullptr;
};
