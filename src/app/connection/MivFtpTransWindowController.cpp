#include "app/connection/MivFtpTransWindowController.h"

#include "FileData/MivExec.h"
#include "FileData/NetFileData/MivFtpTranscript.h"
#include "app/settings/MivContext.h"
#include "platform/Log.h"
#include "platform/Mutex.h"
#include "platform/Notification.h"
#include "platform/NotificationBus.h"
#include "platform/ShownText.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// The size of the lines when the settings name none.
constexpr double kDefaultFontSize = 11;
// How long one refresh may take before it hands the GUI thread back (and
// queues the rest), the view's layout of the new lines included: well
// inside a frame, with room for the paint that follows.
constexpr qint64 kRefreshSliceNs = 4'000'000;
// Most of a refresh's time is spent after its last line went in (the view
// lays the lines out and scrolls when the edit ends), where no clock can
// stop it: so the lines of a refresh are counted ahead from what a line
// cost in the refreshes before, between these bounds.
constexpr int kFewestLinesPerRefresh = 16;
constexpr int kMostLinesPerRefresh = 1000;
constexpr qint64 kFirstNsPerLine = 40'000;

// A tab keeps the columns of a listing the server sent.
bool shownAsIs(char32_t c)
{
    return c == U'\t' || !plat::hidesShownText(c);
}

void appendEscaped(QString& out, char32_t c)
{
    switch (c) {
    case U'\r':
        out += QLatin1String("\\r");
        return;
    case U'\n':
        out += QLatin1String("\\n");
        return;
    default:
        break;
    }
    const QString hex = QString::number(uint(c), 16).toUpper();
    if (c <= 0xFF)
        out += QLatin1String("\\x") + hex.rightJustified(2, QLatin1Char('0'));
    else
        out += QLatin1String("\\u") + hex.rightJustified(4, QLatin1Char('0'));
}

} // namespace

// What producers share with the window: the lines not yet taken by the GUI
// thread and whether a refresh is queued, under one lock. The notification
// callback holds it weakly, so a line posted while the controller goes
// finds nothing to append to.
class MivFtpTransWindowController::Collector
{
public:
    void append(Line line)
    {
        plat::MutexLock guard(m_lock);
        m_lines.push_back(std::move(line));
    }
    void clear()
    {
        plat::MutexLock guard(m_lock);
        m_lines.clear();
    }
    // Answers true when the caller is the one to queue the refresh.
    bool markQueued()
    {
        plat::MutexLock guard(m_lock);
        return !std::exchange(m_queued, true);
    }
    // Everything collected so far; the refresh stays marked queued.
    std::vector<Line> take()
    {
        plat::MutexLock guard(m_lock);
        return std::exchange(m_lines, {});
    }
    // The refresh's end when nothing came meanwhile: the next line queues
    // a refresh again. False (still queued) when lines are waiting.
    bool idleIfEmpty()
    {
        plat::MutexLock guard(m_lock);
        if (!m_lines.empty())
            return false;
        m_queued = false;
        return true;
    }
    std::vector<Line> copy() const
    {
        plat::MutexLock guard(m_lock);
        return m_lines;
    }

    // Read and written on the GUI thread only.
    MivFtpTransWindowController* owner = nullptr;

private:
    mutable plat::Mutex m_lock;
    std::vector<Line> m_lines MIV_GUARDED_BY(m_lock);
    bool m_queued MIV_GUARDED_BY(m_lock) = false;
};

// --- Installation ---

MivFtpTransWindowController::Installation::Installation()
{
    // The settings call the factory on the GUI thread; every context of the
    // run gets the same log.
    MivContext::setFtpTranscriptFactory([this]() -> QObject* {
        if (!m_controller)
            m_controller = std::make_unique<MivFtpTransWindowController>();
        return m_controller.get();
    });
}

MivFtpTransWindowController::Installation::~Installation()
{
    MivContext::setFtpTranscriptFactory(nullptr);
    m_controller.reset();
}

// --- The controller ---

const QString MivFtpTransWindowController::kFrameKey = QStringLiteral("ftp.trans.window");

