#pragma once

#include "app/editor/MivPagedText.h"

#include <QAbstractScrollArea>
#include <QTextLayout>
#include <QTimer>

#include <memory>
#include <vector>

// The read-only view of a MivPagedText: it asks the text for the rows on
// screen only, so scrolling through a file of any size costs a screen of
// rows a step. A gutter shows line numbers (blank beside the further pieces
// of a long line). The user scrolls, selects with the mouse or the keys and
// copies; the line and column of the cursor follow. While the text is still
// being indexed the scroll range grows as rows become known. GUI thread.
class MivPagedTextView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    using Position = MivPagedText::Position;

    // A copy takes the text between the selection's ends on the GUI thread:
    // a longer selection is refused with an error instead of holding it.
    static constexpr qint64 kMaxCopyBytes = 16 * 1024 * 1024;
    // The error code of a refused copy.
    static constexpr qint64 kSelectionTooLargeError = -51;

    explicit MivPagedTextView(QWidget* parent = nullptr);
    ~MivPagedTextView() override;

    void setText(std::shared_ptr<MivPagedText> text);
    const std::shared_ptr<MivPagedText>& text() const { return m_text; }

    void setLineNumbersVisible(bool visible);
    bool lineNumbersVisible() const { return m_lineNumbers; }
    // Spaces between tab stops.
    void setTabWidth(int spaces);

    // The row shown at the top, and the rows that fit the viewport.
    qint64 topRow() const;
    int visibleRows() const;
    void scrollToRow(qint64 row);
    // Shows the row, scrolling only when it is off screen.
    void ensureRowVisible(qint64 row);

    Position cursor() const { return m_cursor; }
    Position anchor() const { return m_anchor; }
    bool hasSelection() const { return m_cursor != m_anchor; }
    void setSelection(const Position& anchor, const Position& cursor);
    // The cursor's zero-based line of the file and UTF-16 column in it; the
    // column is counted through at most kMaxColumnRows pieces of a long
    // line (16 MiB of it), and is -1 further in.
    static constexpr qint64 kMaxColumnRows = 4096;
    qint64 cursorLine() const;
    qint64 cursorColumn() const;

    // The selected text, its line ends as LF; false with the reason when
    // the selection is too large to copy.
    bool selectedText(QString* text, plat::Error* error) const;
    // Puts the selected text on the clipboard, or shows why not.
    void copy();

    // The rows on screen now (tests and the benchmark look).
    const std::vector<MivPagedText::Row>& screenRows()
    {
        refreshScreen();
        return m_screen;
    }

Q_SIGNALS:
    void cursorPositionChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void updateScrollRange();
    void moveToEnd(bool extend);
    void refreshScreen();
    QTextLayout* layoutOf(size_t index);
    int lineHeight() const;
    int gutterWidth() const;
    Position positionAt(const QPoint& point);
    void moveCursor(const Position& to, bool extend);
    qint64 rowLength(qint64 row) const;
    qint64 lastRow() const;

    std::shared_ptr<MivPagedText> m_text;
    std::vector<MivPagedText::Row> m_screen;
    std::vector<std::unique_ptr<QTextLayout>> m_layouts;
    qint64 m_screenTop = -1;
    int m_paintedGutter = -1;
    // Rows a step of the scroll bar stands for (its range is an int).
    qint64 m_rowsPerStep = 1;
    QTimer m_growth;
    Position m_cursor;
    Position m_anchor;
    // Ctrl+End before the last row was known: the view stays at the end
    // as rows arrive, until the user moves.
    bool m_followEnd = false;
    bool m_lineNumbers = false;
    int m_tabWidth = 8;
};
