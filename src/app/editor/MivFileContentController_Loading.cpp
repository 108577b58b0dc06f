#include "app/editor/MivFileContentController.h"

#include "FileData/Formatters/MivSizeFormatter.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivExec.h"
#include "FileData/MivFileUtils.h"
#include "FileData/MivUtils.h"
#include "app/alerts/MivAlert.h"
#include "app/alerts/MivAlertUtils.h"
#include "app/editor/MivEncodingComboCell.h"
#include "app/editor/MivPagedTextView.h"
#include "app/editor/syntax/MivSyntaxColorController.h"
#include "app/settings/MivContext.h"
#include "platform/Log.h"
#include "platform/Path.h"
#include "platform/PathString.h"
#include "platform/PosixError.h"
#include "platform/RegularFile.h"
#include "platform/SerialQueue.h"
#include "platform/TextEncoding.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

namespace {

// Files up to this size are read and decoded at once, on the GUI thread:
// that takes a few milliseconds.
constexpr off_t kReadOnGuiThreadBytes = 1024 * 1024;
// A text longer than this goes into the view in slices.
constexpr qsizetype kFillInOneGoUnits = 256 * 1024;
// Units inserted at a time (up to the end of the line they end in), and
// the time a turn fills before it lets the GUI thread answer events again
// (1 M characters take up to 0.11 s).
constexpr qsizetype kFillChunkUnits = 32 * 1024;
constexpr qint64 kFillSliceMilliseconds = 8;
// The bytes the first screen is made from: enough to tell a line that
// goes into the view in pieces.
constexpr qint64 kPreviewBytes = 2 * MivFileContentController::kLongestViewLine;
// The view numbers its characters with int.
constexpr off_t kMaxViewableBytes = std::numeric_limits<int>::max() - 1;
// The bytes, the decoded text with its copy for the line ends (two units
// a byte at most, each) and the view's own copy of the text.
constexpr off_t kBytesHeldPerByte = 7;

const std::shared_ptr<plat::SerialQueue>& readingQueue()
{
    static const auto queue = MivExec::createSerialDispatchQueueWithName("com.quorvex.mivo.viewer-reading");
    return queue;
}

// What the machine can still give without swapping; -1 when it does not
// say.
qint64 availableMemory()
{
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (!meminfo.open(QIODevice::ReadOnly))
        return -1;
    for (;;) {
        const QByteArray line = meminfo.readLine();
        if (line.isEmpty())
            return -1;
        if (line.startsWith("MemAvailable:")) {
            bool ok = false;
            const qint64 kilobytes = line.mid(13).trimmed().split(' ').value(0).toLongLong(&ok);
            return ok ? kilobytes * 1024 : -1;
        }
    }
}

// Appends the file's bytes to *bytes until it holds `upTo` or the file
// ends; false with the errno (EFBIG past the limit).
bool readInto(int fd, QByteArray* bytes, qint64 upTo, int* error)
{
    char buffer[1 << 16];
    while (bytes->size() < upTo) {
        const ssize_t got = ::read(fd, buffer, size_t(std::min<qint64>(sizeof buffer, upTo - bytes->size())));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            *error = errno;
            return false;
        }
        if (got == 0)
            break;
        // A file that grows while it is read is still held to the limit.
        if (bytes->size() + got > kMaxViewableBytes) {
            *error = EFBIG;
            return false;
        }
        bytes->append(buffer, got);
    }
    return true;
}

bool readAll(int fd, off_t sizeHint, QByteArray* bytes, int* error)
{
    QByteArray data;
    if (sizeHint > 0)
        data.reserve(qsizetype(sizeHint));
    if (!readInto(fd, &data, std::numeric_limits<qint64>::max(), error))
        return false;
    *bytes = std::move(data);
    return true;
}

