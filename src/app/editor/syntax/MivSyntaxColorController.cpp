/*
 * Colours a text view by syntax, at once on the GUI thread for the screen or the edited lines, and
 * for the whole text on a background queue. Both ways store marks in the blocks' user data; marks
 * become colours only when a block is about to be painted. The whole-text pass runs through
 * copySlice, runWholeTextPass and applyPendingSlice, the GUI thread's share being cut into short
 * slices. m_generation counts passes and m_revision counts edits, and a stage whose numbers no
 * longer agree gives up. m_colouring and m_applyingFormats keep the controller from reacting to
 * its own work.
 */
#include "app/editor/syntax/MivSyntaxColorController.h"

#include "FileData/MivExec.h"
#include "app/editor/syntax/MivSyntaxDefinition.h"
#include "app/editor/syntax/MivSyntaxPass.h"
#include "app/settings/MivContext.h"
#include "platform/ConcurrentQueue.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

// The marks of one block's characters, relative to the block's start; the
// block separator counts, so a construct over several lines stays one run.
class MivSyntaxBlockMarks : public QTextBlockUserData
{
public:
    // Kept ascending by start: markRunAt takes the first and the last entry for the outermost
    // ones.
    std::vector<MivSyntaxRun> runs;
    // The marks changed since the block's formats were set.
    bool formatsStale = true;
};

// The runs of a line after `removed` characters at `at` gave way to `added`.
void spliceRuns(std::vector<MivSyntaxRun>& runs, qsizetype at, qsizetype removed, qsizetype added)
{
    std::vector<MivSyntaxRun> result;
    // Maps an old position to its place once the characters are gone. With 3 removed at 4,
    // position 2 stays, 5 falls to 4 and 9 becomes 6.
    const auto cut = [&](qsizetype x) { return x <= at ? x : (x >= at + removed ? x - removed : at); };
    for (const MivSyntaxRun& run : runs) {
        qsizetype start = cut(run.start);
        qsizetype end = cut(run.start + run.length);
        // A run that lay wholly in the removed text has shrunk to nothing.
        if (end <= start)
            continue;
        // A run starting at the edit moves behind the new characters, while one that reaches or
        // spans it grows. With two characters added at 4, runs 0 to 4 and 4 to 8 become 0 to 6 and
        // 6 to 10.
        if (start >= at) {
            start += added;
            end += added;
        } else if (end >= at) {
            end += added;
        }
        result.push_back({start, end - start, run.mark});
    }
    runs = std::move(result);
}

// The cast is unchecked, so the user data of the document's blocks must be set by this class
// alone. A block without marks gives null.
MivSyntaxBlockMarks* marksOf(const QTextBlock& block) { return static_cast<MivSyntaxBlockMarks*>(block.userData()); }

bool isLineBreak(QChar c) { return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::ParagraphSeparator; }

const std::shared_ptr<plat::ConcurrentQueue>& colouringQueue()
{
    // Made on the first call and shared by all controllers.
    static const auto queue = MivExec::createConcurrentDispatchQueueWithName("com.quorvex.mivo.syntax-colouring");
    return queue;
}

// A slice of the pass's marks goes to the blocks in about this time.
constexpr qint64 kSliceMilliseconds = 8;

} // namespace

// The state of a text copy between two turns of the event loop.
struct MivSyntaxColorController::Copy
{
    QString text;
    // The next block to copy; -1 when there is nothing to copy.
    int block = 0;
    // The pass the copy belongs to and the edit count at its start; when either has moved on, the
    // copy is no longer continued.
    quint64 generation = 0;
    quint64 revision = 0;
};

// The worker's runs on their way into the blocks. nextRun and nextBlock say where the next slice
// goes on, and the runs have to be ascending for that to work.
struct MivSyntaxColorController::Pending
{
    std::vector<MivSyntaxRun> runs;
    size_t nextRun = 0;
    int nextBlock = 0;
    quint64 revision = 0;
};

