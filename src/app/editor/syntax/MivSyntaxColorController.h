#pragma once

#include "app/editor/syntax/MivSyntaxRun.h"

#include <QFont>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class MivSyntaxDefinition;
class QPlainTextEdit;
class QTextBlock;

// Keeps the text of a viewer coloured by a syntax definition while the user
// types, and indents a new line like the line before it.
//
// Colouring never touches the text's characters or formats: it would enter
// the undo stack and set the modified flag. Each block keeps the marks of
// its characters (component numbers, runs relative to the block) beside
// it, and they reach the screen as the block layout's additional formats,
// applied when a block is about to be drawn. Look-ups read the marks.
//
// The whole text is coloured by a pass over a copy of it on a worker; until
// that pass arrives, the visible lines are coloured on the GUI thread. The
// copy is made, and the pass's marks go to the blocks, a slice per turn, so
// the GUI thread never waits long. An edit recolours its lines, widened to the whole coloured
// construct it touched, at once (a larger range, and any edit while a pass
// runs, starts the pass again). GUI thread.
class MivSyntaxColorController : public QObject
{
    Q_OBJECT

public:
    // An edit's range longer than this is coloured by a pass on a worker.
    static constexpr qsizetype kMaxRangeOnGuiThread = 256 * 1024;

    explicit MivSyntaxColorController(QObject* parent = nullptr);
    ~MivSyntaxColorController() override;

    // Attaches to the view (and its document), sets its font and colours it.
    void setView(QPlainTextEdit* view);
    QPlainTextEdit* textView() const { return m_view; }
    // The definition in use; none leaves the text plain.
    void setSyntaxDefinition(std::shared_ptr<const MivSyntaxDefinition> definition);
    const std::shared_ptr<const MivSyntaxDefinition>& syntaxDefinition() const { return m_definition; }

    void setAutoSyntaxColoring(bool on);
    bool autoSyntaxColoring() const { return m_autoSyntaxColoring; }
    void setAutoIdent(bool on) { m_autoIdent = on; }
    bool autoIdent() const { return m_autoIdent; }
    // Told of selection changes outside colouring (the document's delegate).
    void setSelectionChangedHandler(std::function<void()> handler) { m_selectionChanged = std::move(handler); }

    // The font of the plain text: the settings' editor font and size.
    static QFont textFont();

    void recolorData();
    void recolorDataInRange(qsizetype location, qsizetype length);

    // The marks of the whole text as runs of the text's positions, joined
    // across lines; what the blocks hold now.
    std::vector<MivSyntaxRun> documentRuns() const;
    // The component name marked at a position, or an empty text.
    QString componentNameAt(qsizetype position) const;
    // True while a pass over the whole text runs or its marks are applied.
    bool isColouringWholeText() const { return m_wholeTextPending; }

Q_SIGNALS:
    // The marks of a pass over the whole text are on every block.
    void wholeTextColoured();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Copy;
    struct Pending;

    void setup();
    void contentsChanged(int position, int removed, int added);
    void detach();
    void changeTextInRange(qsizetype position);
    void startWholeTextPass();
    void copySlice();
    void runWholeTextPass(quint64 generation, quint64 revision, QString text);
    void applyPendingSlice();
    void applyRuns(qsizetype from, qsizetype to, const std::vector<MivSyntaxRun>& runs);
    void applyVisibleFormats();
    void applyFormats(const QTextBlock& block);
    QString textInRange(qsizetype from, qsizetype to) const;
    qsizetype textLength() const;
    // The run of the mark at the position, when one is marked; the walk
    // gives up beyond the GUI thread's limit (then the answer is false).
    bool markRunAt(qsizetype position, qsizetype* start, qsizetype* end, bool* tooLong) const;

    // The view and its viewport, forgotten as soon as either goes: while a
    // view is taken down its parts still send events and signals here.
    QPlainTextEdit* m_view = nullptr;
    QObject* m_viewport = nullptr;
    int m_blockCount = 0;
    std::shared_ptr<const MivSyntaxDefinition> m_definition;
    bool m_autoSyntaxColoring = true;
    bool m_autoIdent = true;
    bool m_colouring = false;
    bool m_applyingFormats = false;
    bool m_wholeTextPending = false;
    std::function<void()> m_selectionChanged;
    // Counts edits; a pass made over an older text is dropped.
    quint64 m_revision = 0;
    quint64 m_generation = 0;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    std::unique_ptr<Copy> m_copy;
    std::unique_ptr<Pending> m_pending;
};
