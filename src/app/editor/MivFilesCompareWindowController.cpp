/*
 * Runs a comparison in two stages. The Compare button queues a worker operation that works on
 * copies of the URLs and styles and posts a Result back; showResult gives its documents to the
 * views, and fillSlice then restores them turn by turn until compareFinished is emitted. The
 * comparison's members are changed on the GUI thread, and the worker shares just an atomic cancel
 * flag with it. A generation number ties each result to the click that started it, so a result
 * that arrives after a cancel is dropped.
 */
#include "app/editor/MivFilesCompareWindowController.h"

#include "FileData/MivExec.h"
#include "FileData/MivUtils.h"
#include "app/alerts/MivAlert.h"
#include "app/alerts/MivAlertUtils.h"
#include "app/editor/MivCompareDocumentWriter.h"
#include "app/editor/MivCompareLineNumberView.h"
#include "app/editor/MivCompareTextView.h"
#include "app/editor/MivFileContentController.h"
#include "app/editor/MivStagedDocument.h"
#include "app/editor/MivTextDiff.h"
#include "app/editor/MivTextView.h"
#include "app/settings/MivContext.h"
#include "platform/Color.h"
#include "platform/Log.h"
#include "platform/MainDispatcher.h"
#include "platform/Path.h"
#include "platform/TextEncoding.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextDocumentLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <tuple>

namespace {

int fillSliceMilliseconds = MivFilesCompareWindowController::kFillSliceMilliseconds;
// Shared by all windows and called on the worker without a lock, so set it while no comparison is
// running.
std::function<void()> workerHook;

bool isFileUrl(const QUrl& url) { return url.isValid() && url.scheme() == QLatin1String("file"); }

// The keys that close this window only: Ctrl+Q, Ctrl+W, Escape.
bool isClosingKey(const QKeyEvent* key)
{
    // The mask drops other modifier bits, such as the keypad one, which would otherwise make the
    // exact comparisons below fail.
    const Qt::KeyboardModifiers modifiers =
        key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier);
    if (key->key() == Qt::Key_Escape)
        return modifiers == Qt::NoModifier;
    return modifiers == Qt::ControlModifier && (key->key() == Qt::Key_Q || key->key() == Qt::Key_W);
}

} // namespace

// What the worker hands to the GUI thread: a staged document per side,
// which the GUI thread restores in that side's view a slice per turn.
struct MivFilesCompareWindowController::Result
{
    // Copied from m_generation at the start; showResult and fillSlice go on only while the two
    // still match.
    quint64 generation = 0;
    // Set once the worker has got through both texts. It can be true with no documents, when the
    // cancel came between the diff and the writing, so showResult tests the pointers too.
    bool decoded = false;
    bool same = false;
    bool cancelled = false;
    std::unique_ptr<QTextDocument> left;
    std::unique_ptr<QTextDocument> right;
    // Where the lines the rulers number start once the views are filled.
    std::vector<qsizetype> leftStarts;
    std::vector<qsizetype> rightStarts;
};

MivFilesCompareWindowController::MivFilesCompareWindowController(QObject* parent)
    : MivModalWindowController(parent)
{
    // Named for whoever times the GUI thread's events.
    m_nextSlice.setObjectName(QStringLiteral("compareFillSlice"));
    // Each slice starts the timer again if text is left, so other events get their turn between
    // two slices and the timer rests once the fill ends.
    m_nextSlice.setSingleShot(true);
    m_nextSlice.setInterval(0);
    connect(&m_nextSlice, &QTimer::timeout, this, &MivFilesCompareWindowController::fillSlice);
}

MivFilesCompareWindowController::~MivFilesCompareWindowController()
{
    // Sets the flag, so a worker still running can stop early; its result finds the QPointer null
    // and is dropped.
    cancelComparison();
    if (m_monitoring)
        qApp->removeEventFilter(this);
}

MivCompareTextView* MivFilesCompareWindowController::leftTextView() const { return m_leftTextView; }
MivCompareTextView* MivFilesCompareWindowController::rightTextView() const { return m_rightTextView; }
MivCompareLineNumberView* MivFilesCompareWindowController::leftRuler() const { return m_leftRuler; }
MivCompareLineNumberView* MivFilesCompareWindowController::rightRuler() const { return m_rightRuler; }
QPushButton* MivFilesCompareWindowController::compareButton() const { return m_compareButton; }