MivSyntaxColorController::MivSyntaxColorController(QObject* parent)
    : QObject(parent)
{
}

MivSyntaxColorController::~MivSyntaxColorController()
{
    // The destructor does not wait for the worker. The worker shares ownership of the flag, which
    // therefore outlives the controller, and its result later finds the guarded pointer null.
    if (m_cancel)
        m_cancel->store(true);
}

QFont MivSyntaxColorController::textFont()
{
    const auto context = MivContext::context();
    const QString family = context ? context->editorFontName() : QString();
    // Without a context or a stored size the font gets 11 points; a stored value that is no number
    // converts to 0 and is caught below in the same way.
    const qreal size = context && context->editorFontSize().isValid() ? context->editorFontSize().toDouble() : 11.0;
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (!family.isEmpty())
        font.setFamily(family);
    font.setPointSizeF(size > 0 ? size : 11.0);
    return font;
}

void MivSyntaxColorController::setView(QPlainTextEdit* view)
{
    // Has to come before m_view changes, since it takes the filter and the connections off the old
    // view.
    detach();
    m_view = view;
    if (!view)
        return;
    m_viewport = view->viewport();
    // The base for contentsChanged, which compares the count to tell whether an edit stayed within
    // one line.
    m_blockCount = view->document()->blockCount();
    connect(view, &QObject::destroyed, this, &MivSyntaxColorController::detach);
    // detach leaves the document's connections (the document may be going
    // when it runs): attaching the same view again must not double them.
    connect(view->document(), &QObject::destroyed, this, &MivSyntaxColorController::detach, Qt::UniqueConnection);
    connect(view->viewport(), &QObject::destroyed, this, &MivSyntaxColorController::detach);
    connect(view->document(), &QTextDocument::contentsChange, this, &MivSyntaxColorController::contentsChanged,
            Qt::UniqueConnection);
    // Cursor moves reported while a range is being coloured are not passed on as selection
    // changes.
    connect(view, &QPlainTextEdit::cursorPositionChanged, this, [this] {
        if (m_selectionChanged && !m_colouring)
            m_selectionChanged();
    });
    // A scroll area paints on its viewport, so that is where the paint events have to be watched.
    view->viewport()->installEventFilter(this);
    setup();
}

void MivSyntaxColorController::detach()
{
    // Also runs when the view, its viewport or the document is destroyed, so it can come several
    // times for one view: the later calls find m_view null and stop after dropping the pass.
    if (m_cancel)
        m_cancel->store(true);
    m_pending.reset();
    m_copy.reset();
    m_wholeTextPending = false;
    if (!m_view)
        return;
    QPlainTextEdit* view = m_view;
    m_view = nullptr;
    if (QObject* viewport = std::exchange(m_viewport, nullptr))
        viewport->removeEventFilter(this);
    // Whatever part of the view is still there stops talking to this.
    QObject::disconnect(view, nullptr, this, nullptr);
}

void MivSyntaxColorController::setSyntaxDefinition(std::shared_ptr<const MivSyntaxDefinition> definition)
{
    // A worker still running holds its own reference to the former definition, so replacing it
    // here does not pull it away. With a view attached, setup() cancels that pass and starts a new
    // one.
    m_definition = std::move(definition);
    setup();
}

void MivSyntaxColorController::setAutoSyntaxColoring(bool on)
{
    if (on == m_autoSyntaxColoring)
        return;
    m_autoSyntaxColoring = on;
    recolorData();
}

void MivSyntaxColorController::setup()
{
    if (!m_view)
        return;
    m_view->setFont(textFont());
    recolorData();
}

qsizetype MivSyntaxColorController::textLength() const
{
    // The character count includes a final separator that is no text, so an empty document gives
    // 0.
    return m_view ? qsizetype(m_view->document()->characterCount()) - 1 : 0;
}

