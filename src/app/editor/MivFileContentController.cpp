#include "app/editor/MivFileContentController.h"

#include "FileData/MivErrorPresenter.h"
#include "FileData/MivFileUtils.h"
#include "FileData/MivImageUtils.h"
#include "FileData/MivUtils.h"
#include "app/alerts/MivAlert.h"
#include "app/alerts/MivAlertUtils.h"
#include "app/controls/MivSegmentedButtons.h"
#include "app/editor/MarkerLineNumberView.h"
#include "app/editor/MivEncodingComboCell.h"
#include "app/editor/MivEncodingWindowController.h"
#include "app/editor/MivFileContentWindow.h"
#include "app/editor/MivPagedTextView.h"
#include "app/editor/syntax/MivSyntaxColorController.h"
#include "app/settings/MivContext.h"
#include "app/shell/MivApplication.h"
#include "app/views/MivIconRenderer.h"
#include "app/views/MivWindowPlacement.h"
#include "platform/EntryMetadata.h"
#include "platform/KeyCodeAdapter.h"
#include "platform/Log.h"
#include "platform/NotificationBus.h"
#include "platform/Path.h"
#include "platform/PathString.h"
#include "platform/PosixError.h"
#include "platform/RegularFile.h"
#include "platform/ReplacingFile.h"
#include "platform/TextEncoding.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QToolButton>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

namespace {

MivFileContentController::SavePathChooser& chooserSlot()
{
    static auto* chooser = new MivFileContentController::SavePathChooser();
    return *chooser;
}

// Asks before an edited document's window closes: Save writes the text
// (the window stays when that fails or waits for an encoding), Don't Save
// drops the changes, Cancel (and Escape) goes back to the text.
class CloseGuard : public QObject
{
public:
    explicit CloseGuard(MivFileContentController* document)
        : QObject(document)
        , m_document(document)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Close || !m_document->isDocumentEdited())
            return QObject::eventFilter(watched, event);
        MivAlert* alert =
            MivAlertUtils::makeAlertWithMessage(tr("Do you want to save the changes made to the document?"),
                                                tr("Your changes will be lost if you don't save them."), tr("Save"),
                                                tr("Cancel"), tr("Don't Save"), QString());
        const int answer = alert->runModal();
        delete alert;
        if (answer == MivAlert::kThirdButtonReturn)
            return QObject::eventFilter(watched, event);
        if (answer == MivAlert::kFirstButtonReturn && m_document->saveAsking())
            return QObject::eventFilter(watched, event);
        event->ignore();
        // Back to the text, where the user was typing.
        if (MivTextView* view = m_document->textView()) {
            view->window()->activateWindow();
            view->setFocus();
        }
        return true;
    }

private:
    MivFileContentController* m_document;
};

// Keys of the document's window that come before the application's own
// shortcuts: Ctrl+Q closes this window instead of quitting the program,
// and Save and Save As are refused while their controls are off (nothing
// else may take the key then).
class DocumentKeyFilter : public QObject
{
public:
    DocumentKeyFilter(MivFileContentController* document, QMainWindow* window)
        : QObject(window)
        , m_document(document)
        , m_window(window)
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget->window() != m_window)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const auto stroke = plat::KeyCodeAdapter::fromQt(key->key(), key->modifiers());
        if (!stroke)
            return false;
        const auto strokeOf = [](const QKeySequence& sequence) {
            return sequence.isEmpty()
                       ? std::nullopt
                       : plat::KeyCodeAdapter::fromQt(sequence[0].key(), sequence[0].keyboardModifiers());
        };
        if (stroke == strokeOf(QKeySequence(Qt::CTRL | Qt::Key_Q))) {
            // Taken here, the application's Quit never sees it.
            if (event->type() == QEvent::KeyPress)
                QMetaObject::invokeMethod(m_window, &QWidget::close, Qt::QueuedConnection);
            event->accept();
            return true;
        }
        // The find keys win over the menu bar's mnemonics (Alt+F would
        // otherwise be taken by both the File menu and Find, and Qt runs
        // neither) and over the text's own keys.
        for (QAction* action : {m_document->findAction(), m_document->findNextAction()}) {
            if (!action || !action->isEnabled())
                continue;
            for (const QKeySequence& sequence : action->shortcuts()) {
                if (stroke == strokeOf(sequence)) {
                    if (event->type() == QEvent::KeyPress)
                        action->trigger();
                    event->accept();
                    return true;
                }
            }
        }
        for (QAction* action : {m_document->saveAction(), m_document->saveAsAction()}) {
            if (!action || action->isEnabled())
                continue;
            for (const QKeySequence& sequence : action->shortcuts()) {
                if (stroke == strokeOf(sequence)) {
                    event->accept();
                    return true;
                }
            }
        }
        return false;
    }