void MivFilesCompareWindowController::setLeftURL(const QUrl& url)
{
    m_leftURL = url;
    updateView();
}

void MivFilesCompareWindowController::setRightURL(const QUrl& url)
{
    m_rightURL = url;
    updateView();
}

void MivFilesCompareWindowController::loadWindow(QWidget* window)
{
    window->setWindowTitle(tr("Compare Files"));
    window->resize(1000, 640);
    auto* grid = new QGridLayout(window);
    // Builds one column: the path field and its button in row 0, the view with its ruler in row 1.
    // The flag picks the object names and the members to fill, so both sides stay alike.
    const auto side = [this, window, grid](int column, bool left) {
        auto* row = new QHBoxLayout();
        auto* field = new QLineEdit(window);
        field->setReadOnly(true);
        field->setObjectName(left ? QStringLiteral("leftFileData") : QStringLiteral("rightFileData"));
        row->addWidget(field, 1);
        auto* choose = new QPushButton(tr("Choose…"), window);
        // An auto-default button in a dialog is pressed by Enter; with this off, Enter does not
        // open the file chooser.
        choose->setAutoDefault(false);
        choose->setObjectName(left ? QStringLiteral("leftSelect") : QStringLiteral("rightSelect"));
        connect(choose, &QPushButton::clicked, this, [this, left] { selectFile(left); });
        row->addWidget(choose);
        grid->addLayout(row, 0, column);
        auto* view = new MivCompareTextView(window);
        view->setObjectName(left ? QStringLiteral("leftTextView") : QStringLiteral("rightTextView"));
        view->setReadOnly(true);
        // Long lines scroll sideways.
        view->setLineWrapMode(QPlainTextEdit::NoWrap);
        grid->addWidget(view, 1, column);
        auto* ruler = new MivCompareLineNumberView(view, view);
        view->setVerticalRulerView(ruler);
        view->setHasVerticalRuler(true);
        view->setRulersVisible(true);
        (left ? m_leftFileData : m_rightFileData) = field;
        (left ? m_leftTextView : m_rightTextView) = view;
        (left ? m_leftRuler : m_rightRuler) = ruler;
    };
    side(0, true);
    side(1, false);
    grid->setRowStretch(1, 1);

    // Only the vertical position follows, both ways.
    connect(m_leftTextView->verticalScrollBar(), &QScrollBar::valueChanged, m_rightTextView->verticalScrollBar(),
            &QScrollBar::setValue);
    // The two connections do not loop: setValue emits valueChanged only when the value changes, so
    // the echo stops once both bars agree. If the right bar stands at 50 with a maximum of 80 and
    // the left moves to 100, the right goes to 80 and brings the left back to 80.
    connect(m_rightTextView->verticalScrollBar(), &QScrollBar::valueChanged, m_leftTextView->verticalScrollBar(),
            &QScrollBar::setValue);

    auto* buttons = new QDialogButtonBox(window);
    m_compareButton = buttons->addButton(tr("Compare"), QDialogButtonBox::ActionRole);
    m_compareButton->setObjectName(QStringLiteral("compareButton"));
    m_compareButton->setAutoDefault(false);
    connect(m_compareButton, &QPushButton::clicked, this, &MivFilesCompareWindowController::compareButtonAction);
    // Close has the reject role and so arrives as rejected; Compare has the action role, which
    // leaves the dialog open.
    buttons->addButton(QDialogButtonBox::Close);
    connect(buttons, &QDialogButtonBox::rejected, this, &MivFilesCompareWindowController::cancelAction);
    grid->addWidget(buttons, 2, 0, 1, 2);
}

void MivFilesCompareWindowController::didBuildControls()
{
    MivModalWindowController::didBuildControls();
    m_compareButton->setEnabled(false);
    // The window's key monitor, for as long as the dialog is open.
    if (!m_monitoring) {
        // A filter on the application sees the events of every window, which is why eventFilter
        // tests the window first. m_monitoring pairs this with one removal, in closeData or the
        // destructor.
        qApp->installEventFilter(this);
        m_monitoring = true;
    }
    updateView();
}