MivFtpTransWindowController::MivFtpTransWindowController(QObject* parent)
    : QObject(parent)
    , m_collector(std::make_shared<Collector>())
    , m_nsPerLine(kFirstNsPerLine)
{
    setObjectName(QStringLiteral("MivFtpTransWindowController"));
    m_nextSlice.setSingleShot(true);
    m_nextSlice.setInterval(0);
    connect(&m_nextSlice, &QTimer::timeout, this, &MivFtpTransWindowController::appendNewLines);
    m_collector->owner = this;
    // The callback never reaches the controller itself: a call already
    // running on another thread when the controller goes only finishes
    // with the collector it holds.
    m_observer = plat::NotificationBus::defaultBus().observe(
        QString::fromLatin1(ksFTPDebugEventNotification), nullptr,
        [collector = std::weak_ptr<Collector>(m_collector)](const plat::Notification& notification) {
            if (const auto alive = collector.lock())
                collect(alive, notification);
        });
}

MivFtpTransWindowController::~MivFtpTransWindowController()
{
    m_observer.reset();
    m_collector->owner = nullptr;
    if (m_window) {
        m_window->removeEventFilter(this);
        delete m_window.data();
    }
}

void MivFtpTransWindowController::handleDebugEvent(const plat::Notification& notification)
{
    collect(m_collector, notification);
}

void MivFtpTransWindowController::redisplay() { queueRefresh(m_collector); }

void MivFtpTransWindowController::collect(const std::shared_ptr<Collector>& collector,
                                          const plat::Notification& notification)
{
    const QVariant value = notification.userInfo.value(QString::fromLatin1(ksFtpTranscriptLineKey));
    if (!value.canConvert<MivFtpTranscriptLine>())
        return;
    const auto line = value.value<MivFtpTranscriptLine>();
    // Escaped and cut here, on the producer's thread.
    collector->append({displayText(line.text), line.color});
    queueRefresh(collector);
}

void MivFtpTransWindowController::queueRefresh(const std::shared_ptr<Collector>& collector)
{
    if (!collector->markQueued())
        return;
    MivExec::runAsyncOnMainThread([weak = std::weak_ptr<Collector>(collector)] {
        const auto alive = weak.lock();
        if (alive && alive->owner)
            alive->owner->appendNewLines();
    });
}

void MivFtpTransWindowController::appendNewLines()
{
    if (!m_window || !m_window->isVisible()) {
        // Hidden: the lines wait (the refresh stays marked queued, so
        // producers queue nothing more) until the window shows again.
        m_parked = true;
        return;
    }
    m_parked = false;
    for (Line& line : m_collector->take())
        m_unshown.push_back(std::move(line));
    if (!m_unshown.empty())
        appendSlice();
    // While lines remain the refresh stays marked queued, so producers post
    // nothing, and goes on in a later turn of the loop: after the input, the
    // paint and the timers that came meanwhile (a posted refresh would run
    // in the same turn as this one). Once all are shown, the next line
    // queues a refresh again.
    if (!m_unshown.empty() || !m_collector->idleIfEmpty())
        m_nextSlice.start();
}