private:
    MivFileContentController* m_document;
    QMainWindow* m_window;
};

} // namespace

std::unique_ptr<MivFileContentController> MivFileContentController::create(const QUrl& url, const QString& type,
                                                                           plat::Error* error, Purpose purpose)
{
    const QString path = url.isLocalFile() ? plat::Path::fromFileUrl(url) : QString();
    if (path.isEmpty()) {
        if (error)
            *error = plat::errorFromErrno(ENOENT, plat::FileAccess::Reading, url.toString());
        return nullptr;
    }
    std::unique_ptr<MivFileContentController> document(new MivFileContentController(url, type));
    document->m_purpose = purpose;
    if (!document->startReading(error))
        return nullptr;
    return document;
}

MivFileContentController::MivFileContentController(const QUrl& url, const QString& type)
    : m_url(url)
    , m_type(type)
    , m_encodingChooser(new MivEncodingWindowController(this))
{
}

bool MivFileContentController::readFromURL(plat::Error* error)
{
    const QString path = plat::Path::fromFileUrl(m_url);
    if (path.isEmpty()) {
        if (error)
            *error = plat::errorFromErrno(ENOENT, plat::FileAccess::Reading, m_url.toString());
        return false;
    }
    if (isLoading()) {
        if (error)
            *error = MivErrorPresenter::makeFileOperationErrorWithCode(-13, tr("The document is still being read"));
        return false;
    }
    // As on opening: a large file is read and decoded on a worker while
    // the text stays read-only.
    if (!startReading(error))
        return false;
    applyEditable();
    return true;
}

MivFileContentController::~MivFileContentController()
{
    if (m_window) {
        m_window->disconnect(this);
        m_window->removeEventFilter(this);
        delete m_window.data();
    }
}

void MivFileContentController::setSavePathChooser(SavePathChooser chooser) { chooserSlot() = std::move(chooser); }

QString MivFileContentController::text() const
{
    if (!m_textView)
        return m_initialText;
    // The raw text keeps what the plain text would turn into others (a
    // no-break space into a space, a line separator into a line feed); only
    // the block separators become line feeds.
    QString raw = m_textView->document()->toRawText();
    raw.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return raw;
}

void MivFileContentController::setViewEditable(bool editable)
{
    m_editable = editable;
    applyEditable();
}

bool MivFileContentController::viewEditable() const
{
    return m_editable && m_roundTrips && !isLoading() && !hasLongLines();
}

void MivFileContentController::setSaveAsEnabled(bool enabled)
{
    m_saveAsEnabled = enabled;
    applyEditable();
}

void MivFileContentController::applyEditable()
{
    if (!m_textView || !m_saveAction)
        return;
    // The encoding is changed on the whole text only.
    m_encodingsPopup->setEnabled(!isLoading());
    m_textView->setReadOnly(!viewEditable());
    m_saveAction->setEnabled(viewEditable());
    // A viewer of a file that may not be written keeps Save As: the copy
    // is the user's own.
    m_saveAsAction->setEnabled(m_saveAsEnabled && m_roundTrips && !isLoading());
    // Escape closes either (an edited text is asked about first); a viewer
    // also closes with F10, as two-panel file managers' viewers do, while an
    // editor keeps it for the text. F3 finds the next match in both.
    QList<QKeySequence> closeKeys = QKeySequence::keyBindings(QKeySequence::Close);
    closeKeys << QKeySequence(Qt::Key_Escape);
    if (!viewEditable())
        closeKeys << QKeySequence(Qt::Key_F10);
    m_closeAction->setShortcuts(closeKeys);
    updateRevertAction();
    updateTitle();
}

void MivFileContentController::updateTitle()
{
    if (!m_window)
        return;
    QString title = plat::PathString::lastPathComponent(plat::Path::fromFileUrl(m_url));
    if (!viewEditable())
        title += tr(" [read only]");
    m_window->setWindowTitle(title + QStringLiteral("[*]"));
    m_window->setWindowModified(isDocumentEdited());
}