QString MivSyntaxColorController::textInRange(qsizetype from, qsizetype to) const
{
    QString text;
    if (!m_view || from >= to)
        return text;
    // Each block break becomes a single line feed, as long as the separator it stands for, so an
    // offset in the result plus `from` is a document position. With blocks "ab" and "cd", the
    // range 1 to 4 gives b, a line feed and c.
    text.reserve(to - from);
    for (QTextBlock block = m_view->document()->findBlock(int(from)); block.isValid() && block.position() < to;
         block = block.next()) {
        const qsizetype start = block.position();
        QString line = block.text();
        if (block.next().isValid())
            line += QLatin1Char('\n');
        const qsizetype lo = std::max(from, start) - start;
        const qsizetype hi = std::min(to, start + line.size()) - start;
        if (hi > lo)
            text += QStringView(line).mid(lo, hi - lo);
    }
    return text;
}

void MivSyntaxColorController::recolorData()
{
    if (!m_view)
        return;
    // What shows now is coloured at once; the rest follows from a worker.
    const QTextBlock first = m_view->cursorForPosition(QPoint(0, 0)).block();
    QTextBlock last = m_view->cursorForPosition(QPoint(0, std::max(m_view->viewport()->height(), 0))).block();
    // A screen of fewer blocks is extended to 200 past the first visible one, so text just below
    // it has marks before the worker is done.
    if (last.blockNumber() - first.blockNumber() < 200) {
        last = first;
        for (int i = 0; i < 200 && last.next().isValid(); ++i)
            last = last.next();
    }
    const qsizetype from = first.position();
    // The block's length counts its separator, which is left out here.
    const qsizetype to = std::min<qsizetype>(last.position() + last.length() - 1, textLength());
    // A screen of very long lines may exceed the limit; it then waits for the worker, so the GUI
    // thread is not held up.
    if (to - from <= kMaxRangeOnGuiThread)
        recolorDataInRange(from, to - from);
    startWholeTextPass();
}

void MivSyntaxColorController::startWholeTextPass()
{
    // At most one pass is current. The old worker keeps reading its own flag, so a new flag is
    // made below instead of clearing the old one, which would set the old worker going again.
    if (m_cancel)
        m_cancel->store(true);
    m_pending.reset();
    m_copy.reset();
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    m_wholeTextPending = true;
    const quint64 generation = ++m_generation;
    // The copy of a large text takes a while: it is made a slice per turn,
    // after the screen coloured just now was drawn.
    m_copy = std::make_unique<Copy>();
    m_copy->generation = generation;
    m_copy->revision = m_revision;
    // Without a definition the pass still runs, with an empty text: it yields no runs, and
    // applying those clears the marks left in the blocks.
    if (m_definition)
        m_copy->text.reserve(m_view->document()->characterCount());
    else
        m_copy->block = -1;
    QTimer::singleShot(0, this, &MivSyntaxColorController::copySlice);
}

void MivSyntaxColorController::copySlice()
{
    // A timer may fire after detach() or after the copy was handed over, and then finds nothing to
    // do.
    if (!m_copy || !m_view || m_copy->generation != m_generation)
        return;
    // After an edit the text would be a mixture of blocks from before and after it, so the copy is
    // dropped.
    if (m_copy->revision != m_revision) {
        m_copy.reset();
        return;
    }
    QElapsedTimer timer;
    timer.start();
    QTextBlock block = m_copy->block < 0 ? QTextBlock() : m_view->document()->findBlockByNumber(m_copy->block);
    for (int done = 1; block.isValid(); ++done) {
        m_copy->text += block.text();
        block = block.next();
        // A line feed goes between blocks but not after the last, which makes the copy as long as
        // textLength() says.
        if (block.isValid())
            m_copy->text += QLatin1Char('\n');
        // The clock is read once in 256 blocks, so a slice copies at least that many before it
        // yields.
        if ((done & 255) == 0 && timer.elapsed() >= kSliceMilliseconds)
            break;
    }
    if (block.isValid()) {
        // A block number is enough to go on from, because an edit that could shift the numbers
        // ends the copy through the revision.
        m_copy->block = block.blockNumber();
        QTimer::singleShot(0, this, &MivSyntaxColorController::copySlice);
        return;
    }
    const std::unique_ptr<Copy> copy = std::move(m_copy);
    runWholeTextPass(copy->generation, copy->revision, std::move(copy->text));
}

