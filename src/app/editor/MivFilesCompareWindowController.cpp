#include "app/editor/MivFilesCompareWindowController.h"

#include "FileData/MivExec.h"
#include "FileData/MivUtils.h"
#include "app/alerts/MivAlert.h"
#include "app/alerts/MivAlertUtils.h"
#include "app/editor/MivCompareLineNumberView.h"
#include "app/editor/MivFileContentController.h"
#include "app/editor/MivLineStarts.h"
#include "app/editor/MivTextDiff.h"
#include "app/editor/MivTextView.h"
#include "app/settings/MivContext.h"
#include "platform/Color.h"
#include "platform/Log.h"
#include "platform/Path.h"
#include "platform/TextEncoding.h"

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
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>

namespace {

bool isFileUrl(const QUrl& url) { return url.isValid() && url.scheme() == QLatin1String("file"); }

// The keys that close this window only: Ctrl+Q, Ctrl+W, Escape.
bool isClosingKey(const QKeyEvent* key)
{
    const Qt::KeyboardModifiers modifiers =
        key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier);
    if (key->key() == Qt::Key_Escape)
        return modifiers == Qt::NoModifier;
    return modifiers == Qt::ControlModifier && (key->key() == Qt::Key_Q || key->key() == Qt::Key_W);
}

} // namespace

// A document made on the worker for the GUI thread: deleted there (later)
// unless a view took it.
struct OwnedDocument
{
    OwnedDocument() = default;
    OwnedDocument(const OwnedDocument&) = delete;
    OwnedDocument& operator=(const OwnedDocument&) = delete;
    ~OwnedDocument()
    {
        if (document)
            document->deleteLater();
    }
    QTextDocument* take() { return std::exchange(document, nullptr); }
    QTextDocument* document = nullptr;
};

struct MivFilesCompareWindowController::Result
{
    quint64 generation = 0;
    bool decoded = false;
    bool same = false;
    bool cancelled = false;
    OwnedDocument left;
    OwnedDocument right;
    std::vector<qsizetype> leftLines;
    std::vector<qsizetype> rightLines;
};

MivFilesCompareWindowController::MivFilesCompareWindowController(QObject* parent)
    : MivModalWindowController(parent)
{
}

MivFilesCompareWindowController::~MivFilesCompareWindowController()
{
    cancelComparison();
    if (m_monitoring)
        qApp->removeEventFilter(this);
}

MivTextView* MivFilesCompareWindowController::leftTextView() const { return m_leftTextView; }
MivTextView* MivFilesCompareWindowController::rightTextView() const { return m_rightTextView; }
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
    const auto side = [this, window, grid](int column, bool left) {
        auto* row = new QHBoxLayout();
        auto* field = new QLineEdit(window);
        field->setReadOnly(true);
        field->setObjectName(left ? QStringLiteral("leftFileData") : QStringLiteral("rightFileData"));
        row->addWidget(field, 1);
        auto* choose = new QPushButton(tr("Choose…"), window);
        choose->setAutoDefault(false);
        choose->setObjectName(left ? QStringLiteral("leftSelect") : QStringLiteral("rightSelect"));
        connect(choose, &QPushButton::clicked, this, [this, left] { selectFile(left); });
        row->addWidget(choose);
        grid->addLayout(row, 0, column);
        auto* view = new MivTextView(window);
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
    connect(m_rightTextView->verticalScrollBar(), &QScrollBar::valueChanged, m_leftTextView->verticalScrollBar(),
            &QScrollBar::setValue);

    auto* buttons = new QDialogButtonBox(window);
    m_compareButton = buttons->addButton(tr("Compare"), QDialogButtonBox::ActionRole);
    m_compareButton->setObjectName(QStringLiteral("compareButton"));
    m_compareButton->setAutoDefault(false);
    connect(m_compareButton, &QPushButton::clicked, this, &MivFilesCompareWindowController::compareButtonAction);
    buttons->addButton(QDialogButtonBox::Close);
    connect(buttons, &QDialogButtonBox::rejected, this, &MivFilesCompareWindowController::cancelAction);
    grid->addWidget(buttons, 2, 0, 1, 2);
}