void MivFilesCompareWindowController::closeData()
{
    // Ends a comparison without emitting compareFinished; this also covers a close that did not
    // pass through abortModal on the GUI thread.
    cancelComparison();
    if (m_monitoring) {
        qApp->removeEventFilter(this);
        m_monitoring = false;
    }
    MivModalWindowController::closeData();
}

// Qt sends a key first as ShortcutOverride and then as KeyPress. For Ctrl+Q, accepting the first
// keeps the menu's shortcut from firing, and the second, which follows because of that, closes the
// window. Both types carry a QKeyEvent, so the cast is valid once the type has been tested.
bool MivFilesCompareWindowController::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (m_monitoring && (type == QEvent::ShortcutOverride || type == QEvent::KeyPress) && isWindowLoaded()) {
        auto* widget = qobject_cast<QWidget*>(watched);
        // A dialog opened over this one is a window of its own, so Escape in the file chooser does
        // not close the comparison.
        if (widget && widget->window() == window() && isClosingKey(static_cast<QKeyEvent*>(event))) {
            // Taken from every menu shortcut; the press closes this window.
            event->accept();
            if (type == QEvent::KeyPress)
                abortModal();
            return true;
        }
    }
    return MivModalWindowController::eventFilter(watched, event);
}

void MivFilesCompareWindowController::updateView()
{
    if (!isWindowLoaded())
        return;
    // Emptied views take no more of a comparison being written into them.
    const bool filling = m_fill != nullptr;
    // The fill must end before the views are emptied below, or the next slice would go on with
    // their documents. The worker has already delivered its result by then, so dropping the cancel
    // flag stops nothing that is still needed.
    if (filling) {
        endFilling();
        m_comparing = false;
        m_cancel.reset();
    }
    m_compareButton->setEnabled(m_leftURL.isValid() && m_rightURL.isValid() && !m_comparing);
    m_leftFileData->setText(m_leftURL.isValid() ? plat::Path::fromFileUrl(m_leftURL) : QString());
    m_rightFileData->setText(m_rightURL.isValid() ? plat::Path::fromFileUrl(m_rightURL) : QString());
    m_leftTextView->setPlainText(QString());
    m_rightTextView->setPlainText(QString());
    if (filling)
        Q_EMIT compareFinished(false);
}

void MivFilesCompareWindowController::leftSelectAction() { selectFile(true); }
void MivFilesCompareWindowController::rightSelectAction() { selectFile(false); }

void MivFilesCompareWindowController::selectFile(bool left)
{
    // The chooser is opened without blocking, and the choice arrives later through fileSelected.
    // Dismissing it emits no such signal, so the URL stays as it was.
    const QUrl current = left ? m_leftURL : m_rightURL;
    auto* dialog = new QFileDialog(window(), tr("Choose a file to compare"),
                                   isFileUrl(current) ? plat::Path::fromFileUrl(current) : QString());
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<MivFilesCompareWindowController> self(this);
    connect(dialog, &QFileDialog::fileSelected, this, [self, left](const QString& path) {
        if (!self || path.isEmpty())
            return;
        if (left)
            self->setLeftURL(plat::Path::toFileQUrl(path));
        else
            self->setRightURL(plat::Path::toFileQUrl(path));
    });
    dialog->open();
}