void MivSyntaxColorController::runWholeTextPass(quint64 generation, quint64 revision, QString text)
{
    // The worker gets its own references and does not touch the controller. `self` is only looked
    // into back on the GUI thread, where the controller lives.
    const auto definition = m_definition;
    auto cancel = m_cancel;
    QPointer<MivSyntaxColorController> self(this);
    colouringQueue()->async([self, text = std::move(text), definition, cancel, generation, revision]() mutable {
        std::vector<MivSyntaxRun> runs;
        if (definition)
            runs = MivSyntaxPass::colour(*definition, text, cancel.get());
        // A cancelled pass may have stopped halfway, so its runs are thrown away.
        if (cancel->load())
            return;
        // Lets go of the text copy now, so it is not held while the marks wait for the GUI thread.
        text = QString();
        // The marks go to the GUI thread, which applies them unless the text
        // changed or another pass started meanwhile.
        MivExec::runAsyncOnMainThread([self, runs = std::move(runs), generation, revision]() mutable {
            if (!self || self->m_generation != generation || self->m_revision != revision)
                return;
            self->m_pending = std::make_unique<Pending>();
            self->m_pending->runs = std::move(runs);
            self->m_pending->revision = revision;
            self->applyPendingSlice();
        });
    });
}

void MivSyntaxColorController::applyPendingSlice()
{
    if (!m_pending || !m_view)
        return;
    // An edit between two slices has shifted the text under the remaining runs, so their positions
    // no longer fit.
    if (m_pending->revision != m_revision) {
        m_pending.reset();
        return;
    }
    QElapsedTimer timer;
    timer.start();
    QTextDocument* document = m_view->document();
    const auto& runs = m_pending->runs;
    QTextBlock block = document->findBlockByNumber(m_pending->nextBlock);
    int done = 0;
    while (block.isValid()) {
        const qsizetype start = block.position();
        const qsizetype end = start + block.length();
        auto* marks = marksOf(block);
        std::vector<MivSyntaxRun> local;
        size_t i = m_pending->nextRun;
        // Passes over runs that end before this block. A run reaching into the next block is not
        // passed over, so nextRun still points at it when that block's turn comes.
        while (i < runs.size() && runs[i].start + runs[i].length <= start)
            ++i;
        m_pending->nextRun = i;
        for (; i < runs.size() && runs[i].start < end; ++i) {
            // A run is cut at the block borders and made relative. With blocks of length 10, a run
            // from 5 to 25 becomes 5 to 10 in the first, 0 to 10 in the second and 0 to 5 in the
            // third.
            const qsizetype lo = std::max(runs[i].start, start);
            const qsizetype hi = std::min(runs[i].start + runs[i].length, end);
            if (hi > lo)
                local.push_back({lo - start, hi - lo, runs[i].mark});
        }
        // A block with old marks is handled even when no run falls on it, as the old marks must
        // go. One with neither gets no user data at all.
        if (marks || !local.empty()) {
            if (!marks) {
                marks = new MivSyntaxBlockMarks();
                // The block takes ownership of the marks.
                block.setUserData(marks);
            }
            // Equal marks leave the block's formats valid, which spares it a new layout at the
            // next paint.
            if (marks->runs != local) {
                marks->runs = std::move(local);
                marks->formatsStale = true;
            }
        }
        block = block.next();
        if ((++done & 63) == 0 && timer.elapsed() >= kSliceMilliseconds)
            break;
    }
    m_view->viewport()->update();
    if (block.isValid()) {
        m_pending->nextBlock = block.blockNumber();
        QTimer::singleShot(0, this, &MivSyntaxColorController::applyPendingSlice);
        return;
    }
    // The state is cleared before the signal, so a handler may start another pass.
    m_pending.reset();
    m_wholeTextPending = false;
    Q_EMIT wholeTextColoured();
}

