#pragma once

#include "app/dialogs/MivModalWindowController.h"
#include "app/editor/MivCompareAlignment.h"
#include "app/editor/MivCompareDocumentWriter.h"

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class MivCompareLineNumberView;
class MivCompareTextView;
class MivTextView;
class QLineEdit;
class QPushButton;
class QTextDocument;

// Two text files side by side with their differences marked: what one
// side has alone is coloured, and the other side gets filler lines in its
// place (not numbered by the rulers) so that equal lines stand level.
// Reading, decoding, comparing, aligning and writing the two documents run
// on a worker, which hands them over staged (MivStagedDocument); the GUI
// thread then puts their texts back in the views a slice per turn, each
// slice short and growing no storage, so the window stays responsive
// however long the files are.
// Closing the window (also Ctrl+Q, Ctrl+W, Escape, which close this window
// only) cancels a comparison under way. Long lines are not wrapped, and
// the two panes scroll together. A line too long for a view to lay out at
// once is shown in pieces, a row each, as the viewer shows it; the rulers
// number lines, not pieces, and a copy takes the file's text.
class MivFilesCompareWindowController : public MivModalWindowController
{
    Q_OBJECT

public:
    explicit MivFilesCompareWindowController(QObject* parent = nullptr);
    ~MivFilesCompareWindowController() override;

    QUrl leftURL() const { return m_leftURL; }
    void setLeftURL(const QUrl& url);
    QUrl rightURL() const { return m_rightURL; }
    void setRightURL(const QUrl& url);

    // Compare is enabled when both files are set; both panes are emptied
    // (a comparison being written into them ends, not shown).
    void updateView();
    void leftSelectAction();
    void rightSelectAction();
    // Starts a comparison; compareFinished tells when it ended, once both
    // views are filled. It counts as comparing until then.
    void compareButtonAction();
    bool isComparing() const { return m_comparing; }
    // The window closes: a comparison still running ends at once, so that
    // nothing of it is written into the closing window.
    void abortModal() override;

    // The text of a file, decoded by its encoding attribute or else by the
    // detection chain; nothing when it cannot be read or decoded.
    static std::optional<QString> dataFromFileURL(const QUrl& url);

    struct Styles
    {
        QFont font;
        QColor text;
        QColor oneSideForeground;
        QColor oneSideBackground;
    };
    // The styles of the window's texts (the editor font of the settings and
    // the compare colours of the present appearance).
    static Styles currentStyles();
    // The rows of the two sides: lines longer than the viewer's longest
    // view line in pieces of its length, and the padding that keeps the
    // lines below level. Any thread.
    static std::pair<MivCompareRows::Side, MivCompareRows::Side> rowsFor(const MivCompareAlignment::Side& left,
                                                                         const MivCompareAlignment::Side& right);
    // A side as a document: its marked runs coloured, its filler lines
    // flagged for the ruler, in its rows; what a view holds once its side
    // is filled. Any thread.
    static std::unique_ptr<QTextDocument> documentFor(const MivCompareAlignment::Side& side,
                                                      const MivCompareRows::Side& rows, const Styles& styles);
    // The GUI thread fills the views for about this long per turn.
    static constexpr int kFillSliceMilliseconds = 3;
    // Tests set another time (0: one piece a turn); a negative one goes
    // back to kFillSliceMilliseconds.
    static void setFillSliceMilliseconds(int milliseconds);
    // Tests run this on the worker once both files are decoded, before the
    // diff (a throw there stands for a diff that runs out of memory); an
    // empty one runs nothing.
    static void setWorkerHook(std::function<void()> hook);

    MivCompareTextView* leftTextView() const;
    MivCompareTextView* rightTextView() const;
    MivCompareLineNumberView* leftRuler() const;
    MivCompareLineNumberView* rightRuler() const;
    QPushButton* compareButton() const;

Q_SIGNALS:
    // Once a comparison ended: shown when the panes were filled, false
    // when a side could not be read or decoded or the comparison was
    // cancelled.
    void compareFinished(bool shown);

protected:
    void loadWindow(QWidget* window) override;
    void didBuildControls() override;
    void closeData() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Result;
    void selectFile(bool left);
    void showResult(const std::shared_ptr<Result>& result);
    // On the worker: the side's document, written and staged
    // (MivStagedDocument) for the GUI thread, and where the lines its ruler
    // numbers start.
    static std::pair<std::unique_ptr<QTextDocument>, std::vector<qsizetype>> stagedDocumentFor(
        MivCompareAlignment::Side side, MivCompareRows::Side rows, const Styles& styles);
    // Gives the view the staged document, which the fill restores, and its
    // ruler the numbers of the text to come.
    static void startFilling(MivTextView* view, std::unique_ptr<QTextDocument> staged,
                             std::vector<qsizetype> lineStarts);
    // The rulers follow edits again.
    void endFilling();
    // Writes the next slice of both sides.
    void fillSlice();
    // Restores a slice of one side in its view; true once the side is
    // whole.
    static bool writeSlice(MivTextView* view, const QDeadlineTimer& deadline);
    void finishComparison();
    void cancelComparison();
    static MivCompareDocumentWriter::Formats formatsFor(const Styles& styles);
    static std::unique_ptr<MivCompareDocumentWriter> writerFor(MivCompareAlignment::Side side,
                                                               MivCompareRows::Side rows, const Styles& styles);
    // An empty document of the styles, without a layout yet.
    static std::unique_ptr<QTextDocument> bareDocument(const Styles& styles);
    // The layout a view of plain text takes.
    static void addLayout(QTextDocument* document);

    QUrl m_leftURL;
    QUrl m_rightURL;
    QPointer<MivCompareTextView> m_leftTextView;
    QPointer<MivCompareTextView> m_rightTextView;
    QPointer<QLineEdit> m_leftFileData;
    QPointer<QLineEdit> m_rightFileData;
    QPointer<QPushButton> m_compareButton;
    QPointer<MivCompareLineNumberView> m_leftRuler;
    QPointer<MivCompareLineNumberView> m_rightRuler;
    bool m_monitoring = false;
    bool m_comparing = false;
    quint64 m_generation = 0;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    // The comparison whose texts go into the views.
    std::shared_ptr<Result> m_fill;
    // Starts the next slice. A timer, not a posted call: while posted calls
    // keep coming the event loop runs due timers only every other turn, so
    // each timer of the program (a blinking cursor, a progress, a timeout)
    // waited for two slices.
    QTimer m_nextSlice;
};