std::optional<QString> MivFilesCompareWindowController::dataFromFileURL(const QUrl& url)
{
    const QString path = plat::Path::fromFileUrl(url);
    QByteArray bytes;
    plat::Error error;
    if (path.isEmpty() || !MivFileContentController::readFileData(path, &bytes, &error)) {
        MIV_LOG_INFO(QStringLiteral("Compare: %1 cannot be read: %2").arg(url.toString(), error.description()));
        return std::nullopt;
    }
    // An empty file is a valid side. This returns a null QString inside an optional that has a
    // value, so it must come before the isNull test below, where a null string means that decoding
    // failed.
    if (bytes.isEmpty())
        return QString();
    // The encoding stored with the file goes first; detection runs when there is none or it is
    // undetermined. If detection cannot settle it either, the side counts as unreadable rather
    // than being shown in a guessed encoding.
    quint64 encoding = MivUtils::textEncodingAttributeOfURL(url);
    if (encoding == 0 || encoding == plat::TextEncoding::kUndetermined)
        encoding = plat::TextEncoding::detectEncoding(bytes);
    if (encoding == plat::TextEncoding::kUndetermined)
        return std::nullopt;
    QString text = plat::TextEncoding::decode(bytes, encoding);
    if (text.isNull())
        return std::nullopt;
    return text;
}

// Reads the application palette and the settings, so compareButtonAction calls it on the GUI
// thread and gives the worker a copy.
MivFilesCompareWindowController::Styles MivFilesCompareWindowController::currentStyles()
{
    Styles styles;
    const auto context = MivContext::context();
    const QString family = context ? context->editorFontName() : MivContext::defaultFixedFontFamily();
    bool ok = false;
    // Without a context ok stays false and the size falls back to 11 points, as it does for a text
    // such as "abc" or "0"; "13.5" gives 13.5.
    const double size = context ? context->editorFontSize().toDouble(&ok) : 0;
    styles.font = QFont(family);
    styles.font.setStyleHint(QFont::Monospace);
    styles.font.setPointSizeF(ok && size > 0 ? size : 11);
    const QPalette palette = QApplication::palette();
    styles.text = palette.color(QPalette::Text);
    if (plat::Color::isDarkPalette(palette)) {
        styles.oneSideForeground = QColor(0xFF, 0xB4, 0xA8);
        styles.oneSideBackground = QColor(0x4A, 0x24, 0x24);
    } else {
        styles.oneSideForeground = QColor(0x9C, 0x10, 0x10);
        styles.oneSideBackground = QColor(0xFF, 0xE2, 0xDC);
    }
    return styles;
}

MivCompareDocumentWriter::Formats MivFilesCompareWindowController::formatsFor(const Styles& styles)
{
    MivCompareDocumentWriter::Formats formats;
    formats.equal.setForeground(styles.text);
    formats.oneSide.setForeground(styles.oneSideForeground);
    formats.oneSide.setBackground(styles.oneSideBackground);
    formats.filler.setForeground(styles.text);
    formats.filler.setBackground(styles.oneSideBackground);
    // The marks are format properties, so they are part of the document and need no separate list.
    // A filler line carries its mark in both the character and the block format.
    formats.filler.setProperty(MivCompareLineNumberView::kExtraLineProperty, true);
    formats.fillerBlock.setProperty(MivCompareLineNumberView::kExtraLineProperty, true);
    formats.fillerBlock.setBackground(styles.oneSideBackground);
    formats.pieceBlock.setProperty(MivCompareLineNumberView::kPieceProperty, true);
    return formats;
}

std::pair<MivCompareRows::Side, MivCompareRows::Side> MivFilesCompareWindowController::rowsFor(
    const MivCompareAlignment::Side& left, const MivCompareAlignment::Side& right)
{
    return MivCompareRows::build(left, right, MivFileContentController::kLongestViewLine,
                                 MivFileContentController::kViewLinePiece);
}

// Takes the side and its rows by value: documentFor passes copies and keeps the caller's data,
// while stagedDocumentFor moves them in to spare a second copy of a long text.
std::unique_ptr<MivCompareDocumentWriter> MivFilesCompareWindowController::writerFor(MivCompareAlignment::Side side,
                                                                                     MivCompareRows::Side rows,
                                                                                     const Styles& styles)
{
    return std::make_unique<MivCompareDocumentWriter>(std::move(side), formatsFor(styles), std::move(rows));
}

std::unique_ptr<QTextDocument> MivFilesCompareWindowController::bareDocument(const Styles& styles)
{
    auto document = std::make_unique<QTextDocument>();
    // With undo on, the document would record every insertion, both while it is written on the
    // worker and while the slices restore it.
    document->setUndoRedoEnabled(false);
    document->setDefaultFont(styles.font);
    return document;
}