void MivSyntaxColorController::recolorDataInRange(qsizetype location, qsizetype length)
{
    // Keeps the colouring from being entered again from within itself.
    if (m_colouring || !m_view)
        return;
    m_colouring = true;
    const qsizetype size = textLength();
    const qsizetype from = std::clamp<qsizetype>(location, 0, size);
    // A negative length counts as 0, and a range beyond the text is cut to it.
    const qsizetype to = std::clamp<qsizetype>(location + std::max<qsizetype>(length, 0), from, size);
    std::vector<MivSyntaxRun> runs;
    if (m_definition) {
        // The pass sees nothing but this range, so its runs count from 0 and are shifted
        // afterwards. It cannot know of a construct opened earlier, which is why contentsChanged
        // widens the range first. Without a definition there are no runs, and the range loses its
        // marks.
        runs = MivSyntaxPass::colour(*m_definition, textInRange(from, to));
        for (MivSyntaxRun& run : runs)
            run.start += from;
    }
    applyRuns(from, to, runs);
    m_colouring = false;
    m_view->viewport()->update();
}

void MivSyntaxColorController::applyRuns(qsizetype from, qsizetype to, const std::vector<MivSyntaxRun>& runs)
{
    if (from >= to)
        return;
    size_t next = 0;
    for (QTextBlock block = m_view->document()->findBlock(int(from)); block.isValid() && block.position() < to;
         block = block.next()) {
        const qsizetype start = block.position();
        const qsizetype end = start + block.length();
        // From here `lo` and `hi` bound the recoloured part relative to the block.
        const qsizetype lo = std::max(from, start) - start;
        const qsizetype hi = std::min(to, end) - start;
        std::vector<MivSyntaxRun> kept;
        auto* marks = marksOf(block);
        if (marks) {
            // The parts of the block's runs outside the range stay.
            for (const MivSyntaxRun& run : marks->runs) {
                // A run spanning the range leaves a piece on either side: 2 to 20 with the range 5
                // to 8 keeps 2 to 5 and 8 to 20.
                if (run.start < lo)
                    kept.push_back({run.start, std::min(run.start + run.length, lo) - run.start, run.mark});
                if (run.start + run.length > hi)
                    kept.push_back(
                        {std::max(run.start, hi), run.start + run.length - std::max(run.start, hi), run.mark});
            }
        }
        while (next < runs.size() && runs[next].start + runs[next].length <= start)
            ++next;
        // Counts from `next` without moving it, since the last run seen here may go on into the
        // following block.
        for (size_t i = next; i < runs.size() && runs[i].start < end; ++i) {
            const qsizetype a = std::max(runs[i].start, start + lo);
            const qsizetype b = std::min(runs[i].start + runs[i].length, start + hi);
            if (b > a)
                kept.push_back({a - start, b - a, runs[i].mark});
        }
        if (!marks && kept.empty())
            continue;
        // The kept pieces and the new runs were added one group after the other, so the order has
        // to be restored before neighbours can be joined.
        std::sort(kept.begin(), kept.end(),
                  [](const MivSyntaxRun& a, const MivSyntaxRun& b) { return a.start < b.start; });
        // Neighbours of one mark are one run.
        std::vector<MivSyntaxRun> joined;
        // markRunAt follows a construct only across block borders. Left split within a block, a
        // comment recoloured in its middle would look like several short ones to it.
        for (const MivSyntaxRun& run : kept) {
            if (!joined.empty() && joined.back().mark == run.mark
                && joined.back().start + joined.back().length == run.start)
                joined.back().length += run.length;
            else
                joined.push_back(run);
        }
        if (!marks) {
            marks = new MivSyntaxBlockMarks();
            block.setUserData(marks);
        }
        if (marks->runs != joined) {
            marks->runs = std::move(joined);
            marks->formatsStale = true;
        }
    }
}