void MivFilesCompareWindowController::awakeFromNib()
{
    MivModalWindowController::awakeFromNib();
    m_compareButton->setEnabled(false);
    // The window's key monitor, for as long as the dialog is open.
    if (!m_monitoring) {
        qApp->installEventFilter(this);
        m_monitoring = true;
    }
    updateView();
}

void MivFilesCompareWindowController::closeData()
{
    cancelComparison();
    if (m_monitoring) {
        qApp->removeEventFilter(this);
        m_monitoring = false;
    }
    MivModalWindowController::closeData();
}

bool MivFilesCompareWindowController::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (m_monitoring && (type == QEvent::ShortcutOverride || type == QEvent::KeyPress) && isWindowLoaded()) {
        auto* widget = qobject_cast<QWidget*>(watched);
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
    m_compareButton->setEnabled(m_leftURL.isValid() && m_rightURL.isValid() && !m_comparing);
    m_leftFileData->setText(m_leftURL.isValid() ? plat::Path::fromFileUrl(m_leftURL) : QString());
    m_rightFileData->setText(m_rightURL.isValid() ? plat::Path::fromFileUrl(m_rightURL) : QString());
    m_leftTextView->setPlainText(QString());
    m_rightTextView->setPlainText(QString());
}

void MivFilesCompareWindowController::leftSelectAction() { selectFile(true); }
void MivFilesCompareWindowController::rightSelectAction() { selectFile(false); }