// QPlainTextEdit refuses a document with another kind of layout, so this must run before
// setDocument. The layout is a child of the document and goes with it to another thread.
void MivFilesCompareWindowController::addLayout(QTextDocument* document)
{
    document->setDocumentLayout(new QPlainTextDocumentLayout(document));
}

// Uses the same writer and formats as stagedDocumentFor but leaves out the staging and the thread
// change, so the document comes back whole and stays on the caller's thread.
std::unique_ptr<QTextDocument> MivFilesCompareWindowController::documentFor(const MivCompareAlignment::Side& side,
                                                                            const MivCompareRows::Side& rows,
                                                                            const Styles& styles)
{
    std::unique_ptr<QTextDocument> document = bareDocument(styles);
    writerFor(side, rows, styles)->writeAll(document.get());
    addLayout(document.get());
    return document;
}

// Stops a comparison at whichever stage it is: the flag reaches the worker, and endFilling stops
// the slices. It emits nothing and leaves the Compare button alone, and it may be called when
// nothing runs.
void MivFilesCompareWindowController::cancelComparison()
{
    if (m_cancel)
        m_cancel->store(true);
    m_cancel.reset();
    endFilling();
    if (m_comparing) {
        m_comparing = false;
        // The flag alone is too late for a result already posted. If comparison 5 is cancelled,
        // the number becomes 6 and showResult drops the result marked 5.
        ++m_generation;
    }
}

void MivFilesCompareWindowController::abortModal()
{
    // The close itself runs later on the GUI thread, and a result that
    // arrives first would start filling the views; the comparison's state
    // belongs to the GUI thread, so from elsewhere closeData ends it.
    if (plat::MainDispatcher::onMainThread()) {
        cancelComparison();
        finishComparison();
    }
    MivModalWindowController::abortModal();
}

void MivFilesCompareWindowController::compareButtonAction()
{
    if (!m_leftURL.isValid() || !m_rightURL.isValid() || m_comparing)
        return;
    m_comparing = true;
    if (m_compareButton)
        m_compareButton->setEnabled(false);
    // A new flag for each comparison: a cancelled worker may still be running, and clearing a
    // shared flag would set it going again.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    m_cancel = cancel;
    const quint64 generation = ++m_generation;
    const QUrl leftURL = m_leftURL;
    const QUrl rightURL = m_rightURL;
    const Styles styles = currentStyles();
    QPointer<MivFilesCompareWindowController> self(this);
    MivExec::addOperationWithBlock(
        [self, cancel, generation, leftURL, rightURL, styles] {
            auto result = std::make_shared<Result>();
            result->generation = generation;
            // The hand-off comes back whatever happens here: without it
            // the window would stay comparing, its Compare button off.
            try {
                const std::optional<QString> left = dataFromFileURL(leftURL);
                const std::optional<QString> right = left ? dataFromFileURL(rightURL) : std::nullopt;
                if (left && right && !cancel->load()) {
                    if (workerHook)
                        workerHook();
                    MivTextDiff differ;
                    differ.setCancelled([cancel] { return cancel->load(); });
                    MivTextDiff::Diffs diffs = differ.diff(*left, *right);
                    // Taken from the raw diff, before cleanupSemantic may change the list: the
                    // files are the same when one single Equal piece covers everything.
                    result->same = diffs.size() == 1 && diffs.front().operation == MivTextDiff::Operation::Equal;
                    MivTextDiff::cleanupSemantic(diffs);
                    auto [leftSide, rightSide] = MivCompareAlignment::build(diffs);
                    // The rows need both sides at once and must be built before the sides are
                    // moved into the documents below.
                    auto [leftRows, rightRows] = rowsFor(leftSide, rightSide);
                    if (!cancel->load()) {
                        std::tie(result->left, result->leftStarts) =
                            stagedDocumentFor(std::move(leftSide), std::move(leftRows), styles);
                        std::tie(result->right, result->rightStarts) =
                            stagedDocumentFor(std::move(rightSide), std::move(rightRows), styles);
                    }
                    result->decoded = true;
                }
            } catch (const std::exception& error) {
                MIV_LOG_ERROR(
                    QStringLiteral("Compare: the comparison failed: %1").arg(QString::fromLocal8Bit(error.what())));
                result->decoded = false;
            } catch (...) {
                MIV_LOG_ERROR(QStringLiteral("Compare: the comparison failed"));
                result->decoded = false;
            }
            // Read as late as possible. A cancel that comes after this is caught by the generation
            // test in showResult.
            result->cancelled = cancel->load();
            // The controller may be gone by now, so self is tested here, on the GUI thread, and is
            // not used on the worker before.
            MivExec::runOnMainThreadAsync([self, result] {
                if (self)
                    self->showResult(result);
            });
        },
        MivExec::sharedOperationQueue());
}

