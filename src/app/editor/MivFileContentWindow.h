#pragma once

#include <QMainWindow>

class MivEncodingComboCell;
class MivSegmentedButtons;
class MivTextView;
class QLineEdit;
class QToolBar;

// The window of one viewer or editor document: the text view, and a toolbar
// with the find, save, wrap and line-number controls, the encoding pop-up
// and the line and column fields. It lays the controls out and nothing
// more; the document gives them their actions and deletes the window when
// it ends. Closing it deletes it. GUI thread.
class MivFileContentWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MivFileContentWindow(QWidget* parent = nullptr);
    ~MivFileContentWindow() override;

    MivTextView* textView() const { return m_textView; }
    QToolBar* mainToolbar() const { return m_mainToolbar; }
    // Segment 0 finds, segment 1 finds the next match.
    MivSegmentedButtons* findControl() const { return m_findControl; }
    // Segment 0 saves, segment 1 saves under another name.
    MivSegmentedButtons* saveControl() const { return m_saveControl; }
    MivSegmentedButtons* wordWrapControl() const { return m_wordWrapControl; }
    MivSegmentedButtons* lineNoControl() const { return m_lineNoControl; }
    MivEncodingComboCell* encodingsPopup() const { return m_encodingsPopup; }
    QLineEdit* lineField() const { return m_lineField; }
    QLineEdit* columnField() const { return m_columnField; }

private:
    MivTextView* m_textView = nullptr;
    QToolBar* m_mainToolbar = nullptr;
    MivSegmentedButtons* m_findControl = nullptr;
    MivSegmentedButtons* m_saveControl = nullptr;
    MivSegmentedButtons* m_wordWrapControl = nullptr;
    MivSegmentedButtons* m_lineNoControl = nullptr;
    MivEncodingComboCell* m_encodingsPopup = nullptr;
    QLineEdit* m_lineField = nullptr;
    QLineEdit* m_columnField = nullptr;
};