void MivFtpTransWindowController::appendSlice()
{
    const QPalette palette = m_textView->palette();
    QTextCharFormat formats[3];
    const plat::SystemColor colors[3] = {plat::SystemColor::ControlText, plat::SystemColor::SystemGreen,
                                         plat::SystemColor::SystemBlue};
    for (int i = 0; i < 3; ++i)
        formats[i].setForeground(plat::Color::fromSystem(colors[i]).resolved(palette));
    const auto formatFor = [&](plat::SystemColor color) -> const QTextCharFormat& {
        for (int i = 0; i < 3; ++i) {
            if (colors[i] == color)
                return formats[i];
        }
        return formats[0];
    };

    QElapsedTimer slice;
    slice.start();
    const qint64 budget = std::clamp<qint64>(kRefreshSliceNs / std::max<qint64>(m_nsPerLine, 1), kFewestLinesPerRefresh,
                                             kMostLinesPerRefresh);
    QScrollBar* bar = m_textView->verticalScrollBar();
    QTextCursor cursor(m_textView->document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    int appended = 0;
    while (!m_unshown.empty() && appended < budget) {
        const Line& line = m_unshown.front();
        if (m_shownLines > 0)
            cursor.insertBlock();
        cursor.insertText(line.text, formatFor(line.color));
        ++m_shownLines;
        m_unshown.pop_front();
        ++appended;
    }
    cursor.endEditBlock();
    bar->setValue(bar->maximum());
    // What a line cost, the layout included, weighs half in the next count.
    if (appended > 0)
        m_nsPerLine = (m_nsPerLine + slice.nsecsElapsed() / appended) / 2;
}

void MivFtpTransWindowController::showPanel()
{
    if (!m_window)
        loadWindow();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    if (m_parked) {
        m_parked = false;
        appendNewLines();
    } else {
        redisplay();
    }
}

void MivFtpTransWindowController::closeAction()
{
    if (m_window)
        m_window->hide();
}

void MivFtpTransWindowController::clearAction()
{
    m_collector->clear();
    m_unshown.clear();
    m_shownLines = 0;
    if (m_textView)
        m_textView->clear();
    redisplay();
}

QStringList MivFtpTransWindowController::lines() const
{
    QStringList result;
    if (m_textView && m_shownLines > 0) {
        for (QTextBlock block = m_textView->document()->begin(); block.isValid(); block = block.next())
            result << block.text();
    }
    for (const Line& line : m_unshown)
        result << line.text;
    for (const Line& line : m_collector->copy())
        result << line.text;
    return result;
}

void MivFtpTransWindowController::loadWindow()
{
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(QStringLiteral("ftpTransWindow"));
    window->setWindowTitle(tr("Transfer Log"));
    window->resize(720, 420);

    m_textView = new QPlainTextEdit(window);
    m_textView->setObjectName(QStringLiteral("textView"));
    m_textView->setReadOnly(true);
    // The log only grows or empties: an undo history would double it.
    m_textView->setUndoRedoEnabled(false);
    m_textView->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_font = transcriptFont(MivContext::context().get());
    m_textView->setFont(m_font);

    m_clearButton = new QPushButton(tr("Clear"), window);
    m_clearButton->setObjectName(QStringLiteral("clearButton"));
    m_closeButton = new QPushButton(tr("Close"), window);
    m_closeButton->setObjectName(QStringLiteral("closeButton"));
    connect(m_clearButton, &QPushButton::clicked, this, &MivFtpTransWindowController::clearAction);
    connect(m_closeButton, &QPushButton::clicked, this, &MivFtpTransWindowController::closeAction);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_clearButton);
    buttons->addStretch(1);
    buttons->addWidget(m_closeButton);
    auto* layout = new QVBoxLayout(window);
    layout->addWidget(m_textView, 1);
    layout->addLayout(buttons);

    if (const auto context = MivContext::context()) {
        const QByteArray frame = context->dict().value(kFrameKey).toByteArray();
        // A frame that cannot be read leaves the first size.
        if (!frame.isEmpty() && !window->restoreGeometry(frame))
            MIV_LOG_WARN(QStringLiteral("The saved frame of the transfer log could not be restored"));
    }
    window->installEventFilter(this);
    m_window = window;
}

void MivFtpTransWindowController::saveFrame() const
{
    const auto context = MivContext::context();
    if (context && m_window)
        context->setDictObject(m_window->saveGeometry(), kFrameKey);
}

bool MivFtpTransWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Hide:
            if (m_window->isVisible() || event->type() == QEvent::Hide)
                saveFrame();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

QString MivFtpTransWindowController::displayText(const QString& line)
{
    qsizetype end = line.size();
    if (line.endsWith(QLatin1String("\r\n")))
        end -= 2;
    else if (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r')))
        end -= 1;

    QString out;
    out.reserve(std::min(end, kLongestShownLine) + 16);
    qsizetype i = 0;
    while (i < end && out.size() < kLongestShownLine) {
        const QChar unit = line.at(i);
        char32_t c = unit.unicode();
        qsizetype width = 1;
        if (unit.isHighSurrogate() && i + 1 < end && line.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(unit, line.at(i + 1));
            width = 2;
        }
        if (shownAsIs(c))
            out.append(line.constData() + i, width);
        else
            appendEscaped(out, c);
        i += width;
    }
    if (i < end)
        out += tr("… (%1 more characters)").arg(end - i);
    return out;
}

QFont MivFtpTransWindowController::transcriptFont(const MivContext* context)
{
    double size = kDefaultFontSize;
    QString family;
    if (context) {
        bool ok = false;
        const double stored = context->editorFontSize().toDouble(&ok);
        if (ok && stored > 0)
            size = stored;
        family = context->editorFontName();
    }
    QFont font = !family.isEmpty() && MivContext::fontExists(family)
                     ? QFont(family)
                     : QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(size);
    return font;
}