std::pair<std::unique_ptr<QTextDocument>, std::vector<qsizetype>> MivFilesCompareWindowController::stagedDocumentFor(
    MivCompareAlignment::Side side, MivCompareRows::Side rows, const Styles& styles)
{
    const auto writer = writerFor(std::move(side), std::move(rows), styles);
    // Written and staged without a layout, which would follow each edit
    // (laying out a block each time, and walking all of them whenever the
    // widest shrinks); the staged document is a single empty block.
    std::unique_ptr<QTextDocument> document = bareDocument(styles);
    writer->writeAll(document.get());
    MivStagedDocument::stage(document.get());
    addLayout(document.get());
    // A view takes it on the GUI thread, as its child.
    document->moveToThread(QCoreApplication::instance()->thread());
    // An object can be moved to another thread only from the one it lives in, so the move is the
    // worker's last step with the document. The line starts come from the writer, because the
    // staged document no longer has the lines to count.
    return {std::move(document), writer->rulerLineStarts()};
}

void MivFilesCompareWindowController::startFilling(MivTextView* view, std::unique_ptr<QTextDocument> staged,
                                                   std::vector<qsizetype> lineStarts)
{
    // The view deletes a document of its own as it lets go; one of ours
    // (an earlier comparison's) goes here. The new one has a single line:
    // the view walks all of a document's blocks as it takes it.
    QTextDocument* previous = view->document();
    // Must be found out before setDocument, which may delete the previous document and leave the
    // pointer invalid.
    const bool ours = previous && previous->parent() == view;
    QTextDocument* document = staged.release();
    document->setParent(view);
    view->setDocument(document);
    if (ours)
        previous->deleteLater();
    // The ruler gets the numbers of the whole text now, at their final
    // width: a wider ruler narrows the view, which then walks every block
    // again. It scans no slice.
    if (auto* ruler = qobject_cast<TallyLineNumberView*>(view->verticalRulerView())) {
        ruler->setClientView(view);
        // The ruler already has the numbers of the finished text, so it must ignore the edits of
        // the fill until endFilling turns this on again.
        ruler->setFollowsEdits(false);
        ruler->setLineIndices(std::move(lineStarts));
    }
}

// Can be called at any time, also with no fill under way or before the window is built, when the
// views are still null.
void MivFilesCompareWindowController::endFilling()
{
    m_nextSlice.stop();
    m_fill.reset();
    for (MivTextView* view : {m_leftTextView.data(), m_rightTextView.data()}) {
        if (!view)
            continue;
        if (auto* ruler = qobject_cast<TallyLineNumberView*>(view->verticalRulerView()))
            ruler->setFollowsEdits(true);
    }
}

void MivFilesCompareWindowController::showResult(const std::shared_ptr<Result>& result)
{
    // A stale result returns without a signal, since whoever cancelled the comparison has already
    // settled its state.
    if (result->generation != m_generation || !m_comparing)
        return;
    // A side that cannot be read or decoded: nothing is shown.
    if (!result->decoded || result->cancelled || !result->left || !result->right || !isWindowLoaded()) {
        finishComparison();
        Q_EMIT compareFinished(false);
        return;
    }
    // Equal files are still shown in the views; the message comes in addition.
    if (result->same) {
        MivAlert* alert = MivAlertUtils::okAlertWithMessageText(tr("The two files have the same content"), QString());
        alert->setAlertStyle(MivAlert::Style::Warning);
        alert->beginSheetModalForWindow(window(), [alert](int) { alert->deleteLater(); });
    }
    startFilling(m_leftTextView, std::move(result->left), std::move(result->leftStarts));
    startFilling(m_rightTextView, std::move(result->right), std::move(result->rightStarts));
    // The documents now belong to the views. m_fill stays for its generation and as the sign that
    // a fill is under way, which updateView tests.
    m_fill = result;
    // The first slice on a turn of its own: the views have just taken new
    // documents and the ruler its width.
    m_nextSlice.start();
}