bool MivSyntaxColorController::eventFilter(QObject* watched, QEvent* event)
{
    // The filter runs before the viewport handles the paint, so stale blocks get their colours in
    // time to be drawn. The event is passed on as usual.
    if (watched == m_viewport && m_view && event->type() == QEvent::Paint)
        applyVisibleFormats();
    return QObject::eventFilter(watched, event);
}

void MivSyntaxColorController::applyVisibleFormats()
{
    const QTextBlock first = m_view->cursorForPosition(QPoint(0, 0)).block();
    const QTextBlock last = m_view->cursorForPosition(QPoint(0, m_view->viewport()->height())).block();
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        applyFormats(block);
        if (block == last)
            break;
    }
}

void MivSyntaxColorController::applyFormats(const QTextBlock& block)
{
    auto* marks = marksOf(block);
    if (!marks || !marks->formatsStale)
        return;
    // Cleared before the layout is touched, so a paint that comes out of it does not set the same
    // formats again.
    marks->formatsStale = false;
    QList<QTextLayout::FormatRange> formats;
    const qsizetype textLength = block.length() - 1;
    for (const MivSyntaxRun& run : marks->runs) {
        const MivSyntaxComponent* component = m_definition ? m_definition->componentOfMark(run.mark) : nullptr;
        // Marks without a usable colour stay in the block and only get no format. The same goes
        // for a run covering just the separator.
        if (!component || !component->color().isValid() || run.start >= textLength)
            continue;
        QTextLayout::FormatRange range;
        range.start = int(run.start);
        range.length = int(std::min(run.length, textLength - run.start));
        range.format.setForeground(component->color());
        formats.append(range);
    }
    // Marking the contents dirty makes the document report a change though no text changed. The
    // flag lets contentsChanged ignore it; otherwise painting would count as an edit and
    // invalidate the running pass.
    m_applyingFormats = true;
    // The colours live in the block's layout and not in the document's own formats, so they stay
    // out of the undo history.
    block.layout()->setFormats(formats);
    m_view->document()->markContentsDirty(block.position(), block.length());
    m_applyingFormats = false;
}

std::vector<MivSyntaxRun> MivSyntaxColorController::documentRuns() const
{
    std::vector<MivSyntaxRun> result;
    if (!m_view)
        return result;
    const qsizetype size = textLength();
    for (QTextBlock block = m_view->document()->begin(); block.isValid(); block = block.next()) {
        const auto* marks = marksOf(block);
        if (!marks)
            continue;
        for (const MivSyntaxRun& run : marks->runs) {
            const qsizetype start = block.position() + run.start;
            // Cuts off the separator of the last block, which marks may cover but which is no
            // text.
            const qsizetype length = std::min(run.length, size - start);
            if (length <= 0)
                continue;
            // Joins what the block borders had cut: 5 to 10 in one block and 0 to 10 in the next
            // come out as one run of 15 from 5.
            if (!result.empty() && result.back().mark == run.mark
                && result.back().start + result.back().length == start)
                result.back().length += length;
            else
                result.push_back({start, length, run.mark});
        }
    }
    return result;
}

QString MivSyntaxColorController::componentNameAt(qsizetype position) const
{
    if (!m_view || !m_definition)
        return QString();
    const QTextBlock block = m_view->document()->findBlock(int(position));
    const auto* marks = marksOf(block);
    if (!marks)
        return QString();
    // Runs are relative to the block, so the position has to be too.
    const qsizetype at = position - block.position();
    for (const MivSyntaxRun& run : marks->runs) {
        if (at >= run.start && at < run.start + run.length) {
            const MivSyntaxComponent* component = m_definition->componentOfMark(run.mark);
            return component ? component->name() : QString();
        }
    }
    return QString();
}