// The first lines of a large file for its first screen, while the whole
// is decoded: up to the last whole line of the first bytes, read with the
// encoding the whole will most likely be read with. Only a guess: the
// whole text replaces it unless it begins with it.
QString previewOf(const QByteArray& head, quint64 encoding)
{
    const QString decoded = plat::TextEncoding::decodeLossy(head, encoding);
    if (decoded.isEmpty())
        return QString();
    QString text;
    MivLineEnds::read(decoded, &text, MivFileContentController::kLongestViewLine,
                      MivFileContentController::kViewLinePiece);
    const qsizetype lastEnd = text.lastIndexOf(QLatin1Char('\n'));
    return lastEnd < 0 ? QString() : text.left(lastEnd + 1);
}

} // namespace

plat::Error MivFileContentController::readError(const QString& path, qint64 size, int err)
{
    // A file that grew past the limit while it was read.
    return err == EFBIG ? tooLargeError(path, size, kMaxViewableBytes)
                        : plat::errorFromErrno(err, plat::FileAccess::Reading, path);
}

plat::Error MivFileContentController::tooLargeError(const QString& path, qint64 size, qint64 limit)
{
    return MivErrorPresenter::makeFileOperationErrorWithCode(
        kTooLargeError,
        tr("\u201C%1\u201D is too large to open in the viewer.").arg(plat::PathString::lastPathComponent(path)),
        tr("It holds %1 bytes; the viewer can hold at most %2 bytes here.").arg(size).arg(limit));
}

qint64 MivFileContentController::viewableSizeLimit()
{
    qint64 limit = kMaxViewableBytes;
    const qint64 available = availableMemory();
    if (available >= 0)
        limit = std::min<qint64>(limit, available / kBytesHeldPerByte);
    return limit;
}

int MivFileContentController::openForReading(const QString& path, struct stat* info, plat::Error* error)
{
    // Only a regular file has contents to show: a named pipe would keep the
    // open waiting for a writer, and a device may give bytes without end.
    const plat::RegularFileOpen opened = plat::openRegularFile(path);
    if (!opened) {
        if (error) {
            *error = opened.refusedType ? MivFileUtils::notRegularFileError(path, opened.refusedType)
                                        : plat::errorFromErrno(opened.error, plat::FileAccess::Reading, path);
        }
        return -1;
    }
    if (::fstat(opened.fd, info) != 0) {
        const int err = errno;
        ::close(opened.fd);
        if (error)
            *error = plat::errorFromErrno(err, plat::FileAccess::Reading, path);
        return -1;
    }
    // Refused before a byte is read: a file the viewer cannot hold would
    // take the machine's memory first.
    const qint64 limit = viewableSizeLimit();
    if (info->st_size > limit) {
        ::close(opened.fd);
        if (error)
            *error = tooLargeError(path, info->st_size, limit);
        return -1;
    }
    return opened.fd;
}