void MivFilesCompareWindowController::setWorkerHook(std::function<void()> hook) { workerHook = std::move(hook); }

void MivFilesCompareWindowController::setFillSliceMilliseconds(int milliseconds)
{
    fillSliceMilliseconds = milliseconds < 0 ? kFillSliceMilliseconds : milliseconds;
}

// Whether the end of the text is on screen has to be found before the restore, which changes the
// last block. With 40 blocks in a view 60 rows high the end shows and a repaint follows; with 500
// blocks and the view at the top it does not.
bool MivFilesCompareWindowController::writeSlice(MivTextView* view, const QDeadlineTimer& deadline)
{
    QTextDocument* document = view->document();
    // A finished side is no longer staged, so the left one passes here at once on each turn in
    // which the right is still being filled.
    if (!MivStagedDocument::isStaged(document))
        return true;
    QAbstractTextDocumentLayout* layout = document->documentLayout();
    // The fill appends: once the written text runs past the bottom of the
    // view, a slice changes nothing the view shows. The layout asks for a
    // repaint of the whole view (and so of its ruler) after every edit,
    // which cost more than the slice; here it asks only while the end of
    // the text is on screen.
    const bool endShown =
        view->cursorForPosition(QPoint(0, view->viewport()->height())).block() == document->lastBlock();
    bool complete = false;
    {
        // Silences all signals of the layout, not just the repaint, so the size change has to be
        // sent by hand below, after this scope has ended.
        const QSignalBlocker quiet(layout);
        complete = MivStagedDocument::restoreSome(document, deadline);
    }
    // The scroll bars follow the text's length as the layout would have
    // had them follow it.
    Q_EMIT layout->documentSizeChanged(layout->documentSize());
    if (endShown)
        Q_EMIT layout->update();
    return complete;
}

void MivFilesCompareWindowController::fillSlice()
{
    // A copy of its own keeps the result alive while endFilling clears m_fill.
    const std::shared_ptr<Result> fill = m_fill;
    if (!fill || fill->generation != m_generation || !m_comparing || !isWindowLoaded()) {
        endFilling();
        return;
    }
    // Both sides share one deadline, and && does not reach the right side until the left is whole.
    // With 3 ms a turn the left takes full turns first, and the right starts with what is left of
    // the turn in which the left ends.
    const QDeadlineTimer deadline(fillSliceMilliseconds);
    const bool done = writeSlice(m_leftTextView, deadline) && writeSlice(m_rightTextView, deadline);
    if (!done) {
        m_nextSlice.start();
        return;
    }
    endFilling();
    for (MivTextView* view : {m_leftTextView.data(), m_rightTextView.data()}) {
        // The user may have scrolled or moved the cursor during the fill; a finished comparison
        // starts at the top left.
        view->moveCursor(QTextCursor::Start);
        view->verticalScrollBar()->setValue(0);
        view->horizontalScrollBar()->setValue(0);
    }
    finishComparison();
    MIV_LOG_DEBUG(QStringLiteral("Compare done"));
    // Emitted last, when isComparing is false and the button is on again, so a slot may start the
    // next comparison.
    Q_EMIT compareFinished(true);
}

// The common end of a comparison, shown or not. It leaves m_generation alone, because a new number
// is needed only when a result may still be on its way, and cancelComparison sees to that.
void MivFilesCompareWindowController::finishComparison()
{
    m_comparing = false;
    m_cancel.reset();
    if (m_compareButton)
        m_compareButton->setEnabled(m_leftURL.isValid() && m_rightURL.isValid());
}