void MivFileContentController::makeWindowControllers()
{
    if (m_window)
        return;
    auto* window = new MivFileContentWindow();
    m_textView = window->textView();
    m_encodingsPopup = window->encodingsPopup();
    // Any change of the characters, whoever makes it (the modified flag
    // does not tell: setPlainText clears it), parts the text from the
    // bytes it was read from.
    connect(m_textView->document(), &QTextDocument::contentsChange, this, [this](int, int removed, int added) {
        if (removed != 0 || added != 0)
            m_textIsData = false;
    });
    // The view starts as plain text: the editor's font, tabs TabWidth
    // spaces apart.
    applyTextAttributes(defaultTextAttributes(false), false);
    m_tabWidthObserver =
        plat::NotificationBus::defaultBus().observe(QString::fromLatin1(kTabWidthChangedNotification), nullptr,
                                                    [this](const plat::Notification&) { applyTabWidth(); });
    makeEncodingsPopup();
    // A file with no text is written in the encoding for new files.
    if (m_initialText.isEmpty() && !m_reading && !m_paged) {
        const auto context = MivContext::context();
        m_textEncoding = m_savedEncoding = context ? context->newFileEncoding() : quint64(plat::TextEncoding::kUTF8);
    }
    if (m_paged)
        makePagedView(window);
    chooseSyntaxDefinitionForPath(plat::Path::fromFileUrl(m_url));
    setContentOfString(&m_initialText);
    m_initialText = QString();
    m_textView->document()->setModified(false);
    // A text that goes in by slices is coloured once it is complete.
    if (!m_fill)
        setView(m_textView);

    QMenu* file = window->menuBar()->addMenu(tr("&File"));
    m_saveAction = file->addAction(tr("&Save"), this, &MivFileContentController::saveFromMenu);
    m_saveAction->setShortcut(QKeySequence::Save);
    m_saveAction->setObjectName(QStringLiteral("saveDocument:"));
    m_saveAsAction = file->addAction(tr("Save &As…"), this, &MivFileContentController::saveAsFromMenu);
    // Not the platform's Save As binding: some platforms have none.
    m_saveAsAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    m_saveAsAction->setObjectName(QStringLiteral("saveDocumentAs:"));
    m_revertAction = file->addAction(tr("&Revert to Saved"), this, &MivFileContentController::revertToSaved);
    m_revertAction->setObjectName(QStringLiteral("revertDocumentToSaved:"));
    file->addSeparator();
    m_closeAction = file->addAction(tr("&Close"), window, &QWidget::close);
    m_closeAction->setObjectName(QStringLiteral("performClose:"));
    makeLineNumbersAction(window);
    makeFindActions(window);
    // The toolbar's controls are the menu's actions: a control that is off
    // is a key that is off.
    window->findControl()->segment(0)->setDefaultAction(m_findAction);
    window->findControl()->segment(1)->setDefaultAction(m_findNextAction);
    window->saveControl()->segment(0)->setDefaultAction(m_saveAction);
    window->saveControl()->segment(1)->setDefaultAction(m_saveAsAction);
    window->wordWrapControl()->segment(0)->setDefaultAction(m_wrapAction);
    window->lineNoControl()->segment(0)->setDefaultAction(m_lineNumbersAction);
    setToolbarImages();

    connect(m_textView->document(), &QTextDocument::modificationChanged, window, &QWidget::setWindowModified);
    connect(m_textView->document(), &QTextDocument::modificationChanged, this,
            &MivFileContentController::updateRevertAction);
    window->installEventFilter(new CloseGuard(this));
    new DocumentKeyFilter(this, window);
    // The window ends the document.
    connect(window, &QObject::destroyed, this, [this] {
        m_textView = nullptr;
        m_pagedView = nullptr;
        m_encodingsPopup = nullptr;
        Q_EMIT windowClosed();
    });
    m_window = window;
    if (m_paged) {
        // A text shown in rows as they come has no wrapping yet.
        m_wrapAction->setEnabled(false);
        m_pagedView->setFocus();
    }
    applyEditable();
    // The ruler measures the laid-out text: it comes on the next turn.
    QMetaObject::invokeMethod(this, &MivFileContentController::initLineNumbering, Qt::QueuedConnection);
}

void MivFileContentController::setToolbarImages()
{
    const std::pair<QAction*, const char*> images[] = {
        {m_findAction, "magnifyingglass"},       {m_findNextAction, "plus.magnifyingglass"},
        {m_saveAction, "square.and.arrow.down"}, {m_saveAsAction, "square.and.arrow.down.on.square"},
        {m_wrapAction, "text.append"},           {m_lineNumbersAction, "list.number"},
    };
    const qreal ratio = m_window ? m_window->devicePixelRatioF() : 1.0;
    for (const auto& [action, symbol] : images) {
        // Symbols are 16 points high, their width in proportion.
        const MivIconDescriptorPtr descriptor =
            MivImageUtils::templateIconNamed(QString::fromLatin1(symbol), QSizeF(0, 16), true);
        const QPixmap pixmap = MivIconRenderer::pixmapFor(descriptor, QSize(16, 16), ratio);
        if (!pixmap.isNull())
            action->setIcon(QIcon(pixmap));
    }
}