MivFileContentController::FileStamp MivFileContentController::stampOf(const struct stat& info)
{
    // What tells one state of a file from another: the entry and its size
    // and modification time.
    return {info.st_dev, info.st_ino, info.st_size, info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
}

bool MivFileContentController::readWholeFile(const QString& path, QByteArray* bytes, FileStamp* stamp,
                                             plat::Error* error)
{
    struct stat info
    {};
    const int fd = openForReading(path, &info, error);
    if (fd < 0)
        return false;
    int err = 0;
    const bool read = readAll(fd, info.st_size, bytes, &err);
    ::close(fd);
    if (!read) {
        if (error)
            *error = readError(path, info.st_size, err);
        return false;
    }
    *stamp = stampOf(info);
    return true;
}

bool MivFileContentController::readFileData(const QString& path, QByteArray* bytes, plat::Error* error)
{
    FileStamp stamp;
    return readWholeFile(path, bytes, &stamp, error);
}

MivFileContentController::Decoded MivFileContentController::decode(const QByteArray& data, quint64 attribute,
                                                                   quint64 current, quint64 cannotGuess)
{
    Decoded result;
    result.textEncoding = current;
    if (attribute != 0) {
        result.textEncoding = attribute;
    } else if (current == kUndeterminedEncoding) {
        // Without an attribute an encoding the user chose survives a revert;
        // otherwise the bytes tell.
        result.textEncoding = plat::TextEncoding::detectEncoding(data);
    }
    const quint64 wanted = result.textEncoding == kUndeterminedEncoding ? cannotGuess : result.textEncoding;
    quint64 used = kUndeterminedEncoding;
    const QString decoded = plat::TextEncoding::decodeKeepingBytes(data, wanted, &used, &result.roundTrips);
    result.lineEnds = MivLineEnds::read(decoded, &result.text, kLongestViewLine, kViewLinePiece);
    if (used == wanted) {
        result.savedEncoding = result.textEncoding;
    } else {
        // Bytes that the encoding cannot read open as ISO Latin 1, which
        // reads every byte as itself: the text shows them all, and saving
        // it unchanged writes the same bytes. An empty stand-in would let a
        // save destroy the file.
        MIV_LOG_WARN(QStringLiteral("The file's bytes are not text in encoding %1; shown as ISO Latin 1").arg(wanted));
        result.textEncoding = result.savedEncoding = used;
    }
    return result;
}

bool MivFileContentController::startReading(plat::Error* error)
{
    const QString path = plat::Path::fromFileUrl(m_url);
    if (path.isEmpty()) {
        if (error)
            *error = plat::errorFromErrno(ENOENT, plat::FileAccess::Reading, m_url.toString());
        return false;
    }
    if (m_purpose == Purpose::Viewing && !m_hasRead) {
        struct stat entry
        {};
        // A large file to view is never loaded whole (nor refused for its
        // size); what it is, is judged when it is opened.
        if (::stat(plat::Path::toNative(path).constData(), &entry) == 0 && S_ISREG(entry.st_mode)
            && entry.st_size > pagedViewBytes())
            return startPaged(path, error);
    }
    if (m_paged) {
        // A revert of a text read on demand reads it again the same way.
        return startPaged(path, error);
    }
    struct stat info
    {};
    const int fd = openForReading(path, &info, error);
    if (fd < 0)
        return false;
    const FileStamp stamp = stampOf(info);
    if (info.st_size <= kReadOnGuiThreadBytes) {
        QByteArray bytes;
        int err = 0;
        const bool read = readAll(fd, info.st_size, &bytes, &err);
        ::close(fd);
        if (!read) {
            if (error)
                *error = readError(path, info.st_size, err);
            return false;
        }
        m_data = std::move(bytes);
        m_dataIsFile = true;
        m_readStamp = stamp;
        dataSourceRead();
        return true;
    }

    // A large file is read and decoded on a worker; the window opens at
    // once and takes the text when it comes, a slice per turn.
    m_reading = true;
    const quint64 attribute = MivUtils::textEncodingAttributeOfURL(m_url);
    const quint64 current = m_textEncoding;
    const auto context = MivContext::context();
    const quint64 cannotGuess = context ? context->cannotGuessEncoding() : quint64(plat::TextEncoding::kUTF8);
    const off_t size = info.st_size;
    const quint64 generation = ++m_readGeneration;
    QPointer<MivFileContentController> self(this);
    readingQueue()->async([self, fd, size, path, attribute, current, cannotGuess, generation, stamp] {
        struct Result
        {
            bool ok = false;
            plat::Error error;
            QByteArray data;
            Decoded decoded;
        };
        auto result = std::make_shared<Result>();
        // The hand-off comes back whatever happens here.
        try {
            int err = 0;
            result->data.reserve(qsizetype(size));
            result->ok = readInto(fd, &result->data, kPreviewBytes, &err);
            if (result->ok) {
                // The first screen comes before the whole is read and decoded.
                quint64 guess = attribute != 0 ? attribute : current;
                if (guess == kUndeterminedEncoding)
                    guess = plat::TextEncoding::detectEncoding(result->data);
                if (guess == kUndeterminedEncoding)
                    guess = cannotGuess;
                QString preview = previewOf(result->data, guess);
                if (!preview.isEmpty()) {
                    MivExec::runAsyncOnMainThread([self, preview = std::move(preview), generation] {
                        if (self && self->m_readGeneration == generation)
                            self->showPreview(preview);
                    });
                }
                result->ok = readInto(fd, &result->data, std::numeric_limits<qint64>::max(), &err);
            }
            if (!result->ok)
                result->error = readError(path, size, err);
            else
                result->decoded = decode(result->data, attribute, current, cannotGuess);
        } catch (const std::bad_alloc&) {
            result->ok = false;
            result->data = QByteArray();
            result->error = tooLargeError(path, size, size - 1);
        } catch (...) {
            result->ok = false;
            result->data = QByteArray();
            result->error = plat::errorFromErrno(EIO, plat::FileAccess::Reading, path);
        }
        ::close(fd);
        MivExec::runAsyncOnMainThread([self, result, generation, stamp] {
            if (!self || self->m_readGeneration != generation)
                return;
            if (result->ok)
                self->finishReading(std::move(result->data), std::move(result->decoded), stamp);
            else
                self->failReading(result->error);
        });
    });
    return true;
}

void MivFileContentController::finishReading(QByteArray data, Decoded decoded, FileStamp stamp)
{
    m_reading = false;
    m_data = std::move(data);
    m_dataIsFile = true;
    m_readStamp = stamp;
    applyDecoded(std::move(decoded));
}

void MivFileContentController::showPreview(const QString& preview)
{
    if (!m_reading)
        return;
    m_preview = preview;
    if (!m_textView) {
        m_initialText = preview;
        return;
    }
    if (!m_textView->document()->isEmpty())
        return;
    m_textView->setPlainText(preview);
    m_textView->document()->setModified(false);
}

void MivFileContentController::failReading(const plat::Error& error)
{
    m_reading = false;
    MivErrorPresenter::presentError(error);
    if (m_hasRead) {
        // A revert that could not read the file keeps the text there is.
        applyEditable();
        return;
    }
    // Nothing of the file to show: the document ends.
    if (m_window)
        m_window->close();
    else
        Q_EMIT windowClosed();
}

void MivFileContentController::fillView(const QString& text)
{
    if (!m_textView)
        return;
    // Replacing the text would forget that the user changed it.
    const bool edited = m_textView->document()->isModified();
    // The first screen shown from the file's first bytes stays when the
    // whole text begins with it.
    QString preview;
    if (!m_reading)
        preview = std::exchange(m_preview, QString());
    const bool keepPreview = !preview.isEmpty() && text.startsWith(preview)
                             && m_textView->document()->characterCount() - 1 == preview.size();
    if (text.size() <= kFillInOneGoUnits) {
        m_fill.reset();
        m_textView->setPlainText(text);
        m_textView->document()->setModified(edited);
        m_textIsData = true;
        return;
    }
    // The view takes a large text a slice per turn, uncoloured and without
    // undo steps; the colouring comes back when the text is complete.
    m_fill = std::make_unique<Fill>();
    m_fill->text = text;
    m_fill->edited = edited;
    setView(nullptr);
    m_textView->document()->setUndoRedoEnabled(false);
    if (keepPreview)
        m_fill->done = preview.size();
    else
        m_textView->clear();
    applyEditable();
    fillSlice();
}

void MivFileContentController::fillSlice()
{
    if (!m_fill || !m_textView)
        return;
    QElapsedTimer clock;
    clock.start();
    QTextCursor cursor(m_textView->document());
    cursor.movePosition(QTextCursor::End);
    const QString& text = m_fill->text;
    while (m_fill->done < text.size()) {
        const qsizetype done = m_fill->done;
        qsizetype take = std::min(kFillChunkUnits, text.size() - done);
        // A piece ends with a line: a piece that ends inside one has the
        // view lay that whole line out again, as the new end of the text
        // and as the line the cursor stands in. Lines are no longer than
        // kLongestViewLine, so the next end is near enough.
        if (done + take < text.size()) {
            const qsizetype lastEnd = text.lastIndexOf(QLatin1Char('\n'), done + take - 1);
            const qsizetype end = lastEnd >= done ? lastEnd : text.indexOf(QLatin1Char('\n'), done + take);
            take = end < 0 ? text.size() - done : end + 1 - done;
        }
        cursor.insertText(QStringView(text).mid(done, take).toString());
        m_fill->done += take;
        if (clock.elapsed() >= kFillSliceMilliseconds)
            break;
    }
    m_textView->document()->setModified(m_fill->edited);
    ++m_fill->slices;
    if (m_fill->done < text.size()) {
        QTimer::singleShot(0, this, &MivFileContentController::fillSlice);
        return;
    }
    MIV_LOG_DEBUG(QStringLiteral("The text went into the view in %1 slices").arg(m_fill->slices));
    m_filledSlices = m_fill->slices;
    m_fill.reset();
    m_textView->document()->setUndoRedoEnabled(true);
    m_textView->moveCursor(QTextCursor::Start);
    m_textIsData = true;
    setView(m_textView);
    applyEditable();
    // The ruler followed each slice as an edit.
    Q_EMIT textLoaded();
}

bool MivFileContentController::isLoading() const { return m_reading || m_fill; }

namespace {

qint64& pagedViewBytesSlot()
{
    static qint64 bytes = MivFileContentController::kPagedViewBytesDefault;
    return bytes;
}

MivPagedText::Options& pagedOptionsSlot()
{
    static MivPagedText::Options options;
    return options;
}

// The first bytes of the file, up to its last whole line: what its encoding
// is told from.
QByteArray headOf(const QString& path)
{
    const plat::RegularFileOpen opened = plat::openRegularFile(path);
    if (!opened)
        return {};
    QByteArray head(qsizetype(plat::TextEncoding::kDetectorWindow), Qt::Uninitialized);
    qint64 got = 0;
    while (got < head.size()) {
        const ssize_t n = ::pread(opened.fd, head.data() + got, size_t(head.size() - got), got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    ::close(opened.fd);
    head.resize(qsizetype(got));
    // A character cut off at the end would make UTF-8 look like none.
    const qsizetype lastEnd = head.lastIndexOf('\n');
    if (lastEnd > 0 && got == plat::TextEncoding::kDetectorWindow)
        head.truncate(lastEnd + 1);
    return head;
}

} // namespace

qint64 MivFileContentController::pagedViewBytes() { return pagedViewBytesSlot(); }

namespace {

// Set by tests, in bytes; negative: the setting decides.
qint64& largeFileEditBytesSlot()
{
    static qint64 bytes = -1;
    return bytes;
}

} // namespace

qint64 MivFileContentController::largeFileEditBytes()
{
    if (largeFileEditBytesSlot() >= 0)
        return largeFileEditBytesSlot();
    const auto context = MivContext::context();
    qint64 mebibytes = context ? context->largeFileEditSize() : kLargeFileEditSizeDefault;
    // A stored size that is none (an archive edited by hand) is the default.
    if (mebibytes <= 0)
        mebibytes = kLargeFileEditSizeDefault;
    return std::min(mebibytes, kLargeFileEditSizeMost) * 1024 * 1024;
}

void MivFileContentController::setLargeFileEditBytes(qint64 bytes) { largeFileEditBytesSlot() = bytes; }

bool MivFileContentController::confirmLoadingForEditing(const QString& path)
{
    struct stat entry
    {};
    if (::stat(plat::Path::toNative(path).constData(), &entry) != 0 || !S_ISREG(entry.st_mode)
        || entry.st_size <= largeFileEditBytes())
        return true;
    MivAlert* alert = MivAlertUtils::makeAlertWithMessage(
        tr("\u201c%1\u201d is %2. Load all of it for editing?")
            .arg(QFileInfo(path).fileName(), MivSizeFormatter::sharedInstance().fileSize(quint64(entry.st_size))),
        tr("Editing holds the whole file in memory, which takes a while for a file this large. Viewing reads "
           "only what is shown."),
        tr("Load for Editing"), tr("Cancel"), QString());
    alert->setObjectName(QStringLiteral("largeFileEditQuestion"));
    const int answer = alert->runModal();
    delete alert;
    MIV_LOG_INFO(
        QStringLiteral("Editing %1 bytes whole: %2")
            .arg(entry.st_size)
            .arg(answer == MivAlert::kFirstButtonReturn ? QStringLiteral("loaded") : QStringLiteral("declined")));
    return answer == MivAlert::kFirstButtonReturn;
}

void MivFileContentController::setPagedViewBytes(qint64 bytes) { pagedViewBytesSlot() = bytes; }

void MivFileContentController::setPagedTextOptions(const MivPagedText::Options& options)
{
    pagedOptionsSlot() = options;
}

bool MivFileContentController::startPaged(const QString& path, plat::Error* error)
{
    const quint64 attribute = MivUtils::textEncodingAttributeOfURL(m_url);
    quint64 encoding = attribute != 0 ? attribute : m_textEncoding;
    if (encoding == kUndeterminedEncoding)
        encoding = plat::TextEncoding::detectEncoding(headOf(path));
    m_textEncoding = encoding;
    quint64 used = stringEncoding();
    // As a held text: an encoding not converted here reads as ISO Latin 1,
    // which shows every byte.
    if (!plat::TextEncoding::isConvertible(used))
        m_textEncoding = used = plat::TextEncoding::kISOLatin1;
    std::shared_ptr<MivPagedText> text = MivPagedText::open(path, used, pagedOptionsSlot(), error);
    if (!text)
        return false;
    MIV_LOG_INFO(QStringLiteral("Viewing %1 bytes on demand, encoding %2").arg(text->fileSize()).arg(used));
    m_paged = std::move(text);
    m_savedEncoding = m_textEncoding;
    // Nothing of it is held to be written back: the view stays read-only.
    m_roundTrips = false;
    m_hasRead = true;
    m_data = QByteArray();
    m_dataIsFile = false;
    if (m_pagedView)
        m_pagedView->setText(m_paged);
    if (m_encodingsPopup)
        m_encodingsPopup->setupEncoding(stringEncoding(), true);
    return true;
}

void MivFileContentController::setPagedEncoding(quint64 encoding)
{
    if (encoding == m_textEncoding)
        return;
    const QString path = plat::Path::fromFileUrl(m_url);
    const quint64 before = m_textEncoding;
    const qint64 top = m_pagedView ? m_pagedView->topRow() : 0;
    m_textEncoding = encoding;
    const quint64 used = stringEncoding();
    plat::Error error;
    std::shared_ptr<MivPagedText> text =
        plat::TextEncoding::isConvertible(used) ? MivPagedText::open(path, used, pagedOptionsSlot(), &error) : nullptr;
    if (!text) {
        m_textEncoding = before;
        if (!error.domain().isEmpty())
            MivErrorPresenter::presentError(error);
    } else {
        m_paged = std::move(text);
        if (m_pagedView) {
            m_pagedView->setText(m_paged);
            m_pagedView->scrollToRow(top);
        }
    }
    if (m_encodingsPopup)
        m_encodingsPopup->setupEncoding(stringEncoding(), true);
}

void MivFileContentController::makePagedView(MivFileContentWindow* window)
{
    auto* holder = new QWidget(window);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The text view stays (hidden and empty): the document's other parts
    // keep a view to talk to.
    QWidget* textView = window->takeCentralWidget();
    textView->setParent(holder);
    textView->hide();
    layout->addWidget(textView);
    m_pagedView = new MivPagedTextView(holder);
    m_pagedView->setObjectName(QStringLiteral("pagedTextView"));
    m_pagedView->setFont(MivSyntaxColorController::textFont());
    const qint64 tabWidth = tabWidthDefault();
    if (tabWidth > 0)
        m_pagedView->setTabWidth(int(tabWidth));
    const auto context = MivContext::context();
    m_pagedView->setLineNumbersVisible(context && context->lineNoView());
    layout->addWidget(m_pagedView);
    window->setCentralWidget(holder);
    m_pagedView->setText(m_paged);
    connect(m_pagedView, &MivPagedTextView::cursorPositionChanged, this, &MivFileContentController::selectionChanged);
}