bool MivSyntaxColorController::markRunAt(qsizetype position, qsizetype* start, qsizetype* end, bool* tooLong) const
{
    *tooLong = false;
    // Gives the whole construct around a position, over as many blocks as it spans, with `end`
    // exclusive. The two positions count only when the result is true. Since a construct that is
    // too long also gives false, callers have to look at `tooLong` as well. A view must be
    // attached.
    QTextBlock block = m_view->document()->findBlock(int(position));
    const auto* marks = marksOf(block);
    if (!marks)
        return false;
    const qsizetype at = position - block.position();
    const MivSyntaxRun* found = nullptr;
    for (const MivSyntaxRun& run : marks->runs) {
        if (at >= run.start && at < run.start + run.length)
            found = &run;
    }
    if (!found)
        return false;
    const int mark = found->mark;
    // Backwards while the run goes on from the end of the block before,
    // forwards while it runs on into the next.
    *start = block.position() + found->start;
    QTextBlock back = block;
    qsizetype runStart = found->start;
    // In blocks of length 10, position 23 in a run 0 to 5 leads back over a full block before it
    // to a run 5 to 10 in the first, so the construct starts at 5.
    while (runStart == 0 && back.previous().isValid()) {
        back = back.previous();
        const auto* before = marksOf(back);
        if (!before || before->runs.empty())
            break;
        const MivSyntaxRun& tail = before->runs.back();
        // The earlier run must have the same mark and cover its block's separator; otherwise the
        // two only happen to meet at the border.
        if (tail.mark != mark || tail.start + tail.length != back.length())
            break;
        runStart = tail.start;
        *start = back.position() + tail.start;
        // Ends the walk early, so that a huge construct does not cost a walk over all its blocks
        // on each keystroke.
        if (position - *start > kMaxRangeOnGuiThread) {
            *tooLong = true;
            return false;
        }
    }
    *end = block.position() + found->start + found->length;
    QTextBlock ahead = block;
    qsizetype runEnd = found->start + found->length;
    while (runEnd == ahead.length() && ahead.next().isValid()) {
        ahead = ahead.next();
        const auto* after = marksOf(ahead);
        if (!after || after->runs.empty())
            break;
        const MivSyntaxRun& head = after->runs.front();
        // Going forwards, the next block has to open with the same mark at its very start.
        if (head.mark != mark || head.start != 0)
            break;
        runEnd = head.length;
        *end = ahead.position() + head.length;
        if (*end - position > kMaxRangeOnGuiThread) {
            *tooLong = true;
            return false;
        }
    }
    *end = std::min(*end, textLength());
    return true;
}