void MivFileContentController::selectionChanged()
{
    if (!m_window || !m_textView)
        return;
    if (m_pagedView) {
        m_window->lineField()->setText(QString::number(qlonglong(m_pagedView->cursorLine()) + 1));
        // A column too far into a giant line to count at once shows none.
        const qint64 column = m_pagedView->cursorColumn();
        m_window->columnField()->setText(column < 0 ? QString() : QString::number(qlonglong(column) + 1));
        return;
    }
    const int start = m_textView->textCursor().selectionStart();
    // Before the ruler exists the text's own blocks tell the place.
    QPoint place;
    if (m_lineNumberView) {
        place = m_lineNumberView->positionForCharacterIndex(start);
    } else {
        const QTextBlock block = m_textView->document()->findBlock(start);
        place = QPoint(start - block.position(), block.blockNumber());
    }
    m_window->lineField()->setText(QString::number(qlonglong(place.y()) + 1));
    m_window->columnField()->setText(QString::number(qlonglong(place.x()) + 1));
}

void MivFileContentController::showWindows()
{
    makeWindowControllers();
    MIV_LOG_INFO(QStringLiteral("[MivFileContentController] Open document for edit: %1")
                     .arg(plat::PathString::lastPathComponent(plat::Path::fromFileUrl(m_url))));
    // Over the main window, inside the screen: the window system's own
    // placement may put a large window partly below the screen's edge.
    MivWindowPlacement::place(m_window, MivApplication::mainWindow());
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

bool MivFileContentController::isDocumentEdited() const
{
    // A changed encoding rewrites the file even when the text is the same;
    // a view that cannot be saved has nothing to ask about.
    return (m_textView && m_textView->document()->isModified())
           || (viewEditable() && m_textEncoding != m_savedEncoding);
}

bool MivFileContentController::writeText(const QString& path, SaveCheck check, plat::Error* error)
{
    // A link is saved at its target and stays a link.
    const QString resolved = QFileInfo(path).canonicalFilePath();
    const QString target = resolved.isEmpty() ? path : resolved;
    const QByteArray nativeTarget = plat::Path::toNative(target);
    struct stat info
    {};
    const bool exists = ::stat(nativeTarget.constData(), &info) == 0;
    if (exists && !S_ISREG(info.st_mode)) {
        // Replacing a pipe or a device with a file would take it away.
        if (error)
            *error = MivFileUtils::notRegularFileError(target, info.st_mode & S_IFMT);
        return false;
    }
    if (check == SaveCheck::UnchangedOnDisk && exists && m_readStamp.ino != 0 && !(stampOf(info) == m_readStamp)) {
        if (error)
            *error = MivErrorPresenter::makeFileOperationErrorWithCode(
                kChangedOnDiskError, tr("The file has been changed by another application since it was opened"),
                tr("Saving would replace those changes."));
        return false;
    }

    // An unedited text in the encoding it was read in is the bytes it was
    // read from: they go back without a pass over the text.
    const bool unedited = m_dataIsFile && m_textIsData && m_textEncoding == m_savedEncoding;
    MivLineEnds writtenEnds;
    QByteArray bytes;
    if (unedited) {
        bytes = m_data;
        writtenEnds = m_lineEnds;
    } else {
        bytes = encodedText(m_lineEnds.write(text(), &writtenEnds), error);
        if (bytes.isNull())
            return false;
    }
    plat::ReplacingFile file(target);
    if (!file.open(error))
        return false;
    if (!file.write(bytes.constData(), bytes.size(), error))
        return false;
    if (exists) {
        // The old file's own attributes (label, tags, comment, charset) go
        // to the new one; the charset is written again below.
        const plat::RegularFileOpen old = plat::openRegularFile(target);
        struct stat oldInfo
        {};
        if (old && ::fstat(old.fd, &oldInfo) == 0)
            plat::EntryMetadata::copy(nativeTarget, old.fd, QByteArray(), file.fd(), oldInfo,
                                      plat::EntryMetadata::ExtendedAttributes);
        if (old)
            ::close(old.fd);
    }
    if (!file.commit(error))
        return false;
    // Only a file that holds the text in the encoding may say so: after a
    // failed write the attribute and the saved encoding stay as they were.
    if (m_textEncoding != kUndeterminedEncoding)
        MivUtils::setTextEncodingAttribute(m_textEncoding, plat::Path::toFileQUrl(target));
    m_savedEncoding = m_textEncoding;
    // The next save finds its edits against what the file holds now.
    m_lineEnds = std::move(writtenEnds);
    m_data = bytes;
    m_dataIsFile = true;
    m_textIsData = true;
    struct stat written
    {};
    if (::stat(nativeTarget.constData(), &written) == 0)
        m_readStamp = stampOf(written);
    return true;
}

bool MivFileContentController::save(plat::Error* error, SaveCheck check)
{
    if (!viewEditable()) {
        if (error)
            *error = MivErrorPresenter::makeFileOperationErrorWithCode(
                -13, isLoading() ? tr("The document is still being read and cannot be saved yet")
                                 : tr("The document is read-only and cannot be saved"));
        return false;
    }
    if (!writeText(plat::Path::fromFileUrl(m_url), check, error))
        return false;
    if (m_textView)
        m_textView->document()->setModified(false);
    Q_EMIT saved(m_url);
    return true;
}

bool MivFileContentController::saveTo(const QString& path, plat::Error* error)
{
    if (!m_saveAsEnabled || !m_roundTrips || isLoading() || path.isEmpty()) {
        if (error)
            *error = MivErrorPresenter::makeFileOperationErrorWithCode(
                -13, tr("The document cannot be saved under another name"));
        return false;
    }
    if (!writeText(path, SaveCheck::None, error))
        return false;
    m_url = plat::Path::toFileQUrl(path);
    // The new file is the user's own: it may be edited from now on.
    m_editable = true;
    if (m_textView)
        m_textView->document()->setModified(false);
    applyEditable();
    Q_EMIT saved(m_url);
    return true;
}

void MivFileContentController::saveFromMenu()
{
    if (!m_saveAction || !m_saveAction->isEnabled())
        return;
    saveAskingTo(QString());
}

void MivFileContentController::saveAsFromMenu()
{
    if (!m_saveAsAction || !m_saveAsAction->isEnabled())
        return;
    const QString suggested = plat::Path::fromFileUrl(m_url);
    const QString path = chooserSlot() ? chooserSlot()(m_window, suggested)
                                       : QFileDialog::getSaveFileName(m_window, tr("Save As"), suggested);
    if (path.isEmpty())
        return;
    saveAskingTo(path);
}

bool MivFileContentController::saveAsking() { return saveAskingTo(QString()); }

bool MivFileContentController::saveAskingTo(const QString& path)
{
    SaveCheck check = SaveCheck::UnchangedOnDisk;
    for (;;) {
        plat::Error error;
        if (path.isEmpty() ? save(&error, check) : saveTo(path, &error))
            return true;
        if (error.code() == kChangedOnDiskError && check == SaveCheck::UnchangedOnDisk) {
            const int answer = MivAlertUtils::runYesNoAlertWithMessage(
                tr("The file has been changed by another application. Do you want to save anyway?"),
                tr("Saving replaces the other application's changes."), QString());
            if (answer != 1000 && answer != 1)
                return false;
            check = SaveCheck::None;
            continue;
        }
        if (error.code() == kLossyEncodingError) {
            switch (askAboutLossySave()) {
            case kSaveInUTF8:
                adoptEncodingForSaving(plat::TextEncoding::kUTF8);
                continue;
            case kChooseEncoding:
                // The save goes on when the chooser answers.
                m_saveAwaitingEncoding = path;
                m_encodingChooser->showPanel(stringEncoding(), m_window, this, m_saveAction);
                return false;
            default:
                return false;
            }
        }
        MivErrorPresenter::presentError(error);
        return false;
    }
}

void MivFileContentController::updateRevertAction()
{
    if (m_revertAction)
        m_revertAction->setEnabled(m_hasRead && !isLoading() && isDocumentEdited());
}

void MivFileContentController::revertToSaved()
{
    if (!m_revertAction || !m_revertAction->isEnabled())
        return;
    MivAlert* alert = MivAlertUtils::makeAlertWithMessage(
        tr("Do you want to revert to the most recently saved version of the document?"),
        tr("Your current changes will be lost."), tr("Revert"), tr("Cancel"), QString());
    const int answer = alert->runModal();
    delete alert;
    if (answer != MivAlert::kFirstButtonReturn)
        return;
    plat::Error error;
    if (!readFromURL(&error))
        MivErrorPresenter::presentError(error);
    updateRevertAction();
}