void MivFilesCompareWindowController::selectFile(bool left)
{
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
    if (bytes.isEmpty())
        return QString();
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

MivFilesCompareWindowController::Styles MivFilesCompareWindowController::currentStyles()
{
    Styles styles;
    const auto context = MivContext::context();
    const QString family = context ? context->editorFontName() : MivContext::defaultFixedFontFamily();
    bool ok = false;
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

std::unique_ptr<QTextDocument> MivFilesCompareWindowController::documentFor(const MivCompareAlignment::Side& side,
                                                                            const Styles& styles)
{
    auto document = std::make_unique<QTextDocument>();
    document->setUndoRedoEnabled(false);
    document->setDefaultFont(styles.font);
    QTextCharFormat equal;
    equal.setForeground(styles.text);
    QTextCharFormat oneSide;
    oneSide.setForeground(styles.oneSideForeground);
    oneSide.setBackground(styles.oneSideBackground);
    QTextCharFormat filler;
    filler.setForeground(styles.text);
    filler.setBackground(styles.oneSideBackground);
    filler.setProperty(MivCompareLineNumberView::kExtraLineProperty, true);

    QTextCursor cursor(document.get());
    cursor.beginEditBlock();
    // Laying out a line shapes all of it on the GUI thread: a line past
    // kShownLineLimit is shown cut, with a note (the comparison took all of
    // it). Line feeds are never dropped, so the rulers count as before.
    QTextCharFormat note = equal;
    note.setFontItalic(true);
    const QString cutNote = tr(" … (the rest of this long line is not shown)");
    qsizetype lineLength = 0;
    const auto put = [&](QStringView text, const QTextCharFormat& format) {
        const qsizetype lastFeed = text.lastIndexOf(QLatin1Char('\n'));
        bool fits = true;
        qsizetype length = lineLength;
        for (qsizetype i = 0; i < text.size() && fits; ++i) {
            length = text[i] == QLatin1Char('\n') ? 0 : length + 1;
            fits = length <= kShownLineLimit;
        }
        if (fits) {
            cursor.insertText(text.toString(), format);
            lineLength = lastFeed < 0 ? lineLength + text.size() : text.size() - lastFeed - 1;
            return;
        }
        qsizetype at = 0;
        while (at < text.size()) {
            const qsizetype feed = text.indexOf(QLatin1Char('\n'), at);
            const qsizetype end = feed < 0 ? text.size() : feed;
            const qsizetype room = std::max<qsizetype>(kShownLineLimit - lineLength, 0);
            const qsizetype take = std::min(end - at, room);
            if (take > 0)
                cursor.insertText(text.mid(at, take).toString(), format);
            if (lineLength <= kShownLineLimit && lineLength + (end - at) > kShownLineLimit)
                cursor.insertText(cutNote, note);
            lineLength += end - at;
            if (feed < 0)
                break;
            cursor.insertText(QStringLiteral("\n"), format);
            lineLength = 0;
            at = feed + 1;
        }
    };
    // The blocks of each run of filler lines, by their number.
    std::vector<std::pair<int, qsizetype>> fillerBlocks;
    const QStringView text(side.text);
    qsizetype at = 0;
    for (const MivCompareAlignment::Span& span : side.spans) {
        if (span.start > at)
            put(text.mid(at, span.start - at), equal);
        if (span.style == MivCompareAlignment::Style::Filler) {
            fillerBlocks.emplace_back(cursor.blockNumber(), span.length);
            put(text.mid(span.start, span.length), filler);
        } else {
            put(text.mid(span.start, span.length), oneSide);
        }
        at = span.start + span.length;
    }
    if (at < side.text.size())
        put(text.mid(at), equal);
    cursor.endEditBlock();

    // A filler line is an empty block: the block carries the mark and the
    // colour across the pane.
    QTextBlockFormat fillerBlock;
    fillerBlock.setProperty(MivCompareLineNumberView::kExtraLineProperty, true);
    fillerBlock.setBackground(styles.oneSideBackground);
    for (const auto& [first, count] : fillerBlocks) {
        QTextBlock block = document->findBlockByNumber(first);
        for (qsizetype i = 0; i < count && block.isValid(); ++i, block = block.next())
            QTextCursor(block).mergeBlockFormat(fillerBlock);
    }
    // A view that takes a document lays out its blocks anew, and makes each
    // block's line layout as it goes: for a hundred thousand lines that
    // alone held the GUI thread for tens of milliseconds. Made here, on the
    // worker, the view only clears them.
    document->setDocumentLayout(new QPlainTextDocumentLayout(document.get()));
    for (QTextBlock block = document->firstBlock(); block.isValid(); block = block.next())
        block.layout();
    return document;
}

void MivFilesCompareWindowController::cancelComparison()
{
    if (m_cancel)
        m_cancel->store(true);
    m_cancel.reset();
    if (m_comparing) {
        m_comparing = false;
        ++m_generation;
    }
}

void MivFilesCompareWindowController::compareButtonAction()
{
    if (!m_leftURL.isValid() || !m_rightURL.isValid() || m_comparing)
        return;
    m_comparing = true;
    if (m_compareButton)
        m_compareButton->setEnabled(false);
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    m_cancel = cancel;
    const quint64 generation = ++m_generation;
    const QUrl leftURL = m_leftURL;
    const QUrl rightURL = m_rightURL;
    const Styles styles = currentStyles();
    QThread* guiThread = thread();
    QPointer<MivFilesCompareWindowController> self(this);
    MivExec::addOperationWithBlock(
        [self, cancel, generation, leftURL, rightURL, styles, guiThread] {
            auto result = std::make_shared<Result>();
            result->generation = generation;
            const std::optional<QString> left = dataFromFileURL(leftURL);
            const std::optional<QString> right = left ? dataFromFileURL(rightURL) : std::nullopt;
            if (left && right && !cancel->load()) {
                result->decoded = true;
                MivTextDiff differ;
                differ.setCancelled([cancel] { return cancel->load(); });
                MivTextDiff::Diffs diffs = differ.diff(*left, *right);
                result->same = diffs.size() == 1 && diffs.front().operation == MivTextDiff::Operation::Equal;
                MivTextDiff::cleanupSemantic(diffs);
                const auto [leftSide, rightSide] = MivCompareAlignment::build(diffs);
                if (!cancel->load()) {
                    std::unique_ptr<QTextDocument> left = documentFor(leftSide, styles);
                    std::unique_ptr<QTextDocument> right = documentFor(rightSide, styles);
                    result->leftLines = rulerLineIndices(*left);
                    result->rightLines = rulerLineIndices(*right);
                    left->moveToThread(guiThread);
                    right->moveToThread(guiThread);
                    result->left.document = left.release();
                    result->right.document = right.release();
                }
            }
            result->cancelled = cancel->load();
            MivExec::runOnMainThreadAsync([self, result] {
                if (self)
                    self->showResult(result);
            });
        },
        MivExec::sharedOperationQueue());
}

std::vector<qsizetype> MivFilesCompareWindowController::rulerLineIndices(const QTextDocument& document)
{
    // What the compare ruler's scan gives: each block that is no filler,
    // and the lines that end inside a block (U+2028, NEL).
    std::vector<qsizetype> starts;
    starts.reserve(size_t(document.blockCount()));
    for (QTextBlock block = document.firstBlock(); block.isValid(); block = block.next()) {
        if (block.blockFormat().boolProperty(MivCompareLineNumberView::kExtraLineProperty))
            continue;
        starts.push_back(block.position());
        MivLineStarts::appendStartsAfterLineEnds(block.text(), block.position(), starts);
    }
    return starts;
}

void MivFilesCompareWindowController::setDocument(MivTextView* view, QTextDocument* document,
                                                  std::vector<qsizetype> lines)
{
    // The view deletes a document of its own as it lets go; one of ours
    // (an earlier comparison's) goes here.
    QTextDocument* previous = view->document();
    const bool ours = previous && previous->parent() == view;
    if (!qobject_cast<QPlainTextDocumentLayout*>(document->documentLayout()))
        document->setDocumentLayout(new QPlainTextDocumentLayout(document));
    document->setParent(view);
    view->setDocument(document);
    if (ours)
        previous->deleteLater();
    if (auto* ruler = qobject_cast<TallyLineNumberView*>(view->verticalRulerView())) {
        ruler->setClientView(view);
        ruler->setLineIndices(std::move(lines));
    }
    view->moveCursor(QTextCursor::Start);
    view->verticalScrollBar()->setValue(0);
    view->horizontalScrollBar()->setValue(0);
}

void MivFilesCompareWindowController::showResult(const std::shared_ptr<Result>& result)
{
    if (result->generation != m_generation || !m_comparing)
        return;
    m_comparing = false;
    m_cancel.reset();
    if (m_compareButton)
        m_compareButton->setEnabled(m_leftURL.isValid() && m_rightURL.isValid());
    // A side that cannot be read or decoded: nothing is shown.
    if (!result->decoded || result->cancelled || !result->left.document || !result->right.document
        || !isWindowLoaded()) {
        Q_EMIT compareFinished(false);
        return;
    }
    if (result->same) {
        MivAlert* alert = MivAlertUtils::okAlertWithMessageText(tr("The two files have the same content"), QString());
        alert->setAlertStyle(MivAlert::Style::Warning);
        alert->beginSheetModalForWindow(window(), [alert](int) { alert->deleteLater(); });
    }
    // The views own the documents from here on. Each view lays out its
    // document's blocks as it takes it: one per turn of the GUI thread.
    setDocument(m_leftTextView, result->left.take(), std::move(result->leftLines));
    QPointer<MivFilesCompareWindowController> self(this);
    MivExec::runAsyncOnMainThread([self, result] {
        if (!self || result->generation != self->m_generation || !self->isWindowLoaded())
            return;
        setDocument(self->m_rightTextView, result->right.take(), std::move(result->rightLines));
        MIV_LOG_DEBUG(QStringLiteral("Compare done"));
        Q_EMIT self->compareFinished(true);
    });
}