void MivSyntaxColorController::contentsChanged(int position, int removed, int added)
{
    // The report came from applyFormats and not from an edit.
    if (m_applyingFormats || !m_view)
        return;
    // Makes a copy or a set of marks based on the older text stale.
    ++m_revision;
    QTextDocument* document = m_view->document();
    // Within one line the marks move with the text, typed characters taking
    // the mark of the one before them, as the look-up of the edit's
    // construct below expects.
    const int blockCount = document->blockCount();
    // When the number of blocks changed, the marks are not spliced here; the recolouring below
    // replaces those of the edited lines.
    if (blockCount == m_blockCount) {
        const QTextBlock block = document->findBlock(position);
        if (auto* marks = marksOf(block))
            spliceRuns(marks->runs, position - block.position(), removed, added);
    }
    m_blockCount = blockCount;
    if (m_autoIdent && added == 1 && isLineBreak(document->characterAt(position))) {
        const qsizetype at = position;
        // Put off to a later turn, so the document is not changed again while it is still
        // reporting this change.
        QTimer::singleShot(0, this, [this, at] { changeTextInRange(at); });
    }
    if (!m_definition || !m_autoSyntaxColoring) {
        // A pass over an older text is of no use: it starts again.
        if (m_wholeTextPending)
            startWholeTextPass();
        return;
    }
    const qsizetype size = textLength();
    qsizetype start = position;
    qsizetype length = added;
    // A pure deletion adds nothing, so its range would be empty although the characters now
    // touching may form a new token. One character removed at 10 from a text still 50 long gives
    // start 9 and length 2, the neighbours on both sides of the gap. Near the end of the text the
    // range grows by less.
    if (added - removed <= 0) {
        start = position > 0 ? position - 1 : 0;
        if (start + length + 2 < size)
            length += 2;
        else if (start + length + 1 < size)
            length += 1;
    }
    if (length == 0)
        return;
    // From the line break before the range to the one after it.
    qsizetype lineStart = 0;
    {
        const qsizetype at = std::min(start, size);
        const QTextBlock block = document->findBlock(int(at));
        const qsizetype blockStart = block.position();
        // The start lies on the block's own separator, which is then the line break to begin from.
        if (at >= blockStart + block.length() - 1 && block.next().isValid()) {
            lineStart = at;
        } else {
            lineStart = blockStart > 0 ? blockStart - 1 : 0;
            const QString text = block.text();
            // A block may hold line breaks of its own, so the nearest one at or before the start
            // wins over the block's border.
            for (qsizetype j = std::min(at - blockStart, text.size() - 1); j >= 0; --j) {
                if (isLineBreak(text.at(j))) {
                    lineStart = blockStart + j;
                    break;
                }
            }
        }
    }
    qsizetype lineEnd = size;
    {
        const qsizetype at = start + length;
        if (at < size) {
            const QTextBlock block = document->findBlock(int(at));
            const QString text = block.text();
            qsizetype j = at - block.position();
            // Stops at a break inside the block or, with `j` at the text's size, at its separator.
            // The break itself stays out of the range.
            while (j < text.size() && !isLineBreak(text.at(j)))
                ++j;
            lineEnd = std::min(size, block.position() + j);
        }
    }
    qsizetype from = lineStart;
    qsizetype to = lineEnd;
    qsizetype runStart = 0;
    qsizetype runEnd = 0;
    bool tooLong = false;
    // The stored marks know of a construct that opened lines earlier. When the edited line runs
    // from 40 to 60 inside a comment marked 10 to 90, the range becomes 10 to 90 and the pass sees
    // the comment's opening.
    if (markRunAt(start, &runStart, &runEnd, &tooLong)) {
        from = std::min(from, runStart);
        to = std::max(to, runEnd);
    }
    // recolorData() colours the screen and starts a whole-text pass itself, so nothing more is to
    // be done here.
    if (tooLong || to - from > kMaxRangeOnGuiThread) {
        recolorData();
        return;
    }
    recolorDataInRange(from, to - from);
    // A pass over an older text is of no use: it starts again.
    if (m_wholeTextPending)
        startWholeTextPass();
}

void MivSyntaxColorController::changeTextInRange(qsizetype position)
{
    // Runs from a timer, so the view may have gone or the setting been turned off since the line
    // break was typed.
    if (!m_view || !m_autoIdent)
        return;
    QTextDocument* document = m_view->document();
    if (position < 0 || position >= textLength())
        return;
    // The indentation of the line the break ended: the spaces and tabs that
    // follow its start, up to where the break went in.
    const QTextBlock block = document->findBlock(int(position));
    // `position` is that of the break. For a line of four spaces and "foo" broken at its end, this
    // is the whole line and four spaces are copied; a break within the indentation copies only the
    // part before it.
    const QString before = block.text().left(position - block.position());
    qsizetype n = 0;
    while (n < before.size() && (before.at(n) == QLatin1Char(' ') || before.at(n) == QLatin1Char('\t')))
        ++n;
    if (n == 0)
        return;
    // Goes in at the cursor and not at `position`. The inserted text holds only spaces and tabs,
    // so the change it causes does not set off another indentation.
    m_view->textCursor().insertText(before.left(n));
}
